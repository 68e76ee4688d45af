#include "Zel_Varnis/panel/ZVSwitchButton/ZVSwitchButton.h"
#include "platform/desktop/Appearance.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/layers/Layer.h"
#include "tests/support/TestEnvironment.h"
#include "tests/unit/controls/FakeModifierKeys.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace zv {
namespace {

QRectF presentedFrame(const Layer* layer) {
    const auto s = layer->presentation();
    const QSizeF size = s.bounds.size();
    return {s.position - QPointF(s.anchorPoint.x() * size.width(), s.anchorPoint.y() * size.height()), size};
}

// Counts the clicks that reach the row beneath the control.
class Row : public QWidget {
public:
    int presses = 0;

protected:
    void mousePressEvent(QMouseEvent*) override { ++presses; }
};

class ZVSwitchButtonTest : public ::testing::Test {
protected:
    ZVSwitchButtonTest() {
        env.env().provide<ModifierKeys>(&keys);
        row.resize(100, 40);
        button = new ZVSwitchButton(&row);
        button->setGeometry(50, 8, 40, 24);
        row.show();
        button->awakeFromNib();
    }
    void click() { QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(20, 12)); }

    test::TestEnvironment env;
    test::FakeModifierKeys keys;
    Row row;
    ZVSwitchButton* button;
};

TEST_F(ZVSwitchButtonTest, ClicksTurnOnAndOffSendingTheActionOncePerChange) {
    QSignalSpy action(button, &ZVSwitchButton::action);
    click();
    EXPECT_EQ(button->state(), StateValue::on);
    EXPECT_EQ(action.count(), 1);
    EXPECT_EQ(button->animationCount(), 1);
    env.advance(490ms);
    EXPECT_EQ(button->animationCount(), 1);
    env.advance(20ms);
    EXPECT_EQ(button->animationCount(), 0);
    EXPECT_EQ(button->indicatorLayer()->frame(), QRectF(34, 4, 4, 16)); // the bar
    EXPECT_EQ(button->indicatorLayer()->cornerRadius(), 2);
    EXPECT_EQ(button->onMaskLayer()->frame(), QRectF(-24, -36, 84, 84));
    EXPECT_EQ(button->offMaskLayer()->frame(), QRectF(0, 0, 0, 0)); // collapsed into its top-left corner
    click();
    EXPECT_EQ(button->state(), StateValue::off);
    EXPECT_EQ(action.count(), 2);
    env.advance(600ms);
    EXPECT_EQ(button->indicatorLayer()->frame(), QRectF(4, 4, 16, 16)); // the ring
    EXPECT_EQ(button->onMaskLayer()->frame(), QRectF(40, 0, 0, 0));     // collapsed into its top-right corner
}

TEST_F(ZVSwitchButtonTest, TheOnFillGrowsOutOfTheTopRightCorner) {
    button->setOn(true);
    env.advance(100ms);
    const QRectF frame = presentedFrame(button->onMaskLayer());
    EXPECT_TRUE(frame.contains(QPointF(39, 1)));
    EXPECT_FALSE(frame.contains(QPointF(1, 23)));
    EXPECT_FALSE(frame.contains(QPointF(39, 23)));
}

TEST_F(ZVSwitchButtonTest, SetOnWithTheShownValueDoesNothing) {
    QSignalSpy action(button, &ZVSwitchButton::action);
    button->setOn(false);
    EXPECT_EQ(action.count(), 0);
    EXPECT_EQ(button->animationCount(), 0);
    EXPECT_TRUE(button->indicatorLayer()->animationKeys().isEmpty());
}

TEST_F(ZVSwitchButtonTest, ProgrammaticChangesSendNoAction) {
    QSignalSpy action(button, &ZVSwitchButton::action);
    button->setState(StateValue::on);
    EXPECT_EQ(button->indicatorLayer()->frame(), QRectF(4, 4, 16, 16)); // storing alone changes nothing
    button->updateLayers(false);
    EXPECT_EQ(button->indicatorLayer()->presentation().bounds.size(), QSizeF(4, 16));
    button->setState(StateValue::off);
    button->updateLayers(true);
    EXPECT_EQ(button->animationCount(), 1);
    env.advance(500ms);
    EXPECT_EQ(button->animationCount(), 0);
    EXPECT_EQ(action.count(), 0);
}

