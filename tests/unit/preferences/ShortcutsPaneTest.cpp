/*
 * Tests ShortcutsViewController over the seeded store, with a FakeShortcutMonitor provided as the
 * global shortcut monitor. Before the pane is built, the fixture gives Alpha Ctrl+Alt+K, stores a
 * dictionary for Delta that decodes to no shortcut, and saves. Rows follow sort weight, so row 0
 * is Alpha, 1 is Beta, 2 is the nameless Gamma, 5 is Delta and 6 is Epsilon. Recordings are
 * started through each row's recorder and driven with direct key presses.
 */
#include "PreferencesTestSupport.h"
#include "Zel_Varnis/preferences/ShortcutsItemCell.h"
#include "Zel_Varnis/preferences/ShortcutsViewController.h"
#include "platform/desktop/ShortcutRecorder.h"
#include "tests/support/FakeShortcutMonitor.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>

namespace zv::test {
namespace {

// X11 key codes of a US keyboard.
constexpr quint32 kCodeK = 45, kCodeJ = 44, kCodeF5 = 71, kCodeBackspace = 22, kCodeEscape = 9;

// The key text is lowercased for the third field and kept as given for the fourth, so "K" gives
// "k" and "K".
Shortcut ctrlAlt(quint32 code, const QString& key) {
    return Shortcut{code, Shortcut::kControl | Shortcut::kOption, key.toLower(), key};
}

void press(QWidget* target, int key, Qt::KeyboardModifiers modifiers, quint32 code, const QString& text = {}) {
    QKeyEvent event(QEvent::KeyPress, key, modifiers, code, 0, 0, text);
    QApplication::sendEvent(target, &event);
}

class ShortcutsPaneTest : public ::testing::Test {
protected:
    ShortcutsPaneTest() {
        store.row(QStringLiteral("AlphaSwitch")).setShortcut(ctrlAlt(kCodeK, "K").dictionary());
        // A stored dictionary that makes no shortcut.
        store.row(QStringLiteral("DeltaSwitch")).setShortcut(QVariantMap{{"keyCode", "not a number"}});
        EXPECT_FALSE(store.stack->viewContext()->save());
        env.scheduler().runPending();
        env.env().provide<GlobalShortcutMonitor>(&monitor);
        pane = std::make_unique<ShortcutsViewController>(env.env(), *store.stack);
        pane->show();
    }
    ~ShortcutsPaneTest() override { env.env().provide<GlobalShortcutMonitor>(nullptr); }

    ShortcutRecorder* recorder(int row) { return pane->cellAt(row)->recorderControl; }
    // Returns none both when the row has no dictionary and when the dictionary does not decode.
    std::optional<Shortcut> stored(const QString& className) {
        const auto dictionary = store.row(className).shortcutDict();
        return dictionary ? Shortcut::fromDictionary(*dictionary) : std::nullopt;
    }
    void recordCtrlAlt(int row, int key, quint32 code) {
        recorder(row)->beginRecording();
        press(recorder(row), key, Qt::ControlModifier | Qt::AltModifier, code);
    }

