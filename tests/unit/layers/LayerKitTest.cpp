/*
 * Tests the layer kit on a virtual clock (env.advance). The areas covered are implicit animations
 * from transactions, the split between model values and presentation(), completion blocks and
 * their once-only rule, anchor-point and animation helpers, spring timing against a numeric
 * integration, ValueAnimator taking part in a transaction, and painting a layer tree into a
 * QImage. Each test gets a fresh root layer and environment from the fixture.
 */
#include "platform/layers/Layer.h"
#include "platform/layers/LayerHelpers.h"
#include "platform/layers/LayerView.h"
#include "platform/layers/Transaction.h"
#include "platform/layers/ValueAnimator.h"
#include "tests/support/TestEnvironment.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace zv {
namespace {

// Members are destroyed in reverse order, so root goes before env.
class LayerKitTest : public ::testing::Test {
protected:
    test::TestEnvironment env;
    Layer root;
};

// With a 1 s duration, opacity reads about 0.5 after 500 ms. The second change then animates from
// that 0.5, and once it ends, no animation keys remain.
TEST_F(LayerKitTest, ChangeInTransactionAnimatesFromPresentedToModel) {
    root.setOpacity(1.0);
    animateInTransaction(1.0, [&] { root.setOpacity(0.0); });
    EXPECT_DOUBLE_EQ(root.opacity(), 0.0);
    EXPECT_DOUBLE_EQ(root.presentation().opacity, 1.0);
    env.advance(500ms);
    EXPECT_NEAR(root.presentation().opacity, 0.5, 0.02);
    // A new change starts from what is on screen, not from the old target.
    animateInTransaction(1.0, [&] { root.setOpacity(1.0); });
    EXPECT_NEAR(root.presentation().opacity, 0.5, 0.02);
    env.advance(1000ms);
    EXPECT_DOUBLE_EQ(root.presentation().opacity, 1.0);
    EXPECT_TRUE(root.animationKeys().isEmpty());
}

// The animation starts at 1600 ms with a 0.2 s duration. It is halfway at 1700 ms and finished at
// 1800 ms, so the idle time before it is not counted against its duration.
TEST_F(LayerKitTest, AnimationBegunAfterAnIdleSpellRunsItsWholeDuration) {
    env.advance(1500ms);
    env.scheduler().after(100ms, [&] { animateInTransaction(0.2, [&] { root.setOpacity(0.0); }); });
    env.advance(200ms);
    EXPECT_NEAR(root.presentation().opacity, 0.5, 0.05);
    env.advance(100ms);
    EXPECT_DOUBLE_EQ(root.presentation().opacity, 0.0);
}

TEST_F(LayerKitTest, ChangeOutsideTransactionShowsAtOnceAndEndsTheRunningAnimation) {
    animateInTransaction(1.0, [&] { root.setPosition(QPointF(100, 0)); });
    env.advance(200ms);
    root.setPosition(QPointF(10, 10));
    EXPECT_EQ(root.presentation().position, QPointF(10, 10));
    EXPECT_FALSE(root.hasAnimation(QStringLiteral("position")));
}

// Timeline: at 0 the first transaction starts opacity and position for 1 s. At 200 the second
// replaces opacity with a 0.5 s animation ending at 700. At 750 only the second has completed,
// because position runs until 1000. At 1050 the first completes, once.
TEST_F(LayerKitTest, CompletionRunsOnceAfterEveryAnimationEndedOrWasReplaced) {
    int first = 0, second = 0;
    animateInTransaction(
        1.0,
        [&] {
            root.setOpacity(0.0);
            root.setPosition(QPointF(50, 50));
        },
        [&](bool) { ++first; });
    env.advance(200ms);
    animateInTransaction(
        0.5, [&] { root.setOpacity(1.0); }, [&](bool) { ++second; });
    env.advance(400ms); // the replaced opacity animation alone does not end the first transaction
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 0);
    env.advance(150ms);
    EXPECT_EQ(second, 1);
    EXPECT_EQ(first, 0);
    env.advance(300ms);
    EXPECT_EQ(first, 1);
    env.advance(2000ms);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 1);
}

