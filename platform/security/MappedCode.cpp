#include "platform/security/MappedCode.h"

#include <QFile>
#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace zv {
namespace {

constexpr int kMaxDescriptors = 65536;

// Closes what it holds, however the scope ends.
struct OpenFile {
    explicit OpenFile(int descriptor) : fd(descriptor) {}
    ~OpenFile() {
        if (fd >= 0)
            ::close(fd);
    }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    int fd;
};

QByteArray procPath(qint64 pid, const QByteArray& entry) {
    return QByteArray("/proc/") + QByteArray::number(pid) + entry;
}

QString shown(const Mapping& mapping) {
    return mapping.path.isEmpty() ? QStringLiteral("%1").arg(mapping.start, 0, 16) : QFile::decodeName(mapping.path);
}

bool isKernelCodePage(const Mapping& mapping) {
    return mapping.inode == 0 && (mapping.path == "[vdso]" || mapping.path == "[vsyscall]");
}

// start-end perms offset major:minor inode [path]
std::optional<Mapping> parseHeader(const QByteArray& line) {
    Mapping mapping;
    qsizetype at = 0;
    const auto field = [&line, &at]() -> QByteArray {
        while (at < line.size() && line.at(at) == ' ')
            ++at;
        const qsizetype start = at;
        while (at < line.size() && line.at(at) != ' ')
            ++at;
        return line.mid(start, at - start);
    };
    const QByteArray range = field();
    const QByteArray permissions = field();
    const QByteArray offset = field();
    const QByteArray device = field();
    const QByteArray inode = field();
    const qsizetype dash = range.indexOf('-');
    const qsizetype colon = device.indexOf(':');
    bool ok[6] = {};
    mapping.start = range.left(dash).toULongLong(&ok[0], 16);
    mapping.end = range.mid(dash + 1).toULongLong(&ok[1], 16);
    mapping.offset = offset.toULongLong(&ok[2], 16);
    const uint major = device.left(colon).toUInt(&ok[3], 16);
    const uint minor = device.mid(colon + 1).toUInt(&ok[4], 16);
    mapping.inode = inode.toULongLong(&ok[5], 10);
    if (dash <= 0 || colon <= 0 || permissions.size() != 4 ||
        std::find(std::begin(ok), std::end(ok), false) != std::end(ok))
        return std::nullopt;
    mapping.writable = permissions.at(1) == 'w';
    mapping.executable = permissions.at(2) == 'x';
    mapping.device = makedev(major, minor);
    while (at < line.size() && line.at(at) == ' ')
        ++at;
    mapping.path = line.mid(at);
    return mapping;
}

bool rootOnly(const struct stat& info) {
    return info.st_uid == 0 && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

bool sameFile(const struct stat& info, dev_t device, quint64 inode) {
    return info.st_dev == device && static_cast<quint64>(info.st_ino) == inode;
}

// The mapped file itself, open for reading: through the kernel's link to it,
// else through one of the process's descriptors (our loader keeps the sealed
// copy of a module open). -1 when neither finds it.
int openMappedFile(qint64 pid, const Mapping& mapping) {
    const QByteArray link = procPath(pid, "/map_files/") + QByteArray::number(mapping.start, 16) + '-' +
                            QByteArray::number(mapping.end, 16);
    struct stat info {};
    int fd = ::open(link.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd >= 0 && ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && sameFile(info, mapping.device, mapping.inode))
        return fd;
    if (fd >= 0)
        ::close(fd);
    fd = -1;
    const QByteArray folder = procPath(pid, "/fd/");
    DIR* listing = ::opendir(folder.constData());
    if (!listing)
        return -1;
    int seen = 0;
    while (const dirent* entry = ::readdir(listing)) {
        if (entry->d_name[0] == '.')
            continue;
        if (++seen > kMaxDescriptors)
            break;
        const QByteArray path = folder + entry->d_name;
        if (::stat(path.constData(), &info) != 0 || !S_ISREG(info.st_mode) ||
            !sameFile(info, mapping.device, mapping.inode))
            continue;
        fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
        if (fd >= 0 && ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
            sameFile(info, mapping.device, mapping.inode))
            break;
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
    ::closedir(listing);
    return fd;
}

bool sealedAgainstChange(int fd) {
    constexpr int kSeals = F_SEAL_WRITE | F_SEAL_SHRINK | F_SEAL_GROW;
    const int seals = ::fcntl(fd, F_GET_SEALS);
    return seals >= 0 && (seals & kSeals) == kSeals;
}

std::optional<QByteArray> readBounded(const QByteArray& path, qint64 limit) {
    QFile file(QFile::decodeName(path));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return std::nullopt;
    QByteArray text;
    // /proc files have no size: read until the end, within the bound.
    while (text.size() <= limit) {
        const QByteArray chunk = file.read(64 * 1024);
        if (chunk.isEmpty())
            break;
        text += chunk;
    }
    return text;
}

} // namespace

std::optional<std::vector<Mapping>> MappedCode::parse(const QByteArray& smaps) {
    std::vector<Mapping> mappings;
    for (const QByteArray& line : smaps.split('\n')) {
        if (line.isEmpty())
            continue;
        const qsizetype space = line.indexOf(' ');
        const QByteArray first = line.left(space);
        if (first.endsWith(':')) {
            if (mappings.empty())
                return std::nullopt;
            if (first == "Anonymous:" || first == "Swap:") {
                bool ok = false;
                mappings.back().changedKb += line.mid(space).trimmed().split(' ').value(0).toLongLong(&ok);
                if (!ok)
                    return std::nullopt;
            }
            continue;
        }
        auto mapping = parseHeader(line);
        if (!mapping)
            return std::nullopt;
        mappings.push_back(std::move(*mapping));
    }
    return mappings;
}

std::optional<QString> MappedCode::refusedByItself(const Mapping& mapping) {
    if (!mapping.executable)
        return std::nullopt;
    if (isKernelCodePage(mapping)) {
        if (mapping.changedKb > 0)
            return QStringLiteral("the kernel's code page %1 was changed in memory").arg(shown(mapping));
        return std::nullopt;
    }
    if (mapping.writable)
        return QStringLiteral("memory at %1 is both writable and executable").arg(shown(mapping));
    if (mapping.inode == 0)
        return QStringLiteral("executable memory at %1 comes from no file").arg(shown(mapping));
    if (mapping.changedKb > 0)
        return QStringLiteral("the code from %1 was changed in memory").arg(shown(mapping));
    return std::nullopt;
}

bool MappedCode::isRootOnlyFile(int rootFd, const QByteArray& path, dev_t device, quint64 inode) {
    struct stat info {};
    if (!path.startsWith('/') || ::fstat(rootFd, &info) != 0 || !S_ISDIR(info.st_mode) || !rootOnly(info))
        return false;
    QList<QByteArray> names = path.split('/');
    names.removeAll(QByteArray());
    if (names.isEmpty())
        return false;
    int folder = rootFd;
    bool passed = false;
    for (qsizetype i = 0; i < names.size(); ++i) {
        const QByteArray& name = names.at(i);
        const bool last = i == names.size() - 1;
        if (name == "." || name == "..")
            break;
        const int next = ::openat(folder, name.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC | (last ? 0 : O_DIRECTORY));
        if (folder != rootFd)
            ::close(folder);
        folder = rootFd;
        if (next < 0)
            break;
        const bool ok = ::fstat(next, &info) == 0 && rootOnly(info) &&
                        (last ? S_ISREG(info.st_mode) && sameFile(info, device, inode) : S_ISDIR(info.st_mode));
        if (!ok || last) {
            ::close(next);
            passed = ok;
            break;
        }
        folder = next;
    }
    if (folder != rootFd)
        ::close(folder);
    return passed;
}

std::optional<QString> MappedCode::whyRefused(qint64 pid, const Sources& sources) {
    const auto text = readBounded(procPath(pid, "/smaps"), kMaxSmapsSize);
    if (!text || text->isEmpty())
        return QStringLiteral("the client's memory map cannot be read");
    if (text->size() > kMaxSmapsSize)
        return QStringLiteral("the client has too many mappings to check");
    const auto mappings = parse(*text);
    if (!mappings)
        return QStringLiteral("the client's memory map cannot be read");
    const OpenFile root(::open(procPath(pid, "/root").constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (root.fd < 0)
        return QStringLiteral("the client's root folder cannot be read");
    // A file is judged once, however many of its parts are mapped.
    std::map<std::pair<dev_t, quint64>, std::optional<QString>> judged;
    std::optional<QString> refusal;
    for (const Mapping& mapping : *mappings) {
        if (!mapping.executable)
            continue;
        if ((refusal = refusedByItself(mapping)))
            break;
        if (isKernelCodePage(mapping) ||
            (mapping.device == sources.executableDevice && mapping.inode == sources.executableInode))
            continue;
        const auto key = std::make_pair(mapping.device, mapping.inode);
        auto found = judged.find(key);
        if (found == judged.end()) {
            std::optional<QString> verdict;
            const bool onDisk = !mapping.path.endsWith(" (deleted)");
            if (!onDisk || !isRootOnlyFile(root.fd, mapping.path, mapping.device, mapping.inode)) {
                // Not a system library: it must be one of our modules in a sealed memory file.
                const OpenFile file(openMappedFile(pid, mapping));
                const bool ours = file.fd >= 0 && sealedAgainstChange(file.fd) && sources.isSignedByUs &&
                                  sources.isSignedByUs(file.fd);
                if (!ours)
                    verdict = QStringLiteral("the code from %1 is neither the program, one of its signed modules "
                                             "nor a library only root can change")
                                  .arg(shown(mapping));
            }
            found = judged.emplace(key, verdict).first;
        }
        if ((refusal = found->second))
            break;
    }
    return refusal;
}

} // namespace zv
