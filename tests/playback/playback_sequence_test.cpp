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
    int picture = 3;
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
    void PlayerPause() override {
        paused = !stopped;
        Log("pause");
    }
    void PlayerTogglePause() override {
        if (!stopped) {
            paused = !paused;
        }
        Log("toggle");
    }
    bool PlayerStopped() const override { return stopped; }
    bool PlayerPaused() const override { return paused; }
    void StartPlayback(const std::string& path) override {
        stopped = false;
        paused = false;
        Log("play " + path);
    }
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
    void ShowEnd(std::int64_t) override { Log("end"); }
    void ShowStopped() override { Log("stopped"); }
    void ShowOpenFailed() override { Log("failed"); }
    void SetPlayPicture(int p) override {
        picture = p;
        Log("picture " + std::to_string(p));
    }
    int PlayPicture() const override { return picture; }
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

constexpr std::int64_t kDuration = 10'000'000;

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
    std::int64_t value = 0;
    in >> value;
    if (word == "dblclick") {
        host.focused = static_cast<int>(value);
        seq.OpenFocusedRow(OpenCause::DoubleClick);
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
    } else if (word == "stop") {
        seq.StopClicked();
    } else if (word == "next") {
        seq.NextClicked();
    } else if (word == "prev") {
        seq.PreviousClicked();
    } else if (word == "reload") {
        seq.CatalogueReplaced();
    } else if (word == "telemetry") {
        seq.TelemetryReady("/card/" + std::to_string(value));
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
    }
}

using S = SequenceState;

TEST(PlaybackSequence, DoubleClickOpensPlaysAndAdvancesOnceAtTheEnd) {
    RunSteps({
        {"dblclick 0", "stop, opening /card/0, telemetry, play /card/0, grid", S::Opening},
        {"opened 10000000", "opened 10000000", S::Playing},
        {"pos 9000000", "", S::Playing},
        // the first report within the end margin: the end, then the advance
        {"pos 9600000", "end, pause, focus 1, timer", S::Advancing},
        // a second report within the margin repeats the end but never advances
        {"pos 9700000", "end", S::Advancing},
        {"pos 9800000", "", S::Advancing},
        {"ended", "", S::Advancing},
        {"timer", "untimer, pause, opening /card/1, telemetry, play /card/1", S::Opening},
        {"opened 10000000", "opened 10000000", S::Playing},
    });
}

TEST(PlaybackSequence, LastRowStopsAtItsEnd) {
    RecordingHost host;
    host.rows = 1;
    RunSteps(
        {
            {"dblclick 0", "stop, opening /card/0, telemetry, play /card/0, grid", S::Opening},
            {"opened 10000000", "opened 10000000", S::Playing},
            {"pos 9500000", "end, stop", S::Ended},
            // Play now opens the focused row again
            {"play", "picture 4, timer", S::Advancing},
        },
        host);
}

TEST(PlaybackSequence, TheEndWithoutAReportNearItStillAdvances) {
    // A file whose data stops short of its stated duration: the player's end
    // is the only sign.
    RunSteps({
        {"dblclick 0", "stop, opening /card/0, telemetry, play /card/0, grid", S::Opening},
        {"opened 10000000", "opened 10000000", S::Playing},
        {"pos 3000000", "", S::Playing},
        {"ended", "end, pause, focus 1, timer", S::Advancing},
    });
}

TEST(PlaybackSequence, TelemetryStillBeingReadArrivesWhilePlaying) {
    RecordingHost host;
    host.telemetryAtHand = false;
    RunSteps(
        {
            {"dblclick 2", "stop, opening /card/2, read, play /card/2, grid", S::Opening},
            {"opened 10000000", "opened 10000000", S::Playing},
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
        {"opened 10000000", "opened 10000000", S::Playing},
        {"next", "focus 2, pause, timer", S::Advancing},
        {"timer", "untimer, pause, opening /card/2, telemetry, play /card/2", S::Opening},
        {"opened 10000000", "opened 10000000", S::Playing},
        {"next", "", S::Playing}, // on the last row: nothing
        {"prev", "focus 1, stop, timer", S::Advancing},
        {"timer", "untimer, pause, opening /card/1, telemetry, play /card/1", S::Opening},
        {"opened 10000000", "opened 10000000", S::Playing},
        // Stop cancels a pending open as well
        {"next", "focus 2, pause, timer", S::Advancing},
        {"stop", "untimer, stop, stopped", S::Idle},
        // reports of the stopped file change nothing
        {"pos 9900000", "", S::Idle},
        {"opened 10000000", "", S::Idle},
    });
}

TEST(PlaybackSequence, PlayButtonAndSpaceKeepThePictureTrue) {
    RecordingHost host;
    host.focused = 1;
    RunSteps(
        {
            // nothing open: Play opens the focused row through the timer
            {"play", "picture 4, timer", S::Advancing},
            {"timer", "untimer, pause, opening /card/1, telemetry, play /card/1", S::Opening},
            {"opened 10000000", "opened 10000000", S::Playing},
            {"play", "picture 3, toggle", S::Playing},
            {"play", "picture 4, toggle", S::Playing},
            {"space", "toggle, picture 3", S::Playing},
            {"space", "toggle, picture 4", S::Playing},
            {"stop", "untimer, stop, stopped", S::Idle},
            // space with nothing open leaves the picture alone
            {"space", "toggle", S::Idle},
        },
        host);
}

TEST(PlaybackSequence, OpenFailureAndEmptyCatalogue) {
    RecordingHost host;
    RunSteps(
        {
            {"dblclick 0", "stop, opening /card/0, telemetry, play /card/0, grid", S::Opening},
            {"failed", "failed", S::Idle},
            {"failed", "", S::Idle}, // only the file being opened can fail
            {"reload", "untimer, stop, stopped", S::Idle},
        },
        host);
    RecordingHost empty;
    empty.rows = 0;
    RunSteps(
        {
            {"timer", "untimer, pause", S::Idle},
            {"play", "", S::Idle},
        },
        empty);
}

TEST(PlaybackSequence, NoTimePositionsAndZeroDurationNeverEnd) {
    RunSteps({
        {"dblclick 0", "stop, opening /card/0, telemetry, play /card/0, grid", S::Opening},
        {"opened 0", "opened 0", S::Playing},
        {"pos 9900000", "", S::Playing},
        {"opened 10000000", "", S::Playing},
    });
}

} // namespace
} // namespace tavolix
