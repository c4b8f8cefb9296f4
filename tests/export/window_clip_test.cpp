// Marks on the drive and the clip and route export from the window, on the
// sample card: keys, the context menus, the dialog, the status-area progress.
#include "../catalogue/window_fixture.h"
#include "app/export/clip_export_dialog.h"
#include "clip_media.h"
#include "export/clip_export_job.h"
#include "player/ff_player.h"

#include "../support/sample_card.h"
#include "../support/slider_input.h"
#include "../support/wait_until.h"
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QXmlStreamReader>
#include <cmath>
#include <fstream>
#include <gtest/gtest.h>

using namespace tavolix;
using namespace tavolix::test;

namespace {

struct ClipWindow {
    WindowFixture f;
    TfrmMain& w = *f.w;
    TreeDir out;
    int opens = 0;
    ClipWindow() {
        QObject::connect(w.playFront, &TFFPlayer::OnFileOpen, [this] { ++opens; });
        f.AcceptWith([](TfrmMediaSelect& d) {
            d.rdoOpenFolder->setChecked(true);
            d.edtOpenFolder->setText(QString::fromStdString(SampleCard()));
        });
        f.Load();
    }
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
    // The context menu of `source` (the picture or the grid), then a click on `item`.
    void MenuItem(QWidget* source, QAction* item) {
        QWidget* at = source == w.grdFiles ? w.grdFiles->viewport() : source;
        const QPoint pos(at->width() / 2, 10);
        QContextMenuEvent event(QContextMenuEvent::Mouse, pos, at->mapToGlobal(pos));
        QApplication::sendEvent(at, &event);
        ASSERT_TRUE(WaitUntil([&] { return w.mnuClip->isVisible(); }, 5000));
        ASSERT_TRUE(item->isEnabled());
        QTest::mouseClick(w.mnuClip, Qt::LeftButton, {}, w.mnuClip->actionGeometry(item).center());
    }
    // The next export dialog: `fill` sets its widgets, the file comes from
    // the chooser, then OK.
    void AnswerDialog(std::function<void(TClipExportDialog&)> fill, const std::string& chosen) {
        w.ChooseExportFile = [this, chosen](const std::string& start, const QString&) {
            startedIn = start;
            return std::optional<std::string>(chosen);
        };
        w.RunExportDialog = [this, fill](TClipExportDialog& d) {
            d.show();
            fill(d);
            QTest::mouseClick(d.btnBrowse, Qt::LeftButton);
            shownTarget = d.edtTarget->text().toStdString();
            QTest::mouseClick(d.buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
            return d.result() == QDialog::Accepted;
        };
    }
    std::string startedIn;
    std::string shownTarget;
};

// A click on the position bar's groove at `share` of its length.
void ClickBarAt(TTrackBar* bar, double share) {
    const int left = ThumbPoint(bar, bar->minimum()).x();
    const int right = ThumbPoint(bar, bar->maximum()).x();
    QTest::mouseClick(bar, Qt::LeftButton, {},
                      QPoint(left + int((right - left) * share), bar->height() / 2));
}

double Seconds(const std::string& text) {
    return text.empty() ? -1 : std::stod(text);
}

} // namespace

TEST(WindowClip, MarksAcrossTwoRecordingsExportAsOneClipOfTheMarkedLength) {
    ClipWindow c;
    TfrmMain& w = c.w;
    ASSERT_EQ(c.f.Rows(), 3);
    ASSERT_TRUE(c.PlayingAt(0, 0.1));
    const double firstLength = double(w.playbackSequence.Duration()) / 1e6;
    // Near the end of the first recording: in; early in the next one: out.
    ClickBarAt(w.trkBar, 0.7);
    ASSERT_TRUE(c.PlayingAt(0, 0.65 * firstLength));
    c.Key(Qt::Key_I);
    ASSERT_TRUE(w.markIn);
    EXPECT_EQ(w.markIn->file, w.RowPath(0));
    EXPECT_GT(w.trkBar->MarkedFrom(), w.trkBar->minimum());
    EXPECT_EQ(w.trkBar->MarkedTo(), w.trkBar->maximum());
    ASSERT_TRUE(c.PlayingAt(1, 1.0)) << "playback went on to the next recording";
    c.Key(Qt::Key_O);
    ASSERT_TRUE(w.markOut);
    EXPECT_EQ(w.markOut->file, w.RowPath(1));
    // In the second recording the marked stretch runs from its start to the out mark.
    EXPECT_EQ(w.trkBar->MarkedFrom(), w.trkBar->minimum());
    EXPECT_GT(w.trkBar->MarkedTo(), w.trkBar->minimum());
    EXPECT_LT(w.trkBar->MarkedTo(), w.trkBar->maximum());
    const double expected = firstLength - w.markIn->seconds + w.markOut->seconds;

    // Export with the time and speed at the top, at 720p, to a file chosen
    // without its extension.
    const std::string chosen = c.out.Folder() + "evidence";
    c.AnswerDialog(
        [](TClipExportDialog& d) {
            EXPECT_TRUE(d.rdoMarks->isChecked());
            d.chkPosition->setChecked(false);
            d.cboEdge->setCurrentIndex(1);
            d.cboSize->setCurrentIndex(1);
        },
        chosen);
    c.MenuItem(w.pnlFront, w.mnuExportClip);
    EXPECT_EQ(c.shownTarget, chosen + ".mp4");
    EXPECT_TRUE(w.prbExport->isVisible());
    EXPECT_TRUE(w.btnCancelExport->isVisible());
    ASSERT_TRUE(WaitUntil([&] { return !w.prbExport->isVisible(); }, 180000));
    EXPECT_TRUE(w.lblMessage->toolTip().startsWith("Clip saved"))
        << w.lblMessage->toolTip().toStdString();

    const std::string clip = chosen + ".mp4";
    ASSERT_TRUE(std::filesystem::exists(clip));
    EXPECT_NEAR(Seconds(StreamEntry(clip, "v:0", "duration")), expected, 0.15);
    EXPECT_EQ(StreamEntry(clip, "v:0", "height"), "720");
    EXPECT_EQ(StreamEntry(clip, "v:0", "codec_name"), "h264");
    // The next export starts in the folder of this one, kept in the settings.
    EXPECT_NE(c.f.Conf().find(c.out.Folder().substr(0, c.out.Folder().size() - 1)),
              std::string::npos);

    // The route of the same stretch as CSV from the grid's menu: a row per
    // second that overlaps the marked stretch.
    const std::string route = c.out.Folder() + "evidence.csv";
    c.AnswerDialog(
        [](TClipExportDialog& d) {
            EXPECT_TRUE(d.rdoMarks->isChecked());
            d.cboFormat->setCurrentIndex(2);
        },
        route);
    c.MenuItem(w.grdFiles, w.mnuExportRoute);
    ASSERT_TRUE(WaitUntil([&] { return w.lblMessage->toolTip().startsWith("Route saved"); }, 60000))
        << w.lblMessage->toolTip().toStdString();
    std::ifstream csv(route);
    int lines = 0;
    for (std::string line; std::getline(csv, line);) {
        lines += !line.empty();
    }
    const int seconds = int(std::ceil(firstLength) - std::floor(w.markIn->seconds)) +
                        int(std::ceil(w.markOut->seconds));
    EXPECT_EQ(lines - 1, seconds) << "a header and a row per second";
    EXPECT_TRUE(c.f.errors.isEmpty()) << c.f.errors.join("\n").toStdString();
}

TEST(WindowClip, CancelLeavesNoFileAndTheWindowReady) {
    ClipWindow c;
    TfrmMain& w = c.w;
    ASSERT_TRUE(c.PlayingAt(0, 0.1));
    const std::string chosen = c.out.Folder() + "whole.mp4";
    c.AnswerDialog([](TClipExportDialog& d) { QTest::mouseClick(d.rdoRecording, Qt::LeftButton); },
                   chosen);
    c.MenuItem(w.pnlFront, w.mnuExportClip);
    ASSERT_TRUE(w.btnCancelExport->isVisible());
    QTest::mouseClick(w.btnCancelExport, Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return !w.prbExport->isVisible(); }, 60000));
    EXPECT_EQ(w.lblMessage->text(), "Clip export cancelled");
    EXPECT_TRUE(std::filesystem::is_empty(c.out.Path())) << "no clip and no temporary file";
    EXPECT_TRUE(w.clipJob->Finished());
}

