// In each interface language, a person goes through the window: its main
// states, its menus, the media dialog with its choosers, field menu and
// message, the repair's menu, question and statuses, and the export menus and
// dialogs with the copy's chooser and question. Every text seen must come
// from the language tables or the toolkit's own translation (numbers, units
// and file names aside). Each state is kept as a screenshot per language.
#include "../catalogue/catalogue_fixture.h"
#include "../support/sample_card.h"
#include "../support/screenshots.h"
#include "../support/user_input.h"
#include "../support/wait_until.h"
#include "app/main_window.h"
#include "app/toolkit_translations.h"
#include "platform/drives_fake.h"
#include "settings/texts_window.h"
#include "text_walk.h"

#include <QDir>
#include <QFileDialog>
#include <QTest>
#include <gtest/gtest.h>
#include <set>

namespace tavolix::test {
namespace fs = std::filesystem;

namespace {

const char* const kLanguages[] = {"ENG", "JAP", "KOR"};

// A card folder: the sample recordings (two normal, one emergency) and a
// copy of one cut in its media data, as a power cut leaves it.
struct WalkCard {
    TreeDir dir;
    fs::path folder = dir.Path() / "card";
    fs::path cut = folder / "NORMAL" / "20230401_150300_0004.MP4";
    WalkCard() {
        fs::copy(SampleCard(), folder, fs::copy_options::recursive);
        const fs::path whole = folder / "NORMAL" / "20230401_150000_0001.MP4";
        fs::copy_file(whole, cut);
        fs::resize_file(cut, fs::file_size(whole) / 2);
    }
};

// The window as the program makes it (its message boxes and choosers are the
// real ones), in a program folder of its own, without the web map.
struct WalkWindow {
    TreeDir program;
    std::shared_ptr<FakeDriveSystem> drives = std::make_shared<FakeDriveSystem>();
    std::shared_ptr<FakeDriveEvents> events = std::make_shared<FakeDriveEvents>();
    std::unique_ptr<TfrmMain> w;

    explicit WalkWindow(const std::string& lang) {
        fs::create_directories(program.Path() / "env");
        std::ofstream(program.Path() / "env" / "conf.ini") << "[LANG]\nDEFAULT=" << lang << "\n";
        // As the program's start names itself (the message boxes' title).
        QApplication::setApplicationName(TfrmMain::kProgramName);
        ProgramEnv env = MakeDesktopEnv(program.Folder());
        env.createMap = {};
        w = std::make_unique<TfrmMain>(env);
        w->UseDriveServices(drives, events);
        w->show();
        // The start's settings come from a worker; a load before them would
        // be replaced by the start's own.
        WaitUntil([&] { return w->Started() || w->FirstShowFailed(); });
        // The toolkit's translations are read on a worker at the start.
        WaitUntil([&] { return lang == "ENG" || w->toolkitTexts->Installed() == lang; });
    }
    ~WalkWindow() { w.reset(); }
};

// What one language's walk saw that no table or translation gave.
struct Walk {
    explicit Walk(std::string code) : lang(std::move(code)), texts(lang) {}
    std::string lang;
    LanguageTexts texts;
    std::set<std::string> failures; // once each
    std::vector<std::string> states;

