#include "xpc-service/ZelVarnisXPC.h"

#include <cstring>

namespace zv {

ZelVarnisXPC::ZelVarnisXPC(QString stateDirectory) : stateDirectory_(std::move(stateDirectory)) {}

BlueLightClient& ZelVarnisXPC::blueLight() {
    if (!blueLight_)
        blueLight_ = std::make_unique<BlueLightClient>(stateDirectory_);
    return *blueLight_;
}

TrueToneClient& ZelVarnisXPC::trueTone() {
    if (!trueTone_)
        trueTone_ = std::make_unique<TrueToneClient>(stateDirectory_);
    return *trueTone_;
}

BlueLightStatus ZelVarnisXPC::readStatus() {
    // A failed read leaves the record zero, which answers NO to both questions.
    BlueLightStatus status;
    blueLight().getBlueLightStatus(&status);
    return status;
}

void ZelVarnisXPC::getNightShiftEnabledWithReply(BoolReply reply) {
    reply(readStatus().bytes[BlueLightStatus::kEnabledOffset] == 1);
}

void ZelVarnisXPC::getAutoScheduleEnabledWithReply(BoolReply reply) {
    const BlueLightStatus status = readStatus();
    std::int32_t mode = 0;
    std::memcpy(&mode, status.bytes.data() + BlueLightStatus::kModeOffset, sizeof(mode));
    reply(mode == 1);
}

void ZelVarnisXPC::setAutoScheduleEnabled(bool enabled) {
    blueLight().setMode(enabled ? 1 : 0);
}

void ZelVarnisXPC::setNightShiftEnabled(bool enabled) {
    blueLight().setEnabled(enabled);
}

void ZelVarnisXPC::getTrueToneEnabledWithReply(BoolReply reply) {
    reply(trueTone().enabled());
}

void ZelVarnisXPC::setTrueToneEnabled(bool enabled) {
    trueTone().setEnabled(enabled);
}

void ZelVarnisXPC::getTrueToneAvaiableWithReply(BoolReply reply) {
    // A fresh client each time, so that a change of display is seen.
    reply(TrueToneClient(stateDirectory_).available());
}

} // namespace zv
