#pragma once

#include <cmath>
#include <numbers>

// A one-pole high-pass, y[n] = x[n] - x[n-1] + pole * y[n-1]: the PC's speaker is driven through
// a coupling that passes no DC, so a line resting high for a while fades back to silence.
class DcBlocker {
public:
    static constexpr double CORNER_HZ = 10.0;

    explicit DcBlocker(double sample_rate_hz) : pole_(std::exp(-2.0 * std::numbers::pi * CORNER_HZ / sample_rate_hz)) {}

    double process(double input) {
        const double output = input - previous_input_ + pole_ * previous_output_;
        previous_input_ = input;
        previous_output_ = output;
        return output;
    }

private:
    double pole_ = 0.0;
    double previous_input_ = 0.0;
    double previous_output_ = 0.0;
};
