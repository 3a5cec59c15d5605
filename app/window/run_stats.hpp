// What `facetalk --stats` measures while the window runs, from the three threads that see it:
// key to first sound (the audio side), screen against sound (the window side), underruns (the
// audio side) and the process's CPU time.
#pragma once

#include "app/window/priority_inheriting_mutex.hpp"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

class RunStats {
public:
    using Clock = std::chrono::steady_clock;

    RunStats();

    // A key's first speaker change heard `latency` after the key event arrived, of which
    // `emulated_seconds` passed in the emulated PC between the stroke and that change.
    void key_heard(Clock::duration latency, double emulated_seconds);
    // A frame presented `offset` after the moment it shows was heard (negative: early).
    void frame_presented(Clock::duration offset);
    // The audio device took a period at `taken_at`, and the queue could or could not fill it;
    // it waited `waited` for the machine to cover it.
    void audio_period(Clock::time_point taken_at, bool underrun, Clock::duration waited);
    // The device took no periods for a while on purpose (it was parked while idle).
    void audio_resumed();
    void set_audio_description(std::string description);

    void report(std::FILE* out) const;

private:
    // The audio side is a real-time thread; the window side is not.
    mutable PriorityInheritingMutex mutex_;
    Clock::time_point started_;
    std::vector<double> key_latency_ms_;
    std::vector<double> key_emulated_ms_;
    std::vector<double> frame_offset_ms_;
    uint64_t audio_periods_ = 0;
    uint64_t underruns_ = 0;
    std::optional<Clock::time_point> last_period_;
    Clock::duration longest_between_periods_{};
    uint64_t periods_waited_for_ = 0;
    Clock::duration longest_wait_{};
    std::string audio_description_;
};
