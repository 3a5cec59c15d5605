// The sound's way out, and the clock the whole window runs by: a queue of 48 kHz mono samples
// that the audio device takes period by period. Without an audio device a clock takes them at
// the same pace and they go nowhere, so the program still runs at real speed; when the device
// goes away (its sound server died) that clock takes over, and every second the device is looked
// for again.
//
// The emulation thread pushes samples; the device's thread takes them and notifies the Wakeup,
// which is what lets the emulation move on. A period the queue cannot fill yet is the machine's
// to cover at once: the device asks for it (demanded_sample_count) and waits for it, a bounded
// time. What the machine lately failed to cover in that time is the jitter it keeps ahead by.
//
// The time each sample is heard is estimated from the moment its period was asked for plus the
// delay the device gives for it.
//
// Idle (nothing sounds, no key awaits its sound: the emulation says so), the queue holds silence
// far ahead and the emulation is woken only when a good part of it is gone; a device whose thread SDL
// runs for it parks that thread in the callback, a device that can restart stops asking, and the
// clock takes the silence in long steps. When idleness ends (a key), the silence still queued is
// skipped, so the key is heard in the very next period; the emulated time thereby jumped ahead is
// given back during later idleness, a quarter of each idle step, so that the emulated PC keeps
// real time on average. A device that can restart also drops what it holds of a stillness when
// a key comes (the fading level after an utterance): the key is not heard behind it.
#pragma once

#include "app/window/audio_device.hpp"
#include "app/window/priority_inheriting_mutex.hpp"
#include "app/window/run_stats.hpp"
#include "app/window/wakeup.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class AudioOutput {
public:
    using Clock = std::chrono::steady_clock;
    using Say = std::function<void(const std::string&)>;
    static constexpr uint32_t RATE_HZ = 48'000;
    static constexpr uint32_t PERIOD_SAMPLES = 192;  // 4 ms
    static constexpr size_t QUEUE_SAMPLES = 16384;
    // How far ahead the machine runs while idle, and the clock's steps then.
    static constexpr uint64_t IDLE_LEAD_SAMPLES = RATE_HZ / 10;
    static constexpr size_t IDLE_STEP_SAMPLES = IDLE_LEAD_SAMPLES / 2;

    // Opens the default audio device, or runs the silent clock; `say` gets what a user must know
    // (no device, the device gone, the device back), once each time it happens.
    AudioOutput(Wakeup& wakeup, RunStats& stats, Say say);
    ~AudioOutput();
    AudioOutput(const AudioOutput&) = delete;
    AudioOutput& operator=(const AudioOutput&) = delete;

    // --- the emulation thread ---
    // Appends samples to the queue; false when they do not fit (they are dropped).
    bool push(const std::vector<float>& samples);
    uint64_t pushed_sample_count() const { return pushed_.load(); }
    // Samples the device has taken so far: the audio clock.
    uint64_t taken_sample_count() const { return taken_.load(); }
    // The end of the period the device is waiting for (or last waited for).
    uint64_t demanded_sample_count() const { return demanded_.load(); }
    // How many samples the device lately found missing when it could wait no longer (a decaying
    // maximum).
    uint64_t jitter_samples() const { return jitter_samples_.load(); }
    // Reports the key's latency to the statistics when the device takes sample `index`.
    void watch_for_sample(uint64_t index, Clock::time_point key_arrived, double emulated_seconds);
    // No more samples come: an empty queue from now on is the end, not an underrun.
    void finish();
    // Idle or not (see above); on leaving idleness, the silence queued so far is skipped.
    void set_idle(bool idle);
    // A key comes: idleness ends, and what the device holds of a stillness is dropped.
    void key_typed();
    bool idle() const { return idle_.load(); }

    // --- any thread ---
    Clock::time_point heard_time(uint64_t sample_index) const;
    // True when the sample was in the silence last skipped as idleness ended: never heard.
    bool skipped(uint64_t sample_index) const;
    // Waits until the device has taken everything pushed, at most `longest`.
    void drain(Clock::duration longest) const;
    // Fades what is playing down to silence over a few milliseconds (no click), then stops.
    void fade_out_and_stop();

