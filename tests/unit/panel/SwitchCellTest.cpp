#include "Zel_Varnis/panel/SwitchCell.h"
#include "Zel_Varnis/panel/AnimatedBackground.h"
#include "Zel_Varnis/panel/CellOrnaments/CustomizeArrowButton.h"
#include "Zel_Varnis/panel/PanelAppearance.h"
#include "Zel_Varnis/panel/SwitchCellContentView.h"
#include "Zel_Varnis/panel/ZVSwitchButton/ZVSwitchButton.h"
#include "tests/unit/panel/PanelTestSupport.h"

#include <QLabel>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>
#include <vector>

using namespace std::chrono_literals;
using namespace zv;

namespace {

struct CellFixture : ::testing::Test {
    test::PanelEnvironment p;
    SwitchCell cell;

    void step(std::chrono::milliseconds total) {
        for (auto done = 0ms; done < total; done += 10ms)
            p.env.advance(10ms);
    }
};

TEST_F(CellFixture, BindingConfiguresOnceAndReleasesThePreviousSwitch) {
    test::TestSwitch::configs["A"] = {.title = "Alpha", .systemState = StateValue::on, .enabled = false};
    test::TestSwitch a(QStringLiteral("A"));
    test::TestSwitch b(QStringLiteral("B"));
    cell.setSwitchItem(&a);
    cell.setSwitchItem(&a);
    EXPECT_EQ(p.env.analytics().count("Set Switch Item"), 1);
    EXPECT_EQ(p.env.analytics().events[0].properties.value("Switch Identifier"), "A");
    EXPECT_EQ(a.delegate(), &cell);
    EXPECT_EQ(cell.titleTextField->text(), "Alpha");
    EXPECT_EQ(cell.toggleState(), StateValue::on);
    EXPECT_FALSE(cell.switchButton->isEnabled());
    EXPECT_EQ(a.state(), StateValue::off); // configuring reads the system, not the switch's own state

    cell.setSwitchItem(&b);
    EXPECT_EQ(p.env.analytics().count("Set Switch Item"), 2);
    EXPECT_EQ(a.delegate(), nullptr);
    EXPECT_EQ(b.delegate(), &cell);
}

TEST_F(CellFixture, TitlesFromTheStoreAreShownAsPlainText) {
    test::TestSwitch::configs["A"] = {.title = "<b>Bold</b> & <img src=x>"};
    test::TestSwitch a(QStringLiteral("A"));
    cell.setSwitchItem(&a);
    EXPECT_EQ(cell.titleTextField->textFormat(), Qt::PlainText);
    EXPECT_EQ(cell.titleTextField->text(), "<b>Bold</b> & <img src=x>");
}

TEST_F(CellFixture, ClickOnTheRowOperatesTheSwitchAndRefreshesItLater) {
    test::TestSwitch a(QStringLiteral("A"));
    cell.setSwitchItem(&a);
    QTest::mouseClick(&cell, Qt::LeftButton, Qt::NoModifier, QPoint(100, 30));
    ASSERT_EQ(test::TestSwitch::operations.size(), 1u);
    EXPECT_EQ(test::TestSwitch::operations[0].second, StateValue::on);
    EXPECT_EQ(a.state(), StateValue::on);
    test::TestSwitch::configs["A"].title = "Renamed";
    p.env.advance(299ms);
    EXPECT_EQ(cell.titleTextField->text(), "Test Switch");
    p.env.advance(1ms);
    EXPECT_EQ(cell.titleTextField->text(), "Renamed");
}

// A switch whose operate fails at once: it shows its error on the row and completes.
class FailingSwitch final : public test::TestSwitch {
public:
    using TestSwitch::TestSwitch;
    void operate(StateValue, std::function<void()> completion) override {
        setState(StateValue::off);
        updateSwitchButton(StatusInfo::error(QStringLiteral("Not possible here")), false, StateValue::off);
        if (completion)
            completion();
    }
};

TEST_F(CellFixture, AnErrorTheSwitchShowsOutlastsTheRefreshesUntilTheNextChange) {
    FailingSwitch a(QStringLiteral("A"));
    cell.setSwitchItem(&a);
    QTest::mouseClick(&cell, Qt::LeftButton, Qt::NoModifier, QPoint(100, 30));
    step(1000ms); // the completion's refresh comes after 300 ms
    a.needsStateUpdateSubject->send(false);
    step(1000ms);
    EXPECT_FALSE(cell.statusTextField->isHidden());
    EXPECT_EQ(cell.statusTextField->text(), "Not possible here");
    EXPECT_DOUBLE_EQ(cell.statusAlpha(), 1);
    EXPECT_EQ(cell.toggleState(), StateValue::off);
    EXPECT_TRUE(cell.switchButton->isEnabled()) << "the row can be tried again";

    // A change of the switch's state is the next change: the error goes.
    a.setState(StateValue::on);
    a.needsStateUpdateSubject->send(false);
    step(600ms);
    EXPECT_TRUE(cell.statusTextField->isHidden());
    EXPECT_EQ(cell.toggleState(), StateValue::on);
}

TEST_F(CellFixture, ClickOnARowWithADisabledToggleDoesNothing) {
    test::TestSwitch::configs["A"] = {.enabled = false};
    test::TestSwitch a(QStringLiteral("A"));
    cell.setSwitchItem(&a);
    QTest::mouseClick(&cell, Qt::LeftButton, Qt::NoModifier, QPoint(100, 30));
    EXPECT_TRUE(test::TestSwitch::operations.empty());
}

TEST_F(CellFixture, RefreshReappliesEverythingAndMovesTheToggleOnlyWhenNeeded) {
    test::TestSwitch a(QStringLiteral("A"));
    cell.setSwitchItem(&a);
    cell.switchButton->setState(StateValue::on); // shown on, switch says off
    cell.refresh(false);
    EXPECT_EQ(cell.toggleState(), StateValue::off);
    test::TestSwitch::configs["A"].enabled = false;
    cell.refresh(false);
    EXPECT_FALSE(cell.switchButton->isEnabled());
    EXPECT_EQ(cell.contentView->accessibilityLabel(), "Test Switch");
}

TEST_F(CellFixture, StatusLineSlidesInAndOutAndANewerStatusWins) {
    test::TestSwitch a(QStringLiteral("A"));
    cell.setSwitchItem(&a);
    cell.updateStatusInfo(StatusInfo::error(QStringLiteral("<i>Failed</i>")));
    EXPECT_FALSE(cell.statusTextField->isHidden());
    EXPECT_EQ(cell.statusTextField->textFormat(), Qt::PlainText);
    EXPECT_EQ(cell.statusTextField->palette().color(QPalette::WindowText), panelColorAsset("ErrorColor"));
    step(200ms);
    EXPECT_DOUBLE_EQ(cell.titleCenterYOffset(), -8);
    EXPECT_DOUBLE_EQ(cell.statusCenterYOffset(), 8);
    EXPECT_DOUBLE_EQ(cell.statusAlpha(), 1);

    int completions = 0;
    cell.updateStatusInfo(std::nullopt, [&] { ++completions; });
    step(100ms);
    EXPECT_FALSE(cell.statusTextField->isHidden()); // hidden only when the slide is over
    step(110ms);
    EXPECT_TRUE(cell.statusTextField->isHidden());
    EXPECT_DOUBLE_EQ(cell.titleCenterYOffset(), 0);
    EXPECT_EQ(completions, 1);

    // A hide followed at once by a newer status: the newer text stays.
    cell.updateStatusInfo(std::nullopt, [&] { ++completions; });
    cell.updateStatusInfo(StatusInfo::info(QStringLiteral("On until 18:00")));
    step(300ms);
    EXPECT_FALSE(cell.statusTextField->isHidden());
    EXPECT_EQ(cell.statusTextField->text(), "On until 18:00");
    EXPECT_EQ(cell.statusTextField->palette().color(QPalette::WindowText), panelColorAsset("StatusTextColor"));
}

// A running percentage goes straight into the status line: each step is
// readable at once, and none of them starts the status animation over.
TEST_F(CellFixture, AStatusTextShowsAtOnceAndStepsNeverStartTheLineOver) {
    test::TestSwitch a(QStringLiteral("A"));
    cell.setSwitchItem(&a);
    cell.showStatusText(QStringLiteral("Cleaning 0%"));
    EXPECT_FALSE(cell.statusTextField->isHidden());
    EXPECT_EQ(cell.statusTextField->text(), "Cleaning 0%");
    EXPECT_DOUBLE_EQ(cell.statusAlpha(), 1);
    EXPECT_DOUBLE_EQ(cell.titleCenterYOffset(), -8);

    // Fading in: the steps change the text and leave the fade alone.
    cell.updateStatusInfo(std::nullopt);
    step(300ms);
    cell.updateStatusInfo(StatusInfo::info(QStringLiteral("Cleaning")));
    step(100ms);
    const double halfway = cell.statusAlpha();
    for (int percent = 0; percent < 100; percent += 25)
        cell.showStatusText(QStringLiteral("Cleaning %1%").arg(percent));
    EXPECT_DOUBLE_EQ(cell.statusAlpha(), halfway);
    step(200ms);
    EXPECT_DOUBLE_EQ(cell.statusAlpha(), 1);
    EXPECT_EQ(cell.statusTextField->text(), "Cleaning 75%");
}

// A status longer than the line ends in an ellipsis and is whole in the
// tooltip, however it arrives; a short one is shown as it is, without one.
TEST_F(CellFixture, ALongStatusIsElidedAndWholeInTheTooltip) {
    test::TestSwitch a(QStringLiteral("A"));
    cell.setSwitchItem(&a);
    const QString longText =
        QStringLiteral("Not kept awake: nothing keeps the screen on in this session, no screen-saver service");
    const std::vector<std::pair<const char*, std::function<void(const QString&)>>> routes = {
        {"status info", [&](const QString& text) { cell.updateStatusInfo(StatusInfo::error(text)); }},
        {"status text", [&](const QString& text) { cell.showStatusText(text); }},
    };
    for (const auto& [route, show] : routes) {
        SCOPED_TRACE(route);
        show(longText);
        step(200ms);
        const QString drawn = cell.statusTextField->text();
        EXPECT_TRUE(drawn.endsWith(QChar(0x2026))) << qPrintable(drawn);
        EXPECT_TRUE(longText.startsWith(drawn.chopped(1))) << qPrintable(drawn);
        EXPECT_LE(cell.statusTextField->fontMetrics().horizontalAdvance(drawn), cell.statusTextField->width());
        EXPECT_EQ(cell.statusTextField->toolTip(), longText) << qPrintable(cell.statusTextField->toolTip());

        show(QStringLiteral("On"));
        step(200ms);
        EXPECT_EQ(cell.statusTextField->text(), "On");
        EXPECT_TRUE(cell.statusTextField->toolTip().isEmpty()) << "a tooltip left from the long text";
    }
}

TEST_F(CellFixture, ArrowShowsOnHoverOnlyForListsAndOnlyWhileNoListIsOpen) {
    test::TestSwitch::configs["List"] = {.rowsPerSection = {2}};
    test::TestSwitch list(QStringLiteral("List"));
    test::TestSwitch plain(QStringLiteral("Plain"));
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QEvent leave(QEvent::Leave);

    cell.setSwitchItem(&plain);
    QCoreApplication::sendEvent(&cell, &enter);
    EXPECT_FALSE(cell.isArrowShown());

    cell.setSwitchItem(&list);
    QCoreApplication::sendEvent(&cell, &enter);
    EXPECT_TRUE(cell.isArrowShown());
    QCoreApplication::sendEvent(&cell, &leave);
    step(400ms); // the arrow fades out in two stages before it hides
    EXPECT_FALSE(cell.isArrowShown());

    p.store.expanded = 3; // another row's list is open
    QCoreApplication::sendEvent(&cell, &enter);
    EXPECT_FALSE(cell.isArrowShown());
    step(400ms);
    EXPECT_EQ(cell.background().color().alpha(), 0);
}

TEST_F(CellFixture, HoverTintsTheRowWhileNoListIsOpen) {
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(&cell, &enter);
    step(300ms);
    EXPECT_EQ(cell.background().color().rgb(), panelHoverColor().rgb());
    EXPECT_NEAR(cell.background().color().alphaF(), 0.1, 0.01);
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&cell, &leave);
    step(100ms);
    EXPECT_EQ(cell.background().color().alpha(), 0);
}

TEST_F(CellFixture, RowWithoutASwitchIgnoresRefreshAndTheArrow) {
    int callbacks = 0;
    cell.customSettingsCallback = [&] { ++callbacks; };
    cell.refresh(true);
    cell.updateLocale();
    EXPECT_TRUE(cell.titleTextField->text().isEmpty());
    QTest::mouseClick(&cell, Qt::LeftButton, Qt::NoModifier, QPoint(100, 30));
    EXPECT_TRUE(test::TestSwitch::operations.empty());
    cell.customSettingButton->show();
    QTest::mouseClick(cell.customSettingButton, Qt::LeftButton);
    EXPECT_EQ(callbacks, 1); // the panel's toggle decides that nothing opens
}

} // namespace
