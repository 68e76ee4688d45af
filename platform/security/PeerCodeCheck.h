#pragma once

#include "platform/ipc/Connection.h"
#include "platform/security/CodeSignature.h"

#include <QByteArray>
#include <vector>

namespace zv {

// The client check of the privileged helper: a connecting peer is accepted
// only when its executable's signature is valid and names the same signer
// keys, in the same order, as this process's own.
class PeerCodeCheck {
public:
    // True when the signer keys match; false when they differ. Throws
    // CodesignCheckError when either signature cannot be read or does not
    // verify, or when the peer changed (ended, or ran another program) while
    // it was being checked.
    static bool checkCodeSigning(const ipc::PeerCredentials& peer);

    // The signer keys of a verified executable image; throws CodesignCheckError.
    static std::vector<QByteArray> signingCertificates(const QByteArray& executable);
    // The signer keys of this process's own executable, read once.
    static const std::vector<QByteArray>& ownCertificates();
};

} // namespace zv
