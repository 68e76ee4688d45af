#include "platform/desktop/SimulatedPermissions.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/PropertyList.h"
#include "platform/system/SimulatedSystem.h"

#include <QDir>
#include <QFileInfo>
#include <QVariantMap>

namespace zv {
namespace {
const QString kAccessibility = QStringLiteral("accessibility");
const QString kAutomation = QStringLiteral("automation");
} // namespace

SimulatedPermissions::SimulatedPermissions(QString path) : path_(std::move(path)) {}

QString SimulatedPermissions::defaultPath() {
    return QDir(SimulatedSystem::stateDirectory()).filePath(QStringLiteral("permissions.plist"));
}

std::optional<QVariantMap> SimulatedPermissions::read() const {
    if (!QFileInfo::exists(path_))
        return QVariantMap{};
    QString error;
    const auto value = plist::readFile(path_, &error);
    if (!value || value->typeId() != QMetaType::QVariantMap) {
        logError(QStringLiteral("Permissions file unreadable, granting nothing: %1").arg(error));
        return std::nullopt;
    }
    return value->toMap();
}

bool SimulatedPermissions::write(const QVariantMap& values) const {
    QDir().mkpath(QFileInfo(path_).absolutePath());
    return plist::writeFile(path_, values);
}

bool SimulatedPermissions::isTrusted(bool) {
    const auto values = read();
    if (!values)
        return false;
    const QVariant trusted = values->value(kAccessibility, true);
    return trusted.typeId() == QMetaType::Bool ? trusted.toBool() : false;
}

int SimulatedPermissions::automationStatus(const QString& bundleIdentifier, bool) {
    // A broken file must not open every door: nothing is decided then.
    const auto values = read();
    if (!values)
        return kWouldRequireUserConsent;
    const QVariant status = values->value(kAutomation).toMap().value(bundleIdentifier);
    if (!status.isValid())
        return kGranted;
    bool ok = false;
    const int code = status.toInt(&ok);
    return ok ? code : kWouldRequireUserConsent;
}

bool SimulatedPermissions::setTrusted(bool trusted) {
    QVariantMap values = read().value_or(QVariantMap{});
    values.insert(kAccessibility, trusted);
    return write(values);
}

bool SimulatedPermissions::setAutomationStatus(const QString& bundleIdentifier, int status) {
    QVariantMap values = read().value_or(QVariantMap{});
    QVariantMap automation = values.value(kAutomation).toMap();
    automation.insert(bundleIdentifier, static_cast<qint64>(status));
    values.insert(kAutomation, automation);
    return write(values);
}

} // namespace zv