    TestEnvironment env;
    SeededStore store{env};
    FakeShortcutMonitor monitor;
    std::unique_ptr<ShortcutsViewController> pane;
};

TEST_F(ShortcutsPaneTest, RowsShowTheirNamesAndStoredShortcuts) {
    // Seven rows, one per seed row, whether the row is disabled, unavailable or of an unregistered
    // class.
    ASSERT_EQ(pane->tableView->count(), 7); // disabled rows too
    EXPECT_EQ(recorder(0)->objectValue(), ctrlAlt(kCodeK, "K"));
    EXPECT_EQ(pane->cellAt(2)->titleTextField->text(), "No Name");
    EXPECT_FALSE(recorder(5)->objectValue()); // the invalid dictionary
    EXPECT_FALSE(recorder(1)->objectValue());
}

TEST_F(ShortcutsPaneTest, AShortcutAnotherRowHasIsRefusedWithASheetNamingThatRow) {
    // A refused recording stays open, so it is ended by hand; neither row's stored shortcut
    // changes.
    recordCtrlAlt(1, Qt::Key_K, kCodeK); // Beta, disabled, asks for Alpha's shortcut
    ASSERT_NE(pane->presentedSheet(), nullptr);
    EXPECT_TRUE(pane->presentedSheet()->text().contains("already used by Alpha"));
    EXPECT_EQ(pane->presentedSheet()->windowModality(), Qt::WindowModal);
    recorder(1)->endRecording();
    EXPECT_FALSE(stored(QStringLiteral("BetaSwitch")));
    EXPECT_EQ(stored(QStringLiteral("AlphaSwitch")), ctrlAlt(kCodeK, "K"));
}

TEST_F(ShortcutsPaneTest, ADuplicateOnANamelessRowGivesAnEmptyName) {
    // Gamma's shortcut is set in the context without saving; the sheet then names Gamma with an
    // empty string rather than the "No Name" label its row shows.
    store.row(QStringLiteral("GammaSwitch")).setShortcut(ctrlAlt(kCodeJ, "J").dictionary());
    recordCtrlAlt(1, Qt::Key_J, kCodeJ);
    ASSERT_NE(pane->presentedSheet(), nullptr);
    EXPECT_TRUE(pane->presentedSheet()->text().endsWith("already used by ."));
}

TEST_F(ShortcutsPaneTest, ACombinationAnotherProgramHoldsIsRefused) {
    // The monitor reports Ctrl+Alt+J as held elsewhere, so Beta may not take it and keeps
    // recording.
    monitor.taken = {ctrlAlt(kCodeJ, "J")};
    recordCtrlAlt(1, Qt::Key_J, kCodeJ);
    ASSERT_NE(pane->presentedSheet(), nullptr);
    EXPECT_TRUE(pane->presentedSheet()->text().contains("Another program"));
    EXPECT_TRUE(recorder(1)->isRecording());
    EXPECT_FALSE(stored(QStringLiteral("BetaSwitch")));
}

TEST_F(ShortcutsPaneTest, ReRecordingARowsOwnShortcutIsAcceptedAndEveryEndSavesAndRecords) {
    // Alpha recording its own shortcut is no duplicate: no sheet appears, and the recording ends.
    recordCtrlAlt(0, Qt::Key_K, kCodeK);
    EXPECT_EQ(pane->presentedSheet(), nullptr);
    EXPECT_FALSE(recorder(0)->isRecording());
    EXPECT_EQ(stored(QStringLiteral("AlphaSwitch")), ctrlAlt(kCodeK, "K"));
    // A recording that ends with nothing new still records and saves.
    recorder(1)->beginRecording();
    press(recorder(1), Qt::Key_Escape, Qt::NoModifier, kCodeEscape);
    // Runs the scheduled save so the check sees no unsaved changes; each ended recording logs one
    // analytics event, carrying the row's identifier as Item.
    env.scheduler().runPending();
    EXPECT_FALSE(store.stack->viewContext()->hasChanges());
    ASSERT_EQ(env.analytics().events.size(), 2u);
    EXPECT_EQ(env.analytics().events[0].name, "Record Shortcut");
    EXPECT_EQ(env.analytics().events[0].properties.value("Item"), "AlphaId");
    EXPECT_EQ(env.analytics().events[1].properties.value("Item"), "BetaId");
}

TEST_F(ShortcutsPaneTest, ClearingRemovesTheStoredShortcutForGood) {
    recorder(0)->beginRecording();
    press(recorder(0), Qt::Key_Backspace, Qt::NoModifier, kCodeBackspace);
    EXPECT_FALSE(recorder(0)->objectValue());
    // The pane goes before open() replaces the stack it was built on; the reopened file must have
    // no shortcut for Alpha.
    pane.reset();
    store.open();
    EXPECT_FALSE(store.row(QStringLiteral("AlphaSwitch")).shortcutDict());
}

} // namespace
} // namespace zv::test
