// Starts the real program twice, on a virtual display of the test's own, and
// looks at the windows as the display has them: a second start hands its path
// to the running window, which opens it and comes to the front; a second
// start without one only brings it to the front.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSize>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <sys/file.h>
#include <unistd.h>
#include <vector>

namespace {

QProcessEnvironment DisplayEnvironment(const QString& display, const QString& runtime) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", display);
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("XDG_RUNTIME_DIR", runtime);
    env.insert("SDL_AUDIODRIVER", "dummy");
    env.insert("QTWEBENGINE_DISABLE_SANDBOX", "1");
    env.insert("LC_ALL", "C.UTF-8");
    return env;
}

void End(QProcess& p) {
    if (p.state() == QProcess::NotRunning) {
        return;
    }
    p.terminate();
    if (!p.waitForFinished(5000)) {
        p.kill();
        p.waitForFinished(2000);
    }
}

// True while another process holds the lock file.
bool LockHeld(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

bool Eventually(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > timeoutMs) {
            return false;
        }
        QThread::msleep(50);
    }
    return true;
}

// An X server of the test's own, on the first free display number.
class VirtualDisplay {
public:
    VirtualDisplay() {
        // The server writes its display number to the descriptor it is given.
        server_.start("Xvfb",
                      {"-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"});
        QByteArray number;
        Eventually(
            [&] {
                server_.waitForReadyRead(50);
                number += server_.readAllStandardOutput();
                return number.contains('\n') || server_.state() == QProcess::NotRunning;
            },
            10000);
        if (number.trimmed().isEmpty()) {
            return;
        }
        name_ = ":" + QString::fromLatin1(number.trimmed());
    }
    ~VirtualDisplay() { End(server_); }
    const QString& Name() const { return name_; }

    struct Window {
        QString id;
        QString title;
        QSize size;
    };
    // The top-level windows, the top one first.
    std::vector<Window> Windows() const {
        QProcess list;
        list.setProcessEnvironment(DisplayEnvironment(name_, QDir::tempPath()));
        list.start("xwininfo", {"-root", "-children"});
        list.waitForFinished(5000);
        std::vector<Window> out;
        static const QRegularExpression line(R"(^\s+(0x[0-9a-f]+) .*\s(\d+)x(\d+)\+-?\d+\+-?\d+)");
        for (const QString& text : QString::fromUtf8(list.readAllStandardOutput()).split('\n')) {
            const QRegularExpressionMatch m = line.match(text);
            if (m.hasMatch()) {
                out.push_back({m.captured(1), Title(m.captured(1)),
                               QSize(m.captured(2).toInt(), m.captured(3).toInt())});
            }
        }
        return out;
    }
    // The place from the top of the first window of that size; -1 when none is shown.
    int PlaceOf(QSize size, Window* found = nullptr) const {
        const std::vector<Window> all = Windows();
        for (size_t i = 0; i < all.size(); ++i) {
            if (all[i].size == size) {
                if (found) {
                    *found = all[i];
                }
                return static_cast<int>(i);
            }
        }
        return -1;
    }

private:
    QString Title(const QString& id) const {
        QProcess prop;
        prop.setProcessEnvironment(DisplayEnvironment(name_, QDir::tempPath()));
        prop.start("xprop", {"-id", id, "_NET_WM_NAME"});
        prop.waitForFinished(5000);
        const QString text = QString::fromUtf8(prop.readAllStandardOutput()).trimmed();
        const qsizetype quote = text.indexOf('"');
        return quote < 0 ? QString() : text.mid(quote + 1).chopped(1);
    }
    QProcess server_;
    QString name_;
};

const QSize kViewerSize(1200, 620);
const QSize kCoverSize(1280, 1024);

} // namespace