// A plain set outside a transaction replaces the only animation, and the completion runs right
// then.
TEST_F(LayerKitTest, CompletionOfTransactionWhoseOnlyAnimationIsReplacedRunsAtTheReplacement) {
    int done = 0;
    animateInTransaction(
        1.0, [&] { root.setOpacity(0.0); }, [&](bool) { ++done; });
    env.advance(100ms);
    root.setOpacity(0.3);
    EXPECT_EQ(done, 1);
}

// Ease-in-ease-out over 0.4 s: at a quarter of the time opacity is still above 0.8, and at half
// time it is 0.5 by symmetry.
TEST_F(LayerKitTest, TransactionTimingShapesTheImplicitAnimations) {
    Transaction::begin();
    Transaction::setAnimationDuration(0.4);
    Transaction::setAnimationTiming(TimingFunction::easeInEaseOut());
    root.setOpacity(0.0);
    Transaction::commit();
    env.advance(100ms);
    EXPECT_GT(root.presentation().opacity, 0.8); // slow start
    env.advance(100ms);
    EXPECT_NEAR(root.presentation().opacity, 0.5, 0.02);
}

// Both the implicit corner-radius change and the explicit zero-length animation finish at commit,
// leaving nothing running.
TEST_F(LayerKitTest, ZeroDurationAppliesAtOnceAndCompletesAtCommit) {
    int done = 0;
    Transaction::begin();
    Transaction::setCompletionBlock([&] { ++done; });
    Transaction::setAnimationDuration(0.0);
    root.setCornerRadius(7);
    root.addAnimation(Animation::basic(QStringLiteral("opacity"), 1.0, 0.0, 0.0), QStringLiteral("fade"));
    EXPECT_EQ(done, 0); // never before the commit
    Transaction::commit();
    EXPECT_EQ(done, 1);
    EXPECT_DOUBLE_EQ(root.presentation().cornerRadius, 7.0);
    EXPECT_TRUE(root.animationKeys().isEmpty());
}

// With anchor (0,0) the position is the frame's origin (10,20). Moving the anchor to the centre
// adds half the size, (50,20), while the frame stays put.
TEST_F(LayerKitTest, SetAnchorPointKeepingFrameMovesPositionNotFrame) {
    root.setAnchorPoint(QPointF(0, 0));
    root.setFrame(QRectF(10, 20, 100, 40));
    const QPointF before = root.position();
    setAnchorPointKeepingFrame(&root, QPointF(0.5, 0.5));
    EXPECT_EQ(root.position() - before, QPointF(50, 20));
    EXPECT_EQ(root.frame(), QRectF(10, 20, 100, 40));
    EXPECT_EQ(root.anchorPoint(), QPointF(0.5, 0.5));
}

// Scaled by 2, the layer covers 200×40→200×80 on screen, so the centre that keeps the frame is
// (100,40).
TEST_F(LayerKitTest, SetAnchorPointKeepingFrameFollowsTheTransform) {
    root.setAnchorPoint(QPointF(0, 0));
    root.setFrame(QRectF(0, 0, 100, 40));
    root.setTransform(LayerTransform::scale(2, 2));
    setAnchorPointKeepingFrame(&root, QPointF(0.5, 0.5));
    EXPECT_EQ(root.position(), QPointF(100, 40));
}

// The model takes blue at once while the screen still shows red. Midway, both channels are above
// 60. The animation is kept after it ends, so the screen stays blue.
TEST_F(LayerKitTest, AnimateLayerInTransactionKeepsTheTarget) {
    int done = 0;
    root.setBackgroundColor(Qt::red);
    animateLayerInTransaction(&root, QStringLiteral("backgroundColor"), QColor(Qt::blue), 0.4, [&] { ++done; });
    EXPECT_EQ(root.backgroundColor(), QColor(Qt::blue));
    EXPECT_EQ(root.presentation().backgroundColor, QColor(Qt::red));
    env.advance(200ms);
    const QColor mid = root.presentation().backgroundColor;
    EXPECT_GT(mid.red(), 60);
    EXPECT_GT(mid.blue(), 60);
    env.advance(300ms);
    EXPECT_EQ(done, 1);
    EXPECT_EQ(root.presentation().backgroundColor, QColor(Qt::blue));
    EXPECT_TRUE(root.hasAnimation(QStringLiteral("backgroundColor"))); // kept at its end
    env.advance(1000ms);
    EXPECT_EQ(root.presentation().backgroundColor, QColor(Qt::blue));
}

