/*
 * Tests the ShortcutRecorder widget: which key combinations it accepts, every way a recording
 * ends, the clear mark, how shortcuts are displayed per language, and how the keyboard starts a
 * recording. The fixture places the recorder above a QLineEdit in an active window and gives it a
 * RecordingDelegate. The delegate counts begin and end calls and logs each candidate it is asked
 * about. Every test starts with the previous shortcut set. Key presses are sent straight to the
 * recorder, so the native key code is whatever the test passes.
 */
#include "platform/desktop/ShortcutRecorder.h"
#include "platform/desktop/ShortcutRecorderDelegate.h"
#include "tests/support/TestEnvironment.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace zv::test {
namespace {

// allow is the answer canRecordShortcut gives; asked keeps every candidate in order.
class RecordingDelegate final : public ShortcutRecorderDelegate {
public:
    bool allow = true;
    std::vector<Shortcut> asked;
    int begins = 0, ends = 0;
    bool canRecordShortcut(ShortcutRecorder&, const Shortcut& shortcut) override {
        asked.push_back(shortcut);
        return allow;
    }
    void didBeginRecording(ShortcutRecorder&) override { ++begins; }
    void didEndRecording(ShortcutRecorder&) override { ++ends; }
};

class ShortcutRecorderTest : public ::testing::Test {
public:
    ShortcutRecorderTest() {
        auto* layout = new QVBoxLayout(&window);
        recorder = new ShortcutRecorder(&window);
        other = new QLineEdit(&window);
        layout->addWidget(recorder);
        layout->addWidget(other);
        recorder->setDelegate(&delegate);
        recorder->setObjectValue(previous);
        window.show();
        window.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    }
    // Builds a key press whose native scan code is code, with no native virtual key, native
    // modifiers or text, and delivers it synchronously to the recorder.
    void press(int key, Qt::KeyboardModifiers modifiers, quint32 code) {
        QKeyEvent event(QEvent::KeyPress, key, modifiers, code, 0, 0, QString());
        QApplication::sendEvent(recorder, &event);
    }

