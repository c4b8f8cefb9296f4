// The window playing a sample card: opening rows, telemetry following the
// picture, the end of a file, the transport buttons and a file that fails.
#include "../catalogue/window_fixture.h"
#include "playback/playback_status_text.h"
#include "playback/sensor_graph.h"
#include "player/ff_player.h"
#include "settings/texts_playback.h"

#include "../support/sample_card.h"
#include "../support/slider_input.h"
#include "../support/wait_until.h"
#include <QElapsedTimer>
#include <QProcess>
#include <QTest>
#include <QThread>
#include <gtest/gtest.h>

using tavolix::test::WaitUntil;

using namespace tavolix;
using namespace tavolix::test;

namespace {

// Lets the window finish what it does right after a file opens.
bool Opened(const int& opens, int n) {
    if (!WaitUntil([&] { return opens == n; })) {
        return false;
    }
    QElapsedTimer t;
    t.start();
    WaitUntil([&] { return t.elapsed() > 150; });
    return true;
}

struct Player {
    WindowFixture f;
    int opens = 0;
    Player() {
        QObject::connect(f.w->playFront, &TFFPlayer::OnFileOpen, [this] { ++opens; });
    }
    void LoadFolder(const std::string& folder) {
        f.AcceptWith([folder](TfrmMediaSelect& d) {
            d.rdoOpenFolder->setChecked(true);
            d.edtOpenFolder->setText(QString::fromStdString(folder));
        });
        f.Load();
    }
    bool Playing() const { return f.w->playFront->PlayState() == PlayState::psPlay; }
};

// Pixels of the three curve colours in the G-sensor graph.
int GraphCurvePixels(const TfrmMain& w) {
    const QImage image = w.imgSensor->pixmap().toImage();
    int coloured = 0;
    for (int x = 31; x < 560; ++x) {
        for (int y = 5; y < 61; ++y) {
            const QColor c = image.pixelColor(x, y);
            coloured +=
                c == QColor(0, 255, 0) || c == QColor(255, 255, 0) || c == QColor(255, 0, 0);
        }
    }
    return coloured;
}

// The point of the position bar's groove at `share` of its length.
QPoint BarPoint(const TfrmMain& w, double share) {
    const int left = ThumbPoint(w.trkBar, w.trkBar->minimum()).x();
    const int right = ThumbPoint(w.trkBar, w.trkBar->maximum()).x();
    return {left + int((right - left) * share), w.trkBar->height() / 2};
}

void ClickBarAt(TfrmMain& w, double share) {
    QTest::mouseClick(w.trkBar, Qt::LeftButton, {}, BarPoint(w, share));
}

void DoubleClickRow(TfrmMain& w, int row) {
    const QRect cell = w.grdFiles->visualRect(w.grdFilesModel->index(row, TfrmMain::colFileName));
    // A person's double click: the first click selects, the second opens.
    QTest::mouseClick(w.grdFiles->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(w.grdFiles->viewport(), Qt::LeftButton, {}, cell.center());
}

} // namespace

TEST(PlaybackWindow, PlaysTheCardWithTelemetryAndAdvancesOnceAtEachEnd) {
    Player p;
    p.LoadFolder(SampleCard());
    ASSERT_EQ(p.f.Rows(), 3);
    TfrmMain& w = *p.f.w;
    ASSERT_TRUE(Opened(p.opens, 1)) << "first file did not open";
    EXPECT_EQ(w.playbackSequence.CurrentRow(), 0);
    EXPECT_NEAR(double(w.playbackSequence.Duration()), 8e6, 0.2e6);
    EXPECT_EQ(w.PlayPicture(), 4);
    EXPECT_GT(w.gintSensorCount, 0);
    EXPECT_EQ(w.lblDirFile->text().toStdString(), w.playbackSequence.FrontFile());
    // The graph holds the three curves.
    const QImage graphImage = w.imgSensor->pixmap().toImage();
    int coloured = 0;
    for (int x = 31; x < 560; ++x) {
        for (int y = 5; y < 61; ++y) {
            const QColor c = graphImage.pixelColor(x, y);
            coloured +=
                c == QColor(0, 255, 0) || c == QColor(255, 255, 0) || c == QColor(255, 0, 0);
        }
    }
    EXPECT_GT(coloured, 300);

    // Telemetry follows the position: the text lags by half a second.
    ASSERT_TRUE(WaitUntil([&] { return w.stxTimeStamp->text().startsWith("00:00:01."); }))
        << w.stxTimeStamp->text().toStdString();
    EXPECT_NE(w.lblKMH->text(), "000");
    EXPECT_TRUE(w.numLat->text().startsWith("37")) << w.numLat->text().toStdString();
    EXPECT_TRUE(w.numLon->text().startsWith("127")) << w.numLon->text().toStdString();
    EXPECT_GT(w.trkBar->value(), 0);
    EXPECT_GT(w.shpLine->x(), graph::kLineLeftStart);
    // The route: the recording's trip, in place of its own line.
    ASSERT_TRUE(w.shownTripData);
    EXPECT_FALSE(w.shownTripData->points.empty());
    EXPECT_TRUE(w.Route().Lines().empty());

    // Jump near the end by the bar: exactly one advance follows.
    ClickBarAt(w, 15.0 / 16);
    ASSERT_TRUE(Opened(p.opens, 2)) << "no advance to the second file";
    EXPECT_EQ(w.playbackSequence.CurrentRow(), 1);
    EXPECT_EQ(w.FocusedRow(), 1);
    QThread::msleep(300);
    QApplication::processEvents();
    EXPECT_EQ(p.opens, 2);

    // The last row plays to its end and stops there.
    w.btnNextFrameClick();
    ASSERT_TRUE(Opened(p.opens, 3));
    EXPECT_EQ(w.playbackSequence.CurrentRow(), 2);
    ClickBarAt(w, 15.0 / 16);
    ASSERT_TRUE(WaitUntil([&] { return w.playFront->PlayState() == PlayState::psStop; }));
    EXPECT_EQ(w.stxTimeStamp->text(), "00:00:08.000");
    EXPECT_EQ(w.trkBar->value(), w.trkBar->maximum());
    EXPECT_EQ(w.PlayPicture(), 3);
    QThread::msleep(200);
    QApplication::processEvents();
    EXPECT_EQ(p.opens, 3);
    EXPECT_FALSE(w.tmPlay->isActive());

    // Next on the last row does nothing; Previous goes back and plays.
    w.btnNextFrameClick();
    EXPECT_EQ(w.playbackSequence.CurrentRow(), 2);
    w.btnPlayBackwardClick();
    EXPECT_EQ(w.playbackSequence.CurrentRow(), 1);
    ASSERT_TRUE(Opened(p.opens, 4));
    EXPECT_EQ(w.RowPath(1), w.playbackSequence.FrontFile());

    // Stop: the player is stopped, the bar and the graph start again.
    w.btnStopClick();
    EXPECT_EQ(w.playFront->PlayState(), PlayState::psStop);
    EXPECT_EQ(w.trkBar->value(), 0);
    EXPECT_EQ(w.shpLine->x(), graph::kLineLeftStart);
    EXPECT_TRUE(w.lblDirFile->text().isEmpty());
    EXPECT_EQ(w.PlayPicture(), 3);

    // Play while stopped opens the focused row.
    w.FocusCatalogueRow(0);
    w.btnPlayClick();
    ASSERT_TRUE(Opened(p.opens, 5));
    EXPECT_EQ(w.playbackSequence.CurrentRow(), 0);
    // Play while playing pauses; again resumes.
    w.btnPlayClick();
    EXPECT_EQ(w.PlayPicture(), 3);
    EXPECT_EQ(w.playFront->PlayState(), PlayState::psPause);
    w.btnPlayClick();
    EXPECT_EQ(w.PlayPicture(), 4);
    // Previous on the first row does nothing.
    w.btnPlayBackwardClick();
    EXPECT_EQ(w.playbackSequence.CurrentRow(), 0);
}

TEST(PlaybackWindow, ARowStillBeingReadPlaysAtOnceAndItsTelemetryFollows) {
    Player p;
    TfrmMain& w = *p.f.w;
    // Hold row 1 as a reader would, before the load's workers reach it.
    std::optional<EntryClaim> held;
    for (int attempt = 0; attempt < 20 && !held; ++attempt) {
        p.LoadFolder(SampleCard());
        if (auto claim = w.arrFileData.TryClaim(1)) {
            held.emplace(std::move(*claim));
        }
    }
    ASSERT_TRUE(held) << "the workers always came first";
    ASSERT_TRUE(Opened(p.opens, p.opens > 0 ? p.opens : 1));
    ASSERT_TRUE(WaitUntil([&] { return w.gintSensorCount > 0; }));
    ASSERT_TRUE(WaitUntil([&] { return w.lblKMH->text() != "000"; }));
    const int opensBefore = p.opens;
    const QString defaultLat = w.numLat->text();

    DoubleClickRow(w, 1);
    // The picture starts although the telemetry is still being read...
    ASSERT_TRUE(WaitUntil([&] { return p.opens == opensBefore + 1; }, 5000))
        << "the window waited for the reading";
    EXPECT_EQ(w.playbackSequence.FrontFile(), w.RowPath(1));
    EXPECT_EQ(w.playbackSequence.CurrentRow(), 1);
    // ...and nothing of the previous recording is shown meanwhile.
    EXPECT_EQ(w.lblKMH->text(), "000");
    EXPECT_EQ(w.gintSensorCount, 0);
    EXPECT_EQ(GraphCurvePixels(w), 0);
    const QString reading = QString::fromStdString(
        TelemetryReadingText(w.LangText(kReadingTelemetryKey).toStdString(), 0, 0));
    EXPECT_TRUE(w.lblMessage->text().startsWith(reading)) << w.lblMessage->text().toStdString();
    EXPECT_EQ(w.arrFileData.State(1), EntryState::Reading);

    // The other reader gives up half-way: the window's own reader takes over.
    held->Release(EntryState::New);
    ASSERT_TRUE(WaitUntil([&] { return w.gintSensorCount > 0; }, 10000));
    EXPECT_GT(GraphCurvePixels(w), 300);
    ASSERT_TRUE(WaitUntil([&] { return w.lblKMH->text() != "000"; }));
    EXPECT_TRUE(w.numLat->text().startsWith("37")) << w.numLat->text().toStdString();
    EXPECT_FALSE(w.lblMessage->text().startsWith(reading));
}

TEST(PlaybackWindow, StopAndARecordingWithoutTelemetryLeaveNothingStale) {
    Player p;
    TfrmMain& w = *p.f.w;
    p.LoadFolder(SampleCard());
    ASSERT_TRUE(Opened(p.opens, 1));
    ASSERT_TRUE(WaitUntil([&] { return w.lblKMH->text() != "000"; }));
    ASSERT_FALSE(w.stxTimeStamp->text().isEmpty());
    const QString title = w.windowTitle();
    ASSERT_FALSE(title.isEmpty());

    QTest::mouseClick(w.btnStop, Qt::LeftButton);
    EXPECT_TRUE(w.stxTimeStamp->text().isEmpty());
    EXPECT_EQ(w.lblKMH->text(), "000");
    EXPECT_EQ(GraphCurvePixels(w), 0);
    EXPECT_NE(w.windowTitle(), title);

    // A folder whose recording has no telemetry at all.
    TreeDir plain;
    QProcess ff;
    ff.start("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=160x120:rate=10",
                        "-t", "3", "-pix_fmt", "yuv420p",
                        QString::fromStdString(plain.Folder() + "20240101_120000_0001.MP4")});
    ASSERT_TRUE(ff.waitForFinished(60000));
    p.LoadFolder(SampleCard());
    ASSERT_TRUE(Opened(p.opens, 2));
    ASSERT_TRUE(WaitUntil([&] { return w.lblKMH->text() != "000"; }));
    p.LoadFolder(plain.Folder());
    ASSERT_TRUE(Opened(p.opens, 3));
    ASSERT_TRUE(WaitUntil([&] { return w.arrFileData.State(0) == EntryState::Complete; }));
    QApplication::processEvents();
    EXPECT_EQ(w.lblKMH->text(), "000");
    EXPECT_EQ(w.gintSensorCount, 0);
    EXPECT_EQ(GraphCurvePixels(w), 0);
    EXPECT_TRUE(w.windowTitle().endsWith("20240101_120000_0001.MP4"));
}

