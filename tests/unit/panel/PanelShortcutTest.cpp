#include "Zel_Varnis/panel/CellOrnaments/AnimatedImageView.h"
#include "Zel_Varnis/panel/HUD/HUD.h"
#include "Zel_Varnis/panel/HUD/HUDWindow.h"
#include "Zel_Varnis/panel/ShortcutNotificationView.h"
#include "Zel_Varnis/panel/SwitchContainerView.h"
#include "platform/layers/LayerImage.h"
#include "tests/support/FakeShortcutMonitor.h"
#include "tests/unit/panel/PanelTestSupport.h"

#include <QLabel>
#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace zv;

namespace {

const QVariantMap kCtrlK{{"keyCode", 45}, {"modifierFlags", 0x40000}, {"characters", "k"}};
const QVariantMap kCtrlJ{{"keyCode", 44}, {"modifierFlags", 0x40000}, {"characters", "j"}};
const Shortcut kCtrlKShortcut{45, Shortcut::kControl, {}, {}};
const Shortcut kCtrlJShortcut{44, Shortcut::kControl, {}, {}};

struct ShortcutFixture : ::testing::Test {
    test::PanelEnvironment p;
    test::FakeShortcutMonitor monitor;
    std::unique_ptr<SwitchContainerView> panel;

    ShortcutFixture() {
        p.addSwitchClasses();
        p.env.env().provide<GlobalShortcutMonitor>(&monitor);
        HUD::resetForTesting();
        HUD::setMainScreenFrameProvider([] { return std::optional<QRect>(QRect(0, 0, 1440, 900)); });
    }
    ~ShortcutFixture() override {
        panel.reset();
        HUD::resetForTesting();
        HUD::setMainScreenFrameProvider(nullptr);
        p.env.env().provide<GlobalShortcutMonitor>(nullptr);
    }
    void make() {
        panel = std::make_unique<SwitchContainerView>();
        panel->reload();
    }
    SwitchItem* switchAt(int section) const { return panel->cellItems().at(section).switchItem; }
};

} // namespace

TEST_F(ShortcutFixture, EveryReloadRebindsTheEnabledRowsThatHaveAValidShortcut) {
    p.store.rows = {{"Switch0", kCtrlK},
                    {"Switch1", QVariantMap{{"keyCode", "45"}, {"modifierFlags", 0}}}, // not a shortcut
                    {"NoSuchSwitch", kCtrlJ},                                          // no switch, no binding
                    {"Switch2", std::nullopt},
                    {"Switch3", kCtrlJ}};
    make();
    ASSERT_EQ(monitor.actions.size(), 2u);
    EXPECT_EQ(monitor.actions[0]->shortcut, kCtrlKShortcut);
    EXPECT_EQ(monitor.actions[1]->shortcut, kCtrlJShortcut);
    EXPECT_EQ(monitor.removeAllCount, 1);

    // A row disabled elsewhere leaves the fetch: its shortcut goes with it.
    p.store.change({{"Switch3", kCtrlJ}});
    p.env.advance(1ms);
    EXPECT_EQ(monitor.removeAllCount, 2);
    ASSERT_EQ(monitor.actions.size(), 1u);
    EXPECT_EQ(monitor.actions[0]->shortcut, kCtrlJShortcut);
}

TEST_F(ShortcutFixture, ShortcutTurnsOffAndMixedSwitchesOnAndRecordsIt) {
    struct Case {
        StateValue before;
        StateValue after;
        QString summary;
    } cases[] = {{StateValue::off, StateValue::on, "On"},
                 {StateValue::mixed, StateValue::on, "On"},
                 {StateValue::on, StateValue::off, "Off"}};
    p.env.localization().setCurrentLanguage("en");
    p.store.rows = {{"Switch0", kCtrlK}};
    make();
    for (const auto& c : cases) {
        switchAt(0)->setState(c.before);
        p.env.analytics().events.clear();
        EXPECT_TRUE(monitor.press(kCtrlKShortcut));
        EXPECT_EQ(switchAt(0)->state(), c.after);
        ASSERT_FALSE(p.env.analytics().events.empty());
        EXPECT_EQ(p.env.analytics().events[0].name, "Perform Shortcut");
        EXPECT_EQ(p.env.analytics().events[0].properties.value("Item"), "Switch0");
        auto* view = qobject_cast<ShortcutNotificationView*>(HUD::sharedWindow()->content());
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view->summaryLabel->text(), c.summary);
        EXPECT_EQ(view->titleLabel->text(), "Test Switch");
        p.env.advance(2s);
    }
}

