/*
 * Drives the main window's catalogue load through the media dialog, with a folder, a single file
 * or a drive as the source, and checks what the load leaves behind: the grid's rows and cells, the
 * catalogue entries behind them, the drive label, the open timer and the background readers. Each
 * helper below only sets what the fixture's dialog will accept, so it takes effect at the next
 * `f.Load()` or open click. A card of 15,000 files is built once and shared by two tests, which
 * time the window's thread while rows arrive in batches and stop a listing part way. One test
 * checks that the command-line catalogue prints exactly the grid's rows.
 */
#include "../support/screenshots.h"
#include "cli/cli_catalogue.h"
#include "window_fixture.h"

#include <QElapsedTimer>
#include <QLocale>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>
#include <sstream>

using namespace tavolix;
using namespace tavolix::test;

namespace {

// The folder text goes in as given, untrimmed; the first test passes it with spaces around it to
// show that the load trims them.
void ChooseFolder(WindowFixture& f, const std::string& folder) {
    f.AcceptWith([folder](TfrmMediaSelect& d) {
        d.rdoOpenFolder->setChecked(true);
        d.edtOpenFolder->setText(QString::fromStdString(folder));
    });
}

// The text may be blank: the empty-file test passes only spaces, which empties the grid without
// loading anything.
void ChooseFile(WindowFixture& f, const std::string& file) {
    f.AcceptWith([file](TfrmMediaSelect& d) {
        d.rdoOpenFile->setChecked(true);
        d.edtOpenFile->setText(QString::fromStdString(file));
    });
}

// The load's end asked for its first row: the open timer runs, or it has
// opened the row already.
bool FirstRowOpening(const WindowFixture& f) {
    // Either case is accepted because the timer may already have fired and opened row 0 before
    // this check runs.
    return f.w->tmPlay->isActive() || f.w->playbackSequence.FrontFile() == f.w->RowPath(0);
}

// The root is listed both as a card and as ready in the fake drive list, so that choosing the disk
// source finds exactly this one root.
void ChooseDrive(WindowFixture& f, const std::string& root) {
    f.drives->cards = {root};
    f.drives->ready = {root};
    f.AcceptWith([](TfrmMediaSelect& d) { d.rdoDisk->setChecked(true); });
}

} // namespace

