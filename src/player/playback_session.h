#pragma once

#include "player/audio_filter.h"
#include "player/audio_output.h"
#include "player/av_ptr.h"
#include "player/bounded_queue.h"
#include "player/packet_queue.h"
#include "player/play_clock.h"
#include "player/player_settings.h"
#include "player/video_filter.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tavolix {

// A picture ready to show: BGRA, already at its output size.
struct VideoFrame {
    av::FramePtr frame;
    int64_t ptsUs = kNoTime;
    int64_t durationUs = 0;
    int serial = 0;
    bool end = false;
    // An end because the picture track stopped yielding pictures, not because it ran out.
    bool stalled = false;
    // Shown for a seek target after the last picture: the clock starts at the target.
    bool standIn = false;
    // The decoded picture it was made from and the settings it was made with, so that
    // a paused picture can be made again when the filters change.
    av::FramePtr source;
    VideoInput input;
    uint64_t settingsVersion = 0;
};

struct AudioBlock {
    std::vector<uint8_t> data;
    int64_t ptsUs = kNoTime;
    double speed = 1.0;
    int serial = 0;
    bool end = false;
};

struct SessionOptions {
    std::string path;
    int videoStream = -1; // -1: the best stream of the file
    int audioStream = -1;
    std::string audioDevice; // empty: the default device
    bool useAudioDevice = true;
    bool startPaused = false;
    // Pictures and sound as fast as they are decoded, ignoring the clock.
    bool unthrottled = false;
    int decoderThreads = 0; // 0: as many as the processor has
};

// Called on the playback threads; they must return quickly.
struct SessionEvents {
    std::function<void(int64_t durationUs, int width, int height)> opened;
    std::function<void()> openFailed;
    std::function<void(int64_t ptsUs)> position;
    std::function<void()> ended;
    std::function<void(std::shared_ptr<const VideoFrame>)> frame;
};

struct SessionStats {
    std::atomic<int64_t> framesShown{0};
    std::atomic<int64_t> framesDropped{0};
    // Largest distance seen between the sound played and the clock.
    std::atomic<int64_t> maxAudioDriftUs{0};
    std::atomic<int64_t> audioCorrections{0};
    // Largest lateness of a picture against the clock when it was shown.
    std::atomic<int64_t> maxVideoLateUs{0};
    // Largest distance between the sound heard and the picture on screen.
    std::atomic<int64_t> maxAvDriftUs{0};
};

// One open file and its threads: demux, video decode+filter+scale, audio
// decode+tempo+resample, presentation, and the audio output's own thread. Destroying it
// stops every thread and closes the file.
class PlaybackSession {
public:
    PlaybackSession(SessionOptions options, std::shared_ptr<PlayerSettings> settings,
                    SessionEvents events);
    ~PlaybackSession();
    PlaybackSession(const PlaybackSession&) = delete;
    PlaybackSession& operator=(const PlaybackSession&) = delete;

    // Returns at once; the new picture and a position report follow.
    void seek(int64_t ptsUs);
    void setPaused(bool paused);
    bool paused() const { return paused_.load(); }
    bool ended() const;
    bool failed() const { return failed_.load(); }
    bool opened() const { return opened_.load(); }
    int64_t durationUs() const { return durationUs_.load(); }
    // The playback speed of the settings changed.
    void applySpeed();
    const SessionStats& stats() const { return stats_; }
    // Time from handing sound to the output to hearing it.
    int64_t outputLatencyUs() const { return outLatencyUs_.load(); }

private:
    static int interruptCallback(void* self);
    void demuxMain();
    bool openInput();
    void readLoop();
    // False when no place was found; the seek is then answered with the end.
    bool doSeek(int64_t targetUs);
    bool queuesFull() const;
    void videoMain();
    void decodeVideoFrame(AVFrame* frame, int serial, int64_t& target, int64_t& lastPts,
                          bool standIn = false);
    bool pushVideoEnd(int serial, bool stalled);
    void audioMain();
    void decodeAudioFrame(AVFrame* frame, int serial, int64_t& target);
    void presentMain();
    void presentFromSound(int serial);
    int64_t soundPosition(int serial) const;
    void finish(int serial);
    void show(const std::shared_ptr<const VideoFrame>& frame);
    void refreshPausedPicture();
    void emitPosition(int64_t ptsUs, bool force);
    void checkEnd(int serial);
    int fillAudio(uint8_t* stream, int len);
    static void noteMax(std::atomic<int64_t>& seen, int64_t value);

