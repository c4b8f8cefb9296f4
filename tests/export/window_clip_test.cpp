// Marks on the drive and the clip and route export from the window, on the
// sample card: keys, the context menus, the dialog, the status-area progress.
#include "../catalogue/window_fixture.h"
#include "app/export/clip_export_dialog.h"
#include "app/export/export_choices.h"
#include "app/export/export_status.h"
#include "app/export/window_stretch.h"
#include "clip_media.h"
#include "export/clip_export_job.h"
#include "export_fixture.h"
#include "player/ff_player.h"
#include "settings/texts_export.h"

#include "../support/sample_card.h"
#include "../support/screenshots.h"
#include "../support/slider_input.h"
#include "../support/wait_until.h"
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QToolButton>
#include <QXmlStreamReader>
#include <cmath>
#include <fstream>
#include <gtest/gtest.h>

using namespace tavolix;
using namespace tavolix::test;

namespace {

// A main window with the sample card loaded as a person would open it, plus hooks that stand in
// for the person at the export dialog and at the file chooser; every test here builds one and
// drives it only through keys, clicks and these hooks.
struct ClipWindow {
    WindowFixture f;
    TfrmMain& w = *f.w;
    TreeDir out;
    // Counts the front player's OnFileOpen signals from construction on.
    int opens = 0;
    // The signal is connected and the media dialog's answer is set before Load, so both are
    // already in place for whatever the load opens and asks.
    ClipWindow() {
        QObject::connect(w.playFront, &TFFPlayer::OnFileOpen, [this] { ++opens; });
        f.AcceptWith([](TfrmMediaSelect& d) {
            d.rdoOpenFolder->setChecked(true);
            d.edtOpenFolder->setText(QString::fromStdString(SampleCard()));
        });
        f.Load();
    }
    // Waits up to 60 s until the sequence plays `row`, its front file is that row's path, and its
    // last position in microseconds reaches `seconds`: PlayingAt(0, 0.1) needs LastPosition() >=
    // 100000. It returns false on timeout, so callers ASSERT on it.
    bool PlayingAt(int row, double seconds) {
        return WaitUntil(
            [&] {
                return w.playbackSequence.CurrentRow() == row &&
                       w.playbackSequence.FrontFile() == w.RowPath(row) &&
                       w.playbackSequence.LastPosition() >= seconds * 1e6;
            },
            60000);
    }
    void Key(Qt::Key key) { QTest::keyClick(w.pnlFront, key); }
    // The context menu of `source` (the picture or the grid) at `pos`, or
    // near its top.
    void OpenMenu(QWidget* source, std::optional<QPoint> pos = std::nullopt) {
        // A grid's mouse and context events arrive at its viewport, and visualRect positions are
        // in viewport coordinates, so the grid is addressed through its viewport.
        QWidget* at = source == w.grdFiles ? w.grdFiles->viewport() : source;
        // Without a point, the menu opens at the horizontal middle, 10 px below the top.
        const QPoint p = pos.value_or(QPoint(at->width() / 2, 10));
        QContextMenuEvent event(QContextMenuEvent::Mouse, p, at->mapToGlobal(p));
        QApplication::sendEvent(at, &event);
        // In gtest, an ASSERT inside a void helper returns only from the helper, so callers that
        // go on after a failed open will also fail their own checks.
        ASSERT_TRUE(WaitUntil([&] { return w.mnuClip->isVisible(); }, 5000));
    }
    // The context menu of `source`, then a click on `item`.
    void MenuItem(QWidget* source, QAction* item, std::optional<QPoint> pos = std::nullopt) {
        OpenMenu(source, pos);
        // A click on a disabled item would not trigger it, so the item must be enabled before the
        // click.
        ASSERT_TRUE(item->isEnabled());
        // The click lands in the middle of the item's own rectangle inside the open menu.
        QTest::mouseClick(w.mnuClip, Qt::LeftButton, {}, w.mnuClip->actionGeometry(item).center());
    }
    // A grid row's menu, then a click on `item`.
    void RowMenuItem(int row, QAction* item) {
        // The row's file-name cell; its centre is a viewport point, which matches how OpenMenu
        // addresses the grid.
        const QModelIndex cell = w.grdFilesModel->index(row, TfrmMain::colFileName);
        MenuItem(w.grdFiles, item, w.grdFiles->visualRect(cell).center());
    }
    // The next export dialog: `fill` sets its widgets, the file comes from
    // the chooser, then OK.
    void AnswerDialog(std::function<void(TClipExportDialog&)> fill, const std::string& chosen) {
        // Stands in for the file chooser: it records the folder it was started in and returns
        // `chosen` unchanged, whatever the filter.
        w.ChooseExportFile = [this, chosen](const std::string& start, const QString&) {
            startedIn = start;
            return std::optional<std::string>(chosen);
        };
        // Runs once per export: it shows the dialog, applies `fill`, clicks Browse so the chooser
        // hook supplies the file, reads the target, then clicks OK. The window learns from the
        // return value whether the dialog was accepted.
        w.RunExportDialog = [this, fill](TClipExportDialog& d) {
            d.show();
            fill(d);
            QTest::mouseClick(d.btnBrowse, Qt::LeftButton);
            // Read after Browse and before OK. The tooltip holds the whole path, while the label's
            // text may be shortened.
            shownTarget = d.lblTarget->toolTip().toStdString();
            QTest::mouseClick(d.buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
            // Reports whether the OK click left the dialog accepted.
            return d.result() == QDialog::Accepted;
        };
    }
    // Rows one and two selected, as a person does it: a click and a shift-click.
    void SelectFirstTwoRows() {
        // The centre of a row's file-name cell, in viewport coordinates.
        const auto cell = [&](int row) {
            return w.grdFiles->visualRect(w.grdFilesModel->index(row, TfrmMain::colFileName))
                .center();
        };
        // A plain click selects row one; the shift-click then extends the selection to row two.
        QTest::mouseClick(w.grdFiles->viewport(), Qt::LeftButton, {}, cell(0));
        QTest::mouseClick(w.grdFiles->viewport(), Qt::LeftButton, Qt::ShiftModifier, cell(1));
    }
    // The start folder passed to the chooser on its last call.
    std::string startedIn;
    // The whole target path the dialog showed after Browse.
    std::string shownTarget;
};

// A click on a radio button's circle, where a person clicks it.
void ClickRadio(QRadioButton* button) {
    // QTest clicks the widget's centre when no point is given; this click is 8 px from the left
    // edge, at half the height.
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(8, button->height() / 2));
}

// A click on the position bar's groove at `share` of its length.
void ClickBarAt(TTrackBar* bar, double share) {
    // The thumb's x at the minimum and at the maximum bound the groove. With left 10 and right
    // 210, a share of 0.7 clicks at x = 150.
    const int left = ThumbPoint(bar, bar->minimum()).x();
    const int right = ThumbPoint(bar, bar->maximum()).x();
    QTest::mouseClick(bar, Qt::LeftButton, {},
                      QPoint(left + int((right - left) * share), bar->height() / 2));
}

// An empty probe answer becomes -1, so a missing duration fails EXPECT_NEAR instead of making
// std::stod throw.
double Seconds(const std::string& text) {
    return text.empty() ? -1 : std::stod(text);
}

} // namespace

