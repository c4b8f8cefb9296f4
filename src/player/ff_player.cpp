#include "player/ff_player.h"

#include "player/audio_devices.h"
#include "player/ff_video_widget.h"
#include "player/playback_session.h"
#include "player/player_settings.h"

extern "C" {
#include <libavfilter/avfilter.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <QMetaObject>
#include <QWidget>

#include <algorithm>

namespace tavolix {

TFFPlayer::TFFPlayer(QObject* parent)
    : QObject(parent), settings_(std::make_shared<PlayerSettings>()) {
    // Damaged recordings are common; their decoder complaints are not the user's business.
    av_log_set_level(AV_LOG_ERROR);
}

TFFPlayer::~TFFPlayer() {
    session_.reset();
    retiring_.JoinAll();
    // The widget belongs to the panel, which may outlive this player.
    if (widget_) {
        widget_->detach();
        widget_->deleteLater();
    }
}

bool TFFPlayer::AVLibLoaded() const {
    return (avformat_version() >> 16) == LIBAVFORMAT_VERSION_MAJOR &&
           (avcodec_version() >> 16) == LIBAVCODEC_VERSION_MAJOR &&
           (avfilter_version() >> 16) == LIBAVFILTER_VERSION_MAJOR &&
           (avutil_version() >> 16) == LIBAVUTIL_VERSION_MAJOR &&
           (swscale_version() >> 16) == LIBSWSCALE_VERSION_MAJOR &&
           (swresample_version() >> 16) == LIBSWRESAMPLE_VERSION_MAJOR;
}

bool TFFPlayer::LoadAVLib(const QString& /*path*/) {
    return AVLibLoaded();
}

bool TFFPlayer::InitSDL() {
    sdlAudio_ = initAudioSubsystem();
    return true;
}

QStringList TFFPlayer::AudioDevices() const {
    return audioOutputDeviceNames();
}

int TFFPlayer::AudioVolume() const {
    return settings_->volume.load();
}
void TFFPlayer::SetAudioVolume(int volume) {
    settings_->volume = std::clamp(volume, 0, 128);
}
bool TFFPlayer::Mute() const {
    return settings_->mute.load();
}
void TFFPlayer::SetMute(bool mute) {
    settings_->mute = mute;
}

bool TFFPlayer::AudioHook() const {
    return settings_->audioHookOn.load();
}
void TFFPlayer::SetAudioHook(bool on) {
    settings_->audioHookOn = on;
}
void TFFPlayer::SetOnAudioHook(AudioHookFn hook) {
    settings_->setAudioHook(std::move(hook));
}
bool TFFPlayer::VideoHook() const {
    return settings_->videoHookOn.load();
}
void TFFPlayer::SetVideoHook(bool on) {
    settings_->videoHookOn = on;
}
void TFFPlayer::SetOnVideoHook(VideoHookFn hook) {
    settings_->setVideoHook(std::move(hook));
}

void TFFPlayer::attachScreen(QWidget* screen) {
    if (widget_ && widget_->parentWidget() != screen) {
        widget_->detach();
        widget_->hide();
        widget_->deleteLater();
        widget_ = nullptr;
    }
    if (!screen) {
        SetOutputSize(0, 0);
        return;
    }
    if (!widget_) {
        widget_ = new TFFVideoWidget(this, screen);
        widget_->show();
    }
    widget_->fitToParent();
}

void TFFPlayer::retireSession() {
    // Closing a file waits for its threads and its sound device, tens of
    // milliseconds. When another file opens right after, the old one closes
    // on a thread of its own so the window does not stall; Stop still waits.
    ++generation_;
    liveGeneration_ = generation_;
    {
        std::lock_guard lock(frameMutex_);
        latest_.reset();
    }
    if (!session_) {
        return;
    }
    // A session whose reader waits on a slow card may take a while to close;
    // the window never waits for it.
    retiring_.Retire(std::move(session_));
}

bool TFFPlayer::TryOpen(const QString& fileName, QWidget* screen, bool paused) {
    retireSession();
    const int generation = ++generation_;
    liveGeneration_ = generation;
    // Events come from the playback threads; each is re-emitted on this object's thread
    // and dropped there if another file has been opened or playback stopped meanwhile.
    auto post = [this, generation](auto emitEvent) {
        QMetaObject::invokeMethod(
            this,
            [this, generation, emitEvent] {
                if (generation == generation_) {
                    emitEvent();
                }
            },
            Qt::QueuedConnection);
    };
    if (!AVLibLoaded() || fileName.isEmpty()) {
        post([this] { emit OnOpenFailed(); });
        return false;
    }
    attachScreen(screen);

    SessionOptions options;
    options.path = fileName.toStdString();
    options.videoStream = videoStream_;
    options.audioStream = audioStream_;
    options.audioDevice = audioDevice_.toStdString();
    options.useAudioDevice = sdlAudio_;
    options.startPaused = paused;

    SessionEvents events;
    events.opened = [this, post](int64_t duration, int width, int height) {
        post([this, duration, width, height] { emit OnFileOpen(duration, width, height); });
    };
    events.openFailed = [this, post] { post([this] { emit OnOpenFailed(); }); };
    events.position = [this, post](int64_t pts) { post([this, pts] { emit OnPosition(pts); }); };
    events.ended = [this, post] { post([this] { emit OnPlayEnd(); }); };
    events.frame = [this, generation](std::shared_ptr<const VideoFrame> frame) {
        if (generation == liveGeneration_.load()) {
            deliverFrame(std::move(frame));
        }
    };
    session_ = std::make_unique<PlaybackSession>(std::move(options), settings_, std::move(events));
    return true;
}

void TFFPlayer::deliverFrame(std::shared_ptr<const VideoFrame> frame) {
    {
        std::lock_guard lock(frameMutex_);
        latest_ = std::move(frame);
    }
    // One repaint request at a time: a slow main thread sees only the newest picture.
    if (!repaintPending_.exchange(true)) {
        QMetaObject::invokeMethod(
            this,
            [this] {
                repaintPending_ = false;
                if (widget_) {
                    widget_->update();
                }
            },
            Qt::QueuedConnection);
    }
}

void TFFPlayer::Stop(bool waitForStop) {
    if (!waitForStop) {
        // Nothing plays from here on; the file closes in the background.
        retireSession();
        if (widget_) {
            widget_->update();
        }
        return;
    }
    // The file must be closed on return (the caller may copy or delete it), so the
    // playback threads are waited for.
    session_.reset();
    retiring_.JoinAll();
    ++generation_;
    liveGeneration_ = generation_;
    {
        std::lock_guard lock(frameMutex_);
        latest_.reset();
    }
    if (widget_) {
        widget_->update();
    }
}

void TFFPlayer::Pause() {
    if (session_) {
        session_->setPaused(true);
    }
}

void TFFPlayer::Resume() {
    if (session_) {
        session_->setPaused(false);
    }
}

void TFFPlayer::TogglePause() {
    if (session_) {
        session_->setPaused(!session_->paused());
    }
}

void TFFPlayer::Seek(int64_t pts, int /*seekFlags*/, bool /*waitForSeekEnd*/) {
    if (session_ && pts != kNoTime) {
        session_->seek(pts);
    }
}

double TFFPlayer::PlaybackSpeed() const {
    return settings_->speed.load();
}

void TFFPlayer::SetPlaybackSpeed(double speed) {
    settings_->speed = std::clamp(speed, 0.1, 2.0);
    if (session_) {
        session_->applySpeed();
    }
}

tavolix::SyncType TFFPlayer::SyncType() const {
    return settings_->syncType.load();
}
void TFFPlayer::SetSyncType(tavolix::SyncType type) {
    settings_->syncType = type;
}

tavolix::PlayState TFFPlayer::PlayState() const {
    if (!session_ || session_->failed()) {
        return PlayState::psStop;
    }
    if (session_->ended()) {
        return PlayState::psEnd;
    }
    return session_->paused() ? PlayState::psPause : PlayState::psPlay;
}

QString TFFPlayer::VideoFilters() const {
    return QString::fromStdString(settings_->filterText());
}

void TFFPlayer::SetVideoFilters(const QString& filters) {
    settings_->setFilterText(filters.trimmed().toStdString());
}

bool TFFPlayer::SendVideoFilterCommand(const QString& target, const QString& cmd,
                                       const QString& arg, int flags) {
    if (target.isEmpty() || cmd.isEmpty()) {
        return false;
    }
    settings_->addCommand({target.toStdString(), cmd.toStdString(), arg.toStdString(), flags, 0});
    return session_ != nullptr;
}

bool TFFPlayer::VerticalFlip() const {
    return settings_->verticalFlip();
}
void TFFPlayer::SetVerticalFlip(bool flip) {
    settings_->setVerticalFlip(flip);
}

std::shared_ptr<const VideoFrame> TFFPlayer::LatestFrame() const {
    std::lock_guard lock(frameMutex_);
    return latest_;
}

QImage TFFPlayer::CurrentPicture() const {
    auto frame = LatestFrame();
    if (!frame || !frame->frame) {
        return {};
    }
    const AVFrame* f = frame->frame.get();
    // The image shares the picture's pixels, read-only, and holds the picture until the
    // last copy of the image is gone: painting copies nothing.
    using Holder = std::shared_ptr<const VideoFrame>;
    auto holder = std::make_unique<Holder>(std::move(frame));
    QImage image(
        static_cast<const uchar*>(f->data[0]), f->width, f->height, f->linesize[0],
        QImage::Format_RGB32,
        [](void* held) { std::unique_ptr<Holder>(static_cast<Holder*>(held)); }, holder.get());
    if (!image.isNull()) {
        static_cast<void>(holder.release()); // now the image's
    }
    return image;
}

void TFFPlayer::SetOutputSize(int width, int height) {
    settings_->setOutputBox(std::max(0, width), std::max(0, height));
}

} // namespace tavolix
