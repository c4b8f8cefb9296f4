// The window with a folder holding a healthy recording and a copy of it cut
// before its index, as a power cut leaves it: the cut row is marked after the
// load, and the repair offered on it (the row's menu, or the question when it
// fails to open) writes a copy beside it that is listed and played.
#include "../catalogue/window_fixture.h"
#include "../support/wait_until.h"
#include "player/ff_player.h"
#include "repair/repair.h"
#include "repair_corpus.h"
#include "settings/texts_repair.h"

#include <QElapsedTimer>
#include <QMenu>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

namespace tavolix::test {
namespace fs = std::filesystem;

namespace {

const QString kInterruptedText = QString::fromUtf8("Interrupted — can be repaired");

struct RepairWindow {
    fs::path folder;
    fs::path healthy, cut, repaired;
    fs::file_time_type cutTime;
    uintmax_t cutSize = 0;
    WindowFixture f;
    std::vector<std::string> opened; // the files the player opened, in order
    std::vector<int> openedRows;     // the focused row at each of them
    std::vector<std::string> asked;  // the files a repair was asked for
    bool answer = true;

    // withHealthy false: the cut recording alone, with nothing to repair it from.
    explicit RepairWindow(const std::string& name, bool withHealthy = true) {
        folder = RowFolder(name);
        const fs::path clip = HealthyClip(CameraFormat("h264_aac_mov"), 2.0, "testsrc");
        healthy = folder / "CLIP0001.MOV";
        cut = folder / "CLIP0002.MOV";
        repaired = folder / "CLIP0002_repaired.MOV";
        if (withHealthy) {
            fs::copy_file(clip, healthy);
            fs::last_write_time(healthy,
                                fs::file_time_type::clock::now() - std::chrono::minutes(2));
        }
        // Half way into the media data: the index, written last, is missing.
        CopyHead(clip, cut, FindTopAtom(clip, "moov").offset / 2);
        // Listed by time: the healthy recording first, then the cut one.
        fs::last_write_time(cut, fs::file_time_type::clock::now() - std::chrono::minutes(1));
        cutTime = fs::last_write_time(cut);
        cutSize = fs::file_size(cut);

        QObject::connect(f.w->playFront, &TFFPlayer::OnFileOpen, [this] {
            opened.push_back(f.w->playbackSequence.FrontFile());
            openedRows.push_back(f.w->FocusedRow());
        });
        f.w->ConfirmRepair = [this](const std::string& path) {
            asked.push_back(path);
            return answer;
        };
        f.AcceptWith([this](TfrmMediaSelect& d) {
            d.rdoOpenFolder->setChecked(true);
            d.edtOpenFolder->setText(QString::fromStdString(folder.string() + "/"));
        });
        f.Load();
    }
    int RowOf(const fs::path& file) const {
        for (int r = 0; r < f.Rows(); ++r) {
            if (f.w->RowPath(r) == file.string()) {
                return r;
            }
        }
        return -1;
    }
    QPoint CellCentre(int row) const {
        return f.w->grdFiles->visualRect(f.w->grdFilesModel->index(row, TfrmMain::colFileName))
            .center();
    }
    // The healthy row plays first; stopped, it does not go on to the cut one.
    void StopAfterFirstOpen() {
        ASSERT_TRUE(WaitUntil([&] { return !opened.empty(); })) << "the healthy clip did not open";
        EXPECT_EQ(opened.front(), healthy.string());
        QTest::mouseClick(f.w->btnStop, Qt::LeftButton);
    }
    void ExpectOriginalUntouched() const {
        EXPECT_EQ(fs::file_size(cut), cutSize);
        EXPECT_EQ(fs::last_write_time(cut), cutTime);
    }
    bool RepairedPlays() {
        return WaitUntil(
            [&] {
                return std::find(opened.begin(), opened.end(), repaired.string()) != opened.end();
            },
            60000);
    }
};

} // namespace

TEST(RepairWindow, MarksTheCutRowAndRepairsItFromTheRowMenu) {
    RepairWindow t("window_menu");
    TfrmMain& w = *t.f.w;
    ASSERT_EQ(t.f.Rows(), 2);
    const int cutRow = t.RowOf(t.cut);
    const int healthyRow = t.RowOf(t.healthy);
    ASSERT_GE(cutRow, 0);
    ASSERT_TRUE(WaitUntil([&] { return t.f.Cell(cutRow, TfrmMain::colType) == kInterruptedText; }))
        << t.f.Cell(cutRow, TfrmMain::colType).toStdString();
    EXPECT_NE(t.f.Cell(healthyRow, TfrmMain::colType), kInterruptedText);
    EXPECT_NE(w.grdFilesModel->item(cutRow, TfrmMain::colType)->foreground(),
              w.grdFilesModel->item(healthyRow, TfrmMain::colType)->foreground())
        << "the interrupted row has its own look";
    // As drawn: amber letters in the cell, none in the healthy row's.
    const auto amberPixels = [&](int row) {
        const QImage shown = w.grdFiles->viewport()->grab().toImage();
        const QRect cell = w.grdFiles->visualRect(w.grdFilesModel->index(row, TfrmMain::colType));
        int n = 0;
        for (int y = cell.top(); y <= cell.bottom(); ++y) {
            for (int x = cell.left(); x <= cell.right(); ++x) {
                const QColor c = shown.pixelColor(x, y);
                n += c.red() > 150 && c.red() - c.blue() > 80 && c.green() > c.blue();
            }
        }
        return n;
    };
    EXPECT_GT(amberPixels(cutRow), 10);
    EXPECT_EQ(amberPixels(healthyRow), 0);
    t.StopAfterFirstOpen();

    // A right click on the healthy row offers the exports, no repair; on the
    // cut row, the repair.
    QWindow* window = w.windowHandle();
    const auto rightClick = [&](int row) {
        const QPoint at = w.grdFiles->viewport()->mapTo(&w, t.CellCentre(row));
        QTest::mouseClick(window, Qt::RightButton, {}, at);
    };
    rightClick(healthyRow);
    QApplication::processEvents();
    EXPECT_TRUE(w.mnuRow.isNull());
    ASSERT_TRUE(WaitUntil([&] { return w.mnuClip->isVisible(); })) << "no export menu";
    w.mnuClip->close();
    QApplication::processEvents();
    rightClick(cutRow);
    ASSERT_TRUE(WaitUntil([&] { return w.mnuRow && w.mnuRow->isVisible(); })) << "no row menu";
    QMenu& menu = *w.mnuRow;
    auto* action = menu.findChild<QAction*>("actRepairRecording");
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->text(), QString::fromUtf8("Repair recording…"));
    QTest::mouseClick(&menu, Qt::LeftButton, {}, menu.actionGeometry(action).center());

