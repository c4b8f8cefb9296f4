#include "player/presenter.h"

#include <algorithm>
#include <thread>

namespace tavolix {
namespace {

using namespace std::chrono_literals;

constexpr auto kReportInterval = 100ms;
// How long the thread rests when there is nothing to show yet.
constexpr auto kIdle = 10ms;
// A picture this far beyond the end of the one before is a jump in the time stamps (a
// damaged table), not a pause in the recording: it is shown after one picture's time.
constexpr int64_t kTimeJumpUs = 3'000'000;

} // namespace

void Presenter::run() {
    SessionShared& s = shared_;
    while (!s.abort) {
        if (!s.media.hasVideo()) {
            std::this_thread::sleep_for(kIdle);
            presentFromSound(s.serial.load());
            continue;
        }
        auto next = s.pictures.peek(kIdle);
        // Read after the wait: what arrived meanwhile may be the answer to a newer seek
        // (its first picture or its end) and must not be taken for a leftover.
        const int serial = s.serial.load();
        if (!next) {
            if (s.media.hasAudio() && s.videoEndSerial.load() == serial) {
                presentFromSound(serial);
            } else {
                checkEnd(serial);
            }
            continue;
        }
        const std::shared_ptr<const VideoFrame> frame = *next;
        if (frame->serial != serial) {
            s.pictures.popFront(frame); // made before a seek
        } else if (frame->end) {
            presentEnd(frame, serial);
        } else if (shownSerial_ != serial) {
            presentFirst(frame, serial);
        } else if (s.paused) {
            // Picture settings changed while paused: show them on the held picture.
            refreshPausedPicture();
            std::this_thread::sleep_for(kIdle);
        } else if (timeNext(frame, serial) == Step::Show && s.pictures.popFront(frame)) {
            if (!s.options.unthrottled) {
                noteMax(s.stats.maxVideoLateUs, s.clock.get() - frame->ptsUs);
            }
            show(frame);
            emitPosition(frame->ptsUs, false);
        }
    }
}

void Presenter::presentEnd(const std::shared_ptr<const VideoFrame>& frame, int serial) {
    SessionShared& s = shared_;
    if (s.paused && shownSerial_ == serial && !frame->stalled) {
        // The picture of a paused seek stands; its end waits for playing.
        std::this_thread::sleep_for(kIdle);
        return;
    }
    s.videoEndSerial = serial;
    s.pictures.popFront(frame);
    if ((frame->stalled && !everShown_) || shownSerial_ != serial) {
        // Not one picture could be made of this recording, or the seek found none (its
        // data is missing): it ends here rather than playing sound behind a blank screen
        // or leaving the seek without an answer.
        if (s.endedSerial.load() != serial) {
            finish(serial);
        }
    }
    checkEnd(serial);
}

void Presenter::presentFirst(const std::shared_ptr<const VideoFrame>& frame, int serial) {
    SessionShared& s = shared_;
    // First picture after opening or seeking: shown at once, also when paused. A stand-in
    // for a target past the last picture starts the clock at the target, where the sound
    // (if any) goes on.
    const int64_t target = s.seekTargetUs.load();
    const int64_t start =
        frame->standIn && target != kNoTime ? std::max(frame->ptsUs, target) : frame->ptsUs;
    {
        std::lock_guard lock(s.pauseMutex);
        s.clock.setPaused(s.paused.load());
        s.clock.set(start, serial);
    }
    shownSerial_ = serial;
    s.pictures.popFront(frame);
    show(frame);
    emitPosition(frame->ptsUs, true);
}

Presenter::Step Presenter::timeNext(const std::shared_ptr<const VideoFrame>& frame, int serial) {
    SessionShared& s = shared_;
    if (s.options.unthrottled) {
        return Step::Show;
    }
    const int64_t now = s.clock.get();
    const int64_t delay = frame->ptsUs - now;
    if (lastShownEndUs_ != kNoTime && frame->ptsUs - lastShownEndUs_ > kTimeJumpUs &&
        delay > s.media.frameDurationUs) {
        // A jump in the time stamps: go on one picture's time from now.
        std::lock_guard lock(s.pauseMutex);
        if (!s.paused && s.serial.load() == serial) {
            // Damaged tables also spoil the nominal rate: keep to a normal one.
            s.clock.set(frame->ptsUs - std::min<int64_t>(s.media.frameDurationUs, 40'000), serial);
            s.clockJumpSerial = serial;
        }
        lastShownEndUs_ = frame->ptsUs;
        return Step::Again;
    }
    if (delay > 0) {
        const double speed = std::max(0.01, s.settings->speed.load());
        const auto wait =
            std::chrono::microseconds(static_cast<int64_t>(static_cast<double>(delay) / speed));
        std::this_thread::sleep_for(std::min<std::chrono::microseconds>(wait, kIdle));
        return Step::Again;
    }
    if (delay < -frame->durationUs) {
        // Late by more than its own time: dropped if the next one is due as well.
        auto after = s.pictures.peekSecond();
        if (after && (*after)->serial == serial && !(*after)->end && (*after)->ptsUs <= now) {
            s.pictures.popFront(frame);
            ++s.stats.framesDropped;
            return Step::Again;
        }
    }
    return Step::Show;
}

// Reports positions while the sound leads: a file without pictures, or one whose pictures
// ended (or gave up) before its sound.
void Presenter::presentFromSound(int serial) {
    SessionShared& s = shared_;
    if (s.endedSerial.load() == serial) {
        return;
    }
    if (s.clock.serial() != serial) {
        answerPausedSeekFromSound(serial);
    } else if (!s.paused) {
        const int64_t now = soundPosition(serial);
        if (now != kNoTime && (lastReportedUs_ == kNoTime || now >= lastReportedUs_ ||
                               std::chrono::steady_clock::now() - lastReport_ > 1s)) {
            emitPosition(now, false);
        }
    }
    checkEnd(serial);
}

// A seek is answered from the first sound of the new place, also when paused (the output
// then takes nothing and would not start the clock).
void Presenter::answerPausedSeekFromSound(int serial) {
    SessionShared& s = shared_;
    auto next = s.sound.peek(0ms);
    while (next && (*next)->serial < serial) {
        s.sound.popFront(*next); // left over from before the seek
        next = s.sound.peek(0ms);
    }
    if (!next || (*next)->serial != serial || !s.paused) {
        return;
    }
    std::lock_guard lock(s.pauseMutex);
    if (!s.paused || s.serial.load() != serial) {
        return;
    }
    // Past the end of the sound the place is the end; the end itself follows when playing
    // resumes.
    const int64_t duration = s.durationUs.load();
    const int64_t target = std::max<int64_t>(s.seekTargetUs.load(), 0);
    const int64_t at =
        !(*next)->end ? (*next)->ptsUs : (duration > 0 ? std::min(target, duration) : target);
    s.clock.setPaused(true);
    s.clock.set(at, serial);
    emitPosition(at, true);
}

int64_t Presenter::soundPosition(int serial) const {
    const SessionShared& s = shared_;
    if (s.clock.serial() != serial) {
        return kNoTime;
    }
    int64_t now = s.clock.get();
    // Never ahead of the sound handed out: past the last of it the clock would run on.
    const int64_t written = s.soundWrittenUs.load();
    if (s.soundWrittenSerial.load() == serial && written != kNoTime) {
        now = std::min(now, written);
    } else if (s.audioEndSerial.load() == serial || s.media.hasVideo()) {
        now = std::min(now, lastReportedUs_ != kNoTime ? lastReportedUs_ : now);
    }
    const int64_t duration = s.durationUs.load();
    return duration > 0 ? std::min(now, duration) : now;
}

void Presenter::show(const std::shared_ptr<const VideoFrame>& frame) {
    SessionShared& s = shared_;
    ++s.stats.framesShown;
    onScreen_ = frame;
    s.screenPtsUs = frame->ptsUs;
    s.screenSinceUs = steadyUs();
    s.screenSerial = frame->serial;
    lastShownEndUs_ = frame->ptsUs + frame->durationUs;
    everShown_ = true;
    if (s.settings->videoHookOn.load()) {
        if (auto hook = s.settings->videoHook()) {
            const AVFrame* f = frame->frame.get();
            (*hook)(frame->ptsUs, f->data[0], f->width, f->height, f->linesize[0]);
        }
    }
    if (s.events.frame) {
        s.events.frame(frame);
    }
}

void Presenter::refreshPausedPicture() {
    const SessionShared& s = shared_;
    const uint64_t version = s.settings->version();
    if (!onScreen_ || !onScreen_->source || !onScreen_->source->buf[0] ||
        onScreen_->settingsVersion == version) {
        return;
    }
    const FilterState state = s.settings->snapshot();
    VideoFilterGraph graph;
    av::FramePtr source = av::makeFrame();
    av::FramePtr out = av::makeFrame();
    if (!graph.build(onScreen_->input, state.text, state.verticalFlip, state.boxWidth,
                     state.boxHeight) ||
        av_frame_ref(source.get(), onScreen_->source.get()) < 0) {
        return;
    }
    for (const FilterCommand& c : state.commands) {
        graph.sendCommand(c.target, c.command, c.argument, c.flags);
    }
    if (!graph.push(source.get()) || graph.pull(out.get()) < 0) {
        return;
    }
    auto picture = std::make_shared<VideoFrame>();
    picture->frame = std::move(out);
    picture->ptsUs = onScreen_->ptsUs;
    picture->durationUs = onScreen_->durationUs;
    picture->serial = onScreen_->serial;
    picture->source = std::move(source);
    picture->input = onScreen_->input;
    picture->settingsVersion = version;
    show(picture);
}

void Presenter::emitPosition(int64_t ptsUs, bool force) {
    const auto now = std::chrono::steady_clock::now();
    if (!force && now - lastReport_ < kReportInterval) {
        return;
    }
    lastReport_ = now;
    lastReportedUs_ = ptsUs;
    if (shared_.events.position) {
        shared_.events.position(ptsUs);
    }
}

void Presenter::checkEnd(int serial) {
    const SessionShared& s = shared_;
    // A paused recording ends when it plays on to its end, not while it stands.
    if (s.endedSerial.load() == serial || s.paused) {
        return;
    }
    const bool videoDone = !s.media.hasVideo() || s.videoEndSerial.load() == serial;
    const bool audioDone = !s.media.hasAudio() || s.audioEndSerial.load() == serial;
    if (videoDone && audioDone && s.pictures.size() == 0) {
        finish(serial);
    }
}

void Presenter::finish(int serial) {
    SessionShared& s = shared_;
    s.endedSerial = serial;
    // The end is reported as the full duration: a file cut short still reaches it.
    const int64_t duration = s.durationUs.load();
    const int64_t last = lastReportedUs_ != kNoTime ? lastReportedUs_ : 0;
    emitPosition(std::max(duration, last), true);
    if (s.events.ended) {
        s.events.ended();
    }
}

} // namespace tavolix
