// The window's extraction of pictures by the encoder (its copy of the
// recording is tested in window_copy_test.cpp).
#include "../catalogue/window_fixture.h"
#include "export/console_capture.h"
#include "export_fixture.h"
#include "player/ff_player.h"

#include "../support/wait_until.h"
#include <QDir>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QProcess>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>
#include <sys/stat.h>

using tavolix::test::WaitUntil;

using namespace tavolix;
using namespace tavolix::test;

namespace {

// A short recording made by the encoder: `seconds` of a moving picture.
bool MakeClip(const std::string& path, int seconds) {
    // The encoder does not create missing folders, so the clip's parent folder is made first; the
    // shell-character test needs this because its clip sits in a folder that does not exist yet.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    QProcess enc;
    // A synthetic 160x120 test pattern at 10 pictures a second is encoded, so a 3-second clip has
    // about 30 pictures. "-y" overwrites an older clip, and "-v error" keeps the output down to
    // errors.
    enc.start("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=160x120:rate=10",
                         "-t", QString::number(seconds), "-c:v", "mpeg4", "-pix_fmt", "yuv420p",
                         QString::fromStdString(path)});
    // This returns false if the encoder runs longer than 60 seconds or exits with a non-zero code,
    // so a missing encoder fails the ASSERT that calls it.
    return enc.waitForFinished(60000) && enc.exitCode() == 0;
}

// The encoder in the program folder, as the set-up links it.
void LinkEncoder(const WindowFixture& f) {
    // The window builds its command from the program folder plus "env/ffmpeg" (see the expected
    // command below), so a link placed there lets it find the system encoder. Tests that skip this
    // link run without any encoder.
    std::filesystem::create_symlink("/usr/bin/ffmpeg", f.program.Path() / "env" / "ffmpeg");
}

// The error_code overload turns a missing folder into an empty list instead of an exception. The
// names are sorted so that front() is the lowest numbered picture.
std::vector<std::string> Pictures(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(folder, ec)) {
        names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// As the window holds it after playing `clip`.
void AsIfPlayed(TfrmMain& w, const std::string& clip) {
    // Both the last file and the shown file name are set. The no-encoder test shows that the
    // command is empty when the two disagree or the shown name is blank.
    w.gstrLastFile = clip;
    w.lblDirFile->setText(QString::fromStdString(clip));
}

} // namespace

// For each language code, clicking before any file was played must not open the folder chooser.
// The "asked" counter proves this.
TEST(WindowExtraction, BeforeAnyFileWasPlayedSaysSoAndAsksNothing) {
    for (const char* lang : {"ENG", "KOR", "XYZ"}) {
        WindowFixture f(std::string("[LANG]\nDEFAULT=") + lang + "\n");
        int asked = 0;
        f.w->SelectDirectory = [&](const std::string&) -> std::optional<std::string> {
            ++asked;
            return std::nullopt;
        };
        f.w->btnImgSaveFront->click();
        EXPECT_EQ(asked, 0);
        if (std::string(lang) == "ENG") {
            EXPECT_EQ(f.messages, QStringList{"There is no movie playing !"});
        } else if (std::string(lang) == "KOR") {
            EXPECT_EQ(f.messages, QStringList{QString::fromUtf8("재생중인 파일이 없습니다 !")});
        } else {
            // Any code other than ENG and KOR is expected to give no message at all, not an
            // English fallback.
            EXPECT_TRUE(f.messages.isEmpty()); // another language code shows nothing
        }
        // No extraction thread was started.
        EXPECT_EQ(f.w->RunningThreadsCount(), 0);
        EXPECT_TRUE(f.errors.isEmpty());
    }
}

