#pragma once

#include "Zel_Varnis/core/SwitchItem.h"

namespace zv {

class AudioInput;

// Mutes and unmutes the default audio input, and follows its mute and a
// change of the default input made anywhere else. Reminds the user once when
// the microphone is already muted as the switch is made.
class MuteMicrophoneSwitch : public SwitchItem {
    Q_OBJECT
public:
    static constexpr const char* kReminderIdentifier = "Zel_Varnis.MuteMicrophoneSwitch";

    MuteMicrophoneSwitch();
    ~MuteMicrophoneSwitch() override;

    QString title() const override;
    std::optional<QString> onImageName() const override { return QStringLiteral("muteMicrophoneOn"); }
    std::optional<QString> offImageName() const override { return QStringLiteral("muteMicrophoneOff"); }
    // Without a sound server, or with no input but an output's monitor, the
    // row says so and cannot be used.
    bool isEnabled() const override;
    std::optional<StatusInfo> statusInfo() const override;
    StateValue currentState() override;
    void operate(StateValue requested, std::function<void()> completion) override;

    virtual void postAlreadyMutedNotification();

private:
    bool defaultInputIsMuted() const;
    bool hasNoMicrophone() const;

    AudioInput& audioAccess;
    // Keeps the sound server's client running while the switch exists.
    Cancellable audioUse_;
    Cancellable deviceMuteDidChangeObserver;
    Cancellable deviceListChangedObserver;
    // The sound server had not answered yet when the switch was made.
    bool reminderPending_ = false;
};

} // namespace zv