    void Check(const std::vector<SeenText>& seen) {
        for (const SeenText& t : seen) {
            if (!texts.Allowed(t.text)) {
                failures.insert(t.where + ": \"" + t.text.toStdString() + "\"");
            }
        }
    }
    std::string Name(const std::string& state) const {
        std::string code = lang;
        std::transform(code.begin(), code.end(), code.begin(), ::tolower);
        return "lang-" + code + "-" + state;
    }
    void Window(QWidget* root, const std::string& state) {
        Check(VisibleTexts(root, lang + " " + state));
        SaveScreenshot(root->window(), QString::fromStdString(Name(state)));
        states.push_back(state);
    }
    void Menu(QMenu* menu, const std::string& state) {
        std::vector<SeenText> seen;
        MenuTexts(menu, lang + " " + state, seen);
        Check(seen);
        SaveScreenshot(menu, QString::fromStdString(Name(state)));
        states.push_back(state);
    }
    std::string Reached() const {
        std::string out;
        for (const std::string& s : states) {
            out += " " + s;
        }
        return out;
    }
    std::string Report() const {
        std::string out;
        for (const std::string& f : failures) {
            out += "\n  " + f;
        }
        return out;
    }
};

// The popup menu that is open now, once it is.
QMenu* OpenPopup() {
    QMenu* menu = nullptr;
    WaitUntil(
        [&] {
            menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            return menu && menu->isVisible();
        },
        5000);
    return menu;
}

void ClosePopups() {
    while (QWidget* popup = QApplication::activePopupWidget()) {
        popup->close();
        QApplication::processEvents();
    }
}

// A click through the window, where a context menu is asked for.
void ClickInWindow(QWidget* widget, QPoint at, Qt::MouseButton button) {
    QTest::mouseClick(widget->window()->windowHandle(), button, {},
                      widget->mapTo(widget->window(), at));
}

void RightClickRow(TfrmMain& w, int row) {
    const QRect cell = w.grdFiles->visualRect(w.grdFilesModel->index(row, TfrmMain::colFileName));
    ClickInWindow(w.grdFiles->viewport(), cell.center(), Qt::RightButton);
}

int RowOf(TfrmMain& w, const fs::path& file) {
    for (int r = 0; r < w.GridRowCount(); ++r) {
        if (w.RowPath(r) == file.string()) {
            return r;
        }
    }
    return -1;
}

// Walks a dialog that opens and closes it again: Escape, as a person leaves it.
void WalkAndLeave(Walk& walk, QWidget* modal, const std::string& state) {
    walk.Window(modal, state);
    QTest::keyClick(modal->windowHandle(), Qt::Key_Escape);
    if (modal->isVisible()) {
        modal->close();
    }
}

// A chooser's list is read in the background: it is walked with its files.
void WaitForListing(QFileDialog* chooser) {
    auto* view = chooser->findChild<QAbstractItemView*>("listView");
    WaitUntil([&] { return view && view->model()->rowCount(view->rootIndex()) > 0; }, 3000);
}

// Loads the card by the media button, typing its folder, and waits until its
// first recording plays; the dialog, its choosers, its field menu and the
// message about a wrong path are walked on the way.
void LoadCardThroughTheDialog(Walk& walk, TfrmMain& w, const fs::path& folder) {
    TfrmMediaSelect& d = *w.frmMediaSelect;
    const QString card = QString::fromStdString(folder.string());
    ModalWatcher user([&](QWidget* modal) {
        if (auto* chooser = qobject_cast<QFileDialog*>(modal)) {
            WaitForListing(chooser);
            WalkAndLeave(walk, chooser,
                         chooser->fileMode() == QFileDialog::Directory ? "folder-chooser"
                                                                       : "file-chooser");
            return;
        }
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            walk.Window(box, "wrong-path-message");
            Answer(box, QMessageBox::Ok);
            return;
        }
        if (modal != &d) {
            WalkAndLeave(walk, modal, "unexpected-dialog");
            return;
        }
        walk.Window(&d, "media-dialog");
        ClickInWindow(d.edtOpenFolder, d.edtOpenFolder->rect().center(), Qt::RightButton);
        if (QMenu* menu = OpenPopup()) {
            walk.Menu(menu, "field-menu");
        }
        ClosePopups();
        Click(d.btnOpenFile);   // the file chooser, walked above
        Click(d.btnOpenFolder); // the folder chooser
        Click(d.edtOpenFolder);
        Press(Qt::Key_A, Qt::ControlModifier);
        Type(card + "/nowhere");
        Press(Qt::Key_Return); // the message, walked above
        Press(Qt::Key_A, Qt::ControlModifier);
        Type(card);
        Press(Qt::Key_Return);
        if (d.isVisible()) {
            d.reject();
        }
    });
    Click(w.btnOpenFolder);
    WaitUntil([&] { return w.playbackSequence.State() == SequenceState::Playing; });
}

} // namespace

TEST(LanguageWalk, MainWindowMediaDialogAndItsChoosers) {
    WalkCard card;
    for (const char* lang : kLanguages) {
        SCOPED_TRACE(lang);
        // The choosers open on the card's folder.
        QDir::setCurrent(QString::fromStdString(card.folder.string()));
        Walk walk{lang};
        ASSERT_TRUE(walk.texts.ToolkitLoaded()) << "the toolkit's translation files are missing";
        WalkWindow ww(lang);
        TfrmMain& w = *ww.w;
        walk.Window(&w, "start");

        Click(w.btnLanguage);
        if (QMenu* menu = OpenPopup()) {
            walk.Menu(menu, "language-menu");
        }
        ClosePopups();

        LoadCardThroughTheDialog(walk, w, card.folder);
        ASSERT_EQ(w.playbackSequence.State(), SequenceState::Playing)
            << "reached:" << walk.Reached() << walk.Report();
        ASSERT_EQ(w.GridRowCount(), 4);
        walk.Window(&w, "playing");
        Click(w.btnBright);
        walk.Window(&w, "picture-adjust");
        Click(w.btnBright);

        for (const char* state : {"media-dialog", "field-menu", "file-chooser", "folder-chooser",
                                  "wrong-path-message", "playing"}) {
            EXPECT_NE(std::find(walk.states.begin(), walk.states.end(), state), walk.states.end())
                << "not reached: " << state;
        }
        EXPECT_TRUE(walk.failures.empty()) << walk.Report();
    }
}

