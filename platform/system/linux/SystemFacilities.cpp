/*
 * Registers the Linux login items, wake monitor and lid-switch blocker with the environment. Login
 * items are handed over at once; the other two are made on their first request, each on the system
 * D-Bus, and kept in owned_ so their addresses stay fixed. The destructor withdraws all three, so
 * the environment holds no pointer into storage that is about to go.
 */
#include "platform/system/SystemFacilities.h"

#include "platform/Environment.h"
#include "platform/system/linux/LogindLidSwitchBlocker.h"
#include "platform/system/linux/LogindWakeMonitor.h"
#include "platform/system/linux/XdgAutostartLoginItems.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <optional>

namespace zv {

// logind is reached when a switch first asks, so start-up does not connect to the system bus.
struct SystemFacilities::Owned {
    XdgAutostartLoginItems loginItems{QCoreApplication::applicationFilePath(), QStringLiteral("ZelVarnis")};
    std::optional<LogindWakeMonitor> wakeMonitor;
    std::optional<LogindLidSwitchBlocker> lidSwitch;
};

SystemFacilities::SystemFacilities(Environment& environment)
    : environment_(environment), owned_(std::make_unique<Owned>()) {
    environment_.provide<LoginItems>(&owned_->loginItems);
    environment_.provideOnFirstUse<WakeMonitor>(
        [this] { return &owned_->wakeMonitor.emplace(QDBusConnection::systemBus()); });
    environment_.provideOnFirstUse<LidSwitchBlocker>(
        [this] { return &owned_->lidSwitch.emplace(QDBusConnection::systemBus()); });
}

SystemFacilities::~SystemFacilities() {
    environment_.provide<LoginItems>(static_cast<LoginItems*>(nullptr));
    environment_.provide<WakeMonitor>(static_cast<WakeMonitor*>(nullptr));
    environment_.provide<LidSwitchBlocker>(static_cast<LidSwitchBlocker*>(nullptr));
}

} // namespace zv
