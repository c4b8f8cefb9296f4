// The window with a folder of three recordings, the middle one cut before
// its index as a power cut leaves it: the cut row is marked after the load,
// and the repair offered on it (the row's menu, or the question when it fails
// to open) writes a copy beside it that is listed after it and played. The
// questions are the real message boxes, answered with a click.
#include "../catalogue/window_fixture.h"
#include "../support/user_input.h"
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

// Every status the line was given, whole (as its hint holds it), in order.
class StatusHistory : public QObject {
public:
    explicit StatusHistory(QLabel* line) : line_(line) { line->installEventFilter(this); }
    std::vector<std::string> shown;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == line_ && event->type() == QEvent::ToolTipChange &&
            !line_->toolTip().isEmpty()) {
            shown.push_back(line_->toolTip().toStdString());
        }
        return false;
    }

private:
    QLabel* line_;
};

struct RepairWindow {
    fs::path folder;
    fs::path healthy, cut, later, repaired;
    fs::file_time_type cutTime;
    uintmax_t cutSize = 0;
    WindowFixture f;
    std::vector<std::string> opened; // the files the player opened, in order
    std::vector<int> openedRows;     // the focused row at each of them
    std::vector<QString> asked;      // the questions shown, in order
    QMessageBox::StandardButton answer = QMessageBox::Yes;
    std::unique_ptr<StatusHistory> status;
    // Answers every question box with `answer`, as a person clicks.
    // Only this window's boxes: a test may have two windows open.
    ModalWatcher user{[this](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (box && box->parentWidget() && box->parentWidget()->window() == f.w.get()) {
            asked.push_back(box->text());
            Answer(box, answer);
        }
    }};

    // withOthers false: the cut recording alone, with nothing to repair it from.
    explicit RepairWindow(const std::string& name, bool withOthers = true) {
        folder = RowFolder(name);
        const fs::path clip = HealthyClip(CameraFormat("h264_aac_mov"), 2.0, "testsrc");
        healthy = folder / "CLIP0001.MOV";
        cut = folder / "CLIP0002.MOV";
        later = folder / "CLIP0003.MOV";
        repaired = folder / "CLIP0002_repaired.MOV";
        const auto now = fs::file_time_type::clock::now();
        if (withOthers) {
            fs::copy_file(clip, healthy);
            fs::last_write_time(healthy, now - std::chrono::minutes(3));
            // Recorded after the cut one, yet before any repair of it.
            fs::copy_file(clip, later);
            fs::last_write_time(later, now - std::chrono::minutes(1));
        }
        // Half way into the media data: the index, written last, is missing.
        CopyHead(clip, cut, FindTopAtom(clip, "moov").offset / 2);
        fs::last_write_time(cut, now - std::chrono::minutes(2));
        cutTime = fs::last_write_time(cut);
        cutSize = fs::file_size(cut);

        status = std::make_unique<StatusHistory>(f.w->lblMessage);
        QObject::connect(f.w->playFront, &TFFPlayer::OnFileOpen, [this] {
            opened.push_back(f.w->playbackSequence.FrontFile());
            openedRows.push_back(f.w->FocusedRow());
        });
    }
    // Loads the folder as the command line names it; the first row plays.
    void Load() {
        f.w->prOpenPath(folder.string());
        f.Listed();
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
    bool Opened(const fs::path& file, int times = 1) {
        return WaitUntil(
            [&] { return std::count(opened.begin(), opened.end(), file.string()) >= times; },
            60000);
    }
    // The healthy row plays first; stopped, it does not go on to the cut one.
    void StopAfterFirstOpen() {
        ASSERT_TRUE(Opened(healthy)) << "the healthy clip did not open";
        EXPECT_EQ(opened.front(), healthy.string());
        Click(f.w->btnStop);
    }
    void DoubleClickRow(int row) {
        QTest::mouseClick(f.w->grdFiles->viewport(), Qt::LeftButton, {}, CellCentre(row));
        QTest::mouseDClick(f.w->grdFiles->viewport(), Qt::LeftButton, {}, CellCentre(row));
    }
    void RightClickRow(int row) {
        QWindow* window = f.w->windowHandle();
        const QPoint at = f.w->grdFiles->viewport()->mapTo(f.w.get(), CellCentre(row));
        QTest::mouseClick(window, Qt::RightButton, {}, at);
    }
    // Clicks the item of the row menu that is open now.
    void ChooseFromRowMenu(const char* item) {
        ASSERT_TRUE(WaitUntil([&] { return f.w->mnuRow && f.w->mnuRow->isVisible(); }))
            << "no row menu";
        QMenu& menu = *f.w->mnuRow;
        auto* action = menu.findChild<QAction*>(item);
        ASSERT_NE(action, nullptr) << item;
        QTest::mouseClick(&menu, Qt::LeftButton, {}, menu.actionGeometry(action).center());
    }
    void ExpectOriginalUntouched() const {
        EXPECT_EQ(fs::file_size(cut), cutSize);
        EXPECT_EQ(fs::last_write_time(cut), cutTime);
    }
    std::vector<std::string> Listing() const { return FolderListing(folder); }
    std::string Status() const { return f.w->lblMessage->text().toStdString(); }
};

QString RepairQuestion(const fs::path& file) {
    return "This recording was interrupted. Repair it?\n" + QString::fromStdString(file.string());
}

} // namespace

