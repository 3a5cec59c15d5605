/*
 * Gathers timing samples from several threads under one mutex and turns them into a printed
 * report. The recording methods only append a number or update a counter, so their callers hold
 * the lock briefly; sorting and summing up wait until report. Audio periods are judged against the
 * one before, so audio_period and audio_resumed share the time of the last period.
 */
#include "app/window/run_stats.hpp"

#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace {

double milliseconds(RunStats::Clock::duration duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

double seconds_of(const timeval& time) {
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
}

// For an empty series all three stay 0. The median and p99 keep their sign, while max_magnitude
// drops it.
struct Summary {
    double median = 0;
    double p99 = 0;
    double max_magnitude = 0;
};

// Takes its own copy, because sorting must not reorder the members that the const report passes
// in.
Summary summarise(std::vector<double> values) {
    Summary summary;
    if (values.empty()) {
        return summary;
    }
    // Compares absolute values, so offsets of -12 and +5 ms give 12: a very early frame counts as
    // much as a very late one.
    for (const double value : values) {
        summary.max_magnitude = std::max(summary.max_magnitude, std::fabs(value));
    }
    std::sort(values.begin(), values.end());
    // With an even count this is the upper of the two middle values: of 4 values, index 2.
    summary.median = values[values.size() / 2];
    // Up to 100 values this is the largest one (100 * 99 / 100 = index 99); with 200 it is index
    // 198, the second largest.
    summary.p99 = values[std::min(values.size() - 1, values.size() * 99 / 100)];
    return summary;
}

}  // namespace

RunStats::RunStats() : started_(Clock::now()) {}

// Both lists grow under one lock, so they stay equally long and one key count serves for both.
void RunStats::key_heard(Clock::duration latency, double emulated_seconds) {
    const std::lock_guard lock(mutex_);
    key_latency_ms_.push_back(milliseconds(latency));
    key_emulated_ms_.push_back(emulated_seconds * 1000.0);
}

void RunStats::frame_presented(Clock::duration offset) {
    const std::lock_guard lock(mutex_);
    frame_offset_ms_.push_back(milliseconds(offset));
}

void RunStats::audio_period(Clock::time_point taken_at, bool underrun, Clock::duration waited) {
    const std::lock_guard lock(mutex_);
    // The first period, and the first after audio_resumed, has no predecessor and so gives no gap.
    if (last_period_) {
        longest_between_periods_ = std::max(longest_between_periods_, taken_at - *last_period_);
    }
    last_period_ = taken_at;
    ++audio_periods_;
    underruns_ += underrun ? 1 : 0;
    // Shorter than this the device did not wait: it only looked.
    periods_waited_for_ += waited > std::chrono::microseconds(50) ? 1 : 0;
    longest_wait_ = std::max(longest_wait_, waited);
}

// Forgets the last period so that the deliberate pause is not reported as the longest gap; it has
// to come before the next audio_period.
void RunStats::audio_resumed() {
    const std::lock_guard lock(mutex_);
    last_period_.reset();
}

void RunStats::set_audio_description(std::string description) {
    const std::lock_guard lock(mutex_);
    audio_description_ = std::move(description);
}

// Holds the lock until everything is printed, so the figures belong together, and a thread that
// records meanwhile waits.
void RunStats::report(std::FILE* out) const {
    const std::lock_guard lock(mutex_);
    const double wall_seconds = std::chrono::duration<double>(Clock::now() - started_).count();
    rusage usage = {};
    getrusage(RUSAGE_SELF, &usage);
    const double cpu_seconds = seconds_of(usage.ru_utime) + seconds_of(usage.ru_stime);

    const Summary latency = summarise(key_latency_ms_);
    const Summary emulated = summarise(key_emulated_ms_);
    const Summary offset = summarise(frame_offset_ms_);
    std::fprintf(out, "facetalk --stats, measured in this run of %.1f s\n  (%s):\n", wall_seconds,
                 audio_description_.c_str());
    std::fprintf(out,
                 "  key to first sound: %zu keys, median %.1f ms, 99th percentile %.1f ms, worst %.1f ms\n"
                 "    (from the window receiving the key event to the moment the first sample of the speaker's\n"
                 "    first change after the stroke is heard; keys pressed while the program still spoke are\n"
                 "    not counted; of it, the emulated PC's own time from stroke to change: median %.2f ms)\n",
                 key_latency_ms_.size(), latency.median, latency.p99, latency.max_magnitude, emulated.median);
    std::fprintf(out,
                 "  screen vs sound: %zu frames, offset median %+.1f ms, 99th percentile %+.1f ms, worst |%.1f| ms\n"
                 "    (the time a changed frame was presented minus the time the audio of its moment was due\n"
                 "    to be heard; positive: the picture comes late)\n",
                 frame_offset_ms_.size(), offset.median, offset.p99, offset.max_magnitude);
    std::fprintf(out,
                 "  underruns: %llu in %llu audio periods (a period the emulated PC had not filled in time);\n"
                 "    the longest time between two periods the device took: %.1f ms; the device waited for the\n"
                 "    emulated PC to cover %llu periods, at most %.2f ms\n",
                 static_cast<unsigned long long>(underruns_), static_cast<unsigned long long>(audio_periods_),
                 milliseconds(longest_between_periods_), static_cast<unsigned long long>(periods_waited_for_),
                 milliseconds(longest_wait_));
    std::fprintf(out, "  CPU: %.2f s user+system in %.1f s, %.2f %% of one core (getrusage, all threads)\n",
                 cpu_seconds, wall_seconds, wall_seconds > 0 ? 100.0 * cpu_seconds / wall_seconds : 0.0);
}
