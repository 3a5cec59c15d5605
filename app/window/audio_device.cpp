#include "app/window/audio_device.hpp"

#include "app/window/alsa_stream.hpp"
#include "app/window/pipewire_stream.hpp"
#include "app/window/pulse_audio_stream.hpp"
#include "app/window/sdl_audio_device.hpp"

#include <cstdlib>
#include <string_view>

namespace {

// SDL's choice of driver, where the user made one: SDL_AUDIODRIVER names one, or several in the
// order to try; empty when unset.
std::string_view chosen_driver() {
    const char* driver = std::getenv("SDL_AUDIODRIVER");
    return driver == nullptr ? std::string_view() : std::string_view(driver);
}

}  // namespace

std::unique_ptr<AudioDevice> open_audio_device(uint32_t rate_hz, uint32_t period_samples, AudioDevice::Fill fill,
                                               std::string& error) {
    const std::string_view driver = chosen_driver();
    // PipeWire through a stream of the program's own, which can stop while idle.
    if (driver == "pipewire") {
        return PipeWireStream::open(rate_hz, period_samples, std::move(fill), error);
    }
    // ALSA's default device through a stream of the program's own, which can stop while idle.
    if (driver == "alsa") {
        return AlsaStream::open(rate_hz, period_samples, std::move(fill), error);
    }
    // A PulseAudio server (or PipeWire's, which speaks its protocol) first, as SDL would try its
    // own driver for it first: through a stream of our own, which can drop what the server holds
    // when a key comes. Without a server, SDL's drivers as the user chose them.
    if (driver.empty() || driver.starts_with("pulseaudio")) {
        if (auto stream = PulseAudioStream::open(rate_hz, period_samples, fill, error)) {
            return stream;
        }
    }
    return SdlAudioDevice::open(rate_hz, period_samples, std::move(fill), error);
}
