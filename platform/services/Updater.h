#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace zv {

class Scheduler;

// Fetches an update feed. The reply arrives later, on the main thread.
class FeedFetcher {
public:
    using Completion = std::function<void(const std::optional<QByteArray>& body, const QString& error)>;
    virtual ~FeedFetcher() = default;
    virtual void fetch(const QUrl& url, const QString& userAgent, Completion completion) = 0;
};

// Fetches through the network module, loaded on the first fetch so that
// start-up does not load QtNetwork; where it cannot be loaded, every fetch
// fails with the reason.
class ModuleFeedFetcher final : public FeedFetcher {
public:
    ModuleFeedFetcher();
    ~ModuleFeedFetcher() override;
    void fetch(const QUrl& url, const QString& userAgent, Completion completion) override;

private:
    std::unique_ptr<FeedFetcher> loaded_;
    QString why_;
};

// One release that the feed announces.
struct UpdateFeedItem {
    QString version;      // build number, compared with ours
    QString shortVersion; // shown to the user
    QString infoURL;      // release notes or download page, shown as text
};

struct UpdateCheckResult {
    enum class Outcome { updateAvailable, upToDate, failed };
    Outcome outcome = Outcome::failed;
    std::optional<UpdateFeedItem> item;
    QString error;
};

// Software updates: asks the feed whether a newer version exists and reports
// it. It never downloads or runs anything; telling the user is the owner's job.
class Updater {
public:
    static constexpr std::chrono::seconds kDefaultInterval{86400};
    // The first background check waits until the application has settled, so
    // that starting up never waits for (or pays for) the network.
    static constexpr std::chrono::seconds kFirstBackgroundCheckDelay{30};

    Updater(Scheduler& scheduler, FeedFetcher& fetcher, QString currentVersion);
    ~Updater();

    // The feed address, asked before every check (the delegate's answer).
    std::function<QString()> feedURLString;
    // Called with every finished check; userInitiated tells a check the user asked for.
    std::function<void(const UpdateCheckResult& result, bool userInitiated)> onResult;

    QString userAgent;
    std::chrono::seconds updateCheckInterval = kDefaultInterval;

    // Checks in the background shortly after start, then once per interval.
    void startBackgroundChecks();
    // The check the user asked for.
    void checkForUpdates();
    bool isChecking() const { return checking_; }

    // The newest item of an RSS feed whose items carry "version" and
    // "shortVersionString" (as enclosure attributes or as elements); nothing
    // for a malformed feed or one without versions.
    static std::optional<UpdateFeedItem> newestItem(const QByteArray& feed);
    // Compares dotted numeric versions ("1.10" > "1.9"); text parts compare as text.
    static int compareVersions(const QString& a, const QString& b);

private:
    void check(bool userInitiated);

    Scheduler& scheduler_;
    FeedFetcher& fetcher_;
    QString currentVersion_;
    bool checking_ = false;
    std::optional<std::uint64_t> timer_;
    std::optional<std::uint64_t> firstCheck_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace zv
