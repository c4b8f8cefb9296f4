// The channel between a later start and the running instance, both ends in
// this process: the sender on a thread of its own (it waits for the answer),
// the listener on the event loop.
#include "platform/instance_channel.h"
#include "platform/instance_listener.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>
#include <cstdlib>
#include <future>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace tavolix;
using namespace std::chrono_literals;

namespace {

// A runtime folder of the test's own, as $XDG_RUNTIME_DIR.
struct RuntimeDir {
    QTemporaryDir dir;
    RuntimeDir() { ::setenv("XDG_RUNTIME_DIR", dir.path().toLocal8Bit().constData(), 1); }
};

// Runs the event loop until the sender's answer is there.
bool SendWhileListening(const std::string& name, const std::string& message) {
    auto sent =
        std::async(std::launch::async, [&] { return HandToRunningInstance(name, message, 5s); });
    QElapsedTimer t;
    t.start();
    while (sent.wait_for(0ms) != std::future_status::ready && t.elapsed() < 10000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return sent.get();
}

void Settle(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
}

} // namespace

TEST(InstanceChannel, EachPathReachesTheListenerWholeAndIsAnswered) {
    RuntimeDir runtime;
    InstanceListener listener("TAVOLIXTEST");
    ASSERT_TRUE(listener.Listening());
    QList<QByteArray> handed;
    QObject::connect(&listener, &InstanceListener::Handed,
                     [&](const QByteArray& path) { handed << path; });
    const std::string long_(4000, 'x');
    const std::string messages[] = {
        "/media/card/DCIM/20240101_120000_0001.MP4",
        "", // no path: only to the front
        "/home/u/v\xc3\xa4ter/\xff\xfe raw bytes.MOV",
        "/" + long_,
    };
    for (const std::string& m : messages) {
        EXPECT_TRUE(SendWhileListening("TAVOLIXTEST", m)) << m.size();
    }
    Settle(100);
    ASSERT_EQ(handed.size(), 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(handed[i].toStdString(), messages[i]);
    }
}

TEST(InstanceChannel, NobodyListeningIsRefusedOnceTheWaitIsOver) {
    RuntimeDir runtime;
    QElapsedTimer t;
    t.start();
    EXPECT_FALSE(HandToRunningInstance("TAVOLIXTEST", "/x", 300ms));
    EXPECT_GE(t.elapsed(), 250);
    EXPECT_LT(t.elapsed(), 3000);
    // A message that could never be told from its end is not sent.
    EXPECT_FALSE(HandToRunningInstance("TAVOLIXTEST", std::string("a\0b", 3), 300ms));
}

// An instance that was killed leaves its socket file: nobody answers there,
// and the next instance replaces it.
TEST(InstanceChannel, TheSocketOfAnEndedInstanceIsReplaced) {
    RuntimeDir runtime;
    const std::string path = InstanceSocketPath("TAVOLIXTEST");
    {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof(address.sun_path), "%s", path.c_str());
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
        ::close(fd);
    }
    EXPECT_FALSE(HandToRunningInstance("TAVOLIXTEST", "/x", 200ms));
    InstanceListener listener("TAVOLIXTEST");
    ASSERT_TRUE(listener.Listening());
    EXPECT_TRUE(SendWhileListening("TAVOLIXTEST", "/x"));
}

// A sender that never ends its message is cut off at the size no path
// reaches, and nothing is handed on.
TEST(InstanceChannel, AMessageWithoutEndIsCutOff) {
    RuntimeDir runtime;
    InstanceListener listener("TAVOLIXTEST");
    int handed = 0;
    QObject::connect(&listener, &InstanceListener::Handed, [&](const QByteArray&) { ++handed; });
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof(address.sun_path), "%s",
                  InstanceSocketPath("TAVOLIXTEST").c_str());
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    const std::string endless(kLargestInstanceMessage + 10, 'x');
    auto sent = std::async(std::launch::async, [&] {
        return ::send(fd, endless.data(), endless.size(), MSG_NOSIGNAL);
    });
    // The listener reads (and cuts off) on the event loop, so the send can end.
    QElapsedTimer t;
    t.start();
    while (sent.wait_for(0ms) != std::future_status::ready && t.elapsed() < 10000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    ASSERT_EQ(sent.wait_for(0ms), std::future_status::ready);
    sent.get();
    Settle(100);
    char answer = 0;
    EXPECT_LE(::recv(fd, &answer, 1, MSG_DONTWAIT), 0) << "answered a cut-off message";
    ::close(fd);
    EXPECT_EQ(handed, 0);
}
