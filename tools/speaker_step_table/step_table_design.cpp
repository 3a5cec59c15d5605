#include "tools/speaker_step_table/step_table_design.hpp"

#include <cmath>
#include <cstdio>
#include <numbers>
#include <vector>

#include "platform/host/clock.hpp"

namespace speaker_step {
namespace {

constexpr double HALF_SPAN_SAMPLES = TAP_COUNT / 2.0;
// Kaiser window for about 120 dB of stop band over the span: with the cut-off at the output's
// Nyquist frequency the transition then runs from about 20 kHz to 28 kHz, and whatever lies
// above 28 kHz folds to above 20 kHz.
constexpr double KAISER_BETA = 12.265;
constexpr double CLOCKS_PER_SAMPLE = static_cast<double>(PIT_CLOCK_HZ) / OUTPUT_RATE_HZ;

// The modified Bessel function of the first kind, order zero: the sum over k of
// ((x/2)^k / k!)^2. Every term is positive, so the sum loses nothing to cancellation; for
// x up to the window's beta the terms pass their peak near k = x/2 and fall below the sum's
// last bit well before k = 60.
double bessel_i0(double x) {
    const double quarter_x_squared = 0.25 * x * x;
    double term = 1.0;
    double sum = 1.0;
    for (int k = 1; k < 100; ++k) {
        term *= quarter_x_squared / (static_cast<double>(k) * k);
        const double next = sum + term;
        if (next == sum) break;
        sum = next;
    }
    return sum;
}

// The low-pass kernel in output samples; not yet normalised to unit area.
double kernel(double t_samples) {
    if (std::fabs(t_samples) >= HALF_SPAN_SAMPLES) return 0.0;
    const double x = std::numbers::pi * t_samples;
    const double sinc = x == 0.0 ? 1.0 : std::sin(x) / x;
    const double r = t_samples / HALF_SPAN_SAMPLES;
    static const double window_peak = bessel_i0(KAISER_BETA);
    return sinc * bessel_i0(KAISER_BETA * std::sqrt(1.0 - r * r)) / window_peak;
}

double kernel_slope(double t_samples) {
    constexpr double h = 1e-5;
    return (kernel(t_samples + h) - kernel(t_samples - h)) / (2.0 * h);
}

// Five-point Gauss-Legendre: exact for the kernel's smooth pieces at this interval width.
double integral(double from, double to) {
    static constexpr double nodes[5] = {0.0, -0.5384693101056831, 0.5384693101056831, -0.9061798459386640,
                                        0.9061798459386640};
    static constexpr double weights[5] = {0.5688888888888889, 0.4786286704993665, 0.4786286704993665,
                                          0.2369268850561891, 0.2369268850561891};
    const double middle = 0.5 * (from + to);
    const double half_width = 0.5 * (to - from);
    double sum = 0.0;
    for (int i = 0; i < 5; ++i) sum += weights[i] * kernel(middle + half_width * nodes[i]);
    return sum * half_width;
}

// The step at tau = -HALF_SPAN + k / PHASE_COUNT samples, k = 0 .. TAP_COUNT * PHASE_COUNT.
//
// Summing the kernel over whole clocks m >= c is the kernel's integral from c - 1/2 clock minus
// a twenty-fourth of a clock squared times its slope there (Euler-Maclaurin for the midpoint rule;
// the next term is some 130 dB down). The slope term is the tilt that tells a sequence
// of clock-rate samples apart from a held level: a few ten-thousandths at 20 kHz.
std::vector<double> step_on_fine_grid() {
    constexpr int point_count = TAP_COUNT * PHASE_COUNT + 1;
    constexpr double half_clock_samples = 0.5 / CLOCKS_PER_SAMPLE;
    constexpr double slope_weight = 1.0 / (24.0 * CLOCKS_PER_SAMPLE * CLOCKS_PER_SAMPLE);
    const auto position = [](int k) {
        return -HALF_SPAN_SAMPLES + static_cast<double>(k) / PHASE_COUNT + half_clock_samples;
    };
    std::vector<double> step(point_count, 0.0);
    double area = integral(-HALF_SPAN_SAMPLES, position(0));
    for (int k = 0; k < point_count; ++k) {
        if (k > 0) area += integral(position(k - 1), position(k));
        step[k] = area - slope_weight * kernel_slope(position(k));
    }
    const double total_area = area;
    for (double& value : step) value /= total_area;
    return step;
}

}  // namespace

Table design_table() {
    const std::vector<double> step = step_on_fine_grid();
    Table rows{};
    for (int phase = 0; phase <= PHASE_COUNT; ++phase) {
        double* increments = rows[phase].stored.data() + ROW_MARGIN;
        // Increment i is the step on output sample n0 + 1 + i minus the step one sample earlier.
        double before = 0.0;
        for (int i = 0; i < TAP_COUNT; ++i) {
            const double now = step[(i + 1) * PHASE_COUNT - phase];
            increments[i] = now - before;
            before = now;
        }
        increments[TAP_COUNT] = 1.0 - before;
    }
    return rows;
}

std::string table_source(const Table& rows) {
    std::string source =
        "// Written by tools/speaker_step_table (`ninja speaker_step_table_source`) from the design there;\n"
        "// not to be edited by hand: a test requires this file to be what that tool writes.\n"
        "#include \"platform/host/speaker_step_table.hpp\"\n"
        "\n"
        "namespace speaker_step {\n"
        "namespace {\n"
        "\n"
        "// clang-format off\n"
        "constexpr Table ROWS = {{\n";
    constexpr size_t values_per_line = 3;
    for (size_t phase = 0; phase < rows.size(); ++phase) {
        source += "    // phase " + std::to_string(phase) + "\n    {{{";
        const auto& stored = rows[phase].stored;
        for (size_t i = 0; i < stored.size(); ++i) {
            char literal[40] = {};
            std::snprintf(literal, sizeof literal, "%a", stored[i]);
            source += i == 0 ? "" : (i % values_per_line == 0 ? ",\n      " : ", ");
            source += literal;
        }
        source += "}}},\n";
    }
    source +=
        "}};\n"
        "// clang-format on\n"
        "\n"
        "}  // namespace\n"
        "\n"
        "const Table& table() { return ROWS; }\n"
        "\n"
        "}  // namespace speaker_step\n";
    return source;
}

}  // namespace speaker_step
