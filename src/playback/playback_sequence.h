#pragma once
// The open → play → end → advance → stop sequence of the catalogue's
// recordings, without a window. It is fed by the user's transport actions,
// the catalogue's loads, the player's reports and the telemetry reader's
// completions, and answers with requests to its host (the window renders
// them). It alone keeps the state of the file being played; the host only
// draws what it is told. Nothing in here waits: every step runs to its end
// at once.
#include "playback/telemetry_display.h" // kEndMarginUs

#include <cstdint>
#include <string>

namespace tavolix {

enum class SequenceState {
    Idle,      // nothing open (start, Stop, a new catalogue, a failed open)
    Opening,   // handed to the player, waiting for it to report the file open
    Playing,   // open; the player plays, or holds when the sequence is paused
    Ended,     // the end was detected on the last row
    Advancing, // the open timer is armed for the row already focused
};

const char* SequenceStateName(SequenceState state);

// Where a row is opened from: a double click stops the player and takes the
// focused row as the current one; the open timer (the advance, Next,
// Previous, Play while stopped, a finished load) pauses the player and keeps
// the current row the requester set.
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
    virtual void PlayerSetPaused(bool paused) = 0;
    // Hands the current file to the player (it reports open or failure later).
    virtual void StartPlayback(const std::string& path) = 0;
    // Moves the held picture one picture forward (direction 1) or back (-1);
    // the player reports the new position when it is on screen.
    virtual void StepPicture(int direction) = 0;
    // Moves the open file's playing position (µs); the player reports the
    // new position when it is there.
    virtual void SeekTo(std::int64_t position) = 0;

    // The display.
    // A file is about to open: the previous file's graph, telemetry, time
    // text and bar are cleared; the file's name is shown.
    virtual void ShowOpening(const std::string& path) = 0;
    // Asks for the telemetry of the file; true when it is at hand now (the
    // display takes it), false when it is being read (TelemetryReady follows).
    virtual bool RequestTelemetry(const std::string& path) = 0;
    // The telemetry of the file arrived while it plays: show it at position.
    virtual void ShowTelemetry(std::int64_t position) = 0;
    virtual void ShowOpened(std::int64_t duration) = 0;
    // Time text, telemetry and bar for a position report.
    virtual void ShowPosition(std::int64_t position) = 0;
    // Playback holds: the time and telemetry of the picture on screen.
    virtual void ShowHeld() = 0;
    // The end: the duration as time text, the bar at its end.
    virtual void ShowEnd(std::int64_t duration) = 0;
    virtual void ShowStopped() = 0;
    virtual void ShowOpenFailed() = 0;
    // The play/pause button: the pause picture while playing, the play
    // picture otherwise.
    virtual void ShowPlaying(bool playing) = 0;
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

    // --- what the user does ---
    void OpenFocusedRow(OpenCause cause);
    void OpenTimerFired() { OpenFocusedRow(OpenCause::Timer); }
    // Opens the focused row when nothing is open; pauses or resumes otherwise.
    void PlayClicked();
    // The space key: pause or resume the open file; nothing when none is open.
    void TogglePause();
    // Holds the open file (before a copy of it is saved, for one).
    void Pause();
    // One picture forward (1) or back (-1), holding playback first.
    void StepPicture(int direction);
    void StopClicked();
    void NextClicked();
    void PreviousClicked();
    // Plays `row` from `position` (µs; the start when negative): a point of
    // the route or an event the user picked. The open file seeks when it is
    // that row; any other row opens and seeks once the player has it open.
    void OpenRowAt(int row, std::int64_t position);

    // --- what the catalogue does ---
    // A load begins or the catalogue's card went away: stop and forget the file.
    void CatalogueReplaced();
    // A load's rows are all listed, in their final order: the focused row
    // (the first, or the one asked for by RecordingRepaired) opens, unless
    // the user started a file meanwhile, which then goes on.
    void CatalogueLoaded();
    // A recording was repaired and the catalogue is being loaded again: its
    // copy, at copyPath, opens once that load is listed.
    void RecordingRepaired(const std::string& copyPath);

    // --- what the player reports ---
    void PlayerOpened(std::int64_t duration);
    void PlayerOpenFailed();
    void PlayerPosition(std::int64_t position);
    // The player played the last of the file (also when positions never came
    // within the end margin, as in a file whose data was cut short).
    void PlayerEnded();

    // --- what the telemetry reader reports ---
    void TelemetryReady(const std::string& path);

    // --- what the sequence holds ---
    SequenceState State() const { return state_; }
    // A file is handed to the player and not stopped (opening or open).
    bool FileOpen() const {
        return state_ == SequenceState::Opening || state_ == SequenceState::Playing;
    }
    // The user holds the open file.
    bool Paused() const { return paused_; }
    const std::string& FrontFile() const { return frontFile_; }  // the file being played
    int CurrentRow() const { return currentRow_; }               // its grid row
    std::int64_t Duration() const { return duration_; }          // as reported at opening
    int PlayFinishedCount() const { return playFinishedCount_; } // end detections of the file
    std::int64_t LastPosition() const { return lastPosition_; }  // -1 before the first report
    bool TelemetryPending() const { return telemetryPending_; }  // still being read
    // The copy to open after the load under way, empty when none.
    const std::string& PlayAfterLoad() const { return playAfterLoad_; }
    // Where the file being opened starts once open (µs); -1 for its start.
    std::int64_t StartAt() const { return startAt_; }

private:
    // Hands `row`'s file to the player, to start at startAt (µs) once open
    // (-1: its start); the caller has stopped or held the one before.
    void Open(int row, std::int64_t startAt = -1);
    void DetectEnd();
    void SetPaused(bool paused);
    // Back to nothing open; the host shows it.
    void Forget();
    int RowOf(const std::string& path) const;

    PlaybackHost* host_ = nullptr;
    SequenceState state_ = SequenceState::Idle;
    bool paused_ = false;
    std::string frontFile_;
    int currentRow_ = 0;
    std::int64_t duration_ = 0;
    int playFinishedCount_ = 0;
    std::int64_t lastPosition_ = -1;
    bool telemetryPending_ = false;
    std::string playAfterLoad_;
    std::int64_t startAt_ = -1;
};

} // namespace tavolix
