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

// A model name from a file (firmware or configuration): short and printable.
QString printableModel(QString name) {
    name.removeIf([](QChar c) { return !ascii::isPrintable(c); });
    return name.left(64);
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
    if (model.isEmpty())
        model = readDmiModel();
    if (model.isEmpty())
        model = QString::fromLatin1(kFallbackModel);
    return SystemInfo(versionText.isEmpty() ? OSVersion{} : OSVersion::parse(versionText), model);
}

} // namespace zv
