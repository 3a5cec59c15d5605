/*
 * Records a PulseAudio source on a background thread and keeps the samples with the arrival time
 * of each fragment. The constructor opens the stream and starts read(), which appends to samples_
 * and fragments_ under mutex_. The query methods take the same lock, so they can be called while
 * recording goes on.
 */
#include "testing/monitor_recording.hpp"

#include <pulse/error.h>
#include <pthread.h>
#include <sched.h>

#include <cstdio>
#include <stdexcept>

namespace {

// One millisecond of sound: 48000 / 1000 = 48 samples.
constexpr size_t FRAGMENT_SAMPLES = MonitorRecording::RATE_HZ / 1000;

}  // namespace

MonitorRecording::MonitorRecording(const std::string& server, const std::string& source) {
    const pa_sample_spec recorded_format = {PA_SAMPLE_FLOAT32LE, RATE_HZ, 1};
    // The value -1 leaves a field to the server. Only the fragment size is set, 48 * 4 = 192
    // bytes, to keep the server from delivering larger, later pieces.
    const pa_buffer_attr attributes = {static_cast<uint32_t>(-1), static_cast<uint32_t>(-1), static_cast<uint32_t>(-1),
                                       static_cast<uint32_t>(-1),
                                       static_cast<uint32_t>(FRAGMENT_SAMPLES * sizeof(float))};
    int error = 0;
    stream_ = pa_simple_new(server.empty() ? nullptr : server.c_str(), "monitor recording", PA_STREAM_RECORD,
                            source.c_str(), "monitor", &recorded_format, nullptr, &attributes, &error);
    if (stream_ == nullptr) {
        throw std::runtime_error("cannot record " + source + ": " + pa_strerror(error));
    }
    // Started last, since read() uses stream_ at once.
    reader_ = std::thread([this] { read(); });
}

MonitorRecording::~MonitorRecording() {
    // The reader looks at this flag between fragments, so join() waits for the read under way. The
    // stream can be freed only after that.
    stopping_ = true;
    reader_.join();
    pa_simple_free(stream_);
}

size_t MonitorRecording::samples_by(Clock::time_point moment) const {
    const std::lock_guard lock(mutex_);
    size_t end = 0;
    // Fragments are in order of arrival and end_sample is a running total: if those ending at 48
    // and 96 have arrived by `moment`, the answer is 96.
    for (const Fragment& fragment : fragments_) {
        if (fragment.arrived > moment) break;
        end = fragment.end_sample;
    }
    return end;
}

MonitorRecording::Clock::time_point MonitorRecording::arrival_of(size_t sample) const {
    const std::lock_guard lock(mutex_);
    for (const Fragment& fragment : fragments_) {
        // end_sample is exclusive, so sample 48 belongs to the second fragment.
        if (fragment.end_sample > sample) return fragment.arrived;
    }
    return Clock::time_point::max();
}

std::vector<float> MonitorRecording::samples() const {
    const std::lock_guard lock(mutex_);
    return samples_;
}

void MonitorRecording::read() {
    // A reader woken late stamps its fragments late, and beside busy cores that lateness would
    // count as the program's: real time where the system grants it (the lowest priority).
    sched_param parameters = {};
    parameters.sched_priority = sched_get_priority_min(SCHED_FIFO);
    // The result is ignored: without the permission the thread records at its normal priority.
    pthread_setschedparam(pthread_self(), SCHED_FIFO, &parameters);
    std::vector<float> fragment(FRAGMENT_SAMPLES);
    while (!stopping_) {
        int error = 0;
        if (pa_simple_read(stream_, fragment.data(), fragment.size() * sizeof(float), &error) < 0) {
            std::fprintf(stderr, "monitor recording failed: %s\n", pa_strerror(error));
            return;
        }
        // Stamped before the lock is taken, so that waiting for a query does not count as
        // lateness.
        const Clock::time_point arrived = Clock::now();
        const std::lock_guard lock(mutex_);
        samples_.insert(samples_.end(), fragment.begin(), fragment.end());
        fragments_.push_back({samples_.size(), arrived});
    }
}
