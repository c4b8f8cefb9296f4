// The window's Save copy: the recording being played and the sidecar its
// telemetry is read from, copied on a worker with progress and Cancel in the
// status area, the question before replacing, and what a failure, a cancel
// or the window's close leave behind (nothing). The recordings come from
// the sample card; their reads are held back where a test watches a copy
// run (slow_reads.h).
#include "../catalogue/window_fixture.h"
#include "app/export/export_status.h"
#include "export/file_copy.h"
#include "export_fixture.h"
#include "player/ff_player.h"
#include "settings/texts_export.h"
#include "slow_reads.h"

#include "../support/sample_card.h"
#include "../support/screenshots.h"
#include "../support/wait_until.h"
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace tavolix;
using namespace tavolix::test;

namespace {

constexpr int kCancelKey = 159;

// The sample card's folder of a model.
std::filesystem::path CardFolder(const std::string& model) {
    return std::filesystem::path(SampleCard()).parent_path() / model;
}

// Answers every question box that comes while it lives with its button,
// and keeps what each asked.
class QuestionAnswerer {
public:
    struct Asked {
        QString text, yes, no;
    };
    explicit QuestionAnswerer(QMessageBox::StandardButton button) : button_(button) {
        QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
        timer_.start(10);
    }
    void Answer(QMessageBox::StandardButton button) { button_ = button; }
    std::vector<Asked> asked;

private:
    void Poll() {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || box == answered_) {
            return;
        }
        answered_ = box;
        asked.push_back({box->text(), box->button(QMessageBox::Yes)->text(),
                         box->button(QMessageBox::No)->text()});
        QTest::mouseClick(box->button(button_), Qt::LeftButton);
    }
    QMessageBox::StandardButton button_;
    QPointer<QMessageBox> answered_;
    QTimer timer_;
};

// A window playing a PV750 recording (its telemetry in a text beside it),
// copied from the sample card into a folder of the test's own; the folder
// chooser answers with `out`.
struct CopyWindow {
    WindowFixture f;
    TfrmMain& w = *f.w;
    ScratchDir d;
    std::string recording = d / "rec/1600_0001.AVI";
    std::string sidecar = d / "rec/1600_0001.txt";
    std::string out = d / "usb";
    std::optional<std::string> answer = out;
    int asked = 0;

    explicit CopyWindow(const std::string& conf = "[LANG]\nDEFAULT=ENG\n") : f(conf) {
        std::filesystem::create_directories(d / "rec");
        std::filesystem::create_directories(out);
        for (const char* name : {"1600_0001.AVI", "1600_0001.txt"}) {
            std::filesystem::copy_file(CardFolder("PV750") / "230401" / name,
                                       d.Path() / "rec" / name,
                                       std::filesystem::copy_options::overwrite_existing);
        }
        w.FolderDialog = [this](const std::string&) {
            ++asked;
            return answer;
        };
    }
    // The recording opened alone, as the media dialog's file choice does.
    bool Play() {
        f.AcceptWith([this](TfrmMediaSelect& d) {
            d.rdoOpenFile->setChecked(true);
            d.edtOpenFile->setText(QString::fromStdString(recording));
        });
        w.btnOpenFolderClick();
        return WaitUntil([&] {
            return w.playbackSequence.FrontFile() == recording &&
                   w.playFront->PlayState() == PlayState::psPlay;
        });
    }
    void Save() { QTest::mouseClick(w.btnSaveFront, Qt::LeftButton); }
    // The window is ready for the next copy: the last one ended or asked
    // nothing more.
    bool Settled() {
        return WaitUntil([&] { return !window_export::ExportRunning(w); });
    }
    QString Text(int key) const { return window_export::Text(w, key); }
    std::string Target(const char* name) const { return out + "/" + name; }
};

} // namespace

