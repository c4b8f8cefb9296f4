// The window's sound controls: volume, sound on and off, and the meters fed
// from the audio thread.
#include "../catalogue/window_fixture.h"
#include "../support/slider_input.h"
#include "player/ff_player.h"
#include "window_picture_clips.h"

#include <QTest>
#include <gtest/gtest.h>

using namespace tavolix;
using namespace tavolix::test;

namespace {

// Builds the settings text with a language line and the given VOLUME, which the fixture gives the
// window at start.
std::string Conf(int volume) {
    return "[LANG]\nDEFAULT=ENG\n[USER]\nVOLUME=" + std::to_string(volume) + "\n";
}

// Accepts the stored volume line with either line ending.
bool StoresVolume(const WindowFixture& f, int volume) {
    return f.Conf().find("VOLUME=" + std::to_string(volume) + "\n") != std::string::npos ||
           f.Conf().find("VOLUME=" + std::to_string(volume) + "\r\n") != std::string::npos;
}

} // namespace

// At volume 100 the sound picture is 8. Switching off shows 9, mutes the player and drops the
// slider to 0. It keeps 100 in gintLastVolume, in the player and in the settings, so switching on
// restores 100.
TEST(WindowSound, VolumeOffAndOnKeepsTheStoredVolume) {
    WindowFixture f(Conf(100));
    TfrmMain& w = *f.w;
    EXPECT_EQ(w.trkVolume->value(), 100);
    EXPECT_EQ(w.SoundPicture(), 8);
    EXPECT_EQ(w.playFront->AudioVolume(), 100);

    w.btnSound->click(); // off
    EXPECT_EQ(w.SoundPicture(), 9);
    EXPECT_TRUE(w.playFront->Mute());
    EXPECT_EQ(w.trkVolume->value(), 0);
    EXPECT_EQ(w.gintLastVolume, 100);
    EXPECT_EQ(w.playFront->AudioVolume(), 100);
    EXPECT_TRUE(StoresVolume(f, 100)) << f.Conf();

    w.btnSound->click(); // on
    EXPECT_EQ(w.SoundPicture(), 8);
    EXPECT_FALSE(w.playFront->Mute());
    EXPECT_EQ(w.trkVolume->value(), 100);
    EXPECT_EQ(w.playFront->AudioVolume(), 100);
    EXPECT_TRUE(StoresVolume(f, 100)) << f.Conf();

    // Every move of the slider is applied and stored: keys on the focused
    // slider and a click in its groove alike.
    ClickThumb(w.trkVolume);
    ASSERT_TRUE(w.trkVolume->hasFocus());
    // Each key is applied to the player and to the settings. Left and Right move by 1, Page Up and
    // Page Down by 10, Home goes to 0 and End to 128. The picture shows 9 only at 0.
    const struct {
        Qt::Key key;
        int value;
    } keys[] = {{Qt::Key_Left, 99}, {Qt::Key_PageDown, 89}, {Qt::Key_Home, 0},
                {Qt::Key_Right, 1}, {Qt::Key_PageUp, 11},   {Qt::Key_End, 128}};
    for (const auto& k : keys) {
        QTest::keyClick(w.trkVolume, k.key);
        EXPECT_EQ(w.trkVolume->value(), k.value);
        EXPECT_EQ(w.playFront->AudioVolume(), k.value);
        EXPECT_EQ(w.SoundPicture(), k.value ? 8 : 9);
        EXPECT_TRUE(StoresVolume(f, k.value)) << f.Conf();
    }
    // A groove click lands within 2 of the aimed value, and whatever value results is applied and
    // stored.
    QTest::mouseClick(w.trkVolume, Qt::LeftButton, {}, ThumbPoint(w.trkVolume, 37));
    EXPECT_NEAR(w.trkVolume->value(), 37, 2);
    EXPECT_EQ(w.playFront->AudioVolume(), w.trkVolume->value());
    EXPECT_TRUE(StoresVolume(f, w.trkVolume->value())) << f.Conf();
    // Set from code, the slider changes neither the player nor the file.
    w.trkVolume->setValue(70);
    EXPECT_NE(w.playFront->AudioVolume(), 70);
    EXPECT_FALSE(StoresVolume(f, 70));
    EXPECT_TRUE(f.errors.isEmpty());
}

