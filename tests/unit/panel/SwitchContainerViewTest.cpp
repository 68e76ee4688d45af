/*
 * Tests the switch panel's collection view against a test panel environment. The fixture builds
 * and reloads a SwitchContainerView, reads back its cell kinds, row cells and open lists by index
 * path, and drives virtual time in 10 ms frames so an animation can be sampled midway. The panel
 * tests cover heights for the empty, normal and unknown-class cases, an option list opening and
 * closing under its row, Shift slowing that animation, the expand-update notification, rebuilds
 * after store changes, and deferred deletion of replaced objects. The last test drives
 * SwitchFlowLayout directly through prepareForCollectionViewUpdates, prepare and
 * finalizeCollectionViewUpdates.
 */
#include "Zel_Varnis/panel/SwitchContainerView.h"
#include "Zel_Varnis/panel/CellOrnaments/CustomizeArrowButton.h"
#include "Zel_Varnis/panel/DropDownView.h"
#include "Zel_Varnis/panel/PreferencesCell.h"
#include "Zel_Varnis/panel/SwitchCell.h"
#include "Zel_Varnis/panel/SwitchEmptyViewCell.h"
#include "platform/foundation/NotificationCenter.h"
#include "tests/unit/panel/PanelTestSupport.h"

#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace zv;
using Kind = SwitchContainerView::CellItem::Kind;

namespace {

// Configure switch classes and the enabled set through p before calling make(), because the panel
// reads the store when it reloads.
struct PanelFixture : ::testing::Test {
    test::PanelEnvironment p;
    std::unique_ptr<SwitchContainerView> panel;

