/*
 * Exercises the media selection dialog through a window fixture that supplies fake drive lists,
 * drive events, a settings file and a collector for shown messages. Each test swaps the dialog's
 * modalRunner hook for a lambda that plays the user's part while ShowModal runs, so ShowModal's
 * return value tells whether the choice was accepted. The chooseFile and chooseFolder hooks
 * likewise stand in for the browsers. State shared with the main window includes the remembered
 * drive, folder and language, and conf.ini under the program path, which showing reads and drive
 * events write. The tests cover texts per language, validation of the chosen source, listing of
 * ready cards, and keyboard handling of typed paths.
 */
#include "../support/sample_card.h"
#include "../support/screenshots.h"
#include "../support/user_input.h"
#include "../support/wait_until.h"
#include "window_fixture.h"

#include <QAbstractItemView>
#include <QElapsedTimer>
#include <QTest>
#include <gtest/gtest.h>

using namespace tavolix;
using namespace tavolix::test;

namespace {
// Collects every item text of the combo in order, so a whole drive list can be compared with one
// QStringList; an empty combo gives an empty list.
QStringList Listed(const QComboBox* c) {
    QStringList out;
    for (int i = 0; i < c->count(); ++i) {
        out << c->itemText(i);
    }
    return out;
}
} // namespace