private:
    struct Watch {
        uint64_t sample_index;
        Clock::time_point key_arrived;
        double emulated_seconds;
    };

    // The device's side: fills `count` samples, the first heard `delay` from now (unknown: as
    // the last); underruns hold the last sample's level.
    void take(float* output, size_t count, std::optional<Clock::duration> delay, bool restarts);
    // The clock's step while idle: takes silence, waits for nothing.
    void take_idle_step(size_t count);
    // Skips the silence queued before idleness ended, and what the device dropped when it
    // restarted (or gives that again, when it was not still); returns the new first sample to
    // take. `first_delay`: when the first sample the device asks for now is heard.
    uint64_t skip_unheard(uint64_t first, bool restarts, Clock::duration first_delay);
    // The last still sample before the first that moves from `from` on (`end`: none before it).
    uint64_t first_move_after(uint64_t from, uint64_t end) const;
    // Of `count` samples due, how many to take from the queue: fewer while idle time is owed.
    size_t due_from_queue(size_t count);
    // Records that the period starting at `first`, of which `from_queue` came from the queue,
    // was asked for at `asked`, and reports the keys heard in it.
    void period_taken(Clock::time_point asked, uint64_t first, uint64_t from_queue,
                      std::optional<Clock::duration> delay);
    // Wakes the emulation unless it is idle and has enough queued.
    void wake_emulation_if_low();
    // From the device's thread: takes only while that device is the clock.
    void take_from_device(const AudioDevice::Period& period);
    // The device's thread waits here while idle, for as long as idleness lasts.
    void park_device();
    // Or the device stops asking while idle (pauses_while_idle): true when it is to be paused;
    // the clock thread pauses it, and resumes it when idleness ends.
    bool pause_device();
    // The clock thread: the silent clock while there is no device, and the device's keeper.
    void run_clock();
    bool open_device(std::string& error);
    // The device has gone: closed, and the silent clock takes over.
    void lose_device(std::unique_lock<std::mutex>& lock);
    // The sample heard at this moment, as far as the last period tells; timing_mutex_ held.
    uint64_t heard_now_locked() const;
    void use_clock(const std::string& description, Clock::duration delay);

    Wakeup& wakeup_;
    RunStats& stats_;
    Say say_;
    std::vector<float> queue_ = std::vector<float>(QUEUE_SAMPLES, 0.0f);
    // The emulation thread's: the last sample pushed that moved from the one before.
    float last_pushed_level_ = 0.0f;
    uint64_t last_moving_pushed_ = 0;
    std::atomic<uint64_t> pushed_{0};
    std::atomic<uint64_t> taken_{0};
    std::atomic<uint64_t> demanded_{0};
    std::atomic<uint64_t> jitter_samples_{0};
    std::atomic<bool> finished_{false};
    std::atomic<bool> fading_{false};
    std::atomic<bool> silent_{false};
    std::atomic<bool> idle_{false};
    // The first sample after the silence to skip (0: none).
    std::atomic<uint64_t> skip_to_{0};

    // The device waiting for the machine to cover its period.
    std::mutex fill_mutex_;
    std::condition_variable filled_;
    std::atomic<bool> device_waiting_{false};

    // Whoever takes (one at a time) owns these.
    float last_level_ = 0.0f;
    float fade_gain_ = 1.0f;
    double decaying_shortfall_samples_ = 0.0;
    uint64_t owed_idle_samples_ = 0;  // skipped, to be given back while idle
    uint64_t last_moving_taken_ = 0;
    // What the device dropped ended on this level: what follows starts from it.
    std::optional<float> seam_level_;
    bool periods_paused_ = false;     // the device was parked, or the clock took idle steps

    // Shared with the window thread, which reads the timing for each frame.
    mutable PriorityInheritingMutex timing_mutex_;
    Clock::time_point period_taken_at_{};
    uint64_t period_first_sample_ = 0;
    Clock::duration device_delay_{};
    uint64_t skipped_from_ = 0;
    uint64_t skipped_to_ = 0;
    std::deque<Watch> watches_;

    // The clock thread's own, but for the flags the device's thread reads.
    std::unique_ptr<AudioDevice> device_;
    std::atomic<bool> device_is_clock_{false};
    std::atomic<bool> device_parks_{false};
    std::atomic<bool> device_pauses_{false};
    std::atomic<bool> device_restarts_{false};
    std::atomic<uint32_t> device_restart_lead_samples_{0};
    // Guards stopping_ and parked_; whoever changes them, or idle_, notifies.
    std::mutex state_mutex_;
    std::condition_variable state_changed_;
    bool stopping_ = false;
    bool parked_ = false;  // the device's thread waits in park_device, or the device paused; the clock takes
    bool device_paused_ = false;    // parked_ by pausing the device: to be resumed
    bool device_inactive_ = false;  // the clock thread has paused it
    bool restart_wanted_ = false;
    std::thread clock_thread_;
};