TEST(WindowClip, MarksAcrossTwoRecordingsExportAsOneClipOfTheMarkedLength) {
    ClipWindow c;
    TfrmMain& w = c.w;
    // The sample card's three recordings are rows 0 to 2.
    ASSERT_EQ(c.f.Rows(), 3);
    ASSERT_TRUE(c.PlayingAt(0, 0.1));
    // Duration is in microseconds; divided by 1e6 it gives seconds.
    const double firstLength = double(w.playbackSequence.Duration()) / 1e6;
    // Near the end of the first recording: in; early in the next one: out.
    ClickBarAt(w.trkBar, 0.7);
    // Waits for at least 0.65 of the length, a little under the 0.7 that was clicked.
    ASSERT_TRUE(c.PlayingAt(0, 0.65 * firstLength));
    c.Key(Qt::Key_I);
    ASSERT_TRUE(w.markIn);
    EXPECT_EQ(w.markIn->file, w.RowPath(0));
    // With only the in mark set, the bar marks from the in point to its own end.
    EXPECT_GT(w.trkBar->MarkedFrom(), w.trkBar->minimum());
    EXPECT_EQ(w.trkBar->MarkedTo(), w.trkBar->maximum());
    // No key is pressed here; playback runs on by itself into row 1, and the test waits until it
    // is 1 s in.
    ASSERT_TRUE(c.PlayingAt(1, 1.0)) << "playback went on to the next recording";
    c.Key(Qt::Key_O);
    ASSERT_TRUE(w.markOut);
    EXPECT_EQ(w.markOut->file, w.RowPath(1));
    // In the second recording the marked stretch runs from its start to the out mark.
    EXPECT_EQ(w.trkBar->MarkedFrom(), w.trkBar->minimum());
    EXPECT_GT(w.trkBar->MarkedTo(), w.trkBar->minimum());
    EXPECT_LT(w.trkBar->MarkedTo(), w.trkBar->maximum());
    // The clip length is the rest of the first recording plus the start of the second. For a
    // length of 8 s, in at 5.6 and out at 1.2, that gives 2.4 + 1.2 = 3.6 s.
    const double expected = firstLength - w.markIn->seconds + w.markOut->seconds;

    // Export with the time and speed at the top, at 720p, to a file chosen
    // without its extension.
    const std::string chosen = c.out.Folder() + "evidence";
    c.AnswerDialog(
        [](TClipExportDialog& d) {
            // With both marks set, the dialog offers the marked stretch as its source.
            EXPECT_TRUE(d.rdoMarks->isChecked());
            d.chkPosition->setChecked(false);
            // Index 1 of the edge and size lists is the choice that test
            // TheExportDialogKeepsItsChoices stores as TOP and 720P.
            d.cboEdge->setCurrentIndex(1);
            d.cboSize->setCurrentIndex(1);
        },
        chosen);
    c.MenuItem(w.pnlFront, w.mnuExportClip);
    // The chosen name had no extension, and the dialog shows it with .mp4 added.
    EXPECT_EQ(c.shownTarget, chosen + ".mp4");
    // Right after the menu returns, the progress bar and the cancel button are up while the export
    // is still running.
    EXPECT_TRUE(w.prbExport->isVisible());
    EXPECT_TRUE(w.btnCancelExport->isVisible());
    // Up to three minutes for the encode; the progress bar hides when the export ends.
    ASSERT_TRUE(WaitUntil([&] { return !w.prbExport->isVisible(); }, 180000));
    EXPECT_EQ(w.lblMessage->toolTip(), QString::fromStdString("Saved: " + chosen + ".mp4"));

    const std::string clip = chosen + ".mp4";
    ASSERT_TRUE(std::filesystem::exists(clip));
    // The duration of stream v:0 must be within 0.15 s of the marked length.
    EXPECT_NEAR(Seconds(StreamEntry(clip, "v:0", "duration")), expected, 0.15);
    EXPECT_EQ(StreamEntry(clip, "v:0", "height"), "720");
    EXPECT_EQ(StreamEntry(clip, "v:0", "codec_name"), "h264");
    // The next export starts in the folder of this one, kept in the settings.
    EXPECT_NE(c.f.Conf().find(c.out.Folder().substr(0, c.out.Folder().size() - 1)),
              std::string::npos);

    // The route of the same stretch as CSV from the grid's menu: a row per
    // second that overlaps the marked stretch.
    const std::string route = c.out.Folder() + "evidence.csv";
    // Index 2 of the format list, with a target file named .csv.
    c.AnswerDialog(
        [](TClipExportDialog& d) {
            EXPECT_TRUE(d.rdoMarks->isChecked());
            d.cboFormat->setCurrentIndex(2);
        },
        route);
    // The route comes from the grid's menu this time; the marks are still set, so Marks is chosen
    // again.
    c.MenuItem(w.grdFiles, w.mnuExportRoute);
    // There is no progress bar to wait on here; the test waits instead for the status tooltip to
    // name the saved file.
    ASSERT_TRUE(WaitUntil(
        [&] { return w.lblMessage->toolTip() == QString::fromStdString("Saved: " + route); },
        60000))
        << w.lblMessage->toolTip().toStdString();
    std::ifstream csv(route);
    int lines = 0;
    for (std::string line; std::getline(csv, line);) {
        // Blank lines, such as a trailing one, are not counted.
        lines += !line.empty();
    }
    // Whole seconds touched by the stretch. With length 8, in 5.6 and out 1.2: ceil(8) -
    // floor(5.6) = 3 rows (seconds 5, 6, 7), plus ceil(1.2) = 2 rows (seconds 0, 1), for 5 rows.
    const int seconds = int(std::ceil(firstLength) - std::floor(w.markIn->seconds)) +
                        int(std::ceil(w.markOut->seconds));
    EXPECT_EQ(lines - 1, seconds) << "a header and a row per second";
    // f.errors collects the error messages the window showed during the test.
    EXPECT_TRUE(c.f.errors.isEmpty()) << c.f.errors.join("\n").toStdString();
}

