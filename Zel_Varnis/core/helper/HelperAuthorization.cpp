#include "Zel_Varnis/core/helper/HelperAuthorization.h"

#include "Zel_Varnis/core/helper/HelperAuthorizationError.h"
#include "platform/foundation/Log.h"
#include "platform/ipc/HelperProtocol.h"

namespace zv {
namespace {

QString statusText(int status) {
    return AuthorizationDatabase::messageForStatus(status).value_or(QStringLiteral("OSStatus %1").arg(status));
}

std::optional<qint64> integer(const QVariant& value) {
    return value.typeId() == QMetaType::LongLong || value.typeId() == QMetaType::Int
               ? std::optional<qint64>(value.toLongLong())
               : std::nullopt;
}

} // namespace

QVariant HelperAuthorizationRight::rule() const {
    if (ruleCustom)
        return *ruleCustom;
    return ruleConstant ? *ruleConstant : QStringLiteral("authenticate-admin");
}

const std::vector<HelperAuthorizationRight>& HelperAuthorization::commandRights() {
    static const std::vector<HelperAuthorizationRight> rights = [] {
        const QVariantMap adminRule{{"class", "user"}, {"group", "admin"}, {"version", qint64(1)}};
        std::vector<HelperAuthorizationRight> list;
        for (const char* command :
             {HelperProtocol::kDisableSleepWhenClosingLid, HelperProtocol::kEnableSleepWhenClosingLid,
              HelperProtocol::kDisableLowPowerMode, HelperProtocol::kEnableLowPowerMode}) {
            const QString selector = QLatin1String(command);
            list.push_back({selector, QLatin1String(kLabel) + QLatin1Char('.') + selector,
                            QStringLiteral("Zel Varnis PrivilegedHelper wants to run the command /usr/bin/pmset"),
                            adminRule, std::nullopt});
        }
        return list;
    }();
    return rights;
}

void HelperAuthorization::registerRights(const AuthorizationDatabase& database) {
    std::optional<AuthorizationDatabase::Authorization> authorization;
    const int created = database.create({}, &authorization);
    if (created != AuthorizationDatabase::errAuthorizationSuccess)
        throw HelperAuthorizationError(statusText(created));
    if (!authorization)
        throw HelperAuthorizationError(QStringLiteral("Failed to get empty authorization ref"));
    for (const auto& right : commandRights()) {
        std::optional<QVariant> stored;
        int status = database.rightGet(right.name, &stored);
        if (status != AuthorizationDatabase::errAuthorizationSuccess)
            stored.reset();
        if (status == AuthorizationDatabase::errAuthorizationDenied || ruleNeedsUpdate(stored, right))
            status = database.rightSet(right.name, right.rule(), right.description);
        if (status != AuthorizationDatabase::errAuthorizationSuccess)
            logError(QStringLiteral("AuthorizationRightSet or Get failed with error: ") + statusText(status),
                     QStringLiteral("helper"));
    }
}

bool HelperAuthorization::ruleNeedsUpdate(const std::optional<QVariant>& stored,
                                          const HelperAuthorizationRight& right) {
    if (!stored || stored->typeId() != QMetaType::QVariantMap)
        return true;
    const QVariantMap definition = stored->toMap();
    const QVariant rule = right.rule();
    if (rule.typeId() == QMetaType::QString) {
        const QVariant names = definition.value(QStringLiteral("rule"));
        if (names.typeId() != QMetaType::QVariantList || !right.ruleConstant)
            return true;
        QStringList list;
        for (const QVariant& name : names.toList()) {
            if (name.typeId() != QMetaType::QString)
                return true;
            list.push_back(name.toString());
        }
        return list != QStringList{*right.ruleConstant};
    }
    if (rule.typeId() == QMetaType::QVariantMap) {
        const auto storedVersion = integer(definition.value(QStringLiteral("version")));
        const auto version = integer(rule.toMap().value(QStringLiteral("version")));
        return !storedVersion || !version || *storedVersion != *version;
    }
    return true;
}

std::optional<AuthorizationDatabase::Authorization>
HelperAuthorization::createAuthorization(const AuthorizationDatabase& database, const QStringList& rights) {
    std::optional<AuthorizationDatabase::Authorization> authorization;
    const int status = database.create(rights, &authorization);
    if (status != AuthorizationDatabase::errAuthorizationSuccess)
        throw HelperAuthorizationError(statusText(status));
    return authorization;
}

} // namespace zv