// The hidden ".C.mp4" is not listed, so four files give three rows, sorted by date: B at 09:00:01,
// then A at 10:00, then EMER1 at 11:00. Sizes are shown in rounded kilobytes: 1234567 / 1024 ≈
// 1205.6 gives "1 206 k", 4096 gives "4 k", and 10 bytes give "0 k".
TEST(CatalogueLoad, FolderSourceListsSortsAndStartsTheWorkers) {
    WindowFixture f;
    TreeDir media;
    media.File("A.avi", 4096, Local(2023, 3, 4, 10, 0, 0));
    media.File("sub/B.MOV", 1234567, Local(2023, 3, 4, 9, 0, 1));
    media.File(".C.mp4", 10, Local(2023, 3, 4, 8, 0, 0));
    media.File("RO/EMER1.avi", 10, Local(2023, 3, 4, 11, 0, 0));
    // A file in the program's temp folder, which this load is expected to delete (checked below);
    // a blank-file load leaves it in place.
    f.program.File("temp/scratch.txt", 3, Local(2023, 1, 1, 0, 0, 0));
    f.w->gstrModel = "KX520MOV";
    ChooseFolder(f, "  " + media.Folder() + " ");
    f.Load();
    ASSERT_TRUE(f.errors.isEmpty()) << f.errors.join("\n").toStdString();
    ASSERT_EQ(f.Rows(), 3);
    // The thousands separator comes from the system locale, so the expected size text is built
    // with it rather than fixed.
    const QString sep = QLocale::system().groupSeparator();
    struct Row {
        const char* name;
        const char* date;
        QString size;
        const char* type;
    } rows[] = {{"B.MOV", "2023-03-04 09:00:00", "1" + sep + "206 k", "Normal"},
                {"A.avi", "2023-03-04 10:00:00", "4 k", "Normal"},
                {"EMER1.avi", "2023-03-04 11:00:00", "0 k", "Emergency"}};
    // The date column shows 09:00:00 for B's last write at 09:00:01. Each grid row's path maps
    // back to the same index in the catalogue, and that path is also shown in the directory
    // column.
    for (int r = 0; r < 3; ++r) {
        EXPECT_EQ(f.Cell(r, TfrmMain::colFileName), rows[r].name);
        EXPECT_EQ(f.Cell(r, TfrmMain::colDateTime), rows[r].date);
        EXPECT_EQ(f.Cell(r, TfrmMain::colSize), rows[r].size);
        EXPECT_EQ(f.Cell(r, TfrmMain::colType), rows[r].type);
        EXPECT_EQ(f.w->arrFileData.FindFileDataIndex(f.w->RowPath(r)), r);
        EXPECT_EQ(f.Cell(r, TfrmMain::colDir), QString::fromStdString(f.w->RowPath(r)));
    }
    EXPECT_EQ(f.w->RowPath(0), media.Folder() + "sub/B.MOV");
    EXPECT_EQ(f.w->grdFilesModel->item(0, TfrmMain::colSize)->textAlignment(),
              Qt::AlignRight | Qt::AlignVCenter);
    EXPECT_EQ(f.w->grdFilesModel->item(0, TfrmMain::colDateTime)->textAlignment(), Qt::AlignCenter);
    // The checkbox column holds no item at all.
    EXPECT_EQ(f.w->grdFilesModel->item(0, TfrmMain::colCheckBox), nullptr);
    EXPECT_EQ(f.w->arrFileData.Size(), 3);
    // With a folder source, the drive text is the trimmed folder with its slash, and the drive
    // label stays empty.
    EXPECT_EQ(f.w->gstrSDDriveLetter, media.Folder());
    EXPECT_EQ(f.w->pnlDriveLetter->text(), "");
    EXPECT_EQ(f.w->playbackSequence.CurrentRow(), 0);
    EXPECT_EQ(f.w->grdFiles->currentIndex().row(), 0);
    EXPECT_TRUE(FirstRowOpening(f));
    // A folder load starts both readers; a single-file load starts only the one from the first
    // entry.
    EXPECT_TRUE(f.w->dataThreads.fromFirst);
    EXPECT_TRUE(f.w->dataThreads.fromLast);
    EXPECT_FALSE(std::filesystem::exists(f.program.Path() / "temp" / "scratch.txt"));
    // MOV files without "freeGPS" are this model's.
    EXPECT_EQ(f.w->gstrModel, "KX520MOV");
}

// The file named for 2023-01-02 was written earlier than the one named for 2023-01-01, yet it is
// listed second. This shows that both the order and the date column follow the name here, and not
// the last-write time.
TEST(CatalogueLoad, DriveSourceAndItsRemoval) {
    WindowFixture f;
    TreeDir card;
    card.File("20230102_101112_EVT.MP4", 1, Local(2024, 1, 1, 0, 0, 0));
    card.File("20230101_101112_EVT.MP4", 1, Local(2024, 1, 2, 0, 0, 0));
    ChooseDrive(f, card.Folder());
    f.w->gstrModel = "";
    int stops = 0, graphs = 0;
    // These hooks count how often the player is stopped and the sensor graph cleared; the load
    // itself stops the player once.
    f.w->onStopPlayerAndWait = [&] { ++stops; };
    f.w->onClearSensorGraph = [&] { ++graphs; };
    f.Load();
    ASSERT_EQ(f.Rows(), 2);
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(f.w->pnlDriveLetter->text(), QString::fromStdString(card.Folder()));
    EXPECT_EQ(f.w->gstrSDDriveLetter, card.Folder());
    // The MP4 files decide the model, and the dates follow its naming rule.
    EXPECT_EQ(f.w->gstrModel, "KX640T");
    EXPECT_EQ(f.Cell(0, TfrmMain::colDateTime), "2023-01-01 10:11:12");
    EXPECT_EQ(f.Cell(1, TfrmMain::colDateTime), "2023-01-02 10:11:12");

    // Non-zero values are set here so that the card's removal can be seen resetting them.
    f.w->lblLR->setText("1.234");
    f.w->trkBar->SetPositionSilently(100);
    f.w->trkBar->SetSelEnd(200);
    // Another drive goes: nothing changes.
    f.events->Emit(DriveEventKind::DriveRemoved, "/media/other/");
    EXPECT_EQ(f.Rows(), 2);
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(f.w->lblLR->text(), "1.234");
    // The catalogue's card is pulled.
    f.events->Emit(DriveEventKind::MediaRemoved, card.Folder());
    EXPECT_EQ(f.Rows(), 0);
    EXPECT_EQ(f.w->arrFileData.Size(), 0);
    EXPECT_EQ(f.w->pnlDriveLetter->text(), "");
    EXPECT_EQ(stops, 2);
    EXPECT_EQ(graphs, 1);
    EXPECT_EQ(f.w->trkBar->value(), 0);
    EXPECT_EQ(f.w->trkBar->SelEnd(), 0);
    EXPECT_FALSE(f.w->dataThreads.fromFirst);
    const QString zero = QLocale::system().toString(0.0, 'f', 3);
    EXPECT_EQ(f.w->lblLR->text(), zero);
    EXPECT_EQ(f.w->lblFR->text(), zero);
    EXPECT_EQ(f.w->lblUD->text(), zero);
    // A second removal event of the same drive finds nothing to do.
    f.events->Emit(DriveEventKind::DriveRemoved, card.Folder());
    EXPECT_EQ(stops, 2);
    EXPECT_TRUE(f.errors.isEmpty());
}

