#pragma once

#include <span>

// How far the difference between `test` and `reference` lies below `reference`, in dB, counting
// only what lies between low_hz and high_hz (both signals taken whole, padded with silence, so
// they should start and end quiet). Infinite when they agree in that band.
double band_snr_db(std::span<const float> reference, std::span<const float> test, double rate_hz, double low_hz,
                   double high_hz);

struct AlignedSnr {
    double snr_db = 0.0;
    double gain = 0.0;           // what `test` was multiplied by
    double delay_samples = 0.0;  // how much later `test` runs than `reference`
};

// The same measure once `test` has been given the gain and the delay (fractional, in samples)
// that bring it closest to `reference` between low_hz and high_hz. The signals may differ in
// length; both are padded with silence, so they should start and end quiet.
AlignedSnr aligned_band_snr(std::span<const float> reference, std::span<const float> test, double rate_hz,
                            double low_hz, double high_hz);
