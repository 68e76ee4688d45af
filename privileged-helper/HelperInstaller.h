#pragma once

#include <QString>
#include <QStringList>

namespace zv {

// The helper's install mode, run as root through pkexec by the application:
// it checks that the application, this helper and its tool carry one signer,
// copies the helper and its power-management tool to a root-owned folder,
// makes the simulated system's machine-wide folder (root's own, mode 0755),
// writes a systemd socket unit (from the embedded launchd list) and a service
// unit running the helper as root, and enables the socket. The service serves
// the whole machine: nothing of the installing user's goes into it.
//
// Settings (for tests, which install into a temporary folder):
// ZELVARNIS_INSTALL_ROOT (default "/") and ZELVARNIS_SYSTEMCTL (default
// "/usr/bin/systemctl").
class HelperInstaller {
public:
    static constexpr const char* kInstallDirectory = "usr/local/libexec/zelvarnis";
    static constexpr const char* kUnitDirectory = "etc/systemd/system";
    static constexpr const char* kSystemDirectory = "var/lib/zelvarnis";

    struct Options {
        QString applicationPath; // the application executable that asks for the installation
        QString installRoot = QStringLiteral("/");
        QString systemctl = QStringLiteral("/usr/bin/systemctl");
        QString helperPath;     // this executable
        QString toolsDirectory; // the bundle's simulated tools
    };

    // "--install --app PATH --system-root PATH"; nothing on any other form.
    // The application still names its own state folder; the helper no
    // longer serves a user's folder, so that path is checked and not used.
    static std::optional<Options> parse(const QStringList& arguments, QString* error);
    // Exit status 0 on success; the reason for a failure goes to *error: 2 a
    // refused signer, 3 and 4 files that could not be written, 5 systemctl
    // failed, 6 no systemd runs the system. A failure takes back what it put
    // in place.
    static int install(const Options& options, QString* error);
    // The helper's label from the embedded launchd list; nothing when it is malformed.
    static std::optional<QString> label();
    static QString socketPath(const QString& label);
};

} // namespace zv
