#pragma once

#include "platform/devices/Volumes.h"
#include "platform/devices/linux/DBusObjectManager.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QSet>

namespace zv {

// Removable volumes as the desktop mounts them (a folder of their own under
// /media/$USER or /run/media/$USER, read from mountinfo) whose block device
// UDisks2 knows, unmounted and ejected through UDisks2 on the system bus. A
// FUSE or bind mount there is not one: UDisks2 could not unmount it. Nothing
// here waits for the bus; until UDisks2 has answered no volume is offered.
class UDisksVolumes final : public QObject, public Volumes {
    Q_OBJECT
public:
    static constexpr const char* kService = "org.freedesktop.UDisks2";

    UDisksVolumes(QDBusConnection bus, QString mountInfoPath, QStringList mountRoots);
    // Where the desktop mounts this user's removable volumes.
    static QStringList defaultMountRoots();

    bool isAvailable() const override { return available_; }
    QList<Volume> mountedVolumes() const override;
    QString volumesFolder() const override;
    QString productPath(const QString& localPath) const override;
    void unmountAndEject(const Volume& volume,
                         std::function<void(const std::optional<EjectFailure>& failure)> completion) override;

private slots:
    void onSignal(const QDBusMessage& message);

private:
    void checkService();
    // Reads again which mount points UDisks2's file systems have.
    void reloadKnown();
    void ejectDrive(const QDBusObjectPath& drive, const DBusManagedObjects& objects,
                    std::function<void(const std::optional<EjectFailure>&)> completion);

    QDBusConnection bus_;
    QString mountInfoPath_;
    QStringList mountRoots_;
    bool available_ = true; // until the bus says otherwise
    QSet<QString> knownMountPoints_;
    bool reloading_ = false;
    bool reloadAgain_ = false;
};

} // namespace zv
