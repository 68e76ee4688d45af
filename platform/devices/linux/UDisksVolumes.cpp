#include "platform/devices/linux/UDisksVolumes.h"

#include "platform/devices/linux/MountInfo.h"
#include "platform/foundation/Log.h"

#include <QDBusArgument>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDir>
#include <QPointer>
#include <algorithm>
#include <pwd.h>
#include <unistd.h>
#include <utility>

namespace zv {
namespace {

const QString kFilesystem = QStringLiteral("org.freedesktop.UDisks2.Filesystem");
const QString kBlock = QStringLiteral("org.freedesktop.UDisks2.Block");
const QString kDrive = QStringLiteral("org.freedesktop.UDisks2.Drive");
const QString kManagerPath = QStringLiteral("/org/freedesktop/UDisks2");
constexpr int kEjectTimeoutMs = 60000;

QList<QByteArray> byteArrays(const QVariant& value) {
    if (value.canConvert<QDBusArgument>())
        return qdbus_cast<QList<QByteArray>>(value.value<QDBusArgument>());
    return value.value<QList<QByteArray>>();
}

// UDisks ends each mount point with a NUL byte.
QStringList mountPointsOf(const QVariantMap& filesystem) {
    QStringList points;
    for (QByteArray point : byteArrays(filesystem.value(QStringLiteral("MountPoints")))) {
        if (point.endsWith('\0'))
            point.chop(1);
        points << QString::fromUtf8(point);
    }
    return points;
}

bool hasMountPoint(const QVariantMap& filesystem, const QString& mountPoint) {
    return mountPointsOf(filesystem).contains(mountPoint);
}

// UDisks2 names a refusal of a volume in use with this error, whatever
// language its message is in.
std::optional<EjectFailure> ejectFailure(const std::optional<DBusObjectManager::CallError>& error) {
    if (!error)
        return std::nullopt;
    return EjectFailure{error->name == QStringLiteral("org.freedesktop.UDisks2.Error.DeviceBusy"), error->message};
}

EjectFailure failure(const QString& message) {
    return EjectFailure{false, message};
}

} // namespace

UDisksVolumes::UDisksVolumes(QDBusConnection bus, QString mountInfoPath, QStringList mountRoots)
    : bus_(std::move(bus)), mountInfoPath_(std::move(mountInfoPath)), mountRoots_(std::move(mountRoots)) {
    DBusObjectManager::registerTypes();
    auto* watcher =
        new QDBusServiceWatcher(QString::fromLatin1(kService), bus_, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(watcher, &QDBusServiceWatcher::serviceRegistered, this, [this] {
        available_ = true;
        reloadKnown();
    });
    connect(watcher, &QDBusServiceWatcher::serviceUnregistered, this, [this] { checkService(); });
    const QString service = QString::fromLatin1(kService);
    bus_.connect(service, QString(), QStringLiteral("org.freedesktop.DBus.Properties"),
                 QStringLiteral("PropertiesChanged"), this, SLOT(onSignal(QDBusMessage)));
    for (const char* signal : {"InterfacesAdded", "InterfacesRemoved"})
        bus_.connect(service, kManagerPath, QStringLiteral("org.freedesktop.DBus.ObjectManager"),
                     QString::fromLatin1(signal), this, SLOT(onSignal(QDBusMessage)));
    checkService();
    reloadKnown();
}

void UDisksVolumes::onSignal(const QDBusMessage&) {
    reloadKnown();
}

void UDisksVolumes::reloadKnown() {
    // One question at a time; a burst of signals costs one more at most.
    if (reloading_) {
        reloadAgain_ = true;
        return;
    }
    reloading_ = true;
    DBusObjectManager::fetch(bus_, QString::fromLatin1(kService), kManagerPath, this,
                             [this](const std::optional<DBusManagedObjects>& objects) {
                                 QSet<QString> known;
                                 if (objects)
                                     for (const DBusInterfaceMap& interfaces : *objects)
                                         if (interfaces.contains(kFilesystem))
                                             for (const QString& point : mountPointsOf(interfaces.value(kFilesystem)))
                                                 known.insert(point);
                                 knownMountPoints_ = known;
                                 reloading_ = false;
                                 if (std::exchange(reloadAgain_, false))
                                     reloadKnown();
                             });
}

QStringList UDisksVolumes::defaultMountRoots() {
    QString user;
    if (const passwd* entry = ::getpwuid(::getuid()))
        user = QString::fromLocal8Bit(entry->pw_name);
    if (user.isEmpty() || user.contains(QLatin1Char('/')))
        return {};
    return {QStringLiteral("/media/") + user, QStringLiteral("/run/media/") + user};
}

void UDisksVolumes::checkService() {
    if (!bus_.isConnected()) {
        available_ = false;
        return;
    }
    // Running, or started on the first call: either will do.
    QDBusMessage message =
        QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                       QStringLiteral("org.freedesktop.DBus"), QStringLiteral("ListActivatableNames"));
    auto* activatable = new QDBusPendingCallWatcher(bus_.asyncCall(message), this);
    connect(activatable, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* finished) {
        finished->deleteLater();
        const QDBusPendingReply<QStringList> names = *finished;
        const bool canStart = !names.isError() && names.value().contains(QString::fromLatin1(kService));
        QDBusMessage owner = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"));
        owner << QString::fromLatin1(kService);
        auto* running = new QDBusPendingCallWatcher(bus_.asyncCall(owner), this);
        connect(running, &QDBusPendingCallWatcher::finished, this, [this, canStart](QDBusPendingCallWatcher* done) {
            done->deleteLater();
            const QDBusPendingReply<bool> hasOwner = *done;
            available_ = canStart || (!hasOwner.isError() && hasOwner.value());
            if (!available_)
                logInfo(QStringLiteral("UDisks2 is not there: disks cannot be ejected"));
        });
    });
}

