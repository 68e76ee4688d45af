#include "platform/system/SystemInfo.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

namespace zv {

OSVersion OSVersion::parse(const QString& text) {
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral("(\\d{1,3})(?:\\.(\\d{1,3}))?(?:\\.(\\d{1,3}))?")));
    const auto match = pattern.match(text.trimmed());
    if (!match.hasMatch())
        return OSVersion{};
    return OSVersion{match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt()};
}

SystemInfo::SystemInfo(OSVersion version, QString machineModel)
    : version_(version), model_(std::move(machineModel)) {}

QString SystemInfo::readDmiModel(const QString& dmiDirectory) {
    QFile file(QDir(dmiDirectory).filePath(QStringLiteral("product_name")));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // A firmware string: keep it short and printable.
    QString name = QString::fromUtf8(file.read(128)).trimmed();
    name.remove(QRegularExpression(QStringLiteral("[^\\x20-\\x7E]")));
    return name.left(64);
}

SystemInfo SystemInfo::fromEnvironment() {
    const QString versionText = qEnvironmentVariable("ZELVARNIS_OS_VERSION");
    QString model = qEnvironmentVariable("ZELVARNIS_MACHINE_MODEL").left(64);
    if (model.isEmpty())
        model = readDmiModel();
    if (model.isEmpty())
        model = QString::fromLatin1(kFallbackModel);
    return SystemInfo(versionText.isEmpty() ? OSVersion{} : OSVersion::parse(versionText), model);
}

} // namespace zv