TEST(WindowCopy, TheSidecarGoesWithItsRecordingAndTheCopyShowsTheSameDrive) {
    CopyWindow c;
    TfrmMain& w = c.w;
    ASSERT_TRUE(c.Play());
    c.Save();
    EXPECT_EQ(c.asked, 1);
    EXPECT_EQ(w.playFront->PlayState(), PlayState::psPause);
    ASSERT_TRUE(WaitUntil([&] { return w.lblMessage->toolTip().startsWith("Copy saved: "); }))
        << w.lblMessage->toolTip().toStdString();
    EXPECT_EQ(w.lblMessage->toolTip(),
              QString::fromStdString("Copy saved: " + c.Target("1600_0001.AVI")));
    EXPECT_EQ(Names(c.out), (std::vector<std::string>{"1600_0001.AVI", "1600_0001.txt"}));
    for (const std::string& source : {c.recording, c.sidecar}) {
        const std::string copy = c.out + "/" + std::filesystem::path(source).filename().string();
        EXPECT_EQ(ReadBytes(copy), ReadBytes(source)) << copy;
        EXPECT_EQ(ModificationTime(copy), ModificationTime(source)) << copy;
    }
    EXPECT_TRUE(c.f.errors.isEmpty()) << c.f.errors.join("\n").toStdString();
    w.playFront->Stop(true);

    // The copy, opened as the user opens a folder, shows where the drive was.
    c.f.AcceptWith([&](TfrmMediaSelect& d) {
        d.rdoOpenFolder->setChecked(true);
        d.edtOpenFolder->setText(QString::fromStdString(c.out));
    });
    c.f.Load();
    ASSERT_EQ(c.f.Rows(), 1);
    // The drive starts at 37°41.79' N, 127°08.82' E.
    EXPECT_TRUE(WaitUntil([&] {
        return std::abs(w.numLat->text().toDouble() - 37.6965) < 0.01 &&
               std::abs(w.numLon->text().toDouble() - 127.147) < 0.01;
    })) << w.numLat->text().toStdString()
        << " " << w.numLon->text().toStdString();
}

TEST(WindowCopy, OneQuestionNamesEveryFileThereAndNoLeavesThemAsTheyWere) {
    CopyWindow c;
    TfrmMain& w = c.w;
    ASSERT_TRUE(c.Play());
    WriteBytes(c.Target("1600_0001.AVI"), "an older recording");
    WriteBytes(c.Target("1600_0001.txt"), "an older sidecar");
    QuestionAnswerer answerer(QMessageBox::No);

    // No: both stay as they were, and nothing is said.
    c.Save();
    ASSERT_TRUE(c.Settled());
    ASSERT_EQ(answerer.asked.size(), 1u);
    const QString asked = answerer.asked[0].text;
    EXPECT_TRUE(asked.startsWith(c.Text(kReplaceFilesKey))) << asked.toStdString();
    for (const char* name : {"1600_0001.AVI", "1600_0001.txt"}) {
        EXPECT_TRUE(asked.contains(QString::fromStdString(c.Target(name)))) << asked.toStdString();
    }
    EXPECT_EQ(ReadBytes(c.Target("1600_0001.AVI")), "an older recording");
    EXPECT_EQ(ReadBytes(c.Target("1600_0001.txt")), "an older sidecar");
    EXPECT_EQ(w.lblMessage->text(), "");

    // Yes: both replaced, each with its own time.
    answerer.Answer(QMessageBox::Yes);
    c.Save();
    ASSERT_TRUE(WaitUntil([&] { return w.lblMessage->toolTip().startsWith("Copy saved: "); }));
    EXPECT_EQ(answerer.asked.size(), 2u);
    EXPECT_EQ(ReadBytes(c.Target("1600_0001.AVI")), ReadBytes(c.recording));
    EXPECT_EQ(ReadBytes(c.Target("1600_0001.txt")), ReadBytes(c.sidecar));
    EXPECT_EQ(ModificationTime(c.Target("1600_0001.txt")), ModificationTime(c.sidecar));

    // No again: the last copy's message does not stay as if this one was saved.
    answerer.Answer(QMessageBox::No);
    c.Save();
    ASSERT_TRUE(c.Settled());
    EXPECT_EQ(answerer.asked.size(), 3u);
    EXPECT_EQ(w.lblMessage->text(), "");

    // One file there: the question names it alone.
    std::filesystem::remove(c.Target("1600_0001.txt"));
    c.Save();
    ASSERT_TRUE(c.Settled());
    ASSERT_EQ(answerer.asked.size(), 4u);
    EXPECT_EQ(answerer.asked[3].text,
              c.Text(kReplaceFileKey) + "\n" + QString::fromStdString(c.Target("1600_0001.AVI")));
    EXPECT_EQ(Names(c.out), std::vector<std::string>{"1600_0001.AVI"});
    EXPECT_TRUE(c.f.errors.isEmpty());
    w.playFront->Stop(true);
}

