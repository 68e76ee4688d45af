#include "platform/system/SystemInfo.h"

#include "platform/foundation/AsciiText.h"
#include "platform/foundation/PropertyList.h"
#include "platform/system/SimulatedSystem.h"
#include "platform/system/SystemStateFolder.h"

#include <QDir>
#include <QFile>
#include <algorithm>

namespace zv {
namespace {

// A name from a file (firmware, configuration, the system's release): short and printable.
QString printableModel(QString name, qsizetype length = 64) {
    name.removeIf([](QChar c) { return !ascii::isPrintable(c); });
    return name.left(length);
}

// An os-release value: bare, or quoted with backslash escapes as a shell reads it.
QString unquoted(const QString& value) {
    if (value.size() < 2 || (value.front() != QLatin1Char('"') && value.front() != QLatin1Char('\'')) ||
        value.back() != value.front())
        return value;
    QString text;
    for (qsizetype i = 1; i + 1 < value.size(); ++i) {
        if (value[i] == QLatin1Char('\\') && i + 2 < value.size())
            ++i;
        text += value[i];
    }
    return text;
}

// A short sysfs attribute, trimmed; empty when it cannot be read.
QString attribute(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLatin1(file.read(64)).trimmed();
}

} // namespace

OSVersion OSVersion::parse(const QString& text) {
    // One to three numbers of one to three digits, between dots.
    const QStringList parts = text.trimmed().split(QLatin1Char('.'));
    const auto isNumber = [](const QString& part) { return ascii::isRunOf(part, 1, 3, ascii::isDigit); };
    if (parts.size() > 3 || !std::all_of(parts.begin(), parts.end(), isNumber))
        return OSVersion{};
    const auto number = [&](qsizetype i) { return i < parts.size() ? parts[i].toInt() : 0; };
    return OSVersion{number(0), number(1), number(2)};
}

SystemInfo::SystemInfo(OSVersion version, QString machineModel) : version_(version), model_(std::move(machineModel)) {}

QString SystemInfo::readDmiModel(const QString& dmiDirectory) {
    QFile file(QDir(dmiDirectory).filePath(QStringLiteral("product_name")));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return printableModel(QString::fromUtf8(file.read(128)).trimmed());
}

bool SystemInfo::readPortable(const QString& dmiDirectory, const QString& powerSupplyDirectory) {
    static const QStringList portableChassis{QStringLiteral("8"),  QStringLiteral("9"),  QStringLiteral("10"),
                                             QStringLiteral("14"), QStringLiteral("31"), QStringLiteral("32")};
    if (portableChassis.contains(attribute(QDir(dmiDirectory).filePath(QStringLiteral("chassis_type")))))
        return true;
    // A mouse's or a headset's battery says "Device" in its scope.
    const QDir supplies(powerSupplyDirectory);
    const QStringList names = supplies.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System);
    for (qsizetype i = 0; i < names.size() && i < 64; ++i) {
        const QDir supply(supplies.filePath(names[i]));
        if (attribute(supply.filePath(QStringLiteral("type"))) == QLatin1String("Battery") &&
            attribute(supply.filePath(QStringLiteral("scope"))) != QLatin1String("Device"))
            return true;
    }
    return false;
}

QString SystemInfo::readOperatingSystemName(const QStringList& osReleaseFiles) {
    for (const QString& path : osReleaseFiles) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QStringList lines = QString::fromUtf8(file.read(64 * 1024)).split(QLatin1Char('\n'));
        for (const QString& line : lines) {
            const QString trimmed = line.trimmed();
            if (trimmed.startsWith(QLatin1String("PRETTY_NAME=")))
                return printableModel(unquoted(trimmed.mid(12)), 128);
        }
    }
    return {};
}

SystemInfo SystemInfo::load() {
    return load(SimulatedSystem::systemDirectory());
}

SystemInfo SystemInfo::load(const QString& systemDirectory) {
    QVariantMap described;
    QString error;
    if (const auto folder = SystemStateFolder::open(systemDirectory, false, &error)) {
        const auto bytes = folder->read(SimulatedSystem::kMachineFileName, 64 * 1024);
        const auto parsed = bytes ? plist::parse(*bytes) : std::nullopt;
        described = parsed ? parsed->toMap() : QVariantMap{};
    }
    const QVariant versionValue = described.value(QStringLiteral("ProductVersion"));
    const QVariant modelValue = described.value(QStringLiteral("MachineModel"));
    const QString versionText = versionValue.typeId() == QMetaType::QString ? versionValue.toString() : QString();
    QString model = modelValue.typeId() == QMetaType::QString ? modelValue.toString() : QString();
    model = printableModel(model);
    const QString product = readDmiModel();
    if (model.isEmpty())
        model = product;
    if (model.isEmpty())
        model = QString::fromLatin1(kFallbackModel);
    SystemInfo info(versionText.isEmpty() ? OSVersion{} : OSVersion::parse(versionText), model);
    info.setPortable(readPortable());
    info.setOperatingSystemName(readOperatingSystemName());
    info.setHardwareProduct(product);
    return info;
}

} // namespace zv
