#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

namespace zv {

// Fetches an update feed. The reply arrives later, on the main thread.
class FeedFetcher {
public:
    using Completion = std::function<void(const std::optional<QByteArray>& body, const QString& error)>;
    virtual ~FeedFetcher() = default;
    virtual void fetch(const QUrl& url, const QString& userAgent, Completion completion) = 0;
};

// One release that the feed announces.
struct UpdateFeedItem {
    QString version;      // build number, compared with ours
    QString shortVersion; // shown to the user
    QString infoURL;      // release notes or download page, shown as text
    bool operator==(const UpdateFeedItem&) const = default;
};

struct UpdateCheckResult {
    enum class Outcome { updateAvailable, upToDate, failed };
    Outcome outcome = Outcome::failed;
    std::optional<UpdateFeedItem> item;
    QString error;

    static UpdateCheckResult failure(QString error) { return {Outcome::failed, std::nullopt, std::move(error)}; }
    // Whether the feed answered (a new version or none), as opposed to a failed check.
    bool answered() const { return outcome != Outcome::failed; }
};

// What a check needs to know.
struct UpdateCheckRequest {
    QUrl feed;
    QString userAgent;
    QString currentVersion;
};

// Reading a feed and telling its answer; the same code in the process that
// fetches and in the application that hears the answer.
namespace UpdateFeed {

// Text limits of what a feed or a check's answer may carry.
constexpr qsizetype kMaxVersionLength = 64;
constexpr qsizetype kMaxAddressLength = 2048;
constexpr qsizetype kMaxErrorLength = 1024;
// The largest answer a check prints.
constexpr qsizetype kMaxAnswerBytes = 16 * 1024;

// The newest item of an RSS feed whose items carry "version" and
// "shortVersionString" (as enclosure attributes or as elements); nothing for
// a malformed feed or one without versions. Only an https address is kept
// as the release's information address.
std::optional<UpdateFeedItem> newestItem(const QByteArray& feed);
// Why a feed address is not read, or nothing when it is: only https feeds
// are, since the feed is not signed and anyone on the path of a plain one
// could announce any version at any address. `plainLoopback` lets tests serve
// a feed over http on this machine's loopback address.
std::optional<QString> refusal(const QUrl& feed, bool plainLoopback = false);

// Compares dotted numeric versions ("1.10" > "1.9"); text parts compare as text.
int compareVersions(const QString& a, const QString& b);
// The check's result for a fetched feed (or the fetch's error).
UpdateCheckResult resultOf(const std::optional<QByteArray>& body, const QString& fetchError,
                           const QString& currentVersion);

// The answer of a check as one line of JSON, and back. Reading it is strict:
// anything malformed, mistyped, oversized or with texts over their limits is
// no answer at all.
QByteArray encode(const UpdateCheckResult& result);
std::optional<UpdateCheckResult> decode(const QByteArray& text);

} // namespace UpdateFeed

} // namespace zv
