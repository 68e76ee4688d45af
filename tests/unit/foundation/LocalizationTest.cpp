#include "platform/services/Localization.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

using namespace zv;

TEST(LocalizationFormat, FillsArgumentsSafely) {
    struct Case {
        QString pattern;
        QVariantList args;
        QString expected;
    } cases[] = {
        {"%@ and %@", {"a", "b"}, "a and b"},
        {"%d items", {3}, "3 items"},
        {"%ld of %lld", {qlonglong(2), qlonglong(5)}, "2 of 5"},
        {"%2$@ before %1$@", {"one", "two"}, "two before one"},
        {"100%%", {}, "100%"},
        {"%.1f%%", {42.26}, "42.3%"},
        {"%@", {"%@ %d %n"}, "%@ %d %n"},   // argument text is never read as a pattern
        {"missing: %@!", {}, "missing: !"}, // a missing argument fills nothing
        {"odd %y stays", {"x"}, "odd %y stays"},
        {"trailing %", {}, "trailing %"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Localization::format(c.pattern, c.args), c.expected) << c.pattern.toStdString();
}

TEST(Localization, LanguagesLookupPluralsAndChangeNotification) {
    test::TestEnvironment env;
    auto& l10n = env.localization();
    EXPECT_EQ(l10n.availableLanguages().first(), "en");
    EXPECT_TRUE(l10n.availableLanguages().contains("de"));
    l10n.setCurrentLanguage("en");
    EXPECT_EQ(l10n.localized("hide-dock"), "Hide Dock");
    EXPECT_EQ(l10n.localized("no.such.key"), "no.such.key");

    struct Plural {
        qint64 count;
        QString en, de;
    } plurals[] = {{0, "The Trash is empty", "Der Papierkorb ist leer"},
                   {1, "1 item", "1 Objekt"},
                   {7, "7 items", "7 Objekte"}};
    for (const auto& p : plurals)
        EXPECT_EQ(l10n.localizedPlural("empty-trash.items", p.count), p.en);

    int changes = 0;
    auto token = env.notifications().addObserver(Localization::kLanguageChangeNotification,
                                                 [&](const Notification&) { ++changes; });
    l10n.setCurrentLanguage("de");
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(l10n.currentLanguage(), "de");
    EXPECT_EQ(l10n.localized("hide-dock"), "Dock ausblenden");
    for (const auto& p : plurals)
        EXPECT_EQ(l10n.localizedPlural("empty-trash.items", p.count), p.de);
    l10n.setCurrentLanguage("xx"); // unknown: ignored
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(l10n.currentLanguage(), "de");
}
