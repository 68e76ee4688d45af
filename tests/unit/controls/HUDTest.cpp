#include "Zel_Varnis/panel/HUD/HUD.h"
#include "Zel_Varnis/panel/HUD/HUDWindow.h"
#include "platform/layers/Layer.h"
#include "platform/layers/LayerView.h"
#include "tests/support/TestEnvironment.h"

#include <QPointer>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace zv {
namespace {

QWidget* message(int width = 200, int height = 50) {
    auto* view = new QWidget;
    view->setFixedSize(width, height);
    return view;
}

class HUDTest : public ::testing::Test {
protected:
    HUDTest() {
        // The main screen sits right of another one: its origin is not (0, 0).
        HUD::setMainScreenFrameProvider([] { return QRect(1920, 200, 1280, 800); });
    }
    ~HUDTest() override { HUD::resetForTesting(); }

    test::TestEnvironment env;
};

TEST_F(HUDTest, SecondMessageReusesTheWindowAndRearmsTheHide) {
    HUD::show(message());
    HUDWindow* window = HUD::sharedWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_DOUBLE_EQ(window->windowOpacity(), 1.0);
    env.advance(1000ms);
    QPointer<QWidget> first = window->content();
    QWidget* second = message();
    HUD::show(second);
    EXPECT_EQ(HUD::sharedWindow(), window);
    EXPECT_EQ(window->content(), second);
    EXPECT_TRUE(second->isVisible());
    EXPECT_EQ(window->backgroundView()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly).size(), 1);
    EXPECT_FALSE(first && first->parent());
    env.advance(1400ms); // 2.4 s after the first message, 1.4 s after the second
    EXPECT_DOUBLE_EQ(window->windowOpacity(), 1.0);
    env.advance(200ms); // fading
    EXPECT_LT(window->windowOpacity(), 1.0);
    env.advance(200ms);
    EXPECT_EQ(HUD::sharedWindow(), nullptr);
}

TEST_F(HUDTest, MessageDuringTheFadeIsShownInFull) {
    HUD::show(message());
    HUDWindow* window = HUD::sharedWindow();
    env.advance(1600ms); // half way through the fade
    EXPECT_LT(window->windowOpacity(), 0.9);
    QWidget* second = message();
    HUD::show(second);
    EXPECT_EQ(HUD::sharedWindow(), window);
    EXPECT_DOUBLE_EQ(window->windowOpacity(), 1.0);
    env.advance(500ms); // the stopped fade's completion has nothing to drop
    EXPECT_EQ(HUD::sharedWindow(), window);
    EXPECT_EQ(window->content(), second);
    EXPECT_DOUBLE_EQ(window->windowOpacity(), 1.0);
    env.advance(1300ms);
    EXPECT_EQ(HUD::sharedWindow(), nullptr);
}

TEST_F(HUDTest, WindowKeepsTheShadowAndCornerOfItsFirstConfiguration) {
    HUD::show(message(), {5, HUDPosition::bottomRight, 1.5, true});
    HUD::show(message(), {20, HUDPosition::center, 1.5, false});
    HUDWindow* window = HUD::sharedWindow();
    EXPECT_TRUE(window->hasShadow());
    EXPECT_EQ(window->backgroundView()->layer()->cornerRadius(), 5);
    env.advance(2000ms);
    HUD::show(message(), {20, HUDPosition::center, 1.5, false});
    EXPECT_FALSE(HUD::sharedWindow()->hasShadow());
    EXPECT_EQ(HUD::sharedWindow()->backgroundView()->layer()->cornerRadius(), 20);
}

TEST_F(HUDTest, PlacesTheWindowOnTheMainScreen) {
    HUD::show(message(200, 50), {5, HUDPosition::bottomRight, 1.5, true});
    const QRect bottomRight = HUD::sharedWindow()->geometry();
    EXPECT_EQ(bottomRight.size(), QSize(200, 50));
    EXPECT_EQ(bottomRight.right() + 1, 1920 + 1280 - 15);
    EXPECT_EQ(bottomRight.bottom() + 1, 200 + 800 - 15);
    HUD::show(message(200, 50));
    EXPECT_EQ(HUD::sharedWindow()->geometry(), QRect(1920 + 540, 200 + 375, 200, 50));
}

TEST_F(HUDTest, WithoutADelayTheWindowStaysUntilALaterMessageArmsAHide) {
    HUD::show(message(), {10, HUDPosition::center, 0, false});
    env.advance(60s);
    ASSERT_NE(HUD::sharedWindow(), nullptr);
    HUD::show(message());
    env.advance(1800ms);
    EXPECT_EQ(HUD::sharedWindow(), nullptr);
}

TEST_F(HUDTest, WindowNeverTakesTheFocusAndStaysOnTop) {
    HUD::show(message());
    const Qt::WindowFlags flags = HUD::sharedWindow()->windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_TRUE(HUD::sharedWindow()->testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_TRUE(HUD::sharedWindow()->testAttribute(Qt::WA_TranslucentBackground));
}

TEST_F(HUDTest, HideWithoutAWindowDoesNothing) {
    HUD::hide();
    EXPECT_EQ(HUD::sharedWindow(), nullptr);
}

} // namespace
} // namespace zv
