/*
 * Answers the display-colour protocol for one connection. Night Shift questions and changes go to
 * the desktop night light when one was given, and it runs the simulated blue-light path as its
 * fallback when the desktop has no night light. True Tone always uses the simulated state. Both
 * clients are made on first use and then kept. Each simulated path holds a weak reference to
 * alive_, so one that runs after this object is destroyed does nothing.
 */
#include "xpc-service/ZelVarnisXPC.h"

#include <cstring>

namespace zv {

ZelVarnisXPC::ZelVarnisXPC(QString stateDirectory, DesktopNightLight* nightLight)
    : stateDirectory_(std::move(stateDirectory)), nightLight_(nightLight) {}

ZelVarnisXPC::~ZelVarnisXPC() {
    *alive_ = false;
}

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

// The desktop's answers come later, so the simulated ones run through the same
// path, and only while this object lives.
void ZelVarnisXPC::getNightShiftEnabledWithReply(BoolReply reply) {
    auto simulated = [this, alive = std::weak_ptr<bool>(alive_), reply] {
        if (alive.lock())
            reply(readStatus().bytes[BlueLightStatus::kEnabledOffset] == 1);
    };
    // The night light gets the caller's reply directly; the simulated path runs only when it finds
    // no night light.
    if (nightLight_)
        nightLight_->nightShiftEnabled(reply, simulated);
    else
        simulated();
}

void ZelVarnisXPC::getAutoScheduleEnabledWithReply(BoolReply reply) {
    auto simulated = [this, alive = std::weak_ptr<bool>(alive_), reply] {
        if (!alive.lock())
            return;
        const BlueLightStatus status = readStatus();
        std::int32_t mode = 0;
        // The four mode bytes are copied out with memcpy, so the offset need not be aligned for an
        // int32. Mode 1 alone answers yes.
        std::memcpy(&mode, status.bytes.data() + BlueLightStatus::kModeOffset, sizeof(mode));
        reply(mode == 1);
    };
    if (nightLight_)
        nightLight_->autoScheduleEnabled(reply, simulated);
    else
        simulated();
}

void ZelVarnisXPC::setAutoScheduleEnabled(bool enabled) {
    auto simulated = [this, alive = std::weak_ptr<bool>(alive_), enabled] {
        // Automatic is written as mode 1 and manual as mode 0, the same values the getter above
        // reads.
        if (alive.lock())
            blueLight().setMode(enabled ? 1 : 0);
    };
    if (nightLight_)
        nightLight_->setAutoScheduleEnabled(enabled, simulated);
    else
        simulated();
}

void ZelVarnisXPC::setNightShiftEnabled(bool enabled) {
    auto simulated = [this, alive = std::weak_ptr<bool>(alive_), enabled] {
        if (alive.lock())
            blueLight().setEnabled(enabled);
    };
    if (nightLight_)
        nightLight_->setNightShiftEnabled(enabled, simulated);
    else
        simulated();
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
