#pragma once

#include <QtGlobal>

namespace zv::ipc {

// Who is on the other end of a socket, as the kernel tells it.
struct PeerCredentials {
    qint64 pid = -1;
    qint64 uid = -1;
    qint64 gid = -1;
    // The inode of the peer's own end of the socket; 0 when unknown.
    quint64 socketInode = 0;
    bool isKnown() const { return pid > 0; }

    // What the kernel recorded when the peer connected (SO_PEERCRED); the
    // inode of the peer's end only when asked, since finding it costs a
    // request to the kernel's socket diagnostics. Unknown when the kernel
    // does not say.
    static PeerCredentials ofSocket(int socketDescriptor, bool withSocketInode = true);
};

} // namespace zv::ipc
