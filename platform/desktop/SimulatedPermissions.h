#pragma once

#include "platform/desktop/AccessPermissions.h"

#include <QVariantMap>
#include <optional>

namespace zv {

// Permissions kept in a property list, <system state>/permissions.plist:
//   {"accessibility": Boolean, "automation": {bundle identifier: status}}
// Everything not written there is granted; a file that cannot be read grants
// nothing. The file is re-read on every
// question, so a developer can change an answer while the program runs.
class SimulatedPermissions final : public AccessPermissions {
public:
    explicit SimulatedPermissions(QString path);
    // <SimulatedSystem::stateDirectory()>/permissions.plist
    static QString defaultPath();

    bool isTrusted(bool prompt) override;
    int automationStatus(const QString& bundleIdentifier, bool askUser) override;

    // Writes one answer (developer tools and tests).
    bool setTrusted(bool trusted);
    bool setAutomationStatus(const QString& bundleIdentifier, int status);

private:
    // Nothing when the file exists but cannot be read.
    std::optional<QVariantMap> read() const;
    bool write(const QVariantMap& values) const;
    QString path_;
};

} // namespace zv
