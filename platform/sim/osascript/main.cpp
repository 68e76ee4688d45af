// The simulated `osascript`: runs one of the bundle's line scripts from a file
// (osascript FILE) or one of the product's own script texts (osascript -e TEXT)
// and prints the script's value. Anything it does not know fails with a
// message on standard error. No shell is ever involved.

#include "platform/RealEnvironment.h"
#include "platform/desktop/ScriptHost.h"
#include "platform/desktop/linux/FreedesktopTrash.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/services/Localization.h"
#include "platform/sim/common/SimDesktop.h"
#include "platform/system/SimulatedSystem.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTextStream>

namespace {

// The bundle the tool lives in (<bundle>/libexec/sim); ZELVARNIS_BUNDLE_DIR
// names another for development runs.
QString bundleRoot() {
    const QString named = qEnvironmentVariable("ZELVARNIS_BUNDLE_DIR");
    return named.isEmpty() ? QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("../.."))
                           : named;
}

int usage(QTextStream& err) {
    err << "usage: osascript FILE | osascript -e TEXT\n";
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);
    const QStringList args = app.arguments().mid(1);

    zv::PreferencesStore preferences(zv::SimulatedSystem::preferencesDirectory());
    // A failed lock's reasons reach the user in the application's alert: in
    // the language the application shows, as its own preferences keep it.
    zv::UserDefaults applicationDefaults(preferences, QString::fromLatin1(zv::RealEnvironment::kBundleIdentifier),
                                         true);
    zv::NotificationCenter notifications;
    const zv::Localization texts(QDir(bundleRoot()).filePath(QStringLiteral("Resources/locales")), applicationDefaults,
                                 notifications);
    zv::sim::SimDesktop desktop(&texts);
    zv::ScriptHost host(preferences, zv::FreedesktopTrash::homeTrashDirectory(), *desktop.actions);

    zv::ScriptOutcome outcome;
    if (args.size() == 2 && args[0] == QStringLiteral("-e")) {
        outcome = host.runAppleScript(args[1]);
    } else if (args.size() == 1 && !args[0].startsWith(QLatin1Char('-'))) {
        QFile file(args[0]);
        if (!file.open(QIODevice::ReadOnly)) {
            err << "osascript: cannot read " << args[0] << "\n";
            return 1;
        }
        const QByteArray bytes = file.read(zv::ScriptHost::kMaxProgramLength + 1);
        outcome = host.runProgram(QString::fromUtf8(bytes));
    } else {
        return usage(err);
    }

    if (!outcome.succeeded) {
        err << "osascript: " << outcome.error << "\n";
        return 1;
    }
    if (outcome.result)
        out << *outcome.result << "\n";
    return 0;
}
