#pragma once

#include "platform/ipc/Connection.h"

#include <QObject>
#include <QString>
#include <functional>

namespace zv::ipc {

class UnixServer;

// Accepts connections on a listening Unix-domain socket: one handed over by
// systemd's socket activation, or one made on a path (development and tests).
// The admission sees who connected before anything is made for them and may
// close the connection there; each admitted connection goes to the delegate,
// which takes it (true) or refuses it (false: the listener closes and
// releases it). A wake-up takes at most kAcceptBatch connections and then
// returns to the event loop, so that a flood of connections never keeps the
// loop from its other work.
class Listener final : public QObject {
    Q_OBJECT
public:
    using Admission = std::function<bool(const PeerCredentials& peer)>;
    using Delegate = std::function<bool(Connection* connection)>;
    static constexpr int kAcceptBatch = 16;

    Listener(const Interface& exported, const Interface& remote, ConnectionOptions options, Scheduler& scheduler,
             QObject* parent = nullptr);
    ~Listener() override;

    void setAdmission(Admission admission) { admission_ = std::move(admission); }
    void setDelegate(Delegate delegate) { delegate_ = std::move(delegate); }

    // Listens on the path, replacing a stale socket left there (never a file of another kind).
    bool listen(const QString& path, QString* error);
    // Takes the first socket passed by systemd (LISTEN_PID, LISTEN_FDS); false when there is none.
    bool adoptActivatedSocket(QString* error);

private:
    void acceptPending();

    const Interface& exported_;
    const Interface& remote_;
    ConnectionOptions options_;
    Scheduler& scheduler_;
    UnixServer* server_;
    Admission admission_;
    Delegate delegate_;
};

} // namespace zv::ipc
