// The playback sequence without a window: event sequences in, the host's
// calls and the state out.
#include "playback/playback_sequence.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace tavolix {
namespace {

// Records what the sequence asks, one word each, and plays a simple player.
struct RecordingHost final : PlaybackHost {
    int rows = 3;
    int focused = 0;
    bool stopped = true;
    bool paused = false;
    bool telemetryAtHand = true;
    bool playing = false; // what the play button shows
    std::vector<std::string> calls;

    void Log(std::string s) { calls.push_back(std::move(s)); }

    int RowCount() const override { return rows; }
    int FocusedRow() const override { return focused; }
    std::string RowPath(int row) const override { return "/card/" + std::to_string(row); }
    void FocusRow(int row) override {
        focused = row;
        Log("focus " + std::to_string(row));
    }
    void ArmOpenTimer() override { Log("timer"); }
    void CancelOpenTimer() override { Log("untimer"); }
    void PlayerStop() override {
        stopped = true;
        paused = false;
        Log("stop");
    }
    void PlayerSetPaused(bool p) override {
        paused = p && !stopped;
        Log(p ? "pause" : "resume");
    }
    void StartPlayback(const std::string& path) override {
        stopped = false;
        paused = false;
        Log("play " + path);
    }
    void StepPicture(int direction) override { Log("step " + std::to_string(direction)); }
    void SeekTo(std::int64_t position) override { Log("seek " + std::to_string(position)); }
    void ShowOpening(const std::string& path) override { Log("opening " + path); }
    bool RequestTelemetry(const std::string&) override {
        Log(telemetryAtHand ? "telemetry" : "read");
        return telemetryAtHand;
    }
    void ShowTelemetry(std::int64_t position) override {
        Log("telemetry@" + std::to_string(position));
    }
    void ShowOpened(std::int64_t duration) override { Log("opened " + std::to_string(duration)); }
    void ShowPosition(std::int64_t) override {}
    void ShowHeld() override { Log("held"); }
    void ShowEnd(std::int64_t) override { Log("end"); }
    void ShowStopped() override { Log("stopped"); }
    void ShowOpenFailed() override { Log("failed"); }
    void ShowPlaying(bool p) override {
        playing = p;
        Log(p ? "btn pause" : "btn play");
    }
    void FocusGrid() override { Log("grid"); }