TEST(WindowClip, CancelLeavesNoFileAndTheWindowReady) {
    ClipWindow c;
    TfrmMain& w = c.w;
    ASSERT_TRUE(c.PlayingAt(0, 0.1));
    const std::string chosen = c.out.Folder() + "whole.mp4";
    // The whole recording is chosen, so the encode runs long enough to be cancelled.
    c.AnswerDialog([](TClipExportDialog& d) { ClickRadio(d.rdoRecording); }, chosen);
    c.MenuItem(w.pnlFront, w.mnuExportClip);
    // The cancel button is checked right after the menu returns, while the export is still
    // running.
    ASSERT_TRUE(w.btnCancelExport->isVisible());
    QTest::mouseClick(w.btnCancelExport, Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return !w.prbExport->isVisible(); }, 60000));
    EXPECT_EQ(w.lblMessage->text(), "Cancelled; whole.mp4 was not saved.");
    // The output folder must hold neither the clip nor any partial or temporary file.
    EXPECT_TRUE(std::filesystem::is_empty(c.out.Path())) << "no clip and no temporary file";
    // After the cancel, the job reports itself finished, so a new export can start.
    EXPECT_TRUE(w.clipJob->Finished());
}

TEST(WindowClip, RouteOfTheSelectedRowsParsesWithAPointPerSecond) {
    ClipWindow c;
    TfrmMain& w = c.w;
    ASSERT_TRUE(c.PlayingAt(0, 0.1));
    c.SelectFirstTwoRows();
    const std::string chosen = c.out.Folder() + "route.gpx";
    // The source is the selected rows: the first two, selected above.
    c.AnswerDialog([](TClipExportDialog& d) { ClickRadio(d.rdoRows); }, chosen);
    c.MenuItem(w.grdFiles, w.mnuExportRoute);
    ASSERT_TRUE(WaitUntil(
        [&] { return w.lblMessage->toolTip() == QString::fromStdString("Saved: " + chosen); },
        60000))
        << w.lblMessage->toolTip().toStdString();

    std::ifstream in(chosen);
    // The whole file is read into one string for the XML reader.
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    QXmlStreamReader xml(QByteArray::fromStdString(text));
    int points = 0;
    int tracks = 0;
    while (!xml.atEnd()) {
        // Counts start tags only. Each trk opens a track and each trkpt is one point.
        if (xml.readNext() == QXmlStreamReader::StartElement) {
            points += xml.name() == QLatin1String("trkpt");
            tracks += xml.name() == QLatin1String("trk");
        }
    }
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    // One track per selected recording.
    EXPECT_EQ(tracks, 2);
    EXPECT_EQ(points, 16) << "two recordings of eight seconds, a fix a second";
}

