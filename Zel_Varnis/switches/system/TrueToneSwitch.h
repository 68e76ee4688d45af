#pragma once

#include "Zel_Varnis/core/SwitchItem.h"
#include "Zel_Varnis/core/helper/XPCManager.h"

namespace zv {

// True Tone through the display-colour service. A display that cannot do it
// disables the switch with an error for the rest of the run. Only the
// service's answers are kept in the preferences and shown until it answers
// again; until it has said that the display can do True Tone the row is off
// and disabled. Reading the row, and a shortcut's toggle while the display is
// not known to have True Tone, ask only a service that runs already.
class TrueToneSwitch : public SwitchItem {
    Q_OBJECT
public:
    // What the service last told (or the switch last set).
    static constexpr const char* kLastKnownStateKey = "true-tone-last-known-state";
    static constexpr const char* kLastKnownAvailableKey = "true-tone-last-known-available";

    TrueToneSwitch();
    explicit TrueToneSwitch(XPCManager::ProxyProvider proxy);

    QString title() const override;
    std::optional<QString> onImageName() const override { return QStringLiteral("trueToneOn"); }
    std::optional<QString> offImageName() const override { return QStringLiteral("trueToneOff"); }
    bool isEnabled() const override { return trueToneAvaiable; }
    std::optional<StatusInfo> statusInfo() const override;
    StateValue currentState() override;
    void operate(StateValue requested, std::function<void()> completion) override;

    bool trueToneAvaiable = false;

private:
    void adoptAvailability(bool available);
    void readEnabled();

    XPCManager::ProxyProvider proxy_;
    // The service said "not available" during this run: that holds until the run ends.
    bool unavailableThisRun_ = false;
};

} // namespace zv
