#pragma once

#include "player/bounded_queue.h"
#include "player/packet_queue.h"
#include "player/play_clock.h"
#include "player/playback_session.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace tavolix {

// What the threads of one playback session share, and what guards each part.
//
// The threads: the reader (session_reader), the picture decoder (picture_decoder), the
// sound decoder (sound_decoder), the presentation (presenter) and the sound output's own
// thread, which runs the sound feed (sound_feed). Each keeps its working state in its
// own object, on its own thread; only what is below crosses between them.
//
//   fixed    Set before any thread that reads it starts, read-only after: the options,
//            the settings handle, the event callbacks, and `media`, which the reader fills
//            in before it starts the other threads and opens the sound output.
//   atomic   Each field on its own. Where a value goes with a serial (the seek target,
//            the picture on screen, the sound written) the value is stored first and the
//            serial after it. The seek target is read only after something of its serial
//            has come through a queue, so it is that seek's; the other two pairs serve
//            measurements and a bound on reported positions, which allow a reader to
//            pair a value with the serial before it for a moment.
//   pause    `pauseMutex`: `paused` is written under it together with the clock's own
//            pause, and every move of the clock by a playback thread is made under it,
//            reading `paused` there, so a move never lands between the two halves of a
//            pause. The moves that follow the sound or step over a jump also check there
//            that `serial` has not moved on.
//   seek     `seekMutex`: the seek request from the owner to the reader, which waits on
//            `seekCv` while its queues are full.
//   self     Locks itself: the four queues and the clock.
//
// Serials: every seek starts a new serial (the reader's `serial.fetch_add`); packets,
// pictures, sound blocks and the clock carry the serial they were made for, and a stage
// drops on sight what belongs to an older one, so that no thread has to be stopped.

// A block of sound for the output: signed 16-bit interleaved, at the output's rate.
struct AudioBlock {
    std::vector<uint8_t> data;
    int64_t ptsUs = kNoTime;
    double speed = 1.0;
    int serial = 0;
    bool end = false;
};

// What was opened: the chosen streams and what the stages need to know of them.
struct OpenedMedia {
    int videoIndex = -1; // -1: none
    int audioIndex = -1;
    AVRational videoTimeBase{1, AV_TIME_BASE};
    AVRational audioTimeBase{1, AV_TIME_BASE};
    // The file's own start, subtracted from every time so that positions start at 0.
    int64_t startUs = 0;
    int64_t frameDurationUs = 40'000;
    // Clockwise turn that stands the picture upright.
    int rotation = 0;
    int outRate = 0;
    int outChannels = 0;

    bool hasVideo() const { return videoIndex >= 0; }
    bool hasAudio() const { return audioIndex >= 0; }
};

struct SessionShared {
    SessionShared(SessionOptions options, std::shared_ptr<PlayerSettings> settings,
                  SessionEvents events)
        : options(std::move(options)), settings(std::move(settings)), events(std::move(events)) {
        paused = this->options.startPaused;
        clock.setSpeed(this->settings->speed.load());
        clock.setPaused(this->options.startPaused);
    }

    // fixed
    const SessionOptions options;
    const std::shared_ptr<PlayerSettings> settings; // locks itself
    const SessionEvents events;
    OpenedMedia media;

    // atomic
    SessionStats stats;
    std::atomic<bool> abort{false};
    std::atomic<bool> failed{false};
    std::atomic<bool> opened{false};
    std::atomic<int64_t> durationUs{0};
    std::atomic<int> serial{0};
    // Where the latest seek asked to go; written before its serial is.
    std::atomic<int64_t> seekTargetUs{kNoTime};
    // The serial for which the pictures, the sound, the whole playback reached their end.
    std::atomic<int> videoEndSerial{-1};
    std::atomic<int> audioEndSerial{-1};
    std::atomic<int> endedSerial{-1};
    // Of the sound output: written once it is open, which is after its thread started.
    std::atomic<int64_t> outLatencyUs{0};
    std::atomic<bool> outAudible{false};
    // The picture on screen, for measuring the sound against it (presentation writes,
    // sound feed reads).
    std::atomic<int64_t> screenPtsUs{kNoTime};
    std::atomic<int64_t> screenSinceUs{0};
    std::atomic<int> screenSerial{-1};
    // How far the sound has been handed to the output, so that positions taken from the
    // clock never run ahead of the sound that exists (sound feed writes, presentation
    // reads).
    std::atomic<int64_t> soundWrittenUs{kNoTime};
    std::atomic<int> soundWrittenSerial{-1};
    // Set when the presentation moves the clock over a jump in the pictures' times; the
    // sound then lines up with the clock again instead of pulling it back.
    std::atomic<int> clockJumpSerial{-1};

    // pause
    std::mutex pauseMutex;
    std::atomic<bool> paused{false}; // written under pauseMutex, read anywhere

    // seek
    std::mutex seekMutex;
    std::condition_variable seekCv;
    bool seekPending = false;
    int64_t seekRequestUs = 0;

    // self
    PacketQueue videoPackets;
    PacketQueue audioPackets;
    BoundedQueue<std::shared_ptr<const VideoFrame>> pictures{3};
    BoundedQueue<std::shared_ptr<const AudioBlock>> sound{12};
    PlayClock clock;
};

inline int64_t steadyUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

inline int64_t toUs(int64_t ts, AVRational tb) {
    return av_rescale_q(ts, tb, AVRational{1, AV_TIME_BASE});
}

// Raises `seen` to `value` if that is larger; any thread may call it.
inline void noteMax(std::atomic<int64_t>& seen, int64_t value) {
    int64_t current = seen.load();
    while (value > current && !seen.compare_exchange_weak(current, value)) {
    }
}

} // namespace tavolix
