/*
 * Tests the view that lists newly added switches, backed by a SQLite store file through an object
 * context. The fixture constructor opens a context on a temporary store, inserts four switch
 * descriptors with rising sort weights, saves, and runs pending scheduler work. storedEnabled
 * opens a second context on the same file, so it sees only what has been written to disk, not the
 * test context's unsaved state. The tests check row order and the nameless fallback, the value
 * reported when the view closes, saving on each toggle and live row updates, readability after an
 * appearance change, and keyboard use.
 */
#include "Zel_Varnis/core/DataStack.h"
#include "Zel_Varnis/core/SwitchDescriptor.h"
#include "Zel_Varnis/panel/ZVSwitchButton/ZVSwitchButton.h"
#include "Zel_Varnis/preferences/NewTogglesView.h"
#include "Zel_Varnis/preferences/NewTogglesWindowController.h"
#include "platform/store/ObjectContext.h"
#include "platform/store/ObjectModel.h"
#include "tests/support/Legibility.h"
#include "tests/support/TestEnvironment.h"

#include <QDir>
#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>
#include <map>
#include <optional>

namespace zv {
namespace {

class NewTogglesViewTest : public ::testing::Test {
protected:
    NewTogglesViewTest() {
        QString error;
        // The model comes from DataStack, and the scheduler from the environment so the tests can
        // run and advance its work.
        context = ObjectContext::open(storePath(), DataStack::managedObjectModel(), env.scheduler(), &error);
        EXPECT_TRUE(context) << error.toStdString();
        add("DarkSwitch", "Dark Mode", false);
        add("SleepSwitch", "Stay Awake", false);
        // OldSwitch starts enabled and is never passed to a view, so it shows that only the listed
        // names appear.
        add("OldSwitch", "Old One", true);
        // No name, so the view must fall back to its own label.
        add("NamelessSwitch", std::nullopt, false);
        EXPECT_FALSE(context->save());
        // Work queued by the save runs before any test begins.
        env.scheduler().runPending();
    }
    QString storePath() const { return env.tempPath(QStringLiteral("store.sqlite")); }
    void add(const QString& className, const std::optional<QString>& name, bool enabled) {
        SwitchDescriptor d = SwitchDescriptor::insert(*context);
        d.setSwitchClassName(className);
        d.setSwitchIdentifier(className);
        d.setSwitchName(name);
        d.setEnabled(enabled);
        // Weights are 0, 1, 2, 3 in insertion order.
        d.setSortWeight(weight++);
    }
    // The enabled flags of the two new switches in the store file, through a context of its own.
    std::map<QString, bool> storedEnabled() {
        QString error;
        auto reader = ObjectContext::open(storePath(), DataStack::managedObjectModel(), env.scheduler(), &error);
        std::map<QString, bool> enabled;
        // A failed open yields an empty map, which no expected map of two entries matches.
        if (!reader)
            return enabled;
        // A failed fetch is treated as no rows.
        for (const auto& object : reader->fetch(SwitchDescriptor::fetchRequest()).value_or(std::vector<ManagedObjectPtr>{})) {
            const QString name = SwitchDescriptor(object).switchClassName().value_or(QString());
            if (name == "DarkSwitch" || name == "SleepSwitch")
                enabled[name] = SwitchDescriptor(object).enabled();
        }
        return enabled;
    }
    static QStringList shownNames(const NewTogglesView& view) {
        QStringList names;
        for (const auto& row : view.rows())
            names << row.view->findChildren<QLabel*>().last()->text();
        return names;
    }

