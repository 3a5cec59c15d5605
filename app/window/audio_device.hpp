// What the audio output needs of a device: a thread of the device's own that asks for periods of
// 48 kHz mono float samples and calls `fill` for each, and what can be told about how and when
// they are heard. Each route to a sound server implements it.
//
// A device may stop asking while the program is idle (pause/resume), and one that can restart
// drops what it holds and has not yet played, so that what it asks for next is heard at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class AudioDevice {
public:
    struct Period {
        float* samples;
        size_t count;
        // The first of them is heard this long from now.
        uint32_t delay_samples;
        // The first period after restart(): what the device held before is no longer played.
        bool restarts;
    };
    using Fill = std::function<void(const Period& period)>;

    virtual ~AudioDevice() = default;

    // True once the device has gone (its sound server died, it was unplugged); `fill` may then
    // still be called, to nowhere.
    virtual bool lost() const = 0;
    virtual uint32_t period_samples() const = 0;
    // How long after the device asks for a period its first sample goes out of the device (a
    // sound server: is taken by its sink), in samples, as far as can be told.
    virtual uint32_t delay_samples() const = 0;
    virtual std::string description() const = 0;
    // True when `fill` may wait a long time: the device's thread is one of the program's own and
    // the server then plays silence, as it does when a client is late. Not so where the sound
    // server's own thread calls it, or for devices whose recovery from a long wait is not known.
    virtual bool may_wait_in_callback() const = 0;
    // True when the device can stop asking for periods while the program is idle, and start
    // again at once when it is not: the output's clock takes the silence meanwhile. Neither is
    // called from `fill`.
    virtual bool pauses_while_idle() const { return false; }
    virtual void pause() {}
    virtual void resume() {}
    virtual bool can_restart() const { return false; }
    // Not from `fill`: drops what the device holds and has not yet played (also after a pause:
    // resume() may do this too); the next period is asked for at once.
    virtual void restart() {}
    // How much of what came before the next sound a restarted device is to play first: it loses
    // that much of its start.
    virtual uint32_t restart_lead_samples() const { return 0; }
};

// Opens the default audio device of the route the environment chooses; nothing when there is
// none, and `error` says why.
std::unique_ptr<AudioDevice> open_audio_device(uint32_t rate_hz, uint32_t period_samples, AudioDevice::Fill fill,
                                               std::string& error);