TEST(RepairWindow, MarksTheCutRowAndRepairsItFromTheRowMenu) {
    RepairWindow t("window_menu");
    t.Load();
    TfrmMain& w = *t.f.w;
    ASSERT_EQ(t.f.Rows(), 3);
    const int cutRow = t.RowOf(t.cut);
    const int healthyRow = t.RowOf(t.healthy);
    ASSERT_EQ(cutRow, 1);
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
    t.RightClickRow(healthyRow);
    QApplication::processEvents();
    EXPECT_TRUE(w.mnuRow.isNull());
    ASSERT_TRUE(WaitUntil([&] { return w.mnuClip->isVisible(); })) << "no export menu";
    w.mnuClip->close();
    QApplication::processEvents();
    t.RightClickRow(cutRow);
    ASSERT_TRUE(WaitUntil([&] { return w.mnuRow && w.mnuRow->isVisible(); })) << "no row menu";
    auto* action = w.mnuRow->findChild<QAction*>("actRepairRecording");
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->text(), QString::fromUtf8("Repair recording…"));
    EXPECT_EQ(w.mnuRow->findChild<QAction*>("actPlayRepairedCopy"), nullptr);
    t.ChooseFromRowMenu("actRepairRecording");

    // The status line tells of the repair as it starts and when it is done.
    ASSERT_TRUE(WaitUntil([&] { return !t.asked.empty(); })) << "no question before the repair";
    EXPECT_EQ(t.asked, std::vector<QString>{RepairQuestion(t.cut)});
    ASSERT_TRUE(t.Opened(t.repaired)) << "the repaired copy was not played; status: " << t.Status();
    ASSERT_FALSE(t.status->shown.empty());
    EXPECT_EQ(t.status->shown.front(), "Repairing… CLIP0002.MOV 0%");
    EXPECT_TRUE(fs::exists(t.repaired));
    ASSERT_EQ(t.f.Rows(), 4);
    // Listed right after its original, though written after the next recording.
    const int repairedRow = t.RowOf(t.repaired);
    EXPECT_EQ(repairedRow, t.RowOf(t.cut) + 1);
    EXPECT_EQ(t.openedRows.back(), repairedRow) << "the repaired row is focused as it plays";
    EXPECT_NE(t.f.Cell(repairedRow, TfrmMain::colType), kInterruptedText);
    EXPECT_GT(w.playbackSequence.Duration(), 0);
    // Once the copy's telemetry is read, the end of the repair is still there to read.
    ASSERT_TRUE(WaitUntil([&] { return !w.playbackSequence.TelemetryPending(); }));
    EXPECT_EQ(t.Status(), "Repaired: CLIP0002_repaired.MOV");
    t.ExpectOriginalUntouched();
    EXPECT_TRUE(t.f.messages.isEmpty()) << t.f.messages.join("\n").toStdString();
}

// Opening the cut row fails in the player: the repair is asked for instead of
// the plain wrong-file message. A yes repairs and plays the copy; a no goes
// on to the next recording, as the end of a recording does.
TEST(RepairWindow, OpeningTheCutRowAsksForTheRepair) {
    for (const bool yes : {false, true}) {
        SCOPED_TRACE(yes ? "answered yes" : "answered no");
        RepairWindow t(yes ? "window_open_yes" : "window_open_no");
        t.answer = yes ? QMessageBox::Yes : QMessageBox::No;
        t.Load();
        ASSERT_EQ(t.f.Rows(), 3);
        t.StopAfterFirstOpen();
        t.DoubleClickRow(t.RowOf(t.cut));
        ASSERT_TRUE(WaitUntil([&] { return !t.asked.empty(); })) << "no question on opening";
        EXPECT_EQ(t.asked, std::vector<QString>{RepairQuestion(t.cut)});
        if (yes) {
            ASSERT_TRUE(t.Opened(t.repaired));
            EXPECT_EQ(t.RowOf(t.repaired), t.RowOf(t.cut) + 1);
        } else {
            ASSERT_TRUE(t.Opened(t.later)) << "playback stopped at the cut row";
            EXPECT_EQ(t.openedRows.back(), t.RowOf(t.later));
            EXPECT_EQ(t.Status(), "Interrupted recording skipped: CLIP0002.MOV");
            EXPECT_FALSE(fs::exists(t.repaired));
            EXPECT_EQ(t.f.Rows(), 3);
        }
        EXPECT_FALSE(t.f.messages.contains("This clip is wrong file."));
        t.ExpectOriginalUntouched();
    }
}

