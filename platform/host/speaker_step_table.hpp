#pragma once

#include <array>
#include <cstdint>

// The band-limited image of one level change of the speaker line, as seen at the output rate.
//
// The line holds one level per PIT clock; what we want at 48 kHz is that clock-rate sequence run
// through an ideal resampler: a low-pass kernel flat to 20 kHz and closed from 28 kHz on, so that
// nothing of the pulse carrier or its harmonics folds back into the audible band. A rising edge
// at clock c is then the sum, over the clocks m >= c, of the kernel centred on m: a smoothed step
// whose shape depends only on where c falls between two output samples (its phase).
//
// The table holds that step for PHASE_COUNT + 1 evenly spaced phases (the last one is the first
// moved on by a whole sample, so any phase can be interpolated between two rows). Each row is
// stored as the step's increments from one output sample to the next: TAP_COUNT + 1 values that
// add up to exactly one level, so the synthesis adds a row and integrates.
namespace speaker_step {

constexpr uint32_t OUTPUT_RATE_HZ = 48'000;
// Span of the kernel in output samples; the synthesis is late by half of it.
constexpr int TAP_COUNT = 48;
constexpr int PHASE_COUNT = 256;
constexpr int INCREMENT_COUNT = TAP_COUNT + 1;

// Each row's increments lie between ROW_MARGIN zeros on either side, so that one pass over the
// output may read a row from up to ROW_MARGIN before its first increment to up to ROW_MARGIN past
// its last: two edges that close together then go in together.
constexpr int ROW_MARGIN = 3;
struct Row {
    std::array<double, ROW_MARGIN + INCREMENT_COUNT + ROW_MARGIN> stored;

    const double* increments() const { return stored.data() + ROW_MARGIN; }
};
using Table = std::array<Row, PHASE_COUNT + 1>;

// Row p: the edge falls p / PHASE_COUNT of an output sample after output sample n0; its
// increment i (increments()[i]) lands on output sample n0 + 1 + i (before the synthesis' delay of TAP_COUNT / 2).
// Worked out when the program is written (tools/speaker_step_table), not while it runs.
const Table& table();

}  // namespace speaker_step
