#include "playback/playback_sequence.h"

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
        host_->PlayerPause();
    } else {
        host_->PlayerStop();
    }
    if (host_->RowCount() == 0) {
        state_ = SequenceState::Idle;
        return;
    }
    const int focused = host_->FocusedRow();
    const int row = focused < 0 ? 0 : focused;
    frontFile = host_->RowPath(row);
    if (cause == OpenCause::DoubleClick) {
        currentRow = row;
    }
    duration = 0;
    playFinishedCount = 0;
    lastPosition = -1;
    host_->ShowOpening(frontFile);
    // The picture never waits for the telemetry: when it is still being read
    // it is shown once it arrives.
    telemetryPending = !host_->RequestTelemetry(frontFile);
    state_ = SequenceState::Opening;
    host_->StartPlayback(frontFile);
    if (cause == OpenCause::DoubleClick) {
        host_->FocusGrid();
    }
}

void PlaybackSequence::PlayerOpened(std::int64_t fileDuration) {
    if (state_ != SequenceState::Opening) {
        return; // a file nobody waits for any more
    }
    state_ = SequenceState::Playing;
    playFinishedCount = 0;
    duration = fileDuration;
    lastPosition = -1;
    host_->ShowOpened(fileDuration);
}

void PlaybackSequence::PlayerOpenFailed() {
    if (state_ != SequenceState::Opening) {
        return;
    }
    state_ = SequenceState::Idle;
    host_->ShowOpenFailed();
}

void PlaybackSequence::PlayerPosition(std::int64_t position) {
    if (state_ == SequenceState::Idle || state_ == SequenceState::Opening) {
        return; // from a file that is no longer the current one
    }
    lastPosition = position;
    host_->ShowPosition(position);
    if (position < 0 || duration <= 0) {
        return;
    }
    // Several reports fall within the last half second; only the first two
    // count, and only the first advances.
    if (position + kEndMarginUs >= duration && playFinishedCount <= 1) {
        DetectEnd();
    }
}

void PlaybackSequence::PlayerEnded() {
    if (state_ == SequenceState::Playing && playFinishedCount == 0) {
        DetectEnd();
    }
}

void PlaybackSequence::DetectEnd() {
    host_->ShowEnd(duration);
    ++playFinishedCount;
    if (currentRow >= host_->RowCount() - 1) {
        host_->PlayerStop();
        state_ = SequenceState::Ended;
        return;
    }
    if (playFinishedCount == 1) {
        host_->PlayerPause();
        ++currentRow;
        host_->FocusRow(currentRow);
        host_->ArmOpenTimer();
        state_ = SequenceState::Advancing;
    }
}

void PlaybackSequence::PlayClicked() {
    if (host_->RowCount() == 0) {
        return;
    }
    if (host_->PlayPicture() == 3) {
        host_->SetPlayPicture(4);
        if (host_->PlayerStopped()) {
            const int focused = host_->FocusedRow();
            currentRow = focused < 0 ? 0 : focused;
            host_->ArmOpenTimer();
            state_ = SequenceState::Advancing;
            return;
        }
        host_->PlayerTogglePause();
    } else {
        host_->SetPlayPicture(3);
        host_->PlayerTogglePause();
    }
}

void PlaybackSequence::TogglePause() {
    host_->PlayerTogglePause();
    if (!host_->PlayerStopped()) {
        // The button shows what a click on it would do next.
        host_->SetPlayPicture(host_->PlayerPaused() ? 3 : 4);
    }
}

void PlaybackSequence::StopClicked() {
    // A pending open (an advance, Next) would start the next file after the
    // user asked for silence.
    host_->CancelOpenTimer();
    host_->PlayerStop();
    state_ = SequenceState::Idle;
    telemetryPending = false;
    lastPosition = -1;
    host_->ShowStopped();
}

void PlaybackSequence::NextClicked() {
    if (currentRow >= host_->RowCount() - 1) {
        return;
    }
    ++currentRow;
    host_->FocusRow(currentRow);
    host_->PlayerPause();
    host_->ArmOpenTimer();
    state_ = SequenceState::Advancing;
}

void PlaybackSequence::PreviousClicked() {
    if (currentRow <= 0) {
        return;
    }
    --currentRow;
    host_->FocusRow(currentRow);
    host_->PlayerStop();
    host_->ArmOpenTimer();
    state_ = SequenceState::Advancing;
}

void PlaybackSequence::CatalogueReplaced() {
    host_->CancelOpenTimer();
    host_->PlayerStop();
    state_ = SequenceState::Idle;
    telemetryPending = false;
    lastPosition = -1;
    duration = 0;
    host_->ShowStopped();
}

void PlaybackSequence::TelemetryReady(const std::string& path) {
    if (!telemetryPending || path != frontFile) {
        return;
    }
    telemetryPending = false;
    host_->ShowTelemetry(lastPosition);
}

} // namespace tavolix
