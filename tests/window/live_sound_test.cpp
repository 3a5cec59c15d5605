// The window's sound through a real sound server, heard where the server plays it: each utterance
// recorded from the sink's monitor must be the recorder's rendering of the same key at the same
// pitch, whole, on an idle machine and beside one busy process per core. Three ways a desktop
// takes it: PulseAudio and PipeWire (the program's own stream for each), and ALSA (the program's
// own stream into an ALSA device the test defines, which hands the sound to PulseAudio: no sound
// card here). And the program must live through the server going away and coming back.
#include "testing/band_snr.hpp"
#include "testing/scratch_directory.hpp"
#include "tests/window/desktop_session.hpp"
#include "tests/window/sound_server.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iostream>
#include <optional>
#include <thread>

namespace {

using namespace std::chrono_literals;

const std::string FACETALK = FACETALK_BINARY;
const std::filesystem::path SHIPPED_VOICE = FACETALK_SHIPPED_VOICE;
constexpr auto WINDOW_APPEARS = 20s;
constexpr auto PROGRAM_ENDS = 15s;
constexpr int RATE_HZ = SoundServer::RATE_HZ;
// Longer than the longest utterance (29,700 ticks at the slowest pitch: 1.73 s) and its fade.
constexpr auto KEY_INTERVAL = 2500ms;
constexpr double RECORDER_KEY_INTERVAL_SECONDS = 3.0;
constexpr float SOUND_LEVEL = 1e-3f;
constexpr size_t QUIET_BEFORE_ONSET_SAMPLES = RATE_HZ * 3 / 10;
constexpr size_t BEFORE_ONSET_SAMPLES = RATE_HZ / 20;
constexpr size_t UTTERANCE_SAMPLES = RATE_HZ * 2;
// A change this large from one sample to the next is the speaker driven, never the level it fades
// by while still.
constexpr float MOVING_STEP = 1e-2f;
// A hole heard as a click: the sound stopped (the server's silence, or a held level) this long.
constexpr size_t DROPOUT_SAMPLES = RATE_HZ / 500;
// An utterance heard whole: this close to the recorder's, at its level.
constexpr double LEAST_SNR_DB = 60.0;
constexpr double GAIN_TOLERANCE = 0.01;

// Where each utterance starts: the first sound after a stretch of quiet.
std::vector<size_t> onsets(const std::vector<float>& sound) {
    std::vector<size_t> found;
    size_t quiet = QUIET_BEFORE_ONSET_SAMPLES;
    for (size_t i = 0; i < sound.size(); ++i) {
        if (std::fabs(sound[i]) <= SOUND_LEVEL) {
            ++quiet;
            continue;
        }
        if (quiet >= QUIET_BEFORE_ONSET_SAMPLES) {
            found.push_back(i);
        }
        quiet = 0;
    }
    return found;
}

// The first sample from `from` on in which the speaker moves (SIZE_MAX: none).
size_t first_move(const std::vector<float>& sound, size_t from) {
    for (size_t i = std::max<size_t>(from, 1); i < sound.size(); ++i) {
        if (std::fabs(sound[i] - sound[i - 1]) > MOVING_STEP) return i;
    }
    return SIZE_MAX;
}

// The last sample in which the speaker moved (0: none).
size_t last_move(const std::vector<float>& sound) {
    for (size_t i = sound.size(); i-- > 1;) {
        if (std::fabs(sound[i] - sound[i - 1]) > MOVING_STEP) return i;
    }
    return 0;
}

std::string listed(const std::vector<size_t>& sample_indices) {
    std::string text;
    for (const size_t index : sample_indices) text += " " + std::to_string(static_cast<double>(index) / RATE_HZ) + " s";
    return text;
}

std::vector<float> utterance_at(const std::vector<float>& sound, size_t onset) {
    const size_t first = onset - std::min(onset, BEFORE_ONSET_SAMPLES);
    const size_t end = std::min(sound.size(), onset + UTTERANCE_SAMPLES);
    return {sound.begin() + static_cast<ptrdiff_t>(first), sound.begin() + static_cast<ptrdiff_t>(end)};
}

// Stretches of at least DROPOUT_SAMPLES in which `heard` stands still while `reference`, at the
// same place, moves.
int dropouts(const std::vector<float>& reference, const std::vector<float>& heard, ptrdiff_t delay) {
    int count = 0;
    size_t still = 0;
    size_t reference_still = 0;
    for (size_t i = 1; i < heard.size(); ++i) {
        still = heard[i] == heard[i - 1] ? still + 1 : 0;
        const ptrdiff_t r = static_cast<ptrdiff_t>(i) - delay;
        const bool reference_moves = r >= 1 && r < static_cast<ptrdiff_t>(reference.size()) &&
                                     reference[static_cast<size_t>(r)] != reference[static_cast<size_t>(r - 1)];
        reference_still = reference_moves ? 0 : reference_still + 1;
        if (still + 1 == DROPOUT_SAMPLES && reference_still + 1 < DROPOUT_SAMPLES) {
            ++count;
        }
    }
    return count;
}

struct UtteranceMatch {
    time_t seed = 0;
    double snr_db = 0.0;
    double gain = 0.0;
    double delay_samples = 0.0;
    int dropouts = 0;
};

std::ostream& operator<<(std::ostream& out, const UtteranceMatch& match) {
    return out << "(seed " << match.seed << ": " << match.snr_db << " dB, gain " << match.gain << ", delay "
               << match.delay_samples << " samples, " << match.dropouts << " dropouts)";
}

// How the window's sound reaches the server.
struct Route {
    std::string name;
    SoundServerKind server;
    std::string sdl_driver;
    // ALSA's configuration for the window: its default device.
    std::string alsa_configuration;
    // What the program's --stats say the sound went through.
    std::string played_through;
    // How idle the machine must be for what is heard to be the program's doing (see below).
    double least_idle_share = 0.5;
};

void PrintTo(const Route& route, std::ostream* out) { *out << route.name; }

const Route THROUGH_PULSEAUDIO = {"PulseAudio", SoundServerKind::pulseaudio, "pulseaudio", "",
                                  "PulseAudio stream of its own"};

class LiveSoundTest : public testing::Test {
protected:
    explicit LiveSoundTest(Route route)
        : route_(std::move(route)), directory_(scratch_.path()), server_(directory_ / "server", route_.server) {
        std::filesystem::copy_file(SHIPPED_VOICE, directory_ / "varkint.dat");
        if (!route_.alsa_configuration.empty()) {
            // Where ALSA looks for the user's configuration: the server's XDG_CONFIG_HOME.
            std::filesystem::create_directories(directory_ / "server" / "config" / "alsa");
            std::ofstream(directory_ / "server" / "config" / "alsa" / "asoundrc") << route_.alsa_configuration;
        }
    }