// Played through from the first row twice: the question comes the first
// time only; the second time the cut row is passed over to its copy, and no
// second copy is written.
TEST(RepairWindow, AsksOncePerRecording) {
    RepairWindow t("window_once");
    t.Load();
    ASSERT_TRUE(t.Opened(t.healthy));
    // On from the healthy row by itself: the cut row fails, the question comes.
    ASSERT_TRUE(WaitUntil([&] { return !t.asked.empty(); }, 60000)) << "no question";
    ASSERT_TRUE(t.Opened(t.repaired)) << t.Status();
    // And on to the end, the copy first.
    ASSERT_TRUE(t.Opened(t.later)) << t.Status();
    const std::vector<std::string> folder = t.Listing();

    t.DoubleClickRow(t.RowOf(t.healthy));
    ASSERT_TRUE(t.Opened(t.healthy, 2));
    ASSERT_TRUE(t.Opened(t.repaired, 2)) << "stopped at the cut row; status: " << t.Status();
    ASSERT_TRUE(t.Opened(t.later, 2)) << t.Status();
    EXPECT_EQ(t.asked.size(), 1u) << "asked again";
    EXPECT_EQ(t.Listing(), folder) << "written again";
    EXPECT_EQ(t.status->shown.back(), "Interrupted recording skipped: CLIP0002.MOV");
    t.ExpectOriginalUntouched();
}

// A recording repaired in an earlier run offers its copy: the row's menu
// plays it, and so does a yes to the question when it fails to open. Nothing
// new is written.
TEST(RepairWindow, ARecordingRepairedBeforeOffersItsCopy) {
    RepairWindow t("window_before");
    ASSERT_TRUE(repair::RepairRecording(t.cut).repaired);
    ASSERT_TRUE(fs::exists(t.repaired));
    const std::vector<std::string> folder = t.Listing();
    t.Load();
    ASSERT_EQ(t.f.Rows(), 4);
    EXPECT_EQ(t.RowOf(t.repaired), t.RowOf(t.cut) + 1);
    t.StopAfterFirstOpen();
    const int cutRow = t.RowOf(t.cut);
    ASSERT_TRUE(WaitUntil([&] { return t.f.Cell(cutRow, TfrmMain::colType) == kInterruptedText; }));

    t.RightClickRow(cutRow);
    ASSERT_TRUE(WaitUntil([&] { return t.f.w->mnuRow && t.f.w->mnuRow->isVisible(); }));
    EXPECT_EQ(t.f.w->mnuRow->findChild<QAction*>("actRepairRecording"), nullptr)
        << "a second repair offered";
    auto* play = t.f.w->mnuRow->findChild<QAction*>("actPlayRepairedCopy");
    ASSERT_NE(play, nullptr);
    EXPECT_EQ(play->text().toStdString(), "Play repaired copy");
    t.ChooseFromRowMenu("actPlayRepairedCopy");
    ASSERT_TRUE(t.Opened(t.repaired)) << t.Status();
    EXPECT_EQ(t.openedRows.back(), t.RowOf(t.repaired));
    EXPECT_TRUE(t.asked.empty());

    // A fresh window, as in a new run: opening the cut row asks once.
    RepairWindow again("window_before_again");
    fs::copy_file(t.repaired, again.repaired);
    again.Load();
    again.StopAfterFirstOpen();
    again.DoubleClickRow(again.RowOf(again.cut));
    ASSERT_TRUE(again.Opened(again.repaired)) << again.Status();
    EXPECT_EQ(again.asked, std::vector<QString>{"This recording was repaired before. Play the "
                                                "repaired copy?\n" +
                                                QString::fromStdString(again.cut.string())});
    EXPECT_EQ(t.Listing(), folder);
    EXPECT_FALSE(fs::exists(again.folder / "CLIP0002_repaired_2.MOV"));
    t.ExpectOriginalUntouched();
}

// Without a healthy recording of the same camera there is nothing to rebuild
// the index from: the reason is shown in the window's language, the status
// line says the repair failed and nothing is written.
TEST(RepairWindow, ARepairThatFailsShowsWhy) {
    // A folder of its own: the reference is also looked for in the folders beside it.
    RepairWindow t("window_alone/card", false);
    t.Load();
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
    EXPECT_EQ(t.Status(), "Repair failed: CLIP0002.MOV");
    t.ExpectOriginalUntouched();
}

} // namespace tavolix::test