TEST(WindowExtraction, PathsWithBlanksAndShellCharactersWriteThePicturesAndRunNothingElse) {
    WindowFixture f;
    TfrmMain& w = *f.w;
    LinkEncoder(f);
    ScratchDir d;
    // Whatever a command interpreter would run leaves a file: in the scratch
    // folder for the folder parts, in the current folder for the file name.
    const std::string marker = d / "ran";
    // The old current folder is saved so it can be restored after the run.
    const QString oldCurrent = QDir::currentPath();
    // The current folder becomes the scratch folder, so commands hidden in the file name would
    // leave ran2, ran3 or ran4 where the check below looks for them.
    ASSERT_TRUE(QDir::setCurrent(QString::fromStdString(d.Path().string())));
    const std::string name = "EVT 0101;touch ran2 & $(touch ran3) `touch ran4`.A.mp4";
    const std::string clip = d / ("rec dir & $(touch " + marker + ")/" + name);
    ASSERT_TRUE(MakeClip(clip, 3));
    const std::string out = d / ("pics 'q\" `touch " + marker + "` $HOME 100%");
    std::filesystem::create_directories(out);
    AsIfPlayed(w, clip);
    const std::string base = "EVT 0101;touch ran2 & $(touch ran3) `touch ran4`";

    std::string offered;
    w.SelectDirectory = [&](const std::string& preset) -> std::optional<std::string> {
        offered = preset;
        return out;
    };
    w.btnImgSaveFront->click();
    // With no [IMGSAVE] setting, the chooser is preset to "/".
    EXPECT_EQ(offered, "/"); // the default of a configuration without the setting
    EXPECT_EQ(w.lblMessage->text(), "Extract continous images from current movie...");
    // The click only starts the thread and returns, so right after it exactly one extraction is
    // running and listed.
    EXPECT_EQ(w.RunningThreadsCount(), 1);
    EXPECT_EQ(w.SimpleThreadList.size(), 1);
    // The chosen folder is written to the configuration as soon as the extraction starts, before
    // the encoder has finished.
    EXPECT_NE(f.Conf().find("[IMGSAVE]"), std::string::npos);
    EXPECT_NE(f.Conf().find("DIR=" + out), std::string::npos) << f.Conf();
    EXPECT_TRUE(std::filesystem::is_directory(f.program.Path() / "images"));
    // The stored command string is compared exactly, including the double blank before -qscale.
    // Output pictures are named FRONT_ plus the file name without its extension, plus a
    // three-digit counter.
    EXPECT_EQ(w.gstrLastImageCommand,
              "/bin/sh -c \"" + f.exePath + "env/ffmpeg -i " + clip +
                  " -map 0:0 -ss 1 -t 60 -f image2  -qscale 0 -vcodec mjpeg " + out + "/FRONT_" +
                  base + "_%03d.jpg -y\"");

    // When the thread ends, it removes itself from the list, posts the success message and clears
    // the status text.
    ASSERT_TRUE(WaitUntil([&] { return w.RunningThreadsCount() == 0; }));
    EXPECT_TRUE(w.SimpleThreadList.isEmpty());
    EXPECT_EQ(f.messages, QStringList{"Successfully saved !"});
    EXPECT_EQ(w.lblMessage->text(), "");
    const std::vector<std::string> pictures = Pictures(out);
    // Two seconds at 10 pictures a second, from second 1 of 3.
    ASSERT_GE(pictures.size(), 15u);
    // An upper bound of 25 allows for where the encoder starts and stops the cut.
    EXPECT_LE(pictures.size(), 25u);
    EXPECT_EQ(pictures.front(), "FRONT_" + base + "_001.jpg");
    for (const std::string& p : pictures) {
        const std::string bytes = ReadBytes(out + "/" + p);
        ASSERT_GE(bytes.size(), 3u);
        EXPECT_EQ(bytes.substr(0, 3), std::string("\xFF\xD8\xFF")) << p; // a JPEG
    }
    // The old current folder is restored before the marker checks, so later tests do not run
    // inside the scratch folder.
    QDir::setCurrent(oldCurrent);
    for (const std::string& ran : {marker, d / "ran2", d / "ran3", d / "ran4"}) {
        EXPECT_FALSE(std::filesystem::exists(ran)) << ran;
    }
    EXPECT_TRUE(f.errors.isEmpty());

    // The chosen folder is offered next time.
    w.SelectDirectory = [&](const std::string& preset) -> std::optional<std::string> {
        offered = preset;
        return std::nullopt;
    };
    w.btnImgSaveFront->click();
    // The folder saved by the previous extraction is now offered as the chooser's starting point.
    EXPECT_EQ(offered, out);
}

TEST(WindowExtraction, CancelStartsNothingAndKeepsTheSetting) {
    // The configuration starts with its own folder, so the test can check that a cancel leaves the
    // file exactly as it was.
    WindowFixture f("[LANG]\nDEFAULT=ENG\n[IMGSAVE]\nDIR=/kept\n");
    TfrmMain& w = *f.w;
    AsIfPlayed(w, "/rec/a.mp4");
    const std::string before = f.Conf();
    w.SelectDirectory = [](const std::string&) { return std::optional<std::string>(); };
    w.btnImgSaveFront->click();
    EXPECT_EQ(f.Conf(), before);
    EXPECT_EQ(w.RunningThreadsCount(), 0);
    EXPECT_TRUE(w.SimpleThreadList.isEmpty());
    EXPECT_EQ(w.lblMessage->text(), "");
}

