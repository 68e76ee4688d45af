#pragma once

#include <memory>

namespace zv {

struct Environment;

// Owns the real desktop facilities of the running application (workspace,
// pasteboard, alerts, activation, permissions, keyboard blocking, Touch Bar, sounds, the
// desktop actions of the script host, the desktop settings and its night light service, Control Center and
// the pointer, distributed and user notifications, the power source and the
// status item host) and provides each of them on the environment for as long
// as it lives; the backends that reach a service are made on first use. Made
// in main after the environment.
class DesktopFacilities {
public:
    explicit DesktopFacilities(Environment& environment);
    ~DesktopFacilities();
    DesktopFacilities(const DesktopFacilities&) = delete;
    DesktopFacilities& operator=(const DesktopFacilities&) = delete;

    // In a desktop session, keeps the bridged simulated keys in step with the
    // desktop from now on; started once the status item shows, not before.
    void followDesktopSettings();
    // Keeps the simulated appearance in step with the desktop's colour
    // scheme from now on (the portal, and Plasma's own tool); once.
    void followDesktopColorScheme();

private:
    struct Owned;
    Environment& environment_;
    std::unique_ptr<Owned> owned_;
};

} // namespace zv
