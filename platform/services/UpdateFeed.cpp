/*
 * Reads an RSS update feed, decides whether it offers a newer release than ours, and carries that
 * verdict across a process boundary as one line of JSON. newestItem walks the feed once, keeping
 * the item whose version compares highest under compareVersions; resultOf turns a fetched body or
 * a fetch error into an UpdateCheckResult; encode writes the result and decode reads it back.
 * decode accepts only what encode could have produced within the text limits, so a truncated,
 * padded or foreign answer becomes no answer rather than a wrong one.
 */
#include "platform/services/UpdateFeed.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <QXmlStreamReader>
#include <algorithm>

namespace zv::UpdateFeed {
namespace {

// Any outcome not matched here, including an out-of-range value, is named "failed".
const char* outcomeName(UpdateCheckResult::Outcome outcome) {
    switch (outcome) {
    case UpdateCheckResult::Outcome::updateAvailable:
        return "updateAvailable";
    case UpdateCheckResult::Outcome::upToDate:
        return "upToDate";
    case UpdateCheckResult::Outcome::failed:
        break;
    }
    return "failed";
}

// A text member of the answer: absent reads as empty; anything but a string,
// or a string over its limit, is no answer.
std::optional<QString> textMember(const QJsonObject& object, const char* name, qsizetype limit) {
    // A JSON null is defined but not a string, so it is refused rather than read as empty.
    const QJsonValue value = object.value(QLatin1String(name));
    if (value.isUndefined())
        return QString();
    if (!value.isString() || value.toString().size() > limit)
        return std::nullopt;
    return value.toString();
}

bool isWebAddress(const QString& text) {
    // StrictMode rejects addresses with characters that would need encoding, and only https with a
    // host is kept.
    const QUrl url(text, QUrl::StrictMode);
    return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty();
}

} // namespace

std::optional<QString> refusal(const QUrl& feed, bool plainLoopback) {
    if (!feed.isValid() || feed.host().isEmpty())
        return QStringLiteral("Invalid feed address");
    if (feed.scheme() == QLatin1String("https"))
        return std::nullopt;
    if (feed.scheme() == QLatin1String("http")) {
        const QString host = feed.host();
        if (plainLoopback && (host == QLatin1String("127.0.0.1") || host == QLatin1String("::1")))
            return std::nullopt;
        // User information is removed and the address is cut to kMaxAddressLength, so credentials
        // in the address do not reach the message and a huge address cannot swell it.
        return QStringLiteral("Update feeds are read only over https; the address %1 is not")
            .arg(feed.toString(QUrl::RemoveUserInfo | QUrl::FullyEncoded).left(kMaxAddressLength));
    }
    return QStringLiteral("Invalid feed address");
}

std::optional<UpdateFeedItem> newestItem(const QByteArray& feed) {
    QXmlStreamReader xml(feed);
    std::optional<UpdateFeedItem> newest;
    std::optional<UpdateFeedItem> current;
    // Closes the open item: it replaces the newest only when it has a version that compares
    // strictly higher, so among equal versions the first one in the feed stays.
    auto finishItem = [&] {
        if (current && !current->version.isEmpty() &&
            (!newest || compareVersions(current->version, newest->version) > 0))
            newest = current;
        current.reset();
    };
    while (!xml.atEnd()) {
        const auto token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            const auto name = xml.name();
            if (name == QLatin1String("item")) {
                // An item that opens before the last one closed is finished here, so nested or
                // unclosed items still count.
                finishItem();
                current = UpdateFeedItem{};
            } else if (current && name == QLatin1String("enclosure")) {
                for (const auto& attribute : xml.attributes()) {
                    if (attribute.name() == QLatin1String("version"))
                        current->version = attribute.value().toString().left(kMaxVersionLength);
                    else if (attribute.name() == QLatin1String("shortVersionString"))
                        current->shortVersion = attribute.value().toString().left(kMaxVersionLength);
                }
            } else if (current && name == QLatin1String("version")) {
                current->version = xml.readElementText().trimmed().left(kMaxVersionLength);
            } else if (current && name == QLatin1String("shortVersionString")) {
                current->shortVersion = xml.readElementText().trimmed().left(kMaxVersionLength);
            } else if (current && (name == QLatin1String("link") || name == QLatin1String("releaseNotesLink"))) {
                const QString link = xml.readElementText().trimmed();
                // Only the first acceptable "link" or "releaseNotesLink" is kept; an overlong or
                // non-https one is skipped and a later one may still fill it.
                if (current->infoURL.isEmpty() && link.size() <= kMaxAddressLength && isWebAddress(link))
                    current->infoURL = link;
            }
        } else if (token == QXmlStreamReader::EndElement && xml.name() == QLatin1String("item")) {
            finishItem();
        }
    }
    // A parse error anywhere discards even items read before it.
    if (xml.hasError())
        return std::nullopt;
    // Finishes an item left open at the end of an otherwise well-formed document.
    finishItem();
    // With no short version the build number is shown instead.
    if (newest && newest->shortVersion.isEmpty())
        newest->shortVersion = newest->version;
    return newest;
}

