/*
 * Tests the customize pane of the preferences window against a seeded store of seven rows. The
 * fixture builds and shows a CustomizeViewController on the first pane() call and counts
 * switch-item-changed notifications in posts. Helpers read each row's SwitchItemCell and its class
 * name in shown order. The tests cover display order, drag-and-drop reordering that rewrites every
 * sort weight and persists, refused drops and foreign drag data, how a drag's position over a row
 * maps to a proposed drop, the headphones placeholder, ticking the enable box with its alerts,
 * keyboard use, selecting a requested switch, new-switch highlighting, per-selection settings
 * views, and the empty view's colours.
 */
#include "PreferencesTestSupport.h"
#include "Zel_Varnis/panel/EmptySwitchPreferences.h"
#include "Zel_Varnis/preferences/CustomizeViewController.h"
#include "Zel_Varnis/preferences/PreferencesWindowController.h"
#include "Zel_Varnis/preferences/SwitchItemCell.h"
#include "Zel_Varnis/switches/system/AirPodsSwitchPreferences.h"
#include "Zel_Varnis/switches/system/RegisterSystemSwitches.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "tests/support/FakeDevices.h"

#include <QApplication>
#include <QCheckBox>
#include <QDragEnterEvent>
#include <QLabel>
#include <QMimeData>
#include <QPointer>
#include <QScrollArea>
#include <QTest>

using namespace std::chrono_literals;

namespace zv::test {
namespace {

// Wraps a class name as UTF-8 under the pane's switch-item MIME type; an empty name gives an empty
// payload of that type.
std::unique_ptr<QMimeData> dragOf(const QString& className) {
    auto data = std::make_unique<QMimeData>();
    data->setData(QString::fromLatin1(CustomizeViewController::switchItemType), className.toUtf8());
    return data;
}

// An empty widget type, so a test can tell a registered settings view apart from the empty one.
class MarkerView : public QWidget {};

class CustomizePaneTest : public ::testing::Test {
protected:
    // The observer is added in the constructor, after env and store are built, and the Cancellable
    // is kept in changed. Every post of the notification bumps posts.
    CustomizePaneTest() {
        changed = env.notifications().addObserver(QString::fromLatin1(DataStack::kSwitchItemChangedNotification),
                                                  [this](const Notification&) { ++posts; });
    }

    // Built lazily, so a test can seed newSwitchNames or register settings views first. Resetting
    // pane_ forces a fresh pane on the next call.
    CustomizeViewController& pane() {
        if (!pane_) {
            pane_ =
                std::make_unique<CustomizeViewController>(env.env(), *store.stack, store.registry, store.settingsViews);
            pane_->show();
        }
        return *pane_;
    }
    SwitchItemCell* cell(int row) {
        return qobject_cast<SwitchItemCell*>(pane().tableView->itemWidget(pane().tableView->item(row)));
    }
    // A row whose descriptor has no class name shows up as an empty string.
    QStringList shownClasses() {
        QStringList classes;
        for (int row = 0; row < pane().tableView->count(); ++row)
            classes << cell(row)->switchDescriptor->switchClassName().value_or(QString());
        return classes;
    }

