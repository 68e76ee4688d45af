#include "platform/ipc/PeerCredentials.h"

#include "platform/ipc/linux/UnixSocketPeer.h"

#include <sys/socket.h>

namespace zv::ipc {

PeerCredentials PeerCredentials::ofSocket(int socketDescriptor, bool withSocketInode) {
    PeerCredentials peer;
    struct ucred credentials {};
    socklen_t length = sizeof(credentials);
    if (socketDescriptor < 0 || ::getsockopt(socketDescriptor, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 ||
        length != sizeof(credentials))
        return peer;
    peer.pid = credentials.pid;
    peer.uid = credentials.uid;
    peer.gid = credentials.gid;
    if (withSocketInode)
        peer.socketInode = UnixSocketPeer::peerInode(socketDescriptor).value_or(0);
    return peer;
}

} // namespace zv::ipc