TEST_F(ZVSwitchButtonTest, ShiftSlowsTheTransitionToThreeSeconds) {
    keys.held = Qt::ShiftModifier;
    click();
    env.advance(2900ms);
    EXPECT_EQ(button->animationCount(), 1);
    EXPECT_NE(button->indicatorLayer()->presentation().bounds.size(), QSizeF(4, 16));
    env.advance(120ms);
    EXPECT_EQ(button->animationCount(), 0);
}

TEST_F(ZVSwitchButtonTest, CoveredFillCollapsesOnlyAfterTheLastCompletion) {
    click(); // on
    env.advance(200ms);
    click(); // off, while the first change still runs
    EXPECT_EQ(button->animationCount(), 2);
    env.advance(350ms); // the first change has ended
    EXPECT_EQ(button->animationCount(), 1);
    EXPECT_FALSE(button->onMaskLayer()->frame().isEmpty());
    env.advance(200ms);
    EXPECT_EQ(button->animationCount(), 0);
    EXPECT_TRUE(button->onMaskLayer()->frame().isEmpty());
    EXPECT_EQ(button->offMaskLayer()->frame(), QRectF(-24, -36, 84, 84));
}

TEST_F(ZVSwitchButtonTest, MixedLooksLikeOffAndAClickTurnsItOn) {
    button->setState(StateValue::mixed);
    button->updateLayers(false);
    EXPECT_EQ(button->indicatorLayer()->frame(), QRectF(4, 4, 16, 16));
    QSignalSpy action(button, &ZVSwitchButton::action);
    click();
    EXPECT_EQ(button->state(), StateValue::on);
    EXPECT_EQ(action.count(), 1);
}

TEST_F(ZVSwitchButtonTest, DisabledControlPassesClicksThroughAndRefusesAccessibilityPress) {
    QSignalSpy action(button, &ZVSwitchButton::action);
    button->setEnabled(false);
    EXPECT_EQ(button->alphaValue(), 0.5);
    QTest::mouseClick(&row, Qt::LeftButton, {}, QPoint(70, 20));
    EXPECT_EQ(row.presses, 1);
    EXPECT_FALSE(button->accessibilityPerformPress());
    EXPECT_EQ(action.count(), 0);
    EXPECT_EQ(button->state(), StateValue::off);

    button->setEnabled(true);
    EXPECT_EQ(button->alphaValue(), 1.0);
    EXPECT_TRUE(button->accessibilityPerformPress());
    EXPECT_EQ(button->state(), StateValue::on);
    EXPECT_EQ(action.count(), 1);
}

TEST_F(ZVSwitchButtonTest, AccessibilityPressGoesThroughTheAccessibleInterface) {
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(button);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->role(), QAccessible::Button);
    EXPECT_TRUE(accessible->state().checkable);
    ASSERT_NE(accessible->actionInterface(), nullptr);
    accessible->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(button->state(), StateValue::on);
    EXPECT_TRUE(accessible->state().checked);
}

TEST_F(ZVSwitchButtonTest, AppearanceChangesOnlyTheOffFillAtTheNextDrawingPass) {
    button->offStateLightBackgroundColor = QColor(200, 200, 200);
    button->offStateDarkBackgroundColor = QColor(60, 60, 60);
    button->grab();
    EXPECT_EQ(button->offMaskLayer()->backgroundColor(), QColor(200, 200, 200));
    const QColor accent = button->onMaskLayer()->backgroundColor();
    env.preferences().globalDomain()->setValue(QStringLiteral("AppleInterfaceStyle"), QStringLiteral("Dark"));
    EXPECT_EQ(button->offMaskLayer()->backgroundColor(), QColor(200, 200, 200));
    button->grab();
    EXPECT_EQ(button->offMaskLayer()->backgroundColor(), QColor(60, 60, 60));
    EXPECT_EQ(button->onMaskLayer()->backgroundColor(), accent);
}

} // namespace
} // namespace zv