// A switch that refuses to turn on (a display without the feature, a
// permission missing): the heads-up says what it is now, off, with the reason
// its row shows where it has one, and its icon stays off.
TEST_F(ShortcutFixture, ARefusedShortcutSaysOffWithTheReasonAndKeepsTheIcon) {
    p.env.localization().setCurrentLanguage("en");
    p.addSwitchClasses({{"Switch0", {.refusesOn = true}}});
    p.store.rows = {{"Switch0", kCtrlK}};
    make();
    const auto offImage = LayerImage::named("darkModeOff");
    ASSERT_TRUE(offImage);
    for (const auto& [status, summary] :
         {std::pair{std::optional<StatusInfo>(), QStringLiteral("Off")},
          std::pair{std::optional(StatusInfo::error(QStringLiteral("Not allowed"))), QStringLiteral("Off: Not allowed")},
          std::pair{std::optional(StatusInfo::info(QStringLiteral("Until tomorrow"))), QStringLiteral("Off")}}) {
        test::TestSwitch::configs["Switch0"].status = status;
        switchAt(0)->setState(StateValue::off);
        EXPECT_TRUE(monitor.press(kCtrlKShortcut));
        EXPECT_EQ(switchAt(0)->state(), StateValue::off);
        auto* view = qobject_cast<ShortcutNotificationView*>(HUD::sharedWindow()->content());
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view->summaryLabel->text(), summary);
        p.env.advance(700ms);
        EXPECT_EQ(view->imageView->state, StateValue::off);
        EXPECT_EQ(view->imageView->image(), *offImage);
        p.env.advance(2s);
    }
}

TEST_F(ShortcutFixture, HeadsUpMessageAtTheBottomRightThenTheIconFlips) {
    p.store.rows = {{"Switch0", kCtrlK}};
    make();
    ASSERT_TRUE(monitor.press(kCtrlKShortcut));
    HUDWindow* window = HUD::sharedWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->cornerRadius(), 5);
    EXPECT_TRUE(window->hasShadow());
    auto* view = qobject_cast<ShortcutNotificationView*>(window->content());
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->size(), QSize(200, 44));
    EXPECT_GT(window->geometry().left(), 720);
    EXPECT_GT(window->geometry().top(), 450);

    const auto offImage = LayerImage::named("darkModeOff");
    const auto onImage = LayerImage::named("darkModeOn");
    ASSERT_TRUE(offImage && onImage);
    // The icon shows the state before the shortcut, and flips 0.1 s later.
    EXPECT_EQ(view->imageView->image(), *offImage);
    p.env.advance(99ms);
    EXPECT_EQ(view->imageView->state, StateValue::off);
    p.env.advance(1ms);
    EXPECT_EQ(view->imageView->state, StateValue::on);
    p.env.advance(600ms);
    EXPECT_EQ(view->imageView->image(), *onImage);

    EXPECT_TRUE(window->isVisible()); // 0.7 s in
    p.env.advance(1500ms);
    EXPECT_TRUE(HUD::sharedWindow() == nullptr || !HUD::sharedWindow()->isVisible());
}

TEST_F(ShortcutFixture, AReplacedPanelsBindingsGoBeforeItsSwitchesAndItsHandlerDoesNothing) {
    p.store.rows = {{"Switch0", kCtrlK}};
    make();
    ASSERT_EQ(monitor.actions.size(), 1u);
    auto oldAction = monitor.actions[0];
    QPointer<SwitchItem> oldSwitch = switchAt(0);

    // The delegate builds a fresh panel and reloads it; the old one goes after.
    auto fresh = std::make_unique<SwitchContainerView>();
    fresh->reload();
    ASSERT_EQ(monitor.actions.size(), 1u);
    EXPECT_NE(monitor.actions[0], oldAction);
    panel.reset();
    EXPECT_TRUE(oldSwitch.isNull());
    EXPECT_EQ(monitor.actions.size(), 1u) << "the old panel removes only its own bindings";

    // A key still routed to the old binding is handled and does nothing.
    p.env.analytics().events.clear();
    EXPECT_TRUE(oldAction->handler(*oldAction));
    EXPECT_TRUE(p.env.analytics().events.empty());
    EXPECT_EQ(HUD::sharedWindow(), nullptr);
}