    ASSERT_TRUE(WaitUntil([&] { return !t.asked.empty(); })) << "no question before the repair";
    EXPECT_EQ(t.asked, std::vector<std::string>{t.cut.string()});
    ASSERT_TRUE(t.RepairedPlays())
        << "the repaired copy was not played; status: " << w.lblMessage->text().toStdString();
    EXPECT_TRUE(fs::exists(t.repaired));
    ASSERT_EQ(t.f.Rows(), 3);
    const int repairedRow = t.RowOf(t.repaired);
    ASSERT_GE(repairedRow, 0);
    EXPECT_EQ(t.openedRows.back(), repairedRow) << "the repaired row is focused as it plays";
    EXPECT_NE(t.f.Cell(repairedRow, TfrmMain::colType), kInterruptedText);
    EXPECT_GT(w.playbackSequence.Duration(), 0);
    t.ExpectOriginalUntouched();
    EXPECT_TRUE(t.f.messages.isEmpty()) << t.f.messages.join("\n").toStdString();
}

// Opening the cut row fails in the player: the repair is asked for instead of
// the plain wrong-file message, and a no leaves the folder as it was.
TEST(RepairWindow, OpeningTheCutRowAsksForTheRepair) {
    for (const bool yes : {false, true}) {
        SCOPED_TRACE(yes ? "answered yes" : "answered no");
        RepairWindow t(yes ? "window_open_yes" : "window_open_no");
        t.answer = yes;
        TfrmMain& w = *t.f.w;
        ASSERT_EQ(t.f.Rows(), 2);
        t.StopAfterFirstOpen();
        const int cutRow = t.RowOf(t.cut);
        QTest::mouseClick(w.grdFiles->viewport(), Qt::LeftButton, {}, t.CellCentre(cutRow));
        QTest::mouseDClick(w.grdFiles->viewport(), Qt::LeftButton, {}, t.CellCentre(cutRow));
        ASSERT_TRUE(WaitUntil([&] { return !t.asked.empty(); })) << "no question on opening";
        EXPECT_EQ(t.asked, std::vector<std::string>{t.cut.string()});
        if (yes) {
            ASSERT_TRUE(t.RepairedPlays());
            EXPECT_GE(t.RowOf(t.repaired), 0);
        } else {
            // Time for a repair that should not happen, or a message that should not come.
            QElapsedTimer settle;
            settle.start();
            WaitUntil([&] { return settle.elapsed() > 500; });
            EXPECT_FALSE(fs::exists(t.repaired));
            EXPECT_EQ(t.f.Rows(), 2);
        }
        EXPECT_FALSE(t.f.messages.contains("This clip is wrong file."));
        t.ExpectOriginalUntouched();
    }
}

// Without a healthy recording of the same camera there is nothing to rebuild
// the index from: the reason is shown in the window's language and nothing is
// written.
TEST(RepairWindow, ARepairThatFailsShowsWhy) {
    // A folder of its own: the reference is also looked for in the folders beside it.
    RepairWindow t("window_alone/card", false);
    ASSERT_EQ(t.f.Rows(), 1);
    // The only row plays at once after the load, and fails to open.
    ASSERT_TRUE(WaitUntil([&] { return !t.asked.empty(); })) << "no question on opening";
    ASSERT_TRUE(WaitUntil([&] { return !t.f.messages.isEmpty(); })) << "no message";
    const repair::RepairOutcome outcome = repair::RepairRecording(t.cut);
    ASSERT_EQ(outcome.failure, repair::RepairFailure::NoReference);
    const QString why = t.f.w->LangText(kRepairNoReferenceKey);
    ASSERT_FALSE(why.isEmpty());
    EXPECT_EQ(t.f.messages, QStringList{why});
    EXPECT_FALSE(fs::exists(t.repaired));
    EXPECT_EQ(t.f.Rows(), 1);
    EXPECT_TRUE(t.f.w->lblMessage->text().isEmpty()) << "the progress stays on screen";
    t.ExpectOriginalUntouched();
}

} // namespace tavolix::test
