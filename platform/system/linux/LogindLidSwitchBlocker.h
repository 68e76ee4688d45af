#pragma once

#include "platform/system/LidSwitchBlocker.h"

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QObject>

namespace zv {

// logind's "handle-lid-switch" inhibitor in block mode, asked for on the
// system bus without waiting: logind leaves the lid alone for as long as the
// descriptor it hands out stays open. One inhibitor serves every share.
class LogindLidSwitchBlocker final : public QObject, public LidSwitchBlocker {
    Q_OBJECT
public:
    // The application passes the system bus; tests a private one.
    explicit LogindLidSwitchBlocker(const QDBusConnection& bus, QObject* parent = nullptr);

protected:
    void requestBlock() override;
    void releaseBlock() override;
    void post(std::function<void()> work) override;

private:
    QDBusConnection bus_;
    QDBusUnixFileDescriptor inhibitor_;
    quint64 request_ = 0; // a release drops the answers to earlier requests
};

} // namespace zv
