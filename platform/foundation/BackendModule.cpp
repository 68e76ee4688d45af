#include "platform/foundation/BackendModule.h"

#include "platform/foundation/Log.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QHash>
#include <cerrno>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zv {
namespace {

// Far above any module we build, sanitizers included.
constexpr qint64 kMaxModuleBytes = 256LL * 1024 * 1024;

QHash<QString, QByteArray>& expected() {
    static QHash<QString, QByteArray> digests;
    return digests;
}

bool plainName(const QString& name) {
    if (name.isEmpty() || name.size() > 32)
        return false;
    for (const QChar c : name)
        if (c < QLatin1Char('a') || c > QLatin1Char('z'))
            return false;
    return true;
}

// A sealed in-memory copy of the file and its SHA-256: what was hashed is
// what gets loaded, whatever happens to the file afterwards. -1 with why.
int sealedCopy(const QString& path, QByteArray* digest, QString* why) {
    const int file = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    struct stat info {};
    if (file < 0 || ::fstat(file, &info) != 0 || !S_ISREG(info.st_mode)) {
        *why = QStringLiteral("%1 is not a regular file").arg(path);
        if (file >= 0)
            ::close(file);
        return -1;
    }
    const int copy = ::memfd_create("zv-module", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    char buffer[65536];
    qint64 total = 0;
    bool ok = copy >= 0;
    while (ok) {
        const ssize_t count = ::read(file, buffer, sizeof(buffer));
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0) {
            ok = count == 0;
            break;
        }
        total += count;
        if (total > kMaxModuleBytes) {
            ok = false;
            errno = EFBIG;
            break;
        }
        ok = ::write(copy, buffer, static_cast<std::size_t>(count)) == count;
        hash.addData(QByteArrayView(buffer, count));
    }
    const int failure = errno;
    ::close(file);
    if (!ok || ::fcntl(copy, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0) {
        *why = QStringLiteral("%1 cannot be read: %2")
                   .arg(path, QString::fromLocal8Bit(std::strerror(ok ? errno : failure)));
        if (copy >= 0)
            ::close(copy);
        return -1;
    }
    *digest = hash.result();
    return copy;
}

} // namespace

void BackendModule::expect(const QString& name, const QByteArray& sha256) {
    expected().insert(name, sha256);
}

QString BackendModule::folder() {
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../lib"));
}

void* BackendModule::factory(const QString& name, const char* symbol, QString* why) {
    return factoryIn(folder(), name, symbol, why);
}

void* BackendModule::factoryIn(const QString& folder, const QString& name, const char* symbol, QString* why) {
    static QHash<QString, void*> loaded;
    if (!plainName(name)) {
        *why = QStringLiteral("No backend module is called %1").arg(name);
        return nullptr;
    }
    const QString path = folder + QStringLiteral("/zv_%1.so").arg(name);
    void* handle = loaded.value(path);
    if (!handle) {
        const QByteArray digest = expected().value(name);
        if (digest.isEmpty()) {
            *why = QStringLiteral("No module %1 was built with this application").arg(name);
            return nullptr;
        }
        QByteArray actual;
        const int copy = sealedCopy(path, &actual, why);
        if (copy < 0)
            return nullptr;
        if (actual != digest) {
            *why = QStringLiteral("%1 is not the module this application was built with").arg(path);
            ::close(copy);
            return nullptr;
        }
        // The copy stays open for the life of the process: the loader knows
        // a library by the name it was opened with, so no later module may
        // reuse this descriptor's number. The name carries our process id so
        // that a debugger finds the copy too.
        const QByteArray copyPath = QStringLiteral("/proc/%1/fd/%2").arg(::getpid()).arg(copy).toLatin1();
        handle = ::dlopen(copyPath.constData(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            *why = QStringLiteral("%1 could not be loaded: %2").arg(path, QString::fromLocal8Bit(::dlerror()));
            ::close(copy);
            return nullptr;
        }
        loaded.insert(path, handle);
        logInfo(QStringLiteral("Loaded %1").arg(path));
    }
    void* found = ::dlsym(handle, symbol);
    if (!found)
        *why = QStringLiteral("The %1 module has no %2").arg(name, QString::fromLatin1(symbol));
    return found;
}

} // namespace zv
