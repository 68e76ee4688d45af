#include "platform/security/PeerCodeCheck.h"

#include "platform/security/CodesignCheckError.h"
#include "platform/security/MappedCode.h"

#include <QFile>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>

namespace zv {
namespace {

// What tells one version of a file from another: a change to its bytes
// changes its times (the status-change time cannot be set back).
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    struct timespec modified {};
    struct timespec changed {};

    static FileIdentity of(const struct stat& info) {
        return FileIdentity{info.st_dev, info.st_ino, info.st_size, info.st_mtim, info.st_ctim};
    }
    auto tied() const {
        return std::make_tuple(device, inode, size, modified.tv_sec, modified.tv_nsec, changed.tv_sec, changed.tv_nsec);
    }
    bool operator==(const FileIdentity& other) const { return tied() == other.tied(); }
    bool operator<(const FileIdentity& other) const { return tied() < other.tied(); }
};

struct ProcessIdentity {
    quint64 startTime = 0; // clock ticks after boot
    FileIdentity executable;
    uid_t owner = 0;

    bool operator==(const ProcessIdentity& other) const {
        return startTime == other.startTime && executable == other.executable && owner == other.owner;
    }
};

QByteArray procPath(qint64 pid, const char* entry) {
    return QByteArray("/proc/") + QByteArray::number(pid) + entry;
}

std::optional<QByteArray> readProcFile(qint64 pid, const char* entry, qint64 limit) {
    QFile file(QString::fromLatin1(procPath(pid, entry)));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.read(limit);
}

// Field 22 of /proc/PID/stat, read after the command name, which may hold anything.
std::optional<ProcessIdentity> identify(qint64 pid) {
    const QByteArray line = readProcFile(pid, "/stat", 4096).value_or(QByteArray());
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
    if (::stat(procPath(pid, "/exe").constData(), &info) != 0)
        return std::nullopt;
    identity.executable = FileIdentity::of(info);
    struct stat processInfo {};
    if (::stat(procPath(pid, "").constData(), &processInfo) != 0)
        return std::nullopt;
    identity.owner = processInfo.st_uid;
    return identity;
}

// The cheap ways to run a signed program with other code in it, or under
// another program's control: a loader variable in its initial environment, a
// tracer, or memory left open to the same user (a dumpable process). Nothing
// when none applies; else the reason.
std::optional<QString> openToTampering(qint64 pid, uid_t owner) {
    const QByteArray status = readProcFile(pid, "/status", 64 * 1024).value_or(QByteArray());
    const qsizetype tracer = status.indexOf("\nTracerPid:");
    if (tracer < 0)
        return QStringLiteral("the client's status cannot be read");
    if (status.mid(tracer + 11, status.indexOf('\n', tracer + 1) - tracer - 11).trimmed() != "0")
        return QStringLiteral("the client is being traced");
    // A process that made itself non-dumpable has its entries owned by root.
    struct stat info {};
    if (owner != 0 && (::stat(procPath(pid, "/stat").constData(), &info) != 0 || info.st_uid != 0))
        return QStringLiteral("the client is dumpable");
    constexpr qint64 kMaxEnvironment = 1024 * 1024;
    const auto environment = readProcFile(pid, "/environ", kMaxEnvironment + 1);
    if (!environment || environment->size() > kMaxEnvironment)
        return QStringLiteral("the client's environment cannot be checked");
    for (const QByteArray& entry : environment->split('\0')) {
        for (const char* variable : {"LD_PRELOAD=", "LD_AUDIT=", "LD_LIBRARY_PATH="}) {
            if (entry.startsWith(variable))
                return QStringLiteral("the client was started with %1").arg(QLatin1String(variable).chopped(1));
        }
    }
    return std::nullopt;
}

// The connecting process must hold its end of the connection itself, marked
// close-on-exec as our programs open it. A process that connects and then runs
// a signed program either loses the socket (close-on-exec) or hands it on
// unmarked, since the new program never opened it: both are refused, as is a
// connection held only by another process.
std::optional<QString> notHoldingItsConnection(qint64 pid, quint64 socketInode) {
    if (socketInode == 0)
        return QStringLiteral("the client's connection cannot be identified");
    const QByteArray wanted = "socket:[" + QByteArray::number(socketInode) + "]";
    DIR* folder = ::opendir(procPath(pid, "/fd").constData());
    if (!folder)
        return QStringLiteral("the client's descriptors cannot be read");
    constexpr int kMaxDescriptors = 65536;
    std::optional<QByteArray> holder;
    int seen = 0;
    while (const dirent* entry = ::readdir(folder)) {
        if (entry->d_name[0] == '.')
            continue;
        if (++seen > kMaxDescriptors)
            break;
        char target[64] = {};
        const QByteArray link = procPath(pid, "/fd/") + entry->d_name;
        const ssize_t length = ::readlink(link.constData(), target, sizeof(target) - 1);
        if (length > 0 && QByteArray(target, static_cast<qsizetype>(length)) == wanted) {
            holder = QByteArray(entry->d_name);
            break;
        }
    }
    ::closedir(folder);
    if (!holder)
        return QStringLiteral("the client does not hold its connection");
    const QByteArray info =
        readProcFile(pid, (QByteArray("/fdinfo/") + *holder).constData(), 4096).value_or(QByteArray());
    const qsizetype at = info.indexOf("flags:");
    bool ok = false;
    const qulonglong flags =
        at >= 0 ? info.mid(at + 6, info.indexOf('\n', at) - at - 6).trimmed().toULongLong(&ok, 8) : 0;
    if (!ok || (flags & O_CLOEXEC) == 0)
        return QStringLiteral("the client's connection was opened by another program");
    return std::nullopt;
}

// The identity each accepted process had when its signature was checked, by process id.
struct Accepted {
    std::mutex mutex;
    std::map<qint64, ProcessIdentity> byPid;
};

Accepted& accepted() {
    static Accepted instance;
    return instance;
}

// The signer keys of files already verified, by their identity.
struct VerifiedFiles {
    std::mutex mutex;
    std::map<FileIdentity, std::vector<QByteArray>> signers;
    std::deque<FileIdentity> order; // oldest first
};

VerifiedFiles& verifiedFiles() {
    static VerifiedFiles instance;
    return instance;
}

// Why a check stopped reading, for its error.
enum class Stop { None, Cancelled, OverBudget };

// A check that ran out of time or of its user's budget: never read as "not signed".
class CheckStopped : public CodesignCheckError {
public:
    using CodesignCheckError::CodesignCheckError;
};

// Everything mapped executable must be the program, our modules or root's libraries.
void checkMappedCode(const ipc::PeerCredentials& peer, const ProcessIdentity& identity,
                     const PeerCodeCheck::Allowance& allowance) {
    MappedCode::Sources sources;
    sources.executableDevice = identity.executable.device;
    sources.executableInode = identity.executable.inode;
    const std::vector<QByteArray>& own = PeerCodeCheck::ownCertificates();
    sources.isSignedByUs = [&](int fd) {
        try {
            return PeerCodeCheck::signersOfFile(fd, peer.uid, allowance) == own;
        } catch (const CheckStopped&) {
            throw;
        } catch (const CodesignCheckError&) {
            return false; // a file without our valid signature is simply not one of ours
        }
    };
    if (const auto reason = MappedCode::whyRefused(peer.pid, sources))
        throw CodesignCheckError(*reason);
}

} // namespace

