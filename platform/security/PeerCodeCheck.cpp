#include "platform/security/PeerCodeCheck.h"

#include "platform/security/CodesignCheckError.h"

#include <QFile>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace zv {
namespace {

struct ProcessIdentity {
    quint64 startTime = 0; // clock ticks after boot
    dev_t device = 0;      // of the executable
    ino_t inode = 0;
    uid_t owner = 0;

    bool operator==(const ProcessIdentity& other) const {
        return startTime == other.startTime && device == other.device && inode == other.inode && owner == other.owner;
    }
};

// Field 22 of /proc/PID/stat, read after the command name, which may hold anything.
std::optional<ProcessIdentity> identify(qint64 pid) {
    const QByteArray base = QByteArray("/proc/") + QByteArray::number(pid);
    QFile stat(QString::fromLatin1(base + "/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray line = stat.read(4096);
    const qsizetype nameEnd = line.lastIndexOf(')');
    if (nameEnd < 0)
        return std::nullopt;
    const QList<QByteArray> fields = line.mid(nameEnd + 2).split(' ');
    // The fields after the name start at field 3, so field 22 is index 19.
    bool ok = false;
    ProcessIdentity identity;
    identity.startTime = fields.value(19).toULongLong(&ok);
    if (!ok)
        return std::nullopt;
    struct stat info {};
    if (::stat((base + "/exe").constData(), &info) != 0)
        return std::nullopt;
    identity.device = info.st_dev;
    identity.inode = info.st_ino;
    struct stat processInfo {};
    if (::stat(base.constData(), &processInfo) != 0)
        return std::nullopt;
    identity.owner = processInfo.st_uid;
    return identity;
}

} // namespace

std::vector<QByteArray> PeerCodeCheck::signingCertificates(const QByteArray& executable) {
    QString error;
    const auto signature = CodeSignature::verify(executable, &error);
    if (!signature)
        throw CodesignCheckError(error);
    return signature->signerKeys;
}

const std::vector<QByteArray>& PeerCodeCheck::ownCertificates() {
    static std::once_flag once;
    static std::vector<QByteArray> keys;
    static std::optional<QString> failure;
    std::call_once(once, [] {
        const int fd = ::open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
        const auto bytes = fd >= 0 ? CodeSignature::readExecutable(fd) : std::nullopt;
        if (fd >= 0)
            ::close(fd);
        if (!bytes) {
            failure = QStringLiteral("SecCode returned empty from SecCodeCopySelf");
            return;
        }
        try {
            keys = signingCertificates(*bytes);
        } catch (const CodesignCheckError& error) {
            failure = error.message();
        }
    });
    if (failure)
        throw CodesignCheckError(*failure);
    return keys;
}

bool PeerCodeCheck::checkCodeSigning(const ipc::PeerCredentials& peer) {
    const std::vector<QByteArray>& own = ownCertificates();
    const auto before = peer.isKnown() ? identify(peer.pid) : std::nullopt;
    if (!before || static_cast<qint64>(before->owner) != peer.uid)
        throw CodesignCheckError(QStringLiteral("SecCode returned empty from SecCodeCopyGuestWithAttributes"));
    const QByteArray path = QByteArray("/proc/") + QByteArray::number(peer.pid) + "/exe";
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    std::optional<QByteArray> bytes;
    struct stat opened {};
    if (fd >= 0) {
        if (::fstat(fd, &opened) == 0 && opened.st_dev == before->device && opened.st_ino == before->inode)
            bytes = CodeSignature::readExecutable(fd);
        ::close(fd);
    }
    // The same process, still running the same program: a reused process id
    // or a program started in between is refused.
    const auto after = identify(peer.pid);
    if (!bytes || !after || !(*after == *before))
        throw CodesignCheckError(QStringLiteral("SecStaticCode returned empty from SecCodeCopyStaticCode"));
    return signingCertificates(*bytes) == own;
}

} // namespace zv
