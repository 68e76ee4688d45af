#pragma once

#include "platform/ipc/Connection.h"
#include "platform/ipc/Interface.h"

#include <QPointer>
#include <QString>
#include <functional>
#include <memory>

namespace zv {

// The wire contract between the application and the privileged helper, the
// same header on both sides. HelperProtocol: the application's calls to the
// helper, each answered exactly once. AppProtocol: the helper's one-way
// messages back to the application.
class HelperProtocol {
public:
    using VersionReply = std::function<void(const QString& version)>;
    using StatusReply = std::function<void(int exitStatus)>;

    static constexpr const char* kGetVersion = "getVersionWithCompletion";
    static constexpr const char* kDisableSleepWhenClosingLid = "disableSleepWhenClosingLidWithCompletion";
    static constexpr const char* kEnableSleepWhenClosingLid = "enableSleepWhenClosingLidWithCompletion";
    static constexpr const char* kDisableLowPowerMode = "disableLowPowerModeWithCompletion";
    static constexpr const char* kEnableLowPowerMode = "enableLowPowerModeWithCompletion";
    // Frames to the helper carry no data of their own, so its limit is small.
    static constexpr qsizetype kMaxFrame = 4 * 1024;

    virtual ~HelperProtocol() = default;
    virtual void getVersionWithCompletion(VersionReply completion) = 0;
    virtual void disableSleepWhenClosingLidWithCompletion(StatusReply completion) = 0;
    virtual void enableSleepWhenClosingLidWithCompletion(StatusReply completion) = 0;
    virtual void disableLowPowerModeWithCompletion(StatusReply completion) = 0;
    virtual void enableLowPowerModeWithCompletion(StatusReply completion) = 0;

    static const ipc::Interface& interface();
    // Serves the object's methods on a connection; the object outlives it.
    static ipc::Connection::Handler handler(HelperProtocol& object);
};

class AppProtocol {
public:
    static constexpr const char* kLogWithStdOut = "logWithStdOut";
    static constexpr const char* kLogWithStdErr = "logWithStdErr";
    // Frames to the application carry command output.
    static constexpr qsizetype kMaxFrame = 64 * 1024;

    virtual ~AppProtocol() = default;
    virtual void logWithStdOut(const QString& text) = 0;
    virtual void logWithStdErr(const QString& text) = 0;

    static const ipc::Interface& interface();
    static ipc::Connection::Handler handler(AppProtocol& object);
};

// The helper as the application reaches it: each method is a call on the
// connection. A call that fails runs the error handler (when there is one)
// instead of the completion.
class HelperProtocolProxy final : public HelperProtocol {
public:
    HelperProtocolProxy(ipc::Connection* connection, ipc::Connection::ErrorHandler errorHandler);

    void getVersionWithCompletion(VersionReply completion) override;
    void disableSleepWhenClosingLidWithCompletion(StatusReply completion) override;
    void enableSleepWhenClosingLidWithCompletion(StatusReply completion) override;
    void disableLowPowerModeWithCompletion(StatusReply completion) override;
    void enableLowPowerModeWithCompletion(StatusReply completion) override;

private:
    void call(const char* selector, std::function<void(const QJsonValue&)> onReply);
    void callStatus(const char* selector, StatusReply completion);
    QPointer<ipc::Connection> connection_;
    Scheduler* scheduler_;
    ipc::Connection::ErrorHandler errorHandler_;
};

// The application as the helper reaches it: one-way messages.
class AppProtocolProxy final : public AppProtocol {
public:
    explicit AppProtocolProxy(ipc::Connection* connection) : connection_(connection) {}
    void logWithStdOut(const QString& text) override;
    void logWithStdErr(const QString& text) override;

private:
    QPointer<ipc::Connection> connection_;
};

} // namespace zv