TEST(WindowExtraction, TwoExtractionsSideBySide) {
    WindowFixture f;
    TfrmMain& w = *f.w;
    LinkEncoder(f);
    ScratchDir d;
    const std::string clip = d / "rec/0101.MOV";
    ASSERT_TRUE(MakeClip(clip, 3));
    AsIfPlayed(w, clip);
    std::filesystem::create_directories(d / "one");
    std::filesystem::create_directories(d / "two");
    std::string next = d / "one";
    // Each click takes whatever "next" holds at that moment, so the two extractions write to
    // different folders.
    w.SelectDirectory = [&](const std::string&) { return std::optional<std::string>(next); };
    w.btnImgSaveFront->click();
    next = d / "two";
    w.btnImgSaveFront->click();
    ASSERT_EQ(w.RunningThreadsCount(), 2);
    ASSERT_EQ(w.SimpleThreadList.size(), 2);
    // Internal numbers are given in the order the threads were started, starting from 1.
    EXPECT_EQ(static_cast<TRunConsoleAndCaptureThread*>(w.SimpleThreadList[0])->InternalNumber, 1);
    EXPECT_EQ(static_cast<TRunConsoleAndCaptureThread*>(w.SimpleThreadList[1])->InternalNumber, 2);

    ASSERT_TRUE(WaitUntil([&] { return w.RunningThreadsCount() == 0; }));
    EXPECT_TRUE(w.SimpleThreadList.isEmpty());
    EXPECT_EQ(f.messages, (QStringList{"Successfully saved !", "Successfully saved !"}));
    // Both runs take the same clip and the same cut, so they should produce the same set of
    // picture names.
    EXPECT_EQ(Pictures(d / "one"), Pictures(d / "two"));
    EXPECT_GE(Pictures(d / "one").size(), 15u);
}

TEST(WindowExtraction, NoEncoderRunForOtherFilesOrAfterStop) {
    WindowFixture f;
    TfrmMain& w = *f.w;
    LinkEncoder(f);
    ScratchDir d;
    std::filesystem::create_directories(d / "out");
    w.SelectDirectory = [&](const std::string&) { return std::optional<std::string>(d / "out"); };
    // The first pass shows a name with another extension than the last file; the second shows no
    // name, as after Stop.
    for (const std::string& shown : {std::string("/rec/a.mkv"), std::string()}) {
        w.gstrLastFile = "/rec/a.mp4";
        w.lblDirFile->setText(QString::fromStdString(shown)); // empty after Stop
        w.btnImgSaveFront->click();
        // In both cases the command is empty, so the shell is started with nothing to run.
        EXPECT_EQ(w.gstrLastImageCommand, "/bin/sh -c \"\"");
        ASSERT_TRUE(WaitUntil([&] { return w.RunningThreadsCount() == 0; }));
        // Nothing wrote anything: no success message, the status text stays.
        EXPECT_TRUE(f.messages.isEmpty());
        // Only a command that wrote output clears the status text, so here it keeps its
        // "Extract..." message.
        EXPECT_EQ(w.lblMessage->text(), "Extract continous images from current movie...");
        EXPECT_TRUE(Pictures(d / "out").empty());
    }
}

TEST(WindowExtraction, EncoderErrorsAreOutputToo) {
    WindowFixture f;
    TfrmMain& w = *f.w;
    LinkEncoder(f);
    ScratchDir d;
    // The clip is never created, so the encoder can only fail on its input.
    AsIfPlayed(w, d / "missing.MOV");
    w.SelectDirectory = [&](const std::string&) { return std::optional<std::string>(d / "out"); };
    w.btnImgSaveFront->click();
    ASSERT_TRUE(WaitUntil([&] { return w.RunningThreadsCount() == 0; }));
    // The message follows any command that wrote something, its error included.
    EXPECT_EQ(f.messages, QStringList{"Successfully saved !"});
}

// No encoder link is made here, so the program folder has no encoder to run.
TEST(WindowExtraction, MissingEncoderStartsNothingAndSaysNothing) {
    WindowFixture f;
    TfrmMain& w = *f.w;
    ScratchDir d;
    AsIfPlayed(w, d / "a.mp4");
    w.SelectDirectory = [&](const std::string&) { return std::optional<std::string>(d / "out"); };
    w.btnImgSaveFront->click();
    ASSERT_TRUE(WaitUntil([&] { return w.RunningThreadsCount() == 0; }));
    EXPECT_TRUE(f.messages.isEmpty());
    EXPECT_TRUE(f.errors.isEmpty());
}
