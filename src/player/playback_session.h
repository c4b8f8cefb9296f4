#pragma once

#include "player/audio_output.h"
#include "player/av_ptr.h"
#include "player/player_settings.h"
#include "player/video_filter.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace tavolix {

struct SessionShared;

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

// One open file and its threads: the reader, the picture decoder (decode, filter, scale),
// the sound decoder (decode, tempo, resample), the presentation, and the sound output's
// own thread (session_shared.h says what they share). Destroying it stops every thread
// and closes the file.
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
    bool paused() const;
    bool ended() const;
    bool failed() const;
    bool opened() const;
    int64_t durationUs() const;
    // The playback speed of the settings changed.
    void applySpeed();
    const SessionStats& stats() const;
    // Time from handing sound to the output to hearing it.
    int64_t outputLatencyUs() const;

private:
    void readerMain();
    void openOutput();

    const std::unique_ptr<SessionShared> shared_;
    std::unique_ptr<AudioOutput> output_;
    std::thread reader_;
    // Started by the reader once the file is open.
    std::thread video_;
    std::thread audio_;
    std::thread present_;
};

} // namespace tavolix
