/*
 * Checks Shortcut's dictionary form and equality, and checks that the platform's global shortcut
 * monitor binds nothing without X11. A Shortcut survives dictionary() and fromDictionary() with
 * its characters intact, yet compares by key code and modifier flags only. fromDictionary returns
 * nothing when a field is missing, of the wrong type, or out of range.
 */
#include "platform/desktop/GlobalShortcutMonitor.h"
#include "platform/desktop/Shortcut.h"
#include "platform/foundation/VirtualScheduler.h"

#include <gtest/gtest.h>

using namespace zv;

TEST(Shortcut, DictionaryFormRoundTripsAndEqualityIgnoresCharacters) {
    Shortcut s{38, Shortcut::kControl | Shortcut::kOption, "å", "a"};
    const QVariantMap d = s.dictionary();
    EXPECT_EQ(d.value("keyCode").toLongLong(), 38);
    // The modifier set is stored as one integer holding both flags.
    EXPECT_EQ(d.value("modifierFlags").toLongLong(), 0xC0000);
    EXPECT_EQ(d.value("characters").toString(), "å");
    EXPECT_EQ(d.value("charactersIgnoringModifiers").toString(), "a");
    auto back = Shortcut::fromDictionary(d);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, s);
    EXPECT_EQ(back->characters, "å");
    // Different characters still compare equal, but a different modifier set does not.
    EXPECT_EQ((Shortcut{38, s.modifierFlags, "x", "y"}), s);
    EXPECT_FALSE((Shortcut{38, Shortcut::kControl, "å", "a"}) == s);
}

TEST(Shortcut, DictionariesThatMakeNoShortcut) {
    const QVariantMap valid{{"keyCode", 38}, {"modifierFlags", 0x40000}};
    ASSERT_TRUE(Shortcut::fromDictionary(valid));
    struct Case {
        const char* why;
        QVariantMap dictionary;
    } cases[] = {
        {"no key code", {{"modifierFlags", 0x40000}}},
        {"no modifiers", {{"keyCode", 38}}},
        {"key code as text", {{"keyCode", "38"}, {"modifierFlags", 0x40000}}},
        {"modifiers as real", {{"keyCode", 38}, {"modifierFlags", 1.5}}},
        {"negative key code", {{"keyCode", -1}, {"modifierFlags", 0}}},
        {"key code out of range", {{"keyCode", 4096}, {"modifierFlags", 0}}},
        {"empty", {}},
    };
    // Each case carries its reason, which is printed if fromDictionary accepts that dictionary.
    for (const auto& c : cases)
        EXPECT_FALSE(Shortcut::fromDictionary(c.dictionary)) << c.why;
}

TEST(GlobalShortcutMonitor, WithoutX11NothingIsBound) {
    VirtualScheduler scheduler;
    auto monitor = GlobalShortcutMonitor::createForPlatform(scheduler); // offscreen here
    auto action = std::make_shared<ShortcutAction>(ShortcutAction{{38, Shortcut::kControl, {}, {}}, nullptr});
    // addAction reports failure, and the monitor keeps no action.
    EXPECT_FALSE(monitor->addAction(action));
    EXPECT_EQ(monitor->actionCount(), 0u);
}
