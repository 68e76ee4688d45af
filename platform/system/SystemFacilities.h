#pragma once

#include <memory>

namespace zv {

struct Environment;

// Owns the real system facilities of the running application (launch at
// login, and made on first use, as they reach the system bus: wakes from sleep
// and the lid switch) and provides each of them on the environment for as
// long as it lives. Made in main after the environment.
class SystemFacilities {
public:
    explicit SystemFacilities(Environment& environment);
    ~SystemFacilities();
    SystemFacilities(const SystemFacilities&) = delete;
    SystemFacilities& operator=(const SystemFacilities&) = delete;

private:
    struct Owned;
    Environment& environment_;
    std::unique_ptr<Owned> owned_;
};

} // namespace zv
