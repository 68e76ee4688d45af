#pragma once

#include "Zel_Varnis/core/HelperInstaller.h"

namespace zv {

class PrivilegedHelperManager;

// The helper client as the application delegate installs the helper through
// it: a refused or failed blessing becomes the reason the delegate shows.
class PrivilegedHelperInstaller final : public HelperInstaller {
public:
    explicit PrivilegedHelperInstaller(PrivilegedHelperManager& manager) : manager_(manager) {}

    bool helperIsInstalled() const override;
    void setHelperIsInstalled(bool installed) override;
    BlessResult blessHelper() override;

private:
    PrivilegedHelperManager& manager_;
};

} // namespace zv