TEST(SecondStart, HandsItsPathToTheRunningWindowWhichComesToTheFront) {
    VirtualDisplay display;
    ASSERT_FALSE(display.Name().isEmpty()) << "no virtual display";
    QTemporaryDir runtime, program, media;
    ASSERT_TRUE(runtime.isValid() && program.isValid() && media.isValid());
    // The program in a folder of its own, with settings of its own.
    ASSERT_TRUE(QDir().mkpath(program.path() + "/env"));
    ASSERT_TRUE(QFile::copy(TAVOLIX_EXE, program.path() + "/tavolix"));
    QFile::setPermissions(program.path() + "/tavolix", QFile::permissions(TAVOLIX_EXE));
    {
        QFile conf(program.path() + "/env/conf.ini");
        ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
        conf.write("[LANG]\nDEFAULT=ENG\n");
    }
    const QString name = "20240101_120000_0001.MP4";
    QProcess ff;
    ff.start("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=160x120:rate=10",
                        "-f", "lavfi", "-i", "sine=frequency=440", "-t", "30", "-pix_fmt",
                        "yuv420p", "-shortest", media.path() + "/" + name});
    ASSERT_TRUE(ff.waitForFinished(60000));
    const QProcessEnvironment env = DisplayEnvironment(display.Name(), runtime.path());

    QProcess first;
    first.setProcessEnvironment(env);
    first.start(program.path() + "/tavolix", {});
    ASSERT_TRUE(first.waitForStarted(5000));
    VirtualDisplay::Window viewer;
    ASSERT_TRUE(Eventually([&] { return display.PlaceOf(kViewerSize, &viewer) >= 0; }, 60000))
        << "the viewer's window did not show";
    EXPECT_EQ(viewer.title.toStdString(), "Tavolix");

    // Another window over the viewer, as the desktop has them.
    const auto cover = [&](QProcess& window) {
        window.setProcessEnvironment(env);
        window.start("xmessage", {"-geometry", "1280x1024+0+0", "covering"});
        return Eventually(
            [&] {
                return display.PlaceOf(kCoverSize) == 0 &&
                       display.PlaceOf(kViewerSize) > display.PlaceOf(kCoverSize);
            },
            10000);
    };
    QProcess over;
    ASSERT_TRUE(cover(over)) << "could not cover the viewer";

    // The second start names the recording as a shell in its folder would.
    QProcess second;
    second.setProcessEnvironment(env);
    second.setWorkingDirectory(media.path());
    QElapsedTimer took;
    took.start();
    second.start(program.path() + "/tavolix", {name});
    ASSERT_TRUE(second.waitForFinished(20000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
    EXPECT_LT(took.elapsed(), 10000);
    // The running window plays it, and is in front of the other window.
    EXPECT_TRUE(Eventually(
        [&] {
            display.PlaceOf(kViewerSize, &viewer);
            return viewer.title.toStdString() == "Tavolix \u2014 " + name.toStdString();
        },
        30000))
        << "title: " << viewer.title.toStdString();
    EXPECT_TRUE(Eventually([&] { return display.PlaceOf(kViewerSize) == 0; }, 10000))
        << "the viewer stayed behind";

    // Without a path: only to the front; the recording plays on.
    QProcess overAgain;
    ASSERT_TRUE(cover(overAgain)) << "could not cover the viewer again";
    QProcess third;
    third.setProcessEnvironment(env);
    third.start(program.path() + "/tavolix", {});
    ASSERT_TRUE(third.waitForFinished(20000));
    EXPECT_EQ(third.exitCode(), 0) << third.readAllStandardError().toStdString();
    EXPECT_TRUE(Eventually([&] { return display.PlaceOf(kViewerSize) == 0; }, 10000))
        << "the viewer stayed behind";
    display.PlaceOf(kViewerSize, &viewer);
    EXPECT_EQ(viewer.title.toStdString(), "Tavolix \u2014 " + name.toStdString());
    EXPECT_EQ(first.state(), QProcess::Running);

    End(third);
    End(overAgain);
    End(over);
    End(first);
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
    End(viewer);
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
    // Once it holds the instance lock and a later start is answered, the
    // window runs (however long its start took on a busy machine); then time
    // to open the recording and start the sound system, which used to take
    // the signal for itself.
    ASSERT_TRUE(Eventually([&] { return LockHeld(runtime.path() + "/TAVOLIXEXE.lock"); }, 30000));
    QProcess later;
    later.setProcessEnvironment(env);
    later.start(TAVOLIX_EXE, {});
    ASSERT_TRUE(later.waitForFinished(30000));
    ASSERT_EQ(later.exitCode(), 0) << later.readAllStandardError().toStdString();
    QThread::msleep(2500);
    ASSERT_EQ(viewer.state(), QProcess::Running);
    viewer.terminate(); // SIGTERM
    ASSERT_TRUE(viewer.waitForFinished(5000)) << "SIGTERM did not end the viewer";
    EXPECT_EQ(viewer.exitStatus(), QProcess::NormalExit) << "ended by the signal, not by a close";
    EXPECT_EQ(viewer.exitCode(), 0);
}

// A message box waits in an event loop of its own; a logout must not wait
// for someone to answer it.
TEST(Termination, SigtermWhileAMessageIsOpenEndsTheProgram) {
    VirtualDisplay display;
    ASSERT_FALSE(display.Name().isEmpty()) << "no X server";
    QTemporaryDir runtime, media;
    ASSERT_TRUE(runtime.isValid() && media.isValid());
    // Not a recording: its opening fails with the wrong-file message.
    const QString junk = media.path() + "/20240101_120000_0001.AVI";
    {
        QFile file(junk);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(64 * 1024, 'x'));
    }
    QProcess viewer;
    viewer.setProcessEnvironment(DisplayEnvironment(display.Name(), runtime.path()));
    viewer.start(TAVOLIX_EXE, {junk});
    ASSERT_TRUE(viewer.waitForStarted(5000));
    const auto messageShown = [&] {
        for (const auto& window : display.Windows()) {
            if (window.title == "Tavolix" && window.size != kViewerSize &&
                window.size.width() > 50) {
                return true;
            }
        }
        return false;
    };
    ASSERT_TRUE(Eventually(messageShown, 30000)) << "no message box";
    viewer.terminate(); // SIGTERM
    ASSERT_TRUE(viewer.waitForFinished(5000)) << "the open message kept the viewer alive";
    EXPECT_EQ(viewer.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(viewer.exitCode(), 0);
}