std::vector<QByteArray> PeerCodeCheck::signingCertificates(const QByteArray& executable) {
    QString error;
    const auto signature = CodeSignature::verify(executable, &error);
    if (!signature)
        throw CodesignCheckError(error);
    return signature->signerKeys;
}

std::vector<QByteArray> PeerCodeCheck::signersOfFile(int fd, qint64 uid, const Allowance& allowance) {
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        throw CodesignCheckError(QStringLiteral("The executable is not a regular file"));
    const FileIdentity identity = FileIdentity::of(info);
    VerifiedFiles& cache = verifiedFiles();
    {
        const std::lock_guard<std::mutex> lock(cache.mutex);
        const auto found = cache.signers.find(identity);
        if (found != cache.signers.end())
            return found->second;
    }
    std::optional<HashBudget::Spender> spender;
    if (allowance.budget)
        spender.emplace(allowance.budget->spenderFor(uid));
    Stop stop = Stop::None;
    const auto mayRead = [&](qint64 bytes) {
        if (allowance.cancelled && *allowance.cancelled)
            stop = Stop::Cancelled;
        else if (spender && !spender->mayRead(bytes))
            stop = Stop::OverBudget;
        return stop == Stop::None;
    };
    QString error;
    const auto signature = CodeSignature::verifyFile(fd, &error, mayRead);
    if (stop == Stop::Cancelled)
        throw CheckStopped(QStringLiteral("the check took too long"));
    if (stop == Stop::OverBudget)
        throw CheckStopped(QStringLiteral("the checks for user %1 have read too much lately").arg(uid));
    if (!signature)
        throw CodesignCheckError(error);
    const std::lock_guard<std::mutex> lock(cache.mutex);
    if (cache.signers.emplace(identity, signature->signerKeys).second) {
        cache.order.push_back(identity);
        if (cache.order.size() > kMaxFilesRemembered) {
            cache.signers.erase(cache.order.front());
            cache.order.pop_front();
        }
    }
    return signature->signerKeys;
}

