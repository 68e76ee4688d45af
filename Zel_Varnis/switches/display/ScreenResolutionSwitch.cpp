#include "Zel_Varnis/switches/display/ScreenResolutionSwitch.h"

#include "Zel_Varnis/core/AppDelegate.h"
#include "Zel_Varnis/core/PreferencesTab.h"
#include "Zel_Varnis/panel/DropDownView.h"
#include "Zel_Varnis/panel/DropDownViewItem.h"
#include "Zel_Varnis/panel/ItemIdentifiable/ItemIdentifiable.h"
#include "Zel_Varnis/panel/SwitchContainerView.h"
#include "Zel_Varnis/switches/display/DisplayManager.h"
#include "platform/Environment.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/services/Localization.h"

namespace zv {
namespace {
const QString kCategory = QStringLiteral("displays");
}

ScreenResolutionSwitch::ScreenResolutionSwitch() : ScreenResolutionSwitch(DisplayManager::shared()) {}

ScreenResolutionSwitch::ScreenResolutionSwitch(DisplayManager& manager) : manager_(manager) {
    manager_.reload();
    resolutionsObservation_ = env().notifications->addObserver(QLatin1String(kChangeAvaiableResolutionsNotification),
                                                               this, [this](const auto&) { manager_.reload(); });
}

QString ScreenResolutionSwitch::title() const {
    return env().localization->localized(QStringLiteral("screen-resolution"));
}

std::optional<StatusInfo> ScreenResolutionSwitch::statusInfo() const {
    const DisplayInfo* display = manager_.selectedDisplay();
    if (!display || state() != StateValue::on)
        return std::nullopt;
    return StatusInfo::info(display->selectedDisplayMode(*env().standardDefaults).displayTitle());
}

StateValue ScreenResolutionSwitch::currentState() {
    if (!env().standardDefaults->boolForKey(QLatin1String(kEnableScreenResolutionKey)))
        return StateValue::off;
    const DisplayInfo* display = manager_.selectedDisplay();
    if (!display)
        return StateValue::on;
    const bool showsChosen =
        display->currentDisplayMode.modeNumber == display->selectedDisplayMode(*env().standardDefaults).modeNumber;
    return showsChosen ? StateValue::on : StateValue::off;
}

double ScreenResolutionSwitch::dropDownHeight() const {
    const DisplayInfo* display = manager_.selectedDisplay();
    const int modes = display ? static_cast<int>(display->allDisplayModes.size()) : 0;
    return DropDownView::contentHeight(QList<int>{modes, static_cast<int>(manager_.displayInfos.size()), 1});
}

void ScreenResolutionSwitch::operate(StateValue requested, std::function<void()> completion) {
    recordToggle(QStringLiteral("Screen Resolution"), requested);
    if (const DisplayInfo* display = manager_.selectedDisplay()) {
        if (requested == StateValue::on) {
            // Copied: applying reloads the list the pointer points into.
            const DisplayInfo chosenDisplay = *display;
            const CGSDisplayMode mode = chosenDisplay.selectedDisplayMode(*env().standardDefaults);
            logInfo(QStringLiteral("Switch to selected mode number %1").arg(mode.modeNumber), kCategory);
            applyMode(chosenDisplay, mode);
        }
        env().standardDefaults->set(QLatin1String(kEnableScreenResolutionKey), requested == StateValue::on);
    }
    if (completion)
        completion();
}

void ScreenResolutionSwitch::applyMode(const DisplayInfo& display, const CGSDisplayMode& mode) {
    manager_.applyMode(display.displayID, mode);
    manager_.reload();
    needsStateUpdateSubject->send(false);
}

int ScreenResolutionSwitch::numberOfItems(DropDownView*, int section) {
    switch (section) {
    case modesSection: {
        const DisplayInfo* display = manager_.selectedDisplay();
        return display ? static_cast<int>(display->allDisplayModes.size()) : 0;
    }
    case displaysSection:
        return static_cast<int>(manager_.displayInfos.size());
    default:
        return 1;
    }
}

DropDownViewItem* ScreenResolutionSwitch::item(DropDownView*, IndexPath indexPath) {
    auto* row = ItemIdentifiable::instantiate<DropDownViewItem>(this);
    const DisplayInfo* display = manager_.selectedDisplay();
    if (indexPath.section == modesSection && display && indexPath.item < display->allDisplayModes.size()) {
        const CGSDisplayMode& mode = display->allDisplayModes[indexPath.item];
        row->setTitle(mode.displayTitle());
        row->setSelectedShowingCheck(mode.modeNumber ==
                                     display->selectedDisplayMode(*env().standardDefaults).modeNumber);
    } else if (indexPath.section == displaysSection && indexPath.item < manager_.displayInfos.size()) {
        row->setTitle(manager_.displayInfos[indexPath.item].localizedName);
        row->setSelectedShowingCheck(indexPath.item == manager_.selectedDisplayIndex);
    } else {
        row->setTitle(env().localization->localized(QStringLiteral("dark-mode.settings")));
        row->setSelectedShowingCheck(false);
    }
    return row;
}

void ScreenResolutionSwitch::didSelectItemAt(DropDownView& dropDownView, IndexPath indexPath) {
    logInfo(
        QStringLiteral("ScreenResolutionSwitch: didSelectItemAt [%1, %2]").arg(indexPath.section).arg(indexPath.item),
        kCategory);
    switch (indexPath.section) {
    case modesSection: {
        const DisplayInfo* display = manager_.selectedDisplay();
        // The screens may have changed while the list was open: a row that no
        // longer exists chooses nothing.
        if (!display || indexPath.item < 0 || indexPath.item >= display->allDisplayModes.size())
            return;
        const DisplayInfo chosenDisplay = *display;
        const CGSDisplayMode mode = chosenDisplay.allDisplayModes[indexPath.item];
        chosenDisplay.storeSelectedDisplayMode(*env().standardDefaults, mode);
        if (state() == StateValue::on)
            applyMode(chosenDisplay, mode);
        return;
    }
    case displaysSection: {
        if (indexPath.item < 0 || indexPath.item >= manager_.displayInfos.size())
            return;
        manager_.storeSelectedDisplayIndex(indexPath.item);
        env().notifications->post(QLatin1String(SwitchContainerView::kExpandCellNeedUpdateNotification));
        // The same reading as every other: a switch turned off stays off on another display.
        setState(currentState());
        needsStateUpdateSubject->send(false);
        return;
    }
    default: {
        if (DropDownViewItem* row = dropDownView.viewItems.value(indexPath.section).value(indexPath.item))
            row->setSelectedShowingCheck(false);
        if (AppDelegate* delegate = AppDelegate::shared())
            delegate->showPreferences(PreferencesTab::customize(identifier()));
        return;
    }
    }
}

} // namespace zv
