#include "platform/host/speaker_synth.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>
#include <stdexcept>
#include <string>

#include "platform/host/clock.hpp"

// Only GCC on x86-64 compiles the wider widths (clang has no target pragma of this form, and other
// processors have only the baseline here).
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define FACETALK_WIDER_VECTORS 1
#else
#define FACETALK_WIDER_VECTORS 0
#endif

namespace {

// Clock counts become output positions as clock * SAMPLES_PER_RATIO / CLOCKS_PER_RATIO, in exact
// integer arithmetic so that no phase drifts however long the machine runs.
constexpr uint64_t RATE_GCD = std::gcd(PIT_CLOCK_HZ, uint64_t{SpeakerSynth::OUTPUT_RATE_HZ});
constexpr uint64_t SAMPLES_PER_RATIO = SpeakerSynth::OUTPUT_RATE_HZ / RATE_GCD;
constexpr uint64_t CLOCKS_PER_RATIO = PIT_CLOCK_HZ / RATE_GCD;

struct OutputPosition {
    uint64_t sample;           // the output sample at or before the clock
    uint64_t fraction_scaled;  // how far past it, in units of 1 / CLOCKS_PER_RATIO sample
};

OutputPosition output_position(uint64_t clock_count) {
    const uint64_t whole_ratios = clock_count / CLOCKS_PER_RATIO;
    const uint64_t rest_scaled = (clock_count % CLOCKS_PER_RATIO) * SAMPLES_PER_RATIO;
    return {whole_ratios * SAMPLES_PER_RATIO + rest_scaled / CLOCKS_PER_RATIO, rest_scaled % CLOCKS_PER_RATIO};
}

// Where an edge falls among the table's rows: the output sample at or before it, the row at or
// before it, and how far on towards the next row, in units of 1 / CLOCKS_PER_RATIO row.
struct EdgePlace {
    uint64_t sample;
    uint64_t phase;
    uint64_t between_phases_scaled;
};

constexpr uint64_t PHASES_PER_RATIO = SAMPLES_PER_RATIO * speaker_step::PHASE_COUNT;
// Up to here (some 29 days of emulated time) clock * PHASES_PER_RATIO fits in 64 bits, and one
// division by a constant places the edge; beyond, the clock is first split into whole ratios.
constexpr uint64_t ONE_DIVISION_CLOCK_LIMIT = UINT64_MAX / PHASES_PER_RATIO;

EdgePlace edge_place(uint64_t clock_count) {
    if (clock_count <= ONE_DIVISION_CLOCK_LIMIT) [[likely]] {
        const uint64_t phases_scaled = clock_count * PHASES_PER_RATIO;
        const uint64_t phases = phases_scaled / CLOCKS_PER_RATIO;
        return {phases / speaker_step::PHASE_COUNT, phases % speaker_step::PHASE_COUNT,
                phases_scaled % CLOCKS_PER_RATIO};
    }
    const OutputPosition position = output_position(clock_count);
    const uint64_t phase_scaled = position.fraction_scaled * speaker_step::PHASE_COUNT;
    return {position.sample, phase_scaled / CLOCKS_PER_RATIO, phase_scaled % CLOCKS_PER_RATIO};
}

// One edge's weighted rows added to one element. WebAssembly has no fused multiply-add, and a
// software one per element would make the page's synthesis some fifty times slower: there the
// products are rounded before they are added (its samples may differ from the other builds' in
// a double's last bits, far below what a 16-bit sample resolves).
inline double add_weighted(double target, double weight_here, double here, double weight_next, double next) {
#if defined(__wasm__)
    return target + (weight_here * here + weight_next * next);
#else
    return std::fma(weight_next, next, std::fma(weight_here, here, target));
#endif
}

// Two edges' increments in one pass, each element the first edge's then the second's, as two
// passes would add them. The second edge's rows are read from `offset` increments before their
// first, the first edge's on past their last: what lies there is zeros (see aligned_rows), whose
// weighted sum (+0 or -0) leaves a sum unchanged, since none of these sums is -0.
constexpr int MAX_PAIR_OFFSET = 3;
constexpr int PAIR_SPAN = (speaker_step::INCREMENT_COUNT + MAX_PAIR_OFFSET + 3) / 4 * 4;

// The table's rows as the additions read them: each row's increments start on a 64-byte boundary
// (a cache line, and an AVX-512 vector), followed by zeros up to the next row's. A pass over one
// edge's rows then loads whole aligned vectors, none straddling two cache lines: in the machine
// that is about a tenth of the synthesis' time, as the rows come from all over the table.
constexpr int ALIGNED_ROW_DOUBLES = 56;  // 7 cache lines
constexpr int ALIGNED_ROW_COUNT = speaker_step::PHASE_COUNT + 1;
constexpr int FIRST_ALIGNED_ROW_AT = 8;  // zeros before the first row
// Zeros after one row's increments, which are also the margin before the next row's.
constexpr int ROW_ZEROS = ALIGNED_ROW_DOUBLES - speaker_step::INCREMENT_COUNT;
static_assert(ALIGNED_ROW_DOUBLES * sizeof(double) % 64 == 0 && FIRST_ALIGNED_ROW_AT * sizeof(double) % 64 == 0);
static_assert(ROW_ZEROS >= PAIR_SPAN - speaker_step::INCREMENT_COUNT && ROW_ZEROS >= MAX_PAIR_OFFSET &&
              FIRST_ALIGNED_ROW_AT >= MAX_PAIR_OFFSET);

// Row p's increments at aligned_rows() + p * ALIGNED_ROW_DOUBLES. Laid out once per process from
// the table, the same doubles.
const double* aligned_rows() {
    alignas(64) static std::array<double, FIRST_ALIGNED_ROW_AT + ALIGNED_ROW_COUNT * ALIGNED_ROW_DOUBLES> doubles{};
    static const bool laid_out = [] {
        const speaker_step::Table& table = speaker_step::table();
        for (int row = 0; row < ALIGNED_ROW_COUNT; ++row) {
            std::copy_n(table[static_cast<size_t>(row)].increments(), speaker_step::INCREMENT_COUNT,
                        doubles.begin() + FIRST_ALIGNED_ROW_AT + row * ALIGNED_ROW_DOUBLES);
        }
        return true;
    }();
    static_cast<void>(laid_out);
    return doubles.data() + FIRST_ALIGNED_ROW_AT;
}

// The baseline: on x86-64 without fused multiply-adds in hardware, std::fma is the C library's
// correctly rounded one, slow but the same sums (see the speaker library's build options).
namespace baseline {
#include "platform/host/speaker_synth_rows.inc"
}  // namespace baseline

// The machine's wider vector units, chosen at run time where there are any: x86-64-v3 (AVX2 and
// fused multiply-adds, four doubles a vector) and x86-64-v4 (AVX-512, eight).
#if FACETALK_WIDER_VECTORS
#pragma GCC push_options
#pragma GCC target("arch=x86-64-v3")
namespace avx2 {
#include "platform/host/speaker_synth_rows.inc"
}  // namespace avx2
#pragma GCC pop_options
#pragma GCC push_options
#pragma GCC target("arch=x86-64-v4")
namespace avx512 {
#include "platform/host/speaker_synth_rows.inc"
}  // namespace avx512
#pragma GCC pop_options
#endif

SpeakerSynth::VectorWidth find_widest_vector_width() {
#if FACETALK_WIDER_VECTORS
    __builtin_cpu_init();
    if (__builtin_cpu_supports("x86-64-v4")) return SpeakerSynth::VectorWidth::avx512;
    if (__builtin_cpu_supports("x86-64-v3")) return SpeakerSynth::VectorWidth::avx2;
#endif
    return SpeakerSynth::VectorWidth::baseline;
}

// Out of line, so that the edges' common path does not set up the messages' strings.
[[noreturn, gnu::noinline, gnu::cold]] void reject(const SpeakerTransition& transition, uint64_t earliest_clock_count) {
    if (transition.level > 1) {
        throw std::invalid_argument("speaker line level " + std::to_string(transition.level) + " is neither 0 nor 1");
    }
    throw std::invalid_argument("speaker line change at clock " + std::to_string(transition.clock_count) +
                                " is earlier than clock " + std::to_string(earliest_clock_count) +
                                ", which the synthesis has already reached");
}

}  // namespace