// The date shows 17:04:02 for a last write at 17:04:03. The file under RO is typed Emergency, 2048
// bytes give "2 k", and the drive text is the file's own folder with a slash.
TEST(CatalogueLoad, SingleFileSource) {
    WindowFixture f;
    TreeDir media;
    const auto file = media.File("RO/0101.MOV", 2048, Local(2023, 5, 6, 17, 4, 3));
    ChooseFile(f, file.string());
    f.Load();
    ASSERT_TRUE(f.errors.isEmpty()) << f.errors.join("\n").toStdString();
    ASSERT_EQ(f.Rows(), 1);
    EXPECT_EQ(f.Cell(0, TfrmMain::colFileName), "0101.MOV");
    EXPECT_EQ(f.Cell(0, TfrmMain::colDateTime), "2023-05-06 17:04:02");
    EXPECT_EQ(f.Cell(0, TfrmMain::colSize), "2 k");
    EXPECT_EQ(f.Cell(0, TfrmMain::colType), "Emergency");
    EXPECT_EQ(f.w->RowPath(0), file.string());
    EXPECT_EQ(f.w->lblDirFile->text(), QString::fromStdString(file.string()));
    EXPECT_EQ(f.w->gstrSDDriveLetter, media.Folder() + "RO/");
    EXPECT_EQ(f.w->gstrModel, "KX520MOV");
    EXPECT_TRUE(f.w->dataThreads.fromFirst);
    EXPECT_FALSE(f.w->dataThreads.fromLast);
    EXPECT_TRUE(FirstRowOpening(f));
    // The same file listed through its folder keeps its extension.
    ChooseFolder(f, media.Folder());
    f.Load();
    EXPECT_EQ(f.Cell(0, TfrmMain::colFileName), "0101.MOV");
}

// The timer is stopped first, so that its state after the blank load shows the blank load did not
// start it.
TEST(CatalogueLoad, EmptyFileTextEmptiesTheGridOnly) {
    WindowFixture f;
    TreeDir media;
    media.File("a.avi", 1, Local(2023, 1, 1, 0, 0, 0));
    ChooseFolder(f, media.Folder());
    f.Load();
    ASSERT_EQ(f.Rows(), 1);
    f.w->tmPlay->stop();
    f.program.File("temp/scratch.txt", 3, Local(2023, 1, 1, 0, 0, 0));
    // A blank file text clears the grid, the readers and the path label, but deletes nothing from
    // the temp folder.
    ChooseFile(f, "   ");
    f.Load();
    EXPECT_EQ(f.Rows(), 0);
    EXPECT_FALSE(f.w->tmPlay->isActive());
    EXPECT_FALSE(f.w->dataThreads.fromFirst);
    EXPECT_TRUE(std::filesystem::exists(f.program.Path() / "temp" / "scratch.txt"));
    EXPECT_EQ(f.w->lblDirFile->text(), "");
}

// A cancelled dialog keeps the earlier rows.
TEST(CatalogueLoad, RefusedOrCancelledDialogChangesNothing) {
    WindowFixture f;
    TreeDir media;
    media.File("a.avi", 1, Local(2023, 1, 1, 0, 0, 0));
    ChooseFolder(f, media.Folder());
    f.Load();
    ASSERT_EQ(f.Rows(), 1);
    f.Dialog().modalRunner = [](TfrmMediaSelect& d) { d.btnCancelClick(); };
    f.Load();
    EXPECT_EQ(f.Rows(), 1);
    // A file deleted after it was chosen: message "160", nothing is loaded.
    ChooseFile(f, media.Folder() + "deleted.avi");
    f.Load();
    EXPECT_EQ(f.Rows(), 1);
    EXPECT_EQ(f.messages, QStringList({"Selected file does not exists.\n" +
                                       QString::fromStdString(media.Folder() + "deleted.avi")}));
}

