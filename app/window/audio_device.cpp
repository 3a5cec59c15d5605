#include "app/window/audio_device.hpp"

#include "app/window/pipewire_stream.hpp"
#include "app/window/sdl_audio_device.hpp"

#include <cstdlib>
#include <cstring>

std::unique_ptr<AudioDevice> open_audio_device(uint32_t rate_hz, uint32_t period_samples, AudioDevice::Fill fill,
                                               std::string& error) {
    // PipeWire through a stream of the program's own, which can stop while idle.
    if (const char* driver = std::getenv("SDL_AUDIODRIVER"); driver != nullptr && std::strcmp(driver, "pipewire") == 0) {
        return PipeWireStream::open(rate_hz, period_samples, std::move(fill), error);
    }
    return SdlAudioDevice::open(rate_hz, period_samples, std::move(fill), error);
}
