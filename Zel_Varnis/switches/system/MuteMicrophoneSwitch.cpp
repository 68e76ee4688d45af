#include "Zel_Varnis/switches/system/MuteMicrophoneSwitch.h"

#include "platform/Environment.h"
#include "platform/desktop/UserNotificationCenter.h"
#include "platform/devices/AudioInput.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Scheduler.h"
#include "platform/services/Localization.h"

#include <QPointer>

namespace zv {

MuteMicrophoneSwitch::MuteMicrophoneSwitch()
    : audioAccess(env().require<AudioInput>()), audioUse_(audioAccess.use()) {
    if (audioAccess.isReady()) {
        if (defaultInputIsMuted())
            postAlreadyMutedNotification();
    } else {
        reminderPending_ = true;
    }
    QPointer<MuteMicrophoneSwitch> weakSelf(this);
    deviceMuteDidChangeObserver = env().notifications->addObserver(
        QString::fromLatin1(AudioInput::kMuteDidChangeNotification), this, [weakSelf](const Notification&) {
            logInfo(QStringLiteral("MuteMicrophoneSwitch: muteDidChange. Check current state"));
            if (weakSelf)
                weakSelf->checkUpdate();
        });
    deviceListChangedObserver = env().notifications->addObserver(
        QString::fromLatin1(AudioInput::kDefaultInputDeviceDidChangeNotification), this,
        [weakSelf](const Notification&) {
            if (!weakSelf)
                return;
            const auto device = weakSelf->audioAccess.defaultInputDevice();
            logInfo(QStringLiteral("MuteMicrophoneSwitch: default input device changed to %1. Check current state")
                        .arg(device ? device->name : QString()));
            if (weakSelf->reminderPending_) {
                weakSelf->reminderPending_ = false;
                if (weakSelf->defaultInputIsMuted())
                    weakSelf->postAlreadyMutedNotification();
            }
            weakSelf->checkUpdate();
        });
}

MuteMicrophoneSwitch::~MuteMicrophoneSwitch() {
    deviceMuteDidChangeObserver.cancel();
    deviceListChangedObserver.cancel();
}

QString MuteMicrophoneSwitch::title() const {
    return env().localization->localized(QStringLiteral("mute-microphone.title"));
}

bool MuteMicrophoneSwitch::isEnabled() const {
    return audioAccess.isAvailable() && !hasNoMicrophone();
}

bool MuteMicrophoneSwitch::hasNoMicrophone() const {
    return audioAccess.isReady() && !audioAccess.defaultInputDevice();
}

std::optional<StatusInfo> MuteMicrophoneSwitch::statusInfo() const {
    if (isEnabled())
        return std::nullopt;
    if (audioAccess.isAvailable())
        return StatusInfo::error(env().localization->localized(QStringLiteral("mute-microphone.no-microphone")));
    return StatusInfo::error(env().localization->localized(QStringLiteral("mute-microphone.not-available")));
}

bool MuteMicrophoneSwitch::defaultInputIsMuted() const {
    const auto device = audioAccess.defaultInputDevice();
    return device && audioAccess.isMuted(*device).value_or(false);
}

StateValue MuteMicrophoneSwitch::currentState() {
    return defaultInputIsMuted() ? StateValue::on : StateValue::off;
}

void MuteMicrophoneSwitch::operate(StateValue requested, std::function<void()> completion) {
    recordToggle(QStringLiteral("Mute Speakder"), requested);
    if (const auto device = audioAccess.defaultInputDevice())
        audioAccess.setMuted(*device, requested == StateValue::on);
    // The row follows the server's answer through the mute notification.
    if (completion)
        completion();
}

void MuteMicrophoneSwitch::postAlreadyMutedNotification() {
    UserNotificationRequest request;
    request.identifier = QString::fromLatin1(kReminderIdentifier);
    request.title = QStringLiteral("Zel Varnis");
    request.body = env().localization->localized(QStringLiteral("mute-microphone.already-enabled"));
    Environment* environment = &env();
    // Shown one second after it is asked for, as a time trigger would.
    env().scheduler->after(std::chrono::milliseconds(1000), [environment, request] {
        environment->require<UserNotificationCenter>().add(request, [](const std::optional<QString>& error) {
            if (error)
                logInfo(QStringLiteral("Post notification error: %1").arg(*error));
            else
                logInfo(QStringLiteral("Will post notification soon."));
        });
    });
}

} // namespace zv