    const SessionOptions options_;
    const std::shared_ptr<PlayerSettings> settings_;
    const SessionEvents events_;
    SessionStats stats_;

    std::atomic<bool> abort_{false};
    std::atomic<bool> failed_{false};
    std::atomic<bool> opened_{false};
    std::atomic<bool> paused_{false};
    std::mutex pauseMutex_;
    std::atomic<int> serial_{0};
    std::atomic<int64_t> seekTargetUs_{kNoTime};
    std::atomic<int> videoEndSerial_{-1};
    std::atomic<int> audioEndSerial_{-1};
    std::atomic<int> endedSerial_{-1};
    std::atomic<int64_t> durationUs_{0};

    std::mutex demuxMutex_;
    std::condition_variable demuxCv_;
    bool seekPending_ = false;
    int64_t seekRequestUs_ = 0;

    // Set by the demux thread before the other threads start.
    av::FormatPtr format_;
    av::CodecPtr videoCodec_;
    av::CodecPtr audioCodec_;
    int videoIndex_ = -1;
    int audioIndex_ = -1;
    int64_t startUs_ = 0;
    int64_t frameDurationUs_ = 40'000;
    int rotation_ = 0;
    int outRate_ = 0;
    int outChannels_ = 0;
    std::atomic<int64_t> outLatencyUs_{0};
    std::atomic<bool> outAudible_{false};

    PacketQueue videoPackets_;
    PacketQueue audioPackets_;
    BoundedQueue<std::shared_ptr<const VideoFrame>> pictures_{3};
    BoundedQueue<std::shared_ptr<const AudioBlock>> sound_{12};
    PlayClock clock_;

    // Owned by the video thread.
    VideoFilterGraph videoGraph_;
    uint64_t seenVersion_ = ~uint64_t{0};
    uint64_t builtGeneration_ = ~uint64_t{0};
    uint64_t appliedSequence_ = 0;
    av::FramePtr beforeTarget_ = av::makeFrame();
    // Owned by the audio thread.
    AudioFilterGraph audioGraph_;
    int64_t audioBaseUs_ = 0;
    int64_t audioOutSamples_ = 0;
    // Owned by the audio output's thread.
    std::shared_ptr<const AudioBlock> playing_;
    int linedUpSerial_ = -1;
    size_t playingOffset_ = 0;
    // The picture on screen, for measuring sound against it.
    std::atomic<int64_t> screenPtsUs_{kNoTime};
    std::atomic<int64_t> screenSinceUs_{0};
    std::atomic<int> screenSerial_{-1};
    // How far the sound has been handed to the output, so that positions taken from the
    // clock never run ahead of the sound that exists.
    std::atomic<int64_t> soundWrittenUs_{kNoTime};
    std::atomic<int> soundWrittenSerial_{-1};
    // Set when the presentation moves the clock over a jump in the pictures' times; the
    // sound then lines up with the clock again instead of pulling it back.
    std::atomic<int> clockJumpSerial_{-1};
    // Owned by the presentation thread.
    std::shared_ptr<const VideoFrame> onScreen_;
    int64_t lastShownPts_ = kNoTime;
    int64_t lastShownEndUs_ = kNoTime;
    int64_t lastReportedUs_ = kNoTime;
    bool everShown_ = false;
    std::chrono::steady_clock::time_point lastReport_{};

    std::unique_ptr<AudioOutput> output_;
    std::thread demux_;
    std::thread video_;
    std::thread audio_;
    std::thread present_;
};

} // namespace tavolix
