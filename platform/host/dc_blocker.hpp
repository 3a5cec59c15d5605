#pragma once

#include <array>
#include <cmath>
#include <numbers>

// A one-pole high-pass, y[n] = x[n] - x[n-1] + pole * y[n-1]: the PC's speaker is driven through
// a coupling that passes no DC, so a line resting high for a while fades back to silence.
//
// It is fed the input's changes x[n] - x[n-1], which is what the synthesis holds, so the input
// itself is never summed up. Four samples go in one step, each worked out from the output before
// the step: the running output then waits on one multiply and one add per four samples, not per
// sample, and the step's other sums run beside it.
class DcBlocker {
public:
    static constexpr double CORNER_HZ = 10.0;
    static constexpr int STEP_SAMPLES = 4;
    using Step = std::array<double, STEP_SAMPLES>;

    explicit DcBlocker(double sample_rate_hz)
        : pole_(std::exp(-2.0 * std::numbers::pi * CORNER_HZ / sample_rate_hz)),
          pole_powers_{pole_, pole_ * pole_, pole_ * pole_ * pole_, pole_ * pole_ * pole_ * pole_} {}

    double process_change(double input_change) {
        output_ = input_change + pole_ * output_;
        return output_;
    }

    Step process_changes(const Step& input_changes) {
        // The changes' own share of each output, as the recursion would carry them.
        const double share_1 = input_changes[0] * pole_ + input_changes[1];
        const double share_2 = share_1 * pole_ + input_changes[2];
        const double share_3 = share_2 * pole_ + input_changes[3];
        const Step outputs = {input_changes[0] + pole_powers_[0] * output_, share_1 + pole_powers_[1] * output_,
                              share_2 + pole_powers_[2] * output_, share_3 + pole_powers_[3] * output_};
        output_ = outputs[3];
        return outputs;
    }

private:
    double pole_ = 0.0;
    Step pole_powers_ = {};  // pole^1 to pole^4
    double output_ = 0.0;
};