    // A failed test leaves what it worked with (the server's recording of its sink's monitor,
    // the program's --stats and messages, the recorder's reference, the server's log) under
    // failed-live-sound in the build's test directory, or the directory
    // FACETALK_KEEP_FAILED_LIVE_SOUND names, to be looked at afterwards: these failures are rare,
    // and a rerun does not bring them back.
    void TearDown() override {
        if (!HasFailure()) {
            return;
        }
        const char* chosen = std::getenv("FACETALK_KEEP_FAILED_LIVE_SOUND");
        const std::string keep = chosen != nullptr && *chosen != '\0' ? chosen : FAILED_LIVE_SOUND_KEPT;
        const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(test->test_suite_name()) + "." + test->name() + "." + std::to_string(std::time(nullptr));
        std::replace(name.begin(), name.end(), '/', '_');
        const std::filesystem::path kept = std::filesystem::path(keep) / name;
        size_t not_kept = 0;
        std::error_code error;
        for (auto entry = std::filesystem::recursive_directory_iterator(directory_, error);
             !error && entry != std::filesystem::recursive_directory_iterator(); entry.increment(error)) {
            if (!entry->is_regular_file()) {
                continue;  // the servers' sockets
            }
            const std::filesystem::path copy = kept / std::filesystem::relative(entry->path(), directory_);
            std::error_code copy_error;
            std::filesystem::create_directories(copy.parent_path(), copy_error);
            if (copy_error || !std::filesystem::copy_file(entry->path(), copy, copy_error)) {
                ++not_kept;
            }
        }
        std::cout << "what the failed test worked with is kept in " << kept.string();
        if (error || not_kept > 0) {
            std::cout << " (not all of it: " << (error ? error.message() : std::to_string(not_kept) + " files not copied") << ")";
        }
        std::cout << "\n";
    }

