#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

namespace zv {

namespace ipc {
class UnixServer;
}

// Keeps two processes of the application from sharing one store: the first
// one listens on a local socket in the user's runtime folder; a later launch
// asks it to "reopen", waits for its answer, and exits.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kReopenMessage = "reopen";
    static constexpr const char* kReopenAnswer = "ok";
    static constexpr qint64 kMaxMessageBytes = 64;
    // How long a later launch keeps asking: the running instance takes its
    // lock a moment before it listens.
    static constexpr int kReopenPatienceMs = 3000;

    // socketPath: a path in a folder only this user can enter.
    explicit SingleInstance(QString socketPath);
    ~SingleInstance() override;

    // The socket in $XDG_RUNTIME_DIR (or the temporary folder) for this user.
    static QString defaultSocketPath();

    // True when this process is now the running instance; false when another
    // one runs (see reopenConfirmed).
    bool start();
    // After a start() that returned false: whether the running instance
    // answered that it got the request to reopen.
    bool reopenConfirmed() const { return reopenConfirmed_; }

    // Runs on the main thread when a later launch asks to reopen.
    std::function<void()> onReopen;

private:
    bool notifyRunningInstance(int patienceMs);
    static bool askOnce(const QString& socketPath);
    void acceptConnection();

    QString socketPath_;
    // A lock held for the life of the running instance; the kernel drops it
    // when the process ends, however it ends.
    int lockFd_ = -1;
    bool reopenConfirmed_ = false;
    std::unique_ptr<ipc::UnixServer> server_;
};

} // namespace zv