// The first animation, to 0.5 over 0.2 s, is near 0.75 at 100 ms. The second starts from that
// on-screen 0.75, so the first reports false (interrupted) and the second reports true.
TEST_F(LayerKitTest, AnimateLayerValueStartsFromTheValueOnScreenAndReportsItsEnd) {
    std::vector<bool> stops;
    animateLayerValue(
        &root, QStringLiteral("transform"), QVariant::fromValue(LayerTransform::scale(0.5, 0.5)),
        [&](bool finished) { stops.push_back(finished); }, 0.2);
    env.advance(100ms);
    EXPECT_NEAR(root.presentation().transform.scaleX, 0.75, 0.05);
    animateLayerValue(
        &root, QStringLiteral("transform"), QVariant::fromValue(LayerTransform::identity()),
        [&](bool finished) { stops.push_back(finished); }, 0.2);
    EXPECT_NEAR(root.presentation().transform.scaleX, 0.75, 0.05);
    env.advance(300ms);
    EXPECT_EQ(stops, (std::vector<bool>{false, true}));
    EXPECT_EQ(root.presentation().transform, LayerTransform::identity());
}

// Delay 0.1 s, then 0.2 s. At 50 ms the model value 0 shows. At 200 ms the animation is 0.1 s in,
// giving 0.5. At 350 ms it has ended, and fillForwards holds 1.0 although the model is 0.
TEST_F(LayerKitTest, GroupHonoursItsDelayAndFillsForwards) {
    root.setOpacity(0.0);
    Animation group = Animation::group({Animation::basic(QStringLiteral("opacity"), 0.0, 1.0, 0.2)}, 0.2);
    group.beginDelay = 0.1;
    group.removedOnCompletion = false;
    group.fillForwards = true;
    bool finished = false;
    group.didStop = [&](bool f) { finished = f; };
    root.addAnimation(group, QStringLiteral("show"));
    env.advance(50ms);
    EXPECT_DOUBLE_EQ(root.presentation().opacity, 0.0); // waiting: the model shows
    env.advance(150ms);
    EXPECT_NEAR(root.presentation().opacity, 0.5, 0.05);
    env.advance(150ms);
    EXPECT_TRUE(finished);
    EXPECT_DOUBLE_EQ(root.presentation().opacity, 1.0);
}

TEST_F(LayerKitTest, SpringFollowsTheEquationOfMotion) {
    // Integrate m x'' = -k x - c x' numerically and compare.
    for (const SpringParameters p :
         {SpringParameters{1, 381, 20, 0}, SpringParameters{2, 100, 40, 3}, SpringParameters{1, 100, 20, 0}}) {
        // Velocity is updated before position (semi-implicit Euler) with dt = 10 µs for 0.6 s,
        // checked every 0.05 s. The displacement starts at 1, so progress is 1 − x.
        double x = 1.0, v = -p.initialVelocity;
        const double dt = 1e-5;
        for (int step = 1; step <= 60000; ++step) {
            const double a = (-p.stiffness * x - p.damping * v) / p.mass;
            v += a * dt;
            x += v * dt;
            if (step % 5000 == 0) {
                EXPECT_NEAR(p.progressAt(step * dt), 1.0 - x, 1e-3) << "k " << p.stiffness << " t " << step * dt;
            }
        }
    }
}

// Deleting the child removes it from root's sublayers, and its pending completion never runs.
TEST_F(LayerKitTest, DestroyingALayerDropsItsAnimationsWithoutCallbacks) {
    int calls = 0;
    auto* child = new Layer;
    root.addSublayer(child);
    animateInTransaction(
        1.0, [&] { child->setOpacity(0.0); }, [&](bool) { ++calls; });
    delete child;
    EXPECT_TRUE(root.sublayers().empty());
    env.advance(2000ms);
    EXPECT_EQ(calls, 0);
}

// The animator created inside the transaction takes the 0.2 s duration. Stopping it at 100 ms ends
// the transaction's only animation, so the completion runs and the value stays where it was.
TEST_F(LayerKitTest, ValueAnimatorCountsForTheTransaction) {
    double value = 1.0;
    int done = 0;
    QObject owner;
    QPointer<ValueAnimator> animator;
    animateInTransaction(
        0.2, [&] { animator = ValueAnimator::animate(&owner, 1.0, 0.0, [&](double v) { value = v; }); },
        [&](bool) { ++done; });
    env.advance(100ms);
    EXPECT_NEAR(value, 0.5, 0.05);
    animator->stop();
    EXPECT_EQ(done, 1);
    EXPECT_NEAR(value, 0.5, 0.05); // stopped where it was
}