// While muted, moving the slider to 50 shows picture 8 and applies and stores 50, but the player
// stays muted. The next click reads picture 8 as on, remembers 50 and mutes again; the click after
// that unmutes and puts the slider back to 50.
TEST(WindowSound, MovingTheSliderWhileOffKeepsTheMute) {
    WindowFixture f(Conf(64));
    TfrmMain& w = *f.w;
    w.btnSound->click();
    ASSERT_TRUE(w.playFront->Mute());
    QTest::mouseClick(w.trkVolume, Qt::LeftButton, {}, ThumbPoint(w.trkVolume, 0));
    ArrowTo(w.trkVolume, 50);
    EXPECT_EQ(w.SoundPicture(), 8);
    EXPECT_EQ(w.playFront->AudioVolume(), 50);
    EXPECT_TRUE(StoresVolume(f, 50));
    EXPECT_TRUE(w.playFront->Mute());
    // The picture says on, so the next click switches off again.
    w.btnSound->click();
    EXPECT_EQ(w.gintLastVolume, 50);
    EXPECT_EQ(w.SoundPicture(), 9);
    EXPECT_EQ(w.trkVolume->value(), 0);
    EXPECT_TRUE(w.playFront->Mute());
    w.btnSound->click();
    EXPECT_FALSE(w.playFront->Mute());
    EXPECT_EQ(w.trkVolume->value(), 50);
}

// Starting at volume 0 shows picture 9. The click treats the sound as off and restores the
// remembered 0, so the player is unmuted but silent, and 0 stays stored.
TEST(WindowSound, VolumeZeroAtStartStaysSilent) {
    WindowFixture f(Conf(0));
    TfrmMain& w = *f.w;
    EXPECT_EQ(w.SoundPicture(), 9);
    EXPECT_EQ(w.trkVolume->value(), 0);
    w.btnSound->click(); // takes the sound as off: back to the remembered 0
    EXPECT_EQ(w.gintLastVolume, 0);
    EXPECT_EQ(w.trkVolume->value(), 0);
    EXPECT_EQ(w.SoundPicture(), 9);
    EXPECT_FALSE(w.playFront->Mute());
    EXPECT_EQ(w.playFront->AudioVolume(), 0);
    EXPECT_TRUE(StoresVolume(f, 0));
}

// The shown level jumps up at once. Going down, it keeps 80% per DecayStep with the decay of 0.2,
// so 100 goes to 80 and then 64. Positions are clamped to Max 128. The last wait passes with no
// manual steps, so the decay also runs without calls from the test.
TEST(WindowSound, MetersRiseAtOnceAndFallByTheDecay) {
    WindowFixture f;
    TLevelBar& bar = *f.w->prbLeft;
    EXPECT_DOUBLE_EQ(bar.Decay(), 0.2);
    EXPECT_EQ(bar.Max(), 128);
    bar.SetPosition(100);
    EXPECT_DOUBLE_EQ(bar.ShownLevel(), 100);
    bar.SetPosition(0);
    EXPECT_EQ(bar.Position(), 0);
    EXPECT_DOUBLE_EQ(bar.ShownLevel(), 100);
    bar.DecayStep();
    EXPECT_DOUBLE_EQ(bar.ShownLevel(), 80);
    bar.DecayStep();
    EXPECT_DOUBLE_EQ(bar.ShownLevel(), 64);
    bar.SetPosition(90);
    EXPECT_DOUBLE_EQ(bar.ShownLevel(), 90);
    bar.SetPosition(200);
    EXPECT_EQ(bar.Position(), 128);
    bar.SetPosition(0);
    EXPECT_TRUE(WaitUntil([&] { return bar.ShownLevel() == 0; }, 3000)) << bar.ShownLevel();
}

