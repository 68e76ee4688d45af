#include "Zel_Varnis/panel/FlatButton/FlatButton.h"
#include "platform/layers/Layer.h"
#include "tests/support/TestEnvironment.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace zv {
namespace {

const QColor kFill(10, 20, 30), kActiveFill(200, 100, 50), kText(1, 2, 3), kActiveText(250, 250, 250);

class Parent : public QWidget {
public:
    int presses = 0;

protected:
    void mousePressEvent(QMouseEvent*) override { ++presses; }
};

class FlatButtonTest : public ::testing::Test {
protected:
    FlatButtonTest() {
        parent.resize(200, 100);
        button = new FlatButton(&parent);
        button->setGeometry(10, 10, 100, 40);
        button->setButtonColor(kFill);
        button->setActiveButtonColor(kActiveFill);
        button->setTextColor(kText);
        button->setActiveTextColor(kActiveText);
        button->setTitle(QStringLiteral("Go"));
        parent.show();
    }
    QColor fill() const { return button->containerLayer()->presentation().backgroundColor; }

    test::TestEnvironment env;
    Parent parent;
    FlatButton* button;
};

TEST_F(FlatButtonTest, MomentaryClickShowsActiveColoursWhileHeldAndSendsOnRelease) {
    QSignalSpy action(button, &FlatButton::action);
    env.advance(200ms);
    EXPECT_EQ(fill(), kFill);
    QTest::mousePress(button, Qt::LeftButton, {}, QPoint(50, 20));
    EXPECT_EQ(fill(), kActiveFill); // onAnimationDuration 0: at once
    EXPECT_EQ(button->titleLayer()->foregroundColor(), kActiveText);
    EXPECT_EQ(action.count(), 0);
    QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(50, 20));
    EXPECT_EQ(action.count(), 1);
    EXPECT_EQ(button->state(), StateValue::off);
    EXPECT_EQ(button->titleLayer()->foregroundColor(), kText);
    EXPECT_NE(fill(), kFill); // the off colours take 0.1 s
    env.advance(110ms);
    EXPECT_EQ(fill(), kFill);
}

TEST_F(FlatButtonTest, StickyButtonStaysInItsNewStateAfterEachClick) {
    button->setMomentary(false);
    QSignalSpy action(button, &FlatButton::action);
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(50, 20));
    EXPECT_EQ(button->state(), StateValue::on);
    env.advance(200ms);
    EXPECT_EQ(fill(), kActiveFill);
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(50, 20));
    EXPECT_EQ(button->state(), StateValue::off);
    EXPECT_EQ(action.count(), 2);
}

TEST_F(FlatButtonTest, DraggingOutCancelsThePressEvenWhenThePointerComesBack) {
    for (bool momentary : {true, false}) {
        button->setMomentary(momentary);
        button->setState(StateValue::off);
        button->awakeFromNib();
        QSignalSpy action(button, &FlatButton::action);
        QTest::mousePress(button, Qt::LeftButton, {}, QPoint(50, 20));
        EXPECT_EQ(button->state(), StateValue::on);
        QTest::mouseMove(button, QPoint(150, 20));
        EXPECT_EQ(button->state(), StateValue::off) << momentary;
        EXPECT_FALSE(button->isMouseDown());
        QTest::mouseMove(button, QPoint(50, 20));
        QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(50, 20));
        EXPECT_EQ(button->state(), StateValue::off) << momentary;
        EXPECT_EQ(action.count(), 0) << momentary;
    }
}

TEST_F(FlatButtonTest, ButtonMadeInCodeEndsItsPressOnlyWithTheRelease) {
    QSignalSpy action(button, &FlatButton::action);
    QTest::mousePress(button, Qt::LeftButton, {}, QPoint(50, 20));
    QTest::mouseMove(button, QPoint(150, 20));
    EXPECT_TRUE(button->isMouseDown());
    QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(150, 20));
    EXPECT_EQ(action.count(), 1);
    EXPECT_EQ(button->state(), StateValue::off);
}

TEST_F(FlatButtonTest, DisabledButtonIsFadedAndLetsClicksThrough) {
    button->setEnabled(false);
    EXPECT_EQ(button->alphaValue(), 0.5);
    QTest::mouseClick(&parent, Qt::LeftButton, {}, QPoint(50, 25));
    EXPECT_EQ(parent.presses, 1);
    EXPECT_EQ(button->state(), StateValue::off);
    button->mouseDown();
    EXPECT_FALSE(button->isMouseDown());
}