TEST(PlaybackWindow, PositionBarSeeksWhereTheUserClicksAndLetsGo) {
    Player p;
    TfrmMain& w = *p.f.w;
    p.LoadFolder(SampleCard());
    ASSERT_TRUE(Opened(p.opens, 1));
    ASSERT_TRUE(WaitUntil([&] { return w.playbackSequence.LastPosition() > 200'000; }));

    // A click in the groove: the thumb goes there and playback follows.
    ClickBarAt(w, 0.5);
    ASSERT_TRUE(WaitUntil([&] {
        return w.playbackSequence.LastPosition() > 3'500'000 &&
               w.playbackSequence.LastPosition() < 5'500'000;
    })) << w.playbackSequence.LastPosition();
    EXPECT_NEAR(w.trkBar->value(), w.trkBar->maximum() / 2, w.trkBar->maximum() / 8);

    // A drag: while the button is held the reports leave the thumb alone and
    // nothing seeks; letting go seeks to where the thumb was left.
    QTest::mousePress(w.trkBar, Qt::LeftButton, {}, BarPoint(w, 0.5));
    QTest::mouseMove(w.trkBar, BarPoint(w, 0.3));
    QTest::mouseMove(w.trkBar, BarPoint(w, 0.15));
    const int held = w.trkBar->value();
    QTest::qWait(400);
    EXPECT_EQ(w.trkBar->value(), held) << "a position report moved the thumb during the drag";
    EXPECT_GT(w.playbackSequence.LastPosition(), 3'500'000) << "the drag sought before the release";
    QTest::mouseRelease(w.trkBar, Qt::LeftButton, {}, BarPoint(w, 0.15));
    ASSERT_TRUE(WaitUntil([&] { return w.playbackSequence.LastPosition() < 2'500'000; }))
        << w.playbackSequence.LastPosition();

    // Paused: the drag's target is where play resumes.
    QTest::mouseClick(w.btnPlay, Qt::LeftButton);
    ASSERT_EQ(w.playFront->PlayState(), PlayState::psPause);
    QTest::mousePress(w.trkBar, Qt::LeftButton, {}, BarPoint(w, 0.15));
    QTest::mouseMove(w.trkBar, BarPoint(w, 0.6));
    QTest::mouseRelease(w.trkBar, Qt::LeftButton, {}, BarPoint(w, 0.6));
    ASSERT_TRUE(WaitUntil([&] { return w.playbackSequence.LastPosition() > 4'000'000; }))
        << w.playbackSequence.LastPosition();
    QTest::mouseClick(w.btnPlay, Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return w.playbackSequence.LastPosition() > 5'000'000; }))
        << w.playbackSequence.LastPosition();

    // The keyboard on the focused bar seeks too.
    ClickBarAt(w, 0.1);
    ASSERT_TRUE(WaitUntil([&] { return w.playbackSequence.LastPosition() < 2'500'000; }));
    EXPECT_TRUE(w.trkBar->hasFocus());
    const int before = w.trkBar->value();
    QTest::keyClick(w.trkBar, Qt::Key_PageUp);
    EXPECT_GT(w.trkBar->value(), before);
}

TEST(PlaybackWindow, ArrowKeysSeekFiveSeconds) {
    Player p;
    TfrmMain& w = *p.f.w;
    p.LoadFolder(SampleCard());
    ASSERT_TRUE(Opened(p.opens, 1));
    ASSERT_TRUE(WaitUntil([&] { return w.playbackSequence.LastPosition() > 300'000; }));
    QTest::keyClick(w.grdFiles, Qt::Key_Right);
    ASSERT_TRUE(WaitUntil([&] { return w.playbackSequence.LastPosition() >= 5'000'000; }, 3000))
        << w.playbackSequence.LastPosition();
    EXPECT_TRUE(w.stxTimeStamp->text().startsWith("00:00:0"))
        << w.stxTimeStamp->text().toStdString();
    QTest::keyClick(w.grdFiles, Qt::Key_Left);
    ASSERT_TRUE(WaitUntil([&] { return w.playbackSequence.LastPosition() < 3'000'000; }, 3000))
        << w.playbackSequence.LastPosition();
    // On a focused slider the arrows move the slider instead.
    w.trkSpeed->setFocus();
    const std::int64_t before = w.playbackSequence.LastPosition();
    QTest::keyClick(w.trkSpeed, Qt::Key_Right);
    QTest::qWait(200);
    EXPECT_LT(w.playbackSequence.LastPosition(), before + 2'000'000);
}

TEST(PlaybackWindow, SpeedSliderAndSpaceKey) {
    Player p;
    p.LoadFolder(SampleCard());
    TfrmMain& w = *p.f.w;
    ASSERT_TRUE(Opened(p.opens, 1));
    ClickThumb(w.trkSpeed);
    ArrowTo(w.trkSpeed, 3);
    EXPECT_DOUBLE_EQ(w.playFront->PlaybackSpeed(), 2.0);
    EXPECT_EQ(w.playFront->SyncType(), SyncType::stExternal);
    QTest::keyClick(w.trkSpeed, Qt::Key_PageDown);
    EXPECT_EQ(w.trkSpeed->value(), 2);
    ArrowTo(w.trkSpeed, -3);
    EXPECT_DOUBLE_EQ(w.playFront->PlaybackSpeed(), 0.1);
    // Space pauses and resumes; the button shows what a click would do.
    QTest::keyClick(&w, Qt::Key_Space);
    EXPECT_EQ(w.playFront->PlayState(), PlayState::psPause);
    EXPECT_EQ(w.PlayPicture(), 3);
    QTest::keyClick(&w, Qt::Key_Space);
    EXPECT_NE(w.playFront->PlayState(), PlayState::psPause);
    EXPECT_EQ(w.PlayPicture(), 4);
    EXPECT_EQ(w.lblSpeedFactor->text(), QString::fromUtf8("0.1×"));
    ArrowTo(w.trkSpeed, 3);
    EXPECT_EQ(w.lblSpeedFactor->text(), QString::fromUtf8("2.0×"));
    // The next opening puts the slider back to the middle, and the speed
    // played with it.
    QTest::mouseClick(w.btnNextFrame, Qt::LeftButton);
    ASSERT_TRUE(Opened(p.opens, 2));
    EXPECT_EQ(w.trkSpeed->value(), 0);
    EXPECT_DOUBLE_EQ(w.playFront->PlaybackSpeed(), 1.0);
    EXPECT_EQ(w.lblSpeedFactor->text(), QString::fromUtf8("1.0×"));
}

TEST(PlaybackWindow, BrokenFileShowsTheMessageInTheLanguage) {
    struct Case {
        const char* lang;
        const char* message;
    } cases[] = {
        {"ENG", "This clip is wrong file."},
        {"KOR", "영상파일 오류입니다."},
        {"JAP", "ビデオファイルのエラーです。"},
    };
    for (const auto& c : cases) {
        Player p;
        p.f.w->mnuEngClick();
        if (std::string(c.lang) == "KOR") {
            p.f.w->mnuKorClick();
        } else if (std::string(c.lang) == "JAP") {
            p.f.w->mnuJapClick();
        }
        TreeDir media;
        std::ofstream(media.Path() / "20230401_150000_0001.MP4", std::ios::binary)
            << std::string(5000, 'x');
        p.LoadFolder(media.Folder());
        ASSERT_TRUE(WaitUntil([&] { return !p.f.messages.isEmpty(); })) << c.lang;
        EXPECT_EQ(p.f.messages.front(), QString::fromUtf8(c.message));
        // The failed open ends where the sequence's steps say: nothing open,
        // the play button offering to play.
        EXPECT_EQ(p.f.w->playbackSequence.State(), SequenceState::Idle);
        EXPECT_FALSE(p.f.w->playbackSequence.FileOpen());
        EXPECT_TRUE(p.f.w->isEnabled());
        EXPECT_TRUE(p.f.w->grdFiles->isEnabled());
    }
}

TEST(PlaybackWindow, EmptyCatalogueOpensNothingAndStaysUsable) {
    Player p;
    TreeDir empty;
    p.LoadFolder(empty.Folder());
    ASSERT_TRUE(WaitUntil([&] { return !p.f.w->tmPlay->isActive(); }));
    QApplication::processEvents();
    EXPECT_EQ(p.opens, 0);
    EXPECT_TRUE(p.f.w->isEnabled());
    EXPECT_TRUE(p.f.w->pnlFiles->isEnabled());
    EXPECT_TRUE(p.f.w->grdFiles->isEnabled());
    EXPECT_TRUE(p.f.messages.isEmpty());
    p.f.w->btnPlayClick(); // nothing to play
    EXPECT_FALSE(p.f.w->tmPlay->isActive());
}

TEST(PlaybackWindow, ClosingWhilePlayingStopsEverythingWithinASecond) {
    // Our threads, leaving out Qt's pooled helpers, which idle out by themselves.
    auto threads = [] {
        int count = 0;
        for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
            std::ifstream comm(task.path() / "comm");
            std::string name;
            std::getline(comm, name);
            count += name != "Thread (pooled)";
        }
        return count;
    };
    Player p;
    const int before = threads();
    p.LoadFolder(SampleCard());
    ASSERT_TRUE(Opened(p.opens, 1));
    EXPECT_GT(threads(), before);
    QElapsedTimer t;
    t.start();
    p.f.w->close();
    EXPECT_LT(t.elapsed(), 1000);
    EXPECT_EQ(p.f.w->playFront->PlayState(), PlayState::psStop);
    EXPECT_FALSE(p.f.w->tmPlay->isActive());
    std::string left;
    if (!WaitUntil([&] { return threads() <= before; }, 10000)) {
        for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
            std::ifstream comm(task.path() / "comm");
            std::string name;
            std::getline(comm, name);
            left += name + "; ";
        }
    }
    EXPECT_LE(threads(), before) << "threads left: " << left;
}
