#pragma once

#include "platform/devices/AudioInput.h"

#include <functional>
#include <memory>

namespace zv {

class Scheduler;

// The audio input as the application provides it: the backend (the sound
// server's client, with its thread) is made on the first use and goes once
// the last use has been given back, so nothing runs for a switch that is not
// shown. A use given back and taken again within one turn of the main queue
// (a panel replaced by a new one) keeps the backend.
class SharedAudioInput final : public AudioInput {
public:
    using Factory = std::function<std::unique_ptr<AudioInput>()>;

    SharedAudioInput(Scheduler& scheduler, Factory factory);
    ~SharedAudioInput() override;

    bool isAvailable() const override { return backend_ && backend_->isAvailable(); }
    bool isReady() const override { return backend_ && backend_->isReady(); }
    std::optional<AudioInputDevice> defaultInputDevice() const override;
    std::optional<bool> isMuted(const AudioInputDevice& device) const override;
    void setMuted(const AudioInputDevice& device, bool muted) override;
    Cancellable use() override;

    // Whether a backend is there now; for tests.
    bool hasBackend() const { return backend_ != nullptr; }

private:
    void giveBack();

    Scheduler& scheduler_;
    Factory factory_;
    std::unique_ptr<AudioInput> backend_;
    int users_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace zv