    test::TestEnvironment env;
    std::unique_ptr<ObjectContext> context;
    qint64 weight = 0;
};

TEST_F(NewTogglesViewTest, ListsOnlyTheNewSwitchesByNameDescending) {
    NewTogglesView view(*context, {"DarkSwitch", "SleepSwitch", "NamelessSwitch"}, nullptr);
    // Named rows come in descending name order, and the nameless row follows them as "Unknown
    // Name".
    EXPECT_EQ(shownNames(view), (QStringList{"Stay Awake", "Dark Mode", "Unknown Name"}));
}

TEST_F(NewTogglesViewTest, DoneReportsTheLastValueSetAndEachChoiceIsSaved) {
    // secondRowOn sets DarkSwitch before the view opens. popUp is the value the close callback
    // must report, which in every row equals the last value set, or false when nothing was
    // toggled.
    const struct {
        const char* name;
        bool secondRowOn; // before the window opens
        std::vector<std::pair<int, bool>> toggles; // row, value
        bool popUp;
    } cases[] = {
        {"nothing", false, {}, false},
        {"one on", false, {{0, true}}, true},
        {"on then off", false, {{0, true}, {0, false}}, false},
        {"A on then B off", true, {{0, true}, {1, false}}, false},
        {"A on, A off, B on", false, {{0, true}, {0, false}, {1, true}}, true},
    };
    for (const auto& c : cases) {
        const auto all = context->fetch(SwitchDescriptor::fetchRequest());
        ASSERT_TRUE(all);
        // Every descriptor is reset each round so earlier cases leave nothing behind. Only
        // DarkSwitch can start enabled.
        for (const auto& object : *all)
            SwitchDescriptor(object).setEnabled(c.secondRowOn && SwitchDescriptor(object).switchClassName() == "DarkSwitch");
        ASSERT_FALSE(context->save());
        std::optional<bool> reported;
        NewTogglesView view(*context, {"DarkSwitch", "SleepSwitch"}, [&](bool value) { reported = value; });
        // Rows run Z to A: row 0 is SleepSwitch ("Stay Awake"), row 1 DarkSwitch.
        std::map<QString, bool> expected{{"SleepSwitch", false}, {"DarkSwitch", c.secondRowOn}};
        for (const auto& [row, value] : c.toggles) {
            view.rows().at(row).toggle->setOn(value);
            // The expected map tracks the last value per switch, e.g. "A on, A off, B on" ends
            // with SleepSwitch off and DarkSwitch on.
            expected[row == 0 ? "SleepSwitch" : "DarkSwitch"] = value;
        }
        // Closing fires the callback, and the test requires that it fires.
        view.close();
        ASSERT_TRUE(reported) << c.name;
        EXPECT_EQ(*reported, c.popUp) << c.name;
        // What the store file holds, read as the next start of the application would.
        env.advance(std::chrono::milliseconds(100));
        EXPECT_EQ(storedEnabled(), expected) << c.name;
    }
}

TEST_F(NewTogglesViewTest, AToggleIsSavedAtOnceAndTheRowFollowsTheStore) {
    {
        NewTogglesView view(*context, {"DarkSwitch", "SleepSwitch"}, nullptr);
        ZVSwitchButton* sleepToggle = view.rows().at(0).toggle;
        ZVSwitchButton* darkToggle = view.rows().at(1).toggle;
        darkToggle->setOn(true);
        // After the pending work runs, the context holds no unsaved changes, so the toggle was
        // saved.
        env.scheduler().runPending();
        EXPECT_FALSE(context->hasChanges());

        // A change made elsewhere in the context reaches the row's toggle.
        const auto all = context->fetch(SwitchDescriptor::fetchRequest());
        ASSERT_TRUE(all);
        for (const auto& object : *all) {
            if (SwitchDescriptor(object).switchClassName() == "SleepSwitch")
                SwitchDescriptor(object).setEnabled(true);
        }
        // One millisecond lets the context's change reach the open view.
        env.advance(std::chrono::milliseconds(1));
        ASSERT_EQ(view.rows().size(), 2u);
        // The same toggle object must remain, updated in place.
        EXPECT_EQ(view.rows().at(0).toggle, sleepToggle) << "the rows were rebuilt";
        EXPECT_EQ(sleepToggle->state(), StateValue::on);
    }
    // The test context is closed before the file is reopened, so the check reads the file alone.
    context.reset();
    QString error;
    auto reopened = ObjectContext::open(storePath(), DataStack::managedObjectModel(), env.scheduler(), &error);
    ASSERT_TRUE(reopened);
    const auto stored = reopened->fetch(SwitchDescriptor::fetchRequest());
    ASSERT_TRUE(stored);
    for (const auto& object : *stored) {
        if (SwitchDescriptor(object).switchClassName() == "DarkSwitch") {
            EXPECT_TRUE(SwitchDescriptor(object).enabled()) << "the choice was not saved";
        }
    }
}

// The window open while the appearance changes under it, either way: its plate
// turns with the appearance and every text stands out from it.
TEST_F(NewTogglesViewTest, TheWindowIsReadableAfterALiveChangeEitherWay) {
    for (const bool dark : {true, false}) {
        SCOPED_TRACE(dark ? "light to dark" : "dark to light");
        // Each round starts in the opposite appearance and switches while the window is shown.
        env.setDarkAppearance(!dark);
        NewTogglesWindowController window(*context, {"DarkSwitch", "SleepSwitch"}, nullptr);
        window.resize(340, 300);
        window.show();
        // 600 ms lets any transition settle before the switch and again before the grab.
        env.advance(std::chrono::milliseconds(600));
        env.setDarkAppearance(dark);
        env.advance(std::chrono::milliseconds(600));
        const QImage image = window.grab().toImage();
        image.save(QDir(QString::fromUtf8(ZV_SCREENSHOT_DIR))
                       .filePath(QStringLiteral("new-toggles-live-%1.png").arg(dark ? "dark" : "light")));
        // The pixel 4 pixels from the left at half height is read as the window's plate. Dark must
        // be below 90 grey and light above 170.
        const int plate = qGray(image.pixel(4, image.height() / 2));
        if (dark)
            EXPECT_LT(plate, 90) << "the window turned dark";
        else
            EXPECT_GT(plate, 170) << "the window turned light";
        const auto texts = test::shownTexts(&window, &window, image);
        // shownTexts pairs each visible text with its contrast against the grabbed image. At least
        // four texts are expected.
        EXPECT_GE(texts.size(), 4u);
        for (const auto& [text, contrast] : texts)
            EXPECT_GT(contrast, 80) << qPrintable(text);
    }
}

// Without a mouse: Tab reaches each row's toggle, Space flips it, and Escape
// closes the window as its close button does.
TEST_F(NewTogglesViewTest, TheKeyboardFlipsARowAndEscapeClosesTheWindow) {
    NewTogglesWindowController window(*context, {"DarkSwitch", "SleepSwitch"}, nullptr);
    window.show();
    window.activateWindow();
    // Waiting for activation makes the key events go to the focused toggle.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // The front row is SleepSwitch, since rows run in descending name order.
    ZVSwitchButton* toggle = window.view()->rows().front().toggle;
    EXPECT_TRUE(toggle->focusPolicy() & Qt::TabFocus);
    toggle->setFocus(Qt::TabFocusReason);
    QTest::keyClick(toggle, Qt::Key_Space);
    // The save lands on the store's writer thread.
    env.advance(std::chrono::milliseconds(100));
    EXPECT_EQ(storedEnabled()["SleepSwitch"], true) << "Space did not flip the first row (Stay Awake)";
    // Escape is sent to the toggle, so the window must receive it from its focused child.
    QTest::keyClick(toggle, Qt::Key_Escape);
    EXPECT_FALSE(window.isVisible()) << "Escape left the window open";
}

} // namespace
} // namespace zv