// Renders into a transparent premultiplied image, so untouched pixels have alpha 0.
QImage paint(Layer& layer, QSize size) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    layer.render(painter);
    return image;
}

// above is added first but has the higher z, so it draws over below where they overlap (22,22). At
// (17,17) only below covers the pixel. At (45,45) the pixel is outside root's 40×40 bounds and is
// clipped.
TEST_F(LayerKitTest, PaintsBackgroundCornersSublayersInZOrderAndClips) {
    root.setAnchorPoint(QPointF(0, 0));
    root.setFrame(QRectF(0, 0, 40, 40));
    root.setBackgroundColor(Qt::red);
    root.setCornerRadius(10);
    root.setMasksToBounds(true);
    auto* below = new Layer;
    auto* above = new Layer;
    root.addSublayer(above);
    root.addSublayer(below);
    above->setZPosition(1);
    above->setFrame(QRectF(20, 20, 40, 40)); // runs past the bounds: clipped
    above->setBackgroundColor(Qt::blue);
    below->setFrame(QRectF(15, 15, 10, 10));
    below->setBackgroundColor(Qt::green);
    const QImage image = paint(root, QSize(60, 60));
    EXPECT_EQ(image.pixelColor(5, 20), QColor(Qt::red));
    EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0); // rounded corner
    EXPECT_EQ(image.pixelColor(17, 17), QColor(Qt::green));
    EXPECT_EQ(image.pixelColor(22, 22), QColor(Qt::blue)); // higher z on top
    EXPECT_EQ(image.pixelColor(45, 45).alpha(), 0);        // clipped
}

// The layer ends at y 30. A shadow offset by 6 with radius 2 reaches y 33, and masksToBounds
// removes it.
TEST_F(LayerKitTest, ShadowFallsOutsideTheLayerUnlessItClips) {
    root.setAnchorPoint(QPointF(0, 0));
    root.setFrame(QRectF(10, 10, 20, 20));
    root.setBackgroundColor(Qt::white);
    root.setShadowOpacity(1.0);
    root.setShadowRadius(2);
    root.setShadowOffset(QSizeF(0, 6));
    EXPECT_GT(paint(root, QSize(40, 40)).pixelColor(20, 33).alpha(), 100);
    root.setMasksToBounds(true);
    EXPECT_EQ(paint(root, QSize(40, 40)).pixelColor(20, 33).alpha(), 0);
}

// The mask's contents are opaque only on the left half, so the blue background shows there and the
// right half stays transparent.
TEST_F(LayerKitTest, MaskTintsContentsWithTheBackground) {
    root.setAnchorPoint(QPointF(0, 0));
    root.setFrame(QRectF(0, 0, 20, 20));
    root.setBackgroundColor(Qt::blue);
    QImage shape(20, 20, QImage::Format_ARGB32_Premultiplied);
    shape.fill(Qt::transparent);
    QPainter(&shape).fillRect(0, 0, 10, 20, Qt::black);
    auto* mask = new Layer;
    mask->setAnchorPoint(QPointF(0, 0));
    mask->setFrame(QRectF(0, 0, 20, 20));
    mask->setContents(shape);
    root.setMask(mask);
    const QImage image = paint(root, QSize(20, 20));
    EXPECT_EQ(image.pixelColor(5, 10), QColor(Qt::blue));
    EXPECT_EQ(image.pixelColor(15, 10).alpha(), 0);
}

// The view's root layer frame follows the widget's size, and grab paints the layer's background.
TEST_F(LayerKitTest, ViewRepaintsAndFollowsItsSize) {
    LayerView view;
    view.resize(80, 30);
    view.show();
    EXPECT_EQ(view.layer()->frame(), QRectF(0, 0, 80, 30));
    view.layer()->setBackgroundColor(Qt::red);
    const QImage image = view.grab().toImage();
    EXPECT_EQ(image.pixelColor(40, 15), QColor(Qt::red));
}

} // namespace
} // namespace zv