uint64_t SpeakerSynth::final_sample_count(uint64_t clock_count) { return output_position(clock_count).sample + 1; }

SpeakerSynth::VectorWidth SpeakerSynth::widest_vector_width() {
    static const VectorWidth widest = find_widest_vector_width();
    return widest;
}

bool SpeakerSynth::runs_here(VectorWidth width) { return width <= widest_vector_width(); }

SpeakerSynth::SpeakerSynth(VectorWidth width) : rows_(aligned_rows()) {
    switch (width) {
    case VectorWidth::baseline: rows_adders_ = {baseline::add_weighted_rows, baseline::add_weighted_row_pairs}; break;
#if FACETALK_WIDER_VECTORS
    case VectorWidth::avx2: rows_adders_ = {avx2::add_weighted_rows, avx2::add_weighted_row_pairs}; break;
    case VectorWidth::avx512: rows_adders_ = {avx512::add_weighted_rows, avx512::add_weighted_row_pairs}; break;
#endif
    default: break;
    }
    if (!runs_here(width) || rows_adders_.add_rows == nullptr) {
        throw std::invalid_argument("this processor lacks the vector units the speaker synthesis was asked to use");
    }
}

inline void SpeakerSynth::add_pulse(const WeightedEdge& earlier, const WeightedEdge& later, size_t first,
                                    size_t offset) {
    // The pass runs on past the later edge's last increment into zeros beyond pending_count_,
    // which it leaves zero.
    pending_count_ = std::max(pending_count_, first + offset + speaker_step::INCREMENT_COUNT);
    rows_adders_.add_row_pairs(pending_.data() + pending_start_ + first, earlier.here, earlier.weight_here,
                               earlier.weight_next, later.here - offset, later.weight_here, later.weight_next);
}