TEST(LanguageWalk, RepairMenuQuestionAndStatuses) {
    WalkCard card;
    for (const char* lang : kLanguages) {
        SCOPED_TRACE(lang);
        Walk walk{lang};
        WalkWindow ww(lang);
        TfrmMain& w = *ww.w;
        ModalWatcher user([&](QWidget* modal) {
            if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                walk.Window(box, "repair-question");
                Answer(box, QMessageBox::Yes);
                return;
            }
            WalkAndLeave(walk, modal, "unexpected-dialog");
        });
        w.prOpenPath(card.folder.string());
        ASSERT_TRUE(WaitUntil([&] { return !w.ListingRunning(); }));
        const int cutRow = RowOf(w, card.cut);
        ASSERT_GE(cutRow, 0);
        ASSERT_TRUE(WaitUntil([&] {
            return w.grdFilesModel->item(cutRow, TfrmMain::colType)->text() ==
                   w.LangText(kInterruptedKey);
        }));
        Click(w.btnStop);
        walk.Window(&w, "interrupted-row");

        RightClickRow(w, cutRow);
        if (QMenu* menu = OpenPopup()) {
            walk.Menu(menu, "row-menu-interrupted");
            auto* repair = menu->findChild<QAction*>("actRepairRecording");
            ASSERT_NE(repair, nullptr);
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(repair).center());
        }
        const fs::path copy = card.folder / "NORMAL" / "20230401_150300_0004_repaired.MP4";
        ASSERT_TRUE(WaitUntil([&] { return RowOf(w, copy) >= 0; }, 60000)) << "not repaired";
        ASSERT_TRUE(WaitUntil([&] { return !w.playbackSequence.TelemetryPending(); }));
        walk.Window(&w, "repaired");

        // Asked once: the cut row is passed over now, and says so.
        const int again = RowOf(w, card.cut);
        const QRect cell =
            w.grdFiles->visualRect(w.grdFilesModel->index(again, TfrmMain::colFileName));
        QTest::mouseDClick(w.grdFiles->viewport(), Qt::LeftButton, {}, cell.center());
        ASSERT_TRUE(WaitUntil([&] {
            return w.lblMessage->toolTip().startsWith(w.LangText(kPassedOverKey));
        })) << w.lblMessage->text().toStdString();
        walk.Window(&w, "passed-over");
        Click(w.btnStop);

        RightClickRow(w, RowOf(w, card.cut));
        if (QMenu* menu = OpenPopup()) {
            walk.Menu(menu, "row-menu-repaired");
        }
        ClosePopups();
        fs::remove(copy);
        EXPECT_EQ(user.Seen(), 1);
        EXPECT_TRUE(walk.failures.empty()) << walk.Report();
    }
}

// The export parts: the picture's and rows' menu, the marks' status, the
// clip and route dialogs, and the saved copy's chooser and question.
TEST(LanguageWalk, ExportMenusDialogsAndTheSavedCopy) {
    WalkCard card;
    TreeDir saved;
    for (const char* lang : kLanguages) {
        SCOPED_TRACE(lang);
        Walk walk{lang};
        WalkWindow ww(lang);
        TfrmMain& w = *ww.w;
        w.prOpenPath(card.folder.string());
        ASSERT_TRUE(
            WaitUntil([&] { return w.playbackSequence.State() == SequenceState::Playing; }));
        // A file of the playing recording's name where the copy goes.
        const fs::path playing = w.playbackSequence.FrontFile();
        saved.File(playing.filename().string(), 10, Local(2023, 1, 1, 0, 0, 0));
        const QString target = QString::fromStdString(saved.Path().string());
        ModalWatcher user([&](QWidget* modal) {
            if (auto* chooser = qobject_cast<QFileDialog*>(modal)) {
                WaitForListing(chooser);
                walk.Window(chooser, "copy-chooser");
                // The folder typed where the chooser has the keyboard.
                Press(Qt::Key_A, Qt::ControlModifier);
                Type(target);
                Press(Qt::Key_Return);
                if (chooser->isVisible()) {
                    chooser->reject();
                }
                return;
            }
            if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                walk.Window(box, "replace-question");
                Answer(box, QMessageBox::No);
                return;
            }
            WalkAndLeave(walk, modal, "export-dialog-" + std::to_string(walk.states.size()));
        });

        ClickInWindow(w.pnlFront, w.pnlFront->rect().center(), Qt::RightButton);
        if (QMenu* menu = OpenPopup()) {
            walk.Menu(menu, "picture-menu");
        }
        ClosePopups();
        Click(w.lblKMH); // the window, to type in
        Type("i");
        walk.Window(&w, "marked");

        RightClickRow(w, 0);
        if (QMenu* menu = OpenPopup()) {
            walk.Menu(menu, "row-menu");
            QTest::mouseClick(menu, Qt::LeftButton, {},
                              menu->actionGeometry(w.mnuExportClip).center());
        }
        ClosePopups();
        RightClickRow(w, 0);
        if (QMenu* menu = OpenPopup()) {
            QTest::mouseClick(menu, Qt::LeftButton, {},
                              menu->actionGeometry(w.mnuExportRoute).center());
        }
        ClosePopups();
        Click(w.btnSaveFront);
        WaitUntil([&] { return user.Seen() >= 4; }, 5000);
        for (const char* state :
             {"picture-menu", "marked", "row-menu", "copy-chooser", "replace-question"}) {
            EXPECT_NE(std::find(walk.states.begin(), walk.states.end(), state), walk.states.end())
                << "not reached: " << state;
        }
        EXPECT_GE(user.Seen(), 4) << "export dialogs, chooser and question";
        EXPECT_TRUE(walk.failures.empty()) << walk.Report();
    }
}

} // namespace tavolix::test
