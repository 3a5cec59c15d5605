#include "app/window/audio_device.hpp"

#include "app/window/sdl_audio_device.hpp"

std::unique_ptr<AudioDevice> open_audio_device(uint32_t rate_hz, uint32_t period_samples, AudioDevice::Fill fill,
                                               std::string& error) {
    return SdlAudioDevice::open(rate_hz, period_samples, std::move(fill), error);
}