void SpeakerSynth::add_transition(const SpeakerTransition& transition) {
    if (transition.level > 1 || transition.clock_count < earliest_clock_count_) [[unlikely]] {
        reject(transition, earliest_clock_count_);
    }
    earliest_clock_count_ = transition.clock_count;
    latest_transition_clock_count_ = transition.clock_count;
    if (transition.level == level_) return;
    level_ = transition.level;

    const EdgePlace place = edge_place(transition.clock_count);
    // The weights, direction times (1 - f) and f for f of the way on to the next row, with a
    // multiply where a divide would hold up everything that waits on the edge.
    const double direction = level_ == 1 ? 1.0 : -1.0;
    const double weight_next =
        static_cast<double>(place.between_phases_scaled) * (direction / static_cast<double>(CLOCKS_PER_RATIO));
    // The first increment lands on the sample after the one at or before the clock, which has not
    // been emitted: render_until only emits samples at or before the clock it was given.
    const double* here = rows_ + place.phase * ALIGNED_ROW_DOUBLES;
    const WeightedEdge edge = {place.sample + 1, direction - weight_next, here, weight_next};
    if (!has_held_) {
        held_ = edge;
        has_held_ = true;
        return;
    }
    // Every path from here ends in a tail call, so that the edge's common path needs no frame.
    const WeightedEdge& earlier = held_;
    const size_t first = static_cast<size_t>(earlier.first_sample - next_sample_);
    const size_t offset = static_cast<size_t>(edge.first_sample - earlier.first_sample);
    if (offset > MAX_PAIR_OFFSET || pending_start_ + first + PAIR_SPAN > pending_.size()) [[unlikely]] {
        incoming_ = edge;
        add_held_and_incoming();
        return;
    }
    has_held_ = false;
    add_pulse(earlier, edge, first, offset);
}

void SpeakerSynth::add_held_and_incoming() {
    const size_t offset = static_cast<size_t>(incoming_.first_sample - held_.first_sample);
    if (offset > MAX_PAIR_OFFSET) {
        add_edge(held_);
        held_ = incoming_;
        return;
    }
    has_held_ = false;
    const size_t first = static_cast<size_t>(held_.first_sample - next_sample_);
    make_room_for(first + PAIR_SPAN);
    add_pulse(held_, incoming_, first, offset);
}

