#include "platform/services/Updater.h"

#include "platform/foundation/BackendModule.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Scheduler.h"

#include <QPointer>
#include <QXmlStreamReader>

namespace zv {

ModuleFeedFetcher::ModuleFeedFetcher() = default;

ModuleFeedFetcher::~ModuleFeedFetcher() = default;

void ModuleFeedFetcher::fetch(const QUrl& url, const QString& userAgent, Completion completion) {
    if (!loaded_ && why_.isEmpty()) {
        loaded_ = BackendModule::make<FeedFetcher>(QStringLiteral("network"), "zv_network_feed_fetcher_new", &why_);
        if (!loaded_)
            logError(QStringLiteral("Updates cannot be checked: %1").arg(why_), QStringLiteral("updates"));
    }
    if (!loaded_) {
        completion(std::nullopt, QStringLiteral("Updates cannot be checked: %1").arg(why_));
        return;
    }
    loaded_->fetch(url, userAgent, std::move(completion));
}

Updater::Updater(Scheduler& scheduler, FeedFetcher& fetcher, QString currentVersion)
    : scheduler_(scheduler), fetcher_(fetcher), currentVersion_(std::move(currentVersion)) {}

Updater::~Updater() {
    *alive_ = false;
    if (timer_)
        scheduler_.cancel(*timer_);
    if (firstCheck_)
        scheduler_.cancel(*firstCheck_);
}

void Updater::startBackgroundChecks() {
    if (timer_)
        scheduler_.cancel(*timer_);
    if (firstCheck_)
        scheduler_.cancel(*firstCheck_);
    std::weak_ptr<bool> alive = alive_;
    timer_ =
        scheduler_.every(std::chrono::duration_cast<std::chrono::milliseconds>(updateCheckInterval), [this, alive] {
            if (alive.lock())
                check(false);
        });
    firstCheck_ = scheduler_.after(kFirstBackgroundCheckDelay, [this, alive] {
        if (alive.lock())
            check(false);
    });
}

void Updater::checkForUpdates() {
    check(true);
}

void Updater::check(bool userInitiated) {
    if (checking_)
        return;
    const QUrl url(feedURLString ? feedURLString() : QString());
    checking_ = true;
    std::weak_ptr<bool> alive = alive_;
    fetcher_.fetch(url, userAgent,
                   [this, alive, userInitiated](const std::optional<QByteArray>& body, const QString& error) {
                       if (!alive.lock())
                           return;
                       checking_ = false;
                       UpdateCheckResult result;
                       if (!body) {
                           result.error = error;
                           logError(QStringLiteral("Update check failed: %1").arg(error), QStringLiteral("updates"));
                       } else if (auto item = newestItem(*body)) {
                           result.item = item;
                           result.outcome = compareVersions(item->version, currentVersion_) > 0
                                                ? UpdateCheckResult::Outcome::updateAvailable
                                                : UpdateCheckResult::Outcome::upToDate;
                       } else {
                           result.error = QStringLiteral("The update feed could not be read");
                           logError(result.error, QStringLiteral("updates"));
                       }
                       if (onResult)
                           onResult(result, userInitiated);
                   });
}

std::optional<UpdateFeedItem> Updater::newestItem(const QByteArray& feed) {
    QXmlStreamReader xml(feed);
    std::optional<UpdateFeedItem> newest;
    std::optional<UpdateFeedItem> current;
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
                finishItem();
                current = UpdateFeedItem{};
            } else if (current && name == QLatin1String("enclosure")) {
                for (const auto& attribute : xml.attributes()) {
                    if (attribute.name() == QLatin1String("version"))
                        current->version = attribute.value().toString().left(64);
                    else if (attribute.name() == QLatin1String("shortVersionString"))
                        current->shortVersion = attribute.value().toString().left(64);
                }
            } else if (current && name == QLatin1String("version")) {
                current->version = xml.readElementText().trimmed().left(64);
            } else if (current && name == QLatin1String("shortVersionString")) {
                current->shortVersion = xml.readElementText().trimmed().left(64);
            } else if (current && (name == QLatin1String("link") || name == QLatin1String("releaseNotesLink"))) {
                const QString link = xml.readElementText().trimmed();
                if (current->infoURL.isEmpty() && link.size() <= 2048)
                    current->infoURL = link;
            }
        } else if (token == QXmlStreamReader::EndElement && xml.name() == QLatin1String("item")) {
            finishItem();
        }
    }
    if (xml.hasError())
        return std::nullopt;
    finishItem();
    if (newest && newest->shortVersion.isEmpty())
        newest->shortVersion = newest->version;
    return newest;
}

int Updater::compareVersions(const QString& a, const QString& b) {
    const QStringList left = a.split(QLatin1Char('.'));
    const QStringList right = b.split(QLatin1Char('.'));
    for (qsizetype i = 0; i < std::max(left.size(), right.size()); ++i) {
        const QString l = i < left.size() ? left[i] : QStringLiteral("0");
        const QString r = i < right.size() ? right[i] : QStringLiteral("0");
        bool lNumber = false, rNumber = false;
        const qulonglong ln = l.toULongLong(&lNumber);
        const qulonglong rn = r.toULongLong(&rNumber);
        if (lNumber && rNumber) {
            if (ln != rn)
                return ln < rn ? -1 : 1;
        } else if (const int c = QString::compare(l, r); c != 0) {
            return c < 0 ? -1 : 1;
        }
    }
    return 0;
}

} // namespace zv
