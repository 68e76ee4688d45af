#include "Zel_Varnis/panel/HUD/HUD.h"
#include "Zel_Varnis/panel/HUD/HUDWindow.h"
#include "tests/support/TestEnvironment.h"

#include <QPointer>
#include <QTest>
#include <gtest/gtest.h>

using namespace zv;

namespace {

// Xvfb runs no compositing manager: the transparent corners of the rounded
// plate would show black, so the window is cut to the plate.
TEST(HUDWindowTest, WithoutACompositorTheWindowIsCutToItsRoundedPlate) {
    if (qEnvironmentVariableIsSet("XVFB_UNAVAILABLE"))
        GTEST_SKIP() << "Xvfb is not installed";
    test::TestEnvironment env;
    HUDWindow window(12, true);
    window.resize(200, 60);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QRegion mask = window.mask();
    ASSERT_FALSE(mask.isEmpty());
    EXPECT_FALSE(mask.contains(QPoint(0, 0)));
    EXPECT_FALSE(mask.contains(QPoint(199, 59)));
    EXPECT_TRUE(mask.contains(QPoint(100, 30)));
    EXPECT_TRUE(mask.contains(QPoint(12, 0)) || mask.contains(QPoint(13, 0)));
}

// Without a compositor nothing can show a fade: the message goes when its
// time is up instead of standing unchanged on screen for the fade's length.
TEST(HUDWindowTest, WithoutACompositorTheMessageGoesWithoutPretendingToFade) {
    if (qEnvironmentVariableIsSet("XVFB_UNAVAILABLE"))
        GTEST_SKIP() << "Xvfb is not installed";
    test::TestEnvironment env;
    auto* view = new QWidget;
    view->setFixedSize(200, 44);
    HUD::show(view, {5, HUDPosition::bottomRight, 1.5, true});
    QPointer<HUDWindow> window = HUD::sharedWindow();
    ASSERT_TRUE(window);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    env.advance(std::chrono::milliseconds(1450));
    EXPECT_TRUE(window->isVisible());
    env.advance(std::chrono::milliseconds(60));
    EXPECT_EQ(HUD::sharedWindow(), nullptr);
    EXPECT_TRUE(!window || !window->isVisible()) << "still on screen at opacity " << window->windowOpacity();
    HUD::resetForTesting();
}

} // namespace
