#include "Zel_Varnis/switches/display/ScreenResolutionSwitch.h"
#include "Zel_Varnis/panel/DropDownView.h"
#include "Zel_Varnis/panel/DropDownViewItem.h"
#include "Zel_Varnis/panel/SwitchContainerView.h"
#include "platform/foundation/NotificationCenter.h"
#include "tests/unit/display/DisplayFixture.h"

#include <QLabel>

using namespace zv;
using namespace zv::test;

namespace {

struct ScreenResolutionSwitchTest : DisplayFixture {
    std::unique_ptr<ScreenResolutionSwitch> makeSwitch(QList<DisplayDescription> displays) {
        make(std::move(displays));
        return std::make_unique<ScreenResolutionSwitch>(*manager);
    }
    std::optional<std::uint32_t> shownMode(std::uint32_t id) {
        for (const DisplayDescription& d : source.displays())
            if (d.displayID == id)
                return d.currentModeNumber;
        return std::nullopt;
    }
    void choose(std::uint32_t id, qint64 number) {
        t.defaults().set(QStringLiteral("screen-resolution.selected-display-mode-number-for-%1").arg(id), number);
    }
    bool enabledFlag() {
        return t.defaults().boolForKey(QLatin1String(ScreenResolutionSwitch::kEnableScreenResolutionKey));
    }
    DropDownView list;
};

} // namespace

TEST_F(ScreenResolutionSwitchTest, ReadsOnOnlyWhenTurnedOnAndTheDisplayShowsTheChosenMode) {
    auto item = makeSwitch({laptop(0)});
    EXPECT_EQ(item->currentState(), StateValue::off) << "never turned on";
    set(ScreenResolutionSwitch::kEnableScreenResolutionKey, true);
    EXPECT_EQ(item->currentState(), StateValue::on) << "nothing chosen means mode 0, which is shown";
    choose(7, 1);
    EXPECT_EQ(item->currentState(), StateValue::off);
    choose(7, 99); // no longer offered: the current mode is the choice
    EXPECT_EQ(item->currentState(), StateValue::on);

    auto none = makeSwitch({});
    EXPECT_EQ(none->currentState(), StateValue::on) << "without a display the flag decides";
    EXPECT_EQ(none->dropDownHeight(), DropDownView::contentHeight(QList<int>{0, 0, 1}));
}

TEST_F(ScreenResolutionSwitchTest, OperateAppliesTheChosenModeOnlyWhenTurningOnWithADisplay) {
    auto item = makeSwitch({laptop(0)});
    choose(7, 2);
    item->operate(StateValue::off, {});
    EXPECT_EQ(source.appliedModes(), 0);
    EXPECT_FALSE(enabledFlag());
    EXPECT_TRUE(t.defaults().boolean(QLatin1String(ScreenResolutionSwitch::kEnableScreenResolutionKey)))
        << "off is stored too";

    bool completed = false;
    item->operate(StateValue::on, [&] { completed = true; });
    EXPECT_TRUE(completed);
    EXPECT_EQ(shownMode(7), 2u);
    EXPECT_TRUE(enabledFlag());
    EXPECT_EQ(manager->displayInfos[0].currentDisplayMode.modeNumber, 2u) << "reloaded after applying";
    item->setState(StateValue::on);
    EXPECT_EQ(item->statusInfo(), StatusInfo::info(QStringLiteral("1024 x 640 HIDPI")));
    EXPECT_EQ(t.analytics().names(), (QStringList{"Switch", "Switch", "Switch Screen Resolution"}));
    EXPECT_EQ(t.defaults().integerForKey(QStringLiteral("switchCount")), 2);

    item->operate(StateValue::off, {});
    EXPECT_EQ(shownMode(7), 2u) << "turning off keeps the mode";

    auto none = makeSwitch({});
    none->operate(StateValue::on, {});
    EXPECT_FALSE(enabledFlag()) << "nothing stored without a display";
    EXPECT_EQ(none->statusInfo(), std::nullopt);
}

// A television at 50 Hz also offers its size at 60 Hz, listed first.
TEST_F(ScreenResolutionSwitchTest, TurningOnKeepsTheRateTheDisplayRunsAt) {
    auto item = makeSwitch({display(9, "TV", {mode(0, 1920, 1080, 1, 60), mode(1, 1920, 1080, 1, 50)}, 1)});
    set(ScreenResolutionSwitch::kEnableScreenResolutionKey, true);
    EXPECT_EQ(item->currentState(), StateValue::on) << "the display shows the size chosen";
    item->operate(StateValue::on, {});
    EXPECT_EQ(shownMode(9), 1u) << "the rate changed";
    EXPECT_EQ(item->currentState(), StateValue::on);
}

