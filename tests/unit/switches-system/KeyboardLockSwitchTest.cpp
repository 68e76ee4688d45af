#include "Zel_Varnis/core/SwitchRegistry.h"
#include "Zel_Varnis/panel/HUD/HUD.h"
#include "Zel_Varnis/panel/HUD/HUDWindow.h"
#include "Zel_Varnis/panel/PanelResources.h"
#include "Zel_Varnis/panel/ShortcutNotificationView.h"
#include "Zel_Varnis/panel/SwitchCell.h"
#include "Zel_Varnis/switches/system/EventTapManager.h"
#include "Zel_Varnis/switches/system/LockKeywordSwitch.h"
#include "platform/foundation/Log.h"
#include "tests/unit/switches-system/RecordingRow.h"

#include "tests/unit/switches-system/SystemSwitchFixture.h"
#include <QLabel>
#include <QTest>

using namespace zv;

namespace {

struct KeyboardLock : test::SystemSwitchFixture {
    KeyboardLock() { registerPanelResources(); }
    ~KeyboardLock() override { EventTapManager::shared().disableTap(false); }
    void toggle(LockKeywordSwitch& item, StateValue requested) {
        bool completed = false;
        item.operate(requested, [&] { completed = true; });
        EXPECT_TRUE(completed);
    }
};

} // namespace

TEST_F(KeyboardLock, LocksAndUnlocksWithTheStatusLine) {
    LockKeywordSwitch item;
    int updates = 0;
    Cancellable sub = item.needsStateUpdateSubject->subscribe([&](bool) { ++updates; });
    EXPECT_EQ(item.currentState(), StateValue::off);
    EXPECT_EQ(item.statusInfo(), std::nullopt);

    toggle(item, StateValue::on);
    EXPECT_EQ(keyboard.activeGrabs, 1);
    EXPECT_EQ(item.currentState(), StateValue::on);
    EXPECT_EQ(item.statusInfo(), StatusInfo::info(QStringLiteral("Keyboard is locked")));
    EXPECT_EQ(t.analytics().names(), (QStringList{"Switch", "Switch Lock Keyboard"}));
    EXPECT_EQ(switchCount(), 1);
    EXPECT_GE(updates, 1);

    LogCapture log;
    toggle(item, StateValue::off);
    EXPECT_EQ(keyboard.activeGrabs, 0);
    EXPECT_EQ(item.currentState(), StateValue::off);
    EXPECT_EQ(item.statusInfo(), std::nullopt);
    EXPECT_TRUE(log.contains(QStringLiteral("Disable tap successfully")));
    toggle(item, StateValue::off);
    EXPECT_TRUE(log.contains(QStringLiteral("Tap is already disabled")));
    EXPECT_EQ(switchCount(), 3) << "every toggle counts";
}

// Without trust a click on the row locks nothing: the row goes back to off at
// once and says why, and stays off after its redraw.
TEST_F(KeyboardLock, TrustGuardsOnlyLockingAndTheRowSaysWhyItIsOff) {
    SwitchRegistry::shared().registerClass<LockKeywordSwitch>(QStringLiteral("LockKeywordSwitch"));
    LockKeywordSwitch item;
    SwitchCell cell;
    cell.setSwitchItem(&item);
    permissions.trusted = false;
    QTest::mouseClick(&cell, Qt::LeftButton, Qt::NoModifier, QPoint(100, 30));
    EXPECT_EQ(keyboard.grabs, 0);
    EXPECT_EQ(cell.toggleState(), StateValue::off) << "off at once";
    EXPECT_EQ(item.statusInfo(), StatusInfo::error(QStringLiteral("Not allowed to lock the keyboard")));
    advance(300);
    EXPECT_EQ(cell.toggleState(), StateValue::off) << "and after the redraw";
    EXPECT_EQ(t.analytics().count("Switch"), 1);
    EXPECT_EQ(t.analytics().count("Switch Lock Keyboard"), 1);
    EXPECT_EQ(switchCount(), 1);
    cell.setSwitchItem(nullptr);

    permissions.trusted = true;
    toggle(item, StateValue::on);
    ASSERT_EQ(keyboard.activeGrabs, 1);
    permissions.trusted = false; // trust withdrawn while locked
    toggle(item, StateValue::off);
    EXPECT_EQ(keyboard.activeGrabs, 0) << "the keyboard always comes back";
}

