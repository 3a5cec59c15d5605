#pragma once

#include <span>

// How far the difference between `test` and `reference` lies below `reference`, in dB, counting
// only what lies between low_hz and high_hz (both signals taken whole, padded with silence, so
// they should start and end quiet). Infinite when they agree in that band.
double band_snr_db(std::span<const float> reference, std::span<const float> test, double rate_hz,
                   double low_hz, double high_hz);
