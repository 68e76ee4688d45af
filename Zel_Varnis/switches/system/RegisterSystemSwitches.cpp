#include "Zel_Varnis/switches/system/RegisterSystemSwitches.h"

#include "Zel_Varnis/core/SwitchRegistry.h"
#include "Zel_Varnis/panel/SettingsViewRegistry.h"
#include "Zel_Varnis/switches/system/AirPodsSwitch.h"
#include "Zel_Varnis/switches/system/AirPodsSwitchPreferences.h"
#include "Zel_Varnis/switches/system/HeadphoneDevice.h"
#include "Zel_Varnis/switches/system/DisplaySleepSwitch.h"
#include "Zel_Varnis/switches/system/DoNotDisturbSwitch.h"
#include "Zel_Varnis/switches/system/EjectDiskPreferences.h"
#include "Zel_Varnis/switches/system/EjectDiskSwitch.h"
#include "Zel_Varnis/switches/system/EmptyPasteboardSwitch.h"
#include "Zel_Varnis/switches/system/EmptyTrashSwitch.h"
#include "Zel_Varnis/switches/system/EnableScreensaveSwitch.h"
#include "Zel_Varnis/switches/system/HideDesktopIconSwitch.h"
#include "Zel_Varnis/switches/system/HideDockSwitch.h"
#include "Zel_Varnis/switches/system/HideWindowsSwitch.h"
#include "Zel_Varnis/switches/system/KeepAwakeSwitch.h"
#include "Zel_Varnis/switches/system/LockKeywordSwitch.h"
#include "Zel_Varnis/switches/system/LockScreenSwitch.h"
#include "Zel_Varnis/switches/system/LowPowerModeSwitch.h"
#include "Zel_Varnis/switches/system/MuteMicrophoneSwitch.h"
#include "Zel_Varnis/switches/system/PlayMusicSwitch.h"
#include "Zel_Varnis/switches/system/ScreenCleanSwitch.h"
#include "Zel_Varnis/switches/system/ShowHiddenFilesSwitch.h"
#include "Zel_Varnis/switches/system/StageManagerSwitch.h"
#include "Zel_Varnis/switches/system/TrueToneSwitch.h"
#include "Zel_Varnis/switches/system/XcodeCleanSwitch.h"

namespace zv {

void registerSystemSwitches(SwitchRegistry& registry) {
    registry.registerClass<HideDesktopIconSwitch>(QStringLiteral("HideDesktopIconSwitch"));
    registry.registerClass<ShowHiddenFilesSwitch>(QStringLiteral("ShowHiddenFilesSwitch"));
    registry.registerClass<HideWindowsSwitch>(QStringLiteral("HideWindowsSwitch"));
    registry.registerClass<EnableScreensaveSwitch>(QStringLiteral("EnableScreensaveSwitch"));
    registry.registerClass<DisplaySleepSwitch>(QStringLiteral("DisplaySleepSwitch"));
    registry.registerClass<LockScreenSwitch>(QStringLiteral("LockScreenSwitch"));
    registry.registerClass<HideDockSwitch>(QStringLiteral("HideDockSwitch"));
    registry.registerClass<StageManagerSwitch>(QStringLiteral("StageManagerSwitch"));
    registry.registerClass<EmptyPasteboardSwitch>(QStringLiteral("EmptyPasteboardSwitch"));
    registry.registerClass<EmptyTrashSwitch>(QStringLiteral("EmptyTrashSwitch"));
    registry.registerClass<TrueToneSwitch>(QStringLiteral("TrueToneSwitch"));
    registry.registerClass<ScreenCleanSwitch>(QStringLiteral("ScreenCleanSwitch"));
    registry.registerClass<LockKeywordSwitch>(QStringLiteral("LockKeywordSwitch"));
    registry.registerClass<MuteMicrophoneSwitch>(QStringLiteral("MuteMicrophoneSwitch"));
    registry.registerClass<XcodeCleanSwitch>(QStringLiteral("XcodeCleanSwitch"));
    registry.registerClass<EjectDiskSwitch>(QStringLiteral("EjectDiskSwitch"));
    registry.registerClass<PlayMusicSwitch>(QStringLiteral("PlayMusicSwitch"));
    registry.registerClass<AirPodsSwitch>(QStringLiteral("AirPodsSwitch"));
    SettingsViewRegistry::shared().registerView(QStringLiteral("EjectDiskSwitch"),
                                                [](QWidget* parent) { return new EjectDiskPreferences(parent); });
    // Without a paired headphone there is nothing to set: the empty placeholder shows instead.
    SettingsViewRegistry::shared().registerView(QStringLiteral("AirPodsSwitch"), [](QWidget* parent) -> QWidget* {
        return HeadphoneDevice::pairedHeadphones().isEmpty() ? nullptr : new AirPodsSwitchPreferences(parent);
    });
    registry.registerClass<DoNotDisturbSwitch>(QStringLiteral("DoNotDisturbSwitch"));
    registry.registerClass<LowPowerModeSwitch>(QStringLiteral("LowPowerModeSwitch"));
    registry.registerClass<KeepAwakeSwitch>(QStringLiteral("KeepAwakeSwitch"));
}

} // namespace zv
