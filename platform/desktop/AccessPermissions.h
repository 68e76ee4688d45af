#pragma once

#include <QString>

namespace zv {

// Accessibility trust and the permission to send automation events to another
// application. Linux has neither, so both are simulated; a target's answer is
// one of the status codes below.
class AccessPermissions {
public:
    static constexpr int kGranted = 0;
    static constexpr int kDenied = -1743;                  // the user refused automation earlier
    static constexpr int kWouldRequireUserConsent = -1744; // not decided yet
    static constexpr int kTargetNotRunning = -600;

    virtual ~AccessPermissions() = default;
    // Whether this process may observe and control the desktop. With prompt,
    // an untrusted process asks the user (the simulation asks no one).
    virtual bool isTrusted(bool prompt) = 0;
    // The status of automating the application with the bundle identifier.
    virtual int automationStatus(const QString& bundleIdentifier, bool askUser) = 0;
};

} // namespace zv
