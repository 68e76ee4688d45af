/*
 * Tests the cell ornaments: the arrow button's staged show and hide, the customise button's
 * colours and red point, and the animated image view's fade-and-spring image swap. OrnamentsTest
 * gives the environment a FakeModifierKeys, so holding Shift can slow the animations, and setDark
 * writes the style key. env.advance moves time in exact steps, and each check reads the layers'
 * presentation state at that moment. One death test runs the constructors with a bundle that has
 * no images.
 */
#include "Zel_Varnis/panel/CellOrnaments/AnimatedImageView.h"
#include "Zel_Varnis/panel/CellOrnaments/CustomizeArrowButton.h"
#include "Zel_Varnis/panel/CellOrnaments/CustomizeButton.h"
#include "platform/desktop/Appearance.h"
#include "platform/desktop/ColorAssets.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/layers/Layer.h"
#include "tests/support/TestEnvironment.h"
#include "tests/unit/controls/FakeModifierKeys.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace zv {
namespace {

class OrnamentsTest : public ::testing::Test {
protected:
    // Registers the fake as the ModifierKeys the controls ask; by the time the constructor body
    // runs, keys is already constructed.
    OrnamentsTest() { env.env().provide<ModifierKeys>(&keys); }
    void setDark() {
        env.preferences().globalDomain()->setValue(QStringLiteral("AppleInterfaceStyle"), QStringLiteral("Dark"));
    }

    test::TestEnvironment env;
    test::FakeModifierKeys keys;
};

class ArrowTest : public OrnamentsTest {
protected:
    ArrowTest() {
        arrow.resize(24, 24);
        arrow.show();
        // Shown once and then hidden, so each test starts from a hidden arrow that show(true,
        // true) has to reveal.
        arrow.setHidden(true);
    }
    // Presentation values are the animated state at the current fake time, not the target values.
    double backgroundOpacity() const { return arrow.backgroundLayer()->presentation().opacity; }
    double caretOpacity() const { return arrow.imageLayer()->presentation().opacity; }

