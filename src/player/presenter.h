#pragma once

#include "player/session_shared.h"

#include <chrono>
#include <cstdint>
#include <memory>

namespace tavolix {

// The presentation thread of a session: shows each picture when the clock reaches it,
// answers seeks with their first picture, reports positions, and declares the end.
// Without pictures (or after they ended) it follows the sound instead.
class Presenter {
public:
    explicit Presenter(SessionShared& shared) : shared_(shared) {}
    void run();

private:
    // What to do with the picture at the front of the queue.
    enum class Step { Again, Show };

    void presentEnd(const std::shared_ptr<const VideoFrame>& frame, int serial);
    void presentFirst(const std::shared_ptr<const VideoFrame>& frame, int serial);
    Step timeNext(const std::shared_ptr<const VideoFrame>& frame, int serial);
    void presentFromSound(int serial);
    void answerPausedSeekFromSound(int serial);
    int64_t soundPosition(int serial) const;
    void show(const std::shared_ptr<const VideoFrame>& frame);
    void refreshPausedPicture();
    void emitPosition(int64_t ptsUs, bool force);
    void checkEnd(int serial);
    void finish(int serial);

    SessionShared& shared_;
    // The serial whose first picture has been shown.
    int shownSerial_ = -1;
    std::shared_ptr<const VideoFrame> onScreen_;
    int64_t lastShownEndUs_ = kNoTime;
    int64_t lastReportedUs_ = kNoTime;
    bool everShown_ = false;
    std::chrono::steady_clock::time_point lastReport_{};
};

} // namespace tavolix
