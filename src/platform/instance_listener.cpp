/*
 * Listener half of the instance handoff, run on the Qt event loop. Accept takes each new
 * connection and drops senders of another user. It also sets a silence timer and feeds readyRead
 * into Read through a per-connection buffer. Read answers once the terminator arrives and emits
 * Handed from a queued call.
 */
#include "platform/instance_listener.h"

#include "platform/instance_channel.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>
#include <memory>
#include <sys/socket.h>
#include <unistd.h>

namespace tavolix {

namespace {
// A sender that says nothing for this long is let go.
constexpr int kSilenceMs = 5000;

bool SameUser(const QLocalSocket& socket) {
    ucred peer{};
    socklen_t size = sizeof(peer);
    return ::getsockopt(static_cast<int>(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &peer,
                        &size) == 0 &&
           peer.uid == ::getuid();
}
} // namespace

InstanceListener::InstanceListener(const std::string& name, QObject* parent)
    : QObject(parent), server_(new QLocalServer(this)) {
    const QString path = QString::fromStdString(InstanceSocketPath(name));
    // Left by an instance that ended without removing it.
    QLocalServer::removeServer(path);
    // Restricts the socket file to the owning user.
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server_, &QLocalServer::newConnection, this, &InstanceListener::Accept);
    server_->listen(path);
}

bool InstanceListener::Listening() const {
    return server_->isListening();
}

void InstanceListener::Accept() {
    while (QLocalSocket* sender = server_->nextPendingConnection()) {
        // Parented to the listener, so sockets that are still open die with it.
        sender->setParent(this);
        connect(sender, &QLocalSocket::disconnected, sender, &QObject::deleteLater);
        if (!SameUser(*sender)) {
            sender->abort();
            sender->deleteLater();
            continue;
        }
        // With sender as the context object, the timer is dropped if the socket is deleted first.
        QTimer::singleShot(kSilenceMs, sender, [sender] {
            sender->abort();
            sender->deleteLater();
        });
        // Shared so that each call of the lambda appends to the same buffer for this connection.
        auto received = std::make_shared<QByteArray>();
        const auto read = [this, sender, received] { Read(*sender, *received); };
        connect(sender, &QLocalSocket::readyRead, this, read);
        read(); // what came with the connection
    }
}

void InstanceListener::Read(QLocalSocket& sender, QByteArray& received) {
    received.append(sender.readAll());
    const qsizetype end = received.indexOf(kMessageEnd);
    if (end < 0) {
        // No terminator within kLargestInstanceMessage bytes: the sender is cut off.
        if (received.size() >= qsizetype(kLargestInstanceMessage)) {
            sender.abort();
            sender.deleteLater();
        }
        return;
    }
    const QByteArray path = received.left(end);
    // Bytes after the terminator are discarded.
    received.clear();
    sender.write(&kMessageTaken, 1);
    sender.flush();
    sender.disconnectFromServer();
    // The answer is on its way before whatever the message starts.
    QMetaObject::invokeMethod(
        this, [this, path] { emit Handed(path); }, Qt::QueuedConnection);
}

} // namespace tavolix