    TestEnvironment env;
    // Outlives the window: closing it ends a recording and tells the delegate.
    RecordingDelegate delegate;
    QWidget window;
    ShortcutRecorder* recorder = nullptr;
    QLineEdit* other = nullptr;
    // Key code 45 with Control and Command; the display test shows these modifiers as Ctrl+Super.
    const Shortcut previous{45, Shortcut::kControl | Shortcut::kCommand, "k", "K"};
};

TEST_F(ShortcutRecorderTest, OnlyCombinationsWithControlAltOrSuperOrAFunctionKeyAreTaken) {
    struct Case {
        const char* name;
        int key;
        Qt::KeyboardModifiers modifiers;
        quint32 code;
        std::optional<std::uint32_t> taken; // the stored modifier bits, nothing when refused
    };
    // The cases expect this modifier mapping: Control to kControl, Alt to kOption, Meta to
    // kCommand and Shift to kShift. Shift alone does not qualify, a lone function key qualifies
    // with no modifier bits, and a key code of 0 is refused whatever the modifiers.
    const std::vector<Case> cases{
        {"bare letter", Qt::Key_A, Qt::NoModifier, 38, std::nullopt},
        {"shift and letter", Qt::Key_A, Qt::ShiftModifier, 38, std::nullopt},
        {"modifier alone", Qt::Key_Control, Qt::ControlModifier, 37, std::nullopt},
        {"no key code", Qt::Key_A, Qt::ControlModifier, 0, std::nullopt},
        {"bare function key", Qt::Key_F5, Qt::NoModifier, 71, 0u},
        {"control alt", Qt::Key_J, Qt::ControlModifier | Qt::AltModifier, 44, Shortcut::kControl | Shortcut::kOption},
        {"super shift", Qt::Key_J, Qt::MetaModifier | Qt::ShiftModifier, 44, Shortcut::kCommand | Shortcut::kShift},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        recorder->setObjectValue(previous);
        // Assigns over the same object the recorder points at, which resets the counters without
        // changing the delegate.
        delegate = RecordingDelegate();
        // A click near the left edge starts recording; the right edge holds the clear mark tested
        // below.
        QTest::mouseClick(recorder, Qt::LeftButton, {}, QPoint(20, recorder->height() / 2));
        ASSERT_TRUE(recorder->isRecording());
        press(c.key, c.modifiers, c.code);
        // An accepted key ends the recording, stores the pressed code and the mapped bits, and
        // consults the delegate once. A refused key is never shown to the delegate and the
        // recording stays open, so it is ended by hand before the next case.
        if (c.taken) {
            EXPECT_FALSE(recorder->isRecording());
            ASSERT_TRUE(recorder->objectValue());
            EXPECT_EQ(recorder->objectValue()->keyCode, c.code);
            EXPECT_EQ(recorder->objectValue()->modifierFlags, *c.taken);
            EXPECT_EQ(delegate.asked.size(), 1u);
            EXPECT_EQ(delegate.ends, 1);
        } else {
            EXPECT_TRUE(recorder->isRecording());
            EXPECT_EQ(recorder->objectValue(), previous);
            EXPECT_TRUE(delegate.asked.empty());
            EXPECT_EQ(delegate.ends, 0);
            recorder->endRecording();
        }
        EXPECT_EQ(delegate.begins, 1);
    }
}

TEST_F(ShortcutRecorderTest, ARefusedCandidateKeepsTheValueAndTheRecording) {
    // The delegate refuses: it is asked once, and the recorder neither ends the recording nor
    // changes its value.
    delegate.allow = false;
    recorder->beginRecording();
    press(Qt::Key_J, Qt::ControlModifier, 44);
    EXPECT_EQ(delegate.asked.size(), 1u);
    EXPECT_TRUE(recorder->isRecording());
    EXPECT_EQ(recorder->objectValue(), previous);
}

TEST_F(ShortcutRecorderTest, EveryWayOfEndingIsReported) {
    struct Case {
        const char* name;
        std::function<void(ShortcutRecorderTest&)> end;
        bool cleared;
    };
    // Escape and losing focus end the recording with the old value kept; Backspace and Delete end
    // it by clearing the value.
    const std::vector<Case> cases{
        {"escape", [](ShortcutRecorderTest& t) { t.press(Qt::Key_Escape, Qt::NoModifier, 9); }, false},
        {"backspace", [](ShortcutRecorderTest& t) { t.press(Qt::Key_Backspace, Qt::NoModifier, 22); }, true},
        {"delete", [](ShortcutRecorderTest& t) { t.press(Qt::Key_Delete, Qt::NoModifier, 119); }, true},
        {"focus away", [](ShortcutRecorderTest& t) { t.other->setFocus(); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        recorder->setObjectValue(previous);
        delegate = RecordingDelegate();
        recorder->beginRecording();
        // The recording holds focus, which the focus-away case needs to take from it.
        ASSERT_TRUE(recorder->hasFocus());
        c.end(*this);
        EXPECT_FALSE(recorder->isRecording());
        EXPECT_EQ(delegate.ends, 1);
        EXPECT_EQ(recorder->objectValue().has_value(), !c.cleared);
    }
}

TEST_F(ShortcutRecorderTest, TheClearMarkClearsAsARecordingOfItsOwn) {
    // A click 12 pixels in from the right edge at mid-height hits the clear mark, which counts as
    // a recording of its own: one begin and one end, with the value cleared.
    QTest::mouseClick(recorder, Qt::LeftButton, {}, QPoint(recorder->width() - 12, recorder->height() / 2));
    EXPECT_FALSE(recorder->objectValue());
    EXPECT_FALSE(recorder->isRecording());
    EXPECT_EQ(delegate.begins, 1);
    EXPECT_EQ(delegate.ends, 1);
}

// Keys are named as the interface language names them, the modifiers too.
TEST_F(ShortcutRecorderTest, ShortcutsReadAsTheyArePressedInTheLanguageShown) {
    const Shortcut ctrlAltD{40, Shortcut::kControl | Shortcut::kOption, "d", "d"};
    const Shortcut shiftSpace{65, Shortcut::kShift | Shortcut::kCommand, " ", "Space"};
    struct Case {
        const char* language;
        Shortcut shortcut;
        const char* shown;
    };
    // Both key names and modifier names are translated, e.g. in German Space becomes Leertaste and
    // Ctrl becomes Strg, and a letter key shows in capitals.
    const std::vector<Case> cases{
        {"en", previous, "Ctrl+Super+K"},
        {"en", Shortcut{71, 0, "", "F5"}, "F5"},
        {"en", shiftSpace, "Shift+Super+Space"},
        {"de", ctrlAltD, "Strg+Alt+D"},
        {"de", shiftSpace, "Umschalt+Super+Leertaste"},
        {"de", Shortcut{117, Shortcut::kControl, "", "PgDown"}, "Strg+Bild ab"},
    };
    for (const Case& c : cases) {
        env.localization().setCurrentLanguage(QString::fromLatin1(c.language));
        EXPECT_EQ(ShortcutRecorder::displayText(c.shortcut).toStdString(), c.shown) << c.language;
    }
    // Restores English so later tests are not left in German.
    env.localization().setCurrentLanguage(QStringLiteral("en"));
}

// Tab reaches the field, and the keys that push a focused button start a
// recording as a click does; Escape then cancels it.
TEST_F(ShortcutRecorderTest, TabReachesTheFieldAndSpaceOrReturnRecords) {
    other->setFocus(Qt::OtherFocusReason);
    // The recorder precedes the line edit in the layout, so Shift+Tab from the edit must land on
    // it.
    QTest::keyClick(other, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_TRUE(recorder->hasFocus()) << "Shift+Tab from the next field does not reach the recorder";
    // Each key must start exactly one recording, and Escape must end it with the previous shortcut
    // intact, before the next key is tried.
    for (const int key : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter}) {
        delegate = RecordingDelegate();
        press(key, Qt::NoModifier, 65);
        EXPECT_TRUE(recorder->isRecording()) << key;
        EXPECT_EQ(delegate.begins, 1);
        press(Qt::Key_Escape, Qt::NoModifier, 9);
        EXPECT_FALSE(recorder->isRecording());
        EXPECT_EQ(recorder->objectValue(), previous) << "a cancelled recording keeps the shortcut";
    }
    // A key that is no click leaves the field as it was.
    press(Qt::Key_K, Qt::NoModifier, 45);
    EXPECT_FALSE(recorder->isRecording());
}

} // namespace
} // namespace zv::test