TEST_F(ScreenResolutionSwitchTest, AModeRowAppliesAtOnceWhileOnAndIsOnlyStoredWhileOff) {
    auto item = makeSwitch({laptop(0)});
    ASSERT_EQ(item->numberOfItems(&list, ScreenResolutionSwitch::modesSection), 3);
    // Rows: 1024 x 640 HIDPI (2), 1280 x 800 (0), 1280 x 800 HIDPI (1).
    item->didSelectItemAt(list, {2, ScreenResolutionSwitch::modesSection});
    EXPECT_EQ(t.defaults().integerForKey(QStringLiteral("screen-resolution.selected-display-mode-number-for-7")), 1);
    EXPECT_EQ(source.appliedModes(), 0);

    item->setState(StateValue::on);
    item->didSelectItemAt(list, {0, ScreenResolutionSwitch::modesSection});
    EXPECT_EQ(shownMode(7), 2u);

    std::unique_ptr<DropDownViewItem> row(item->item(&list, {0, ScreenResolutionSwitch::modesSection}));
    EXPECT_EQ(row->titleTextField->text(), QStringLiteral("1024 x 640 HIDPI"));
    EXPECT_TRUE(row->isSelected);
    EXPECT_TRUE(item->shouldBehaviorLikeRadioAt(list, ScreenResolutionSwitch::modesSection));
    EXPECT_TRUE(item->shouldBehaviorLikeRadioAt(list, ScreenResolutionSwitch::displaysSection));
    EXPECT_FALSE(item->shouldBehaviorLikeRadioAt(list, ScreenResolutionSwitch::settingsSection));
}

TEST_F(ScreenResolutionSwitchTest, ADisplayRowSelectsTheDisplayAndReadsItsState) {
    auto item = makeSwitch({laptop(0), monitor()});
    EXPECT_EQ(item->dropDownHeight(), DropDownView::contentHeight(QList<int>{3, 2, 1}));
    int expandUpdates = 0;
    Cancellable observation = t.notifications().addObserver(
        QLatin1String(SwitchContainerView::kExpandCellNeedUpdateNotification), [&](const auto&) { ++expandUpdates; });

    choose(42, 0); // the monitor shows mode 1
    item->didSelectItemAt(list, {1, ScreenResolutionSwitch::displaysSection});
    EXPECT_EQ(manager->selectedDisplayIndex, 1);
    EXPECT_EQ(t.defaults().integerForKey(QLatin1String(DisplayManager::kSelectedDisplayIndexKey)), 1);
    EXPECT_EQ(expandUpdates, 1);
    EXPECT_EQ(item->state(), StateValue::off);
    EXPECT_EQ(item->numberOfItems(&list, ScreenResolutionSwitch::modesSection), 3);

    choose(42, 1);
    item->didSelectItemAt(list, {1, ScreenResolutionSwitch::displaysSection});
    EXPECT_EQ(item->state(), StateValue::off) << "the switch was never turned on";
    set(ScreenResolutionSwitch::kEnableScreenResolutionKey, true);
    item->didSelectItemAt(list, {1, ScreenResolutionSwitch::displaysSection});
    EXPECT_EQ(item->state(), StateValue::on);
    std::unique_ptr<DropDownViewItem> row(item->item(&list, {1, ScreenResolutionSwitch::displaysSection}));
    EXPECT_EQ(row->titleTextField->text(), QStringLiteral("Studio Monitor"));
    EXPECT_TRUE(row->isSelected);
}

TEST_F(ScreenResolutionSwitchTest, RowsThatNoLongerExistAreIgnored) {
    auto item = makeSwitch({laptop(0), monitor()});
    item->setState(StateValue::on);
    // The monitor goes while the list is open.
    source.setDisplays({laptop(0)});
    t.advance(std::chrono::milliseconds(200));
    item->didSelectItemAt(list, {1, ScreenResolutionSwitch::displaysSection});
    EXPECT_EQ(manager->selectedDisplayIndex, 0);
    item->didSelectItemAt(list, {3, ScreenResolutionSwitch::modesSection});
    item->didSelectItemAt(list, {-1, ScreenResolutionSwitch::modesSection});
    EXPECT_EQ(source.appliedModes(), 0);
    EXPECT_FALSE(t.defaults().integer(QStringLiteral("screen-resolution.selected-display-mode-number-for-7")));

    source.setDisplays({});
    t.advance(std::chrono::milliseconds(200));
    item->didSelectItemAt(list, {0, ScreenResolutionSwitch::modesSection});
    EXPECT_EQ(item->numberOfItems(&list, ScreenResolutionSwitch::modesSection), 0);
    EXPECT_EQ(source.appliedModes(), 0);
}

TEST_F(ScreenResolutionSwitchTest, ChangedResolutionsRebuildTheList) {
    auto item = makeSwitch({laptop(0)});
    setTicks(7, {"800 x 600"});
    t.notifications().post(QLatin1String(ScreenResolutionSwitch::kChangeAvaiableResolutionsNotification));
    EXPECT_EQ(titles(manager->displayInfos[0].allDisplayModes), QStringList{"800 x 600#3"});
}
