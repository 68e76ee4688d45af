#include "platform/services/Localization.h"

#include "platform/foundation/AsciiText.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>

namespace zv {

namespace {

// "de", "deu", "pt-BR", "zh-Hant", "es-419": two or three letters, then
// perhaps a dash and two to eight letters or digits.
bool isLanguageName(QStringView name) {
    const qsizetype dash = name.indexOf(u'-');
    const QStringView language = dash < 0 ? name : name.first(dash);
    return ascii::isRunOf(language, 2, 3, ascii::isLetter) &&
           (dash < 0 || ascii::isRunOf(name.sliced(dash + 1), 2, 8, ascii::isLetterOrDigit));
}

} // namespace

Localization::Localization(QString localesDirectory, UserDefaults& defaults, NotificationCenter& notifications)
    : directory_(std::move(localesDirectory)), defaults_(defaults), notifications_(notifications) {
    // Only the folders are listed here: a table is read when a text of its
    // language is first asked for, so start-up reads English alone.
    const QDir root(directory_);
    for (const QString& language : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
        if (isLanguageName(language))
            languages_.append(language);
}

std::shared_ptr<const Localization::Table> Localization::table(const QString& language) const {
    if (!languages_.contains(language))
        return nullptr;
    const auto found = tables_.constFind(language);
    if (found != tables_.cend())
        return *found;
    std::shared_ptr<const Table> read = readTable(language);
    tables_.insert(language, read);
    return read;
}

std::shared_ptr<const Localization::Table> Localization::readTable(const QString& language) const {
    // locales/<language>/<area>.json, each {"language-name": ..., "strings": {...}}:
    // one table per language, split by area of the product.
    const QDir dir(QDir(directory_).filePath(language));
    auto table = std::make_shared<Table>();
    table->name = language;
    // Listed without a name filter, which QDir would match as a regular expression.
    for (const QString& file : dir.entryList(QDir::Files, QDir::Name)) {
        if (!file.endsWith(QStringLiteral(".json"), Qt::CaseInsensitive))
            continue;
        QFile f(dir.filePath(file));
        if (f.size() > kMaxTableBytes || !f.open(QIODevice::ReadOnly)) {
            logError(QStringLiteral("Locale table %1/%2 skipped").arg(language, file));
            continue;
        }
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &error);
        if (!doc.isObject()) {
            logError(QStringLiteral("Locale table %1/%2 malformed: %3").arg(language, file, error.errorString()));
            continue;
        }
        if (doc.object().contains(QStringLiteral("language-name")))
            table->name = doc.object().value(QStringLiteral("language-name")).toString(language);
        const QJsonObject strings = doc.object().value(QStringLiteral("strings")).toObject();
        for (auto it = strings.begin(); it != strings.end(); ++it) {
            if (it.value().isString())
                table->strings.insert(it.key(), it.value().toString());
            else if (it.value().isObject())
                table->strings.insert(it.key(), it.value().toObject().toVariantMap());
        }
    }
    // A folder without a text is no language of the interface.
    return table->strings.isEmpty() ? nullptr : std::move(table);
}

QStringList Localization::availableLanguages() const {
    QStringList languages;
    for (const QString& language : languages_)
        if (table(language))
            languages.append(language);
    languages.sort();
    // English first: it is complete and the fallback of every other table.
    if (languages.removeAll(QString::fromLatin1(kDefaultLanguage)))
        languages.prepend(QString::fromLatin1(kDefaultLanguage));
    return languages;
}

QString Localization::displayName(const QString& language) const {
    const auto found = table(language);
    return found ? found->name : language;
}

QString Localization::currentLanguage() const {
    if (auto stored = defaults_.stringForKey(QString::fromLatin1(kCurrentLanguageKey)); stored && table(*stored))
        return *stored;
    // The system's preferred language when we have it, else English.
    for (const QString& ui : QLocale().uiLanguages()) {
        QString candidate = ui;
        candidate.replace(QLatin1Char('_'), QLatin1Char('-'));
        if (table(candidate))
            return candidate;
        const QString base = candidate.section(QLatin1Char('-'), 0, 0);
        if (table(base))
            return base;
    }
    return QString::fromLatin1(kDefaultLanguage);
}

void Localization::setCurrentLanguage(const QString& language) {
    if (!table(language)) {
        logError(QStringLiteral("Unknown interface language %1 not chosen").arg(language.left(32)));
        return;
    }
    defaults_.set(QString::fromLatin1(kCurrentLanguageKey), language);
    notifications_.post(QString::fromLatin1(kLanguageChangeNotification));
}

void Localization::resetCurrentLanguage() {
    defaults_.remove(QString::fromLatin1(kCurrentLanguageKey));
    notifications_.post(QString::fromLatin1(kLanguageChangeNotification));
}

QVariant Localization::entry(const QString& key) const {
    for (const QString& language : {currentLanguage(), QString::fromLatin1(kDefaultLanguage)}) {
        if (const auto found = table(language)) {
            const auto it = found->strings.constFind(key);
            if (it != found->strings.cend())
                return *it;
        }
    }
    return {};
}

QString Localization::localized(const QString& key) const {
    const QVariant v = entry(key);
    if (v.typeId() == QMetaType::QString)
        return v.toString();
    if (v.typeId() == QMetaType::QVariantMap) // a plural entry read plainly: its general form
        return v.toMap().value(QStringLiteral("other")).toString();
    return key;
}

QString Localization::localizedFormat(const QString& key, const QVariantList& arguments) const {
    return format(localized(key), arguments);
}

QString Localization::pluralCategory(const QString& language, qint64 count) {
    const QString base = language.section(QLatin1Char('-'), 0, 0);
    if (base == QStringLiteral("zh") || base == QStringLiteral("ja") || base == QStringLiteral("ko"))
        return QStringLiteral("other");
    if (base == QStringLiteral("fr"))
        return (count == 0 || count == 1) ? QStringLiteral("one") : QStringLiteral("other");
    return count == 1 ? QStringLiteral("one") : QStringLiteral("other");
}

QString Localization::localizedPlural(const QString& key, qint64 count, const QVariantList& arguments) const {
    QVariantList all{count};
    all.append(arguments);
    const QVariant v = entry(key);
    if (v.typeId() != QMetaType::QVariantMap)
        return format(localized(key), all);
    const QVariantMap forms = v.toMap();
    QString pattern;
    if (count == 0 && forms.contains(QStringLiteral("zero")))
        pattern = forms.value(QStringLiteral("zero")).toString();
    else
        pattern = forms.value(pluralCategory(currentLanguage(), count), forms.value(QStringLiteral("other"))).toString();
    return format(pattern, all);
}

QString Localization::format(const QString& pattern, const QVariantList& arguments) {
    QString out;
    out.reserve(pattern.size() + 16);
    int nextArgument = 0;
    const qsizetype n = pattern.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = pattern.at(i);
        if (c != QLatin1Char('%') || i + 1 >= n) {
            out.append(c);
            continue;
        }
        qsizetype j = i + 1;
        if (pattern.at(j) == QLatin1Char('%')) {
            out.append(QLatin1Char('%'));
            i = j;
            continue;
        }
        // Optional position: digits followed by '$'.
        int position = -1;
        qsizetype k = j;
        while (k < n && pattern.at(k).isDigit() && k - j < 3)
            ++k;
        if (k > j && k < n && pattern.at(k) == QLatin1Char('$')) {
            position = pattern.mid(j, k - j).toInt() - 1;
            j = k + 1;
        }
        // Optional precision for decimals.
        int precision = -1;
        if (j < n && pattern.at(j) == QLatin1Char('.')) {
            qsizetype p = j + 1;
            while (p < n && pattern.at(p).isDigit() && p - j <= 2)
                ++p;
            precision = pattern.mid(j + 1, p - j - 1).toInt();
            j = p;
        }
        // Length modifiers.
        while (j < n && (pattern.at(j) == QLatin1Char('l') || pattern.at(j) == QLatin1Char('q')))
            ++j;
        if (j >= n) {
            out.append(pattern.mid(i));
            break;
        }
        const QChar conversion = pattern.at(j);
        const int index = position >= 0 ? position : nextArgument++;
        const QVariant arg = index >= 0 && index < arguments.size() ? arguments.at(index) : QVariant();
        switch (conversion.unicode()) {
        case '@':
            out.append(arg.isValid() ? arg.toString() : QString());
            break;
        case 'd':
        case 'i':
            out.append(arg.isValid() ? QString::number(arg.toLongLong()) : QString());
            break;
        case 'u':
            out.append(arg.isValid() ? QString::number(arg.toULongLong()) : QString());
            break;
        case 'f':
            out.append(arg.isValid() ? QString::number(arg.toDouble(), 'f', precision < 0 ? 6 : precision) : QString());
            break;
        default:
            // Not a conversion we know: keep the text as written.
            if (position < 0)
                --nextArgument;
            out.append(pattern.mid(i, j - i + 1));
            break;
        }
        i = j;
    }
    return out;
}

} // namespace zv
