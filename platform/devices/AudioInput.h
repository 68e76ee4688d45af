#pragma once

#include "platform/foundation/Cancellable.h"

#include <QString>
#include <optional>

namespace zv {

// One audio input device as the sound server names it.
struct AudioInputDevice {
    QString identifier; // the server's own name for it
    QString name;       // for people; may be empty
    bool operator==(const AudioInputDevice&) const = default;
};

// The system's audio inputs: the default one and its mute. Reads answer the
// last state the sound server reported (never waiting for it); changes are
// posted on the environment's notification centre, on the main thread.
class AudioInput {
public:
    // The default input's mute state changed (also when it became known).
    static constexpr const char* kMuteDidChangeNotification = "AudioInputMuteDidChange";
    // Another device became the default input, or the first answer arrived.
    static constexpr const char* kDefaultInputDeviceDidChangeNotification = "AudioInputDefaultDeviceDidChange";

    virtual ~AudioInput() = default;
    // Whether a sound server answers at all.
    virtual bool isAvailable() const = 0;
    // Whether the server's first full answer has arrived.
    virtual bool isReady() const = 0;
    virtual std::optional<AudioInputDevice> defaultInputDevice() const = 0;
    // Nothing when the device cannot tell.
    virtual std::optional<bool> isMuted(const AudioInputDevice& device) const = 0;
    // Asks the server; the change comes back as kMuteDidChangeNotification.
    virtual void setMuted(const AudioInputDevice& device, bool muted) = 0;
    // Keeps the connection to the sound server (and the thread it needs) while
    // the token lives: the first use connects, and once the last one is given
    // back the connection and its thread end. Reads answer only while a use is
    // held. A backend that needs nothing of the kind answers an empty token.
    virtual Cancellable use() { return {}; }
};

} // namespace zv
