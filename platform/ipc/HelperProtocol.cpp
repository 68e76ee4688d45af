#include "platform/ipc/HelperProtocol.h"

namespace zv {

using ipc::Interface;
using ipc::WireType;

const Interface& HelperProtocol::interface() {
    static const Interface helper("HelperProtocol", {{kGetVersion, WireType::None, WireType::String},
                                                     {kDisableSleepWhenClosingLid, WireType::None, WireType::Int},
                                                     {kEnableSleepWhenClosingLid, WireType::None, WireType::Int},
                                                     {kDisableLowPowerMode, WireType::None, WireType::Int},
                                                     {kEnableLowPowerMode, WireType::None, WireType::Int}});
    return helper;
}

ipc::Connection::Handler HelperProtocol::handler(HelperProtocol& object) {
    return [&object](const ipc::SelectorSpec& spec, const QJsonValue&, ipc::Connection::Reply reply) {
        const QLatin1String name(spec.name);
        if (name == QLatin1String(kGetVersion)) {
            object.getVersionWithCompletion([reply](const QString& version) { reply(version); });
            return;
        }
        auto status = [reply](int exitStatus) { reply(exitStatus); };
        if (name == QLatin1String(kDisableSleepWhenClosingLid))
            object.disableSleepWhenClosingLidWithCompletion(status);
        else if (name == QLatin1String(kEnableSleepWhenClosingLid))
            object.enableSleepWhenClosingLidWithCompletion(status);
        else if (name == QLatin1String(kDisableLowPowerMode))
            object.disableLowPowerModeWithCompletion(status);
        else if (name == QLatin1String(kEnableLowPowerMode))
            object.enableLowPowerModeWithCompletion(status);
    };
}

const Interface& AppProtocol::interface() {
    static const Interface app("AppProtocol", {{kLogWithStdOut, WireType::String, WireType::None},
                                               {kLogWithStdErr, WireType::String, WireType::None}});
    return app;
}

ipc::Connection::Handler AppProtocol::handler(AppProtocol& object) {
    return [&object](const ipc::SelectorSpec& spec, const QJsonValue& argument, const ipc::Connection::Reply&) {
        if (QLatin1String(spec.name) == QLatin1String(kLogWithStdOut))
            object.logWithStdOut(argument.toString());
        else
            object.logWithStdErr(argument.toString());
    };
}

HelperProtocolProxy::HelperProtocolProxy(ipc::Connection* connection, ipc::Connection::ErrorHandler errorHandler)
    : connection_(connection), scheduler_(connection ? &connection->scheduler() : nullptr),
      errorHandler_(std::move(errorHandler)) {}

void HelperProtocolProxy::call(const char* selector, std::function<void(const QJsonValue&)> onReply) {
    if (connection_) {
        connection_->call(selector, QJsonValue(QJsonValue::Undefined), std::move(onReply), errorHandler_);
        return;
    }
    // The connection is already gone: the call fails as on a broken connection.
    if (scheduler_ && errorHandler_)
        scheduler_->post([errorHandler = errorHandler_] { errorHandler(QStringLiteral("The connection is invalid")); });
}

void HelperProtocolProxy::getVersionWithCompletion(VersionReply completion) {
    call(kGetVersion, [completion](const QJsonValue& value) {
        if (completion)
            completion(value.toString());
    });
}

void HelperProtocolProxy::callStatus(const char* selector, StatusReply completion) {
    call(selector, [completion](const QJsonValue& value) {
        if (completion)
            completion(value.toInt());
    });
}

void HelperProtocolProxy::disableSleepWhenClosingLidWithCompletion(StatusReply completion) {
    callStatus(kDisableSleepWhenClosingLid, std::move(completion));
}
void HelperProtocolProxy::enableSleepWhenClosingLidWithCompletion(StatusReply completion) {
    callStatus(kEnableSleepWhenClosingLid, std::move(completion));
}
void HelperProtocolProxy::disableLowPowerModeWithCompletion(StatusReply completion) {
    callStatus(kDisableLowPowerMode, std::move(completion));
}
void HelperProtocolProxy::enableLowPowerModeWithCompletion(StatusReply completion) {
    callStatus(kEnableLowPowerMode, std::move(completion));
}

void AppProtocolProxy::logWithStdOut(const QString& text) {
    if (connection_)
        connection_->send(kLogWithStdOut, text);
}
void AppProtocolProxy::logWithStdErr(const QString& text) {
    if (connection_)
        connection_->send(kLogWithStdErr, text);
}

} // namespace zv
