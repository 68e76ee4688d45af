#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class QLocalServer;

namespace zv {

// Keeps two processes of the application from sharing one store: the first
// one listens on a local socket in the user's runtime folder; a later launch
// asks it to "reopen" and exits.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kReopenMessage = "reopen";
    static constexpr qint64 kMaxMessageBytes = 64;

    // socketPath: a path in a folder only this user can enter.
    explicit SingleInstance(QString socketPath);
    ~SingleInstance() override;

    // The socket in $XDG_RUNTIME_DIR (or the temporary folder) for this user.
    static QString defaultSocketPath();

    // True when this process is now the running instance; false when another
    // one runs and has been asked to reopen.
    bool start();

    // Runs on the main thread when a later launch asks to reopen.
    std::function<void()> onReopen;

private:
    bool notifyRunningInstance();
    void acceptConnection();

    QString socketPath_;
    // A lock held for the life of the running instance; the kernel drops it
    // when the process ends, however it ends.
    int lockFd_ = -1;
    std::unique_ptr<QLocalServer> server_;
};

} // namespace zv
