#include "playback/playback_sequence.h"

#include <algorithm>

namespace tavolix {

const char* SequenceStateName(SequenceState state) {
    switch (state) {
    case SequenceState::Idle:
        return "idle";
    case SequenceState::Opening:
        return "opening";
    case SequenceState::Playing:
        return "playing";
    case SequenceState::Ended:
        return "ended";
    case SequenceState::Advancing:
        return "advancing";
    }
    return "?";
}

void PlaybackSequence::OpenFocusedRow(OpenCause cause) {
    if (cause == OpenCause::Timer) {
        host_->CancelOpenTimer();
        host_->PlayerSetPaused(true);
    } else {
        host_->PlayerStop();
    }
    if (host_->RowCount() == 0) {
        startAt_ = -1;
        state_ = SequenceState::Idle;
        return;
    }
    const int focused = host_->FocusedRow();
    const int row = focused < 0 ? 0 : focused;
    if (cause == OpenCause::DoubleClick) {
        currentRow_ = row;
    }
    Open(row);
    if (cause == OpenCause::DoubleClick) {
        host_->FocusGrid();
    }
}

void PlaybackSequence::Open(int row, std::int64_t startAt) {
    startAt_ = startAt;
    frontFile_ = host_->RowPath(row);
    duration_ = 0;
    playFinishedCount_ = 0;
    lastPosition_ = -1;
    paused_ = false;
    host_->ShowOpening(frontFile_);
    // The picture never waits for the telemetry: when it is still being read
    // it is shown once it arrives.
    telemetryPending_ = !host_->RequestTelemetry(frontFile_);
    state_ = SequenceState::Opening;
    host_->StartPlayback(frontFile_);
}

void PlaybackSequence::PlayerOpened(std::int64_t fileDuration) {
    if (state_ != SequenceState::Opening) {
        return; // a file nobody waits for any more
    }
    state_ = SequenceState::Playing;
    playFinishedCount_ = 0;
    duration_ = fileDuration;
    lastPosition_ = -1;
    host_->ShowOpened(fileDuration);
    host_->ShowPlaying(!paused_);
    if (startAt_ > 0) {
        host_->SeekTo(fileDuration > 0 ? std::min(startAt_, fileDuration) : startAt_);
    }
    startAt_ = -1;
}

void PlaybackSequence::PlayerOpenFailed() {
    if (state_ != SequenceState::Opening) {
        return;
    }
    state_ = SequenceState::Idle;
    paused_ = false;
    telemetryPending_ = false;
    host_->ShowPlaying(false);
    host_->ShowOpenFailed();
}

void PlaybackSequence::PlayerPosition(std::int64_t position) {
    if (state_ == SequenceState::Idle || state_ == SequenceState::Opening) {
        return; // from a file that is no longer the current one
    }
    lastPosition_ = position;
    host_->ShowPosition(position);
    // A held file ends when it plays on to its end, not while the user
    // steps or seeks through its last half second.
    if (position < 0 || duration_ <= 0 || paused_) {
        return;
    }
    // Several reports fall within the last half second; only the first two
    // count, and only the first advances.
    if (position + kEndMarginUs >= duration_ && playFinishedCount_ <= 1) {
        DetectEnd();
    }
}

void PlaybackSequence::PlayerEnded() {
    if (state_ == SequenceState::Playing && playFinishedCount_ == 0) {
        DetectEnd();
    }
}

void PlaybackSequence::DetectEnd() {
    host_->ShowEnd(duration_);
    host_->ShowPlaying(false);
    ++playFinishedCount_;
    if (currentRow_ >= host_->RowCount() - 1) {
        host_->PlayerStop();
        state_ = SequenceState::Ended;
        paused_ = false;
        return;
    }
    if (playFinishedCount_ == 1) {
        host_->PlayerSetPaused(true);
        ++currentRow_;
        host_->FocusRow(currentRow_);
        host_->ArmOpenTimer();
        state_ = SequenceState::Advancing;
    }
}

void PlaybackSequence::SetPaused(bool paused) {
    paused_ = paused;
    host_->PlayerSetPaused(paused);
    host_->ShowPlaying(!paused);
    if (paused) {
        host_->ShowHeld();
    }
}

void PlaybackSequence::PlayClicked() {
    switch (state_) {
    case SequenceState::Idle:
    case SequenceState::Ended: {
        if (host_->RowCount() == 0) {
            return;
        }
        // Nothing open: the focused row opens, not the one played last.
        host_->ShowPlaying(true);
        const int focused = host_->FocusedRow();
        currentRow_ = focused < 0 ? 0 : focused;
        host_->ArmOpenTimer();
        state_ = SequenceState::Advancing;
        return;
    }
    case SequenceState::Opening:
    case SequenceState::Playing:
        SetPaused(!paused_);
        return;
    case SequenceState::Advancing:
        return; // the next file is about to open and play
    }
}

void PlaybackSequence::TogglePause() {
    if (FileOpen()) {
        SetPaused(!paused_);
    }
}

void PlaybackSequence::Pause() {
    if (FileOpen() && !paused_) {
        SetPaused(true);
    }
}

void PlaybackSequence::StepPicture(int direction) {
    if (state_ != SequenceState::Playing) {
        return;
    }
    if (!paused_) {
        SetPaused(true);
    }
    host_->StepPicture(direction);
}

void PlaybackSequence::Forget() {
    state_ = SequenceState::Idle;
    startAt_ = -1;
    paused_ = false;
    telemetryPending_ = false;
    lastPosition_ = -1;
    host_->ShowStopped();
    host_->ShowPlaying(false);
}

void PlaybackSequence::StopClicked() {
    // A pending open (an advance, Next) would start the next file after the
    // user asked for silence.
    host_->CancelOpenTimer();
    host_->PlayerStop();
    Forget();
}

void PlaybackSequence::NextClicked() {
    if (currentRow_ >= host_->RowCount() - 1) {
        return;
    }
    ++currentRow_;
    host_->FocusRow(currentRow_);
    host_->PlayerSetPaused(true);
    host_->ArmOpenTimer();
    state_ = SequenceState::Advancing;
}

void PlaybackSequence::PreviousClicked() {
    if (currentRow_ <= 0) {
        return;
    }
    --currentRow_;
    host_->FocusRow(currentRow_);
    host_->PlayerStop();
    host_->ArmOpenTimer();
    state_ = SequenceState::Advancing;
}

void PlaybackSequence::OpenRowAt(int row, std::int64_t position) {
    if (row < 0 || row >= host_->RowCount()) {
        return;
    }
    const std::int64_t at = std::max<std::int64_t>(position, 0);
    if (row == currentRow_ && host_->RowPath(row) == frontFile_) {
        if (state_ == SequenceState::Playing) {
            host_->SeekTo(duration_ > 0 ? std::min(at, duration_) : at);
            if (paused_) {
                SetPaused(false);
            }
            return;
        }
        if (state_ == SequenceState::Opening) {
            startAt_ = at;
            if (paused_) {
                SetPaused(false);
            }
            return;
        }
    }
    // Another row (or the row played to its end, or stopped) opens anew;
    // the pick was made on the map, so the keyboard stays where it was.
    host_->CancelOpenTimer();
    host_->FocusRow(row);
    host_->PlayerStop();
    currentRow_ = row;
    Open(row, at);
}

void PlaybackSequence::CatalogueReplaced() {
    host_->CancelOpenTimer();
    host_->PlayerStop();
    duration_ = 0;
    playAfterLoad_.clear();
    Forget();
}

int PlaybackSequence::RowOf(const std::string& path) const {
    const int rows = host_->RowCount();
    for (int r = 0; r < rows; ++r) {
        if (host_->RowPath(r) == path) {
            return r;
        }
    }
    return -1;
}

void PlaybackSequence::CatalogueLoaded() {
    const std::string wanted = std::move(playAfterLoad_);
    playAfterLoad_.clear();
    if (FileOpen()) {
        // The user started a file while the rows came in: it goes on, at its
        // row in the final order, with the telemetry of the new catalogue.
        if (const int row = RowOf(frontFile_); row >= 0) {
            currentRow_ = row;
        }
        telemetryPending_ = !host_->RequestTelemetry(frontFile_);
        if (!telemetryPending_ && state_ == SequenceState::Playing) {
            host_->ShowTelemetry(lastPosition_);
        }
        return;
    }
    if (state_ == SequenceState::Advancing) {
        // Play was pressed meanwhile: the row it focused opens, wherever the
        // final order put it.
        const int focused = host_->FocusedRow();
        currentRow_ = focused < 0 ? 0 : focused;
        return;
    }
    const int asked = wanted.empty() ? -1 : RowOf(wanted);
    currentRow_ = asked >= 0 ? asked : 0;
    host_->FocusRow(currentRow_);
    // Also for an empty catalogue: the timer then opens nothing.
    host_->ArmOpenTimer();
    state_ = SequenceState::Advancing;
}

void PlaybackSequence::RecordingRepaired(const std::string& copyPath) {
    playAfterLoad_ = copyPath;
}

void PlaybackSequence::TelemetryReady(const std::string& path) {
    if (!telemetryPending_ || path != frontFile_) {
        return;
    }
    telemetryPending_ = false;
    host_->ShowTelemetry(lastPosition_);
}

} // namespace tavolix