TEST(WindowClip, NothingIsExportedIntoTheScratchFolder) {
    ClipWindow c;
    TfrmMain& w = c.w;
    ASSERT_TRUE(c.PlayingAt(0, 0.1));
    // The scratch folder beside the program; an export target inside it must be refused.
    const std::string scratch = w.gstrExePath + "temp/";
    // Both kinds of export are tried against the same refused target.
    for (QAction* item : {w.mnuExportClip, w.mnuExportRoute}) {
        SCOPED_TRACE(item->text().toStdString());
        // Cleared on each pass, so the count below belongs to this item alone.
        c.f.errors.clear();
        const std::string chosen = scratch + "kept.out";
        c.AnswerDialog([](TClipExportDialog& d) { ClickRadio(d.rdoRecording); }, chosen);
        c.MenuItem(w.pnlFront, item);
        // Exactly one error, and no progress bar, because the export never started.
        EXPECT_EQ(c.f.errors.size(), 1);
        EXPECT_FALSE(w.prbExport->isVisible());
        // Lets any queued work run before checking that no file appeared.
        QApplication::processEvents();
        EXPECT_FALSE(std::filesystem::exists(chosen));
    }
}

TEST(WindowClip, MarksFromARowsMenuGoToThatRow) {
    ClipWindow c;
    TfrmMain& w = c.w;
    ASSERT_EQ(c.f.Rows(), 3);
    // Playing at least 1 s into row 0, so a mark set on this row later lies well past its start.
    ASSERT_TRUE(c.PlayingAt(0, 1.0));
    // The third recording's file name, as the status line shows it.
    const QString third = QString::fromStdString(std::filesystem::path(w.RowPath(2)).filename());

    // A row not playing: in at its start, out at its end.
    c.RowMenuItem(2, w.mnuMarkIn);
    ASSERT_TRUE(w.markIn);
    EXPECT_EQ(w.markIn->file, w.RowPath(2));
    // A row that is not playing takes its in mark at its start.
    EXPECT_EQ(w.markIn->seconds, 0);
    EXPECT_EQ(w.lblMessage->text(), "In mark: " + third + " at 0.0 s");
    c.RowMenuItem(2, w.mnuMarkOut);
    ASSERT_TRUE(w.markOut);
    EXPECT_EQ(w.markOut->file, w.RowPath(2));
    // An out mark at a row's end is stored as infinity, not as a length.
    EXPECT_TRUE(std::isinf(w.markOut->seconds));
    EXPECT_EQ(w.lblMessage->text(), "Out mark: the end of " + third);
    int errorKey = 0;
    // Marks as the source give a single piece, the third recording, from 0 to its end. errorKey is
    // only an out parameter here.
    exporting::Stretch stretch =
        window_export::ChosenStretch(w, TClipExportDialog::Source::Marks, &errorKey);
    ASSERT_EQ(stretch.size(), 1u);
    EXPECT_EQ(stretch[0].file, w.RowPath(2));
    EXPECT_EQ(stretch[0].from, 0);
    EXPECT_TRUE(std::isinf(stretch[0].to));

    // The row playing: where it plays now. The stretch then runs from there
    // to the end of the third recording.
    const double before = double(w.playbackSequence.LastPosition()) / 1e6;
    c.RowMenuItem(0, w.mnuMarkIn);
    ASSERT_TRUE(w.markIn);
    EXPECT_EQ(w.markIn->file, w.RowPath(0));
    // The mark is taken where playback is now, which is at or after the position read just before.
    EXPECT_GE(w.markIn->seconds, before);
    EXPECT_GT(w.markIn->seconds, 0.5);
    EXPECT_GT(w.trkBar->MarkedFrom(), w.trkBar->minimum());
    EXPECT_EQ(w.trkBar->MarkedTo(), w.trkBar->maximum());
    stretch = window_export::ChosenStretch(w, TClipExportDialog::Source::Marks, &errorKey);
    // The in mark is now on row 0 and the out mark is still at the end of row 2, so the stretch
    // spans all three recordings.
    ASSERT_EQ(stretch.size(), 3u);
    EXPECT_EQ(stretch[0].from, w.markIn->seconds);
    EXPECT_TRUE(std::isinf(stretch[2].to));

    // Clear marks: off the bar and the status line.
    c.RowMenuItem(1, w.mnuClearMarks);
    EXPECT_FALSE(w.markIn);
    EXPECT_FALSE(w.markOut);
    // MarkedTo below MarkedFrom is how the bar shows that nothing is marked.
    EXPECT_LT(w.trkBar->MarkedTo(), w.trkBar->MarkedFrom());
    EXPECT_EQ(w.lblMessage->text(), "");
    c.OpenMenu(w.pnlFront);
    // With no marks, the picture's menu offers Clear marks disabled.
    EXPECT_FALSE(w.mnuClearMarks->isEnabled());
    // Closed so the next row menu can open.
    w.mnuClip->close();

    // A mark, then the card loaded anew: the mark and its text go.
    c.RowMenuItem(1, w.mnuMarkIn);
    ASSERT_TRUE(w.markIn);
    // Loading the card again drops the marks and their status text.
    c.f.Load();
    ASSERT_EQ(c.f.Rows(), 3);
    EXPECT_FALSE(w.markIn);
    EXPECT_FALSE(w.lblMessage->text().startsWith("In mark")) << w.lblMessage->text().toStdString();
    EXPECT_TRUE(c.f.errors.isEmpty());
}