TEST_F(FlatButtonTest, CornerRadiusAndBorderWidthApplyOnlyOnceAssigned) {
    EXPECT_EQ(button->cornerRadius(), 4);
    EXPECT_EQ(button->containerLayer()->cornerRadius(), 0);
    EXPECT_EQ(button->containerLayer()->borderWidth(), 0);
    button->setCornerRadius(10);
    button->setBorderWidth(1);
    EXPECT_EQ(button->containerLayer()->cornerRadius(), 10);
    EXPECT_EQ(button->containerLayer()->borderWidth(), 1);
}

TEST_F(FlatButtonTest, FreshButtonHasNoBodyColoursUntilTheFirstColourChange) {
    FlatButton fresh;
    EXPECT_FALSE(fresh.containerLayer()->backgroundColor().isValid());
    EXPECT_FALSE(fresh.iconLayer()->backgroundColor().isValid());
    fresh.setActiveIconColor(Qt::red);
    EXPECT_EQ(fresh.iconLayer()->backgroundColor(), QColor(128, 128, 128));
}

TEST_F(FlatButtonTest, AlternateImageShowsOnlyTheIconOfTheState) {
    QImage icon(12, 12, QImage::Format_ARGB32_Premultiplied);
    icon.fill(Qt::black);
    button->setIconColor(Qt::blue);
    button->setActiveIconColor(Qt::green);
    button->setupImage(icon, icon, true);
    button->setOn(true);
    env.advance(50ms);
    EXPECT_EQ(button->iconLayer()->presentation().backgroundColor.alpha(), 0);
    EXPECT_EQ(button->alternateIconLayer()->presentation().backgroundColor, QColor(Qt::green));
    button->setOn(false);
    env.advance(200ms);
    EXPECT_EQ(button->iconLayer()->presentation().backgroundColor, QColor(Qt::blue));
    EXPECT_EQ(button->alternateIconLayer()->presentation().backgroundColor.alpha(), 0);
}

TEST_F(FlatButtonTest, BodyFollowsTheButtonsSize) {
    button->resize(140, 30);
    EXPECT_EQ(button->containerLayer()->frame(), QRectF(0, 0, 140, 30));
}

TEST_F(FlatButtonTest, LaysOutIconAndTitleForEachImagePosition) {
    QImage icon(16, 16, QImage::Format_ARGB32_Premultiplied);
    icon.fill(Qt::black);
    button->setupImage(icon, std::nullopt, false);
    button->setTitleEdgeInsets({0, 8, 6, 0});
    const QFontMetricsF metrics(button->font());
    const double tw = metrics.horizontalAdvance(QStringLiteral("Go")), th = metrics.height();
    const double W = 100, H = 40, hs = (W - (16 + tw)) / 3, vs = (H - (16 + th)) / 3;
    using P = FlatButton::ImagePosition;
    struct Case {
        P position;
        QPointF icon;
        QPointF title;
    };
    // The insets move the title only when the image has none of the four places.
    const Case cases[] = {
        {P::imageLeft, {hs, 12}, {W - tw - 6, (H - th) / 2}},
        {P::imageRight, {W - 16 - hs, 12}, {2, (H - th) / 2}},
        {P::imageBelow, {42, H - vs - 16}, {(W - tw) / 2, 2}},
        {P::imageAbove, {42, vs}, {(W - tw) / 2, H - th - 2}},
        {P::noImage, {42, vs}, {(W - tw + 8) / 2, (H - th + 6) / 2}}, // icon keeps its place
    };
    for (const Case& c : cases) {
        button->setImagePosition(c.position);
        EXPECT_NEAR(button->iconLayer()->frame().x(), c.icon.x(), 1e-9) << int(c.position);
        EXPECT_NEAR(button->iconLayer()->frame().y(), c.icon.y(), 1e-9) << int(c.position);
        EXPECT_EQ(button->alternateIconLayer()->frame(), button->iconLayer()->frame());
        EXPECT_NEAR(button->titleLayer()->frame().x(), c.title.x(), 1e-9) << int(c.position);
        EXPECT_NEAR(button->titleLayer()->frame().y(), c.title.y(), 1e-9) << int(c.position);
        EXPECT_EQ(button->titleLayer()->frame().size(), QSizeF(tw, th));
    }
}

} // namespace
} // namespace zv