TEST(WindowCopy, TheQuestionAndItsButtonsSpeakTheUsersLanguage) {
    struct Case {
        const char* lang;
        const char* question;
        const char* yes;
        const char* no;
    };
    const Case cases[] = {
        {"ENG", "Files of these names are already there. Replace them all?", "Yes", "No"},
        {"JAP", "同じ名前のファイルが既にあります。すべて置き換えますか？", "はい", "いいえ"},
        {"KOR", "같은 이름의 파일이 이미 있습니다. 모두 바꾸시겠습니까?", "예", "아니요"},
    };
    for (const Case& k : cases) {
        CopyWindow c(std::string("[LANG]\nDEFAULT=") + k.lang + "\n");
        ASSERT_TRUE(c.Play());
        WriteBytes(c.Target("1600_0001.AVI"), "older");
        WriteBytes(c.Target("1600_0001.txt"), "older");
        QuestionAnswerer answerer(QMessageBox::No);
        c.Save();
        ASSERT_TRUE(c.Settled());
        ASSERT_EQ(answerer.asked.size(), 1u) << k.lang;
        EXPECT_TRUE(answerer.asked[0].text.startsWith(QString::fromUtf8(k.question))) << k.lang;
        EXPECT_EQ(answerer.asked[0].yes, QString::fromUtf8(k.yes));
        EXPECT_EQ(answerer.asked[0].no, QString::fromUtf8(k.no));
        c.w.playFront->Stop(true);
    }
}

TEST(WindowCopy, ProgressAndCancelInTheStatusAreaWhileTheWindowGoesOn) {
    for (const char* lang : {"ENG", "JAP", "KOR"}) {
        SCOPED_TRACE(lang);
        CopyWindow c(std::string("[LANG]\nDEFAULT=") + lang + "\n");
        TfrmMain& w = c.w;
        ASSERT_TRUE(c.Play());
        const double total =
            double(std::filesystem::file_size(c.recording) + std::filesystem::file_size(c.sidecar));
        SlowReads reads(c.d / "rec/");

        // The click returns at once; the copy waits for its first read.
        QElapsedTimer clicked;
        clicked.start();
        c.Save();
        EXPECT_LT(clicked.elapsed(), 1000);
        ASSERT_TRUE(WaitUntil([&] { return reads.Waiting() == 1; }));
        ASSERT_TRUE(WaitUntil([&] { return w.btnCancelExport->isVisible(); }));
        EXPECT_TRUE(w.prbExport->isVisible());
        EXPECT_EQ(w.prbExport->value(), 0);
        EXPECT_EQ(w.btnCancelExport->text(), c.Text(kCancelKey));
        EXPECT_EQ(w.lblMessage->text(), c.Text(kSavingStatusKey).arg("1600_0001.AVI"));
        // A buffer of 1 MiB read: the bar shows its share and the time left.
        reads.Let(1);
        ASSERT_TRUE(WaitUntil([&] { return w.prbExport->value() > 0; }));
        EXPECT_NEAR(w.prbExport->value(), 1000 * double(kCopyBufferSize) / total, 2);
        const QString shown = w.prbExport->text();
        EXPECT_TRUE(shown.contains(c.Text(kTimeLeftKey).arg("").trimmed())) << shown.toStdString();
        EXPECT_LE(w.prbExport->fontMetrics().horizontalAdvance(shown),
                  w.prbExport->contentsRect().width() - 4)
            << shown.toStdString();
        EXPECT_LE(w.btnCancelExport->fontMetrics().horizontalAdvance(w.btnCancelExport->text()),
                  w.btnCancelExport->width() - 4);
        EXPECT_FALSE(SaveScreenshot(&w, QString("copy-in-progress-") + lang).isEmpty());

        // The window goes on meanwhile: the Save button says a copy runs,
        // and the area speaks the language chosen now.
        c.Save();
        EXPECT_EQ(w.lblMessage->text(), c.Text(kExportRunningKey));
        EXPECT_EQ(c.asked, 1);
        QAction* other = std::string(lang) == "KOR" ? w.mnuEng : w.mnuKor;
        other->trigger();
        EXPECT_EQ(w.btnCancelExport->text(), c.Text(kCancelKey));
        EXPECT_EQ(w.lblMessage->text(), c.Text(kExportRunningKey));
        EXPECT_TRUE(w.prbExport->text().contains(c.Text(kTimeLeftKey).arg("").trimmed()))
            << w.prbExport->text().toStdString();

        // Cancel: the copy stops at its next buffer and leaves nothing.
        QTest::mouseClick(w.btnCancelExport, Qt::LeftButton);
        EXPECT_FALSE(w.btnCancelExport->isEnabled());
        reads.Flow(std::chrono::milliseconds(0));
        ASSERT_TRUE(WaitUntil([&] { return !w.prbExport->isVisible(); }));
        EXPECT_FALSE(w.btnCancelExport->isVisible());
        EXPECT_EQ(w.lblMessage->text(), c.Text(kCancelledStatusKey).arg("1600_0001.AVI"));
        EXPECT_TRUE(Names(c.out).empty());
        EXPECT_TRUE(c.f.errors.isEmpty());
        w.playFront->Stop(true);
    }
}