TEST(WindowClip, MenusAndDialogsSpeakTheChosenLanguageAndFollowItsChange) {
    struct Case {
        // A pointer to the TfrmMain member that holds the language menu item, used through
        // `w.*item`.
        QAction* TfrmMain::*item;
        const char* lang;
        std::vector<const char*> menu; // in, out, clear, clip, route
    };
    const Case cases[] = {
        {&TfrmMain::mnuJap,
         "JAP",
         {"ここをイン点に設定", "ここをアウト点に設定", "イン点・アウト点をクリア",
          "クリップを書き出す…", "ルートを書き出す…"}},
        {&TfrmMain::mnuKor,
         "KOR",
         {"여기를 시작 지점으로 설정", "여기를 끝 지점으로 설정", "시작·끝 지점 지우기",
          "클립 내보내기…", "경로 내보내기…"}},
        {&TfrmMain::mnuEng,
         "ENG",
         {"Set in mark here", "Set out mark here", "Clear marks", "Export clip…", "Export route…"}},
    };
    ClipWindow c;
    TfrmMain& w = c.w;
    ASSERT_TRUE(c.PlayingAt(0, 0.1));
    // A mark's text on the status line is said again in each language.
    c.Key(Qt::Key_I);
    ASSERT_TRUE(w.markIn);
    // The in mark's file name and its seconds to one decimal, the two arguments of the status
    // text.
    const QString name = QString::fromStdString(std::filesystem::path(w.markIn->file).filename());
    const QString seconds = QString::number(w.markIn->seconds, 'f', 1);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.lang);
        (w.*k.item)->trigger(); // the language menu's item
        // The text table of the chosen language.
        const TLangTable& table = *TableFor(w.gstlTables, k.lang);
        const auto text = [&](int key) { return QString::fromStdString(table.Value(key)); };
        // The status line is rebuilt in the new language with the same file and time.
        EXPECT_EQ(w.lblMessage->text(), text(kInMarkStatusKey).arg(name, seconds));

        // The menus, with the keys of the marks beside their items.
        c.OpenMenu(w.pnlFront);
        // The items, in the same order as the strings in each case.
        const QAction* items[] = {w.mnuMarkIn, w.mnuMarkOut, w.mnuClearMarks, w.mnuExportClip,
                                  w.mnuExportRoute};
        for (std::size_t i = 0; i < k.menu.size(); ++i) {
            EXPECT_EQ(items[i]->text(), QString::fromUtf8(k.menu[i]));
        }
        EXPECT_EQ(w.mnuMarkIn->shortcut(), QKeySequence(Qt::Key_I));
        w.mnuClip->close();

        // Both dialogs: every text from the table of the language.
        for (QAction* item : {w.mnuExportClip, w.mnuExportRoute}) {
            QStringList shown;
            bool looked = false;
            // Collects every visible text except the Browse button's text and the target label,
            // then cancels. Returning false means no export runs.
            w.RunExportDialog = [&](TClipExportDialog& d) {
                d.show();
                for (const QAbstractButton* b : d.findChildren<QAbstractButton*>()) {
                    if (b != d.btnBrowse) {
                        shown << b->text();
                    }
                }
                for (const QLabel* l : d.findChildren<QLabel*>()) {
                    if (l != d.lblTarget) {
                        shown << l->text();
                    }
                }
                for (const QComboBox* box : d.findChildren<QComboBox*>()) {
                    for (int i = 0; i < box->count(); ++i) {
                        shown << box->itemText(i);
                    }
                }
                shown << d.windowTitle() << d.btnBrowse->toolTip();
                if (item == w.mnuExportClip) {
                    // One screenshot per language, of the clip dialog only.
                    EXPECT_FALSE(SaveScreenshot(&d, QString("export-dialog-") + k.lang).isEmpty());
                }
                looked = true;
                QTest::mouseClick(d.buttons->button(QDialogButtonBox::Cancel), Qt::LeftButton);
                return false;
            };
            c.MenuItem(w.pnlFront, item);
            // Checks that the hook ran, so an empty `shown` cannot pass unnoticed.
            ASSERT_TRUE(looked);
            QStringList tableTexts;
            for (const std::string& line : table.Lines()) {
                // Each table line "key=value" contributes its value. A line without '=' gives npos
                // + 1, which is 0, so the whole line is kept.
                tableTexts << QString::fromStdString(line.substr(line.find('=') + 1));
            }
            // Names of formats and sizes are the same in every language.
            tableTexts << "720p"
                       << "GPX"
                       << "KML"
                       << "CSV";
            for (const QString& t : shown) {
                // Every text shown must come from the language's table or from the fixed names
                // above.
                EXPECT_TRUE(tableTexts.contains(t)) << t.toStdString();
            }
            // The dialog's title key depends on which menu item opened it.
            const int title = item == w.mnuExportClip ? kExportClipMenuKey : kExportRouteMenuKey;
            EXPECT_TRUE(shown.contains(text(title)));
            EXPECT_TRUE(shown.contains(text(158))); // OK
            EXPECT_TRUE(shown.contains(text(159))); // Cancel
            EXPECT_TRUE(shown.contains(text(kWholeRecordingKey)));
        }
    }
}

