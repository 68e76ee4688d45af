#pragma once

#include "Zel_Varnis/core/SwitchItem.h"
#include "Zel_Varnis/panel/DropDownViewDataSource.h"
#include "Zel_Varnis/panel/DropDownViewDelegate.h"
#include "platform/foundation/Cancellable.h"

namespace zv {

class DisplayManager;
struct DisplayInfo;
struct CGSDisplayMode;

// Switches the chosen display to the chosen mode. The option list offers the
// selected display's modes, the displays, and the settings. On means the
// switch was turned on and the display shows the chosen mode; turning it off
// only records that (the mode stays).
class ScreenResolutionSwitch : public SwitchItem, public DropDownViewDataSource, public DropDownViewDelegate {
    Q_OBJECT
public:
    static constexpr const char* kEnableScreenResolutionKey = "screen-resolution-enabled";
    // Posted by the settings view when the offered sizes change.
    static constexpr const char* kChangeAvaiableResolutionsNotification = "ChangeAvaiableResolutions";
    enum Section { modesSection = 0, displaysSection = 1, settingsSection = 2 };

    ScreenResolutionSwitch();
    explicit ScreenResolutionSwitch(DisplayManager& manager);

    QString title() const override;
    std::optional<QString> onImageName() const override { return QStringLiteral("screenResolutionOn"); }
    std::optional<QString> offImageName() const override { return QStringLiteral("screenResolutionOff"); }
    std::optional<StatusInfo> statusInfo() const override;
    StateValue currentState() override;
    double dropDownHeight() const override;
    void operate(StateValue requested, std::function<void()> completion) override;

    int numberOfSections() override { return 3; }
    int numberOfItems(DropDownView* dropDownView, int section) override;
    DropDownViewItem* item(DropDownView* dropDownView, IndexPath indexPath) override;
    bool shouldBehaviorLikeRadioAt(DropDownView&, int section) override { return section != settingsSection; }
    void didSelectItemAt(DropDownView& dropDownView, IndexPath indexPath) override;

private:
    void applyMode(const DisplayInfo& display, const CGSDisplayMode& mode);

    DisplayManager& manager_;
    Cancellable resolutionsObservation_;
};

} // namespace zv
