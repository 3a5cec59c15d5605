// How fast the emulated PC runs the program: emulated seconds per second of CPU over one whole run
// with one utterance of the shipped voice at divisor 60 (start, key, speech, closing pause,
// Escape), side by side:
// - the machine alone;
// - the machine with the speaker synthesis taking every transition as it is made and giving out
//   a block of PCM every 10 ms of emulated time;
// - the recorder, called in-process as `facetalk record` would run it, writing all its outputs
//   (--wav, --gif, --frames) into a temporary directory;
// - the recorder as a user most often runs it: --wav and --gif of a run with two keys, six
//   emulated seconds.
#include "bench/program/program_run.hpp"
#include "platform/host/clock.hpp"
#include "platform/host/machine.hpp"
#include "platform/host/speaker_audio.hpp"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr uint16_t DIVISOR = 60;
constexpr uint64_t BLOCK_CLOCKS = PIT_CLOCK_HZ / 100;
constexpr const char* TWO_KEY_SCRIPT = "a@0.5 b@3 ESC@6";

int64_t start_seconds() {
    static const int64_t seconds = start_seconds_for_divisor(DIVISOR);
    return seconds;
}

// A run is a pure function of its inputs: every run of a key script emulates the same span as this one.
double emulated_seconds_of_run(const char* key_script) {
    enter_shipped_data_directory();
    Machine machine(MachineConfig{start_seconds(), 3});
    queue_keys(machine, key_script);
    machine.run_program();
    return seconds_from_clock_count(machine.now());
}

void report_speed(benchmark::State& state, const char* key_script = UTTERANCE_KEY_SCRIPT) {
    const double emulated_seconds = emulated_seconds_of_run(key_script);
    state.counters["emulated_s"] = emulated_seconds;
    state.counters["emulated_s_per_cpu_s"] =
        benchmark::Counter(emulated_seconds, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_MachineAlone(benchmark::State& state) {
    enter_shipped_data_directory();
    for (auto _ : state) {
        Machine machine(MachineConfig{start_seconds(), 3});
        queue_keys(machine);
        benchmark::DoNotOptimize(machine.run_program());
    }
    report_speed(state);
}
BENCHMARK(BM_MachineAlone)->Unit(benchmark::kMillisecond);

// Hands out the speaker's finished samples every BLOCK_CLOCKS, as a sound device would take them.
void take_blocks(Machine& machine, SpeakerAudio& audio, std::vector<float>& block, uint64_t clock_count) {
    machine.at(clock_count, [&machine, &audio, &block, clock_count] {
        block.clear();
        audio.render_until(clock_count, block);
        benchmark::DoNotOptimize(block.data());
        take_blocks(machine, audio, block, clock_count + BLOCK_CLOCKS);
    });
}

void BM_MachineWithSynthesis(benchmark::State& state) {
    enter_shipped_data_directory();
    std::vector<float> block;
    for (auto _ : state) {
        Machine machine(MachineConfig{start_seconds(), 3});
        queue_keys(machine);
        SpeakerAudio audio(machine.speaker);
        take_blocks(machine, audio, block, BLOCK_CLOCKS);
        benchmark::DoNotOptimize(machine.run_program());
        block.clear();
        audio.render_until(machine.now(), block);
        benchmark::DoNotOptimize(block.data());
    }
    report_speed(state);
}
BENCHMARK(BM_MachineWithSynthesis)->Unit(benchmark::kMillisecond);

void BM_RecordAllOutputs(benchmark::State& state) {
    enter_shipped_data_directory();
    const TemporaryDirectory outputs;
    std::filesystem::create_directory(outputs.path() / "frames");
    const std::vector<std::string> arguments = {
        "--time",   std::to_string(start_seconds()),       "--keys", UTTERANCE_KEY_SCRIPT,
        "--wav",    (outputs.path() / "run.wav").string(), "--gif",  (outputs.path() / "run.gif").string(),
        "--frames", (outputs.path() / "frames").string()};
    for (auto _ : state) {
        if (run_recorder(arguments) != 0) {
            state.SkipWithError("the recorder failed");
            break;
        }
    }
    report_speed(state);
}
BENCHMARK(BM_RecordAllOutputs)->Unit(benchmark::kMillisecond);

void BM_RecordWavAndGif(benchmark::State& state) {
    enter_shipped_data_directory();
    const TemporaryDirectory outputs;
    const std::vector<std::string> arguments = {
        "--time", std::to_string(start_seconds()),       "--keys", TWO_KEY_SCRIPT,
        "--wav",  (outputs.path() / "run.wav").string(), "--gif",  (outputs.path() / "run.gif").string()};
    for (auto _ : state) {
        if (run_recorder(arguments) != 0) {
            state.SkipWithError("the recorder failed");
            break;
        }
    }
    report_speed(state, TWO_KEY_SCRIPT);
}
BENCHMARK(BM_RecordWavAndGif)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
