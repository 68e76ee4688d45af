#pragma once

#include <QList>
#include <QString>
#include <functional>
#include <optional>

namespace zv {

// One mounted removable volume. Its path is the product's name for it,
// "/Volumes/<name>"; the mount point is where the system has it.
struct Volume {
    QString path;
    QString mountPoint;
    QString name;
    bool operator==(const Volume&) const = default;
};

// Why a volume stayed.
struct EjectFailure {
    bool inUse = false; // a program holds it open
    QString message;    // the disk service's own words
};

// The removable volumes the desktop mounted, and ejecting them.
class Volumes {
public:
    virtual ~Volumes() = default;
    // Whether the service that unmounts and ejects is there.
    virtual bool isAvailable() const = 0;
    // Visible mounted volumes in the system's order.
    virtual QList<Volume> mountedVolumes() const = 0;
    // Where a folder chooser for volumes starts.
    virtual QString volumesFolder() const = 0;
    // A local folder as the product names it: "/Volumes/<name>/..." inside a
    // removable volume's mount point, else the folder itself.
    virtual QString productPath(const QString& localPath) const = 0;
    // Unmounts the volume and ejects (or powers off) its drive. The completion
    // runs once, on the main thread, with why it failed when it did.
    virtual void unmountAndEject(const Volume& volume,
                                 std::function<void(const std::optional<EjectFailure>& failure)> completion) = 0;
};

} // namespace zv