int compareVersions(const QString& a, const QString& b) {
    // Example: "1.10" against "1.9" gives 1 because 10 > 9 as numbers; "1" against "1.0" gives 0
    // because a missing part counts as "0".
    const QStringList left = a.split(QLatin1Char('.'));
    const QStringList right = b.split(QLatin1Char('.'));
    for (qsizetype i = 0; i < std::max(left.size(), right.size()); ++i) {
        const QString l = i < left.size() ? left[i] : QStringLiteral("0");
        const QString r = i < right.size() ? right[i] : QStringLiteral("0");
        bool lNumber = false, rNumber = false;
        const qulonglong ln = l.toULongLong(&lNumber);
        const qulonglong rn = r.toULongLong(&rNumber);
        // When either part is not a number (text, or an empty part from ".."), both compare as
        // text, so "2b" against "2a" gives 1 and "10" against "b" gives -1.
        if (lNumber && rNumber) {
            if (ln != rn)
                return ln < rn ? -1 : 1;
        } else if (const int c = QString::compare(l, r); c != 0) {
            return c < 0 ? -1 : 1;
        }
    }
    return 0;
}

UpdateCheckResult resultOf(const std::optional<QByteArray>& body, const QString& fetchError,
                           const QString& currentVersion) {
    if (!body)
        return UpdateCheckResult::failure(fetchError.isEmpty() ? QStringLiteral("The update feed could not be fetched")
                                                               : fetchError.left(kMaxErrorLength));
    const auto item = newestItem(*body);
    if (!item)
        return UpdateCheckResult::failure(QStringLiteral("The update feed could not be read"));
    UpdateCheckResult result;
    result.item = item;
    // An equal version counts as up to date; only a strictly higher feed version is an update.
    result.outcome = compareVersions(item->version, currentVersion) > 0 ? UpdateCheckResult::Outcome::updateAvailable
                                                                        : UpdateCheckResult::Outcome::upToDate;
    return result;
}

QByteArray encode(const UpdateCheckResult& result) {
    QJsonObject object{{QStringLiteral("outcome"), QLatin1String(outcomeName(result.outcome))}};
    if (result.item) {
        object.insert(QStringLiteral("version"), result.item->version);
        object.insert(QStringLiteral("shortVersion"), result.item->shortVersion);
        object.insert(QStringLiteral("infoURL"), result.item->infoURL);
    }
    if (!result.error.isEmpty())
        object.insert(QStringLiteral("error"), result.error.left(kMaxErrorLength));
    // The trailing newline ends the line; decode trims it away before parsing.
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

std::optional<UpdateCheckResult> decode(const QByteArray& text) {
    // The size is checked before parsing so an oversized answer is never parsed at all.
    if (text.size() > kMaxAnswerBytes)
        return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(text.trimmed(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    // Any key encode never writes makes the whole answer invalid.
    for (const QString& key : object.keys())
        if (!QStringList{"outcome", "version", "shortVersion", "infoURL", "error"}.contains(key))
            return std::nullopt;
    UpdateCheckResult result;
    // A missing or non-string outcome reads as empty and is refused below.
    const QString outcome = object.value(QLatin1String("outcome")).toString();
    if (outcome == QLatin1String("updateAvailable"))
        result.outcome = UpdateCheckResult::Outcome::updateAvailable;
    else if (outcome == QLatin1String("upToDate"))
        result.outcome = UpdateCheckResult::Outcome::upToDate;
    else if (outcome != QLatin1String("failed"))
        return std::nullopt;
    const auto version = textMember(object, "version", kMaxVersionLength);
    const auto shortVersion = textMember(object, "shortVersion", kMaxVersionLength);
    const auto infoURL = textMember(object, "infoURL", kMaxAddressLength);
    const auto message = textMember(object, "error", kMaxErrorLength);
    // One bad member refuses the whole answer, even if it is unused for this outcome.
    if (!version || !shortVersion || !infoURL || !message)
        return std::nullopt;
    // The error text is kept for answered results too, if one was sent.
    result.error = *message;
    if (result.answered()) {
        // The feed's answer names the release it compared.
        if (version->isEmpty())
            return std::nullopt;
        result.item = UpdateFeedItem{*version, *shortVersion, *infoURL};
    } else if (result.error.isEmpty()) {
        return std::nullopt;
    }
    return result;
}

} // namespace zv::UpdateFeed
