#include "testing/band_snr.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <stdexcept>
#include <vector>

namespace {

constexpr double RATE_HZ = 48'000.0;
constexpr size_t LENGTH = 65'536;  // a power of two: every tone below sits on an analysis bin
constexpr double INFINITE_DB = std::numeric_limits<double>::infinity();

double bin_hz(size_t bin) { return static_cast<double>(bin) * RATE_HZ / LENGTH; }

void add_tone(std::vector<float>& signal, size_t bin, double amplitude) {
    for (size_t n = 0; n < signal.size(); ++n) {
        signal[n] += static_cast<float>(
            amplitude * std::sin(2.0 * std::numbers::pi * bin_hz(bin) * static_cast<double>(n) / RATE_HZ));
    }
}

struct SnrCase {
    const char* name;
    size_t error_bin;
    double error_amplitude;
    size_t reference_extra_bin;  // 0 for none
    double expected_db;
};

const SnrCase SNR_CASES[] = {
    {"error_in_band", 6'827, 0.005, 0, 40.0},           // 5 kHz, 1/100 of the 1 kHz tone
    {"error_above_band", 28'672, 0.5, 0, INFINITE_DB},  // 21 kHz
    {"error_below_band", 14, 0.5, 0, INFINITE_DB},      // 10 Hz
    {"signal_above_band_does_not_count", 6'827, 0.005, 28'672, 40.0},
};

void PrintTo(const SnrCase& named_case, std::ostream* out) { *out << named_case.name; }

class BandSnrCases : public ::testing::TestWithParam<SnrCase> {};

TEST_P(BandSnrCases, CountsOnlyWhatLiesInTheBand) {
    const SnrCase& snr_case = GetParam();
    std::vector<float> reference(LENGTH, 0.0f);
    add_tone(reference, 1'365, 0.5);
    if (snr_case.reference_extra_bin != 0) add_tone(reference, snr_case.reference_extra_bin, 0.5);
    std::vector<float> test = reference;
    add_tone(test, snr_case.error_bin, snr_case.error_amplitude);

    const double snr_db = band_snr_db(reference, test, RATE_HZ, 20.0, 20'000.0);
    if (std::isinf(snr_case.expected_db)) {
        // Only float rounding of the out-of-band tone reaches the band.
        EXPECT_GT(snr_db, 120.0);
    } else {
        EXPECT_NEAR(snr_db, snr_case.expected_db, 0.01);
    }
}

INSTANTIATE_TEST_SUITE_P(Bands, BandSnrCases, ::testing::ValuesIn(SNR_CASES),
                         [](const auto& case_info) { return std::string(case_info.param.name); });

TEST(BandSnr, RefusesSignalsOfDifferentLengths) {
    const std::vector<float> reference(100, 0.0f);
    const std::vector<float> test(99, 0.0f);
    EXPECT_THROW(band_snr_db(reference, test, RATE_HZ, 20.0, 20'000.0), std::invalid_argument);
}

// A Hann-windowed sweep from 200 Hz to 6 kHz over `length` samples, evaluated at any instant:
// a broad-band signal whose exactly delayed copies can be written down, and which has nothing
// near the Nyquist frequency.
double windowed_sweep(double n, size_t length) {
    const double duration = static_cast<double>(length);
    if (n <= 0.0 || n >= duration) return 0.0;
    const double t = n / RATE_HZ;
    const double sweep_hz_per_s = (6'000.0 - 200.0) / (duration / RATE_HZ);
    const double window = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * n / duration);
    return window * std::sin(2.0 * std::numbers::pi * (200.0 * t + 0.5 * sweep_hz_per_s * t * t));
}

struct AlignmentCase {
    const char* name;
    double delay_samples;  // of the test behind the reference
    double amplitude;      // of the test
    double error_hz;
    double error_amplitude;  // of a Hann-windowed tone added to the test
    double expected_db;      // infinite: only rounding remains
};

const AlignmentCase ALIGNMENT_CASES[] = {
    {"fractional_delay_error_in_band", 37.3, 0.8, 5'000.0, 0.008, 40.0},
    {"early_and_inverted_error_in_band", -12.75, -2.0, 1'500.0, 0.2, 20.0},
    {"fractional_delay_error_out_of_band", 5.5, 0.5, 12'000.0, 0.5, INFINITE_DB},
};

void PrintTo(const AlignmentCase& named_case, std::ostream* out) { *out << named_case.name; }

class AlignedBandSnrCases : public ::testing::TestWithParam<AlignmentCase> {};

TEST_P(AlignedBandSnrCases, FindsGainAndDelayThenMeasuresWhatRemains) {
    const AlignmentCase& alignment = GetParam();
    constexpr size_t reference_length = 40'000;
    constexpr size_t test_length = reference_length + 100;  // a test longer than its reference
    std::vector<float> reference(reference_length, 0.0f);
    for (size_t n = 0; n < reference_length; ++n) {
        reference[n] = static_cast<float>(windowed_sweep(static_cast<double>(n), reference_length));
    }
    std::vector<float> test(test_length, 0.0f);
    for (size_t n = 0; n < test_length; ++n) {
        const double delayed = static_cast<double>(n) - alignment.delay_samples;
        const double window =
            0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(n) / static_cast<double>(test_length));
        test[n] = static_cast<float>(
            alignment.amplitude * windowed_sweep(delayed, reference_length) +
            alignment.error_amplitude * window *
                std::sin(2.0 * std::numbers::pi * alignment.error_hz * static_cast<double>(n) / RATE_HZ));
    }

    const AlignedSnr aligned = aligned_band_snr(reference, test, RATE_HZ, 100.0, 8'000.0);
    EXPECT_NEAR(aligned.delay_samples, alignment.delay_samples, 1e-3);
    // An in-band error that the sweep passes through moves the best gain a little.
    EXPECT_NEAR(aligned.gain * alignment.amplitude, 1.0, 0.01);
    if (std::isinf(alignment.expected_db)) {
        EXPECT_GT(aligned.snr_db, 100.0);
    } else {
        EXPECT_NEAR(aligned.snr_db, alignment.expected_db, 0.1);
    }
}

INSTANTIATE_TEST_SUITE_P(Alignments, AlignedBandSnrCases, ::testing::ValuesIn(ALIGNMENT_CASES),
                         [](const auto& case_info) { return std::string(case_info.param.name); });

}  // namespace
