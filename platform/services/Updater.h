#pragma once

#include "platform/services/UpdateFeed.h"

#include <QObject>
#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace zv {

class ProcessHandle;
class ProcessRunner;
class Scheduler;
class UserDefaults;

// Runs one update check. The result arrives later, on the main thread, once.
class UpdateCheck {
public:
    using Completion = std::function<void(const UpdateCheckResult& result)>;
    virtual ~UpdateCheck() = default;
    virtual void run(const UpdateCheckRequest& request, Completion completion) = 0;
};

// Checks in a short-lived process of the bundle, which fetches and reads the
// feed, prints its answer and exits: the network libraries never enter the
// application, and nothing of a check stays behind in it.
class ProcessUpdateCheck final : public UpdateCheck {
public:
    static constexpr const char* kExecutableName = "ZelVarnisUpdateCheck";
    // The check ends itself within its own limit; this one ends a check
    // that hangs anyway.
    static constexpr std::chrono::milliseconds kTimeLimit{60'000};
    static constexpr std::chrono::milliseconds kCheckTimeLimit{30'000};

    ProcessUpdateCheck(ProcessRunner& processes, Scheduler& scheduler, QString program,
                       std::chrono::milliseconds checkTimeLimit = kCheckTimeLimit);
    ~ProcessUpdateCheck() override;
    void run(const UpdateCheckRequest& request, Completion completion) override;

private:
    ProcessRunner& processes_;
    Scheduler& scheduler_;
    QString program_;
    std::chrono::milliseconds checkTimeLimit_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Software updates: asks the feed whether a newer version exists and reports
// it. It never downloads or runs anything; telling the user is the owner's job.
// Background checks run only when one is due (a day after the feed last
// answered, or never answered) and the user allows them.
class Updater {
public:
    static constexpr std::chrono::seconds kDefaultInterval{86400};
    // The first background check waits until the application has settled, so
    // that starting up never waits for (or pays for) the network.
    static constexpr std::chrono::seconds kFirstBackgroundCheckDelay{30};
    // Boolean, absent: allowed. False keeps background checks from running.
    static constexpr const char* kAutomaticChecksKey = "update-automatic-checks";
    // Date of the last check the feed answered.
    static constexpr const char* kLastCheckDateKey = "update-last-check-date";

    Updater(Scheduler& scheduler, UpdateCheck& updateCheck, UserDefaults& defaults, QString currentVersion);
    ~Updater();

    // The feed address, asked before every check (the delegate's answer).
    std::function<QString()> feedURLString;
    // Called with every finished check; userInitiated tells a check the user asked for.
    std::function<void(const UpdateCheckResult& result, bool userInitiated)> onResult;

    QString userAgent;
    std::chrono::seconds updateCheckInterval = kDefaultInterval;

    // Checks in the background when a check is due, at the earliest shortly
    // after start, then once per interval.
    void startBackgroundChecks();
    // The check the user asked for, whether one is due or not.
    void checkForUpdates();
    bool isChecking() const { return checking_; }
    bool automaticChecksAllowed() const;

private:
    // How long until a background check is due; zero when it is.
    std::chrono::milliseconds untilDue() const;
    void scheduleBackgroundCheck(std::chrono::milliseconds atLeast);
    void backgroundCheck();
    void check(bool userInitiated);

    Scheduler& scheduler_;
    UpdateCheck& updateCheck_;
    UserDefaults& defaults_;
    QString currentVersion_;
    bool checking_ = false;
    std::optional<std::uint64_t> timer_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace zv
