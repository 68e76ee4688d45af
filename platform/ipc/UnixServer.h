#pragma once

#include <QObject>
#include <QString>

class QSocketNotifier;

namespace zv::ipc {

// A listening Unix-domain stream socket on the event loop, without QtNetwork
// (start-up does not load it). Main thread only.
class UnixServer final : public QObject {
    Q_OBJECT
public:
    explicit UnixServer(QObject* parent = nullptr);
    ~UnixServer() override;
    UnixServer(const UnixServer&) = delete;
    UnixServer& operator=(const UnixServer&) = delete;

    // Listens on a new socket at the path; where mode is given the socket file
    // gets it before anyone can connect. A file at the path is an error.
    bool listen(const QString& path, QString* error, int mode = -1);
    // Takes a socket that already listens (one passed by the service manager).
    bool adopt(int descriptor, QString* error);
    // The next waiting connection, close-on-exec; -1 when none waits. Out of
    // descriptors, waiting connections are closed unanswered.
    int accept();
    void close();

signals:
    // Connections wait to be accepted.
    void pending();

private:
    bool watch(int descriptor, QString* error);

    int descriptor_ = -1;
    int spare_ = -1; // given up to refuse a connection when no descriptor is left
    QSocketNotifier* notifier_ = nullptr;
};

} // namespace zv::ipc
