#pragma once

#include "platform/Environment.h"
#include "platform/foundation/BackgroundWork.h"
#include "platform/foundation/Scheduler.h"
#include "platform/ipc/Connection.h"
#include "platform/ipc/HelperProtocol.h"
#include "platform/ipc/Listener.h"
#include "privileged-helper/ConnectionLimits.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariantMap>
#include <atomic>
#include <chrono>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace zv {

// The privileged helper's single service object. It accepts the clients whose
// code signature carries its own signer keys, runs the power-management tool
// for them with fixed argument lists, sends the tool's output to the client
// that asked for the command (and to no other), and asks to quit once it has had no open
// connection and no running command for shouldQuitCheckInterval. Everything
// here runs on the main thread but the client checks, which may run on
// worker threads of their own, each within a time limit, so that one slow
// client never holds up another. Connections are limited in all and for each
// user (ConnectionLimits), a connection over a limit is closed as it is
// accepted, a frame must arrive whole in time, and an idle connection is
// closed.
class Helper final : public QObject, public HelperProtocol {
    Q_OBJECT
public:
    static constexpr const char* kLabel = "studio.mornvale.ZelVarnis.PrivilegedHelper";
    static constexpr const char* kPmset = "/usr/bin/pmset";
    // The reply when the caller may not run a power command (EX_NOPERM).
    static constexpr int kNotAuthorizedStatus = 77;
    // The reply when the tool could not be started, or did not end normally.
    static constexpr int kNotStartedStatus = 127;
    static constexpr int kAbnormalEndStatus = 255;

    struct Checks {
        // The client check: true to accept; throws CodesignCheckError when the
        // peer's signature cannot be checked. It should stop early once
        // `cancelled` is set (its time is up).
        std::function<bool(const ipc::PeerCredentials&, const std::atomic<bool>& cancelled)> checkCodeSigning;
        // Whether the user may run the power commands (the commands' rule:
        // an administrator).
        std::function<bool(qint64 uid)> isAdministrator;
        // Before each privileged command: nothing when the client is still
        // the process that passed the check, running only the code it was
        // accepted with; else why not. Empty: no repeated check.
        std::function<std::optional<QString>(const ipc::PeerCredentials&)> recheckPeer;
        // Runs checkCodeSigning and recheckPeer on worker threads; otherwise inline.
        bool checkOffMainThread = false;
    };

    static constexpr ConnectionLimits::Limits kLimits{32, 8, 8, 4};
    static constexpr std::chrono::milliseconds kCheckTimeLimit{5000};
    static constexpr std::chrono::milliseconds kFrameTimeLimit{5000};
    static constexpr std::chrono::milliseconds kIdleLimit{30'000};
    // Refused connections and failed checks are logged together, at most this often.
    static constexpr std::chrono::milliseconds kRefusalLogInterval{1000};

    Helper(Environment& env, QVariantMap infoDictionary, Checks checks);
    ~Helper() override;

    ipc::Listener& listener() { return *listener_; }
    // Called when the helper has nothing left to do; the entry point ends the process.
    void setQuitHandler(std::function<void()> handler) { quitHandler_ = std::move(handler); }

    void getVersionWithCompletion(VersionReply completion) override;
    void disableSleepWhenClosingLidWithCompletion(StatusReply completion) override;
    void enableSleepWhenClosingLidWithCompletion(StatusReply completion) override;
    void disableLowPowerModeWithCompletion(StatusReply completion) override;
    void enableLowPowerModeWithCompletion(StatusReply completion) override;

    // At accept, before anything is made for the connection: whether its user
    // may have one more.
    bool admit(const ipc::PeerCredentials& peer);
    bool shouldAcceptNewConnection(ipc::Connection* connection);
    void removeConnection(ipc::Connection* connection);
    // The client a command runs for; null once it has gone.
    using Caller = QPointer<ipc::Connection>;
    // Runs one command; its output goes to the caller and the completion gets its exit status.
    void run(const QString& launchPath, const QStringList& arguments, Caller caller, StatusReply completion);
    void forwardCommandOutput(const QByteArray& chunk, const char* selector, Caller caller);

    const std::vector<QPointer<ipc::Connection>>& connections() const { return connections_; }
    int checksInProgress() const { return limits_.checking(); }
    const ConnectionLimits& limits() const { return limits_; }
    bool shouldQuit() const { return shouldQuit_; }
    int runningCommands() const { return runningCommands_; }
    static constexpr double shouldQuitCheckInterval = 1.0;

private:
    struct CheckOutcome {
        bool accepted = false;
        QString error; // set when the check could not be made
    };
    static CheckOutcome runCheck(const Checks& checks, const ipc::PeerCredentials& peer,
                                 const std::atomic<bool>& cancelled);
    bool finishCheck(ipc::Connection* connection, const CheckOutcome& outcome);
    void checkOffMainThread(ipc::Connection* connection);
    static void refuse(ipc::Connection* connection);
    // Refusals and failed checks are logged at most once a second, with their counts.
    void logRefusal(const QString& line);
    void flushRefusals();
    // Runs the command when the caller may: an administrator, still the
    // client that was checked. Otherwise the completion gets kNotAuthorizedStatus.
    using Command = std::function<void(Caller, StatusReply)>;
    void whenAuthorized(const char* selector, StatusReply completion, Command command);
    void runChain(Caller caller, std::vector<QStringList> steps, StatusReply completion);
    void setLowPowerMode(Caller caller, bool enable, StatusReply completion);
    void workEnded();
    void armQuitCheck();
    void checkQuit();

    Environment& env_;
    QVariantMap info_;
    Checks checks_;
    std::unique_ptr<ipc::Listener> listener_;
    std::vector<QPointer<ipc::Connection>> connections_;
    ConnectionLimits limits_{kLimits};
    bool shouldQuit_ = false;
    int runningCommands_ = 0;
    int rechecks_ = 0;
    TimerId quitTimer_ = 0;
    std::function<void()> quitHandler_;
    // The flags of the checks still running, set when the helper goes.
    std::list<std::shared_ptr<std::atomic<bool>>> cancels_;
    // Refusals since the last log line, by line.
    std::map<QString, int> refusals_;
    std::optional<std::chrono::milliseconds> lastRefusalLog_;
    TimerId refusalTimer_ = 0;
    // Last, so that it is destroyed first: running checks end before the rest goes.
    BackgroundWork checkThreads_;
};

} // namespace zv
