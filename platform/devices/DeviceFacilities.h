#pragma once

#include <memory>

namespace zv {

struct Environment;

// Owns the real device facilities of the running application (audio input,
// Bluetooth, volumes, the location, the background queue) and provides each
// of them on the environment for as long as it lives. Made in main after the
// environment.
class DeviceFacilities {
public:
    explicit DeviceFacilities(Environment& environment);
    ~DeviceFacilities();
    DeviceFacilities(const DeviceFacilities&) = delete;
    DeviceFacilities& operator=(const DeviceFacilities&) = delete;

private:
    struct Owned;
    Environment& environment_;
    std::unique_ptr<Owned> owned_;
};

} // namespace zv