// A real click and a wait for the listing's end are used here instead of `f.Load()`, and the file
// vanishes between the dialog's acceptance and the reading. The result is one error, an empty grid
// and catalogue, and no open timer.
TEST(CatalogueLoad, FileThatVanishesBeforeReadingIsReportedAndLeavesAnEmptyGrid) {
    WindowFixture f;
    TreeDir media;
    const auto file = media.File("a.MOV", 1, Local(2023, 1, 1, 0, 0, 0));
    f.AcceptWith([file](TfrmMediaSelect& d) {
        d.rdoOpenFile->setChecked(true);
        d.edtOpenFile->setText(QString::fromStdString(file.string()));
    });
    // Accepted while it existed, gone before the load reads it.
    auto accept = f.Dialog().modalRunner;
    f.Dialog().modalRunner = [accept, file](TfrmMediaSelect& d) {
        accept(d);
        std::filesystem::remove(file);
    };
    QTest::mouseClick(f.w->btnOpenFolder, Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return !f.w->ListingRunning(); }));
    EXPECT_EQ(f.errors.size(), 1);
    EXPECT_EQ(f.Rows(), 0);
    EXPECT_EQ(f.w->arrFileData.Size(), 0);
    EXPECT_FALSE(f.w->tmPlay->isActive());
}

// The disk source with an empty fake drive list loads nothing and reports no error.
TEST(CatalogueLoad, MissingFolderOrEmptyDriveListLoadsAnEmptyCatalogue) {
    WindowFixture f;
    f.AcceptWith([](TfrmMediaSelect& d) { d.rdoDisk->setChecked(true); });
    f.Load();
    EXPECT_EQ(f.Rows(), 0);
    // The open timer runs out opening nothing.
    EXPECT_TRUE(WaitUntil([&] { return !f.w->tmPlay->isActive(); }));
    EXPECT_TRUE(f.w->playbackSequence.FrontFile().empty());
    EXPECT_FALSE(f.w->dataThreads.fromFirst);
    EXPECT_TRUE(f.errors.isEmpty());
}

// Sixty files in five folders, plus one name whose bytes are not valid UTF-8, dated 2022 so that
// it sorts first. Four loads in a row each start while the readers of the load before may still
// run, and each must leave exactly 61 rows and entries.
TEST(CatalogueLoad, ReloadWhileWorkersRunAndNamesThatAreNotUtf8) {
    WindowFixture f;
    TreeDir media;
    for (int i = 0; i < 60; ++i) {
        media.File("d" + std::to_string(i % 5) + "/" + std::to_string(1000 + i) + ".MP4", 300,
                   Local(2023, 1, 1, 0, i, 0));
    }
    const std::string odd = "caf\xE9.MP4";
    media.File(odd, 10, Local(2022, 1, 1, 0, 0, 0));
    f.w->gstrModel = "KX640T";
    ChooseFolder(f, media.Folder());
    for (int load = 0; load < 4; ++load) {
        f.Load();
        ASSERT_EQ(f.Rows(), 61);
        EXPECT_EQ(f.w->arrFileData.Size(), 61);
    }
    // The odd name's bytes survive unchanged both in the row's path and in the catalogue lookup.
    EXPECT_EQ(f.w->RowPath(0), media.Folder() + odd);
    EXPECT_EQ(f.w->arrFileData.FindFileDataIndex(media.Folder() + odd), 0);
    // The workers read the catalogue of the last load only, and finish.
    QElapsedTimer timer;
    timer.start();
    // The loop waits up to 20 s, handling events, for both readers to finish; every entry must
    // then be complete.
    while (!(f.w->dataThreads.fromFirst->Finished() && f.w->dataThreads.fromLast->Finished()) &&
           timer.elapsed() < 20000) {
        QApplication::processEvents();
    }
    EXPECT_TRUE(f.w->dataThreads.fromFirst->Finished());
    for (int i = 0; i < f.w->arrFileData.Size(); ++i) {
        EXPECT_EQ(f.w->arrFileData.State(i), EntryState::Complete) << i;
    }
}