TEST(WindowClip, TheExportDialogKeepsItsChoicesTheMomentTheyChange) {
    ClipWindow c;
    TfrmMain& w = c.w;
    ASSERT_TRUE(c.PlayingAt(0, 0.1));
    // Changed as a person does: clicks on the boxes, arrow keys on the lists;
    // each change is in the settings file before the dialog is left.
    w.RunExportDialog = [&](TClipExportDialog& d) {
        d.show();
        // The first dialog offers the default choices.
        EXPECT_EQ(d.Choices(), ExportChoices{});
        // The click lands on the box, 8 px in at half its height.
        QTest::mouseClick(d.chkG, Qt::LeftButton, {}, QPoint(8, d.chkG->height() / 2));
        // Checked inside the dialog, so each choice must be written the moment it changes.
        EXPECT_NE(c.f.Conf().find("GVALUES=1"), std::string::npos) << c.f.Conf();
        QTest::mouseClick(d.chkSpeed, Qt::LeftButton, {}, QPoint(8, d.chkSpeed->height() / 2));
        EXPECT_NE(c.f.Conf().find("SPEED=0"), std::string::npos);
        // The down arrow moves the list from its default to index 1.
        QTest::keyClick(d.cboEdge, Qt::Key_Down);
        EXPECT_NE(c.f.Conf().find("EDGE=TOP"), std::string::npos);
        QTest::keyClick(d.cboSize, Qt::Key_Down);
        EXPECT_NE(c.f.Conf().find("SIZE=720P"), std::string::npos);
        // Cancel does not undo the choices already stored, as the next dialog shows.
        QTest::mouseClick(d.buttons->button(QDialogButtonBox::Cancel), Qt::LeftButton);
        return false;
    };
    c.MenuItem(w.pnlFront, w.mnuExportClip);
    std::optional<ExportChoices> offered;
    w.RunExportDialog = [&](TClipExportDialog& d) {
        // This dialog is never shown; its widgets are read just as they were set up.
        offered = d.Choices();
        EXPECT_TRUE(d.chkG->isChecked());
        EXPECT_FALSE(d.chkSpeed->isChecked());
        EXPECT_EQ(d.cboEdge->currentIndex(), 1);
        return false;
    };
    c.MenuItem(w.pnlFront, w.mnuExportClip);
    ASSERT_TRUE(offered);
    ExportChoices expected;
    expected.gValues = true;
    expected.speed = false;
    expected.edge = exporting::OverlayEdge::Top;
    expected.size = exporting::ClipSize::Hd720;
    EXPECT_EQ(*offered, expected);

    // The route's format, and the file it suggests with it.
    w.RunExportDialog = [&](TClipExportDialog& d) {
        d.show();
        // From the default format, one step down is KML.
        QTest::keyClick(d.cboFormat, Qt::Key_Down);
        EXPECT_NE(c.f.Conf().find("FORMAT=KML"), std::string::npos);
        return false;
    };
    c.MenuItem(w.pnlFront, w.mnuExportRoute);
    w.RunExportDialog = [&](TClipExportDialog& d) {
        // The next dialog opens with KML chosen and suggests a file ending in .kml.
        EXPECT_EQ(d.Format(), exporting::RouteFormat::Kml);
        EXPECT_TRUE(d.lblTarget->toolTip().endsWith(".kml"))
            << d.lblTarget->toolTip().toStdString();
        offered = d.Choices();
        return false;
    };
    c.MenuItem(w.pnlFront, w.mnuExportRoute);
    EXPECT_EQ(offered->format, exporting::RouteFormat::Kml);
}

