/*
 * Tests Localization in three ways. Localization::format fills printf-like patterns from a
 * QVariantList. The tables of a TestEnvironment are used for lookups, plural forms and the
 * notification posted on a change of language. A Localization built on a temporary folder reads as
 * languages only the folders named like language codes that hold at least one string, and reads
 * each JSON file inside them. An unknown language, or one without strings, leaves the current
 * language as it was.
 */
#include "platform/services/Localization.h"
#include "tests/support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace zv;

// The cases cover %@ and %d, the length modifiers l and ll, positional n$ arguments, the %% escape
// and precision, where 42.26 under %.1f becomes 42.3. Argument text is not scanned again for
// patterns. A missing argument fills nothing, and an unknown specifier or a trailing % passes
// through unchanged.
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
    // A key with no entry answers the key itself.
    EXPECT_EQ(l10n.localized("no.such.key"), "no.such.key");

    struct Plural {
        qint64 count;
        QString en, de;
    } plurals[] = {{0, "The Trash is empty", "Der Papierkorb ist leer"},
                   {1, "1 item", "1 Objekt"},
                   {7, "7 items", "7 Objekte"}};
    // The English table gives count 0 its own sentence rather than "0 items".
    for (const auto& p : plurals)
        EXPECT_EQ(l10n.localizedPlural("empty-trash.items", p.count), p.en);

    int changes = 0;
    // The token keeps the observer registered until the end of the test.
    auto token = env.notifications().addObserver(Localization::kLanguageChangeNotification,
                                                 [&](const Notification&) { ++changes; });
    l10n.setCurrentLanguage("de");
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(l10n.currentLanguage(), "de");
    EXPECT_EQ(l10n.localized("hide-dock"), "Dock ausblenden");
    for (const auto& p : plurals)
        EXPECT_EQ(l10n.localizedPlural("empty-trash.items", p.count), p.de);
    // Setting an unknown language neither changes the current one nor posts the notification, so
    // changes stays at 1.
    l10n.setCurrentLanguage("xx"); // unknown: ignored
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(l10n.currentLanguage(), "de");
}

namespace {

// Creates any missing parent folders first. ASSERT_TRUE in a void helper returns only from the
// helper, and the calling test carries on.
void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Builds {"strings": {"key": "value"}} by plain concatenation, so key and value must not contain
// quotes or backslashes.
QByteArray tableWith(const char* key, const char* value) {
    return QByteArray(R"({"strings": {")") + key + R"(": ")" + value + R"("}})";
}

} // namespace

TEST(Localization, OnlyFoldersNamedLikeLanguagesAreTables) {
    test::TestEnvironment env;
    const QDir root(env.tempPath(QStringLiteral("locales")));
    // The accepted names are two or three ASCII letters in any case, some with one hyphenated
    // subtag of two to eight letters or digits. The refused names probe each boundary: too short
    // or too long, an underscore, a wrong or doubled hyphen, a leading digit or dot, a space, a
    // newline and non-ASCII letters.
    const QString accepted[] = {"en", "DE", "deu", "pt-BR", "zh-Hant", "es-419", "ab-cdefgh12"};
    const QString refused[] = {"e",
                               "engl",
                               "en-",
                               "en-x",
                               "en-123456789",
                               "en_US",
                               "en-US-x",
                               "1en",
                               "-en",
                               "en US",
                               "de\n",
                               "en--US",
                               ".en",
                               "e1",
                               QString::fromUtf8("\xc3\xa9n"),
                               QString::fromUtf8("en-\xc3\xa9\xc3\xa9")};
    for (const QString& language : accepted)
        writeFile(root.filePath(language + QStringLiteral("/t.json")), tableWith("k", "v"));
    for (const QString& language : refused)
        writeFile(root.filePath(language + QStringLiteral("/t.json")), tableWith("k", "v"));
    // Named like a language but without a text: no table, and never chosen.
    writeFile(root.filePath(QStringLiteral("fr/t.json")), "{\"strings\": ");
    writeFile(root.filePath(QStringLiteral("it/t.json")), R"({"strings": {}})");

    Localization l10n(root.path(), env.defaults(), env.notifications());
    // "en" comes first and the rest follow in code-unit order, so "DE" (uppercase D) sorts before
    // "ab-cdefgh12".
    const QStringList expected = {"en", "DE", "ab-cdefgh12", "deu", "es-419", "pt-BR", "zh-Hant"};
    EXPECT_EQ(l10n.availableLanguages(), expected);
    for (const char* empty : {"fr", "it"}) {
        l10n.setCurrentLanguage(QString::fromLatin1(empty));
        EXPECT_EQ(l10n.currentLanguage(), "en") << empty;
        EXPECT_EQ(l10n.displayName(QString::fromLatin1(empty)), QString::fromLatin1(empty));
    }
}

TEST(Localization, EveryJsonFileOfALanguageFolderIsRead) {
    test::TestEnvironment env;
    const QDir fr(env.tempPath(QStringLiteral("locales/fr")));
    // The .json extension is matched without regard to case. A hidden file, a bare ".json" and
    // names that only contain "json" are skipped. The long s in the last name folds to s, so that
    // file counts as .json.
    struct File {
        const char* name;
        bool read;
    } files[] = {
        {"a.json", true},  {"B.JSON", true}, {"c.Json", true},     {"d.json.bak", false}, {".e.json", false},
        {"fjson", false},  {"g.txt", false}, {"json", false},      {".json", false},      {"h.jsonx", false},
        {"i json", false}, {"j.json", true}, {"l.j\u017fon", true}}; // a long s folds to s, as QDir's filter folded it
    for (const File& f : files)
        writeFile(fr.filePath(QString::fromUtf8(f.name)), tableWith(f.name, "read"));
    // A folder is never a table, whatever its name.
    writeFile(fr.filePath(QStringLiteral("k.json/t.json")), tableWith("k.json", "read"));

    Localization l10n(env.tempPath(QStringLiteral("locales")), env.defaults(), env.notifications());
    l10n.setCurrentLanguage(QStringLiteral("fr"));
    for (const File& f : files)
        EXPECT_EQ(l10n.localized(QString::fromUtf8(f.name)) == QStringLiteral("read"), f.read) << f.name;
    // The folder k.json and the t.json inside it are not read, so the key comes back unchanged.
    EXPECT_EQ(l10n.localized(QStringLiteral("k.json")), QStringLiteral("k.json"));
}
