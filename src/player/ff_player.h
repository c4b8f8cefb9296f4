#pragma once

#include "platform/thread_reaper.h"
#include "player/player_types.h"

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class QWidget;

namespace tavolix {

class PlaybackSession;
class PlayerSettings;
class TFFVideoWidget;
struct VideoFrame;

// The recording player: opens a file, plays picture and sound in step and reports what
// it does. Live on the main thread; its signals are emitted there. Settings (volume,
// speed, filters, flip, hooks, device) survive from one file to the next.
class TFFPlayer : public QObject {
    Q_OBJECT
public:
    explicit TFFPlayer(QObject* parent = nullptr);
    ~TFFPlayer() override;

    // The FFmpeg libraries are linked in; they count as loaded when their versions are
    // the ones this program was built for.
    bool AVLibLoaded() const;
    bool LoadAVLib(const QString& path);
    // Readies the sound output. Without a working sound driver playback still runs
    // silently on the clock, so this fails only when nothing could play.
    bool InitSDL();

    QStringList AudioDevices() const;
    QString AudioDevice() const { return audioDevice_; }
    void SetAudioDevice(const QString& name) { audioDevice_ = name; }
    int AudioVolume() const;
    void SetAudioVolume(int volume); // 0 ... 128
    bool Mute() const;
    void SetMute(bool mute);

    bool AudioHook() const;
    void SetAudioHook(bool on);
    // Called on the audio thread for every block played; must not wait for the main thread.
    void SetOnAudioHook(AudioHookFn hook);
    bool VideoHook() const;
    void SetVideoHook(bool on);
    // Called on the presentation thread for every picture shown.
    void SetOnVideoHook(VideoHookFn hook);

    // Stream choice for the files opened next; -1 (or an index that is not a stream of
    // that kind) lets the player choose.
    int VideoStreamIndex() const { return videoStream_; }
    void SetVideoStreamIndex(int index) { videoStream_ = index; }
    int AudioStreamIndex() const { return audioStream_; }
    void SetAudioStreamIndex(int index) { audioStream_ = index; }

    // Stops what plays and starts opening the file; OnFileOpen or OnOpenFailed follows.
    // The picture is drawn into `screen` (may be null: no picture is drawn).
    bool TryOpen(const QString& fileName, QWidget* screen, bool paused);
    // Ends playback. Waiting, the file is closed and the threads are gone when
    // this returns; otherwise they close in the background (nothing of the
    // file is shown or reported any more either way).
    void Stop(bool waitForStop = true);
    void Pause();
    void Resume();
    void TogglePause();
    // Returns at once; playback goes on from the picture at `pts` (µs).
    void Seek(int64_t pts, int seekFlags = 0, bool waitForSeekEnd = false);

    double PlaybackSpeed() const;
    void SetPlaybackSpeed(double speed); // 0.1 ... 2.0
    tavolix::SyncType SyncType() const;
    void SetSyncType(tavolix::SyncType type);
    tavolix::PlayState PlayState() const;

    // A filter description applied to the pictures that follow.
    QString VideoFilters() const;
    void SetVideoFilters(const QString& filters);
    // Sent to the running filters before the next picture; false when nothing plays or
    // the arguments are empty. The filters' answer is not waited for.
    bool SendVideoFilterCommand(const QString& target, const QString& cmd, const QString& arg,
                                int flags);
    bool VerticalFlip() const;
    void SetVerticalFlip(bool flip);

    // The picture shown last (BGRA as RGB32), as the screen paints it; null when none.
    QImage CurrentPicture() const;
    std::shared_ptr<const VideoFrame> LatestFrame() const;
    // Size the pictures are scaled into (0: the file's own size).
    void SetOutputSize(int width, int height);

signals:
    void OnFileOpen(qint64 duration, int frameWidth, int frameHeight);
    void OnPosition(qint64 pts);
    void OnOpenFailed();
    void OnPlayEnd();

private:
    void deliverFrame(std::shared_ptr<const VideoFrame> frame);
    void retireSession();
    void attachScreen(QWidget* screen);

    std::shared_ptr<PlayerSettings> settings_;
    std::unique_ptr<PlaybackSession> session_;
    QPointer<TFFVideoWidget> widget_;
    int generation_ = 0;
    // The generation whose pictures may still be shown (read on playback threads).
    std::atomic<int> liveGeneration_{0};
    // Sessions being closed in the background after another file was opened.
    ThreadReaper retiring_;
    QString audioDevice_;
    int videoStream_ = -1;
    int audioStream_ = -1;
    bool sdlAudio_ = false;

    mutable std::mutex frameMutex_;
    std::shared_ptr<const VideoFrame> latest_;
    std::atomic<bool> repaintPending_{false};
};

} // namespace tavolix
