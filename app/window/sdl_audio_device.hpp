// The audio device through SDL: 48 kHz mono float periods asked for by SDL's own thread, which
// calls `fill` for each. SDL converts to what the device takes.
#pragma once

#include "app/window/audio_device.hpp"

#include <SDL.h>

class SdlAudioDevice final : public AudioDevice {
public:
    // Starts SDL's audio (the driver SDL_AUDIODRIVER names, or the first that works) and opens
    // the default device; nothing when there is none, and `error` says why.
    static std::unique_ptr<SdlAudioDevice> open(uint32_t rate_hz, uint32_t period_samples, Fill fill,
                                                std::string& error);
    ~SdlAudioDevice() override;
    SdlAudioDevice(const SdlAudioDevice&) = delete;
    SdlAudioDevice& operator=(const SdlAudioDevice&) = delete;

    // A lost device: SDL goes on calling `fill` from a timer.
    bool lost() const override;
    uint32_t period_samples() const override { return obtained_format_.samples; }
    uint32_t delay_samples() const override;
    std::string description() const override;
    // SDL's own thread calls `fill` for its pulseaudio driver; the server's thread for pipewire.
    bool may_wait_in_callback() const override { return driver_ == "pulseaudio"; }

private:
    explicit SdlAudioDevice(Fill fill) : fill_(std::move(fill)) {}
    static void callback(void* self, Uint8* stream, int byte_count);

    Fill fill_;
    SDL_AudioDeviceID device_ = 0;
    SDL_AudioSpec obtained_format_ = {};
    std::string driver_;
};
