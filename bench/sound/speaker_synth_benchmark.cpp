// Speed of the speaker synthesis on one utterance of the test voice, fed as the machine feeds it
// (changes in clock order, a block of output taken every 10 ms of emulated time), beside the
// oracle that renders the same line per clock and resamples it with libsoxr.
#include <benchmark/benchmark.h>

#include "platform/host/clock.hpp"
#include "platform/host/speaker_synth.hpp"
#include "testing/speaker_oracle.hpp"
#include "testing/utterance_line.hpp"

namespace {

constexpr uint64_t LEAD_CLOCKS = PIT_CLOCK_HZ / 20;
constexpr uint64_t BLOCK_CLOCKS = PIT_CLOCK_HZ / 100;

UtteranceLine utterance_at(benchmark::State& state) {
    return utterance_line(make_test_voice(HEARD_SAMPLE_COUNT), static_cast<uint16_t>(state.range(0)), LEAD_CLOCKS);
}

void report(benchmark::State& state, const UtteranceLine& line) {
    state.counters["transitions"] = static_cast<double>(line.transitions.size());
    state.counters["emulated_s_per_cpu_s"] = benchmark::Counter(seconds_from_clock_count(line.end_clock_count),
                                                                benchmark::Counter::kIsIterationInvariantRate);
}

void BM_SpeakerSynthesis(benchmark::State& state) {
    const UtteranceLine line = utterance_at(state);
    std::vector<float> block;
    block.reserve(2 * SpeakerSynth::OUTPUT_RATE_HZ / 100);
    for (auto _ : state) {
        SpeakerSynth synth;
        uint64_t next_block_clock_count = BLOCK_CLOCKS;
        for (const SpeakerTransition& transition : line.transitions) {
            while (next_block_clock_count <= transition.clock_count) {
                block.clear();
                synth.render_until(next_block_clock_count, block);
                benchmark::DoNotOptimize(block.data());
                next_block_clock_count += BLOCK_CLOCKS;
            }
            synth.add_transition(transition);
        }
        block.clear();
        synth.render_until(line.end_clock_count, block);
        benchmark::DoNotOptimize(block.data());
    }
    report(state, line);
}
BENCHMARK(BM_SpeakerSynthesis)->Arg(50)->Arg(60)->Arg(70)->Unit(benchmark::kMillisecond);

void BM_OracleForComparison(benchmark::State& state) {
    const UtteranceLine line = utterance_at(state);
    for (auto _ : state) {
        const std::vector<float> output = render_oracle(line.transitions, line.end_clock_count);
        benchmark::DoNotOptimize(output.data());
    }
    report(state, line);
}
BENCHMARK(BM_OracleForComparison)->Arg(60)->Unit(benchmark::kMillisecond);

}  // namespace
