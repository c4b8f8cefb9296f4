#pragma once

#include "player/player_types.h"

#include <chrono>
#include <mutex>

namespace tavolix {

// Media time driven by the steady wall clock, scaled by the playback speed.
class PlayClock {
public:
    // kNoTime until set.
    int64_t get() const;
    int serial() const;
    void set(int64_t ptsUs, int serial);
    void setSpeed(double speed);
    void setPaused(bool paused);

private:
    using Steady = std::chrono::steady_clock;
    int64_t elapsedLocked(Steady::time_point now) const;

    mutable std::mutex mutex_;
    int64_t ptsUs_ = kNoTime;
    Steady::time_point base_{};
    double speed_ = 1.0;
    bool paused_ = false;
    int serial_ = -1;
};

} // namespace tavolix
