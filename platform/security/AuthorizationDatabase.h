#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>
#include <optional>

namespace zv {

// The simulated system's authorization rights database: one property-list
// file in the simulated system's state folder, mapping each right's name to
// its definition. Statuses follow the authorization services' codes.
class AuthorizationDatabase {
public:
    static constexpr int errAuthorizationSuccess = 0;
    static constexpr int errAuthorizationDenied = -60005;
    static constexpr int errAuthorizationCanceled = -60006;
    static constexpr int errAuthorizationInternal = -60008;
    static constexpr const char* kFileName = "authorization.plist";

    // An authorization: the rights it was made for. Authenticating an
    // administrator happens when a privileged operation runs (pkexec).
    struct Authorization {
        QStringList rights;
    };

    explicit AuthorizationDatabase(QString stateDirectory);

    // The stored definition of the right; errAuthorizationDenied when there is none.
    int rightGet(const QString& name, std::optional<QVariant>* definition) const;
    // Stores the right: a rule dictionary as it is, a rule name as a reference to that rule.
    int rightSet(const QString& name, const QVariant& rule, const QString& description) const;
    int create(const QStringList& rights, std::optional<Authorization>* authorization) const;

    // The text for a status, as the system describes it.
    static std::optional<QString> messageForStatus(int status);

private:
    QString path_;
};

} // namespace zv