    TestEnvironment env;
    SeededStore store{env};
    std::unique_ptr<CustomizeViewController> pane_;
    Cancellable changed;
    int posts = 0;
};

// The seeded rows appear in display order, 50 points high. Row 0 is enabled and row 1 is not, and
// row 2 shows the title "No Name".
TEST_F(CustomizePaneTest, ListsEveryRowInDisplayOrder) {
    ASSERT_EQ(pane().tableView->count(), 7);
    EXPECT_EQ(shownClasses(), (QStringList{"AlphaSwitch", "BetaSwitch", "GammaSwitch", "UnavailableSwitch",
                                           "GhostSwitch", "DeltaSwitch", "EpsilonSwitch"}));
    EXPECT_EQ(pane().tableView->visualItemRect(pane().tableView->item(0)).height(), 50);
    EXPECT_TRUE(cell(0)->enableCheckButton->isChecked());
    EXPECT_FALSE(cell(1)->enableCheckButton->isChecked());
    EXPECT_EQ(cell(2)->titleTextField->text(), "No Name");
}

// Each case drops row `from` above row `to`. Moving down lands one place earlier than `to`, so 2 →
// 5 equals move(2, 4). Dropping above itself or just below itself (3 → 3, 3 → 4) keeps the order.
// A target past the last row (0 → 7) moves the row to the end, index 6.
TEST_F(CustomizePaneTest, ADropRewritesEveryWeightInTheShownOrderAndSurvivesAReopen) {
    struct Case {
        int from, to;
        QStringList expected;
    };
    const QStringList start{"AlphaSwitch", "BetaSwitch",  "GammaSwitch",  "UnavailableSwitch",
                            "GhostSwitch", "DeltaSwitch", "EpsilonSwitch"};
    const auto moved = [&](int from, int target) {
        QStringList order = start;
        order.move(from, target);
        return order;
    };
    const std::vector<Case> cases{
        {2, 5, moved(2, 4)}, {5, 2, moved(5, 2)}, {3, 3, start}, {3, 4, start}, {0, 7, moved(0, 6)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
        // Each case rebuilds the pane and reopens the store, then reseeds weights 0, 10, … 60, so
        // a case never inherits the previous rewrite.
        pane_.reset();
        store.open();
        // Every case starts from the seeded order with gaps in the weights.
        for (int i = 0; i < start.size(); ++i)
            store.row(start[i]).setSortWeight(i * 10);
        ASSERT_FALSE(store.stack->viewContext()->save());
        posts = 0;

        const auto data = dragOf(start[c.from]);
        ASSERT_TRUE(pane().validateDrop(c.to, DropOperation::above));
        // Even a drop that keeps the order posts once and rewrites the weights to 0 … 6, with no
        // gaps.
        EXPECT_TRUE(pane().acceptDrop(data.get(), c.to, DropOperation::above));
        EXPECT_EQ(shownClasses(), c.expected);
        EXPECT_EQ(posts, 1);
        // The order is checked against the live store and again after the pane is dropped and the
        // store reopened, so the rewritten weights must have been saved.
        for (bool reopened : {false, true}) {
            if (reopened) {
                pane_.reset();
                store.open();
            }
            const auto order = store.order();
            ASSERT_EQ(order.size(), c.expected.size());
            for (std::size_t i = 0; i < order.size(); ++i) {
                EXPECT_EQ(order[i].first, c.expected[static_cast<int>(i)]);
                EXPECT_EQ(order[i].second, static_cast<qint64>(i));
            }
        }
    }
}

TEST_F(CustomizePaneTest, RefusedDropsChangeNothing) {
    // A drop onto a row, not between rows, already fails validation.
    EXPECT_FALSE(pane().validateDrop(2, DropOperation::on));
    const auto before = store.order();
    auto junk = std::make_unique<QMimeData>();
    junk->setText(QStringLiteral("AlphaSwitch"));
    // Built in a lambda because the pairs hold move-only unique_ptrs, which a braced initializer
    // list cannot move into the vector.
    const std::vector<std::pair<const char*, std::unique_ptr<QMimeData>>> drops = [&] {
        std::vector<std::pair<const char*, std::unique_ptr<QMimeData>>> list;
        list.emplace_back("onto a row", dragOf(QStringLiteral("AlphaSwitch")));
        list.emplace_back("unknown class", dragOf(QStringLiteral("GhostSwitch")));
        list.emplace_back("no such row", dragOf(QStringLiteral("NotInTheStore")));
        list.emplace_back("empty class", dragOf(QString()));
        list.emplace_back("other data", std::move(junk));
        return list;
    }();
    // All the drops target row 1: "onto a row" uses the on operation, the rest use above. The rest
    // fail on their data: a class that is not registered, one missing from the store, an empty
    // name, or plain text. None may post, leave unsaved changes or alter the order.
    for (const auto& [name, data] : drops) {
        SCOPED_TRACE(name);
        const auto operation = std::string(name) == "onto a row" ? DropOperation::on : DropOperation::above;
        EXPECT_FALSE(pane().acceptDrop(data.get(), 1, operation));
    }
    EXPECT_EQ(posts, 0);
    EXPECT_FALSE(store.stack->viewContext()->hasChanges());
    EXPECT_EQ(store.order(), before);
}

TEST_F(CustomizePaneTest, TheListTakesOnlyDragsOfSwitchRows) {
    auto foreign = std::make_unique<QMimeData>();
    foreign->setText(QStringLiteral("AlphaSwitch"));
    for (const auto& [data, taken] :
         {std::pair{dragOf(QStringLiteral("AlphaSwitch")), true}, std::pair{std::move(foreign), false}}) {
        // Only a drag enter whose data carries the switch-item type is accepted; plain text naming
        // the same class is refused.
        QDragEnterEvent enter(QPoint(10, 10), Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(pane().tableView->viewport(), &enter);
        EXPECT_EQ(enter.isAccepted(), taken) << data->formats().join(",").toStdString();
    }
}

// Dragged over the list as the user drags: a row's middle proposes the row
// itself, which is refused (no move shows and a drop there changes nothing);
// its edges propose the gaps beside it, where a drop moves the row.
TEST_F(CustomizePaneTest, ADragOntoARowsMiddleIsRefusedAndItsEdgesTakeTheGaps) {
    LogCapture log;
    SwitchTableView* list = pane().tableView;
    const QRect rowTwo = list->visualItemRect(list->item(2));
    // Row two must be taller than 20 points, so points 3 in from each edge stay clear of its
    // centre.
    ASSERT_GT(rowTwo.height(), 20);
    const auto data = dragOf(QStringLiteral("EpsilonSwitch"));
    // A drag enters the list before it moves over it or drops; a drop ends it.
    const auto enter = [&] {
        QDragEnterEvent event(rowTwo.center(), Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(list->viewport(), &event);
        return event.isAccepted();
    };
    ASSERT_TRUE(enter());
    const auto move = [&](QPoint at) {
        QDragMoveEvent event(at, Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(list->viewport(), &event);
        return event.isAccepted();
    };
    const auto drop = [&](QPoint at) {
        // Each drop sends its own drag enter first, because the previous drop ended the drag.
        enter();
        QDropEvent event(QPointF(at), Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(list->viewport(), &event);
        return event.isAccepted();
    };
    struct Case {
        const char* where;
        QPoint at;
        ProposedDrop proposed;
        bool taken;
    };
    const Case cases[] = {
        {"the middle", rowTwo.center(), {2, DropOperation::on}, false},
        {"the top edge", rowTwo.topLeft() + QPoint(20, 3), {2, DropOperation::above}, true},
        {"the bottom edge", rowTwo.bottomLeft() + QPoint(20, -3), {3, DropOperation::above}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        log.clear();
        // The middle proposes row 2 itself, which is refused. The top edge proposes the gap above
        // row 2, and the bottom edge the gap above row 3. Each move must log the proposal, with
        // the operation written as its integer value.
        EXPECT_EQ(list->proposedDropAt(c.at), c.proposed);
        EXPECT_EQ(move(c.at), c.taken);
        EXPECT_TRUE(log.contains(QStringLiteral("validate drop, proposed row: %1, drop operation: %2")
                                     .arg(c.proposed.row)
                                     .arg(int(c.proposed.operation))));
    }
    const auto before = store.order();
    // A drop in the middle is refused and leaves the order and posts untouched. A drop at the top
    // edge puts Epsilon at index 2 with one post.
    EXPECT_FALSE(drop(rowTwo.center()));
    EXPECT_EQ(store.order(), before) << "a drop onto a row moved it";
    EXPECT_EQ(posts, 0);
    EXPECT_TRUE(drop(rowTwo.topLeft() + QPoint(20, 3)));
    EXPECT_EQ(shownClasses().value(2), "EpsilonSwitch");
    EXPECT_EQ(posts, 1);
}

// Headphones have settings only while one is paired; with none the pane shows
// the empty placeholder, not an empty settings view.
TEST(CustomizeHeadphonesTest, WithoutPairedHeadphonesThePlaceholderShows) {
    // The store holds a single headphones row, and the system switches are registered so its
    // settings view can be built. Each pass clears the fake Bluetooth devices, adds one hands-free
    // device when paired, and builds a new pane that shows the placeholder with none and the
    // headphones settings with one.
    TestEnvironment env;
    SeededStore store(env, {{QStringLiteral("AirPodsSwitch"), QStringLiteral("AirPodsSwitch"),
                             QStringLiteral("Headphones"), true}});
    registerSystemSwitches(store.registry);
    FakeDeviceFacilities devices(env.env());
    for (const bool paired : {false, true}) {
        SCOPED_TRACE(paired ? "one paired" : "none paired");
        devices.bluetooth.devices.clear();
        if (paired) {
            BluetoothDevice headphone;
            headphone.address = QStringLiteral("AA:01");
            headphone.name = QStringLiteral("Studio Buds");
            headphone.isHandsFreeDevice = true;
            headphone.properties = {{"vendorID", 0xCC}, {"productID", 0x2003}};
            devices.bluetooth.devices = {headphone};
        }
        CustomizeViewController pane(env.env(), *store.stack, store.registry, SettingsViewRegistry::shared());
        pane.show();
        QWidget* shown = pane.preferencesScrollView->widget();
        EXPECT_EQ(qobject_cast<EmptySwitchPreferences*>(shown) != nullptr, !paired);
        EXPECT_EQ(qobject_cast<AirPodsSwitchPreferences*>(shown) != nullptr, paired);
    }
}

TEST_F(CustomizePaneTest, TickingEnablesSavesAndPostsButAnUnavailableClassOnlyAlerts) {
    // Ticking Beta enables the row at once. Only after runPending does the context have no unsaved
    // changes, and one post has gone out.
    cell(1)->enableCheckButton->click(); // Beta, disabled
    EXPECT_TRUE(store.row(QStringLiteral("BetaSwitch")).enabled());
    env.scheduler().runPending();
    EXPECT_FALSE(store.stack->viewContext()->hasChanges());
    EXPECT_EQ(posts, 1);

    // An unavailable class raises a critical alert with a single OK button naming it. The box goes
    // back to unticked and the row stays disabled, with no post.
    cell(3)->enableCheckButton->click(); // Unavailable
    ASSERT_EQ(store.alerts.shown.size(), 1u);
    EXPECT_EQ(store.alerts.shown[0].style, AlertStyle::critical);
    EXPECT_TRUE(store.alerts.shown[0].messageText.contains("Unavailable"));
    EXPECT_EQ(store.alerts.shown[0].buttons, QStringList{"OK"});
    EXPECT_FALSE(cell(3)->enableCheckButton->isChecked());
    EXPECT_FALSE(store.row(QStringLiteral("UnavailableSwitch")).enabled());
    EXPECT_EQ(posts, 1);

    // A class nobody registered cannot be changed: the box shows the row again.
    cell(4)->enableCheckButton->click();
    EXPECT_TRUE(cell(4)->enableCheckButton->isChecked());
    EXPECT_TRUE(store.row(QStringLiteral("GhostSwitch")).enabled());
    EXPECT_EQ(posts, 1);
    EXPECT_EQ(store.alerts.shown.size(), 1u);
}

// Without a mouse the list is one stop: the arrows move the selection, and
// with it the settings beside the list, and Space ticks the selected row as
// a click on its box does, alert included. The boxes take no stop of their own.
TEST_F(CustomizePaneTest, TheKeyboardSelectsARowOpensItsSettingsAndTicksIt) {
    // Registered before the pane is built, so selecting Beta opens this marker view.
    store.settingsViews.registerView(QStringLiteral("BetaId"), [](QWidget* parent) {
        auto* view = new MarkerView();
        view->setParent(parent);
        return view;
    });
    // The window is activated before focus is set, so the key clicks below go to a list with focus
    // in an active window.
    pane().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&pane()));
    pane().tableView->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(pane().tableView->currentRow(), 0);
    QTest::keyClick(pane().tableView, Qt::Key_Down);
    EXPECT_EQ(pane().tableView->currentRow(), 1);
    EXPECT_EQ(pane().selectedSwitchItemCell(), cell(1)) << "the selection did not follow the keyboard";
    EXPECT_NE(dynamic_cast<MarkerView*>(pane().preferencesScrollView->widget()), nullptr)
        << "Beta's settings did not open";

    // Space ticks the selected row as a click on its box would, with the same save and single
    // post.
    QTest::keyClick(pane().tableView, Qt::Key_Space); // Beta, disabled
    EXPECT_TRUE(store.row(QStringLiteral("BetaSwitch")).enabled());
    EXPECT_TRUE(cell(1)->enableCheckButton->isChecked());
    EXPECT_EQ(posts, 1);
    // Two Downs from row 1 select row 3, the unavailable class, so Space raises its alert and
    // leaves the row disabled.
    QTest::keyClick(pane().tableView, Qt::Key_Down);
    QTest::keyClick(pane().tableView, Qt::Key_Down);
    QTest::keyClick(pane().tableView, Qt::Key_Space); // Unavailable
    EXPECT_EQ(store.alerts.shown.size(), 1u);
    EXPECT_FALSE(store.row(QStringLiteral("UnavailableSwitch")).enabled());
    // No enable box takes focus on Tab, so the whole list is one stop.
    for (int row = 0; row < pane().tableView->count(); ++row)
        EXPECT_FALSE(cell(row)->enableCheckButton->focusPolicy() & Qt::TabFocus);
}

TEST_F(CustomizePaneTest, TheRequestedSwitchIsSelectedWhenThePaneAppearsOrAtOnceWhileItShows) {
    PreferencesWindowController window(env.env(), *store.stack, store.registry, store.settingsViews);
    // One controller serves the window throughout, so the same table reflects each request below.
    CustomizeViewController* customize = window.customizeViewController();
    // None: the first row.
    window.showTab(PreferencesTab::customize());
    EXPECT_EQ(customize->tableView->currentRow(), 0);
    // Requested while the pane already shows.
    window.showTab(PreferencesTab::customize(QStringLiteral("DeltaId")));
    EXPECT_EQ(customize->tableView->currentRow(), 5);
    // Unmatched: unchanged.
    window.showTab(PreferencesTab::customize(QStringLiteral("NoSuchId")));
    EXPECT_EQ(customize->tableView->currentRow(), 5);
    // None again: the selection stays.
    window.showTab(PreferencesTab::customize());
    EXPECT_EQ(customize->tableView->currentRow(), 5);
    // Requested from another pane and from a closed window.
    window.onShowGeneral();
    window.showTab(PreferencesTab::customize(QStringLiteral("BetaId")));
    EXPECT_EQ(customize->tableView->currentRow(), 1);
    window.close();
    window.showTab(PreferencesTab::customize(QStringLiteral("GammaId")));
    EXPECT_EQ(customize->tableView->currentRow(), 2);
    // Leaving the pane forgets the request.
    window.onShowShortcuts();
    // After the switch to the shortcuts pane, the pane holds no pending identifier.
    EXPECT_FALSE(customize->selectSwitchIdentifier());
}

TEST_F(CustomizePaneTest, NewSwitchesAreHighlightedUntilTheNextReloadAndForgottenASecondAfter) {
    // Delta is marked new before the pane is first built, so its cell is highlighted on creation.
    store.stack->newSwitchNames = {QStringLiteral("DeltaSwitch")};
    pane();
    EXPECT_TRUE(cell(5)->isNewHighlighted());
    EXPECT_FALSE(cell(0)->isNewHighlighted());
    // The names are cleared exactly 1000 ms after the pane appears, not at 999 ms. The highlight
    // still stays until reloadData.
    env.advance(999ms);
    EXPECT_EQ(store.stack->newSwitchNames, QStringList{"DeltaSwitch"});
    env.advance(1ms);
    EXPECT_TRUE(store.stack->newSwitchNames.isEmpty());
    EXPECT_TRUE(cell(5)->isNewHighlighted());
    pane().reloadData();
    EXPECT_FALSE(cell(5)->isNewHighlighted());
}

TEST_F(CustomizePaneTest, TheSelectedSwitchShowsANewSettingsViewOfItsOwnOrTheEmptyOne) {
    int made = 0;
    // Counts how often Delta's factory runs, so the test can tell a fresh view from a reused one.
    store.settingsViews.registerView(QStringLiteral("DeltaId"), [&made](QWidget* parent) {
        ++made;
        auto* view = new MarkerView();
        view->setParent(parent);
        return view;
    });
    pane().tableView->setCurrentRow(5);
    const QPointer<QWidget> first = pane().preferencesScrollView->widget();
    EXPECT_NE(dynamic_cast<MarkerView*>(first.data()), nullptr);
    // Selecting Gamma, which has no registered view, shows the empty view and destroys Delta's
    // view. Reselecting Delta builds a second view, so made is 2.
    pane().tableView->setCurrentRow(2);
    EXPECT_NE(qobject_cast<EmptySwitchPreferences*>(pane().preferencesScrollView->widget()), nullptr);
    EXPECT_TRUE(first.isNull()); // the previous view goes with the selection
    pane().tableView->setCurrentRow(5);
    EXPECT_EQ(made, 2);
    // The selected row's title is drawn in the selection's text colour, the others are not.
    const auto titleColor = [](SwitchItemCell* c) {
        return c->titleTextField->palette().color(c->titleTextField->foregroundRole());
    };
    // Only the selected row's title uses the table's active highlighted-text colour.
    const QColor highlighted = pane().tableView->palette().color(QPalette::Active, QPalette::HighlightedText);
    EXPECT_EQ(titleColor(cell(5)), highlighted);
    EXPECT_NE(titleColor(cell(2)), highlighted);
}

TEST_F(CustomizePaneTest, TheEmptySettingsViewTakesTheColoursOfThePaneItIsPlacedIn) {
    // The host's WindowText is set before the view is parented. The view's label must report that
    // colour through the palette it inherits from the host.
    QWidget host;
    QPalette dark = host.palette();
    dark.setColor(QPalette::WindowText, QColor(235, 235, 240));
    host.setPalette(dark);
    auto* view = new EmptySwitchPreferences();
    view->setParent(&host);
    EXPECT_EQ(view->noPreferencesTextField->palette().color(QPalette::WindowText).rgb(), QColor(235, 235, 240).rgb());
}

} // namespace
} // namespace zv::test
