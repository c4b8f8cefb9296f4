// Starts the real program twice: the second ends at once and shows nothing.
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

TEST(SecondInstance, EndsSilentlyWithinASecond) {
    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_RUNTIME_DIR", runtime.path());
    env.insert("QT_QPA_PLATFORM", "offscreen");

    QProcess first;
    first.setProcessEnvironment(env);
    first.start(TAVOLIX_EXE, {});
    ASSERT_TRUE(first.waitForStarted(5000));
    // Let the first instance take the lock.
    QElapsedTimer wait;
    wait.start();
    while (!QFile::exists(runtime.path() + "/TAVOLIXEXE.lock") && wait.elapsed() < 5000) {
        QThread::msleep(20);
    }
    QThread::msleep(300);
    ASSERT_EQ(first.state(), QProcess::Running);

    QProcess second;
    second.setProcessEnvironment(env);
    QElapsedTimer timer;
    timer.start();
    second.start(TAVOLIX_EXE, {});
    ASSERT_TRUE(second.waitForFinished(5000));
    EXPECT_LT(timer.elapsed(), 1000);
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(first.state(), QProcess::Running);

    first.terminate();
    first.waitForFinished(5000);
    if (first.state() != QProcess::NotRunning) {
        first.kill();
        first.waitForFinished(2000);
    }
}

TEST(ProgramFolder, CopiedElsewhereRunsFromItsOwnFolder) {
    QTemporaryDir runtime, target;
    ASSERT_TRUE(runtime.isValid() && target.isValid());
    const QString folder = target.path() + "/moved";
    ASSERT_TRUE(QDir().mkpath(folder + "/env"));
    ASSERT_TRUE(QFile::copy(TAVOLIX_EXE, folder + "/tavolix"));
    QFile::setPermissions(folder + "/tavolix", QFile::permissions(TAVOLIX_EXE));

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_RUNTIME_DIR", runtime.path());
    env.insert("QT_QPA_PLATFORM", "offscreen");
    QProcess viewer;
    viewer.setProcessEnvironment(env);
    viewer.setWorkingDirectory(QDir::tempPath()); // not the program folder
    viewer.start(folder + "/tavolix", {});
    ASSERT_TRUE(viewer.waitForStarted(5000));
    // The first start writes its settings beside the executable and makes temp/ there.
    QElapsedTimer wait;
    wait.start();
    auto settingsWritten = [&] {
        QFile conf(folder + "/env/conf.ini");
        return conf.open(QIODevice::ReadOnly) && conf.readAll().contains("VOLUME=64");
    };
    while (!settingsWritten() && wait.elapsed() < 15000) {
        QThread::msleep(50);
    }
    EXPECT_TRUE(settingsWritten());
    EXPECT_TRUE(QDir(folder + "/temp").exists());
    EXPECT_EQ(viewer.state(), QProcess::Running);
    viewer.terminate();
    viewer.waitForFinished(5000);
    if (viewer.state() != QProcess::NotRunning) {
        viewer.kill();
        viewer.waitForFinished(2000);
    }
}

TEST(Termination, SigtermWhilePlayingClosesTheWindowAndEndsNormally) {
    QTemporaryDir runtime, media;
    ASSERT_TRUE(runtime.isValid() && media.isValid());
    const QString clip = media.path() + "/20240101_120000_0001.MP4";
    QProcess ff;
    ff.start("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=160x120:rate=10",
                        "-f", "lavfi", "-i", "sine=frequency=440", "-t", "20", "-pix_fmt",
                        "yuv420p", "-shortest", clip});
    ASSERT_TRUE(ff.waitForFinished(60000));
    ASSERT_TRUE(QFile::exists(clip));

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_RUNTIME_DIR", runtime.path());
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("SDL_AUDIODRIVER", "dummy");
    QProcess viewer;
    viewer.setProcessEnvironment(env);
    viewer.start(TAVOLIX_EXE, {clip});
    ASSERT_TRUE(viewer.waitForStarted(5000));
    // Time to open the recording and start the sound system, which used to
    // take the signal for itself.
    QThread::msleep(2500);
    ASSERT_EQ(viewer.state(), QProcess::Running);
    viewer.terminate(); // SIGTERM
    ASSERT_TRUE(viewer.waitForFinished(5000)) << "SIGTERM did not end the viewer";
    EXPECT_EQ(viewer.exitStatus(), QProcess::NormalExit) << "ended by the signal, not by a close";
    EXPECT_EQ(viewer.exitCode(), 0);
}