// The ".mov" tone peaks at 4096 on the left and 2048 on the right. The meters must reach 100 and
// 50. After sound off and a fresh open through the media dialog, the player starts unmuted at
// volume 0, taken from the slider.
TEST(WindowSound, PlayedSoundMovesBothMetersAndSoundOffCarriesToTheNextStart) {
    TreeDir clips;
    const std::string clip = clips.Folder() + "tone.mov";
    ASSERT_TRUE(MakeClip(clip, 4));
    WindowFixture f(Conf(90));
    TfrmMain& w = *f.w;
    ASSERT_TRUE(w.playFront->TryOpen(QString::fromStdString(clip), w.pnlFront, false));
    // Peaks of 4096 on the left and 2048 on the right: meters at 100 and 50.
    EXPECT_TRUE(WaitUntil([&] { return w.prbLeft->Position() == 100; }, 10000))
        << w.prbLeft->Position();
    EXPECT_EQ(w.prbRight->Position(), 50);

    // Sound off, then the next start (the clip opened alone): the slider's 0
    // is the volume.
    w.btnSound->click();
    w.playFront->Stop(true);
    int opens = 0;
    QObject::connect(w.playFront, &TFFPlayer::OnFileOpen, [&] { ++opens; });
    f.AcceptWith([&](TfrmMediaSelect& d) {
        d.rdoOpenFile->setChecked(true);
        d.edtOpenFile->setText(QString::fromStdString(clip));
    });
    w.btnOpenFolderClick();
    ASSERT_TRUE(WaitUntil([&] { return opens == 1; }, 10000));
    EXPECT_EQ(w.playFront->AudioVolume(), 0);
    EXPECT_FALSE(w.playFront->Mute());
    w.btnStopClick();
}

// A click near the right end puts the value at 120 or more rather than moving one page, and that
// value is applied and stored. A click near the left end gives 8 or less.
TEST(WindowSound, ClickOnTheTrackPutsTheThumbThere) {
    WindowFixture f(Conf(64));
    TTrackBar& t = *f.w->trkVolume;
    QTest::mouseClick(&t, Qt::LeftButton, {}, QPoint(t.width() - 2, t.height() / 2));
    EXPECT_GE(t.value(), 120);
    EXPECT_EQ(f.w->playFront->AudioVolume(), t.value());
    EXPECT_TRUE(StoresVolume(f, t.value())) << f.Conf();
    QTest::mouseClick(&t, Qt::LeftButton, {}, QPoint(1, t.height() / 2));
    EXPECT_LE(t.value(), 8);
}

// Tests three ways the sound can stop: a pause, Stop, and the natural end of a 2 s clip. Each case
// uses a fresh window that must first show meters of 100 and 50. Both shown levels must then fall
// to 0 within 8 s, with no green left in the left bar.
TEST(WindowSound, MetersFallToZeroWhenTheSoundStops) {
    TreeDir clips;
    const std::string clip = clips.Folder() + "tone.mov";
    const std::string shortClip = clips.Folder() + "short.mov";
    ASSERT_TRUE(MakeClip(clip, 6));
    ASSERT_TRUE(MakeClip(shortClip, 2));
    const struct {
        const char* what;
        const std::string* file;
        std::function<void(TfrmMain&)> act;
    } cases[] = {
        {"Space pauses", &clip, [](TfrmMain& w) { QTest::keyClick(w.grdFiles, Qt::Key_Space); }},
        {"Stop", &clip, [](TfrmMain& w) { QTest::mouseClick(w.btnStop, Qt::LeftButton); }},
        {"the end of the recording", &shortClip, [](TfrmMain&) {}},
    };
    for (const auto& c : cases) {
        WindowFixture f(Conf(90));
        TfrmMain& w = *f.w;
        ASSERT_TRUE(w.playFront->TryOpen(QString::fromStdString(*c.file), w.pnlFront, false));
        ASSERT_TRUE(WaitUntil([&] { return w.prbLeft->Position() == 100; }, 10000)) << c.what;
        EXPECT_EQ(w.prbRight->Position(), 50) << c.what;
        c.act(w);
        EXPECT_TRUE(WaitUntil(
            [&] { return w.prbLeft->ShownLevel() == 0 && w.prbRight->ShownLevel() == 0; }, 8000))
            << c.what << ": " << w.prbLeft->ShownLevel() << " " << w.prbRight->ShownLevel();
        // The bars are drawn black: no green is left.
        const QImage bar = w.prbLeft->grab().toImage();
        EXPECT_NE(bar.pixelColor(2, bar.height() / 2), QColor(Qt::green)) << c.what;
        w.playFront->Stop(true);
    }
}
