// The audio device as a PulseAudio playback stream of the program's own (libpulse, its threaded
// main loop): 48 kHz mono float, buffer sizes of our choosing. The server asks for more whenever
// a period's worth of what it holds has played; the loop's thread fills that much at once.
//
// Unlike SDL's driver it can drop what the server holds: a write placed at the server's read
// point replaces everything queued after it, so the next sound is heard as soon as the sink takes
// it. While nothing sounds the stream is corked: the server asks for nothing and plays silence
// of its own, and the program's thread sleeps.
#pragma once

#include "app/window/audio_device.hpp"

#include <pulse/pulseaudio.h>

#include <atomic>
#include <chrono>
#include <vector>

class PulseAudioStream final : public AudioDevice {
public:
    // Connects to the user's PulseAudio server (never starting one) and opens a stream on its
    // default sink; nothing when there is none, and `error` says why.
    static std::unique_ptr<PulseAudioStream> open(uint32_t rate_hz, uint32_t period_samples, Fill fill,
                                                  std::string& error);
    ~PulseAudioStream() override;
    PulseAudioStream(const PulseAudioStream&) = delete;
    PulseAudioStream& operator=(const PulseAudioStream&) = delete;

    bool lost() const override { return lost_.load(); }
    uint32_t period_samples() const override { return period_samples_; }
    // What the server was asked to hold; each period's own delay comes from the stream's latency.
    uint32_t delay_samples() const override;
    std::string description() const override;
    // The loop's thread also serves the connection: it must not stop for long.
    bool may_wait_in_callback() const override { return false; }
    // Corked: the server asks for nothing and plays silence of its own.
    bool pauses_while_idle() const override { return true; }
    void pause() override;
    // Uncorked, with what it held replaced.
    void resume() override { restart(); }
    bool can_restart() const override { return true; }
    void restart() override;

private:
    PulseAudioStream(uint32_t rate_hz, uint32_t period_samples, Fill fill);
    bool connect(std::string& error);
    // Waits, the loop's lock held, until `ready` or `failed` says so; false on failure or timeout.
    template <typename Ready, typename Failed>
    bool wait_until(Ready ready, Failed failed);

    static void on_context_state(pa_context* context, void* self);
    static void on_stream_state(pa_stream* stream, void* self);
    static void on_write(pa_stream* stream, size_t byte_count, void* self);
    static void on_underflow(pa_stream* stream, void* self);

    // The loop's lock held: fills and writes at least `byte_count`, in whole periods.
    void write_periods(size_t byte_count, pa_seek_mode_t seek, uint32_t first_delay_samples, bool restarts);
    // How long from now until the next sample written is heard, in samples.
    uint32_t next_write_delay_samples();
    // The loop's lock held, from another thread: uncorks and waits until the server has.
    void uncork_and_wait();
    void hold_longer();

    uint32_t rate_hz_;
    uint32_t period_samples_;
    Fill fill_;
    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    pa_stream* stream_ = nullptr;
    std::atomic<bool> lost_{false};
    std::atomic<uint32_t> held_ms_{0};
    std::string server_name_;
    std::string negotiated_;

    // The loop's lock guards these.
    bool corked_ = false;
    bool priority_asked_ = false;
    std::vector<float> samples_;
    // For when the server's timing is not known yet (just after connecting, or after a write
    // placed at its read point): when the first sample written since was heard, and how many.
    std::chrono::steady_clock::time_point written_since_;
    uint64_t written_since_samples_ = 0;
    uint32_t first_written_delay_samples_ = 0;
};
