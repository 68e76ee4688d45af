#include "Zel_Varnis/core/PrivilegedHelperInstaller.h"

#include "Zel_Varnis/core/helper/HelperAuthorizationError.h"
#include "Zel_Varnis/core/helper/HelperBlessError.h"
#include "Zel_Varnis/core/helper/PrivilegedHelperManager.h"

namespace zv {

bool PrivilegedHelperInstaller::helperIsInstalled() const {
    return manager_.helperIsInstalled();
}

void PrivilegedHelperInstaller::setHelperIsInstalled(bool installed) {
    manager_.setHelperIsInstalled(installed);
}

HelperInstaller::BlessResult PrivilegedHelperInstaller::blessHelper() {
    try {
        return {manager_.blessHelper(), std::nullopt};
    } catch (const HelperAuthorizationError& error) {
        return {false, error.message()};
    } catch (const HelperBlessError& error) {
        return {false, error.message()};
    }
}

} // namespace zv
