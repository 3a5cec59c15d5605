#include "app/window/audio_device.hpp"

#include "app/window/pipewire_stream.hpp"
#include "app/window/pulse_audio_stream.hpp"
#include "app/window/sdl_audio_device.hpp"

#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

// SDL's choice of driver, where the user made one: SDL_AUDIODRIVER names one, or several in the
// order to try.
bool pulseaudio_chosen() {
    const char* driver = std::getenv("SDL_AUDIODRIVER");
    return driver == nullptr || *driver == '\0' || std::string_view(driver).starts_with("pulseaudio");
}

}  // namespace

std::unique_ptr<AudioDevice> open_audio_device(uint32_t rate_hz, uint32_t period_samples, AudioDevice::Fill fill,
                                               std::string& error) {
    // A PulseAudio server (or PipeWire's, which speaks its protocol) first, as SDL would try
    // its own driver for it first: through a stream of our own, which can drop what the server
    // holds when a key comes. Without a server, SDL's drivers as the user chose them.
    // PipeWire through a stream of the program's own, which can stop while idle.
    if (const char* driver = std::getenv("SDL_AUDIODRIVER"); driver != nullptr && std::strcmp(driver, "pipewire") == 0) {
        return PipeWireStream::open(rate_hz, period_samples, std::move(fill), error);
    }
    if (pulseaudio_chosen()) {
        if (auto stream = PulseAudioStream::open(rate_hz, period_samples, fill, error)) {
            return stream;
        }
    }
    return SdlAudioDevice::open(rate_hz, period_samples, std::move(fill), error);
}
