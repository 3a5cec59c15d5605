// Measures the window where the sound server takes its samples: types keys into the focused
// window through XTest and records the sink's monitor in 1 ms fragments, both on one clock.
//
//   key_to_sound [--listen] MONITOR_SOURCE KEY_COUNT KEY_INTERVAL_SECONDS RAW_FILE
//   key_to_sound --judge RAW_FILE
//
// --listen types nothing and records for as long as the keys would take: for another player of
// the same sound, judged by the same rule. --judge counts the dropouts of a recording already
// made (float, 48 kHz mono), such as a rendering that the server is then given to play.
// For each key whose sound begins after at least 50 ms of quiet at the server, the latency is the
// time from the key being sent to the X server to the arrival of the fragment holding the first
// sample of its sound: an upper bound of when the server's sink took that sample (the fragment
// leaves the server right after the sink rendered it). A dropout is a stretch of at least 2 ms in
// which the sound stands exactly still (the server's silence, or a held level), with sound on
// both sides of it. Everything recorded goes to RAW_FILE (float, 48 kHz mono).
#include "testing/monitor_recording.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr uint32_t RATE_HZ = 48'000;
constexpr float SOUND_LEVEL = 1e-3f;
constexpr size_t QUIET_BEFORE_KEY_SAMPLES = RATE_HZ / 20;
constexpr size_t DROPOUT_SAMPLES = RATE_HZ / 500;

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

double sounding_seconds(const std::vector<float>& sound) {
    const auto sounding =
        std::count_if(sound.begin(), sound.end(), [](float sample) { return std::fabs(sample) > SOUND_LEVEL; });
    return static_cast<double>(sounding) / RATE_HZ;
}

int judge(const char* path) {
    std::FILE* raw = std::fopen(path, "rb");
    if (raw == nullptr) {
        std::fprintf(stderr, "key_to_sound: cannot read %s\n", path);
        return 1;
    }
    std::vector<float> sound;
    float block[4096];
    for (size_t read = 0; (read = std::fread(block, sizeof(float), std::size(block), raw)) > 0;) {
        sound.insert(sound.end(), block, block + read);
    }
    const bool failed = std::ferror(raw) != 0;
    std::fclose(raw);
    if (failed) {
        std::fprintf(stderr, "key_to_sound: cannot read %s\n", path);
        return 1;
    }
    std::printf("%d dropouts in %.1f s (%.2f s of it sound)\n", dropouts(sound),
                static_cast<double>(sound.size()) / RATE_HZ, sounding_seconds(sound));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--judge") {
        return judge(argv[2]);
    }
    const bool listen = argc > 1 && std::string(argv[1]) == "--listen";
    if (listen) {
        --argc;
        ++argv;
    }
    if (argc != 5) {
        std::fprintf(stderr,
                     "usage: key_to_sound [--listen] MONITOR_SOURCE KEY_COUNT KEY_INTERVAL_SECONDS RAW_FILE\n"
                     "       key_to_sound --judge RAW_FILE\n");
        return 2;
    }
    const int key_count = std::atoi(argv[2]);
    const auto interval =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(std::atof(argv[3])));
    Display* display = listen ? nullptr : XOpenDisplay(nullptr);
    if (!listen && display == nullptr) {
        std::fprintf(stderr, "key_to_sound: no display\n");
        return 1;
    }
    const KeyCode key = listen ? 0 : XKeysymToKeycode(display, XK_x);
    std::optional<MonitorRecording> recording;
    try {
        recording.emplace("", argv[1]);
    } catch (const std::runtime_error& error) {
        std::fprintf(stderr, "key_to_sound: %s\n", error.what());
        return 1;
    }
    // The server sends a new recording its first samples only some 0.5 s after it starts: the
    // first key waits for them, so that it too has its quiet before it to be measured after.
    for (const Clock::time_point give_up = Clock::now() + std::chrono::seconds(5);
         recording->samples_by(Clock::now()) == 0 && Clock::now() < give_up;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));

    std::vector<Clock::time_point> sent;
    Clock::time_point next = Clock::now();
    for (int k = 0; k < key_count; ++k) {
        std::this_thread::sleep_until(next);
        next += interval;
        if (listen) {
            continue;
        }
        XTestFakeKeyEvent(display, key, True, CurrentTime);
        XFlush(display);
        sent.push_back(Clock::now());
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        XTestFakeKeyEvent(display, key, False, CurrentTime);
        XFlush(display);
        if (key_count > 20 && (k + 1) % 60 == 0) {
            std::fprintf(stderr, "key_to_sound: %d of %d keys\n", k + 1, key_count);
        }
    }
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const std::vector<float> sound = recording->samples();

    std::vector<double> latency_ms;
    for (const Clock::time_point key_sent : sent) {
        const size_t from = recording->samples_by(key_sent);
        if (from < QUIET_BEFORE_KEY_SAMPLES) continue;
        const bool quiet_before = std::all_of(sound.begin() + static_cast<ptrdiff_t>(from - QUIET_BEFORE_KEY_SAMPLES),
                                              sound.begin() + static_cast<ptrdiff_t>(from),
                                              [](float sample) { return std::fabs(sample) <= SOUND_LEVEL; });
        const auto onset = std::find_if(sound.begin() + static_cast<ptrdiff_t>(from), sound.end(),
                                        [](float sample) { return std::fabs(sample) > SOUND_LEVEL; });
        if (!quiet_before || onset == sound.end()) continue;
        const Clock::time_point heard = recording->arrival_of(static_cast<size_t>(onset - sound.begin()));
        latency_ms.push_back(std::chrono::duration<double, std::milli>(heard - key_sent).count());
    }
    if (listen) {
        std::printf("at the server: %d dropouts in %.1f s recorded (%.2f s of it sound)\n", dropouts(sound),
                    static_cast<double>(sound.size()) / RATE_HZ, sounding_seconds(sound));
    } else {
        std::printf(
            "at the server: %zu keys typed, %zu heard after quiet: key to sound median %.1f ms, 99th percentile "
            "%.1f ms, worst %.1f ms; %d dropouts in %.1f s recorded\n",
            sent.size(), latency_ms.size(), percentile(latency_ms, 0.5), percentile(latency_ms, 0.99),
            latency_ms.empty() ? NAN : *std::max_element(latency_ms.begin(), latency_ms.end()), dropouts(sound),
            static_cast<double>(sound.size()) / RATE_HZ);
    }
    if (std::FILE* raw = std::fopen(argv[4], "wb")) {
        std::fwrite(sound.data(), sizeof(float), sound.size(), raw);
        std::fclose(raw);
    }
    if (display != nullptr) {
        XCloseDisplay(display);
    }
    return 0;
}
