#pragma once

#include "platform/ipc/ZelVarnisXPCProtocol.h"
#include "xpc-service/BlueLightClient.h"
#include "xpc-service/DesktopNightLight.h"
#include "xpc-service/TrueToneClient.h"

#include <memory>

namespace zv {

// The display-colour service object; one per connection, with its own clients.
class ZelVarnisXPC final : public ZelVarnisXPCProtocol {
public:
    // With a desktop night light (which must outlive this object), Night Shift
    // is the desktop's where it has one; otherwise (and for True Tone always)
    // the simulated display.
    explicit ZelVarnisXPC(QString stateDirectory, DesktopNightLight* nightLight = nullptr);
    ~ZelVarnisXPC() override;

    void getNightShiftEnabledWithReply(BoolReply reply) override;
    void getAutoScheduleEnabledWithReply(BoolReply reply) override;
    void setAutoScheduleEnabled(bool enabled) override;
    void setNightShiftEnabled(bool enabled) override;
    void getTrueToneEnabledWithReply(BoolReply reply) override;
    void setTrueToneEnabled(bool enabled) override;
    void getTrueToneAvaiableWithReply(BoolReply reply) override;

private:
    BlueLightClient& blueLight();
    TrueToneClient& trueTone();
    BlueLightStatus readStatus();

    QString stateDirectory_;
    std::unique_ptr<BlueLightClient> blueLight_;
    std::unique_ptr<TrueToneClient> trueTone_;
    DesktopNightLight* nightLight_;
    // The night light answers later; an answer for a gone service object is dropped.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace zv
