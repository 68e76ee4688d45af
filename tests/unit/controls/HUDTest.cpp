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

// What the window draws, not what it stores: a plate with a fine edge and the
// first configuration's corner, kept until the window is dropped.
TEST_F(HUDTest, WindowKeepsTheEdgeAndCornerOfItsFirstConfiguration) {
    const auto drawn = [] {
        HUDWindow* window = HUD::sharedWindow();
        window->resize(200, 50);
        return window->grab().toImage();
    };
    // Alpha at a point 3 pixels in from the top left corner: outside a 20-pixel
    // rounding, inside a 5-pixel one.
    const auto corner = [](const QImage& image) { return qAlpha(image.pixel(3, 3)); };
    // How far the outermost pixel of the left side stands from the plate inside it.
    const auto edge = [](const QImage& image) {
        const int y = image.height() / 2;
        return std::abs(qGray(image.pixel(0, y)) - qGray(image.pixel(6, y))) +
               std::abs(qAlpha(image.pixel(0, y)) - qAlpha(image.pixel(6, y)));
    };
    HUD::show(message(), {5, HUDPosition::bottomRight, 1.5, true});
    HUD::show(message(), {20, HUDPosition::center, 1.5, false});
    QImage image = drawn();
    EXPECT_GT(corner(image), 0) << "the first message's 5-pixel corner";
    EXPECT_GT(edge(image), 15) << "the first message's edge";
    env.advance(2000ms);
    ASSERT_EQ(HUD::sharedWindow(), nullptr);
    HUD::show(message(), {20, HUDPosition::center, 1.5, false});
    image = drawn();
    EXPECT_EQ(corner(image), 0) << "a new window takes the new corner";
    EXPECT_LT(edge(image), 4) << "and no edge without a shadow";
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