TEST(WindowClip, TheFileFieldKeepsTheStartAndTheNameOfALongPath) {
    ClipWindow c;
    TfrmMain& w = c.w;
    ASSERT_TRUE(c.PlayingAt(0, 0.1));
    std::string chosen = c.out.Folder();
    // Twelve long folder names make the path far wider than the label.
    for (int i = 0; i < 12; ++i) {
        chosen += "a folder with a long name " + std::to_string(i) + "/";
    }
    chosen += "drive to the coast.gpx";
    QString shown, whole;
    w.ChooseExportFile = [&](const std::string&, const QString&) {
        return std::optional<std::string>(chosen);
    };
    w.RunExportDialog = [&](TClipExportDialog& d) {
        d.show();
        QTest::mouseClick(d.btnBrowse, Qt::LeftButton);
        shown = d.lblTarget->text();
        whole = d.lblTarget->toolTip();
        // The label's text, once shortened, fits inside its contents width.
        EXPECT_LE(d.lblTarget->fontMetrics().horizontalAdvance(shown),
                  d.lblTarget->contentsRect().width());
        // Target still returns the whole path; only the label's text is shortened.
        EXPECT_EQ(d.Target(), chosen);
        return false;
    };
    c.MenuItem(w.pnlFront, w.mnuExportRoute);
    EXPECT_EQ(whole, QString::fromStdString(chosen));
    // The shortened text keeps the first 12 characters of the output folder and the whole file
    // name, with an ellipsis (U+2026) in between.
    EXPECT_TRUE(shown.startsWith(QString::fromStdString(c.out.Folder().substr(0, 12))))
        << shown.toStdString();
    EXPECT_TRUE(shown.endsWith("drive to the coast.gpx")) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
}