QList<Volume> UDisksVolumes::mountedVolumes() const {
    QList<Volume> volumes;
    const auto text = MountInfo::read(mountInfoPath_);
    if (!text)
        return volumes;
    for (const QString& point : MountInfo::mountPoints(*text)) {
        for (const QString& root : mountRoots_) {
            if (!point.startsWith(root + QLatin1Char('/')))
                continue;
            const QString name = point.mid(root.size() + 1);
            // One folder of its own, not hidden.
            if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.startsWith(QLatin1Char('.')))
                continue;
            if (!knownMountPoints_.contains(point))
                continue;
            const QString path = QStringLiteral("/Volumes/") + name;
            if (std::none_of(volumes.cbegin(), volumes.cend(), [&](const Volume& v) { return v.path == path; }))
                volumes << Volume{path, point, name};
        }
    }
    return volumes;
}

QString UDisksVolumes::volumesFolder() const {
    for (const QString& root : mountRoots_)
        if (QDir(root).exists())
            return root;
    return QDir::homePath();
}

QString UDisksVolumes::productPath(const QString& localPath) const {
    const QString clean = QDir::cleanPath(localPath);
    for (const QString& root : mountRoots_)
        if (clean.startsWith(root + QLatin1Char('/')))
            return QStringLiteral("/Volumes/") + clean.mid(root.size() + 1);
    return clean;
}

void UDisksVolumes::unmountAndEject(const Volume& volume,
                                    std::function<void(const std::optional<EjectFailure>& failure)> completion) {
    const QString mountPoint = volume.mountPoint;
    QPointer<UDisksVolumes> self(this);
    DBusObjectManager::fetch(
        bus_, QString::fromLatin1(kService), kManagerPath, this,
        [self, mountPoint, completion](const std::optional<DBusManagedObjects>& objects) {
            if (!self)
                return;
            if (!objects) {
                completion(failure(QStringLiteral("UDisks2 did not answer")));
                return;
            }
            for (auto it = objects->cbegin(); it != objects->cend(); ++it) {
                const auto filesystem = it->constFind(kFilesystem);
                if (filesystem == it->cend() || !hasMountPoint(*filesystem, mountPoint))
                    continue;
                const QDBusObjectPath block = it.key();
                const auto drive = it->value(kBlock).value(QStringLiteral("Drive")).value<QDBusObjectPath>();
                const DBusManagedObjects all = *objects;
                DBusObjectManager::callTellingError(
                    self->bus_, QString::fromLatin1(kService), block.path(), kFilesystem, QStringLiteral("Unmount"),
                    {QVariantMap()}, kEjectTimeoutMs, self,
                    [self, drive, all, completion](const std::optional<DBusObjectManager::CallError>& error) {
                        if (!self)
                            return;
                        if (error || drive.path().isEmpty() || drive.path() == QStringLiteral("/"))
                            completion(ejectFailure(error));
                        else
                            self->ejectDrive(drive, all, completion);
                    });
                return;
            }
            completion(failure(QStringLiteral("no disk is mounted there")));
        });
}

void UDisksVolumes::ejectDrive(const QDBusObjectPath& drive, const DBusManagedObjects& objects,
                               std::function<void(const std::optional<EjectFailure>&)> completion) {
    const QVariantMap properties = objects.value(drive).value(kDrive);
    QString method;
    if (properties.value(QStringLiteral("Ejectable")).toBool())
        method = QStringLiteral("Eject");
    else if (properties.value(QStringLiteral("CanPowerOff")).toBool())
        method = QStringLiteral("PowerOff");
    if (method.isEmpty()) {
        completion(std::nullopt); // unmounted is all this drive can do
        return;
    }
    DBusObjectManager::callTellingError(
        bus_, QString::fromLatin1(kService), drive.path(), kDrive, method, {QVariantMap()}, kEjectTimeoutMs, this,
        [completion = std::move(completion)](const std::optional<DBusObjectManager::CallError>& error) {
            completion(ejectFailure(error));
        });
}

} // namespace zv
