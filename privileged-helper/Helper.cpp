/*
 * Serves the power commands to checked clients of the privileged helper. A new connection passes
 * admit and the connection limits, then a signing check that runs inline or on a worker thread
 * under kCheckTimeLimit; finishCheck installs the handlers and resumes reading. Each command goes
 * through whenAuthorized, then run or runChain starts the tool and streams its output back to the
 * calling connection only. runningCommands_, rechecks_, the checks counted in limits_ and
 * connections_ together decide whether checkQuit may call the quit handler, which happens only
 * after armQuitCheck's delay.
 */
#include "privileged-helper/Helper.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/Process.h"
#include "platform/security/CodesignCheckError.h"
#include "platform/system/SystemInfo.h"
#include "platform/system/ToolMap.h"
#include "privileged-helper/Sysctl/Sysctl.h"

#include <QStringDecoder>
#include <chrono>

namespace zv {
namespace {

constexpr qsizetype kMaxForwardedChars = 8 * 1024; // keeps each message well inside the application's frame limit

// These two model identifiers take the setting named powermode rather than lowpowermode.
bool usesPowerModeName(const QString& model) {
    return model == QLatin1String("MacBookPro18,2") || model == QLatin1String("MacBookPro18,4");
}

ipc::ConnectionOptions helperConnectionOptions() {
    ipc::ConnectionOptions options;
    // Incoming frames are bounded by the helper protocol's limit and outgoing ones by the
    // application protocol's; the frame and idle limits let the listener drop a stalled or silent
    // client.
    options.maxIncomingFrame = HelperProtocol::kMaxFrame;
    options.maxOutgoingFrame = AppProtocol::kMaxFrame;
    options.frameTimeout = Helper::kFrameTimeLimit;
    options.idleTimeout = Helper::kIdleLimit;
    return options;
}

} // namespace

Helper::Helper(Environment& env, QVariantMap infoDictionary, Checks checks)
    : env_(env), info_(std::move(infoDictionary)), checks_(std::move(checks)),
      listener_(std::make_unique<ipc::Listener>(HelperProtocol::interface(), AppProtocol::interface(),
                                                helperConnectionOptions(), *env.scheduler)) {
    // Admission gets only the peer's credentials, before a connection object exists; the delegate
    // then decides on the connection once it is made.
    listener_->setAdmission([this](const ipc::PeerCredentials& peer) { return admit(peer); });
    listener_->setDelegate([this](ipc::Connection* connection) { return shouldAcceptNewConnection(connection); });
}

Helper::~Helper() {
    // Every cancel flag is raised first, so checks still running can stop early, since their
    // threads are joined when checkThreads_ is destroyed.
    for (const auto& cancelled : cancels_)
        *cancelled = true;
    for (TimerId timer : {quitTimer_, refusalTimer_}) {
        if (timer)
            env_.scheduler->cancel(timer);
    }
    // Connections already deleted have nulled their QPointer and are skipped.
    for (const auto& connection : connections_) {
        if (connection)
            delete connection.data();
    }
}

bool Helper::admit(const ipc::PeerCredentials& peer) {
    if (const auto reason = limits_.whyRefused(peer.uid)) {
        logRefusal(QStringLiteral("Refused a client: ") + *reason);
        return false;
    }
    return true;
}

bool Helper::shouldAcceptNewConnection(ipc::Connection* connection) {
    const qint64 uid = connection->peer().uid;
    // The limits are tested again right before checkStarted counts this connection in.
    if (!admit(connection->peer()))
        return false;
    limits_.checkStarted(uid);
    if (checks_.checkOffMainThread) {
        checkOffMainThread(connection);
        return true;
    }
    // The inline check gets a flag that nothing ever sets, so it always runs to its end.
    const std::atomic<bool> notCancelled{false};
    const bool kept = finishCheck(connection, runCheck(checks_, connection->peer(), notCancelled));
    // A connection that is not kept is also counted out of open here.
    limits_.checkEnded(uid, kept);
    return kept;
}

void Helper::logRefusal(const QString& line) {
    // Bounded: the lines name users and errors, and a flood repeats a few.
    constexpr std::size_t kLinesKept = 16;
    // Once 16 distinct lines are held, any new line is counted under one shared line, so the map
    // never holds more than 17 entries.
    if (refusals_.size() < kLinesKept || refusals_.count(line))
        ++refusals_[line];
    else
        ++refusals_[QStringLiteral("Refused a client for another reason")];
    // A flush that is already pending will cover this line.
    if (refusalTimer_)
        return;
    const auto now = env_.clock().monotonic();
    // Example: with the last flush at 10.0 s and a refusal at 10.3 s, the timer fires after 700
    // ms; a refusal at 11.2 s would flush at once.
    if (!lastRefusalLog_ || now - *lastRefusalLog_ >= kRefusalLogInterval) {
        flushRefusals();
        return;
    }
    refusalTimer_ = env_.scheduler->after(*lastRefusalLog_ + kRefusalLogInterval - now, [this] {
        refusalTimer_ = 0;
        flushRefusals();
    });
}

void Helper::flushRefusals() {
    if (refusals_.empty())
        return;
    QStringList lines;
    for (const auto& [line, count] : refusals_)
        lines << (count == 1 ? line : QStringLiteral("%1 (%2 times)").arg(line).arg(count));
    refusals_.clear();
    // The next logRefusal measures its interval from this flush time.
    lastRefusalLog_ = env_.clock().monotonic();
    logError(lines.join(QStringLiteral("; ")), QStringLiteral("helper"));
}

Helper::CheckOutcome Helper::runCheck(const Checks& checks, const ipc::PeerCredentials& peer,
                                      const std::atomic<bool>& cancelled) {
    try {
        // A missing checkCodeSigning accepts nobody; a thrown CodesignCheckError rejects the
        // client, with its description as the error.
        return CheckOutcome{checks.checkCodeSigning && checks.checkCodeSigning(peer, cancelled), {}};
    } catch (const CodesignCheckError& error) {
        return CheckOutcome{false, error.description()};
    }
}

void Helper::refuse(ipc::Connection* connection) {
    connection->invalidate();
    connection->deleteLater();
}

void Helper::checkOffMainThread(ipc::Connection* connection) {
    // Nothing the client sends is handled before it has passed.
    connection->pauseReading();
    // Touched on the main thread only; the worker merely carries it back.
    struct PendingCheck {
        QPointer<Helper> helper;
        QPointer<ipc::Connection> connection;
        qint64 uid = -1;
        TimerId limit = 0;
        bool settled = false;
        std::shared_ptr<std::atomic<bool>> cancelled;
    };
    // Shared by the timeout and the worker's completion. Whichever reaches settle first decides,
    // and the other finds settled already set.
    auto pending = std::make_shared<PendingCheck>();
    pending->helper = this;
    pending->connection = connection;
    pending->uid = connection->peer().uid;
    pending->cancelled = std::make_shared<std::atomic<bool>>(false);
    cancels_.push_back(pending->cancelled);
    const auto settle = [](const std::shared_ptr<PendingCheck>& check, const CheckOutcome& outcome) {
        Helper* helper = check->helper.data();
        // Nothing is done once the helper is gone, since its counts and timers went with it.
        if (check->settled || !helper)
            return;
        check->settled = true;
        // A check still reading stops at its next block.
        *check->cancelled = true;
        // Dropping the flag from cancels_ keeps that list to the checks still pending.
        helper->cancels_.remove(check->cancelled);
        helper->env_.scheduler->cancel(check->limit);
        const bool kept = check->connection && helper->finishCheck(check->connection, outcome);
        // A connection that has already gone needs no refusal; one whose check failed is
        // invalidated and deleted later.
        if (check->connection && !kept)
            refuse(check->connection);
        helper->limits_.checkEnded(check->uid, kept);
        // This check may have been all that held off quitting.
        helper->checkQuit();
    };
    // Example: a check still running after 5000 ms settles as refused with "the check took too
    // long", and its late result is ignored.
    pending->limit = env_.scheduler->after(kCheckTimeLimit, [pending, settle] {
        settle(pending, CheckOutcome{false, QStringLiteral("the check took too long")});
    });
    // A thread of its own for each check, so none waits for another. The
    // threads are joined before the rest of the helper goes.
    checkThreads_.run([pending, settle, checks = checks_, peer = connection->peer(),
                       cancelled = pending->cancelled]() -> BackgroundWork::Completion {
        // Runs on the worker thread with copies of the checks and credentials; only the returned
        // completion touches the pending check, on the main thread.
        const CheckOutcome outcome = runCheck(checks, peer, *cancelled);
        return [pending, settle, outcome] { settle(pending, outcome); };
    });
}

bool Helper::finishCheck(ipc::Connection* connection, const CheckOutcome& outcome) {
    if (!outcome.error.isEmpty())
        logRefusal(QStringLiteral("Code signing check failed with error: ") + outcome.error);
    // A client that left during its check is not kept: its end has already been reported to nobody.
    if (!outcome.accepted || !connection->isValid())
        return false;
    connection->setExportedHandler(HelperProtocol::handler(*this));
    // The guard tells whether the connection still exists before deleteLater, while the raw
    // pointer still lets removeConnection match its entry.
    connection->setInvalidationHandler([this, guard = QPointer<ipc::Connection>(connection), connection] {
        removeConnection(connection);
        if (guard)
            guard->deleteLater();
    });
    connections_.emplace_back(connection);
    // Reading resumes only after the handler is set, so no frame arrives with nobody to take it.
    connection->resumeReading();
    // A new client keeps the helper alive, however close to quitting it was.
    shouldQuit_ = false;
    if (quitTimer_) {
        env_.scheduler->cancel(quitTimer_);
        quitTimer_ = 0;
    }
    return true;
}

void Helper::removeConnection(ipc::Connection* connection) {
    for (auto it = connections_.begin(); it != connections_.end(); ++it) {
        // limits_.closed runs only for a connection found in the list, so a second invalidation is
        // not counted twice.
        if (it->data() == connection) {
            connections_.erase(it);
            limits_.closed(connection->peer().uid);
            break;
        }
    }
    // With no client left, the helper becomes ready to quit once the delay has passed and no work
    // remains.
    if (connections_.empty()) {
        shouldQuit_ = true;
        armQuitCheck();
    }
}

void Helper::workEnded() {
    // Work that ends while clients are connected arms nothing, because shouldQuit_ is false then.
    if (runningCommands_ == 0 && rechecks_ == 0 && shouldQuit_)
        armQuitCheck();
}

void Helper::armQuitCheck() {
    if (quitTimer_)
        env_.scheduler->cancel(quitTimer_);
    // Example: a shouldQuitCheckInterval of 1.0 gives 1000 ms, and arming again restarts that full
    // delay.
    const auto interval = std::chrono::milliseconds(static_cast<int>(shouldQuitCheckInterval * 1000));
    quitTimer_ = env_.scheduler->after(interval, [this] {
        quitTimer_ = 0;
        checkQuit();
    });
}

void Helper::checkQuit() {
    // A running chain of commands is never cut; its end arms the check again.
    if (!shouldQuit_ || !connections_.empty() || runningCommands_ > 0 || rechecks_ > 0 || limits_.checking() > 0 ||
        quitTimer_)
        return;
    if (quitHandler_)
        quitHandler_();
}

void Helper::getVersionWithCompletion(VersionReply completion) {
    const QVariant version = info_.value(QStringLiteral("CFBundleShortVersionString"));
    // A missing or non-string version is answered with "0".
    completion(version.typeId() == QMetaType::QString ? version.toString() : QStringLiteral("0"));
}

void Helper::whenAuthorized(const char* selector, StatusReply completion, Command command) {
    ipc::Connection* current = ipc::Connection::current();
    // Outside a connection's call there is no current connection, so the default credentials are
    // used.
    const ipc::PeerCredentials peer = current ? current->peer() : ipc::PeerCredentials{};
    // The command's output goes to this connection only, never to another client's.
    const QPointer<ipc::Connection> caller(current);
    // A negative uid, or no isAdministrator check at all, refuses the command.
    if (peer.uid < 0 || !checks_.isAdministrator || !checks_.isAdministrator(peer.uid)) {
        logError(
            QStringLiteral("Refused %1 for user %2: not an administrator").arg(QLatin1String(selector)).arg(peer.uid),
            QStringLiteral("helper"));
        return completion(kNotAuthorizedStatus);
    }
    // Without recheckPeer, the command runs as soon as the user is known to be an administrator.
    if (!checks_.recheckPeer)
        return command(caller, std::move(completion));
    const auto decide = [selector, completion, command, caller](const std::optional<QString>& reason) {
        if (reason) {
            logError(QStringLiteral("Refused %1: %2").arg(QLatin1String(selector), *reason), QStringLiteral("helper"));
            return completion(kNotAuthorizedStatus);
        }
        command(caller, completion);
    };
    if (!checks_.checkOffMainThread)
        return decide(checks_.recheckPeer(peer));
    // Counted so that checkQuit waits for a recheck running on a worker thread.
    ++rechecks_;
    QPointer<Helper> guard(this);
    checkThreads_.run([guard, decide, recheck = checks_.recheckPeer, peer]() -> BackgroundWork::Completion {
        const std::optional<QString> reason = recheck(peer);
        return [guard, decide, reason] {
            // If the helper has gone, the completion is never called.
            if (!guard)
                return;
            --guard->rechecks_;
            decide(reason);
            // Called after decide, so a command it started is already counted in runningCommands_.
            guard->workEnded();
        };
    });
}

void Helper::disableSleepWhenClosingLidWithCompletion(StatusReply completion) {
    whenAuthorized(kDisableSleepWhenClosingLid, std::move(completion), [this](Caller caller, StatusReply reply) {
        runChain(caller, {{"-a", "sleep", "0"}, {"-a", "hibernatemode", "0"}, {"-a", "disablesleep", "1"}},
                 std::move(reply));
    });
}

void Helper::enableSleepWhenClosingLidWithCompletion(StatusReply completion) {
    whenAuthorized(kEnableSleepWhenClosingLid, std::move(completion), [this](Caller caller, StatusReply reply) {
        const QString hibernateMode =
            env_.system->osVersion().isAtLeast(11) ? QStringLiteral("3") : QStringLiteral("25");
        runChain(caller, {{"-a", "sleep", "1"}, {"-a", "hibernatemode", hibernateMode}, {"-a", "disablesleep", "0"}},
                 std::move(reply));
    });
}

void Helper::disableLowPowerModeWithCompletion(StatusReply completion) {
    whenAuthorized(kDisableLowPowerMode, std::move(completion),
                   [this](Caller caller, StatusReply reply) { setLowPowerMode(caller, false, std::move(reply)); });
}

void Helper::enableLowPowerModeWithCompletion(StatusReply completion) {
    whenAuthorized(kEnableLowPowerMode, std::move(completion),
                   [this](Caller caller, StatusReply reply) { setLowPowerMode(caller, true, std::move(reply)); });
}

void Helper::setLowPowerMode(Caller caller, bool enable, StatusReply completion) {
    // The setting name depends on the machine's model, which is read through sysctl.
    const QString setting =
        usesPowerModeName(Sysctl::model()) ? QStringLiteral("powermode") : QStringLiteral("lowpowermode");
    run(QLatin1String(kPmset), {QStringLiteral("-a"), setting, enable ? QStringLiteral("1") : QStringLiteral("0")},
        caller, std::move(completion));
}

void Helper::runChain(Caller caller, std::vector<QStringList> steps, StatusReply completion) {
    // steps must not be empty, because front() is taken without a check.
    const QStringList first = steps.front();
    steps.erase(steps.begin());
    QPointer<Helper> guard(this);
    // Each step starts from the end of the one before; the first failure ends the chain.
    run(QLatin1String(kPmset), first, caller, [guard, caller, steps = std::move(steps), completion](int status) {
        // Example: with three steps where the second exits with 1, the completion gets 1 and the
        // third never runs. If the helper goes between steps, the chain ends with the last status.
        if (status != 0 || steps.empty() || !guard)
            return completion(status);
        guard->runChain(caller, steps, completion);
    });
}

void Helper::run(const QString& launchPath, const QStringList& arguments, Caller caller, StatusReply completion) {
    const auto program = env_.tools->resolve(launchPath);
    // An unresolved path completes with kNotStartedStatus without counting a running command.
    if (!program) {
        logError(QStringLiteral("No tool stands for %1").arg(launchPath), QStringLiteral("helper"));
        completion(kNotStartedStatus);
        return;
    }
    ++runningCommands_;
    QPointer<Helper> guard(this);
    ProcessCallbacks callbacks;
    callbacks.onStandardOutput = [guard, caller](const QByteArray& chunk) {
        if (guard)
            guard->forwardCommandOutput(chunk, AppProtocol::kLogWithStdOut, caller);
    };
    callbacks.onStandardError = [guard, caller](const QByteArray& chunk) {
        if (guard)
            guard->forwardCommandOutput(chunk, AppProtocol::kLogWithStdErr, caller);
    };
    callbacks.onFinished = [guard, completion](const ProcessResult& result) {
        int status = result.exitStatus;
        // Not starting takes precedence over crashing or timing out; otherwise the tool's own exit
        // status is passed on.
        if (!result.started)
            status = kNotStartedStatus;
        else if (result.crashed || result.timedOut)
            status = kAbnormalEndStatus;
        // The completion may start the chain's next step before this one is
        // counted out, so a chain never looks idle in the middle.
        completion(status);
        if (!guard)
            return;
        --guard->runningCommands_;
        guard->workEnded();
    };
    env_.processes->start(ProcessSpec{*program, arguments, {}, std::nullopt}, std::move(callbacks));
}

void Helper::forwardCommandOutput(const QByteArray& chunk, const char* selector, Caller caller) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoder keeps no state between calls, so a chunk that is not valid UTF-8 by itself is
    // dropped.
    const QString text = decoder.decode(chunk);
    // A caller that left gets nothing, and nobody else gets its output.
    if (decoder.hasError() || !caller || !caller->isValid())
        return;
    AppProtocolProxy app(caller.data());
    const bool standardOutput = QLatin1String(selector) == QLatin1String(AppProtocol::kLogWithStdOut);
    qsizetype start = 0;
    do {
        // Example: 20000 characters go out as 8192, 8192 and 3616; an empty chunk still sends one
        // empty piece.
        qsizetype length = std::min(kMaxForwardedChars, text.size() - start);
        // Never split a surrogate pair.
        if (start + length < text.size() && text.at(start + length - 1).isHighSurrogate())
            --length;
        const QString piece = text.mid(start, length);
        if (standardOutput)
            app.logWithStdOut(piece);
        else
            app.logWithStdErr(piece);
        start += length;
    } while (start < text.size());
}

} // namespace zv