    void make() {
        panel = std::make_unique<SwitchContainerView>();
        panel->reload();
    }
    // Collects the kind of each cell item in panel order, so a test can compare the whole section
    // list at once.
    QList<Kind> kinds() const {
        QList<Kind> out;
        for (const auto& item : panel->cellItems())
            out << item.kind;
        return out;
    }
    // Index paths are {item, section}: item 0 of a section is its row cell, and item 1 is the open
    // drop-down list, which list() returns as null while no list is open.
    SwitchCell* row(int section) const {
        return qobject_cast<SwitchCell*>(panel->collectionView()->item({0, section}));
    }
    QWidget* list(int section) const { return panel->collectionView()->item({1, section}); }
    // Moves virtual time in animation frames.
    void step(std::chrono::milliseconds total) {
        // Runs while done < total, so a total that is not a multiple of 10 rounds up: 155 ms makes
        // 16 advances, 160 ms in all.
        for (auto done = 0ms; done < total; done += 10ms)
            p.env.advance(10ms);
    }
    // Clicks a row's arrow the way the user does, optionally holding Shift.
    void clickArrow(int section, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        auto* cell = row(section);
        // In a void helper, ASSERT_NE only returns from the helper; the calling test carries on
        // after a failure here.
        ASSERT_NE(cell, nullptr);
        cell->customSettingButton->show();
        QTest::mouseClick(cell->customSettingButton, Qt::LeftButton, modifiers);
    }
};

// 300 points in all: the preferences bar takes the bottom 60, from y 240, and the empty-state cell
// sits above it.
TEST_F(PanelFixture, WithoutEnabledSwitchesShowsTheEmptyStateAndTheBottomBar) {
    make();
    EXPECT_EQ(kinds(), (QList<Kind>{Kind::emptyItem, Kind::preferenceItem}));
    EXPECT_EQ(panel->height(), 300);
    EXPECT_NE(qobject_cast<SwitchEmptyViewCell*>(panel->collectionView()->item({0, 0})), nullptr);
    EXPECT_NE(qobject_cast<PreferencesCell*>(panel->collectionView()->item({0, 1})), nullptr);
    EXPECT_EQ(panel->collectionView()->item({0, 1})->geometry(), QRect(0, 240, 340, 60));
}

// Sections follow the order given to enable (Switch2, Switch0, Switch1), not the order of the
// class list. Four 60-point sections give 240, and row 2 starts at 2 × 60 = 120.
TEST_F(PanelFixture, OneSectionPerEnabledSwitchInStoreOrderThenTheBottomBar) {
    p.addSwitchClasses({{"Switch0", {.title = "Zero"}}, {"Switch2", {.title = "Two"}}});
    p.enable({"Switch2", "Switch0", "Switch1"});
    make();
    EXPECT_EQ(kinds(), (QList<Kind>{Kind::switchItem, Kind::switchItem, Kind::switchItem, Kind::preferenceItem}));
    EXPECT_EQ(panel->height(), 240);
    EXPECT_EQ(row(0)->titleTextField->text(), "Two");
    EXPECT_EQ(row(1)->titleTextField->text(), "Zero");
    EXPECT_EQ(row(2)->geometry(), QRect(0, 120, 340, 60));
}

// The unknown class still takes a section, so the panel is 3 × 60 = 180, yet its row has no switch
// and no title.
TEST_F(PanelFixture, RowOfAnUnknownClassIsAnEmptyRowThatStillCounts) {
    p.addSwitchClasses();
    p.enable({"Switch0", "NoSuchSwitch"});
    make();
    EXPECT_EQ(panel->height(), 180);
    ASSERT_NE(row(1), nullptr);
    EXPECT_EQ(row(1)->switchItem(), nullptr);
    EXPECT_TRUE(row(1)->titleTextField->text().isEmpty());
    EXPECT_EQ(panel->rowSwitches()[1], nullptr);
    EXPECT_NE(panel->rowSwitches()[0], nullptr);
}

TEST_F(PanelFixture, OptionListOpensAndClosesAnimatedUnderItsRow) {
    // 6 rows in one section: 180 points.
    p.addSwitchClasses({{"Switch1", {.rowsPerSection = {6}}}});
    p.enable({"Switch0", "Switch1", "Switch2"});
    make();
    // Opening the list raises the panel height at once, 240 + 180 = 420. The list starts as a
    // zero-height strip at y 120, right under row 1 (60 to 120), and row 2 slides from 120 down to
    // 300 as the list grows.
    clickArrow(1);
    EXPECT_EQ(p.store.expanded, 1);
    EXPECT_EQ(panel->height(), 420); // at once
    QWidget* opened = list(1);
    ASSERT_NE(qobject_cast<DropDownView*>(opened), nullptr);
    EXPECT_EQ(opened->geometry(), QRect(0, 120, 340, 0)); // grows out of a zero-height strip
    EXPECT_EQ(row(2)->y(), 120);
    step(150ms);
    EXPECT_GT(opened->height(), 0);
    EXPECT_LT(opened->height(), 180);
    step(200ms);
    EXPECT_EQ(opened->geometry(), QRect(0, 120, 340, 180));
    EXPECT_EQ(row(2)->y(), 300);
    EXPECT_EQ(panel->collectionView()->lastAnimationDuration(), 300ms);

    // Closing returns the height to 240 at once, while the list shrinks over the animation and is
    // removed only after it ends.
    clickArrow(1);
    EXPECT_EQ(p.store.expanded, std::nullopt);
    EXPECT_EQ(panel->height(), 240);
    step(150ms);

    EXPECT_GT(opened->height(), 0);
    step(200ms);
    EXPECT_EQ(list(1), nullptr);
    EXPECT_EQ(row(2)->y(), 120);
}

TEST_F(PanelFixture, ShiftSlowsTheListAnimationToThreeSeconds) {
    // Two rows make a 60-point list. The same 30 points per row give the 180 points of six rows in
    // the test above.
    p.addSwitchClasses({{"Switch0", {.rowsPerSection = {2}}}});
    p.enable({"Switch0"});
    make();
    clickArrow(0, Qt::ShiftModifier);
    EXPECT_EQ(panel->collectionView()->lastAnimationDuration(), 3000ms);
    step(1500ms);
    EXPECT_GT(list(0)->height(), 0);
    EXPECT_LT(list(0)->height(), 60);
    step(1600ms);
    EXPECT_EQ(list(0)->height(), 60);
}

// With nothing open the notification changes nothing and the height stays 2 × 60 + 60 = 180.
TEST_F(PanelFixture, ExpandCellNeedUpdateResizesAndReloadsOnlyTheOpenList) {
    p.addSwitchClasses({{"Switch0", {.rowsPerSection = {2}}}});
    p.enable({"Switch0", "Switch1"});
    make();
    const QString name = QString::fromLatin1(SwitchContainerView::kExpandCellNeedUpdateNotification);

    p.env.notifications().post(name);
    p.env.advance(10ms);
    EXPECT_EQ(panel->height(), 180); // nothing open: nothing happens

    // After opening, the height is 240. Posting the update is handled on the next turn of the
    // event loop: the list is then rebuilt as a new widget 152 points high for sections {2, 3},
    // while the row cell above it is kept.
    clickArrow(0);
    p.env.advance(400ms);
    QWidget* before = list(0);
    SwitchCell* rowBefore = row(0);
    test::TestSwitch::configs["Switch0"].rowsPerSection = {2, 3};
    p.env.notifications().post(name);
    EXPECT_EQ(panel->height(), 180 + 60); // queued: the posting click is not over yet
    p.env.advance(10ms);
    EXPECT_EQ(panel->height(), 180 + 152);
    EXPECT_NE(list(0), before);
    EXPECT_EQ(list(0)->height(), 152);
    EXPECT_EQ(row(0), rowBefore);
}

// Store changes take effect only after the current event: right after change() the old two items
// remain, and after 1 ms there are two switch sections plus the bar, 180 points.
TEST_F(PanelFixture, StoreChangesRebuildThePanelOnceTheCurrentEventIsOver) {
    p.addSwitchClasses();
    p.enable({"Switch0"});
    make();
    p.store.change({{"Switch0", std::nullopt}, {"Switch1", std::nullopt}});
    EXPECT_EQ(panel->cellItems().size(), 2);
    p.env.advance(1ms);
    EXPECT_EQ(panel->cellItems().size(), 3);
    EXPECT_EQ(panel->height(), 180);
}

// Removing Switch0 leaves Switch1 in section 0, so the open section index 1 no longer exists. The
// expanded state is cleared and the panel shrinks to one row plus the bar, 120.
TEST_F(PanelFixture, OpenSectionThatNoLongerExistsIsCleared) {
    p.addSwitchClasses({{"Switch1", {.rowsPerSection = {2}}}});
    p.enable({"Switch0", "Switch1"});
    make();
    clickArrow(1);
    p.env.advance(400ms);
    p.store.change({{"Switch0", std::nullopt}});
    p.env.advance(1ms);
    EXPECT_EQ(p.store.expanded, std::nullopt);
    EXPECT_EQ(panel->height(), 120);
    EXPECT_EQ(list(1), nullptr);
}

TEST_F(PanelFixture, ReloadReplacesSwitchesAndRowsAndDeletesTheOldOnesLater) {
    p.addSwitchClasses();
    p.enable({"Switch0"});
    make();
    // QPointer turns null once its object is deleted. After reload() the old switch and row
    // survive until the posted DeferredDelete events are delivered.
    QPointer<SwitchItem> oldSwitch = panel->rowSwitches()[0];
    QPointer<SwitchCell> oldRow = row(0);
    panel->reload();
    EXPECT_TRUE(oldSwitch);
    EXPECT_TRUE(oldRow);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(oldSwitch);
    EXPECT_FALSE(oldRow);
    EXPECT_NE(panel->rowSwitches()[0], nullptr);
}

// The layout starts with two sections of one 340×60 item each. An insert at item 1 of section 0
// and a reload of item 0 of section 1 then lead to a prepare where section 0 holds 60- and
// 90-point items.
TEST(SwitchFlowLayoutTest, InsertedItemsGrowAndDeletedItemsShrinkAtFullOpacity) {
    SwitchFlowLayout layout;
    layout.prepare({{QSizeF(340, 60)}, {QSizeF(340, 60)}});
    layout.prepareForCollectionViewUpdates(
        {{CollectionViewUpdateItem::Action::insert, std::nullopt, IndexPath{1, 0}},
         {CollectionViewUpdateItem::Action::reload, IndexPath{0, 1}, IndexPath{0, 1}}});
    layout.prepare({{QSizeF(340, 60), QSizeF(340, 90)}, {QSizeF(340, 60)}});
    EXPECT_EQ(layout.insertingIndexPaths, (QList<IndexPath>{{1, 0}}));
    EXPECT_TRUE(layout.deleteingIndexPaths.isEmpty()); // reloads are not recorded
    // The inserted item grows from a zero-height strip at y 60, the bottom of its predecessor, at
    // full opacity. The reloaded item fades in from alpha 0, and its final frame starts at 60 + 90
    // = 150.
    const auto appearing = layout.initialLayoutAttributesForAppearingItem({1, 0});
    ASSERT_TRUE(appearing);
    EXPECT_EQ(appearing->frame, QRectF(0, 60, 340, 0));
    EXPECT_EQ(appearing->alpha, 1.0);
    EXPECT_EQ(layout.initialLayoutAttributesForAppearingItem({0, 1})->alpha, 0.0);
    EXPECT_EQ(layout.layoutAttributesForItem({0, 1})->frame, QRectF(0, 150, 340, 60));
    layout.finalizeCollectionViewUpdates();

    // A removed item collapses to a zero-height strip at y 60 at full opacity, and finalizing
    // clears the recorded deletions.
    layout.prepareForCollectionViewUpdates({{CollectionViewUpdateItem::Action::remove, IndexPath{1, 0}, std::nullopt}});
    layout.prepare({{QSizeF(340, 60)}, {QSizeF(340, 60)}});
    const auto disappearing = layout.finalLayoutAttributesForDisappearingItem({1, 0});
    ASSERT_TRUE(disappearing);
    EXPECT_EQ(disappearing->frame, QRectF(0, 60, 340, 0));
    EXPECT_EQ(disappearing->alpha, 1.0);
    layout.finalizeCollectionViewUpdates();
    EXPECT_TRUE(layout.deleteingIndexPaths.isEmpty());
}

} // namespace
