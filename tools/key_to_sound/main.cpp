// Measures the window where the sound server takes its samples: types keys into the focused
// window through XTest and records the sink's monitor in 1 ms fragments, both on one clock.
//
//   key_to_sound MONITOR_SOURCE KEY_COUNT KEY_INTERVAL_SECONDS RAW_FILE
//
// For each key whose sound begins after at least 50 ms of quiet at the server, the latency is the
// time from the key being sent to the X server to the arrival of the fragment holding the first
// sample of its sound: an upper bound of when the server's sink took that sample (the fragment
// leaves the server right after the sink rendered it). A dropout is a stretch of at least 2 ms in
// which the sound stands exactly still (the server's silence, or a held level), with sound on
// both sides of it. Everything recorded goes to RAW_FILE (float, 48 kHz mono).
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <pulse/error.h>
#include <pulse/simple.h>
#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr uint32_t RATE_HZ = 48'000;
constexpr size_t FRAGMENT_SAMPLES = RATE_HZ / 1000;
constexpr float SOUND_LEVEL = 1e-3f;
constexpr size_t QUIET_BEFORE_KEY_SAMPLES = RATE_HZ / 20;
constexpr size_t DROPOUT_SAMPLES = RATE_HZ / 500;

struct Fragment {
    size_t end_sample;
    Clock::time_point arrived;
};

class MonitorRecording {
public:
    explicit MonitorRecording(const char* source) {
        const pa_sample_spec recorded_format = {PA_SAMPLE_FLOAT32LE, RATE_HZ, 1};
        const pa_buffer_attr attributes = {static_cast<uint32_t>(-1), static_cast<uint32_t>(-1),
                                           static_cast<uint32_t>(-1), static_cast<uint32_t>(-1),
                                           static_cast<uint32_t>(FRAGMENT_SAMPLES * sizeof(float))};
        int error = 0;
        stream_ = pa_simple_new(nullptr, "key_to_sound", PA_STREAM_RECORD, source, "monitor", &recorded_format, nullptr,
                                &attributes, &error);
        if (stream_ == nullptr) {
            std::fprintf(stderr, "key_to_sound: cannot record %s: %s\n", source, pa_strerror(error));
            std::exit(1);
        }
        reader_ = std::thread([this] { read(); });
    }
    ~MonitorRecording() {
        stopping_ = true;
        reader_.join();
        pa_simple_free(stream_);
    }

    size_t samples_by(Clock::time_point moment) const {
        const std::lock_guard lock(mutex_);
        size_t end = 0;
        for (const Fragment& fragment : fragments_) {
            if (fragment.arrived > moment) break;
            end = fragment.end_sample;
        }
        return end;
    }
    Clock::time_point arrival_of(size_t sample) const {
        const std::lock_guard lock(mutex_);
        for (const Fragment& fragment : fragments_) {
            if (fragment.end_sample > sample) return fragment.arrived;
        }
        return Clock::time_point::max();
    }
    std::vector<float> samples() const {
        const std::lock_guard lock(mutex_);
        return samples_;
    }

private:
    void read() {
        // A reader woken late stamps its fragments late, and beside busy cores that lateness would
        // count as the program's: real time where the system grants it (the lowest priority).
        sched_param parameters = {};
        parameters.sched_priority = sched_get_priority_min(SCHED_FIFO);
        pthread_setschedparam(pthread_self(), SCHED_FIFO, &parameters);
        std::vector<float> fragment(FRAGMENT_SAMPLES);
        while (!stopping_) {
            int error = 0;
            if (pa_simple_read(stream_, fragment.data(), fragment.size() * sizeof(float), &error) < 0) {
                std::fprintf(stderr, "key_to_sound: recording failed: %s\n", pa_strerror(error));
                return;
            }
            const Clock::time_point arrived = Clock::now();
            const std::lock_guard lock(mutex_);
            samples_.insert(samples_.end(), fragment.begin(), fragment.end());
            fragments_.push_back({samples_.size(), arrived});
        }
    }