void SpeakerSynth::add_edge(const WeightedEdge& edge) {
    const size_t first = static_cast<size_t>(edge.first_sample - next_sample_);
    const size_t reach = first + speaker_step::INCREMENT_COUNT;
    if (pending_start_ + reach > pending_.size()) {
        make_room_for(reach);
    }
    rows_adders_.add_rows(pending_.data() + pending_start_ + first, edge.here, edge.weight_here, edge.weight_next);
    pending_count_ = std::max(pending_count_, reach);
}

void SpeakerSynth::make_room_for(size_t reach) {
    // Moves the pending increments to the front, and grows the buffer if that is not enough: both
    // rarely, so that an edge costs only its additions. Everything before pending_start_ is zero
    // already (rendering clears what it takes), so only what the move leaves behind past its
    // destination needs clearing: at most pending_count_ elements, not the whole buffer.
    const size_t old_end = pending_start_ + pending_count_;
    std::copy(pending_.begin() + static_cast<ptrdiff_t>(pending_start_),
              pending_.begin() + static_cast<ptrdiff_t>(old_end), pending_.begin());
    std::fill(pending_.begin() + static_cast<ptrdiff_t>(std::max(pending_count_, pending_start_)),
              pending_.begin() + static_cast<ptrdiff_t>(old_end), 0.0);
    pending_start_ = 0;
    if (reach > pending_.size()) {
        pending_.resize(std::max(reach, 2 * pending_.size()), 0.0);
    }
}

size_t SpeakerSynth::render_until(uint64_t clock_count, std::vector<float>& output) {
    if (clock_count > earliest_clock_count_) earliest_clock_count_ = clock_count;
    const uint64_t final_count = final_sample_count(earliest_clock_count_);
    if (final_count <= next_sample_) return 0;
    if (has_held_ && held_.first_sample < final_count) {
        add_edge(held_);
        has_held_ = false;
    }
    const size_t count = static_cast<size_t>(final_count - next_sample_);

    const size_t start = output.size();
    output.resize(start + count);
    const size_t from_pending = std::min(count, pending_count_);
    // The filter's state in a local: the compiler cannot tell that the increments do not overlap
    // it, and would store it back at every sample.
    double* increments = pending_.data() + pending_start_;
    float* samples = output.data() + start;
    DcBlocker blocker = dc_blocker_;
    const auto emit = [samples](size_t at, double value) { samples[at] = static_cast<float>(STEP_AMPLITUDE * value); };
    size_t i = 0;
    for (; i < from_pending && !blocker.at_step_start(); ++i) {
        emit(i, blocker.process_change(increments[i]));
        increments[i] = 0.0;
    }
    for (; i + DcBlocker::STEP_SAMPLES <= from_pending; i += DcBlocker::STEP_SAMPLES) {
        // Element by element into registers: copied as a block, the step went through the stack,
        // and reading a double from the upper half of a 16-byte store there waits for the store
        // to reach the cache.
        const DcBlocker::Step changes = {increments[i], increments[i + 1], increments[i + 2], increments[i + 3]};
        std::fill_n(increments + i, DcBlocker::STEP_SAMPLES, 0.0);
        const DcBlocker::Step outputs = blocker.process_changes(changes);
        for (int k = 0; k < DcBlocker::STEP_SAMPLES; ++k) emit(i + k, outputs[k]);
    }
    for (; i < from_pending; ++i) {
        emit(i, blocker.process_change(increments[i]));
        increments[i] = 0.0;
    }
    // Past the pending increments the line rests: a step at a time too, as it does for most of
    // the samples while the speaker is silent.
    for (; i < count && !blocker.at_step_start(); ++i) emit(i, blocker.process_change(0.0));
    for (; i + DcBlocker::STEP_SAMPLES <= count; i += DcBlocker::STEP_SAMPLES) {
        const DcBlocker::Step outputs = blocker.process_changes({});
        for (int k = 0; k < DcBlocker::STEP_SAMPLES; ++k) emit(i + k, outputs[k]);
    }
    for (; i < count; ++i) emit(i, blocker.process_change(0.0));
    dc_blocker_ = blocker;
    pending_count_ -= from_pending;
    pending_start_ = pending_count_ == 0 ? 0 : pending_start_ + from_pending;
    next_sample_ = final_count;
    return count;
}
