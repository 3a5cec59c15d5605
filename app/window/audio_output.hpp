// The sound's way out, and the clock the whole window runs by: a queue of 48 kHz mono samples
// that the audio device takes period by period. Without an audio device a clock takes them at
// the same pace and they go nowhere, so the program still runs at real speed.
//
// The emulation thread pushes samples; the device's thread takes them and notifies the Wakeup,
// which is what lets the emulation move on. The time each sample is heard is estimated from the
// moment its period was taken plus one period (SDL hands the device a period as the previous one
// starts to play).
#pragma once

#include "app/window/run_stats.hpp"
#include "app/window/wakeup.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class AudioOutput {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr uint32_t RATE_HZ = 48'000;
    static constexpr uint32_t PERIOD_SAMPLES = 192;  // 4 ms
    static constexpr size_t QUEUE_SAMPLES = 16384;

    // The default audio device; without one, the silent clock, and `warning` says why.
    static std::unique_ptr<AudioOutput> open(Wakeup& wakeup, RunStats& stats, std::string& warning);
    virtual ~AudioOutput() = default;

    // What plays the sound, for the statistics.
    virtual std::string description() const = 0;

    // --- the emulation thread ---
    // Appends samples to the queue; false when they do not fit (they are dropped).
    bool push(const std::vector<float>& samples);
    uint64_t pushed_sample_count() const { return pushed_.load(std::memory_order_acquire); }
    // Samples the device has taken so far: the audio clock.
    uint64_t taken_sample_count() const { return taken_.load(std::memory_order_acquire); }
    // Reports the key's latency to the statistics when the device takes sample `index`.
    void watch_for_sample(uint64_t index, Clock::time_point key_arrived, double emulated_seconds);
    // No more samples come: an empty queue from now on is the end, not an underrun.
    void finish() { finished_.store(true, std::memory_order_release); }

    // --- any thread ---
    Clock::time_point heard_time(uint64_t sample_index) const;
    // Waits until the device has taken everything pushed, at most `longest`.
    void drain(Clock::duration longest) const;
    // Fades what is playing down to silence over a few milliseconds (no click), then stops.
    void fade_out_and_stop();

protected:
    AudioOutput(Wakeup& wakeup, RunStats& stats, Clock::duration device_delay);
    // The device's side: fills `count` samples; underruns hold the last sample's level.
    void take(float* output, size_t count);
    void set_device_delay(Clock::duration delay) { device_delay_ = delay; }
    virtual void stop() = 0;

private:
    struct Watch {
        uint64_t sample_index;
        Clock::time_point key_arrived;
        double emulated_seconds;
    };

    Wakeup& wakeup_;
    RunStats& stats_;
    Clock::duration device_delay_;
    std::vector<float> queue_ = std::vector<float>(QUEUE_SAMPLES, 0.0f);
    std::atomic<uint64_t> pushed_{0};
    std::atomic<uint64_t> taken_{0};
    std::atomic<bool> finished_{false};
    std::atomic<bool> fading_{false};
    std::atomic<bool> silent_{false};

    // The device thread's own.
    float last_level_ = 0.0f;
    float fade_gain_ = 1.0f;

    mutable std::mutex timing_mutex_;
    Clock::time_point period_taken_at_{};
    uint64_t period_first_sample_ = 0;
    std::deque<Watch> watches_;
};
