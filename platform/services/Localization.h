#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <memory>

namespace zv {

class UserDefaults;
class NotificationCenter;

// The interface texts. One table per language, made of the files in
// locales/<language>/ ({"language-name": ..., "strings": {key: text or plural forms}}).
// The chosen language is kept in the user defaults; changing it posts
// kLanguageChangeNotification on the changing thread. A table is read when
// its language is first asked for. Main thread only, as the defaults are.
class Localization {
public:
    static constexpr const char* kLanguageChangeNotification = "LanguageChangeNotification";
    static constexpr const char* kCurrentLanguageKey = "localization-current-language";
    static constexpr const char* kDefaultLanguage = "en";
    static constexpr qint64 kMaxTableBytes = 1024 * 1024;

    Localization(QString localesDirectory, UserDefaults& defaults, NotificationCenter& notifications);

    QStringList availableLanguages() const;
    QString displayName(const QString& language) const;
    QString currentLanguage() const;
    void setCurrentLanguage(const QString& language);
    void resetCurrentLanguage();

    // The text of the key in the current language, then in English, then the key.
    QString localized(const QString& key) const;
    // The text filled with the arguments (%@, %d and their positional forms).
    QString localizedFormat(const QString& key, const QVariantList& arguments) const;
    // The plural form for the count, filled with the count and then the arguments.
    QString localizedPlural(const QString& key, qint64 count, const QVariantList& arguments = {}) const;

    // Fills a pattern: %@ (text), %d %i %u %ld %lld %lu (whole numbers), %f and
    // %.Nf (decimals), %N$@ and the like for positions, %% for a percent sign.
    // Argument text is inserted as it is, never read as a pattern; a missing
    // argument fills nothing.
    static QString format(const QString& pattern, const QVariantList& arguments);
    // "one", "other" or "zero"-free category for a count in a language.
    static QString pluralCategory(const QString& language, qint64 count);

private:
    struct Table {
        QString name;
        QHash<QString, QVariant> strings; // QString or QVariantMap of plural forms
    };
    // The language's table, read on first use; null when it has no text.
    std::shared_ptr<const Table> table(const QString& language) const;
    std::shared_ptr<const Table> readTable(const QString& language) const;
    QVariant entry(const QString& key) const;

    QString directory_;
    UserDefaults& defaults_;
    NotificationCenter& notifications_;
    QStringList languages_; // the folders named like languages
    mutable QHash<QString, std::shared_ptr<const Table>> tables_;
};

} // namespace zv
