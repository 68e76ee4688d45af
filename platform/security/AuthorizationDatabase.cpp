#include "platform/security/AuthorizationDatabase.h"

#include "platform/foundation/PropertyList.h"

#include <QDir>
#include <QFileInfo>

namespace zv {

AuthorizationDatabase::AuthorizationDatabase(QString stateDirectory)
    : path_(QDir(stateDirectory).filePath(QLatin1String(kFileName))) {}

int AuthorizationDatabase::rightGet(const QString& name, std::optional<QVariant>* definition) const {
    const auto stored = plist::readFile(path_);
    const QVariantMap rights = stored ? stored->toMap() : QVariantMap{};
    if (!rights.contains(name))
        return errAuthorizationDenied;
    *definition = rights.value(name);
    return errAuthorizationSuccess;
}

int AuthorizationDatabase::rightSet(const QString& name, const QVariant& rule, const QString& description) const {
    QVariantMap definition;
    if (rule.typeId() == QMetaType::QVariantMap) {
        definition = rule.toMap();
    } else if (rule.typeId() == QMetaType::QString) {
        definition.insert(QStringLiteral("class"), QStringLiteral("rule"));
        definition.insert(QStringLiteral("rule"), QVariantList{rule});
    } else {
        return errAuthorizationInternal;
    }
    definition.insert(QStringLiteral("description"), description);
    const auto stored = plist::readFile(path_);
    QVariantMap rights = stored ? stored->toMap() : QVariantMap{};
    rights.insert(name, definition);
    QDir().mkpath(QFileInfo(path_).absolutePath());
    return plist::writeFile(path_, rights) ? errAuthorizationSuccess : errAuthorizationInternal;
}

int AuthorizationDatabase::create(const QStringList& rights, std::optional<Authorization>* authorization) const {
    *authorization = Authorization{rights};
    return errAuthorizationSuccess;
}

std::optional<QString> AuthorizationDatabase::messageForStatus(int status) {
    switch (status) {
    case errAuthorizationSuccess:
        return QStringLiteral("No error.");
    case errAuthorizationDenied:
        return QStringLiteral("The authorization was denied.");
    case errAuthorizationCanceled:
        return QStringLiteral("The authorization was canceled by the user.");
    case errAuthorizationInternal:
        return QStringLiteral("An unrecognized internal error occurred.");
    default:
        return std::nullopt;
    }
}

} // namespace zv