TEST(WindowClip, RouteOfTheSelectedRowsParsesWithAPointPerSecond) {
    ClipWindow c;
    TfrmMain& w = c.w;
    ASSERT_TRUE(c.PlayingAt(0, 0.1));
    // Rows one and two selected, as a person does it: a click and a shift-click.
    const auto cell = [&](int row) {
        return w.grdFiles->visualRect(w.grdFilesModel->index(row, TfrmMain::colFileName)).center();
    };
    QTest::mouseClick(w.grdFiles->viewport(), Qt::LeftButton, {}, cell(0));
    QTest::mouseClick(w.grdFiles->viewport(), Qt::LeftButton, Qt::ShiftModifier, cell(1));
    const std::string chosen = c.out.Folder() + "route.gpx";
    c.AnswerDialog([](TClipExportDialog& d) { QTest::mouseClick(d.rdoRows, Qt::LeftButton); },
                   chosen);
    c.MenuItem(w.grdFiles, w.mnuExportRoute);
    ASSERT_TRUE(WaitUntil([&] { return w.lblMessage->toolTip().startsWith("Route saved"); }, 60000))
        << w.lblMessage->toolTip().toStdString();

    std::ifstream in(chosen);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    QXmlStreamReader xml(QByteArray::fromStdString(text));
    int points = 0;
    int tracks = 0;
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement) {
            points += xml.name() == QLatin1String("trkpt");
            tracks += xml.name() == QLatin1String("trk");
        }
    }
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    EXPECT_EQ(tracks, 2);
    EXPECT_EQ(points, 16) << "two recordings of eight seconds, a fix a second";
}

TEST(WindowClip, NothingIsExportedIntoTheScratchFolder) {
    ClipWindow c;
    TfrmMain& w = c.w;
    ASSERT_TRUE(c.PlayingAt(0, 0.1));
    const std::string scratch = w.gstrExePath + "temp/";
    for (QAction* item : {w.mnuExportClip, w.mnuExportRoute}) {
        SCOPED_TRACE(item->text().toStdString());
        c.f.errors.clear();
        const std::string chosen = scratch + "kept.out";
        c.AnswerDialog(
            [](TClipExportDialog& d) { QTest::mouseClick(d.rdoRecording, Qt::LeftButton); },
            chosen);
        c.MenuItem(w.pnlFront, item);
        EXPECT_EQ(c.f.errors.size(), 1);
        EXPECT_FALSE(w.prbExport->isVisible());
        QApplication::processEvents();
        EXPECT_FALSE(std::filesystem::exists(chosen));
    }
}