const std::vector<QByteArray>& PeerCodeCheck::ownCertificates() {
    static std::once_flag once;
    static std::vector<QByteArray> keys;
    static std::optional<QString> failure;
    std::call_once(once, [] {
        const int fd = ::open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            failure = QStringLiteral("SecCode returned empty from SecCodeCopySelf");
            return;
        }
        QString error;
        const auto signature = CodeSignature::verifyFile(fd, &error);
        ::close(fd);
        if (signature)
            keys = signature->signerKeys;
        else
            failure = error;
    });
    if (failure)
        throw CodesignCheckError(*failure);
    return keys;
}

bool PeerCodeCheck::checkCodeSigning(const ipc::PeerCredentials& peer, const Allowance& allowance) {
    const std::vector<QByteArray>& own = ownCertificates();
    const auto before = peer.isKnown() ? identify(peer.pid) : std::nullopt;
    if (!before || static_cast<qint64>(before->owner) != peer.uid)
        throw CodesignCheckError(QStringLiteral("SecCode returned empty from SecCodeCopyGuestWithAttributes"));
    if (const auto reason = openToTampering(peer.pid, before->owner))
        throw CodesignCheckError(*reason);
    if (const auto reason = notHoldingItsConnection(peer.pid, peer.socketInode))
        throw CodesignCheckError(*reason);
    const int fd = ::open(procPath(peer.pid, "/exe").constData(), O_RDONLY | O_CLOEXEC);
    std::optional<std::vector<QByteArray>> signers;
    std::optional<CodesignCheckError> failure;
    struct stat opened {};
    if (fd >= 0) {
        try {
            if (::fstat(fd, &opened) == 0 && FileIdentity::of(opened) == before->executable)
                signers = signersOfFile(fd, peer.uid, allowance);
        } catch (const CodesignCheckError& error) {
            failure = error;
        }
        ::close(fd);
    }
    const auto changed = [] {
        return CodesignCheckError(QStringLiteral("SecStaticCode returned empty from SecCodeCopyStaticCode"));
    };
    if (failure)
        throw *failure;
    if (!signers)
        throw changed();
    if (*signers != own)
        return false;
    checkMappedCode(peer, *before, allowance);
    // The same process, still running the same program: a reused process id
    // or a program started in between is refused.
    const auto after = identify(peer.pid);
    if (!after || !(*after == *before))
        throw changed();
    Accepted& list = accepted();
    const std::lock_guard<std::mutex> lock(list.mutex);
    // Bounded: past it the lowest process id is forgotten, and that client's
    // next command fails its re-check until it connects again.
    if (list.byPid.size() >= kMaxRemembered)
        list.byPid.erase(list.byPid.begin());
    list.byPid[peer.pid] = *before;
    return true;
}

std::optional<QString> PeerCodeCheck::whyNoLongerTrusted(const ipc::PeerCredentials& peer, const Allowance& allowance) {
    std::optional<ProcessIdentity> checked;
    {
        Accepted& list = accepted();
        const std::lock_guard<std::mutex> lock(list.mutex);
        const auto it = list.byPid.find(peer.pid);
        if (it != list.byPid.end())
            checked = it->second;
    }
    const auto now = checked ? identify(peer.pid) : std::nullopt;
    if (!now || !(*now == *checked))
        return QStringLiteral("the client is no longer the program that was checked");
    if (auto reason = openToTampering(peer.pid, now->owner))
        return reason;
    if (auto reason = notHoldingItsConnection(peer.pid, peer.socketInode))
        return reason;
    try {
        checkMappedCode(peer, *now, allowance);
    } catch (const CodesignCheckError& error) {
        return error.message();
    }
    const auto after = identify(peer.pid);
    if (!after || !(*after == *checked))
        return QStringLiteral("the client is no longer the program that was checked");
    return std::nullopt;
}

} // namespace zv