    std::unique_ptr<Process> start_window() {
        ProcessSetup setup;
        setup.arguments = {FACETALK, "--stats"};
        setup.directory = directory_;
        setup.stdout_file = directory_ / "stdout.txt";
        setup.stderr_file = directory_ / "stderr.txt";
        setup.environment_changes = server_.client_environment();
        setup.environment_changes.insert(
            setup.environment_changes.end(),
            {desktop_.display_variable(), "SDL_AUDIODRIVER=" + route_.sdl_driver, "WAYLAND_DISPLAY"});
        return std::make_unique<Process>(setup);
    }

    std::string program_output() const {
        return "stderr: " + read_text(directory_ / "stderr.txt") + "\nstdout: " + read_text(directory_ / "stdout.txt");
    }

    // The recorder's sound of `key_count` keys, far apart, with the calendar time `seed`.
    std::vector<float> recorded_utterances(time_t seed, int key_count) {
        std::string keys;
        for (int key = 0; key < key_count; ++key) {
            keys += "x@" + std::to_string(1.0 + key * RECORDER_KEY_INTERVAL_SECONDS) + " ";
        }
        ProcessSetup setup;
        setup.arguments = {FACETALK, "record",
                           "--time", std::to_string(seed),
                           "--keys", keys + "ESC@" + std::to_string(1.0 + key_count * RECORDER_KEY_INTERVAL_SECONDS),
                           "--wav",  "reference.wav"};
        setup.directory = directory_;
        EXPECT_EQ(run_to_end(setup, 60s), 0) << "the recorder failed";
        return read_wav_samples(directory_ / "reference.wav");
    }

    // Types `key_count` keys into a window on this server and returns what the server played.
    // The window seeds its pitches from the calendar second it started in: `seeds` gets the
    // seconds it can have been.
    std::vector<float> heard_keys(int key_count, bool beside_busy_cores, std::vector<time_t>& seeds) {
        if (route_.server == SoundServerKind::pipewire) {
            server_.start_profiling();
        }
        server_.start_recording();
        const time_t started = std::time(nullptr);
        const auto process = start_window();
        const auto window = desktop_.find_window("facetalk", WINDOW_APPEARS);
        EXPECT_TRUE(window) << "no window; " << program_output();
        if (!window) {
            return {};
        }
        for (time_t second = started; second <= std::time(nullptr); ++second) {
            seeds.push_back(second);
        }
        std::optional<BusyCores> busy;
        if (beside_busy_cores) {
            busy.emplace();
        }
        std::this_thread::sleep_for(500ms);
        for (int key = 0; key < key_count; ++key) {
            EXPECT_TRUE(desktop_.type_key(*window, "x"));
            std::this_thread::sleep_for(KEY_INTERVAL);
        }
        EXPECT_TRUE(desktop_.type_key(*window, "Escape"));
        EXPECT_EQ(process->wait_for_exit(PROGRAM_ENDS), 0) << program_output();
        busy.reset();
        std::vector<float> heard = server_.stop_recording();
        if (route_.server == SoundServerKind::pipewire) {
            profile_.emplace(server_.stop_profiling("facetalk"));
        }
        return heard;
    }

    // Through PipeWire: when, in the time the utterance starting at `onset` was heard, the
    // server's own thread was late (a hole then is the server's, whatever the program does), in
    // seconds into the recording.
    std::optional<double> server_late_during(size_t onset) const {
        if (!profile_ || !profile_->first_other_node_seconds()) {
            return std::nullopt;
        }
        // The recording's first sample is of about the first cycle its node ran in.
        const double recording_start = *profile_->first_other_node_seconds();
        constexpr double MARGIN_SECONDS = 0.05;
        const std::optional<double> late = profile_->server_late_between(
            recording_start + static_cast<double>(onset) / RATE_HZ - MARGIN_SECONDS,
            recording_start + static_cast<double>(onset + UTTERANCE_SAMPLES) / RATE_HZ + MARGIN_SECONDS);
        return late ? std::optional<double>(*late - recording_start) : std::nullopt;
    }

