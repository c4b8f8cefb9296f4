/*
 * Owns the shared session state and the threads that work on it. The constructor starts only the
 * reader thread. readerMain opens the file, opens the sound output when there is audio, and
 * reports opened. It then starts the picture, sound and presentation threads and runs the reader
 * loop itself. Calls from the main thread write into the shared state under its mutexes or
 * atomics. The destructor sets abort, wakes every waiting point, joins all threads and closes the
 * output last.
 */
#include "player/playback_session.h"

#include "player/picture_decoder.h"
#include "player/presenter.h"
#include "player/session_reader.h"
#include "player/session_shared.h"
#include "player/sound_decoder.h"
#include "player/sound_feed.h"

namespace tavolix {

PlaybackSession::PlaybackSession(SessionOptions options, std::shared_ptr<PlayerSettings> settings,
                                 SessionEvents events)
    : shared_(std::make_unique<SessionShared>(std::move(options), std::move(settings),
                                              std::move(events))) {
    reader_ = std::thread([this] { readerMain(); });
}

PlaybackSession::~PlaybackSession() {
    shared_->abort = true;
    {
        // Notifying under seekMutex means a waiter that checks abort under that mutex cannot miss
        // the wake-up between its check and its wait.
        std::lock_guard lock(shared_->seekMutex);
        shared_->seekCv.notify_all();
    }
    // Aborting each queue makes blocked gets and pushes return, so every thread reaches its abort
    // check.
    shared_->videoPackets.abort();
    shared_->audioPackets.abort();
    shared_->pictures.abort();
    shared_->sound.abort();
    // video_, audio_ and present_ are assigned only on the reader thread, so joining the reader
    // first makes it safe to read them here.
    reader_.join();
    for (std::thread* t : {&video_, &audio_, &present_}) {
        // Threads that were never started, because there is no such track or the open failed, are
        // not joinable and are skipped.
        if (t->joinable()) {
            t->join();
        }
    }
    // The output feeds from the shared state until it is closed.
    output_.reset();
}

void PlaybackSession::seek(int64_t ptsUs) {
    std::lock_guard lock(shared_->seekMutex);
    shared_->seekPending = true;
    // A second seek before the first is taken overwrites the target, so only the latest one is
    // kept.
    shared_->seekRequestUs = ptsUs;
    shared_->seekCv.notify_all();
}

void PlaybackSession::setPaused(bool paused) {
    std::lock_guard lock(shared_->pauseMutex);
    // The flag and the clock change together under pauseMutex, so a holder of that mutex sees them
    // agree.
    shared_->paused = paused;
    shared_->clock.setPaused(paused);
}

bool PlaybackSession::paused() const {
    return shared_->paused.load();
}

bool PlaybackSession::failed() const {
    return shared_->failed.load();
}

bool PlaybackSession::opened() const {
    return shared_->opened.load();
}

int64_t PlaybackSession::durationUs() const {
    return shared_->durationUs.load();
}

const SessionStats& PlaybackSession::stats() const {
    return shared_->stats;
}

int64_t PlaybackSession::outputLatencyUs() const {
    return shared_->outLatencyUs.load();
}

bool PlaybackSession::ended() const {
    // An end marked for an earlier serial does not count as ended.
    return shared_->endedSerial.load() == shared_->serial.load();
}

void PlaybackSession::applySpeed() {
    shared_->clock.setSpeed(shared_->settings->speed.load());
}

void PlaybackSession::readerMain() {
    SessionReader reader(*shared_);
    if (!reader.open()) {
        shared_->failed = true;
        // No failure is reported while the session is being destroyed.
        if (!shared_->abort && shared_->events.openFailed) {
            shared_->events.openFailed();
        }
        return;
    }
    if (shared_->media.hasAudio()) {
        // The output is opened before opened is set and before the threads start, so its latency
        // and audibility are already stored by then.
        openOutput();
    }
    shared_->opened = true;
    if (shared_->events.opened) {
        const SessionReader::Size size = reader.uprightSize();
        shared_->events.opened(shared_->durationUs.load(), size.width, size.height);
    }
    if (shared_->media.hasVideo()) {
        // The lambda is mutable so that the codec captured by move can be moved on into the
        // decoder.
        video_ = std::thread([this, codec = reader.takeVideoDecoder()]() mutable {
            PictureDecoder(*shared_, std::move(codec)).run();
        });
    }
    if (shared_->media.hasAudio()) {
        audio_ = std::thread([this, codec = reader.takeAudioDecoder()]() mutable {
            SoundDecoder(*shared_, std::move(codec)).run();
        });
    }
    present_ = std::thread([this] { Presenter(*shared_).run(); });
    reader.run();
}

// The output runs the feed on a thread of its own from the moment it opens.
void PlaybackSession::openOutput() {
    const SessionOptions& options = shared_->options;
    const OpenedMedia& media = shared_->media;
    auto feed = std::make_shared<SoundFeed>(*shared_);
    auto fill = [feed](uint8_t* stream, int len) { return feed->fill(stream, len); };
    // An unthrottled session never uses the device. Any session whose device open yields nothing
    // falls back to the silent output, which still drives the feed.
    if (options.useAudioDevice && !options.unthrottled) {
        output_ = openDeviceOutput(options.audioDevice, media.outRate, media.outChannels, fill);
    }
    if (!output_) {
        output_ = openSilentOutput(media.outRate, media.outChannels, options.unthrottled, fill);
    }
    shared_->outLatencyUs = output_->latencyUs();
    shared_->outAudible = output_->audible();
}

} // namespace tavolix
