/*
 * Keeps a media time ptsUs_ stamped at the wall instant base_. get returns ptsUs_ plus the wall
 * time since base_, multiplied by speed_. setSpeed and setPaused first fold the elapsed time into
 * ptsUs_ and restart base_, so a change applies only from that moment on.
 */
#include "player/play_clock.h"

namespace tavolix {

int64_t PlayClock::elapsedLocked(Steady::time_point now) const {
    if (ptsUs_ == kNoTime || paused_) {
        return 0;
    }
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(now - base_).count();
    // For example, 2 s of wall time at speed 1.5 adds 3,000,000 µs; while paused, nothing is
    // added.
    return static_cast<int64_t>(static_cast<double>(us) * speed_);
}

int64_t PlayClock::get() const {
    std::lock_guard lock(mutex_);
    if (ptsUs_ == kNoTime) {
        return kNoTime;
    }
    return ptsUs_ + elapsedLocked(Steady::now());
}

int PlayClock::serial() const {
    std::lock_guard lock(mutex_);
    return serial_;
}

void PlayClock::set(int64_t ptsUs, int serial) {
    std::lock_guard lock(mutex_);
    ptsUs_ = ptsUs;
    base_ = Steady::now();
    serial_ = serial;
}

void PlayClock::setSpeed(double speed) {
    std::lock_guard lock(mutex_);
    const auto now = Steady::now();
    if (ptsUs_ != kNoTime) {
        // Folding in the elapsed time before speed_ changes keeps time already past from being
        // rescaled at the new speed.
        ptsUs_ += elapsedLocked(now);
    }
    base_ = now;
    speed_ = speed;
}

void PlayClock::setPaused(bool paused) {
    std::lock_guard lock(mutex_);
    const auto now = Steady::now();
    if (ptsUs_ != kNoTime) {
        ptsUs_ += elapsedLocked(now);
    }
    base_ = now;
    paused_ = paused;
}

} // namespace tavolix
