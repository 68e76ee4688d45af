// The privileged helper tool. Started by systemd's socket activation as root;
// for development and tests "--listen PATH" makes it listen on a path of its
// own; "--install ..." is the install mode the application runs through pkexec.
#include "platform/Environment.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Process.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/QtScheduler.h"
#include "platform/security/Administrators.h"
#include "platform/security/PeerCodeCheck.h"
#include "platform/security/ProcessHardening.h"
#include "platform/system/SystemInfo.h"
#include "platform/system/ToolMap.h"
#include "privileged-helper/EmbeddedInfo.h"
#include "privileged-helper/Helper.h"
#include "privileged-helper/HelperInstaller.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <cstdio>

namespace {

// The installed helper keeps its tools beside it in sim/; in the bundle they
// are in libexec/sim. Development and tests may name another folder.
QString toolsDirectory() {
    const QString configured = qEnvironmentVariable("ZELVARNIS_TOOLS_DIR");
    if (!configured.isEmpty())
        return configured;
    const QDir here(QCoreApplication::applicationDirPath());
    if (QFileInfo::exists(here.filePath(QStringLiteral("sim/pmset"))))
        return here.filePath(QStringLiteral("sim"));
    return QDir::cleanPath(here.filePath(QStringLiteral("../libexec/sim")));
}

int install(const QStringList& arguments) {
    QString error;
    const auto options = zv::HelperInstaller::parse(arguments, &error);
    const int status = options ? zv::HelperInstaller::install(*options, &error) : 64;
    if (status != 0)
        std::fprintf(stderr, "%s\n", error.toLocal8Bit().constData());
    return status;
}

} // namespace

int main(int argc, char** argv) {
    zv::ProcessHardening::makeNonDumpable();
    zv::ProcessHardening::ignorePluginPathsFromOutside(argc, argv);
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments().mid(1);
    if (arguments.value(0) == QLatin1String("--install"))
        return install(arguments);

    zv::QtScheduler scheduler;
    zv::QtProcessRunner processes;
    zv::SystemInfo system = zv::SystemInfo::load();
    zv::ToolMap tools(toolsDirectory());
    zv::Environment env;
    env.scheduler = &scheduler;
    env.processes = &processes;
    env.system = &system;
    env.tools = &tools;
    zv::Environment::setCurrent(&env);

    const auto info = zv::plist::parse(zv::EmbeddedInfo::infoPlist());
    // Each user's checks share one budget for reading files.
    zv::HashBudget budget(scheduler.clock());
    zv::Helper::Checks checks;
    checks.checkCodeSigning = [&budget](const zv::ipc::PeerCredentials& peer, const std::atomic<bool>& cancelled) {
        return zv::PeerCodeCheck::checkCodeSigning(peer, {&budget, &cancelled});
    };
    checks.isAdministrator = [](qint64 uid) { return zv::Administrators::contains(static_cast<uid_t>(uid)); };
    checks.recheckPeer = [&budget](const zv::ipc::PeerCredentials& peer) {
        return zv::PeerCodeCheck::whyNoLongerTrusted(peer, {&budget, nullptr});
    };
    checks.checkOffMainThread = true;
    zv::Helper helper(env, info ? info->toMap() : QVariantMap{}, checks);
    helper.setQuitHandler([&app] { app.exit(0); });

    QString error;
    bool listening = false;
    if (arguments.size() == 2 && arguments[0] == QLatin1String("--listen"))
        listening = helper.listener().listen(arguments[1], &error);
    else if (arguments.isEmpty())
        listening = helper.listener().adoptActivatedSocket(&error);
    else
        error = QStringLiteral("usage: [--listen PATH | --install --app PATH --system-root PATH]");
    if (!listening) {
        zv::logError(error, QStringLiteral("helper"));
        return 1;
    }
    const int status = app.exec();
    zv::Environment::setCurrent(nullptr);
    return status;
}