// Checks the fixed layout first, then the texts applied when the dialog is shown, in English and
// again after switching to Korean through the main window's menu handler.
TEST(MediaSelect, DesignAndTextsByLanguage) {
    WindowFixture f;
    TfrmMediaSelect& d = f.Dialog();
    EXPECT_EQ(d.size(), QSize(478, 254));
    EXPECT_TRUE(d.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(d.rdoDisk->isChecked());
    // Paths can be typed as well as browsed to.
    EXPECT_FALSE(d.edtOpenFile->isReadOnly());
    EXPECT_FALSE(d.edtOpenFolder->isReadOnly());
    EXPECT_FALSE(d.cboDrive->isEditable());
    EXPECT_EQ(d.pnlTaskBar->height(), 30);
    EXPECT_EQ(d.FileFilter(), "AVI Files (*.avi *.mp4 *.mov)");
    // An empty runner returns at once, so ShowModal applies texts and position without blocking
    // the test.
    d.modalRunner = [](TfrmMediaSelect&) {};
    d.ShowModal();
    EXPECT_EQ(d.pnlTaskBar->text(), "Select media");
    EXPECT_EQ(d.rdoDisk->text(), "Disk");
    EXPECT_EQ(d.rdoOpenFile->text(), "File");
    EXPECT_EQ(d.rdoOpenFolder->text(), "Folder");
    EXPECT_EQ(d.btnOK->text(), "OK");
    EXPECT_EQ(d.btnCancel->text(), "Cancel");
    // Centred on the main window.
    EXPECT_EQ(d.frameGeometry().center().x() / 4, f.w->frameGeometry().center().x() / 4);
    // The dialog is shown again before the Korean texts are checked.
    f.w->mnuKorClick();
    d.ShowModal();
    EXPECT_EQ(d.pnlTaskBar->text(), QString::fromUtf8("미디어 선택"));
    EXPECT_EQ(d.btnOK->text(), QString::fromUtf8("확 인"));
    EXPECT_EQ(d.rdoOpenFolder->text(), QString::fromUtf8("폴더"));
    EXPECT_EQ(d.windowTitle(), QString::fromUtf8("미디어 선택"));
    // Only the label of the filter follows the language; the patterns stay the same.
    EXPECT_EQ(d.FileFilter(), QString::fromUtf8("동영상 파일 (*.avi *.mp4 *.mov)"));
}

// Each case gives the drives the system reports, those of them that are ready, the drive stored in
// conf.ini, the list expected in the combo and the entry expected to be selected.
TEST(MediaSelect, ShowingListsReadyCardDrivesAndSelectsTheStoredOne) {
    struct Case {
        std::vector<std::string> cards;
        std::set<std::string> ready;
        const char* stored;
        QStringList listed;
        QString selected;
    } cases[] = {
        {{"/media/e/", "/media/f/"},
         {"/media/e/", "/media/f/"},
         "/media/f/",
         {"/media/e/", "/media/f/"},
         "/media/f/"},
        {{"/media/e/"}, {"/media/e/"}, "/media/f/", {"/media/e/"}, "/media/e/"},
        // A reader without a card is not listed.
        {{"/media/e/", "/media/f/"}, {"/media/f/"}, "/media/e/", {"/media/f/"}, "/media/f/"},
        {{}, {}, "/media/e/", {}, ""},
    };
    // In the second case the stored /media/f/ is not present, so the first listed entry /media/e/
    // is selected instead; in the last case there are no cards, giving an empty list and an empty
    // selection.
    for (const auto& c : cases) {
        // A fresh fixture per case, with a settings file in ini form: English language and the
        // stored drive under [SDDRIVE].
        WindowFixture f(std::string("[LANG]\nDEFAULT=ENG\n[SDDRIVE]\nDEFAULT=") + c.stored + "\n");
        f.drives->cards = c.cards;
        f.drives->ready = c.ready;
        TfrmMediaSelect& d = f.Dialog();
        d.modalRunner = [](TfrmMediaSelect&) {};
        // The runner accepts nothing, so ShowModal reports false.
        EXPECT_FALSE(d.ShowModal());
        EXPECT_EQ(Listed(d.cboDrive), c.listed);
        EXPECT_EQ(d.cboDrive->currentText(), c.selected);
        // The remembered drive follows the settings file even when that drive is not listed, as in
        // the second case.
        EXPECT_EQ(f.w->gstrSDDriveLetter, c.stored);
    }
}

TEST(MediaSelect, ContentsStayBetweenShowingsAndNoConfigKeepsTheDrive) {
    WindowFixture f;
    // Without a settings file the remembered drive stays as it is.
    std::filesystem::remove(f.program.Path() / "env" / "conf.ini");
    f.w->gstrSDDriveLetter = "/media/f/";
    f.drives->cards = {"/media/e/", "/media/f/"};
    f.drives->ready = {"/media/e/", "/media/f/"};
    TfrmMediaSelect& d = f.Dialog();
    // The runner changes the source and the folder text, then cancels; the second showing checks
    // that cancelling kept both.
    d.modalRunner = [](TfrmMediaSelect& dlg) {
        dlg.rdoOpenFolder->setChecked(true);
        dlg.edtOpenFolder->setText("/somewhere/");
        dlg.btnCancelClick();
    };
    EXPECT_FALSE(d.ShowModal());
    // Both cards are ready, so the remembered /media/f/ is the one selected.
    EXPECT_EQ(d.cboDrive->currentText(), "/media/f/");
    // The card is gone from the system but stays listed; the texts stay.
    f.drives->cards = {};
    d.modalRunner = [](TfrmMediaSelect&) {};
    d.ShowModal();
    EXPECT_EQ(Listed(d.cboDrive), QStringList({"/media/e/", "/media/f/"}));
    EXPECT_TRUE(d.rdoOpenFolder->isChecked());
    EXPECT_EQ(d.edtOpenFolder->text(), "/somewhere/");
    // No settings file, so the remembered drive is still the one set by hand.
    EXPECT_EQ(f.w->gstrSDDriveLetter, "/media/f/");
}

// Each case picks a source, fills both fields, presses OK, and checks the result and how many
// messages were shown.
TEST(MediaSelect, AcceptingChecksTheFileAndFolderOfTheChosenSource) {
    WindowFixture f;
    const auto file = f.program.File("rec/a.avi", 10, Local(2023, 1, 1, 0, 0, 0));
    // The folder is the parent of the created recording, so it exists but is no file.
    const std::string folder = (f.program.Path() / "rec").string();
    struct Case {
        int source; // 0 drive, 1 file, 2 folder
        std::string fileText, folderText;
        const char* lang;
        bool result;
        int messages;
    } cases[] = {
        {1, file.string(), "", "ENG", true, 0},
        {1, "  " + file.string() + " ", "", "ENG", true, 0},
        {1, folder + "/gone.avi", "", "ENG", false, 1},
        {1, folder, "", "ENG", false, 1}, // a folder is no file
        {1, "", "", "ENG", true, 0},
        {2, "", folder + "/", "ENG", true, 0},
        {2, "", folder + "/gone/", "ENG", false, 1},
        {2, "", file.string(), "ENG", false, 1},
        {2, "", "   ", "ENG", true, 0},
        // A missing file of a source that is not chosen does not matter.
        {0, folder + "/gone.avi", folder + "/gone/", "ENG", true, 0},
        // Without a language there is no text to show, but the choice is refused.
        {1, folder + "/gone.avi", "", "XXX", false, 0},
    };
    // Surrounding spaces are trimmed before checking, an empty or blank field of the chosen source
    // is accepted without a message, and a folder in the file field or a file in the folder field
    // is refused.
    for (const auto& c : cases) {
        // The fixture collects messages across cases, so the list is cleared to count per case.
        f.messages.clear();
        // The last case uses a language code with no texts, so the refusal shows no message.
        f.w->gstrDefaultLang = c.lang;
        TfrmMediaSelect& d = f.Dialog();
        // Capturing c by reference is fine because the runner only runs inside the ShowModal call
        // below.
        d.modalRunner = [&](TfrmMediaSelect& dlg) {
            (c.source == 0   ? dlg.rdoDisk
             : c.source == 1 ? dlg.rdoOpenFile
                             : dlg.rdoOpenFolder)
                ->setChecked(true);
            dlg.edtOpenFile->setText(QString::fromStdString(c.fileText));
            dlg.edtOpenFolder->setText(QString::fromStdString(c.folderText));
            dlg.btnOKClick();
        };
        // The streamed values name the failing case in the test output.
        EXPECT_EQ(d.ShowModal(), c.result) << c.source << " " << c.fileText << c.folderText;
        EXPECT_EQ(f.messages.size(), c.messages) << c.fileText << c.folderText;
        if (c.messages) {
            // The expected message is the English first line for the chosen source, a newline,
            // then the path with surrounding spaces trimmed.
            const QString path =
                QString::fromStdString(c.source == 1 ? c.fileText : c.folderText).trimmed();
            EXPECT_EQ(f.messages.front(), (c.source == 1 ? "Selected file does not exists.\n"
                                                         : "Selected folder does not exist.\n") +
                                              path);
        }
    }
}

// Every way of leaving without OK makes ShowModal false: the cancel button, the close button and a
// plain reject.
TEST(MediaSelect, CancelAndCloseRefuse) {
    WindowFixture f;
    TfrmMediaSelect& d = f.Dialog();
    d.modalRunner = [](TfrmMediaSelect& dlg) { dlg.btnCancelClick(); };
    EXPECT_FALSE(d.ShowModal());
    d.modalRunner = [](TfrmMediaSelect& dlg) { dlg.btnClose->click(); };
    EXPECT_FALSE(d.ShowModal());
    // Closed some other way: still false from the showing.
    d.modalRunner = [](TfrmMediaSelect& dlg) { dlg.reject(); };
    EXPECT_FALSE(d.ShowModal());
}

TEST(MediaSelect, ChoosingAFileAFolderAndADrive) {
    WindowFixture f;
    TfrmMediaSelect& d = f.Dialog();
    QString filterSeen;
    // The hook receives the filter and returns the chosen path, or an empty optional when nothing
    // was chosen.
    d.chooseFile = [&](const QString& filter) -> std::optional<QString> {
        filterSeen = filter;
        return QString("/media/card/0101.MOV");
    };
    // Choosing a file also switches the source to File.
    d.btnOpenFileClick();
    EXPECT_TRUE(d.rdoOpenFile->isChecked());
    EXPECT_EQ(d.edtOpenFile->text(), "/media/card/0101.MOV");
    EXPECT_EQ(filterSeen, "AVI Files (*.avi *.mp4 *.mov)");
    // An empty optional leaves the field as it was.
    d.chooseFile = [](const QString&) { return std::optional<QString>(); };
    d.btnOpenFileClick();
    EXPECT_EQ(d.edtOpenFile->text(), "/media/card/0101.MOV");

    QString startSeen;
    QPoint cornerSeen;
    // The folder hook receives the start folder and the point where the browser's top-left corner
    // goes.
    d.chooseFolder = [&](const QString& start, QPoint corner) -> std::optional<QString> {
        startSeen = start;
        cornerSeen = corner;
        return QString("/media/card/DCIM");
    };
    // The main window is moved so the check shows the corner follows it: its frame's top-left plus
    // (350, 50).
    f.w->move(100, 60);
    d.btnOpenFolderClick();
    EXPECT_TRUE(d.rdoOpenFolder->isChecked());
    // The first browse starts at the root.
    EXPECT_EQ(startSeen, "/");
    EXPECT_EQ(cornerSeen, f.w->frameGeometry().topLeft() + QPoint(350, 50));
    // The field gets the chosen folder with a slash appended, while the main window remembers it
    // without one.
    EXPECT_EQ(d.edtOpenFolder->text(), "/media/card/DCIM/");
    EXPECT_EQ(f.w->gstrFolder, "/media/card/DCIM");
    // The next browse starts where the last one ended; the root gives "//".
    d.chooseFolder = [&](const QString& start, QPoint) -> std::optional<QString> {
        startSeen = start;
        return QString("/");
    };
    d.btnOpenFolderClick();
    EXPECT_EQ(startSeen, "/media/card/DCIM");
    EXPECT_EQ(d.edtOpenFolder->text(), "//");

    f.drives->cards = {"/media/e/"};
    f.drives->ready = {"/media/e/"};
    // Showing fills the drive list from the fake drives.
    d.modalRunner = [](TfrmMediaSelect&) {};
    d.ShowModal();
    EXPECT_TRUE(d.rdoOpenFolder->isChecked()); // filling the list chose nothing
    // Only an activation of the combo, emitted here directly as a user pick would be, switches the
    // source to Disk.
    emit d.cboDrive->activated(0);
    EXPECT_TRUE(d.rdoDisk->isChecked());
}

TEST(MediaSelect, DriveEventsKeepTheListCurrentWhileHidden) {
    WindowFixture f;
    TfrmMediaSelect& d = f.Dialog();
    ASSERT_FALSE(d.isVisible());
    // Only the ready set is filled, so readiness alone decides which events count.
    f.drives->ready = {"/media/e/", "/media/f/", "/media/sd/"};
    using K = DriveEventKind;
    // Not ready: ignored.
    f.events->Emit(K::DriveAdded, "/media/x/");
    EXPECT_EQ(d.cboDrive->count(), 0);
    f.events->Emit(K::DriveAdded, "/media/e/");
    EXPECT_EQ(Listed(d.cboDrive), QStringList({"/media/e/"}));
    EXPECT_EQ(d.cboDrive->currentText(), "/media/e/");
    EXPECT_EQ(f.w->gstrSDDriveLetter, "/media/e/");
    // Adding a ready drive selects it, remembers it in the main window and writes it into
    // conf.ini.
    EXPECT_NE(f.Conf().find("[SDDRIVE]\nDEFAULT=/media/e/\n"), std::string::npos) << f.Conf();
    // A medium in a reader the bus test would leave out: listed, selected,
    // but neither remembered nor stored.
    f.events->Emit(K::MediaInserted, "/media/sd/");
    EXPECT_EQ(Listed(d.cboDrive), QStringList({"/media/e/", "/media/sd/"}));
    EXPECT_EQ(d.cboDrive->currentText(), "/media/sd/");
    EXPECT_EQ(f.w->gstrSDDriveLetter, "/media/e/");
    EXPECT_EQ(f.Conf().find("/media/sd/"), std::string::npos);
    // Added twice: listed once.
    f.events->Emit(K::DriveAdded, "/media/f/");
    f.events->Emit(K::DriveAdded, "/media/f/");
    EXPECT_EQ(Listed(d.cboDrive), QStringList({"/media/e/", "/media/sd/", "/media/f/"}));
    // Removing a drive that is not listed still selects the first entry.
    f.events->Emit(K::DriveRemoved, "/media/zzz/");
    EXPECT_EQ(d.cboDrive->currentText(), "/media/e/");
    // A removed medium drops its entry like a removed drive, and the first remaining entry is
    // selected.
    f.events->Emit(K::MediaRemoved, "/media/e/");
    EXPECT_EQ(Listed(d.cboDrive), QStringList({"/media/sd/", "/media/f/"}));
    EXPECT_EQ(d.cboDrive->currentText(), "/media/sd/");
    f.events->Emit(K::DriveRemoved, "/media/sd/");
    f.events->Emit(K::DriveRemoved, "/media/f/");
    // Once the last entry goes, the list is empty and nothing is selected.
    EXPECT_EQ(d.cboDrive->count(), 0);
    EXPECT_EQ(d.cboDrive->currentText(), "");
}

// With no settings file, an added drive is remembered in memory only and no file is created.
TEST(MediaSelect, DriveAddedWithoutConfigFileWritesNothing) {
    WindowFixture f;
    std::filesystem::remove(f.program.Path() / "env" / "conf.ini");
    f.drives->ready = {"/media/e/"};
    f.events->Emit(DriveEventKind::DriveAdded, "/media/e/");
    EXPECT_EQ(f.w->gstrSDDriveLetter, "/media/e/");
    EXPECT_FALSE(std::filesystem::exists(f.program.Path() / "env" / "conf.ini"));
}

// Uses the real file dialog from MakeFileDialog rather than a hook; of the six files, four are
// recordings with mixed-case extensions.
TEST(MediaSelect, TheFileChooserShowsTheRecordingsInAnyCase) {
    TreeDir t;
    for (const char* name : {"a.AVI", "b.avi", "c.Mov", "d.MP4", "e.txt", "f.mkv"}) {
        t.File(name, 1, Local(2023, 1, 1, 0, 0, 0));
    }
    // The chooser lists a folder in the background: wait for the expected
    // count (or a while), then a little longer for anything else to show.
    const auto shownBy = [&](QFileDialog& dialog, int expected) {
        dialog.setDirectory(QString::fromStdString(t.Path().string()));
        // If the dialog has no child view of that name, view is null, both loops are skipped and
        // an empty list comes back.
        auto* view = dialog.findChild<QAbstractItemView*>("listView");
        QStringList shown;
        // Reads the displayed rows under the view's root index, column 0 holding the file name.
        const auto read = [&] {
            shown.clear();
            const QModelIndex root = view->rootIndex();
            for (int r = 0; r < view->model()->rowCount(root); ++r) {
                shown << view->model()->index(r, 0, root).data().toString();
            }
        };
        QElapsedTimer timer;
        timer.start();
        // Polls every 10 ms, for at most 10 s, until the expected number of rows has appeared.
        while (view && shown.size() < expected && timer.elapsed() < 10000) {
            QApplication::processEvents(QEventLoop::AllEvents, 10);
            read();
        }
        // Then 300 ms more, so rows beyond the expected count would show up and fail the
        // comparison.
        const qint64 settled = timer.elapsed() + 300;
        while (view && timer.elapsed() < settled) {
            QApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        if (view) {
            read();
        }
        // Sorted, so the order of the background listing does not matter.
        shown.sort();
        return shown;
    };
    const QString filter = TfrmMediaSelect::FileFilter("AVI Files");
    const auto dialog = TfrmMediaSelect::MakeFileDialog(nullptr, filter);
    EXPECT_EQ(shownBy(*dialog, 4), QStringList({"a.AVI", "b.avi", "c.Mov", "d.MP4"}));
    // What the same patterns would show when matched with case.
    const auto strict = TfrmMediaSelect::MakeFileDialog(nullptr, filter);
    // Adding QDir::CaseSensitive leaves only the exact lower-case match b.avi, which shows the
    // first dialog matched the patterns without case.
    strict->setFilter(strict->filter() | QDir::CaseSensitive);
    EXPECT_EQ(shownBy(*strict, 1), QStringList({"b.avi"}));
}

// Types paths into the fields with real mouse and key events in several languages, ending with
// Enter in the field or a click on OK.
TEST(MediaSelect, TypedPathsAreTakenAndAMissingOneIsNamedInTheMessage) {
    WindowFixture f;
    const auto file = f.program.File("rec/a.avi", 10, Local(2023, 1, 1, 0, 0, 0));
    const std::string folder = (f.program.Path() / "rec").string();
    const struct {
        const char* lang;
        bool fileField;
        std::string typed;
        bool enter; // Enter in the field rather than a click on OK
        bool result;
        const char* message; // the first line; the path follows on the next
    } cases[] = {
        {"ENG", false, folder, true, true, nullptr},
        {"ENG", true, file.string(), false, true, nullptr},
        {"ENG", false, folder + "/nowhere", false, false, "Selected folder does not exist."},
        {"ENG", true, folder + "/gone.avi", true, false, "Selected file does not exists."},
        {"JAP", false, folder + "/nowhere", true, false, "該当フォルダがありません。"},
        {"KOR", false, folder + "/nowhere", false, false, "해당 폴더가 없습니다."},
        {"KOR", true, folder + "/gone.avi", false, false, "해당 파일이 없습니다."},
    };
    bool shot = false;
    for (const auto& c : cases) {
        f.messages.clear();
        f.w->gstrDefaultLang = c.lang;
        TfrmMediaSelect& d = f.Dialog();
        // Each case starts from Disk with both fields empty, so any switch to the field's source
        // comes from typing alone.
        d.rdoDisk->setChecked(true);
        d.edtOpenFile->clear();
        d.edtOpenFolder->clear();
        QLineEdit* field = c.fileField ? d.edtOpenFile : d.edtOpenFolder;
        d.modalRunner = [&](TfrmMediaSelect& dlg) {
            // The dialog is shown so the synthetic events reach its widgets.
            dlg.show();
            QTest::mouseClick(field, Qt::LeftButton);
            QTest::keyClicks(field, QString::fromStdString(c.typed));
            // Typing chose the field's source.
            EXPECT_TRUE((c.fileField ? dlg.rdoOpenFile : dlg.rdoOpenFolder)->isChecked());
            // One screenshot is taken, the first time SaveScreenshot returns a non-empty path.
            if (!shot) {
                shot = !SaveScreenshot(&dlg, "media-dialog").isEmpty();
            }
            if (c.enter) {
                QTest::keyClick(field, Qt::Key_Return);
            } else {
                QTest::mouseClick(dlg.btnOK, Qt::LeftButton);
            }
        };
        // A refused path makes ShowModal return false while the dialog itself stays visible.
        EXPECT_EQ(d.ShowModal(), c.result) << c.typed;
        // A wrong path stays in the open dialog, selected for correction.
        EXPECT_EQ(d.isVisible(), !c.result) << c.typed;
        if (!c.result) {
            // The whole typed path is selected, so typing again replaces it.
            EXPECT_EQ(field->selectedText(), QString::fromStdString(c.typed));
            // Cancelling is what finally closes the dialog after a refusal.
            QTest::mouseClick(d.btnCancel, Qt::LeftButton);
            EXPECT_FALSE(d.isVisible());
        }
        if (c.message) {
            ASSERT_EQ(f.messages.size(), 1) << c.typed;
            EXPECT_EQ(f.messages.front(),
                      QString::fromUtf8(c.message) + "\n" + QString::fromStdString(c.typed));
        } else {
            EXPECT_TRUE(f.messages.isEmpty()) << f.messages.join("|").toStdString();
        }
    }
    EXPECT_TRUE(shot);
    // The folder browser starts at the folder typed last.
    EXPECT_EQ(f.w->gstrFolder, folder);
}

// Typing a folder and Enter in the dialog opened by the main window's Open Folder button lists
// both recordings.
TEST(MediaSelect, ATypedFolderLoadsTheCatalogue) {
    WindowFixture f;
    f.program.File("rec/a.avi", 10, Local(2023, 1, 1, 0, 0, 0));
    f.program.File("rec/b.mp4", 10, Local(2023, 1, 1, 0, 1, 0));
    const std::string folder = (f.program.Path() / "rec").string();
    f.Dialog().modalRunner = [&](TfrmMediaSelect& dlg) {
        dlg.show();
        QTest::mouseClick(dlg.edtOpenFolder, Qt::LeftButton);
        QTest::keyClicks(dlg.edtOpenFolder, QString::fromStdString(folder));
        QTest::keyClick(dlg.edtOpenFolder, Qt::Key_Return);
    };
    QTest::mouseClick(f.w->btnOpenFolder, Qt::LeftButton);
    // The listing runs in the background, so its end is waited for before rows are counted.
    ASSERT_TRUE(WaitUntil([&] { return !f.w->ListingRunning(); }));
    ASSERT_EQ(f.Rows(), 2);
    EXPECT_EQ(f.Cell(0, TfrmMain::colFileName), "a.avi");
    EXPECT_TRUE(f.errors.isEmpty());
}

// A wrong path typed while a recording plays: after the message the dialog
// is still open with the path selected; what is typed next goes into it and
// none of it reaches the window behind (an "i" there sets an in mark).
TEST(MediaSelect, AWrongPathStaysForCorrectionAndNoKeyReachesTheWindow) {
    WindowFixture f;
    const QString card = QString::fromStdString(SampleCard());
    const QString wrong = card + "/nowhere";
    // A playing recording gives the main window's keys an effect, so a stray "i" would show as a
    // mark.
    f.w->prOpenPath(SampleCard());
    ASSERT_TRUE(WaitUntil([&] { return f.w->playbackSequence.State() == SequenceState::Playing; }))
        << "the card did not play";
    f.messages.clear();
    TfrmMediaSelect& d = f.Dialog();
    struct Seen {
        bool open = false;
        QString selected, afterKey;
        bool fieldFocused = false;
    } seen;
    // The watcher hands over each modal widget it sees; any other than the dialog, such as the
    // message box, is closed at once, which dismisses the message.
    ModalWatcher user([&](QWidget* modal) {
        if (modal != &d) {
            modal->close();
            return;
        }
        Click(d.edtOpenFolder);
        // Ctrl+A selects the field's text so the typed path replaces it.
        Press(Qt::Key_A, Qt::ControlModifier);
        Type(wrong);
        Press(Qt::Key_Return);
        // These readings are taken after the refused Enter, while the dialog should still be open.
        seen.open = d.isVisible();
        seen.selected = d.edtOpenFolder->selectedText();
        seen.fieldFocused = d.edtOpenFolder->hasFocus();
        Type("i");
        seen.afterKey = d.edtOpenFolder->text();
        // Put right: the whole field replaced by the card's folder.
        Press(Qt::Key_A, Qt::ControlModifier);
        Type(card);
        Press(Qt::Key_Return);
        // Rejecting here lets ShowModal return so the test ends instead of hanging.
        if (d.isVisible()) {
            d.reject(); // the test failed; the window's loop must go on
        }
    });
    Click(f.w->btnOpenFolder);
    // The dialog was shown once, so the corrected path was taken in the same showing.
    EXPECT_EQ(user.Seen(), 1);
    EXPECT_EQ(f.messages, QStringList{"Selected folder does not exist.\n" + wrong});
    EXPECT_TRUE(seen.open) << "the message closed the dialog";
    EXPECT_EQ(seen.selected.toStdString(), wrong.toStdString());
    EXPECT_TRUE(seen.fieldFocused);
    EXPECT_EQ(seen.afterKey.toStdString(), "i") << "the key typed after the message went elsewhere";
    EXPECT_FALSE(f.w->markIn.has_value()) << "a key typed for the dialog set a mark";
    EXPECT_FALSE(f.w->lblMessage->text().contains("mark"));
    // The corrected path was taken.
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(d.edtOpenFolder->text().toStdString(), card.toStdString());
    ASSERT_TRUE(f.Listed());
    // The sample card lists three recordings.
    EXPECT_EQ(f.Rows(), 3);
    EXPECT_TRUE(f.errors.isEmpty()) << f.errors.join("|").toStdString();
}
