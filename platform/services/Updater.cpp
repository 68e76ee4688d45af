/*
 * Runs update checks and plans when they happen. ProcessUpdateCheck starts the check program with
 * the feed, user agent, current version and time limit as arguments, collects its standard output
 * up to UpdateFeed::kMaxAnswerBytes, and decodes it with UpdateFeed::decode; a timer kills the
 * program if it runs too long. Updater plans background checks from the date the feed last
 * answered, stored in the user defaults, and lets the user ask at any time through
 * checkForUpdates. Only one check runs at a time, and every result reaches onResult. Callbacks
 * hold weak copies of alive_, so once their object is destroyed they return without touching it.
 */
#include "platform/services/Updater.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/Process.h"
#include "platform/foundation/Scheduler.h"
#include "platform/foundation/UserDefaults.h"

#include <algorithm>

namespace zv {

ProcessUpdateCheck::ProcessUpdateCheck(ProcessRunner& processes, Scheduler& scheduler, QString program,
                                       std::chrono::milliseconds checkTimeLimit)
    : processes_(processes), scheduler_(scheduler), program_(std::move(program)), checkTimeLimit_(checkTimeLimit) {}

ProcessUpdateCheck::~ProcessUpdateCheck() {
    *alive_ = false;
}

void ProcessUpdateCheck::run(const UpdateCheckRequest& request, Completion completion) {
    struct Run {
        QByteArray output;
        bool tooLong = false;
        std::shared_ptr<ProcessHandle> handle;
        TimerId limit = 0;
    };
    // The run's state is shared between the output callback, the finish callback and the timer.
    // The timer holds only a weak pointer, so it never keeps a finished run alive.
    auto state = std::make_shared<Run>();
    std::weak_ptr<bool> alive = alive_;
    ProcessCallbacks callbacks;
    callbacks.onStandardOutput = [state](const QByteArray& chunk) {
        if (state->tooLong)
            return;
        state->output += chunk;
        if (state->output.size() > UpdateFeed::kMaxAnswerBytes) {
            state->tooLong = true;
            // The handle is stored only once start returns; output arriving earlier finds no
            // process to kill yet.
            if (state->handle)
                state->handle->kill();
        }
    };
    callbacks.onFinished = [this, alive, state, completion = std::move(completion)](const ProcessResult& ended) {
        if (!alive.lock())
            return;
        // Cancels the time limit and drops the handle, so a late timer finds no process to kill.
        scheduler_.cancel(state->limit);
        state->handle.reset();
        std::optional<UpdateCheckResult> result;
        // A crash, a nonzero exit or overlong output leaves result empty, as does an answer decode
        // refuses; each of these becomes the generic failure below.
        if (!ended.started)
            result = UpdateCheckResult::failure(
                QStringLiteral("The update check could not be started: %1").arg(ended.errorText));
        else if (!state->tooLong && !ended.crashed && ended.exitStatus == 0)
            result = UpdateFeed::decode(state->output);
        if (!result) {
            result = UpdateCheckResult::failure(QStringLiteral("The update check ended without an answer"));
            logError(QStringLiteral("%1 ended without a readable answer (status %2)")
                         .arg(QLatin1String(kExecutableName))
                         .arg(ended.exitStatus),
                     QStringLiteral("updates"));
        }
        completion(*result);
    };
    ProcessSpec spec;
    spec.program = program_;
    spec.arguments = {QStringLiteral("--feed"),
                      request.feed.toString(QUrl::FullyEncoded),
                      QStringLiteral("--user-agent"),
                      request.userAgent,
                      QStringLiteral("--current-version"),
                      request.currentVersion,
                      QStringLiteral("--time-limit"),
                      QString::number(checkTimeLimit_.count())};
    // The time limit starts only after the process has been started.
    state->handle = processes_.start(spec, std::move(callbacks));
    std::weak_ptr<Run> weakState = state;
    state->limit = scheduler_.after(kTimeLimit, [weakState] {
        if (auto running = weakState.lock(); running && running->handle)
            running->handle->kill();
    });
}

Updater::Updater(Scheduler& scheduler, UpdateCheck& updateCheck, UserDefaults& defaults, QString currentVersion)
    : scheduler_(scheduler), updateCheck_(updateCheck), defaults_(defaults), currentVersion_(std::move(currentVersion)) {}

Updater::~Updater() {
    *alive_ = false;
    if (timer_)
        scheduler_.cancel(*timer_);
}

bool Updater::automaticChecksAllowed() const {
    const auto allowed = defaults_.boolean(QLatin1String(kAutomaticChecksKey));
    // A missing setting allows checks; only a stored false turns them off.
    return !allowed || allowed.value;
}

void Updater::startBackgroundChecks() {
    scheduleBackgroundCheck(kFirstBackgroundCheckDelay);
}

std::chrono::milliseconds Updater::untilDue() const {
    using std::chrono::milliseconds;
    // Due an interval after the feed last answered; never answered, or a date
    // ahead of the clock (the clock was set back), is due now.
    const auto last = defaults_.date(QLatin1String(kLastCheckDateKey));
    const QDateTime now = scheduler_.clock().now();
    // Example: with a 24-hour interval and a last answer 10 hours ago, the check is due in 14
    // hours.
    if (!last || !last.value.isValid() || last.value > now)
        return milliseconds(0);
    const auto since = milliseconds(last.value.msecsTo(now));
    return std::max(milliseconds(0), std::chrono::duration_cast<milliseconds>(updateCheckInterval) - since);
}

void Updater::scheduleBackgroundCheck(std::chrono::milliseconds atLeast) {
    if (timer_)
        scheduler_.cancel(*timer_);
    std::weak_ptr<bool> alive = alive_;
    // Any pending timer is replaced, so at most one background check is planned. The wait is the
    // longer of atLeast and the time until the check is due.
    timer_ = scheduler_.after(std::max(atLeast, untilDue()), [this, alive] {
        if (!alive.lock())
            return;
        timer_.reset();
        backgroundCheck();
    });
}

void Updater::backgroundCheck() {
    using std::chrono::duration_cast;
    using std::chrono::milliseconds;
    if (!automaticChecksAllowed()) {
        // Looked at again an interval later, in case the user allows them meanwhile.
        scheduleBackgroundCheck(duration_cast<milliseconds>(updateCheckInterval));
        return;
    }
    if (checking_) {
        // The user's check is under way; its answer moves the next one on.
        scheduleBackgroundCheck(duration_cast<milliseconds>(kFirstBackgroundCheckDelay));
        return;
    }
    // Scheduling with zero waits exactly the remaining time, because scheduleBackgroundCheck takes
    // the longer of the two.
    if (untilDue().count() > 0) {
        // A check the user asked for answered since this one was planned.
        scheduleBackgroundCheck(milliseconds(0));
        return;
    }
    check(false);
}

void Updater::checkForUpdates() {
    check(true);
}

void Updater::check(bool userInitiated) {
    // A second call while a check runs is dropped, and so is a user's request during a background
    // check.
    if (checking_)
        return;
    checking_ = true;
    UpdateCheckRequest request{QUrl(feedURLString ? feedURLString() : QString()), userAgent, currentVersion_};
    std::weak_ptr<bool> alive = alive_;
    const auto finish = [this, alive, userInitiated](const UpdateCheckResult& result) {
        if (!alive.lock())
            return;
        checking_ = false;
        // Only an answer moves the last-check date; after a failure, the next background check is
        // still planned an interval later, but a user check falls due at once.
        if (result.answered())
            defaults_.set(QLatin1String(kLastCheckDateKey), scheduler_.clock().now());
        else
            logError(QStringLiteral("Update check failed: %1").arg(result.error), QStringLiteral("updates"));
        // The next background check: an interval after this answer, or after this failure.
        if (!userInitiated)
            scheduleBackgroundCheck(std::chrono::duration_cast<std::chrono::milliseconds>(updateCheckInterval));
        if (onResult)
            onResult(result, userInitiated);
    };
    // A plain http feed is never asked (the check would refuse it too); the
    // user hears why.
    if (const auto refused = UpdateFeed::refusal(request.feed);
        refused && request.feed.scheme() == QLatin1String("http")) {
        // The refusal is posted rather than finished at once, so onResult always comes after check
        // has returned, just as it does for a real check.
        scheduler_.post([finish, error = *refused] { finish(UpdateCheckResult::failure(error)); });
        return;
    }
    // Every other address, including refused non-http ones, is passed on to the check.
    updateCheck_.run(request, finish);
}

} // namespace zv
