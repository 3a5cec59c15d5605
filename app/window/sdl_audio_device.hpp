// The audio device through SDL: 48 kHz mono float periods asked for by SDL's own thread, which
// calls `fill` for each. SDL converts to what the device takes.
#pragma once

#include <SDL.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

class SdlAudioDevice {
public:
    using Fill = std::function<void(float* samples, size_t count)>;

    // Starts SDL's audio (the driver SDL_AUDIODRIVER names, or the first that works) and opens
    // the default device; nothing when there is none, and `error` says why.
    static std::unique_ptr<SdlAudioDevice> open(uint32_t rate_hz, uint32_t period_samples, Fill fill,
                                                std::string& error);
    ~SdlAudioDevice();
    SdlAudioDevice(const SdlAudioDevice&) = delete;
    SdlAudioDevice& operator=(const SdlAudioDevice&) = delete;

    // True once the device has gone (its sound server died, it was unplugged); SDL then goes on
    // calling `fill` from a timer, to nowhere.
    bool lost() const;
    uint32_t period_samples() const { return obtained_format_.samples; }
    // How long after SDL asks for a period its first sample goes out of the device (a sound
    // server: is taken by its sink), in samples, as far as can be told.
    uint32_t delay_samples() const;
    std::string description() const;
    // True when `fill` may wait a long time: SDL's own thread calls it and the server then plays
    // silence, as it does when a client is late. Not so where the sound server's own thread
    // calls it (PipeWire), or for drivers whose recovery from a long wait is not known.
    bool may_wait_in_callback() const { return driver_ == "pulseaudio"; }

private:
    explicit SdlAudioDevice(Fill fill) : fill_(std::move(fill)) {}
    static void callback(void* self, Uint8* stream, int byte_count);

    Fill fill_;
    SDL_AudioDeviceID device_ = 0;
    SDL_AudioSpec obtained_format_ = {};
    std::string driver_;
};