TEST(WindowCopy, AFailureLeavesNoneOfTheFilesAndSaysWhy) {
    CopyWindow c;
    TfrmMain& w = c.w;
    ASSERT_TRUE(c.Play());
    SlowReads reads(c.d / "rec/");
    c.Save();
    ASSERT_TRUE(WaitUntil([&] { return reads.Waiting() == 1; }));
    // While the recording is read, another program takes the sidecar's name.
    std::filesystem::create_directories(c.Target("1600_0001.txt"));
    reads.Flow(std::chrono::milliseconds(0));
    ASSERT_TRUE(c.Settled());
    ASSERT_EQ(c.f.errors.size(), 1);
    EXPECT_TRUE(c.f.errors[0].startsWith("Could not save " +
                                         QString::fromStdString(c.Target("1600_0001.AVI"))))
        << c.f.errors[0].toStdString();
    EXPECT_TRUE(c.f.errors[0].contains("1600_0001.txt")) << c.f.errors[0].toStdString();
    EXPECT_EQ(w.lblMessage->toolTip(), c.f.errors[0]);
    // The recording was whole and is gone again; no temporary file is left.
    EXPECT_EQ(Names(c.out), std::vector<std::string>{"1600_0001.txt"});
    EXPECT_TRUE(std::filesystem::is_directory(c.Target("1600_0001.txt")));
    w.playFront->Stop(true);
}

TEST(WindowCopy, ClosingTheWindowCancelsARunningCopy) {
    CopyWindow c;
    ASSERT_TRUE(c.Play());
    SlowReads reads(c.d / "rec/");
    c.Save();
    ASSERT_TRUE(WaitUntil([&] { return reads.Waiting() == 1; }));
    // Each read now takes two seconds: the whole copy would take six.
    reads.Flow(std::chrono::milliseconds(2000));
    QElapsedTimer closing;
    closing.start();
    QTest::mouseClick(c.w.btnClose, Qt::LeftButton);
    c.f.w.reset();
    EXPECT_LT(closing.elapsed(), 4500);
    EXPECT_LE(reads.Done(), 2);
    EXPECT_TRUE(Names(c.out).empty());
}

