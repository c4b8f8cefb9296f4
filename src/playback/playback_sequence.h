#pragma once
// The open → play → end → advance → stop sequence of the catalogue's
// recordings, without a window. It is fed by the user's transport actions,
// the player's reports and the telemetry reader's completions, and answers
// with requests to its host (the window renders them). Nothing in here waits:
// every step runs to its end at once.
#include "playback/telemetry_display.h" // kEndMarginUs

#include <cstdint>
#include <string>

namespace tavolix {

enum class SequenceState {
    Idle,      // nothing open (start, Stop, a new catalogue, the last row ended)
    Opening,   // handed to the player, waiting for it to report the file open
    Playing,   // open; the player plays or holds (pause is the player's business)
    Ended,     // the end was detected on the last row, or a second time
    Advancing, // the open timer is armed for the row already focused
};

const char* SequenceStateName(SequenceState state);

// Where a row is opened from: a double click stops the player and takes the
// focused row as the current one; the open timer (the advance, Next,
// Previous, Play while stopped) pauses the player and keeps the current row
// the requester set.
enum class OpenCause { DoubleClick, Timer };

// What the sequence needs from its surroundings. The window implements it;
// the tests record the calls.
class PlaybackHost {
public:
    virtual ~PlaybackHost() = default;

    // The catalogue grid.
    virtual int RowCount() const = 0;
    virtual int FocusedRow() const = 0; // -1 when none
    virtual std::string RowPath(int row) const = 0;
    virtual void FocusRow(int row) = 0;
    // The one-shot request to open the focused row (the window's tmPlay).
    virtual void ArmOpenTimer() = 0;
    virtual void CancelOpenTimer() = 0;

    // The player.
    virtual void PlayerStop() = 0;
    virtual void PlayerPause() = 0;
    virtual void PlayerTogglePause() = 0;
    virtual bool PlayerStopped() const = 0;
    virtual bool PlayerPaused() const = 0;
    // Hands the current file to the player (it reports open or failure later).
    virtual void StartPlayback(const std::string& path) = 0;

    // The display.
    // A file is about to open: the previous file's graph, telemetry, time
    // text and bar are cleared; the file's name is shown.
    virtual void ShowOpening(const std::string& path) = 0;
    // Asks for the telemetry of the file; true when it is at hand now (it is
    // then shown), false when it is being read (TelemetryReady follows).
    virtual bool RequestTelemetry(const std::string& path) = 0;
    // The telemetry of the file arrived while it plays: show it at position.
    virtual void ShowTelemetry(std::int64_t position) = 0;
    virtual void ShowOpened(std::int64_t duration) = 0;
    // Time text, telemetry and bar for a position report.
    virtual void ShowPosition(std::int64_t position) = 0;
    // The end: the duration as time text, the bar at its end (which seeks
    // there), the play picture.
    virtual void ShowEnd(std::int64_t duration) = 0;
    virtual void ShowStopped() = 0;
    virtual void ShowOpenFailed() = 0;
    // The play/pause button: 3 play, 4 pause.
    virtual void SetPlayPicture(int picture) = 0;
    virtual int PlayPicture() const = 0;
    virtual void FocusGrid() = 0;
};

class PlaybackSequence {
public:
    PlaybackSequence() = default;
    explicit PlaybackSequence(PlaybackHost& host) : host_(&host) {}
    PlaybackSequence(const PlaybackSequence&) = delete;
    PlaybackSequence& operator=(const PlaybackSequence&) = delete;
    // The host every later step talks to (set once, before the first step).
    void Attach(PlaybackHost& host) { host_ = &host; }

    SequenceState State() const { return state_; }

    // --- what the user or the catalogue does ---
    void OpenFocusedRow(OpenCause cause);
    void OpenTimerFired() { OpenFocusedRow(OpenCause::Timer); }
    void PlayClicked();
    // The space key: pause or resume; the button shows what follows.
    void TogglePause();
    void StopClicked();
    void NextClicked();
    void PreviousClicked();
    // A new catalogue or the catalogue's card went away: stop and forget the file.
    void CatalogueReplaced();

    // --- what the player reports ---
    void PlayerOpened(std::int64_t duration);
    void PlayerOpenFailed();
    void PlayerPosition(std::int64_t position);
    // The player played the last of the file (also when positions never came
    // within the end margin, as in a file whose data was cut short).
    void PlayerEnded();

    // --- what the telemetry reader reports ---
    void TelemetryReady(const std::string& path);

    // The window's fields that the sequence keeps (the window refers to them).
    std::string frontFile;          // the file being played
    int currentRow = 0;             // its grid row
    std::int64_t duration = 0;      // as reported at opening
    int playFinishedCount = 0;      // end detections of the open file
    std::int64_t lastPosition = -1; // the last position reported
    bool telemetryPending = false;  // the file's telemetry is still being read

private:
    void DetectEnd();
    PlaybackHost* host_ = nullptr;
    SequenceState state_ = SequenceState::Idle;
};

} // namespace tavolix
