#include "player/sound_feed.h"

#include "player/audio_volume.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace tavolix {
namespace {

using namespace std::chrono_literals;

// Sound further than this from the clock is brought back in step.
constexpr int64_t kAudioSyncThresholdUs = 30'000;
// When sound starts (open, seek, resume) it is lined up with the picture this closely.
constexpr int64_t kAudioStartThresholdUs = 5'000;
// In sound-led sync, the clock follows the sound when they part by more than this.
constexpr int64_t kClockFollowThresholdUs = 15'000;

} // namespace

SoundFeed::SoundFeed(SessionShared& shared)
    : shared_(shared), frameBytes_(2 * shared.media.outChannels),
      bytesPerUs_(static_cast<double>(shared.media.outRate) * frameBytes_ / AV_TIME_BASE) {}

int SoundFeed::fill(uint8_t* stream, int len) {
    std::memset(stream, 0, static_cast<size_t>(len));
    SessionShared& s = shared_;
    if (s.abort || frameBytes_ <= 0) {
        return 0;
    }
    const int serial = s.serial.load();
    if (s.endedSerial.load() == serial) {
        return 0; // ended early (no picture could be made): the sound stops with it
    }
    forgetOlder(serial);
    if (!s.options.unthrottled && !readyToPlay(serial)) {
        return 0;
    }
    return play(stream, len, serial);
}

void SoundFeed::forgetOlder(int serial) {
    SessionShared& s = shared_;
    if (playing_ && playing_->serial != serial) {
        playing_.reset(); // the rest of a block from before a seek
        playingOffset_ = 0;
    }
    if (s.clockJumpSerial.load() == serial) {
        // The clock jumped with the pictures; line the sound up with it afresh.
        s.clockJumpSerial = -1;
        linedUpSerial_ = -1;
    }
}

// Whether sound plays now. The clock is started by the first picture; where there is no
// picture to wait for, the first sound starts it.
bool SoundFeed::readyToPlay(int serial) {
    SessionShared& s = shared_;
    if (s.paused) {
        linedUpSerial_ = -1;
        return false;
    }
    if (s.clock.serial() == serial && s.clock.get() != kNoTime) {
        return true;
    }
    if (s.media.hasVideo() && s.videoEndSerial.load() != serial) {
        return false;
    }
    auto next = s.sound.peek(0ms);
    while (next && (*next)->serial < serial) {
        s.sound.popFront(*next); // left over from before a seek
        next = s.sound.peek(0ms);
    }
    if (next && (*next)->serial != serial) {
        return false; // already for a seek after the one this call serves
    }
    if (!next || (*next)->end) {
        if (next) {
            s.sound.popFront(*next);
            s.audioEndSerial = serial;
        }
        return false;
    }
    std::lock_guard lock(s.pauseMutex);
    s.clock.setPaused(s.paused.load());
    s.clock.set((*next)->ptsUs, serial);
    return true;
}

int SoundFeed::play(uint8_t* stream, int len, int serial) {
    SessionShared& s = shared_;
    const bool realTime = !s.options.unthrottled;
    const bool soundMayLead =
        s.settings->syncType.load() == SyncType::stAudio && s.outAudible.load();
    int pos = 0;
    int played = 0;
    while (pos < len && takeBlock(serial)) {
        // Sound made for an earlier speed cannot lead the clock, nor can sound that has
        // not yet been lined up with the picture since it (re)started.
        const bool soundLeads =
            soundMayLead && linedUpSerial_ == serial && playing_->speed == s.settings->speed.load();
        const int64_t blockPts = mediaTimeAt(playingOffset_);
        if (realTime && !keepInStep(serial, blockPts, soundLeads, pos, len)) {
            continue;
        }
        const size_t left = playing_->data.size() - playingOffset_;
        int n = static_cast<int>(std::min<size_t>(left, static_cast<size_t>(len - pos)));
        n -= n % frameBytes_;
        if (n <= 0) {
            break;
        }
        write(stream + pos, n, blockPts, serial);
        pos += n;
        played += n;
        if (realTime && soundLeads) {
            leadClock(serial, pos);
        }
    }
    return played;
}

// Makes `playing_` a block of this serial with sound left in it; false when there is
// none now. Only what belongs to this seek is taken: an end or a first block of a later
// seek stays for the call that serves it.
bool SoundFeed::takeBlock(int serial) {
    if (playing_ && playingOffset_ < playing_->data.size()) {
        return true;
    }
    SessionShared& s = shared_;
    for (;;) {
        playing_.reset();
        playingOffset_ = 0;
        auto next = s.sound.peek(0ms);
        if (!next || (*next)->serial > serial) {
            return false;
        }
        if (!s.sound.popFront(*next) || (*next)->serial != serial) {
            continue;
        }
        if ((*next)->end) {
            s.audioEndSerial = serial;
            return false;
        }
        playing_ = std::move(*next);
        return true;
    }
}

