#pragma once

#include <QString>
#include <QVariantMap>
#include <optional>

namespace zv {

// One right in the authorization database, standing for one helper command.
struct HelperAuthorizationRight {
    QString command; // the helper selector the right stands for
    QString name;    // the helper's label, a point, and the selector
    QString description;
    std::optional<QVariantMap> ruleCustom;
    std::optional<QString> ruleConstant; // used when there is no ruleCustom

    // The rule written for the right: the custom dictionary, else the named
    // rule, else "authenticate-admin".
    QVariant rule() const;
};

} // namespace zv
