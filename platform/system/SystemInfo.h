#pragma once

#include <QString>
#include <QStringList>

namespace zv {

struct OSVersion {
    int major = 13;
    int minor = 0;
    int patch = 0;

    bool isAtLeast(int wantMajor, int wantMinor = 0) const {
        return major > wantMajor || (major == wantMajor && minor >= wantMinor);
    }
    QString toString() const { return QStringLiteral("%1.%2.%3").arg(major).arg(minor).arg(patch); }
    // "10.15", "11", "13.2.1"; nothing valid gives the newest.
    static OSVersion parse(const QString& text);
};

// Facts about the machine that the product tests. The system version is the
// simulated one the product was designed against (10.15, 11, 12, 13);
// the machine model is configured, read from DMI, or a fixed fallback.
class SystemInfo {
public:
    static constexpr const char* kFallbackModel = "LinuxPC1,1";

    SystemInfo(OSVersion version, QString machineModel);
    // The one description the application, the helper and the simulated
    // tools all read: machine.plist in the simulated system's machine-wide
    // folder ("ProductVersion", "MachineModel"), then DMI's product name, then
    // the defaults. Never fails.
    static SystemInfo load();
    static SystemInfo load(const QString& systemDirectory);

    const OSVersion& osVersion() const { return version_; }
    const QString& machineModel() const { return model_; }
    // A machine made to be carried: a laptop, notebook or tablet.
    bool isPortable() const { return portable_; }
    void setOSVersion(OSVersion version) { version_ = version; }
    void setMachineModel(QString model) { model_ = std::move(model); }
    void setPortable(bool portable) { portable_ = portable; }
    // What the machine really runs and is, for reports beside the simulated
    // facts: os-release's PRETTY_NAME and DMI's product name; empty when unknown.
    const QString& operatingSystemName() const { return operatingSystemName_; }
    const QString& hardwareProduct() const { return hardwareProduct_; }
    void setOperatingSystemName(QString name) { operatingSystemName_ = std::move(name); }
    void setHardwareProduct(QString product) { hardwareProduct_ = std::move(product); }

    // The DMI product name, when the machine has one readable.
    static QString readDmiModel(const QString& dmiDirectory = QStringLiteral("/sys/devices/virtual/dmi/id"));
    // Portable by DMI's chassis type (portable, laptop, notebook, sub-notebook,
    // tablet, convertible) or by a battery of the system's own.
    static bool readPortable(const QString& dmiDirectory = QStringLiteral("/sys/class/dmi/id"),
                             const QString& powerSupplyDirectory = QStringLiteral("/sys/class/power_supply"));
    // PRETTY_NAME of the first os-release file that has one.
    static QString readOperatingSystemName(const QStringList& osReleaseFiles = {
                                               QStringLiteral("/etc/os-release"),
                                               QStringLiteral("/usr/lib/os-release")});

private:
    OSVersion version_;
    QString model_;
    bool portable_ = false;
    QString operatingSystemName_;
    QString hardwareProduct_;
};

} // namespace zv
