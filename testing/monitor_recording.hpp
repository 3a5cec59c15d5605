// What a sound server's sink plays, recorded from its monitor in 1 ms fragments, each stamped with
// the moment it arrived: on the same clock as the keys a test or a tool types, so that the
// arrival of the fragment holding a sound's first sample bounds when the sink took it.
#pragma once

#include <pulse/simple.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class MonitorRecording {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr uint32_t RATE_HZ = 48'000;

    // Records `source` (SINK.monitor) of `server` (empty: the one the environment names); throws
    // std::runtime_error when it cannot.
    MonitorRecording(const std::string& server, const std::string& source);
    ~MonitorRecording();
    MonitorRecording(const MonitorRecording&) = delete;
    MonitorRecording& operator=(const MonitorRecording&) = delete;

    // How many samples had arrived by `moment`.
    size_t samples_by(Clock::time_point moment) const;
    // When the fragment holding `sample` arrived (Clock::time_point::max(): not yet).
    Clock::time_point arrival_of(size_t sample) const;
    std::vector<float> samples() const;

private:
    struct Fragment {
        size_t end_sample;
        Clock::time_point arrived;
    };

    void read();

    pa_simple* stream_ = nullptr;
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;
    std::vector<float> samples_;
    std::vector<Fragment> fragments_;
    std::thread reader_;
};