    pa_simple* stream_ = nullptr;
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;
    std::vector<float> samples_;
    std::vector<Fragment> fragments_;
    std::thread reader_;
};

double percentile(std::vector<double> values, double fraction) {
    if (values.empty()) return NAN;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<size_t>(fraction * static_cast<double>(values.size())))];
}

int dropouts(const std::vector<float>& sound) {
    int count = 0;
    size_t run_start = 0;
    for (size_t i = 1; i <= sound.size(); ++i) {
        if (i < sound.size() && sound[i] == sound[i - 1]) continue;
        const bool sound_around = run_start > 0 && i < sound.size() && std::fabs(sound[run_start - 1]) > SOUND_LEVEL &&
                                  std::fabs(sound[i]) > SOUND_LEVEL;
        count += i - run_start >= DROPOUT_SAMPLES && sound_around ? 1 : 0;
        run_start = i;
    }
    return count;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: key_to_sound MONITOR_SOURCE KEY_COUNT KEY_INTERVAL_SECONDS RAW_FILE\n");
        return 2;
    }
    const int key_count = std::atoi(argv[2]);
    const auto interval =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(std::atof(argv[3])));
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "key_to_sound: no display\n");
        return 1;
    }
    const KeyCode key = XKeysymToKeycode(display, XK_x);
    MonitorRecording recording(argv[1]);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));

    std::vector<Clock::time_point> sent;
    Clock::time_point next = Clock::now();
    for (int k = 0; k < key_count; ++k) {
        std::this_thread::sleep_until(next);
        XTestFakeKeyEvent(display, key, True, CurrentTime);
        XFlush(display);
        sent.push_back(Clock::now());
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        XTestFakeKeyEvent(display, key, False, CurrentTime);
        XFlush(display);
        next += interval;
        if (key_count > 20 && (k + 1) % 60 == 0) {
            std::fprintf(stderr, "key_to_sound: %d of %d keys\n", k + 1, key_count);
        }
    }
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const std::vector<float> sound = recording.samples();

    std::vector<double> latency_ms;
    for (const Clock::time_point key_sent : sent) {
        const size_t from = recording.samples_by(key_sent);
        if (from < QUIET_BEFORE_KEY_SAMPLES) continue;
        const bool quiet_before = std::all_of(sound.begin() + static_cast<ptrdiff_t>(from - QUIET_BEFORE_KEY_SAMPLES),
                                              sound.begin() + static_cast<ptrdiff_t>(from),
                                              [](float sample) { return std::fabs(sample) <= SOUND_LEVEL; });
        const auto onset = std::find_if(sound.begin() + static_cast<ptrdiff_t>(from), sound.end(),
                                        [](float sample) { return std::fabs(sample) > SOUND_LEVEL; });
        if (!quiet_before || onset == sound.end()) continue;
        const Clock::time_point heard = recording.arrival_of(static_cast<size_t>(onset - sound.begin()));
        latency_ms.push_back(std::chrono::duration<double, std::milli>(heard - key_sent).count());
    }
    std::printf(
        "at the server: %zu keys typed, %zu heard after quiet: key to sound median %.1f ms, 99th percentile "
        "%.1f ms, worst %.1f ms; %d dropouts in %.1f s recorded\n",
        sent.size(), latency_ms.size(), percentile(latency_ms, 0.5), percentile(latency_ms, 0.99),
        latency_ms.empty() ? NAN : *std::max_element(latency_ms.begin(), latency_ms.end()), dropouts(sound),
        static_cast<double>(sound.size()) / RATE_HZ);
    if (std::FILE* raw = std::fopen(argv[4], "wb")) {
        std::fwrite(sound.data(), sizeof(float), sound.size(), raw);
        std::fclose(raw);
    }
    XCloseDisplay(display);
    return 0;
}
