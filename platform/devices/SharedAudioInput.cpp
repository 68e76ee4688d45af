#include "platform/devices/SharedAudioInput.h"

#include "platform/foundation/Scheduler.h"

namespace zv {

SharedAudioInput::SharedAudioInput(Scheduler& scheduler, Factory factory)
    : scheduler_(scheduler), factory_(std::move(factory)) {}

SharedAudioInput::~SharedAudioInput() {
    *alive_ = false;
}

std::optional<AudioInputDevice> SharedAudioInput::defaultInputDevice() const {
    return backend_ ? backend_->defaultInputDevice() : std::nullopt;
}

std::optional<bool> SharedAudioInput::isMuted(const AudioInputDevice& device) const {
    return backend_ ? backend_->isMuted(device) : std::nullopt;
}

void SharedAudioInput::setMuted(const AudioInputDevice& device, bool muted) {
    if (backend_)
        backend_->setMuted(device, muted);
}

Cancellable SharedAudioInput::use() {
    ++users_;
    if (!backend_)
        backend_ = factory_();
    std::weak_ptr<bool> alive = alive_;
    return Cancellable([this, alive] {
        if (alive.lock())
            giveBack();
    });
}

void SharedAudioInput::giveBack() {
    if (--users_ > 0)
        return;
    std::weak_ptr<bool> alive = alive_;
    scheduler_.post([this, alive] {
        if (alive.lock() && users_ == 0)
            backend_.reset();
    });
}

} // namespace zv
