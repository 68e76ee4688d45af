/*
 * Tests Appearance as a reader of the style key in the global preference domain: light by default,
 * dark once the key is "Dark", one changed signal for each write, and one shared instance behind
 * current(). Built without preferences, it has no best match and counts as dark. A second
 * PreferencesStore on the same folder writes the key, to check that a write from another process
 * is noticed. Named colours are checked for their light and dark variants, and an unknown name
 * gives no colour.
 */
#include "platform/desktop/Appearance.h"
#include "platform/desktop/ColorAssets.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/support/TestEnvironment.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace zv {
namespace {

TEST(AppearanceTest, ReadsTheInterfaceStyleOfTheGlobalDomain) {
    test::TestEnvironment env;
    Appearance& appearance = Appearance::current();
    EXPECT_EQ(appearance.bestMatch(), Appearance::Name::aqua);
    EXPECT_FALSE(appearance.isDark());
    QSignalSpy changed(&appearance, &Appearance::changed);
    env.preferences().globalDomain()->setValue(QStringLiteral("AppleInterfaceStyle"), QStringLiteral("Dark"));
    EXPECT_TRUE(appearance.isDark());
    EXPECT_EQ(changed.count(), 1);
    // Writing "Light" also counts as a change and emits, so the count reaches 2.
    env.preferences().globalDomain()->setValue(QStringLiteral("AppleInterfaceStyle"), QStringLiteral("Light"));
    EXPECT_FALSE(appearance.isDark());
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(&Appearance::current(), &appearance);
}

TEST(AppearanceTest, WithoutPreferencesThereIsNoMatchAndItCountsAsDark) {
    Appearance appearance(nullptr);
    EXPECT_FALSE(appearance.bestMatch().has_value());
    EXPECT_TRUE(appearance.isDark());
}

TEST(AppearanceTest, NoticesAChangeWrittenByAnotherProcess) {
    test::TestEnvironment env;
    env.preferences().globalDomain()->setValue(QStringLiteral("other"), 1);
    env.scheduler().runPending(); // the folder and the file are there
    Appearance appearance(&env.preferences());
    QSignalSpy changed(&appearance, &Appearance::changed);
    // Same root folder but its own PreferencesStore, so the write reaches Appearance only through
    // the files.
    PreferencesStore otherProcess(env.preferences().rootDirectory(), QStringLiteral("TESTHOST"));
    otherProcess.globalDomain()->setValue(QStringLiteral("AppleInterfaceStyle"), QStringLiteral("Dark"));
    ASSERT_TRUE(changed.wait(5000)); // an inotify event, not a timer
    EXPECT_TRUE(appearance.isDark());
}

TEST(AppearanceTest, NamedColoursHaveBothVariants) {
    EXPECT_EQ(ColorAssets::color(QStringLiteral("controlBackgroundColor"), false), QColor(Qt::white));
    EXPECT_EQ(ColorAssets::color(QStringLiteral("controlBackgroundColor"), true), QColor(30, 30, 30));
    // An unknown name gives an invalid QColor.
    EXPECT_FALSE(ColorAssets::color(QStringLiteral("noSuchColor"), false).isValid());
}

} // namespace
} // namespace zv
