// The audio device as an ALSA playback PCM of the program's own (libasound, ALSA's default
// device): 48 kHz mono float, a small period and a buffer of our choosing. A thread of our own
// waits for room (poll), asks `fill` for a period with the delay the PCM gives for it
// (snd_pcm_delay), and writes it.
//
// While the program is idle the PCM is stopped (what it holds dropped, and made ready again at
// once): nothing is written, and the thread only looks once a second whether the device is still
// there. At a key it is filled whole before it starts, so that a device which begins afresh
// (ALSA's pulse plugin makes a new server stream each time) has the buffer it needs from the
// first period on. An underrun or a suspend is recovered the same way, the samples the device
// lost given again.
#pragma once

#include "app/window/audio_device.hpp"

#include <poll.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct _snd_pcm;

class AlsaStream final : public AudioDevice {
public:
    // Opens ALSA's default playback device; nothing when there is none (or it takes neither 48 kHz
    // mono float nor a conversion to it), and `error` says why.
    static std::unique_ptr<AlsaStream> open(uint32_t rate_hz, uint32_t period_samples, Fill fill,
                                            std::string& error);
    ~AlsaStream() override;
    AlsaStream(const AlsaStream&) = delete;
    AlsaStream& operator=(const AlsaStream&) = delete;

    // The device failed in a way no recovery mends (its sound server went away, it was unplugged).
    bool lost() const override { return lost_.load(); }
    uint32_t period_samples() const override { return period_samples_; }
    // The whole buffer; each period's own delay comes from the PCM.
    uint32_t delay_samples() const override { return buffer_samples_; }
    std::string description() const override;
    bool may_wait_in_callback() const override { return false; }
    bool pauses_while_idle() const override { return true; }
    void pause() override { want(Wanted::stop); }
    // Started again, filled afresh.
    void resume() override { want(Wanted::restart); }
    bool can_restart() const override { return true; }
    void restart() override { want(Wanted::restart); }
    // A sound server's sink mixes ahead of what it plays; a stream that starts makes it take that
    // back and mix again with the stream (ALSA's pulse plugin starts a new PulseAudio stream at each
    // start: PulseAudio rewinds), and what its monitor, or a sink that cannot rewind, already had
    // of that time keeps what it had: the stream's first milliseconds (measured: 0.5-2 ms) are
    // lost. A period of what came before the sound (the silence of idleness, the level fading
    // after an utterance) goes first, to be lost instead.
    uint32_t restart_lead_samples() const override { return period_samples_; }

private:
    enum class Wanted { play, stop, restart, end };

    AlsaStream(uint32_t rate_hz, uint32_t period_samples, Fill fill);
    void want(Wanted wanted);
    // The thread: opens and configures the device (so that threads the device starts inherit its
    // priority), says how that went, then plays until the end.
    void run(std::string& open_error, bool& opened, std::promise<void>& opened_promise);
    bool configure(std::string& error);
    // Drops what the device holds and makes it ready to start again; false when it is lost.
    bool stop_playing();
    // Fills the buffer from `fill` and starts the device; false when it could not.
    bool start_filled();
    // Waits for room for a period (or for a change wanted) and writes one; false when the device
    // is no longer playing.
    bool write_when_room();
    // After a failed call: recovers an underrun or a suspend (the device is then ready to start
    // again); anything else loses the device.
    void recover(long error);

    uint32_t rate_hz_;
    uint32_t period_samples_;
    uint32_t buffer_samples_ = 0;
    Fill fill_;
    _snd_pcm* pcm_ = nullptr;
    int wake_fd_ = -1;
    std::string device_name_;
    bool real_time_ = false;
    std::atomic<bool> lost_{false};
    std::vector<float> period_;
    std::vector<pollfd> descriptors_;

    std::mutex mutex_;
    std::condition_variable changed_;
    Wanted wanted_ = Wanted::restart;
    std::thread thread_;
};
