#include "app/window/sdl_audio_device.hpp"

#include "app/window/thread_priority.hpp"

#include <cstdlib>
#include <string>

namespace {

// SDL's PulseAudio driver asks the server to hold one period and writes the next only when that
// one is used up, so a wake-up a millisecond late anywhere between its thread and the server's
// sink is a hole in the sound. Asked to hold more (libpulse's own setting, which the user's value
// overrides), the server keeps a quarter of it in its sink and asks for more a quarter at a time.
// Four periods make that quarter one period: SDL then writes each request at once, and the
// server's queue never runs lower than two periods (8 ms) before the next one comes. Three, the
// quarter is shorter than SDL's period, SDL waits for a second request, and the queue ran down to
// under one period: the server's main thread, at ordinary priority beside busy cores on a
// desktop, was late by that much often (measured, a key a second for 90 s idle and 90 s beside a
// busy process per core: 16 dropouts at the server with three periods, 1 with four). More would
// make a key typed while the stream still runs (just after an utterance) wait longer. The sound is
// taken by the server's sink about three periods after SDL asked for it.
constexpr uint32_t SERVER_HELD_PERIODS = 4;

void ask_sound_server_to_hold(uint32_t rate_hz, uint32_t period_samples) {
    const uint32_t held_ms = (SERVER_HELD_PERIODS * period_samples * 1000 + rate_hz - 1) / rate_hz;
    setenv("PULSE_LATENCY_MSEC", std::to_string(held_ms).c_str(), 0);
}

// SDL's PipeWire driver asks for PipeWire's real-time client configuration for a context of its
// own, but its stream makes another context, with the default configuration: that one's data
// thread, which runs the stream's part of every graph cycle, is then an ordinary thread, and on
// a busy machine it comes late and the server plays a hole. The real-time configuration for
// every PipeWire context of the program, unless the user chose one.
void ask_pipewire_for_real_time_threads() { setenv("PIPEWIRE_CONFIG_NAME", "client-rt.conf", 0); }

}  // namespace

std::unique_ptr<SdlAudioDevice> SdlAudioDevice::open(uint32_t rate_hz, uint32_t period_samples, Fill fill,
                                                     std::string& error) {
    // A fresh start of SDL's audio for each device (the device's end quits it): after its sound
    // server died, a driver's connection is dead, and a new server is only found by connecting
    // again.
    ask_sound_server_to_hold(rate_hz, period_samples);
    ask_pipewire_for_real_time_threads();
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        error = SDL_GetError();
        return nullptr;
    }
    std::unique_ptr<SdlAudioDevice> device(new SdlAudioDevice(std::move(fill)));
    SDL_AudioSpec wanted = {};
    wanted.freq = static_cast<int>(rate_hz);
    wanted.format = AUDIO_F32SYS;
    wanted.channels = 1;
    wanted.samples = static_cast<Uint16>(period_samples);
    wanted.callback = &SdlAudioDevice::callback;
    wanted.userdata = device.get();
    // No changes allowed: SDL converts to whatever the device itself wants.
    device->device_ = SDL_OpenAudioDevice(nullptr, 0, &wanted, &device->obtained_format_, 0);
    if (device->device_ == 0) {
        error = SDL_GetError();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return nullptr;
    }
    device->driver_ = SDL_GetCurrentAudioDriver();
    SDL_PauseAudioDevice(device->device_, 0);
    return device;
}

SdlAudioDevice::~SdlAudioDevice() {
    SDL_CloseAudioDevice(device_);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

uint32_t SdlAudioDevice::delay_samples() const {
    // Elsewhere SDL hands the device a period as the previous one starts to play.
    return driver_ == "pulseaudio" ? (SERVER_HELD_PERIODS - 1) * obtained_format_.samples : obtained_format_.samples;
}

bool SdlAudioDevice::lost() const { return SDL_GetAudioDeviceStatus(device_) == SDL_AUDIO_STOPPED; }

std::string SdlAudioDevice::description() const {
    return "SDL audio driver '" + driver_ + "', " + std::to_string(obtained_format_.freq) + " Hz, periods of " +
           std::to_string(obtained_format_.samples) + " samples";
}

void SdlAudioDevice::callback(void* self, Uint8* stream, int byte_count) {
    auto& device = *static_cast<SdlAudioDevice*>(self);
    thread_local bool priority_asked = false;
    if (!priority_asked) {
        priority_asked = true;
        request_real_time_priority();
    }
    device.fill_({reinterpret_cast<float*>(stream), static_cast<size_t>(byte_count) / sizeof(float),
                  device.delay_samples(), false});
}
