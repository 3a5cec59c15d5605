#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/host/dc_blocker.hpp"
#include "platform/host/speaker_step_table.hpp"
#include "platform/host/speaker_transition.hpp"

// The speaker line made audible: 48 kHz mono PCM, as floats, from the line's level changes.
//
// Each change adds the band-limited step of speaker_step_table.hpp at its exact clock, so the
// pulse carrier and its harmonics stay where they are instead of folding into the audible band;
// the sum then passes the DC blocker. Nothing else is added: the output is silent until the line
// first changes and fades to silence after it last does.
//
// Timing: the output is the line delayed by LATENCY_SAMPLES. Sample j is the line as heard at
// clock (j - LATENCY_SAMPLES) * PIT_CLOCK_HZ / OUTPUT_RATE_HZ.
//
// Gain: a change of the line from 0 to 1 is a step of STEP_AMPLITUDE in the output. The DC
// blocker subtracts a weighted mean of the past, so its output stays within the width of the
// band-limited line's range, and no pulse train can stretch that beyond the kernel's absolute
// area (1.975): the output stays within +-0.99, nothing clips at full scale 1.0. A pulse train set
// against the kernel's lobes reaches about +-0.74; speech stays near +-0.6.
//
// Streaming: give the changes in clock order as the machine makes them; render_until(C) appends
// every sample that no change at clock C or later can alter, which is every sample j with
// j * PIT_CLOCK_HZ <= C * OUTPUT_RATE_HZ. The samples are the same however the calls are chunked.
class SpeakerSynth {
public:
    static constexpr uint32_t OUTPUT_RATE_HZ = speaker_step::OUTPUT_RATE_HZ;
    static constexpr int LATENCY_SAMPLES = speaker_step::TAP_COUNT / 2;
    static constexpr double STEP_AMPLITUDE = 0.5;

    // The vector units that add the table's rows into the output. Every width gives the same
    // samples to the bit; the machine's widest is the fastest, the others are there to check that.
    enum class VectorWidth { baseline, avx2, avx512 };
    static VectorWidth widest_vector_width();
    static bool runs_here(VectorWidth width);

    // Throws std::invalid_argument for a width this processor lacks.
    explicit SpeakerSynth(VectorWidth width = widest_vector_width());

    // The number of samples that are final once the clock has reached `clock_count`.
    static uint64_t final_sample_count(uint64_t clock_count);

    // Throws std::invalid_argument for a level other than 0 or 1, or a clock count before an
    // earlier change or an earlier render_until. A change to the level the line already has is
    // no change.
    void add_transition(const SpeakerTransition& transition);

    // The clock of the latest transition given, if any.
    std::optional<uint64_t> latest_transition_clock_count() const { return latest_transition_clock_count_; }

    // Appends the samples that have become final to `output`; returns how many.
    size_t render_until(uint64_t clock_count, std::vector<float>& output);

private:
    // One change of the line, weighed: the rows it interpolates between, their weights, and the
    // first output sample it changes.
    struct WeightedEdge {
        // The two weights apart, so that the compiler stores them separately: the pass reads them
        // separately, and a value loaded from half of a wider store waits for that store to reach
        // the cache. The row after `here` is the next one (speaker_synth.cpp lays them out).
        uint64_t first_sample = 0;
        double weight_here = 0.0;
        const double* here = nullptr;
        double weight_next = 0.0;
    };

    void add_edge(const WeightedEdge& edge);
    // add_transition's rarer path, for incoming_ after held_: adds them, or adds held_ and holds
    // incoming_ when the two are not of one pulse.
    [[gnu::noinline]] void add_held_and_incoming();
    // The two edges of one pulse in one pass: `earlier` changes its first sample `first` samples
    // after next_sample_, `later` `offset` samples after that; pending_ has room for PAIR_SPAN.
    [[gnu::always_inline]] inline void add_pulse(const WeightedEdge& earlier, const WeightedEdge& later, size_t first,
                                                 size_t offset);
    // Makes pending_ hold `reach` samples from pending_start_ on.
    void make_room_for(size_t reach);

    struct RowAdders {
        void (*add_rows)(double* target, const double* here, double weight_here, double weight_next) = nullptr;
        void (*add_row_pairs)(double* target, const double* first_here, double first_weight_here,
                              double first_weight_next, const double* second_here, double second_weight_here,
                              double second_weight_next) = nullptr;
    };

    RowAdders rows_adders_;
    const double* rows_ = nullptr;  // the table's rows, laid out for the additions (speaker_synth.cpp)
    uint8_t level_ = 0;
    uint64_t earliest_clock_count_ = 0;  // no change may come before this
    uint64_t next_sample_ = 0;           // index of the next sample to emit
    // Step increments for samples next_sample_ onwards: pending_[pending_start_ + k] for sample
    // next_sample_ + k, k < pending_count_; zero everywhere else, ready for the next edges.
    std::vector<double> pending_;
    size_t pending_start_ = 0;
    size_t pending_count_ = 0;
    // The latest edge, weighed but not yet added, while has_held_: the next edge decides whether
    // the two go in together, in one pass, as the two edges of one pulse a few samples apart do.
    // Added before any sample it changes is emitted. incoming_ carries the next edge to the rarer
    // path, add_held_and_incoming.
    WeightedEdge held_;
    WeightedEdge incoming_;
    // Away from earliest_clock_count_, which gets the same value: side by side, the two went out
    // as one 16-byte store that the next edge's 8-byte load then had to pick apart.
    std::optional<uint64_t> latest_transition_clock_count_;
    bool has_held_ = false;
    DcBlocker dc_blocker_{OUTPUT_RATE_HZ};
};