// Holds the sound to the clock: sound that is late is left out, sound that is early
// waits behind silence. True when it is in step and plays; false when it moved `pos` or
// the block's offset instead.
bool SoundFeed::keepInStep(int serial, int64_t blockPts, bool soundLeads, int& pos, int len) {
    SessionShared& s = shared_;
    const double speed = playing_->speed;
    const int64_t threshold =
        linedUpSerial_ == serial ? kAudioSyncThresholdUs : kAudioStartThresholdUs;
    const double clockSpeed = s.settings->speed.load();
    const double aheadUs = heardAfterUs(pos);
    const int64_t heard = s.clock.get() + static_cast<int64_t>(aheadUs * clockSpeed);
    const int64_t diff = blockPts - heard;
    if (!soundLeads && diff < -threshold) {
        // Behind the clock: leave out what is already late.
        const size_t left = playing_->data.size() - playingOffset_;
        size_t skip = static_cast<size_t>(static_cast<double>(-diff) / speed * bytesPerUs_);
        skip -= skip % static_cast<size_t>(frameBytes_);
        playingOffset_ += std::max<size_t>(static_cast<size_t>(frameBytes_), std::min(skip, left));
        ++s.stats.audioCorrections;
        return false;
    }
    if (!soundLeads && diff > threshold) {
        // Ahead of the clock: keep silence until it catches up.
        int pad = static_cast<int>(
            std::min<double>(static_cast<double>(diff) / clockSpeed * bytesPerUs_, len - pos));
        pad -= pad % frameBytes_;
        pos += std::max(pad, frameBytes_);
        ++s.stats.audioCorrections;
        return false;
    }
    linedUpSerial_ = serial;
    noteMax(s.stats.maxAudioDriftUs, std::abs(diff));
    noteAvDistance(serial, blockPts, aheadUs, clockSpeed);
    return true;
}

// Measures the sound against the picture that will be on screen when it is heard.
void SoundFeed::noteAvDistance(int serial, int64_t blockPts, double aheadUs, double clockSpeed) {
    SessionShared& s = shared_;
    const int64_t screenPts = s.screenPtsUs.load();
    if (s.screenSerial.load() != serial || screenPts == kNoTime ||
        s.videoEndSerial.load() == serial) {
        return;
    }
    const int64_t pictureThen =
        screenPts +
        static_cast<int64_t>((static_cast<double>(steadyUs() - s.screenSinceUs.load()) + aheadUs) *
                             clockSpeed);
    noteMax(s.stats.maxAvDriftUs, std::abs(blockPts - pictureThen));
}

void SoundFeed::write(uint8_t* dst, int bytes, int64_t blockPts, int serial) {
    SessionShared& s = shared_;
    const uint8_t* src = playing_->data.data() + playingOffset_;
    if (s.settings->audioHookOn.load()) {
        if (auto hook = s.settings->audioHook()) {
            (*hook)(blockPts, src, bytes, s.media.outRate, s.media.outChannels);
        }
    }
    writeAtVolume(dst, src, bytes, s.settings->volume.load(), s.settings->mute.load());
    playingOffset_ += static_cast<size_t>(bytes);
    s.soundWrittenUs = mediaTimeAt(playingOffset_);
    s.soundWrittenSerial = serial;
}

// In sound-led sync the clock follows the sound: the first byte of this buffer is heard
// one output latency from now, and what follows it in the buffer after that, so the
// media time heard now is that much before the end of what was just written.
void SoundFeed::leadClock(int serial, int pos) {
    SessionShared& s = shared_;
    const int64_t nowHeard =
        mediaTimeAt(playingOffset_) - static_cast<int64_t>(heardAfterUs(pos) * playing_->speed);
    if (std::abs(s.clock.get() - nowHeard) <= kClockFollowThresholdUs) {
        return;
    }
    std::lock_guard lock(s.pauseMutex);
    if (!s.paused && s.serial.load() == serial) {
        s.clock.set(nowHeard, serial);
    }
}

// The media time at a byte of the block being played.
int64_t SoundFeed::mediaTimeAt(size_t offset) const {
    return playing_->ptsUs +
           static_cast<int64_t>(static_cast<double>(offset) * playing_->speed / bytesPerUs_);
}

// How long from now the byte at `pos` of the buffer being filled is heard: after the
// output's latency and what is in the buffer ahead of it.
double SoundFeed::heardAfterUs(int pos) const {
    return static_cast<double>(shared_.outLatencyUs.load()) +
           static_cast<double>(pos) / bytesPerUs_;
}

} // namespace tavolix
