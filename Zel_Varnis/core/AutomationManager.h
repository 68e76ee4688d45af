#pragma once

#include <QString>
#include <optional>

namespace zv {

// Accessibility trust, the permission to automate another application, and
// the product's own script texts run in process. Stateless; main thread.
class AutomationManager {
public:
    // Whether this process is trusted for accessibility; with prompt, an
    // untrusted process asks the user.
    static bool isTrusted(bool prompt);
    // Launches a target that is still starting up in the background first,
    // then answers the permission status for automating it (0 when allowed).
    static int requestAutomationPermission(const QString& bundleIdentifier, bool ask);
    // Runs one of the product's script texts and answers its value; nothing
    // when it fails or is not one of them.
    static std::optional<QString> runAppleScriptSource(const QString& source);
};

} // namespace zv
