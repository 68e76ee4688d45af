#include "platform/ipc/ZelVarnisXPCProtocol.h"

namespace zv {

using ipc::Interface;
using ipc::WireType;

const Interface& ZelVarnisXPCProtocol::interface() {
    static const Interface service("ZelVarnisXPCProtocol", {{kGetNightShiftEnabled, WireType::None, WireType::Bool},
                                                            {kGetAutoScheduleEnabled, WireType::None, WireType::Bool},
                                                            {kSetAutoScheduleEnabled, WireType::Bool, WireType::None},
                                                            {kSetNightShiftEnabled, WireType::Bool, WireType::None},
                                                            {kGetTrueToneEnabled, WireType::None, WireType::Bool},
                                                            {kSetTrueToneEnabled, WireType::Bool, WireType::None},
                                                            {kGetTrueToneAvaiable, WireType::None, WireType::Bool}});
    return service;
}

const Interface& ZelVarnisXPCProtocol::emptyInterface() {
    static const Interface none("None", {});
    return none;
}

ipc::Connection::Handler ZelVarnisXPCProtocol::handler(ZelVarnisXPCProtocol& object) {
    return [&object](const ipc::SelectorSpec& spec, const QJsonValue& argument, ipc::Connection::Reply reply) {
        const QLatin1String name(spec.name);
        auto answer = [reply](bool value) { reply(value); };
        if (name == QLatin1String(kGetNightShiftEnabled))
            object.getNightShiftEnabledWithReply(answer);
        else if (name == QLatin1String(kGetAutoScheduleEnabled))
            object.getAutoScheduleEnabledWithReply(answer);
        else if (name == QLatin1String(kSetAutoScheduleEnabled))
            object.setAutoScheduleEnabled(argument.toBool());
        else if (name == QLatin1String(kSetNightShiftEnabled))
            object.setNightShiftEnabled(argument.toBool());
        else if (name == QLatin1String(kGetTrueToneEnabled))
            object.getTrueToneEnabledWithReply(answer);
        else if (name == QLatin1String(kSetTrueToneEnabled))
            object.setTrueToneEnabled(argument.toBool());
        else if (name == QLatin1String(kGetTrueToneAvaiable))
            object.getTrueToneAvaiableWithReply(answer);
    };
}

ZelVarnisXPCProtocolProxy::ZelVarnisXPCProtocolProxy(ipc::Connection* connection,
                                                     ipc::Connection::ErrorHandler errorHandler)
    : source_([connection = QPointer<ipc::Connection>(connection)]() -> ipc::Connection* { return connection; }),
      scheduler_(connection ? &connection->scheduler() : nullptr), errorHandler_(std::move(errorHandler)) {}

ZelVarnisXPCProtocolProxy::ZelVarnisXPCProtocolProxy(ConnectionSource source, Scheduler& scheduler,
                                                     ipc::Connection::ErrorHandler errorHandler)
    : source_(std::move(source)), scheduler_(&scheduler), errorHandler_(std::move(errorHandler)) {}

void ZelVarnisXPCProtocolProxy::ask(const char* selector, BoolReply reply) {
    ipc::Connection* connection = source_();
    if (!connection) {
        if (scheduler_ && errorHandler_)
            scheduler_->post(
                [errorHandler = errorHandler_] { errorHandler(QStringLiteral("The connection is invalid")); });
        return;
    }
    connection->call(
        selector, QJsonValue(QJsonValue::Undefined),
        [reply](const QJsonValue& value) {
            if (reply)
                reply(value.toBool());
        },
        errorHandler_);
}

void ZelVarnisXPCProtocolProxy::tell(const char* selector, bool value) {
    if (ipc::Connection* connection = source_())
        connection->send(selector, value);
}

void ZelVarnisXPCProtocolProxy::getNightShiftEnabledWithReply(BoolReply reply) {
    ask(kGetNightShiftEnabled, std::move(reply));
}
void ZelVarnisXPCProtocolProxy::getAutoScheduleEnabledWithReply(BoolReply reply) {
    ask(kGetAutoScheduleEnabled, std::move(reply));
}
void ZelVarnisXPCProtocolProxy::setAutoScheduleEnabled(bool enabled) {
    tell(kSetAutoScheduleEnabled, enabled);
}
void ZelVarnisXPCProtocolProxy::setNightShiftEnabled(bool enabled) {
    tell(kSetNightShiftEnabled, enabled);
}
void ZelVarnisXPCProtocolProxy::getTrueToneEnabledWithReply(BoolReply reply) {
    ask(kGetTrueToneEnabled, std::move(reply));
}
void ZelVarnisXPCProtocolProxy::setTrueToneEnabled(bool enabled) {
    tell(kSetTrueToneEnabled, enabled);
}
void ZelVarnisXPCProtocolProxy::getTrueToneAvaiableWithReply(BoolReply reply) {
    ask(kGetTrueToneAvaiable, std::move(reply));
}

} // namespace zv