TEST(WindowCopy, IntoItsOwnFolderOrAFolderThatIsGone) {
    CopyWindow c;
    TfrmMain& w = c.w;
    ASSERT_TRUE(c.Play());
    const std::string original = ReadBytes(c.recording);

    // The recording's own folder, also reached through a link: nothing is
    // written and nothing asked.
    std::filesystem::create_directory_symlink(c.d / "rec", c.d / "link");
    QuestionAnswerer answerer(QMessageBox::Yes);
    for (const std::string& folder : {c.d / "rec", c.d / "link"}) {
        c.answer = folder;
        c.Save();
        ASSERT_TRUE(c.Settled());
        EXPECT_EQ(ReadBytes(c.recording), original) << folder;
    }
    EXPECT_TRUE(answerer.asked.empty());
    EXPECT_EQ(Names(c.d / "rec"), (std::vector<std::string>{"1600_0001.AVI", "1600_0001.txt"}));
    EXPECT_TRUE(c.f.errors.isEmpty());

    // A folder that is not there: the error is shown and nothing is left.
    c.answer = c.d / "gone";
    c.Save();
    ASSERT_TRUE(c.Settled());
    ASSERT_EQ(c.f.errors.size(), 1);
    EXPECT_TRUE(c.f.errors[0].contains("gone/1600_0001.AVI")) << c.f.errors[0].toStdString();
    EXPECT_FALSE(std::filesystem::exists(c.d / "gone"));

    // Stopped: the button does nothing at all.
    w.playFront->Stop(true);
    const int asked = c.asked;
    c.Save();
    EXPECT_EQ(c.asked, asked);
}

TEST(WindowCopy, NothingBeforeAFileWasOpened) {
    CopyWindow c;
    c.Save();
    EXPECT_EQ(c.asked, 0);
    EXPECT_FALSE(c.w.prbExport->isVisible());
    EXPECT_TRUE(c.f.errors.isEmpty());
}

namespace {

// A home folder of the test's own for the length of a case.
class ScopedHome {
public:
    explicit ScopedHome(const std::string& home)
        : oldHome_(qgetenv("HOME")), oldConfig_(qgetenv("XDG_CONFIG_HOME")),
          hadConfig_(qEnvironmentVariableIsSet("XDG_CONFIG_HOME")) {
        qputenv("HOME", QByteArray::fromStdString(home));
        qunsetenv("XDG_CONFIG_HOME"); // the videos folder is looked up below the home
    }
    ~ScopedHome() {
        qputenv("HOME", oldHome_);
        if (hadConfig_) {
            qputenv("XDG_CONFIG_HOME", oldConfig_);
        }
    }

private:
    QByteArray oldHome_, oldConfig_;
    bool hadConfig_;
};

} // namespace

TEST(WindowCopy, ChooserOpensWhereTheUserSavedLastElseInVideosOrHome) {
    CopyWindow c;
    TfrmMain& w = c.w;
    ASSERT_TRUE(c.Play());
    const std::string home = c.d / "home";
    std::filesystem::create_directories(home);
    ScopedHome scoped(home);
    std::string startedIn;
    w.FolderDialog = [&](const std::string& start) {
        startedIn = start;
        return c.answer;
    };

    // No copy saved yet: the home folder, or its Videos folder once there is one.
    c.answer.reset();
    c.Save();
    EXPECT_EQ(startedIn, home);
    std::filesystem::create_directories(home + "/Videos");
    c.Save();
    EXPECT_EQ(startedIn, home + "/Videos");

    // A copy saved: the next chooser opens there, also after a restart.
    c.answer = c.out;
    c.Save();
    ASSERT_TRUE(WaitUntil([&] { return w.lblMessage->toolTip().startsWith("Copy saved: "); }));
    EXPECT_NE(c.f.Conf().find("[FILESAVE]\nDIR=" + c.out + "\n"), std::string::npos) << c.f.Conf();
    c.answer.reset();
    c.Save();
    EXPECT_EQ(startedIn, c.out);

    // Never the scratch folder, even when the file names it; a folder that
    // is gone falls back to Videos.
    for (const std::string& stored :
         {c.f.exePath + "temp", c.f.exePath + "temp/sub", c.d / "gone"}) {
        std::filesystem::create_directories(c.f.exePath + "temp/sub");
        w.Config().WriteString("FILESAVE", "DIR", stored);
        c.Save();
        EXPECT_EQ(startedIn, home + "/Videos") << stored;
    }
    EXPECT_TRUE(c.f.errors.isEmpty());
    w.playFront->Stop(true);
}
