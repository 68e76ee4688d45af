#include "platform/foundation/BackendModule.h"

#include "platform/foundation/Log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <dlfcn.h>
#include <sys/stat.h>

namespace zv {
namespace {

bool ownedByTrusted(const struct stat& info, unsigned owner) {
    return info.st_uid == 0 || info.st_uid == owner;
}

bool writableByOthers(const struct stat& info) {
    return (info.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

} // namespace

QString BackendModule::folder() {
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../lib"));
}

bool BackendModule::trusted(const QString& path, unsigned ownerOfExecutable, QString* why) {
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISREG(info.st_mode)) {
        *why = QStringLiteral("%1 is not a regular file").arg(path);
        return false;
    }
    if (!ownedByTrusted(info, ownerOfExecutable) || writableByOthers(info)) {
        *why = QStringLiteral("%1 may be changed by others than the application's owner").arg(path);
        return false;
    }
    // The module's own folder is held to the same rule; the folders above it
    // may be shared only when sticky, where nobody can move another's entry.
    QString dir = QFileInfo(path).absolutePath();
    bool own = true;
    for (;;) {
        if (::lstat(QFile::encodeName(dir).constData(), &info) != 0 || !S_ISDIR(info.st_mode) ||
            !ownedByTrusted(info, ownerOfExecutable) ||
            (writableByOthers(info) && (own || !(info.st_mode & S_ISVTX)))) {
            *why = QStringLiteral("%1 may be changed by others than the application's owner").arg(dir);
            return false;
        }
        own = false;
        if (dir == QLatin1String("/"))
            return true;
        dir = QFileInfo(dir).absolutePath();
    }
}

void* BackendModule::factory(const QString& name, const char* symbol, QString* why) {
    return factoryIn(folder(), name, symbol, why);
}

void* BackendModule::factoryIn(const QString& folder, const QString& name, const char* symbol, QString* why) {
    static QHash<QString, void*> loaded;
    const QString path = folder + QStringLiteral("/zv_%1.so").arg(name);
    void* handle = loaded.value(path);
    if (!handle) {
        static const QRegularExpression plain(QRegularExpression::anchoredPattern(QStringLiteral("[a-z]{1,32}")));
        if (!plain.match(name).hasMatch()) {
            *why = QStringLiteral("No backend module is called %1").arg(name);
            return nullptr;
        }
        struct stat executable {};
        if (::stat("/proc/self/exe", &executable) != 0) {
            *why = QStringLiteral("The application's own file cannot be examined");
            return nullptr;
        }
        if (!trusted(path, executable.st_uid, why))
            return nullptr;
        handle = ::dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            *why = QStringLiteral("%1 could not be loaded: %2").arg(path, QString::fromLocal8Bit(::dlerror()));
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
