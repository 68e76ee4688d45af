#pragma once

#include "Zel_Varnis/core/HelperInstaller.h"
#include "platform/ipc/Connection.h"
#include "platform/ipc/HelperProtocol.h"
#include "platform/reactive/Published.h"

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>

namespace zv {

struct Environment;
struct ProcessResult;

// The application's client of the privileged helper: registers the helper's
// command rights, finds out whether the installed helper is the one in the
// bundle, installs it on request, owns the connection to it and hands out its
// proxy, and logs the helper's command output.
class PrivilegedHelperManager final : public QObject, public AppProtocol {
    Q_OBJECT
public:
    static constexpr const char* kLabel = "studio.mornvale.ZelVarnis.PrivilegedHelper";
    static constexpr const char* kBlessRight = "com.apple.ServiceManagement.blesshelper";
    static constexpr const char* kPkexec = "/usr/bin/pkexec";
    // A call that gets no reply within this time fails as a broken connection does.
    static constexpr std::chrono::seconds kCallTimeout{60};

    struct Settings {
        QString socketPath;             // where the installed helper listens
        QString authorizationDirectory; // the simulated system's state folder
        QString pkexec = QLatin1String(kPkexec);
    };

    // The settings of this machine: the helper's systemd socket, or
    // ZELVARNIS_HELPER_SOCKET for development and tests.
    static Settings defaultSettings();

    PrivilegedHelperManager(Environment& env, Settings settings);
    ~PrivilegedHelperManager() override;

    static PrivilegedHelperManager& shared();
    static void resetShared(); // for tests

    ipc::Connection* helperConnection();
    // The helper's proxy; each failed call logs and then runs the error handler with false.
    std::shared_ptr<HelperProtocol> remoteHelper(std::function<void(bool)> errorHandler = {});
    using BlessCompletion = std::function<void(const HelperInstaller::BlessResult&)>;
    // Installs the helper after an administrator has authenticated, without
    // waiting for the authentication: the completion runs later on the main
    // thread with the outcome and, for a refused, cancelled or failed
    // installation, the reason.
    void blessHelper(BlessCompletion completion);
    // Publishes whether the installed helper answers with the bundled copy's
    // version; the completion runs once, later, on the main thread.
    void checkHelperInstalled(std::function<void(bool)> completion = {});

    void logWithStdOut(const QString& text) override;
    void logWithStdErr(const QString& text) override;

    bool helperIsInstalled() const { return helperIsInstalled_.value(); }
    // The application delegate sets it after a successful installation.
    void setHelperIsInstalled(bool installed) { helperIsInstalled_.set(installed); }
    PublisherPtr<bool> helperIsInstalledPublisher() const { return helperIsInstalled_.publisher(); }

    // The version of the helper copy inside the bundle, read from its
    // embedded information list without running it.
    std::optional<QString> bundledHelperVersion() const;

private:
    // What a failed installation means for the user, and what to do about it.
    QString installFailureText(const ProcessResult& result) const;
    void publishHelperStatus(bool installed, std::function<void(bool)> completion);

    Environment& env_;
    Settings settings_;
    QPointer<ipc::Connection> currentHelperConnection_;
    Published<bool> helperIsInstalled_{false};
};

} // namespace zv