    CustomizeArrowButton arrow;
};

TEST_F(ArrowTest, ShowsBackgroundFirstThenTheCaret) {
    // The 10 by 7 caret sits centred in the 24 by 24 button: (24 - 10) / 2 = 7 across and (24 - 7)
    // / 2 = 8.5 down.
    EXPECT_EQ(arrow.imageLayer()->frame(), QRectF(7, 8.5, 10, 7));
    arrow.show(true, true);
    EXPECT_FALSE(arrow.isHidden());
    env.advance(50ms);
    EXPECT_GT(backgroundOpacity(), 0.1);
    EXPECT_DOUBLE_EQ(caretOpacity(), 0.0);
    env.advance(100ms); // 150 ms: the caret began at 100 ms
    EXPECT_GT(caretOpacity(), 0.1);
    EXPECT_LT(caretOpacity(), 0.5);
    EXPECT_LT(arrow.imageLayer()->presentation().transform.translationY, 0.0); // sliding down into place
    // At 310 ms both stages have ended, and the background's horizontal scale has reached 1.
    env.advance(160ms);
    EXPECT_DOUBLE_EQ(backgroundOpacity(), 1.0);
    EXPECT_DOUBLE_EQ(arrow.backgroundLayer()->presentation().transform.scaleX, 1.0);
    EXPECT_DOUBLE_EQ(caretOpacity(), 1.0);
    EXPECT_EQ(arrow.imageLayer()->presentation().transform, LayerTransform::identity());
    EXPECT_FALSE(arrow.isHidden());
}

TEST_F(ArrowTest, HidesCaretFirstThenBackgroundThenTheView) {
    arrow.show(true, true);
    env.advance(400ms);
    // Hiding runs the stages in reverse order: the caret fades first, and the background starts
    // 100 ms later.
    arrow.show(false, true);
    env.advance(50ms);
    EXPECT_LT(caretOpacity(), 1.0);
    EXPECT_DOUBLE_EQ(backgroundOpacity(), 1.0);
    env.advance(100ms);
    EXPECT_LT(backgroundOpacity(), 1.0);
    // The view stays visible while the background fades and is hidden only once the last stage
    // ends.
    EXPECT_FALSE(arrow.isHidden());
    env.advance(160ms);
    EXPECT_TRUE(arrow.isHidden());
    // When hidden, the background is left at a quarter of its horizontal scale.
    EXPECT_DOUBLE_EQ(arrow.backgroundLayer()->presentation().transform.scaleX, 0.25);
}

// Each show call replaces the previous request; whatever the interleaving, the end state has to
// match the last call.
TEST_F(ArrowTest, OnlyTheLatestRequestFinishes) {
    arrow.show(true, true);
    env.advance(400ms);
    arrow.show(false, true);
    env.advance(150ms); // the hide's background stage is running
    arrow.show(true, true);
    env.advance(30ms);
    arrow.show(false, true); // cancels the pending caret stage
    arrow.show(true, true);  // back in before anything finished
    env.advance(1000ms);
    EXPECT_FALSE(arrow.isHidden());
    EXPECT_DOUBLE_EQ(backgroundOpacity(), 1.0);
    EXPECT_DOUBLE_EQ(caretOpacity(), 1.0);
}

// Worked through with linear stages: at 1000 ms the background is 1000 / 2000 = 0.5 and the caret
// (1000 - 100) / 2000 = 0.45. At 2050 ms only the caret is still running, with 1950 of its 2000 ms
// done, and it ends by 2110 ms.
TEST_F(ArrowTest, ShiftMakesEachStageTwoSecondsWithTheSecondStillStartingAfterATenth) {
    keys.held = Qt::ShiftModifier;
    arrow.show(true, true);
    env.advance(1000ms);
    EXPECT_NEAR(backgroundOpacity(), 0.5, 0.02);
    EXPECT_NEAR(caretOpacity(), 0.45, 0.02);
    env.advance(1050ms);
    EXPECT_DOUBLE_EQ(backgroundOpacity(), 1.0);
    EXPECT_LT(caretOpacity(), 1.0);
    env.advance(60ms);
    EXPECT_DOUBLE_EQ(caretOpacity(), 1.0);
}

TEST_F(ArrowTest, ClicksTurnTheCaretAndInDarkLeaveABlackBackgroundUntilReset) {
    setDark();
    EXPECT_EQ(arrow.backgroundLayer()->backgroundColor(), ColorAssets::white(1, 0.2));
    int callbacks = 0;
    arrow.arrowCallback = [&] { ++callbacks; };
    // Each toggle flips the state, runs arrowCallback and recolours the background: the accent
    // colour when on.
    arrow.toggleExpanded();
    EXPECT_EQ(arrow.state(), StateValue::on);
    EXPECT_EQ(arrow.backgroundLayer()->backgroundColor(), Appearance::current().accentColor());
    env.advance(250ms);
    // Half a turn, about pi radians. The absolute value accepts either direction of turn.
    EXPECT_NEAR(std::abs(arrow.imageLayer()->presentation().transform.rotation), 3.14159, 1e-4);
    arrow.toggleExpanded();
    EXPECT_EQ(arrow.state(), StateValue::off);
    // After toggling off in dark, the background keeps this colour rather than the resting one
    // until reset, which also brings its opacity back to 0.
    EXPECT_EQ(arrow.backgroundLayer()->backgroundColor(), ColorAssets::white(0, 0.2));
    EXPECT_EQ(callbacks, 2);
    arrow.reset();
    EXPECT_EQ(arrow.backgroundLayer()->backgroundColor(), ColorAssets::white(1, 0.2));
    EXPECT_DOUBLE_EQ(arrow.backgroundLayer()->presentation().opacity, 0.0);
}

TEST(OrnamentImagesTest, MissingImageStopsTheProgram) {
    // The threadsafe style runs each death test in a freshly started copy of the test binary
    // instead of a plain fork of this process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto withoutImages = [](auto make) {
        test::TestEnvironment env;
        QTemporaryDir empty;
        // A bundle on an empty temporary folder, so no image can be found.
        Bundle bundle(empty.path());
        env.env().bundle = &bundle;
        make();
    };
    // The arrow already dies while it is constructed; the customise button only dies once its red
    // point layer is asked for.
    EXPECT_DEATH(withoutImages([] { CustomizeArrowButton arrow; }), "Image error");
    EXPECT_DEATH(withoutImages([] {
                     CustomizeButton button;
                     button.redPointImageLayer();
                 }),
                 "Image error");
}

TEST_F(OrnamentsTest, CustomizeButtonFollowsTheAppearanceAndKeepsOneRedPoint) {
    CustomizeButton button;
    button.awakeFromNib();
    EXPECT_EQ(button.cornerRadius(), 10);
    EXPECT_EQ(button.font().pixelSize(), 14);
    EXPECT_EQ(button.buttonColor(), ColorAssets::white(0.9, 1.0));
    EXPECT_EQ(button.textColor(), ColorAssets::white(0.0, 0.85));
    setDark();
    EXPECT_EQ(button.buttonColor(), ColorAssets::white(1.0, 0.1));
    EXPECT_EQ(button.activeButtonColor(), ColorAssets::white(1.0, 0.2));
    EXPECT_EQ(button.textColor(), QColor(Qt::white));
    EXPECT_EQ(button.activeTextColor(), ColorAssets::white(1.0, 0.9));
    Layer* dot = button.redPointImageLayer();
    // Made on the first request; later requests return the same layer, so there is only one red
    // point.
    EXPECT_EQ(button.redPointImageLayer(), dot);
    EXPECT_EQ(dot->superlayer(), button.containerLayer());
    EXPECT_FALSE(dot->contents().isNull());
}

