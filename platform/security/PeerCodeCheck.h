#pragma once

#include "platform/ipc/PeerCredentials.h"
#include "platform/security/CodeSignature.h"
#include "platform/security/HashBudget.h"

#include <QByteArray>
#include <atomic>
#include <optional>
#include <vector>

namespace zv {

// What one peer check may spend reading files: it stops once cancelled, or
// once the user's budget is spent. Both are optional.
struct PeerCheckAllowance {
    HashBudget* budget = nullptr;
    const std::atomic<bool>* cancelled = nullptr;
};

// The client check of the privileged helper: a connecting peer is accepted
// only when its executable's signature is valid and names the same signer
// keys, in the same order, as this process's own; when every piece of code it
// has mapped is its executable, one of our signed modules or a library only
// root can change (MappedCode); and when it is closed to the cheap ways of
// running other code inside it (loader variables, a tracer, memory open to
// the same user). Linux cannot prove a same-user process's code identity;
// this keeps other programs out, while the authority for the power commands
// is the caller being an administrator.
class PeerCodeCheck {
public:
    using Allowance = PeerCheckAllowance;

    // True when the signer keys match; false when they differ. Throws
    // CodesignCheckError when either signature cannot be read or does not
    // verify, when the peer runs code from elsewhere, or when the peer
    // changed (ended, or ran another program) while it was being checked.
    // Safe to call from any thread.
    static bool checkCodeSigning(const ipc::PeerCredentials& peer, const Allowance& allowance = {});
    // Before each privileged command: nothing when the process accepted by
    // checkCodeSigning still runs the program that was checked, unchanged,
    // with nothing but allowed code mapped, and is still closed to tampering;
    // otherwise the reason. Any thread.
    static std::optional<QString> whyNoLongerTrusted(const ipc::PeerCredentials& peer, const Allowance& allowance = {});
    static constexpr std::size_t kMaxRemembered = 256;
    static constexpr std::size_t kMaxFilesRemembered = 128;

    // The signer keys of a verified executable image; throws CodesignCheckError.
    static std::vector<QByteArray> signingCertificates(const QByteArray& executable);
    // The signer keys of an open file's verified signature, charged to the
    // user's budget. A verified file is remembered by its device, inode,
    // size and modification and status-change times, so that it is hashed
    // once. Throws CodesignCheckError.
    static std::vector<QByteArray> signersOfFile(int fd, qint64 uid, const Allowance& allowance);
    // The signer keys of this process's own executable, read once.
    static const std::vector<QByteArray>& ownCertificates();
};

} // namespace zv
