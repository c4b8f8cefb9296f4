// Sound: the volume slider, sound on and off, and the two level meters fed
// from the player's audio thread.
#include "app/main_window.h"
#include "playback/sound_levels.h"
#include "player/ff_player.h"

#include <QStyle>
#include <algorithm>

namespace tavolix {

// What the audio thread shares with the window: the peaks, and nothing else.
// The silence watch belongs to the window's thread.
struct TfrmMain::SoundLevelFeed {
    PcmPeakHandOver peaks;
    MeterSilenceWatch silence{std::chrono::milliseconds(300)};
};

namespace {
// How often the meters take over the latest peaks.
constexpr int kSoundLevelIntervalMs = 30;
constexpr double kMeterDecay = 0.2;

// On the audio thread: the block's peaks go to the window. A block without
// channels leaves the meters as they are.
void HandOverPeaks(PcmPeakHandOver& peaks, const std::uint8_t* sample, int size, int channels) {
    if (channels > 0) {
        peaks.Publish(GetPcmPeaks(sample, static_cast<std::size_t>(std::max(size, 0)), channels));
    }
}
} // namespace

void TfrmMain::BuildSoundControls() {
    connect(btnSound, &QToolButton::clicked, this, [this] { Guarded([&] { btnSoundClick(); }); });
    for (TLevelBar* meter : {prbLeft, prbRight}) {
        meter->SetDecay(kMeterDecay);
    }

    soundLevels_ = std::make_shared<SoundLevelFeed>();
    // The hook keeps the feed alive on its own, so a block played while the
    // window goes still has somewhere to land; it never touches the window.
    playFront->SetOnAudioHook([feed = soundLevels_](std::int64_t, const std::uint8_t* sample,
                                                    int size, int, int channels) {
        HandOverPeaks(feed->peaks, sample, size, channels);
    });
    playFront->SetAudioHook(true);

    tmSoundLevels = new QTimer(this); // owned by the window
    tmSoundLevels->setObjectName("tmSoundLevels");
    tmSoundLevels->setInterval(kSoundLevelIntervalMs);
    connect(tmSoundLevels, &QTimer::timeout, this, [this] { prShowSoundLevels(); });
    tmSoundLevels->start();
    SetSoundPicture(8);
}

void TfrmMain::SetSoundPicture(int picture) {
    soundPicture_ = picture;
    btnSound->setIcon(btnSound->style()->standardIcon(picture == 9 ? QStyle::SP_MediaVolumeMuted
                                                                   : QStyle::SP_MediaVolume));
}

void TfrmMain::trkVolumeChange() {
    prApplyVolume();
    ini_.WriteInteger(conf::kUserSection, conf::kVolumeKey, trkVolume->value());
}

void TfrmMain::prApplyVolume() {
    SetSoundPicture(trkVolume->value() != 0 ? 8 : 9);
    playFront->SetAudioVolume(trkVolume->value());
}

void TfrmMain::btnSoundClick() {
    if (soundPicture_ == 8) {
        // The stored volume and the player's volume stay as they are.
        gintLastVolume = trkVolume->value();
        SetSoundPicture(9);
        playFront->SetMute(true);
        trkVolume->SetPositionSilently(0);
    } else {
        SetSoundPicture(8);
        playFront->SetMute(false);
        trkVolume->SetPositionSilently(gintLastVolume);
        trkVolumeChange();
    }
}

void TfrmMain::prShowSoundLevels() {
    // Without sound for a while (paused, stopped, ended) the meters fall to zero.
    if (const auto p = soundLevels_->silence.Next(soundLevels_->peaks.Take(),
                                                  MeterSilenceWatch::Clock::now())) {
        prbLeft->SetPosition(MeterPosition(p->even));
        prbRight->SetPosition(MeterPosition(p->odd));
    }
}

} // namespace tavolix