TEST(CatalogueLoad, DoubleClickFocusesAndOpensTheRow) {
    WindowFixture f;
    TreeDir media;
    media.File("a.avi", 1, Local(2023, 1, 1, 0, 0, 0));
    media.File("b.avi", 1, Local(2023, 1, 1, 0, 0, 2));
    ChooseFolder(f, media.Folder());
    f.Load();
    // The load's own first-row open is stopped, so that the open seen below comes from the double
    // click.
    f.w->tmPlay->stop();
    emit f.w->grdFiles->doubleClicked(f.w->grdFilesModel->index(1, TfrmMain::colFileName));
    EXPECT_EQ(f.w->grdFiles->currentIndex().row(), 1);
    EXPECT_EQ(f.w->playbackSequence.CurrentRow(), 1);
    EXPECT_EQ(f.w->playbackSequence.FrontFile(), f.w->RowPath(1));
    EXPECT_EQ(f.w->gstrLastFile, f.w->RowPath(1));
    EXPECT_TRUE(f.w->grdFiles->isEnabled());
}

// The grid is written as tab-separated cells with a newline after the directory column. The
// command, run over the same folder, must return 0 and print exactly that text.
TEST(CatalogueLoad, TheCommandLineListsTheGridsRows) {
    WindowFixture f;
    TreeDir media;
    media.File("DCIM/20230102_101112_EVT.MP4", 5000, Local(2024, 1, 1, 0, 0, 0));
    media.File("DCIM/RO/20230101_101112_EVT.MP4", 70000, Local(2024, 1, 2, 0, 0, 0));
    media.File("PARK_20230103_101112_EVT.MP4", 1, Local(2024, 1, 3, 0, 0, 0));
    media.File("x.avi", 1, Local(2024, 1, 4, 0, 0, 0));
    ChooseFolder(f, media.Folder());
    f.Load();
    ASSERT_EQ(f.Rows(), 4);
    std::string grid;
    for (int r = 0; r < f.Rows(); ++r) {
        for (int c : {TfrmMain::colFileName, TfrmMain::colDateTime, TfrmMain::colSize,
                      TfrmMain::colType, TfrmMain::colDir}) {
            grid += f.Cell(r, c).toStdString() + (c == TfrmMain::colDir ? "\n" : "\t");
        }
    }
    std::ostringstream out, err;
    ASSERT_EQ(cli::RunCatalogueCommand({media.Folder()}, out, err), 0) << err.str();
    EXPECT_EQ(out.str(), grid);
}

// The picture numbers used here are 4 while a play waits for its row to open and 3 for play. The
// second load, with the disk source and no drives, is empty and must still reset the picture to
// play.
TEST(CatalogueLoad, ALoadShowsThePlayPicture) {
    WindowFixture f;
    TreeDir media;
    media.File("a.avi", 1, Local(2023, 1, 1, 0, 0, 0));
    ChooseFolder(f, media.Folder());
    f.Load();
    QTest::mouseClick(f.w->btnStop, Qt::LeftButton);
    // Play: the button shows the pause picture until the row opens...
    QTest::mouseClick(f.w->btnPlay, Qt::LeftButton);
    ASSERT_EQ(f.w->PlayPicture(), 4);
    // ...and a new load stops that and shows the play picture again.
    f.AcceptWith([](TfrmMediaSelect& d) { d.rdoDisk->setChecked(true); });
    f.Load();
    EXPECT_EQ(f.w->PlayPicture(), 3);
}

// A card of 15,000 recordings in 60 folders, made once for the test
// program; the later a file is made, the earlier it was recorded.
constexpr int kLargeCardFiles = 15000;
// The pointer is static and never deleted, so the folder is built on the first call only and stays
// for every later test. File i is dated 2·(15000 − i) s after the base, so F00000 gets +30000 s
// and F14999 gets +2 s; sorted by date, row r is therefore F(14999 − r).
const TreeDir& LargeCard() {
    static const TreeDir* card = [] {
        auto* dir = new TreeDir; // lives for the test program
        for (int i = 0; i < kLargeCardFiles; ++i) {
            char name[64];
            std::snprintf(name, sizeof name, "DCIM/%03d/F%05d.avi", i % 60, i);
            dir->File(name, 1, Local(2023, 1, 1, 0, 0, 0) + 2 * (kLargeCardFiles - i));
        }
        return dir;
    }();
    return *card;
}

