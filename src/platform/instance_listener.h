#pragma once
// The running instance's side of instance_channel.h: it listens on the
// socket beside the instance lock from the event loop and reports each
// message; it never waits for a sender.
#include <QByteArray>
#include <QObject>
#include <string>

class QLocalServer;
class QLocalSocket;

namespace tavolix {

class InstanceListener : public QObject {
    Q_OBJECT
public:
    // Listens for `name`; only the holder of the instance lock may, as an
    // earlier socket of that name is removed first.
    explicit InstanceListener(const std::string& name, QObject* parent = nullptr);
    bool Listening() const;

signals:
    // A later start's path (empty: it named none).
    void Handed(const QByteArray& path);

private:
    void Accept();
    void Read(QLocalSocket& sender, QByteArray& received);

    QLocalServer* server_ = nullptr; // owned by this object
};

} // namespace tavolix