// The panel that is closing, or a shortcut's key not yet released, holds the
// keyboard for a moment: the lock tries again until that grab has gone.
TEST_F(KeyboardLock, LocksOnceTheGrabBeforeItHasGone) {
    LockKeywordSwitch item;
    keyboard.refuseNext = 4;
    toggle(item, StateValue::on);
    EXPECT_EQ(menu.cancelled, 1) << "the panel closes first";
    EXPECT_EQ(keyboard.activeGrabs, 0);
    EXPECT_EQ(item.currentState(), StateValue::on) << "still taking it";
    advance(199);
    EXPECT_EQ(keyboard.activeGrabs, 0);
    advance(1);
    EXPECT_EQ(keyboard.activeGrabs, 1);
    EXPECT_EQ(keyboard.attempts, 5);
    EXPECT_EQ(item.statusInfo(), StatusInfo::info(QStringLiteral("Keyboard is locked")));
}

// Still refused after a second: the row turns off saying so, and the
// heads-up says it could not lock instead of "On".
TEST_F(KeyboardLock, ARefusedGrabTurnsTheRowOffWithTheReason) {
    HUD::resetForTesting();
    LockKeywordSwitch item;
    test::RecordingRow row;
    item.setDelegate(&row);
    keyboard.refuse = true;
    LogCapture log;
    item.setState(StateValue::on);
    toggle(item, StateValue::on);
    advance(999);
    EXPECT_FALSE(log.contains(QStringLiteral("Create tap failed")));
    advance(1);
    EXPECT_TRUE(log.contains(QStringLiteral("Create tap failed")));
    EXPECT_EQ(keyboard.attempts, 21);
    EXPECT_EQ(item.state(), StateValue::off);
    EXPECT_EQ(item.currentState(), StateValue::off);
    ASSERT_FALSE(row.buttonUpdates.empty());
    EXPECT_EQ(row.buttonUpdates.back().state, StateValue::off);
    EXPECT_EQ(item.statusInfo(), StatusInfo::error(QStringLiteral("Keyboard not locked")));
    auto* message = HUD::sharedWindow() ? HUD::sharedWindow()->findChild<ShortcutNotificationView*>() : nullptr;
    ASSERT_TRUE(message);
    EXPECT_EQ(message->summaryLabel->text(), "Could not lock");
    EXPECT_EQ(message->titleLabel->text(), "Lock Keyboard");

    // A turn-off meanwhile stops the tries, and the next turn-on starts afresh.
    keyboard.refuse = false;
    keyboard.refuseNext = 100;
    toggle(item, StateValue::on);
    toggle(item, StateValue::off);
    const int attempts = keyboard.attempts;
    advance(2000);
    EXPECT_EQ(keyboard.attempts, attempts);
    EXPECT_EQ(keyboard.activeGrabs, 0);
    EXPECT_EQ(item.statusInfo(), std::nullopt);
    HUD::resetForTesting();
}

// A panel reload makes the new switch before the old one goes: the keyboard
// stays locked and the new row shows it. A switch taken off the panel for
// good leaves no lock that no row could undo; a cleaning's grab is not its own.
TEST_F(KeyboardLock, AReloadKeepsTheLockAndARemovalGivesTheKeyboardBack) {
    auto old = std::make_unique<LockKeywordSwitch>();
    toggle(*old, StateValue::on);
    ASSERT_EQ(keyboard.activeGrabs, 1);
    auto next = std::make_unique<LockKeywordSwitch>();
    old.reset();
    EXPECT_EQ(keyboard.activeGrabs, 1);
    EXPECT_EQ(next->currentState(), StateValue::on);
    next.reset();
    EXPECT_EQ(keyboard.activeGrabs, 0);

    auto another = std::make_unique<LockKeywordSwitch>();
    EventTapManager::shared().createTap({}, EventTapManager::Purpose::screenClean);
    ASSERT_EQ(keyboard.activeGrabs, 1);
    another.reset();
    EXPECT_EQ(keyboard.activeGrabs, 1) << "the cleaning keeps the keyboard";
}