TEST(CatalogueLoad, ALargeCardIsListedInBatchesWhileTheWindowAnswers) {
    const TreeDir& card = LargeCard();
    WindowFixture f;
    ChooseFolder(f, card.Folder());
    // A 10 ms timer: how late it fires is how long the window's thread was
    // busy, while the rows come in and when the listing ends. On a machine
    // shared with other work the thread also waits for a processor; the time
    // it spent working (its processor time between two beats) is what the
    // window's own work costs.
    QElapsedTimer clock;
    clock.start();
    const auto cpuMs = [] {
        timespec ts{};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
    };
    qint64 last = 0, lateWhileListing = 0, lateAtTheEnd = 0;
    double lastCpu = 0, busyWhileListing = 0, busyAtTheEnd = 0;
    bool wasListing = true;
    QTimer beat;
    beat.setTimerType(Qt::PreciseTimer);
    // Lateness is the gap between beats minus the 10 ms period, and busy is the thread's processor
    // time over the same gap. Both keep their maximum, kept apart for beats during the listing and
    // for the first beat after it.
    QObject::connect(&beat, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        const double cpu = cpuMs();
        const bool listing = f.w->ListingRunning();
        if (listing || wasListing) {
            // The beat after the last rows came is the listing's end.
            qint64& late = listing ? lateWhileListing : lateAtTheEnd;
            double& busy = listing ? busyWhileListing : busyAtTheEnd;
            late = std::max(late, now - last - 10);
            busy = std::max(busy, cpu - lastCpu);
        }
        wasListing = listing;
        last = now;
        lastCpu = cpu;
    });
    bool shot = false;
    beat.start(10);
    // Both baselines are reset just before the click, so the first gap does not include the setup.
    last = clock.elapsed();
    lastCpu = cpuMs();
    f.w->btnOpenFolderClick();
    // The rows come into the grid's model of this load.
    int insertions = 0;
    int rowsWhileListing = 0;
    // The model is connected after the click, since the comment above says the rows come into this
    // load's model. Each insertion made while the listing still runs records how many rows were
    // shown by then.
    QObject::connect(f.w->grdFilesModel, &QAbstractItemModel::rowsInserted, [&] {
        ++insertions;
        if (f.w->ListingRunning()) {
            rowsWhileListing = f.Rows();
        }
    });
    ASSERT_TRUE(WaitUntil(
        [&] {
            // Only one picture is taken, while rows are arriving; the baselines are then reset so
            // that its writing time is not charged to the window.
            if (!shot && f.Rows() > 0 && f.w->ListingRunning()) {
                shot = !SaveScreenshot(f.w.get(), "catalogue-rows-arriving").isEmpty();
                // The picture's writing is the test's work, not the window's.
                last = clock.elapsed();
                lastCpu = cpuMs();
            }
            return !f.w->ListingRunning();
        },
        300000));
    // The readers start, the first row opens.
    QElapsedTimer after;
    after.start();
    // The test waits until row 0 is the front file and at least 300 ms have passed, so the beats
    // after the listing's end are measured. The outcome of this wait is not asserted.
    WaitUntil(
        [&] {
            return f.w->playbackSequence.FrontFile() == f.w->RowPath(0) && after.elapsed() > 300;
        },
        10000);
    beat.stop();
    // The load average is only printed alongside the figures, to read them against how busy the
    // machine was.
    double load[1] = {0};
    ::getloadavg(load, 1);
    std::printf("[ figures ] %d rows in %d insertions; the window's thread busy at most %.1f ms "
                "between beats while rows came in, %.1f ms at the end; a 10 ms timer late by at "
                "most %lld and %lld ms (load average %.1f)\n",
                f.Rows(), insertions, busyWhileListing, busyAtTheEnd,
                static_cast<long long>(lateWhileListing), static_cast<long long>(lateAtTheEnd),
                load[0]);
    SaveScreenshot(f.w.get(), "catalogue-listed");

    ASSERT_EQ(f.Rows(), kLargeCardFiles);
    EXPECT_GT(rowsWhileListing, 0) << "no row showed before the listing ended";
    EXPECT_GE(insertions, 2);
    // At most 150 insertions for 15,000 rows means the batches average 100 rows or more.
    EXPECT_LE(insertions, kLargeCardFiles / 100) << "rows came one by one, not in batches";
    EXPECT_LT(busyWhileListing, 50);
    EXPECT_LT(busyAtTheEnd, 50);
    // Sorted by date, each row where the catalogue has it; the first focused.
    for (int r = 0; r < f.Rows(); r += 997) {
        char name[32];
        std::snprintf(name, sizeof name, "F%05d.avi", kLargeCardFiles - 1 - r);
        EXPECT_EQ(f.Cell(r, TfrmMain::colFileName), name) << r;
        EXPECT_EQ(f.w->arrFileData.FindFileDataIndex(f.w->RowPath(r)), r);
    }
    // The first row was focused and opened (these are no recordings: it fails).
    EXPECT_EQ(f.w->FocusedRow(), 0);
    EXPECT_EQ(f.w->playbackSequence.FrontFile(), f.w->RowPath(0));
    EXPECT_TRUE(f.w->dataThreads.fromFirst);
}