    std::string graph_summary() const {
        if (!profile_) {
            return "";
        }
        size_t server_late = 0;
        size_t program_late = 0;
        for (const GraphProfile::Cycle& cycle : profile_->cycles()) {
            server_late += cycle.server_late ? 1 : 0;
            program_late += cycle.program_late ? 1 : 0;
        }
        return "; at the server's graph: " + std::to_string(profile_->cycles().size()) + " cycles, the server's own thread late in " +
               std::to_string(server_late) + ", the program's node alone late in " + std::to_string(program_late);
    }

    // Each heard utterance against the recorder's, for the seed that matches best.
    std::vector<UtteranceMatch> compare_with_recorder(const std::vector<float>& heard, int key_count,
                                                      const std::vector<time_t>& seeds) {
        std::vector<UtteranceMatch> best;
        for (const time_t seed : seeds) {
            const std::vector<float> reference = recorded_utterances(seed, key_count);
            const std::vector<size_t> heard_onsets = onsets(heard);
            const std::vector<size_t> reference_onsets = onsets(reference);
            if (heard_onsets.size() != static_cast<size_t>(key_count) ||
                reference_onsets.size() != heard_onsets.size()) {
                ADD_FAILURE() << heard_onsets.size() << " utterances heard (at" << listed(heard_onsets) << ") and "
                              << reference_onsets.size() << " recorded for " << key_count << " keys";
                return {};
            }
            std::vector<UtteranceMatch> matches;
            for (size_t k = 0; k < heard_onsets.size(); ++k) {
                const std::vector<float> expected = utterance_at(reference, reference_onsets[k]);
                const std::vector<float> got = utterance_at(heard, heard_onsets[k]);
                const AlignedSnr aligned = aligned_band_snr(expected, got, RATE_HZ, 20.0, 20'000.0);
                matches.push_back(
                    {seed, aligned.snr_db, aligned.gain, aligned.delay_samples, dropouts(expected, got, 0)});
            }
            const auto worst = [](const std::vector<UtteranceMatch>& all) {
                double lowest = INFINITY;
                for (const UtteranceMatch& match : all) lowest = std::min(lowest, match.snr_db);
                return all.empty() ? -INFINITY : lowest;
            };
            if (worst(matches) > worst(best)) {
                best = matches;
            }
        }
        return best;
    }

    void expect_every_utterance_whole(bool beside_busy_cores) {
        constexpr int KEYS = 4;
        std::vector<time_t> seeds;
        const std::vector<float> heard = heard_keys(KEYS, beside_busy_cores, seeds);
        ASSERT_FALSE(heard.empty()) << "nothing recorded from the server";
        const std::vector<UtteranceMatch> matches = compare_with_recorder(heard, KEYS, seeds);
        ASSERT_EQ(matches.size(), static_cast<size_t>(KEYS));
        const std::vector<size_t> heard_onsets = onsets(heard);
        std::string not_judged;
        size_t not_judged_count = 0;
        for (size_t k = 0; k < matches.size(); ++k) {
            const bool whole = matches[k].dropouts == 0 && matches[k].snr_db >= LEAST_SNR_DB &&
                               std::fabs(matches[k].gain - 1.0) <= GAIN_TOLERANCE;
            const std::optional<double> late = whole ? std::nullopt : server_late_during(heard_onsets[k]);
            if (late) {
                ++not_judged_count;
                not_judged += " " + std::to_string(k) + " (the server's thread late " + std::to_string(*late) +
                              " s into the recording) " + testing::PrintToString(matches[k]);
                continue;
            }
            EXPECT_EQ(matches[k].dropouts, 0) << "utterance " << k << " " << matches[k] << graph_summary();
            EXPECT_GE(matches[k].snr_db, LEAST_SNR_DB) << "utterance " << k << " " << matches[k] << graph_summary();
            EXPECT_NEAR(matches[k].gain, 1.0, GAIN_TOLERANCE) << "utterance " << k << " " << matches[k];
        }
        if (!not_judged.empty()) {
            std::cout << "not whole, but not judged, as the sound server itself was late while they were heard:" << not_judged
                      << graph_summary() << "\n";
        }
        if (not_judged_count == matches.size()) {
            GTEST_SKIP() << "the sound server itself was late in every utterance";
        }
        const std::string stats = read_text(directory_ / "stdout.txt");
        EXPECT_NE(stats.find(route_.played_through), std::string::npos) << stats;
    }

    const Route route_;
    ScratchDirectory scratch_;
    const std::filesystem::path directory_;
    DesktopSession desktop_;
    SoundServer server_;
    std::optional<GraphProfile> profile_;
};

// Beside the test (and its own busy processes), nothing else should be running: on a machine
// that others already keep busy, the sound server's own threads come late by milliseconds (its
// sink then plays silence whatever the program does), and what is heard is that machine.
#define SKIP_ON_A_MACHINE_OTHERS_KEEP_BUSY()                                            \
    if (const double idle = idle_share(1000ms); idle < route_.least_idle_share) {       \
        GTEST_SKIP() << "the machine is already busy (" << static_cast<int>(100 * idle) \
                     << " % idle): what is heard would be that load, not the program";  \
    }

class LiveSoundThrough : public LiveSoundTest, public testing::WithParamInterface<Route> {
protected:
    LiveSoundThrough() : LiveSoundTest(GetParam()) {}
};

TEST_P(LiveSoundThrough, EveryUtteranceIsHeardWholeOnAnIdleMachine) {
    SKIP_ON_A_MACHINE_OTHERS_KEEP_BUSY();
    expect_every_utterance_whole(false);
}

class LiveSoundBesideBusyCores : public LiveSoundThrough {};

TEST_P(LiveSoundBesideBusyCores, EveryUtteranceIsHeardWholeBesideABusyProcessPerCore) {
    SKIP_ON_A_MACHINE_OTHERS_KEEP_BUSY();
    expect_every_utterance_whole(true);
}

const Route THROUGH_PIPEWIRE = {"PipeWire", SoundServerKind::pipewire, "pipewire", "", "'pipewire'"};
// ALSA's default device handing the sound to PulseAudio, as ALSA's own configuration can.
const Route THROUGH_ALSA = {"Alsa", SoundServerKind::pulseaudio, "alsa",
                            "pcm.!default { type pulse }\nctl.!default { type pulse }\n", "ALSA stream of its own"};
const auto ROUTE_NAME = [](const testing::TestParamInfo<Route>& info) { return info.param.name; };

INSTANTIATE_TEST_SUITE_P(Servers, LiveSoundThrough, testing::Values(THROUGH_PULSEAUDIO, THROUGH_ALSA), ROUTE_NAME);
INSTANTIATE_TEST_SUITE_P(Servers, LiveSoundBesideBusyCores, testing::Values(THROUGH_PULSEAUDIO, THROUGH_ALSA),
                         ROUTE_NAME);

// Through the program's own stream, in cycles of 5.3 ms. Now and then this machine wakes even a
// real-time thread milliseconds late; when it is the server's own, PipeWire's graph plays a cycle
// of silence (or several, as its timer catches up) whatever the program does: an utterance heard
// with such a hole is reported, not judged, when PipeWire's profiler shows the server's thread late
// while it was heard.
class LiveSoundThroughPipeWire : public LiveSoundTest {
protected:
    LiveSoundThroughPipeWire() : LiveSoundTest(THROUGH_PIPEWIRE) {}
};

TEST_F(LiveSoundThroughPipeWire, EveryUtteranceIsHeardWholeOnAnIdleMachine) {
    SKIP_ON_A_MACHINE_OTHERS_KEEP_BUSY();
    expect_every_utterance_whole(false);
}

TEST_F(LiveSoundThroughPipeWire, EveryUtteranceIsHeardWholeBesideABusyProcessPerCore) {
    SKIP_ON_A_MACHINE_OTHERS_KEEP_BUSY();
    expect_every_utterance_whole(true);
}

class LiveSound : public LiveSoundThrough {
protected:
    // The server killed `after_key` after a key, and started again a few seconds later: the program
    // says once that the sound went away and once that it is back, a key then is heard, and
    // Escape ends it with status 0.
    void expect_the_sound_back_after_the_server_went_away(std::chrono::milliseconds after_key,
                                                          bool key_while_gone);
};

class LiveSoundAfterAnUtterance : public LiveSoundThrough {
protected:
    // Types a key, and a second one `key_after` after the first one's utterance was heard to end:
    // the second must be heard within 15 ms of its press, and whole from its first sample.
    void expect_the_next_key_heard_at_once_and_whole(std::chrono::milliseconds key_after);
};

// A key typed just after an utterance, while the server still holds the level fading after it
// (the speaker's DC blocker takes some 95 ms down to -60 dB): heard at once, not behind what the
// server holds, and whole.
class LiveSoundKeyJustAfterAnUtterance : public LiveSoundAfterAnUtterance {};

TEST_P(LiveSoundKeyJustAfterAnUtterance, AKeyJustAfterItIsHeardAtOnceAndWhole) {
    SKIP_ON_A_MACHINE_OTHERS_KEEP_BUSY();
    expect_the_next_key_heard_at_once_and_whole(100ms);
}

INSTANTIATE_TEST_SUITE_P(Servers, LiveSoundKeyJustAfterAnUtterance, testing::Values(THROUGH_PULSEAUDIO, THROUGH_ALSA),
                         ROUTE_NAME);

// Long enough after it for the device to have stopped while idle: it starts afresh at the key,
// and the first milliseconds must not be lost to that start.
TEST_P(LiveSoundAfterAnUtterance, AKeyAfterIdlenessIsHeardAtOnceAndWhole) {
    SKIP_ON_A_MACHINE_OTHERS_KEEP_BUSY();
    expect_the_next_key_heard_at_once_and_whole(1500ms);
}

INSTANTIATE_TEST_SUITE_P(Servers, LiveSoundAfterAnUtterance, testing::Values(THROUGH_PULSEAUDIO, THROUGH_ALSA),
                         ROUTE_NAME);

void LiveSoundAfterAnUtterance::expect_the_next_key_heard_at_once_and_whole(std::chrono::milliseconds key_after) {
    constexpr auto STILL_AFTER_UTTERANCE = 60ms;  // longer than any pause inside one
    constexpr size_t BEFORE_ONSET_COMPARED_SAMPLES = RATE_HZ / 500;
    const std::unique_ptr<MonitorRecording> recording = server_.record_with_arrival_times();
    const time_t started = std::time(nullptr);
    const auto process = start_window();
    const auto window = desktop_.find_window("facetalk", WINDOW_APPEARS);
    ASSERT_TRUE(window) << "no window; " << program_output();
    std::vector<time_t> seeds;
    for (time_t second = started; second <= std::time(nullptr); ++second) seeds.push_back(second);
    std::this_thread::sleep_for(500ms);

    const auto first_key = desktop_.type_key_timed(*window, "x");
    ASSERT_TRUE(first_key);
    const size_t first_key_sample = recording->samples_by(*first_key);
    std::optional<size_t> utterance_end;
    for (const auto deadline = *first_key + 5s; !utterance_end && std::chrono::steady_clock::now() < deadline;) {
        std::this_thread::sleep_for(5ms);
        const std::vector<float> sound = recording->samples();
        const size_t moved = last_move(sound);
        if (moved > first_key_sample && sound.size() - moved >= static_cast<size_t>(RATE_HZ * STILL_AFTER_UTTERANCE / 1s)) {
            utterance_end = moved;
        }
    }
    ASSERT_TRUE(utterance_end) << "the first key's utterance was not heard to end";
    std::this_thread::sleep_until(recording->arrival_of(*utterance_end) + key_after);
    const auto second_key = desktop_.type_key_timed(*window, "x");
    ASSERT_TRUE(second_key);
    std::this_thread::sleep_for(KEY_INTERVAL);
    ASSERT_TRUE(desktop_.type_key(*window, "Escape"));
    EXPECT_EQ(process->wait_for_exit(PROGRAM_ENDS), 0) << program_output();

    const std::vector<float> heard = recording->samples();
    const size_t onset = first_move(heard, recording->samples_by(*second_key));
    ASSERT_NE(onset, SIZE_MAX) << "the second key was not heard";
    const double key_to_sound_ms =
        std::chrono::duration<double, std::milli>(recording->arrival_of(onset) - *second_key).count();
    EXPECT_LE(key_to_sound_ms, 15.0)
        << "typed "
        << std::chrono::duration<double, std::milli>(*second_key - recording->arrival_of(*utterance_end)).count()
        << " ms after the utterance was heard to end";

    // The second utterance from just before its onset: what lies before is the first one's tail.
    const std::vector<float> got(heard.begin() + static_cast<ptrdiff_t>(onset - BEFORE_ONSET_COMPARED_SAMPLES),
                                 heard.begin() + static_cast<ptrdiff_t>(std::min(heard.size(), onset + UTTERANCE_SAMPLES)));
    std::optional<UtteranceMatch> best;
    for (const time_t seed : seeds) {
        const std::vector<float> reference = recorded_utterances(seed, 2);
        const std::vector<size_t> reference_onsets = onsets(reference);
        ASSERT_EQ(reference_onsets.size(), 2u);
        const size_t reference_onset = first_move(reference, reference_onsets[1]);
        const std::vector<float> expected(
            reference.begin() + static_cast<ptrdiff_t>(reference_onset - BEFORE_ONSET_COMPARED_SAMPLES),
            reference.begin() + static_cast<ptrdiff_t>(std::min(reference.size(), reference_onset + UTTERANCE_SAMPLES)));
        const AlignedSnr aligned = aligned_band_snr(expected, got, RATE_HZ, 20.0, 20'000.0);
        const UtteranceMatch match{seed, aligned.snr_db, aligned.gain, aligned.delay_samples, dropouts(expected, got, 0)};
        if (!best || match.snr_db > best->snr_db) best = match;
    }
    ASSERT_TRUE(best);
    EXPECT_GE(best->snr_db, 60.0) << *best;
    EXPECT_EQ(best->dropouts, 0) << *best;
    EXPECT_NEAR(best->gain, 1.0, 0.01) << *best;
}

TEST_P(LiveSound, LivesThroughTheServerGoingAwayAndSpeaksWhenItIsBack) {
    // In the middle of the utterance, and a key spoken while it is gone, heard by nobody.
    expect_the_sound_back_after_the_server_went_away(400ms, true);
}

// While the program is idle, its device stopped: the loss must be seen then, not at the next key,
// which would then go unheard.
TEST_P(LiveSound, NoticesTheServerGoingAwayWhileIdle) { expect_the_sound_back_after_the_server_went_away(4s, false); }

void LiveSound::expect_the_sound_back_after_the_server_went_away(std::chrono::milliseconds after_key,
                                                                 bool key_while_gone) {
    const auto process = start_window();
    const auto window = desktop_.find_window("facetalk", WINDOW_APPEARS);
    ASSERT_TRUE(window) << "no window; " << program_output();
    ASSERT_TRUE(desktop_.type_key(*window, "x"));
    std::this_thread::sleep_for(after_key);
    server_.kill();
    std::this_thread::sleep_for(1500ms);
    if (key_while_gone) {
        ASSERT_TRUE(desktop_.type_key(*window, "x"));
    }
    std::this_thread::sleep_for(2s);
    server_.start();
    server_.start_recording();
    const auto said = [this](const std::string& text) {
        const std::string error = read_text(directory_ / "stderr.txt");
        size_t count = 0;
        for (size_t at = error.find(text); at != std::string::npos; at = error.find(text, at + 1)) ++count;
        return count;
    };
    // The program looks for the server again about once a second: back before the next key.
    std::this_thread::sleep_for(3s);
    EXPECT_EQ(said("sound is back"), 1u) << read_text(directory_ / "stderr.txt");
    ASSERT_TRUE(desktop_.type_key(*window, "x"));
    std::this_thread::sleep_for(KEY_INTERVAL);
    const std::vector<float> heard = server_.stop_recording();
    ASSERT_TRUE(desktop_.type_key(*window, "Escape"));
    EXPECT_EQ(process->wait_for_exit(PROGRAM_ENDS), 0) << program_output();

    EXPECT_EQ(onsets(heard).size(), 1u) << "no sound after the server came back";
    EXPECT_EQ(said("sound went away"), 1u) << read_text(directory_ / "stderr.txt");
    EXPECT_EQ(said("sound is back"), 1u) << read_text(directory_ / "stderr.txt");
}

INSTANTIATE_TEST_SUITE_P(Servers, LiveSound, testing::Values(THROUGH_PULSEAUDIO, THROUGH_PIPEWIRE, THROUGH_ALSA),
                         ROUTE_NAME);

}  // namespace