TEST(ExportChoices, ReadKeepsDefaultsForWhatIsMissingOrUnknownAndStoreWritesOnlyChanges) {
    TreeDir dir;
    TIniFile ini(dir.Path() / "conf.ini");
    // With no file yet, reading gives the defaults.
    EXPECT_EQ(ReadExportChoices(ini), ExportChoices{}); // no file yet
    struct Case {
        const char* file;
        ExportChoices expected;
    };
    ExportChoices topKml;
    topKml.edge = exporting::OverlayEdge::Top;
    topKml.format = exporting::RouteFormat::Kml;
    ExportChoices noOverlay;
    noOverlay.overlay = false;
    noOverlay.gValues = true;
    noOverlay.size = exporting::ClipSize::Hd720;
    // One case per situation: only another section; known values; values read back as defaults
    // wherever they are unknown, malformed or empty.
    const Case cases[] = {
        {"[LANG]\nDEFAULT=ENG\n", ExportChoices{}},
        {"[EXPORT]\nEDGE=TOP\nFORMAT=KML\n", topKml},
        {"[EXPORT]\nOVERLAY=0\nGVALUES=1\nSIZE=720P\n", noOverlay},
        {"[EXPORT]\nOVERLAY=yes\nEDGE=LEFT\nSIZE=4K\nFORMAT=SHP\nSPEED=\n", ExportChoices{}},
    };
    for (const Case& k : cases) {
        // The temporary stream writes and closes at the end of the statement, before the file is
        // read.
        std::ofstream(ini.FileName()) << k.file;
        EXPECT_EQ(ReadExportChoices(ini), k.expected) << k.file;
    }

    // One choice changed: one key written, the rest of the file as it was.
    std::ofstream(ini.FileName()) << "[LANG]\nDEFAULT=KOR\n";
    // Defaults are stored first, giving the snapshot the later change is compared with.
    StoreExportChoices(ini, ExportChoices{});
    EXPECT_EQ(ReadExportChoices(ini), ExportChoices{});
    std::ifstream before(ini.FileName());
    const std::string stored((std::istreambuf_iterator<char>(before)), {});
    ExportChoices changed;
    changed.position = false;
    StoreExportChoices(ini, changed);
    std::ifstream after(ini.FileName());
    std::string now((std::istreambuf_iterator<char>(after)), {});
    EXPECT_EQ(ReadExportChoices(ini), changed);
    const auto at = now.find("POSITION=0");
    ASSERT_NE(at, std::string::npos) << now;
    // "POSITION=0" is 10 characters. Putting back "POSITION=1" must give the earlier file byte for
    // byte, so that value was stored before and only it changed.
    now.replace(at, 10, "POSITION=1");
    EXPECT_EQ(now, stored);
    // The other section's value survives both stores.
    EXPECT_NE(now.find("DEFAULT=KOR"), std::string::npos);
}

TEST(WindowClip, ARecordingIsNotWrittenOverAndAGapIsShownWithItsLength) {
    ClipWindow c;
    TfrmMain& w = c.w;
    ASSERT_TRUE(c.PlayingAt(0, 0.1));
    // The first two rows, recorded a minute apart.
    c.SelectFirstTwoRows();
    const std::string first = w.RowPath(0);
    const std::string second = w.RowPath(1);
    const auto name = [](const std::string& path) {
        return std::filesystem::path(path).filename().string();
    };

    // The second recording chosen as the clip, by another spelling of its
    // name: refused, and the recording as it was.
    const std::filesystem::path p(second);
    // A "." step names the same file under another spelling.
    const std::string sameFile = (p.parent_path() / "." / p.filename()).string();
    const std::string before = ReadBytes(second);
    bool asked = false;
    // The hook records that it was asked; the assignment's value, true, would allow the replace.
    w.ConfirmReplace = [&](const std::vector<std::string>&) { return asked = true; };
    c.AnswerDialog([](TClipExportDialog& d) { ClickRadio(d.rdoRows); }, sameFile);
    c.MenuItem(w.grdFiles, w.mnuExportClip);
    // Exactly one error, and it is the refusal itself.
    ASSERT_EQ(c.f.errors.size(), 1) << w.lblMessage->toolTip().toStdString();
    EXPECT_EQ(c.f.errors[0].toStdString(),
              sameFile +
                  " is one of the recordings being exported. Choose another file to save to.");
    // The refusal comes before any question of replacing the file.
    EXPECT_FALSE(asked) << "no question of replacing it";
    EXPECT_FALSE(w.prbExport->isVisible());
    // The recording's bytes are the same as before the attempt.
    EXPECT_TRUE(ReadBytes(second) == before);

    // A new file: exported, with the minute's gap between them shown.
    const std::string chosen = c.out.Folder() + "two.mp4";
    c.AnswerDialog([](TClipExportDialog& d) { ClickRadio(d.rdoRows); }, chosen);
    c.MenuItem(w.grdFiles, w.mnuExportClip);
    ASSERT_TRUE(WaitUntil([&] { return !w.prbExport->isVisible(); }, 180000));
    EXPECT_EQ(w.lblMessage->toolTip(), QString::fromStdString("Saved: " + chosen))
        << w.lblMessage->toolTip().toStdString();
    // One message, about the gap between the two recordings.
    ASSERT_EQ(c.f.messages.size(), 1);
    // The second recording starts 60 s after the first, and the first lasts 8 s, so 52 s are
    // missing.
    EXPECT_EQ(c.f.messages[0].toStdString(), "52 s are missing between " + name(first) + " and " +
                                                 name(second) +
                                                 ": the clip joins recordings that are not one "
                                                 "drive.");
    // The refusal's error from the first attempt is still the only one; errors were not cleared in
    // between.
    EXPECT_EQ(c.f.errors.size(), 1);
    EXPECT_TRUE(std::filesystem::exists(chosen));
}