TEST(CatalogueLoad, ANewLoadOrTheCardsRemovalStopsTheListing) {
    const TreeDir& card = LargeCard();
    WindowFixture f;
    TreeDir small;
    small.File("a.avi", 1, Local(2023, 1, 1, 0, 0, 0));
    small.File("b.avi", 1, Local(2023, 1, 1, 0, 0, 2));
    // True when the count stays at `rows` for `ms`: either the wait times out, or it ends on the
    // elapsed time with the count unchanged. A change of count makes it false.
    const auto rowsHoldFor = [&](int rows, int ms) {
        QElapsedTimer t;
        t.start();
        return !WaitUntil([&] { return f.Rows() != rows || t.elapsed() > ms; }, ms + 1000) ||
               f.Rows() == rows;
    };
    // The card is pulled while its rows come in.
    ChooseDrive(f, card.Folder());
    f.w->btnOpenFolderClick();
    ASSERT_TRUE(WaitUntil([&] { return f.Rows() > 0; }));
    // The listing must still be running here, so that the removal below really lands in the middle
    // of it.
    ASSERT_TRUE(f.w->ListingRunning()) << "listed before it could be stopped";
    f.events->Emit(DriveEventKind::MediaRemoved, card.Folder());
    EXPECT_FALSE(f.w->ListingRunning());
    EXPECT_EQ(f.Rows(), 0);
    EXPECT_TRUE(rowsHoldFor(0, 500)) << "rows of the pulled card still came";
    EXPECT_FALSE(f.w->tmPlay->isActive());

    // Another load while the rows come in: only its own rows are listed.
    ChooseFolder(f, card.Folder());
    f.w->btnOpenFolderClick();
    ASSERT_TRUE(WaitUntil([&] { return f.Rows() > 0; }));
    ASSERT_TRUE(f.w->ListingRunning());
    // The small folder's load replaces the large one mid-listing; afterwards only its two rows may
    // appear, and they must stay at two.
    ChooseFolder(f, small.Folder());
    f.Load();
    EXPECT_EQ(f.Rows(), 2);
    EXPECT_TRUE(rowsHoldFor(2, 500)) << "rows of the earlier load still came";
    EXPECT_EQ(f.Cell(0, TfrmMain::colFileName), "a.avi");
    EXPECT_TRUE(f.errors.isEmpty());
}

#ifdef TAVOLIX_SAMPLECARD
// The generator named at build time writes the sample card into the temp folder, its output
// discarded. Each model's subfolder must give 3 rows, be recognised as that model, and after the
// readers finish have complete entries with GPS data.
TEST(CatalogueLoad, SampleCardFolderIsReadInTheBackground) {
    TreeDir card;
    const std::string cmd =
        std::string(TAVOLIX_SAMPLECARD) + " '" + card.Path().string() + "' >/dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    WindowFixture f;
    for (const char* model : {"KX310P", "KX640T"}) {
        ChooseFolder(f, (card.Path() / model).string());
        f.Load();
        ASSERT_EQ(f.Rows(), 3) << model;
        EXPECT_EQ(f.w->gstrModel, model);
        QElapsedTimer timer;
        timer.start();
        while (!(f.w->dataThreads.fromFirst->Finished() && f.w->dataThreads.fromLast->Finished()) &&
               timer.elapsed() < 20000) {
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(f.w->arrFileData.State(i), EntryState::Complete) << model << " " << i;
            const auto entry = f.w->arrFileData.Snapshot(i);
            ASSERT_TRUE(entry.has_value());
            EXPECT_FALSE(entry->arrGPSDATA.empty()) << model << " " << entry->FileName;
        }
    }
}
#endif
