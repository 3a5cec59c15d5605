#pragma once

#include <array>
#include <cmath>
#include <numbers>

// A one-pole high-pass, y[n] = x[n] - x[n-1] + pole * y[n-1]: the PC's speaker is driven through
// a coupling that passes no DC, so a line resting high for a while fades back to silence.
//
// It is fed the input's changes x[n] - x[n-1], which is what the synthesis holds, so the input
// itself is never summed up. The samples go in steps of four from the first on, each worked out
// from the output before its step: the running output then waits on one multiply and one add per
// four samples, not per sample. A sample gives the same output whether it goes in alone or in a
// whole step (process_changes), so the output does not depend on how the input is chunked.
class DcBlocker {
public:
    static constexpr double CORNER_HZ = 10.0;
    static constexpr int STEP_SAMPLES = 4;
    using Step = std::array<double, STEP_SAMPLES>;

    explicit DcBlocker(double sample_rate_hz)
        : pole_(std::exp(-2.0 * std::numbers::pi * CORNER_HZ / sample_rate_hz)),
          pole_powers_{pole_, pole_ * pole_, pole_ * pole_ * pole_, pole_ * pole_ * pole_ * pole_} {}

    double process_change(double input_change) {
        // The changes' own share of the output so far in this step, as the recursion carries them.
        step_share_ = position_in_step_ == 0 ? input_change : step_share_ * pole_ + input_change;
        const double output = step_share_ + pole_powers_[position_in_step_] * output_before_step_;
        if (++position_in_step_ == STEP_SAMPLES) {
            position_in_step_ = 0;
            output_before_step_ = output;
        }
        return output;
    }

    // Whether the next sample starts a step, as process_changes requires.
    bool at_step_start() const { return position_in_step_ == 0; }

    // A whole step at once: the same outputs as four calls of process_change.
    Step process_changes(const Step& input_changes) {
        const double share_1 = input_changes[0] * pole_ + input_changes[1];
        const double share_2 = share_1 * pole_ + input_changes[2];
        const double share_3 = share_2 * pole_ + input_changes[3];
        const Step outputs = {input_changes[0] + pole_powers_[0] * output_before_step_,
                              share_1 + pole_powers_[1] * output_before_step_,
                              share_2 + pole_powers_[2] * output_before_step_,
                              share_3 + pole_powers_[3] * output_before_step_};
        output_before_step_ = outputs[3];
        return outputs;
    }

private:
    double pole_ = 0.0;
    Step pole_powers_ = {};  // pole^1 to pole^4
    double output_before_step_ = 0.0;
    double step_share_ = 0.0;
    int position_in_step_ = 0;
};
