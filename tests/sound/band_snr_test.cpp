#include "tests/sound/band_snr.hpp"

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
        signal[n] += static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * bin_hz(bin) *
                                                             static_cast<double>(n) / RATE_HZ));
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

}  // namespace
