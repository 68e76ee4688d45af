#pragma once

#include "Zel_Varnis/core/helper/HelperAuthorizationRight.h"
#include "platform/security/AuthorizationDatabase.h"

#include <QVariant>
#include <optional>
#include <vector>

namespace zv {

// The helper's command rights in the authorization database: registered at
// start-up so that each power command has a named right with an
// administrator rule, rewritten when the table's rule version changes.
class HelperAuthorization {
public:
    static constexpr const char* kLabel = "studio.mornvale.ZelVarnis.PrivilegedHelper";

    static const std::vector<HelperAuthorizationRight>& commandRights();
    // Writes the rights that are missing or out of date. Throws
    // HelperAuthorizationError when no authorization can be made; a right that
    // cannot be written is logged and the others still go on.
    static void registerRights(const AuthorizationDatabase& database);
    static bool ruleNeedsUpdate(const std::optional<QVariant>& stored, const HelperAuthorizationRight& right);
    // Throws HelperAuthorizationError when the system refuses.
    static std::optional<AuthorizationDatabase::Authorization>
    createAuthorization(const AuthorizationDatabase& database, const QStringList& rights);
};

} // namespace zv
