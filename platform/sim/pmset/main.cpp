// The simulated power-management tool that stands for /usr/bin/pmset:
//   pmset -g                      prints the settings
//   pmset -a NAME VALUE [...]     changes settings for every power source
//   pmset displaysleepnow         puts the displays to sleep (DPMS off, else the
//                                 X screen saver) and counts the request
#include "platform/security/ProcessHardening.h"
#include "platform/sim/common/X11DisplayBlanking.h"
#include "platform/sim/pmset/PowerProfiles.h"
#include "platform/sim/pmset/PowerSettings.h"
#include "platform/system/SimulatedSystem.h"
#include "platform/system/SystemInfo.h"

#include <QCoreApplication>
#include <QStringList>
#include <cstdio>

namespace {

int usage(const QString& problem) {
    std::fprintf(stderr, "pmset: %s\nusage: pmset -g | pmset -a SETTING VALUE ... | pmset displaysleepnow\n",
                 problem.toLocal8Bit().constData());
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    zv::ProcessHardening::ignorePluginPathsFromOutside(argc, argv);
    QCoreApplication app(argc, argv);
    QStringList arguments = app.arguments().mid(1);
    zv::sim::PowerSettings settings(zv::SimulatedSystem::systemDirectory(), zv::SystemInfo::load().machineModel());
    if (arguments.isEmpty())
        return usage(QStringLiteral("no command"));
    const QString command = arguments.takeFirst();
    QString error;
    if (command == QLatin1String("-g")) {
        if (!arguments.isEmpty())
            return usage(QStringLiteral("-g takes no further arguments"));
        std::fputs(settings.describe(zv::sim::PowerProfiles().lowPowerValue(settings)).toUtf8().constData(), stdout);
        return 0;
    }
    if (command == QLatin1String("-a")) {
        if (!settings.apply(arguments, &error))
            return usage(error);
        // Where the desktop has power profiles, low power mode is one of them.
        if (!zv::sim::PowerProfiles().followLowPowerSetting(settings, arguments, &error))
            return usage(error);
        return 0;
    }
    if (command == QLatin1String("displaysleepnow") && arguments.isEmpty()) {
        if (!settings.sleepDisplaysNow(&error))
            return usage(error);
        zv::sim::X11DisplayBlanking blanking;
        if (!zv::sim::sleepDisplays(blanking, &error)) {
            std::fprintf(stderr, "pmset: %s\n", error.toLocal8Bit().constData());
            return 2;
        }
        return 0;
    }
    return usage(QStringLiteral("unknown command \"%1\"").arg(command));
}
