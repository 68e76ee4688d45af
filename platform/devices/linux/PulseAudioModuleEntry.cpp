// The entry point of the sound-server module: the application loads it the
// first time a switch asks about audio input, so start-up does not load libpulse.
#include "platform/devices/linux/PulseAudioInput.h"

extern "C" Q_DECL_EXPORT zv::AudioInput* zv_pulse_audio_input_new(zv::NotificationCenter& notifications) {
    return new zv::PulseAudioInput(notifications);
}
