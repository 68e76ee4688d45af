#pragma once

#include "platform/ipc/Connection.h"
#include "platform/ipc/Interface.h"

#include <QPointer>
#include <functional>

namespace zv {

// The wire contract between the application and the display-colour service,
// the same header on both sides. Every reply is one Boolean; setters have none.
class ZelVarnisXPCProtocol {
public:
    using BoolReply = std::function<void(bool)>;

    static constexpr const char* kGetNightShiftEnabled = "getNightShiftEnabledWithReply";
    static constexpr const char* kGetAutoScheduleEnabled = "getAutoScheduleEnabledWithReply";
    static constexpr const char* kSetAutoScheduleEnabled = "setAutoScheduleEnabled";
    static constexpr const char* kSetNightShiftEnabled = "setNightShiftEnabled";
    static constexpr const char* kGetTrueToneEnabled = "getTrueToneEnabledWithReply";
    static constexpr const char* kSetTrueToneEnabled = "setTrueToneEnabled";
    static constexpr const char* kGetTrueToneAvaiable = "getTrueToneAvaiableWithReply";
    static constexpr qsizetype kMaxFrame = 4 * 1024;

    virtual ~ZelVarnisXPCProtocol() = default;
    virtual void getNightShiftEnabledWithReply(BoolReply reply) = 0;
    virtual void getAutoScheduleEnabledWithReply(BoolReply reply) = 0;
    virtual void setAutoScheduleEnabled(bool enabled) = 0;
    virtual void setNightShiftEnabled(bool enabled) = 0;
    virtual void getTrueToneEnabledWithReply(BoolReply reply) = 0;
    virtual void setTrueToneEnabled(bool enabled) = 0;
    virtual void getTrueToneAvaiableWithReply(BoolReply reply) = 0;

    static const ipc::Interface& interface();
    // The connection's side of nothing: the application exports no interface.
    static const ipc::Interface& emptyInterface();
    // Serves the object's methods on a connection; the object outlives it.
    static ipc::Connection::Handler handler(ZelVarnisXPCProtocol& object);
};

// The service as the application reaches it. A call that fails runs the error
// handler (when there is one) and never its reply.
class ZelVarnisXPCProtocolProxy final : public ZelVarnisXPCProtocol {
public:
    // Where each call goes, asked at the call: nothing when the service cannot be reached.
    using ConnectionSource = std::function<ipc::Connection*()>;

    ZelVarnisXPCProtocolProxy(ipc::Connection* connection, ipc::Connection::ErrorHandler errorHandler);
    ZelVarnisXPCProtocolProxy(ConnectionSource source, Scheduler& scheduler,
                              ipc::Connection::ErrorHandler errorHandler);

    void getNightShiftEnabledWithReply(BoolReply reply) override;
    void getAutoScheduleEnabledWithReply(BoolReply reply) override;
    void setAutoScheduleEnabled(bool enabled) override;
    void setNightShiftEnabled(bool enabled) override;
    void getTrueToneEnabledWithReply(BoolReply reply) override;
    void setTrueToneEnabled(bool enabled) override;
    void getTrueToneAvaiableWithReply(BoolReply reply) override;

private:
    void ask(const char* selector, BoolReply reply);
    void tell(const char* selector, bool value);
    ConnectionSource source_;
    Scheduler* scheduler_;
    ipc::Connection::ErrorHandler errorHandler_;
};

} // namespace zv