    std::string Take() {
        std::ostringstream out;
        for (size_t i = 0; i < calls.size(); ++i) {
            out << (i ? ", " : "") << calls[i];
        }
        calls.clear();
        return out.str();
    }
};

// One step of a scenario: an event and the calls and state that must follow.
struct Step {
    std::string event;
    std::string calls;
    SequenceState state;
};

void Apply(PlaybackSequence& seq, RecordingHost& host, const std::string& event) {
    std::istringstream in(event);
    std::string word;
    in >> word;
    std::string argument;
    in >> argument;
    const std::int64_t value = argument.empty() || argument[0] == '/' ? 0 : std::stoll(argument);
    if (word == "dblclick") {
        host.focused = static_cast<int>(value);
        seq.OpenFocusedRow(OpenCause::DoubleClick);
    } else if (word == "click") { // a row clicked: focused, nothing opened
        host.focused = static_cast<int>(value);
    } else if (word == "timer") {
        seq.OpenTimerFired();
    } else if (word == "opened") {
        seq.PlayerOpened(value);
    } else if (word == "failed") {
        seq.PlayerOpenFailed();
    } else if (word == "pos") {
        seq.PlayerPosition(value);
    } else if (word == "ended") {
        seq.PlayerEnded();
    } else if (word == "play") {
        seq.PlayClicked();
    } else if (word == "space") {
        seq.TogglePause();
    } else if (word == "hold") {
        seq.Pause();
    } else if (word == "step") {
        seq.StepPicture(static_cast<int>(value));
    } else if (word == "stop") {
        seq.StopClicked();
    } else if (word == "next") {
        seq.NextClicked();
    } else if (word == "prev") {
        seq.PreviousClicked();
    } else if (word == "reload") {
        seq.CatalogueReplaced();
    } else if (word == "rows") { // the rows of a load come in
        host.rows = static_cast<int>(value);
    } else if (word == "loaded") {
        seq.CatalogueLoaded();
    } else if (word == "repaired") {
        seq.RecordingRepaired(argument);
    } else if (word == "telemetry") {
        seq.TelemetryReady("/card/" + std::to_string(value));
    } else if (word == "at") { // a pick on the map: at ROW POSITION
        std::int64_t position = -1;
        in >> position;
        seq.OpenRowAt(static_cast<int>(value), position);
    } else {
        FAIL() << "unknown event " << word;
    }
}

void RunSteps(const std::vector<Step>& steps, RecordingHost host = {}) {
    PlaybackSequence seq(host);
    for (size_t i = 0; i < steps.size(); ++i) {
        const Step& s = steps[i];
        Apply(seq, host, s.event);
        EXPECT_EQ(host.Take(), s.calls) << "step " << i << ": " << s.event;
        EXPECT_STREQ(SequenceStateName(seq.State()), SequenceStateName(s.state))
            << "step " << i << ": " << s.event;
        // The button shows what the sequence holds: pause while a file plays.
        if (seq.State() == SequenceState::Playing) {
            EXPECT_EQ(host.playing, !seq.Paused()) << "step " << i << ": " << s.event;
        }
    }
}

using S = SequenceState;

const char* const kOpen0 = "stop, opening /card/0, telemetry, play /card/0, grid";

TEST(PlaybackSequence, DoubleClickOpensPlaysAndAdvancesOnceAtTheEnd) {
    RunSteps({
        {"dblclick 0", kOpen0, S::Opening},
        {"opened 10000000", "opened 10000000, btn pause", S::Playing},
        {"pos 9000000", "", S::Playing},
        // the first report within the end margin: the end, then the advance
        {"pos 9600000", "end, btn play, pause, focus 1, timer", S::Advancing},
        // a second report within the margin repeats the end but never advances
        {"pos 9700000", "end, btn play", S::Advancing},
        {"pos 9800000", "", S::Advancing},
        {"ended", "", S::Advancing},
        {"timer", "untimer, pause, opening /card/1, telemetry, play /card/1", S::Opening},
        {"opened 10000000", "opened 10000000, btn pause", S::Playing},
    });
}

TEST(PlaybackSequence, LastRowStopsAtItsEnd) {
    RecordingHost host;
    host.rows = 1;
    RunSteps(
        {
            {"dblclick 0", kOpen0, S::Opening},
            {"opened 10000000", "opened 10000000, btn pause", S::Playing},
            {"pos 9500000", "end, btn play, stop", S::Ended},
            // Play now opens the focused row again
            {"play", "btn pause, timer", S::Advancing},
        },
        host);
}

TEST(PlaybackSequence, TheEndWithoutAReportNearItStillAdvances) {
    // A file whose data stops short of its stated duration: the player's end
    // is the only sign.
    RunSteps({
        {"dblclick 0", kOpen0, S::Opening},
        {"opened 10000000", "opened 10000000, btn pause", S::Playing},
        {"pos 3000000", "", S::Playing},
        {"ended", "end, btn play, pause, focus 1, timer", S::Advancing},
    });
}

TEST(PlaybackSequence, TelemetryStillBeingReadArrivesWhilePlaying) {
    RecordingHost host;
    host.telemetryAtHand = false;
    RunSteps(
        {
            {"dblclick 2", "stop, opening /card/2, read, play /card/2, grid", S::Opening},
            {"opened 10000000", "opened 10000000, btn pause", S::Playing},
            {"pos 1500000", "", S::Playing},
            // another entry finishing is none of this file's business
            {"telemetry 1", "", S::Playing},
            {"telemetry 2", "telemetry@1500000", S::Playing},
            {"telemetry 2", "", S::Playing},
        },
        host);
}

TEST(PlaybackSequence, TelemetryOfAFileLeftBehindIsNotShown) {
    RecordingHost host;
    host.telemetryAtHand = false;
    RunSteps(
        {
            {"dblclick 0", "stop, opening /card/0, read, play /card/0, grid", S::Opening},
            {"dblclick 1", "stop, opening /card/1, read, play /card/1, grid", S::Opening},
            {"telemetry 0", "", S::Opening},
            {"telemetry 1", "telemetry@-1", S::Opening},
        },
        host);
}

TEST(PlaybackSequence, TransportButtons) {
    RunSteps({
        {"prev", "", S::Idle}, // on the first row: nothing
        {"dblclick 1", "stop, opening /card/1, telemetry, play /card/1, grid", S::Opening},
        {"opened 10000000", "opened 10000000, btn pause", S::Playing},
        {"next", "focus 2, pause, timer", S::Advancing},
        {"timer", "untimer, pause, opening /card/2, telemetry, play /card/2", S::Opening},
        {"opened 10000000", "opened 10000000, btn pause", S::Playing},
        {"next", "", S::Playing}, // on the last row: nothing
        {"prev", "focus 1, stop, timer", S::Advancing},
        {"timer", "untimer, pause, opening /card/1, telemetry, play /card/1", S::Opening},
        {"opened 10000000", "opened 10000000, btn pause", S::Playing},
        // Stop cancels a pending open as well
        {"next", "focus 2, pause, timer", S::Advancing},
        {"stop", "untimer, stop, stopped, btn play", S::Idle},
        // reports of the stopped file change nothing
        {"pos 9900000", "", S::Idle},
        {"opened 10000000", "", S::Idle},
    });
}

TEST(PlaybackSequence, APickOnTheMapPlaysThatRowFromThatMoment) {
    RunSteps({
        // nothing open: the row opens and seeks once the player has it
        {"at 2 7000000", "untimer, focus 2, stop, opening /card/2, telemetry, play /card/2",
         S::Opening},
        {"opened 10000000", "opened 10000000, btn pause, seek 7000000", S::Playing},
        // the open row seeks in place, and a held one plays again
        {"space", "pause, btn play, held", S::Playing},
        {"at 2 1000000", "seek 1000000, resume, btn pause", S::Playing},
        // beyond the end: its end; another row opens anew
        {"at 2 99000000", "seek 10000000", S::Playing},
        {"at 0 0", "untimer, focus 0, stop, opening /card/0, telemetry, play /card/0", S::Opening},
        {"opened 10000000", "opened 10000000, btn pause", S::Playing},
        // an open timer already armed (Next) is replaced by the pick
        {"next", "focus 1, pause, timer", S::Advancing},
        {"at 2 4000000", "untimer, focus 2, stop, opening /card/2, telemetry, play /card/2",
         S::Opening},
        // picked again while it opens: the later moment wins
        {"at 2 5000000", "", S::Opening},
        {"opened 10000000", "opened 10000000, btn pause, seek 5000000", S::Playing},
        // rows that are not there, and Stop forgets a pending start
        {"at 3 0", "", S::Playing},
        {"at -1 0", "", S::Playing},
        {"at 1 3000000", "untimer, focus 1, stop, opening /card/1, telemetry, play /card/1",
         S::Opening},
        {"stop", "untimer, stop, stopped, btn play", S::Idle},
        {"dblclick 1", "stop, opening /card/1, telemetry, play /card/1, grid", S::Opening},
        {"opened 10000000", "opened 10000000, btn pause", S::Playing},
    });
}

TEST(PlaybackSequence, PlayButtonAndSpaceKeepTheirOwnPausedState) {
    RecordingHost host;
    host.focused = 1;
    RunSteps(
        {
            // nothing open: Play opens the focused row through the timer
            {"play", "btn pause, timer", S::Advancing},
            {"play", "", S::Advancing}, // the open is under way
            {"timer", "untimer, pause, opening /card/1, telemetry, play /card/1", S::Opening},
            {"opened 10000000", "opened 10000000, btn pause", S::Playing},
            {"play", "pause, btn play, held", S::Playing},
            {"play", "resume, btn pause", S::Playing},
            {"space", "pause, btn play, held", S::Playing},
            {"space", "resume, btn pause", S::Playing},
            // a copy being saved holds the file; held already, nothing more
            {"hold", "pause, btn play, held", S::Playing},
            {"hold", "", S::Playing},
            {"stop", "untimer, stop, stopped, btn play", S::Idle},
            // space or a hold with nothing open changes nothing
            {"space", "", S::Idle},
            {"hold", "", S::Idle},
        },
        host);
}

TEST(PlaybackSequence, PausedWhileOpeningTheFileOpensHeld) {
    RunSteps({
        {"dblclick 0", kOpen0, S::Opening},
        {"space", "pause, btn play, held", S::Opening},
        {"opened 10000000", "opened 10000000, btn play", S::Playing},
        {"space", "resume, btn pause", S::Playing},
    });
}

TEST(PlaybackSequence, PictureStepsHoldPlaybackAndNeverEndTheFile) {
    RunSteps({
        {"step 1", "", S::Idle}, // nothing open
        {"dblclick 0", kOpen0, S::Opening},
        {"step 1", "", S::Opening}, // no picture yet
        {"opened 10000000", "opened 10000000, btn pause", S::Playing},
        // a step while playing holds first
        {"step 1", "pause, btn play, held, step 1", S::Playing},
        {"step -1", "step -1", S::Playing},
        // stepping (or seeking) through the last half second while held
        // shows those pictures instead of advancing
        {"pos 9700000", "", S::Playing},
        {"step 1", "step 1", S::Playing},
        {"pos 9766666", "", S::Playing},
        // played on from there, the file ends as usual
        {"space", "resume, btn pause", S::Playing},
        {"pos 9833333", "end, btn play, pause, focus 1, timer", S::Advancing},
    });
}

TEST(PlaybackSequence, OpenFailureAndEmptyCatalogue) {
    RecordingHost host;
    RunSteps(
        {
            {"dblclick 0", kOpen0, S::Opening},
            {"failed", "btn play, failed", S::Idle},
            {"failed", "", S::Idle}, // only the file being opened can fail
            {"space", "", S::Idle},  // nothing is open to pause
            // Play opens the focused row again
            {"play", "btn pause, timer", S::Advancing},
            {"reload", "untimer, stop, stopped, btn play", S::Idle},
        },
        host);
    RecordingHost empty;
    empty.rows = 0;
    RunSteps(
        {
            {"loaded", "focus 0, timer", S::Advancing},
            {"timer", "untimer, pause", S::Idle},
            {"play", "", S::Idle},
        },
        empty);
}

TEST(PlaybackSequence, ALoadStopsWhatPlaysAndOpensItsFirstRowOnceListed) {
    RecordingHost host;
    host.focused = 2;
    RunSteps(
        {
            {"dblclick 2", "stop, opening /card/2, telemetry, play /card/2, grid", S::Opening},
            {"opened 10000000", "opened 10000000, btn pause", S::Playing},
            {"reload", "untimer, stop, stopped, btn play", S::Idle},
            {"rows 4", "", S::Idle},
            {"loaded", "focus 0, timer", S::Advancing},
            {"timer", "untimer, pause, opening /card/0, telemetry, play /card/0", S::Opening},
        },
        host);
}

TEST(PlaybackSequence, AFileStartedWhileTheRowsComeInGoesOnAfterTheLoad) {
    RecordingHost host;
    host.rows = 0;
    host.telemetryAtHand = false;
    RunSteps(
        {
            {"reload", "untimer, stop, stopped, btn play", S::Idle},
            {"rows 2", "", S::Idle},
            {"dblclick 1", "stop, opening /card/1, read, play /card/1, grid", S::Opening},
            {"opened 10000000", "opened 10000000, btn pause", S::Playing},
            {"pos 2000000", "", S::Playing},
            // the final rows replace the catalogue: its telemetry is asked again
            {"rows 5", "", S::Playing},
            {"loaded", "read", S::Playing},
            {"telemetry 1", "telemetry@2000000", S::Playing},
        },
        host);
    // Play pressed while the rows came in: the row it focused opens.
    RecordingHost pressed;
    pressed.rows = 0;
    RunSteps(
        {
            {"reload", "untimer, stop, stopped, btn play", S::Idle},
            {"rows 3", "", S::Idle},
            {"click 2", "", S::Idle},
            {"play", "btn pause, timer", S::Advancing},
            {"loaded", "", S::Advancing},
            {"timer", "untimer, pause, opening /card/2, telemetry, play /card/2", S::Opening},
        },
        pressed);
}

TEST(PlaybackSequence, ARepairedCopyOpensOnceTheReloadListsIt) {
    RecordingHost host;
    RunSteps(
        {
            {"dblclick 1", "stop, opening /card/1, telemetry, play /card/1, grid", S::Opening},
            {"failed", "btn play, failed", S::Idle},
            // the repair loads the catalogue again; its copy is row 2 of it
            {"reload", "untimer, stop, stopped, btn play", S::Idle},
            {"repaired /card/2", "", S::Idle},
            {"rows 4", "", S::Idle},
            {"loaded", "focus 2, timer", S::Advancing},
            {"timer", "untimer, pause, opening /card/2, telemetry, play /card/2", S::Opening},
            // the wish is spent: the next load opens its first row
            {"stop", "untimer, stop, stopped, btn play", S::Idle},
            {"reload", "untimer, stop, stopped, btn play", S::Idle},
            {"loaded", "focus 0, timer", S::Advancing},
        },
        host);
    // A copy the load does not list: the first row opens.
    RunSteps({
        {"reload", "untimer, stop, stopped, btn play", S::Idle},
        {"repaired /elsewhere/copy.MOV", "", S::Idle},
        {"loaded", "focus 0, timer", S::Advancing},
    });
}

TEST(PlaybackSequence, NoTimePositionsAndZeroDurationNeverEnd) {
    RunSteps({
        {"dblclick 0", kOpen0, S::Opening},
        {"opened 0", "opened 0, btn pause", S::Playing},
        {"pos 9900000", "", S::Playing},
        {"opened 10000000", "", S::Playing},
    });
}

} // namespace
} // namespace tavolix
