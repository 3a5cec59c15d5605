/*
 * Feeds timed level changes of a one-bit speaker line to SpeakerSynth and checks the float samples
 * that come out. Accuracy is measured as an in-band signal-to-noise ratio against a separately
 * rendered oracle. Determinism, vector widths and chunking are instead compared byte for byte,
 * since those must not alter a single bit. Each synth is driven in clock order: changes are added,
 * then render_until appends samples to a vector, and a change earlier than the rendered clock is
 * refused. Further tests cover the DC blocker by itself, refused input and the loudest pulse
 * pattern.
 */
#include "platform/host/speaker_synth.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <random>
#include <span>
#include <stdexcept>

#include "platform/host/clock.hpp"
#include "testing/band_snr.hpp"
#include "testing/speaker_oracle.hpp"
#include "testing/utterance_line.hpp"

namespace {

// The cast comes before the division so that the fractional part of the ratio is kept; edge
// positions are computed from it.
constexpr double CLOCKS_PER_SAMPLE = static_cast<double>(PIT_CLOCK_HZ) / SpeakerSynth::OUTPUT_RATE_HZ;
// 50 ms of rest before an utterance and, below, 500 ms after it: band_snr_db pads with silence, so
// both signals should start and end quiet.
constexpr uint64_t LEAD_CLOCKS = PIT_CLOCK_HZ / 20;
constexpr uint64_t TAIL_CLOCKS = PIT_CLOCK_HZ / 2;
// Reached: 102 to 108 dB for the test voice at divisors 50 to 70.
constexpr double ORACLE_SNR_BOUND_DB = 95.0;

// The one-shot form: every change is queued before a single render call. The streaming test takes
// its bytes as the reference for any other way of splitting the work.
std::vector<float> synthesise(std::span<const SpeakerTransition> transitions, uint64_t end_clock_count) {
    SpeakerSynth synth;
    for (const SpeakerTransition& transition : transitions) synth.add_transition(transition);
    std::vector<float> output;
    synth.render_until(end_clock_count, output);
    return output;
}

// Stricter than comparing floats with ==, which takes 0.0 and -0.0 as equal. The size test comes
// first so that memcmp cannot read beyond the shorter vector.
bool same_bytes(const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

// The parameter is the timer divisor, that is, the number of clocks each voice sample lasts.
class SynthesisAgainstOracle : public ::testing::TestWithParam<uint16_t> {};

TEST_P(SynthesisAgainstOracle, ErrorStaysFarBelowTheSignalFrom20HzTo20kHz) {
    const std::vector<uint8_t> voice = make_test_voice(HEARD_SAMPLE_COUNT);
    const UtteranceLine line = utterance_line(voice, GetParam(), LEAD_CLOCKS);
    // Rendering goes on past the restored port so that the last edges can ring out and decay
    // before the comparison ends.
    const uint64_t end_clock_count = line.end_clock_count + TAIL_CLOCKS;

    const std::vector<float> oracle = render_oracle(line.transitions, end_clock_count);
    const std::vector<float> synthesis = render_synthesis_aligned(line.transitions, end_clock_count);
    // Fatal on purpose: band_snr_db throws std::invalid_argument for signals of different lengths.
    ASSERT_EQ(oracle.size(), synthesis.size());
    const double snr_db = band_snr_db(oracle, synthesis, SpeakerSynth::OUTPUT_RATE_HZ, 20.0, 20'000.0);
    RecordProperty("snr_db", std::to_string(snr_db));
    EXPECT_GE(snr_db, ORACLE_SNR_BOUND_DB);
}

INSTANTIATE_TEST_SUITE_P(Divisors, SynthesisAgainstOracle, ::testing::Values(50, 60, 70));

// Puts one rising edge on the line and leaves it high, so the output shows the step response
// alone: exact zeros, then the table's increments, then the DC blocker's decay.
TEST(IsolatedStep, RingsOnlyWithinTheTableThenFadesToSilence) {
    // An edge between two output samples, not on one.
    constexpr uint64_t edge_clock_count = PIT_CLOCK_HZ / 10 + 7;
    constexpr uint64_t end_clock_count = edge_clock_count + PIT_CLOCK_HZ;
    const std::vector<SpeakerTransition> step = {{edge_clock_count, 1}};
    const std::vector<float> output = synthesise(step, end_clock_count);

    // Output before this index must be exactly zero. The edge may alter samples from here on, for
    // INCREMENT_COUNT samples.
    const size_t first_touched = SpeakerSynth::final_sample_count(edge_clock_count);
    const size_t first_after_table = first_touched + speaker_step::INCREMENT_COUNT;
    // The checks below read the sample at first_after_table and at least the one after it.
    ASSERT_GT(output.size(), first_after_table + 1);
    for (size_t j = 0; j < first_touched; ++j) ASSERT_EQ(output[j], 0.0f) << "sample " << j;

    // Past the table only the DC blocker is left: a plain exponential fall, no ringing.
    const double pole = std::exp(-2.0 * std::numbers::pi * DcBlocker::CORNER_HZ / SpeakerSynth::OUTPUT_RATE_HZ);
    // Starts one later because each sample is compared with its predecessor, which must itself lie
    // past the table. The tolerance is relative, about 2.5 float epsilons, so the loop stops at
    // 1e-30, well above the point near 1.2e-38 where floats lose precision.
    for (size_t j = first_after_table + 1; j < output.size() && output[j - 1] > 1e-30f; ++j) {
        ASSERT_NEAR(output[j], pole * output[j - 1], 3e-7 * output[j - 1]) << "sample " << j;
    }
    // The edge's place on the output axis, fraction included and shifted by the synth's latency.
    // The decay is counted from there, so the expected level is the step amplitude times the pole
    // to the power of the samples elapsed.
    const double edge_sample =
        static_cast<double>(edge_clock_count) / CLOCKS_PER_SAMPLE + SpeakerSynth::LATENCY_SAMPLES;
    const double since_edge = static_cast<double>(first_after_table) - edge_sample;
    EXPECT_NEAR(output[first_after_table], SpeakerSynth::STEP_AMPLITUDE * std::pow(pole, since_edge), 1e-3);
    EXPECT_LT(std::fabs(output.back()), 1e-6f);

    // The oracle's resampler sees its input end high: leave out its last tenth of a second.
    const std::vector<float> oracle = render_oracle(step, end_clock_count);
    const std::vector<float> aligned = render_synthesis_aligned(step, end_clock_count);
    // Both signals are cut to the same length, as band_snr_db requires.
    const size_t compared = oracle.size() - SpeakerSynth::OUTPUT_RATE_HZ / 10;
    EXPECT_GE(band_snr_db(std::span(oracle).first(compared), std::span(aligned).first(compared),
                          SpeakerSynth::OUTPUT_RATE_HZ, 20.0, 20'000.0),
              ORACLE_SNR_BOUND_DB);
}

// Each call builds its own synth, so a result that depended on uninitialised or shared state could
// differ here.
TEST(Determinism, TheSameLineGivesTheSameBytes) {
    const UtteranceLine line = utterance_line(make_test_voice(HEARD_SAMPLE_COUNT), 50, LEAD_CLOCKS);
    const uint64_t end_clock_count = line.end_clock_count + TAIL_CLOCKS;
    const std::vector<float> first = synthesise(line.transitions, end_clock_count);
    const std::vector<float> second = synthesise(line.transitions, end_clock_count);
    EXPECT_TRUE(same_bytes(first, second));
}

// A line of random pulses: gaps of 1 to 300 clocks, so that both edges of a pulse fall within a
// few samples of each other (added as a pair) or farther apart (added alone), at every phase.
std::vector<SpeakerTransition> random_line(unsigned seed, size_t transition_count) {
    // The standard fixes mt19937's sequence for a given seed, and the plain remainder below keeps
    // the gaps the same with every library, so a failing line can be reproduced.
    std::mt19937 random(seed);
    std::vector<SpeakerTransition> transitions;
    uint64_t clock_count = LEAD_CLOCKS;
    uint8_t level = 0;
    for (size_t i = 0; i < transition_count; ++i) {
        clock_count += 1 + random() % 300;
        // Flipping from 0 makes the first entry a rise and each entry a real change; an even
        // transition_count leaves the line low at the end.
        level ^= 1;
        transitions.push_back({clock_count, level});
    }
    return transitions;
}

// Rendered a block every 10 ms of the clock, as the machine's front ends take it.
std::vector<float> synthesise_in_blocks(SpeakerSynth& synth, std::span<const SpeakerTransition> transitions,
                                        uint64_t end_clock_count) {
    constexpr uint64_t block_clocks = PIT_CLOCK_HZ / 100;
    std::vector<float> output;
    uint64_t next_block_clock_count = block_clocks;
    for (const SpeakerTransition& transition : transitions) {
        // Blocks ending at or before the change are rendered first, and the one containing it
        // waits. With a change at 2.5 blocks, blocks 1 and 2 are rendered, then the change is
        // added. Rendering block 3 earlier would make add_transition refuse the change.
        for (; next_block_clock_count <= transition.clock_count; next_block_clock_count += block_clocks) {
            synth.render_until(next_block_clock_count, output);
        }
        synth.add_transition(transition);
    }
    synth.render_until(end_clock_count, output);
    return output;
}

TEST(VectorWidths, EveryWidthThisProcessorHasGivesTheBaselineBytes) {
    struct Line {
        const char* name;
        std::vector<SpeakerTransition> transitions;
    };
    const std::vector<uint8_t> voice = make_test_voice(3'000);
    std::vector<Line> lines;
    for (const int divisor : {20, 54, 97, 130}) {
        lines.push_back({"utterance", utterance_line(voice, static_cast<uint16_t>(divisor), LEAD_CLOCKS).transitions});
    }
    for (const unsigned seed : {1u, 2u}) lines.push_back({"random pulses", random_line(seed, 20'000)});

    // The skip comes after the lines are built but before any rendering, as the baseline would
    // only be compared with itself.
    if (SpeakerSynth::widest_vector_width() == SpeakerSynth::VectorWidth::baseline) {
        GTEST_SKIP() << "this processor has no wider vector units to compare with the baseline";
    }
    for (const Line& line : lines) {
        // The end is taken from the last change, so a line must not be empty.
        const uint64_t end_clock_count = line.transitions.back().clock_count + TAIL_CLOCKS;
        SpeakerSynth baseline(SpeakerSynth::VectorWidth::baseline);
        const std::vector<float> expected = synthesise_in_blocks(baseline, line.transitions, end_clock_count);
        for (const auto width : {SpeakerSynth::VectorWidth::avx2, SpeakerSynth::VectorWidth::avx512}) {
            // A width the processor lacks must be refused by the constructor. The loop then moves
            // on, because running such a synth is not possible here.
            if (!SpeakerSynth::runs_here(width)) {
                EXPECT_THROW(SpeakerSynth{width}, std::invalid_argument);
                continue;
            }
            SpeakerSynth wider(width);
            EXPECT_TRUE(same_bytes(expected, synthesise_in_blocks(wider, line.transitions, end_clock_count)))
                << line.name << " of " << line.transitions.size() << " changes, width " << static_cast<int>(width);
        }
    }
}

TEST(Streaming, AnyChunkingAndRepeatedLevelsGiveTheOneShotBytes) {
    const UtteranceLine line = utterance_line(make_test_voice(3'000), 60, LEAD_CLOCKS);
    const uint64_t end_clock_count = line.end_clock_count + TAIL_CLOCKS;
    const std::vector<float> one_shot = synthesise(line.transitions, end_clock_count);

    for (const unsigned seed : {1u, 2u, 3u}) {
        std::mt19937 random(seed);
        SpeakerSynth synth;
        std::vector<float> chunked;
        // Never exceeds the clock of the change being handled, so the unsigned subtraction below
        // cannot wrap.
        uint64_t rendered_clock_count = 0;
        for (const SpeakerTransition& transition : line.transitions) {
            switch (random() % 4) {
            case 0:  // right up to the change, which is still allowed at that clock
                rendered_clock_count = transition.clock_count;
                synth.render_until(rendered_clock_count, chunked);
                break;
            case 1:  // part of the way, twice
                // The remainder of gap + 1 gives 0 to gap: a gap of 5 clocks advances by 0 to 5,
                // so the change itself is still accepted. The added 1 also avoids a remainder by
                // zero when the gap is 0. The repeated render must add nothing.
                rendered_clock_count += random() % (transition.clock_count - rendered_clock_count + 1);
                synth.render_until(rendered_clock_count, chunked);
                synth.render_until(rendered_clock_count, chunked);
                break;
            case 2:  // the line told its level again
                synth.add_transition(transition);
                break;
            // No render at all, so several changes can pile up before the next one.
            default: break;
            }
            synth.add_transition(transition);
        }
        synth.render_until(end_clock_count, chunked);
        EXPECT_TRUE(same_bytes(one_shot, chunked)) << "seed " << seed;
    }
}

TEST(DcBlocker, ASampleGivesTheSameOutputAloneOrInAStep) {
    // Steps of the line, rests and the small increments of a row's tails, in chunks of every
    // length: the outputs must not depend on where a chunk starts or ends.
    std::mt19937 random(7);
    std::uniform_real_distribution<double> change(-1.0, 1.0);
    std::vector<double> changes(4'000, 0.0);
    for (size_t i = 0; i < changes.size(); ++i) {
        // Indices 301 to 499 of each 500 stay zero, which makes rests of 199 samples in which the
        // blocker only decays.
        if (i % 500 > 300) continue;
        // Every third value is full size and the others are a billionth of it, so rounding
        // differences between the two paths have a chance to show.
        changes[i] = change(random) * (i % 3 == 0 ? 1.0 : 1e-9);
    }
    const double pole = std::exp(-2.0 * std::numbers::pi * DcBlocker::CORNER_HZ / SpeakerSynth::OUTPUT_RATE_HZ);

    DcBlocker alone(SpeakerSynth::OUTPUT_RATE_HZ);
    std::vector<double> one_by_one;
    double recursion = 0.0;
    for (const double value : changes) {
        one_by_one.push_back(alone.process_change(value));
        // The blocker written out as its plain one-pole recursion. It is matched only within a
        // tolerance, while the two ways of calling DcBlocker must agree bit for bit.
        recursion = value + pole * recursion;
        ASSERT_NEAR(one_by_one.back(), recursion, 1e-12 * (1.0 + std::fabs(recursion))) << "sample " << one_by_one.size();
    }

    DcBlocker chunked(SpeakerSynth::OUTPUT_RATE_HZ);
    std::vector<double> in_chunks;
    for (size_t at = 0; at < changes.size();) {
        // Chunks are 1 to 9 samples long, the last one cut at the end of the data.
        const size_t end = std::min(changes.size(), at + 1 + random() % 9);
        while (at < end) {
            // A whole step is taken only when the blocker stands at a step boundary and the chunk
            // still holds enough samples; otherwise samples go in singly until both hold.
            if (chunked.at_step_start() && at + DcBlocker::STEP_SAMPLES <= end) {
                DcBlocker::Step step;
                std::copy_n(changes.begin() + static_cast<ptrdiff_t>(at), DcBlocker::STEP_SAMPLES, step.begin());
                for (const double output : chunked.process_changes(step)) in_chunks.push_back(output);
                at += DcBlocker::STEP_SAMPLES;
            } else {
                in_chunks.push_back(chunked.process_change(changes[at++]));
            }
        }
    }
    // Guards the memcmp below, which reads one_by_one.size() values from both vectors.
    ASSERT_EQ(in_chunks.size(), one_by_one.size());
    EXPECT_EQ(std::memcmp(in_chunks.data(), one_by_one.data(), one_by_one.size() * sizeof(double)), 0);
}

// Each rule gets its own synth, so one refusal cannot hide another. A change at exactly the
// rendered clock is accepted, and it also shows that a refused change leaves the synth usable.
TEST(Transitions, OutOfOrderOrInvalidAreRefused) {
    SpeakerSynth bad_level;
    EXPECT_THROW(bad_level.add_transition({1'000, 2}), std::invalid_argument);

    SpeakerSynth backwards;
    backwards.add_transition({1'000, 1});
    EXPECT_THROW(backwards.add_transition({999, 0}), std::invalid_argument);

    SpeakerSynth rendered;
    std::vector<float> output;
    rendered.render_until(2'000, output);
    EXPECT_THROW(rendered.add_transition({1'999, 1}), std::invalid_argument);
    EXPECT_NO_THROW(rendered.add_transition({2'000, 1}));
}

// The line set against the kernel's lobes around one output instant, after two seconds at the
// opposite level: as loud as a pulse train can make the output.
std::vector<SpeakerTransition> line_against_lobes(uint8_t rest_level, uint64_t centre_clock_count) {
    std::vector<SpeakerTransition> transitions;
    uint8_t level = rest_level;
    // The line starts low, so only a high rest level needs a change of its own, at clock 0 to give
    // the DC blocker time to settle.
    if (rest_level == 1) transitions.push_back({0, 1});
    const double half_span_clocks = speaker_step::TAP_COUNT / 2.0 * CLOCKS_PER_SAMPLE;
    const auto first = static_cast<uint64_t>(static_cast<double>(centre_clock_count) - half_span_clocks);
    const auto last = static_cast<uint64_t>(static_cast<double>(centre_clock_count) + half_span_clocks);
    for (uint64_t clock_count = first; clock_count <= last; ++clock_count) {
        const double offset_samples =
            std::fabs(static_cast<double>(clock_count) - static_cast<double>(centre_clock_count)) / CLOCKS_PER_SAMPLE;
        // The windowed sinc is positive within one sample of its centre, then alternates.
        const bool positive_lobe = static_cast<uint64_t>(offset_samples) % 2 == 0;
        // For rest level 0 the line is high on positive lobes, pushing the output up; for rest
        // level 1 it is low there and high on negative ones, pushing it down. An offset of 0.4
        // samples truncates to 0, a positive lobe, so the line is 1 or 0 respectively; 1.7
        // truncates to 1 and gives the opposite.
        const uint8_t wanted = positive_lobe == (rest_level == 0) ? 1 : 0;
        if (wanted != level) {
            level = wanted;
            transitions.push_back({clock_count, level});
        }
    }
    // Returns to rest one clock after the scanned span, which keeps the clocks increasing.
    if (level != rest_level) transitions.push_back({last + 1, rest_level});
    return transitions;
}

class PulseTrainAgainstTheKernel : public ::testing::TestWithParam<int> {};

TEST_P(PulseTrainAgainstTheKernel, StaysBelowFullScale) {
    constexpr uint64_t centre_clock_count = 2 * PIT_CLOCK_HZ;
    const std::vector<float> output =
        synthesise(line_against_lobes(static_cast<uint8_t>(GetParam()), centre_clock_count), 3 * PIT_CLOCK_HZ);
    float peak = 0.0f;
    // The magnitude is needed because a high rest level drives the output negative.
    for (const float value : output) peak = std::max(peak, std::fabs(value));
    // Without this lower bound, a pattern that missed the lobes would pass the full-scale check by
    // being quiet.
    EXPECT_GT(peak, 0.7f) << "the pattern should drive the output hard";
    EXPECT_LT(peak, 1.0f);
}

INSTANTIATE_TEST_SUITE_P(RestLevels, PulseTrainAgainstTheKernel, ::testing::Values(0, 1));

}  // namespace