class ImageViewTest : public OrnamentsTest {
protected:
    ImageViewTest() {
        view.resize(32, 32);
        view.show();
        onImage.fill(Qt::green);
        offImage.fill(Qt::red);
        view.onImage = onImage;
        view.offImage = offImage;
    }
    Layer::State presented() const { return view.layer()->presentation(); }

    AnimatedImageView view;
    // Solid images of different colours, so comparing image() tells which one is shown.
    QImage onImage{8, 8, QImage::Format_ARGB32};
    QImage offImage{8, 8, QImage::Format_ARGB32};
};

TEST_F(ImageViewTest, ShrinksOutPausesThenSpringsBackWithTheNewImage) {
    view.state = StateValue::on;
    view.animateStateChange();
    env.advance(50ms);
    EXPECT_NEAR(presented().opacity, 0.5, 0.05);
    EXPECT_NEAR(presented().transform.scaleX, 0.9, 0.01);
    EXPECT_EQ(view.layer()->position(), QPointF(16, 16)); // scaled about its centre
    env.advance(100ms);                                   // 150 ms: paused, hidden, already the new image
    EXPECT_EQ(view.image(), onImage);
    EXPECT_DOUBLE_EQ(presented().opacity, 0.0);
    // At 150 ms the way out has ended at opacity 0 and scale 0.8; the 50 ms check, at half of
    // each, fits a 100 ms linear stage.
    EXPECT_DOUBLE_EQ(presented().transform.scaleX, 0.8);
    // The way in: the scale follows the spring at the time the fade has reached.
    const SpringParameters spring{1, 381, 20, 0};
    int samples = 0;
    for (int step = 0; step < 8; ++step) {
        env.advance(16ms);
        const double opacity = presented().opacity;
        // Only samples strictly inside the fade are checked, because at 0 or 1 the elapsed time
        // cannot be recovered from the opacity.
        if (opacity <= 0.0 || opacity >= 1.0)
            continue;
        // The fade in runs linearly over 0.2 s, so an opacity of 0.5 means 0.1 s of elapsed time.
        const double elapsed = opacity * 0.2;
        EXPECT_NEAR(presented().transform.scaleX, 0.8 + 0.2 * spring.progressAt(elapsed), 1e-6);
        ++samples;
    }
    EXPECT_GE(samples, 3);
    env.advance(200ms);
    EXPECT_DOUBLE_EQ(presented().opacity, 1.0);
    EXPECT_DOUBLE_EQ(presented().transform.scaleX, 1.0);
    // When it ends, no animation is left on the layer.
    EXPECT_TRUE(view.layer()->animationKeys().isEmpty());
}

TEST_F(ImageViewTest, SecondChangeRestartsFromTheScreenAndEndsOnTheCurrentImage) {
    for (auto second : {50ms, 250ms}) { // during the way out, during the way in
        view.state = StateValue::on;
        view.animateStateChange();
        env.advance(second);
        const Layer::State before = presented();
        view.state = StateValue::off;
        view.animateStateChange();
        // The second change starts from the values on screen, so nothing jumps at the moment of
        // the call.
        EXPECT_NEAR(presented().opacity, before.opacity, 1e-9);
        EXPECT_NEAR(presented().transform.scaleX, before.transform.scaleX, 1e-9);
        // After 600 ms the whole cycle has ended, on the image for the latest state.
        env.advance(600ms);
        EXPECT_EQ(view.image(), offImage);
        EXPECT_DOUBLE_EQ(presented().opacity, 1.0);
        EXPECT_DOUBLE_EQ(presented().transform.scaleX, 1.0);
    }
}

TEST_F(ImageViewTest, MissingImageKeepsTheCurrentOne) {
    view.setImage(offImage);
    // With no onImage, switching to on leaves the current image in place.
    view.onImage.reset();
    view.state = StateValue::on;
    view.animateStateChange();
    env.advance(500ms);
    EXPECT_EQ(view.image(), offImage);
}

} // namespace
} // namespace zv
