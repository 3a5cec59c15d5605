/*
 * Measures in the frequency domain how strong a reference is against the error of a test signal.
 * Both the reference and the difference are padded to a power of two and transformed in place,
 * then their energies within the band are summed and compared as a ratio in dB. The transform
 * relies on that padded length, and nothing is kept between calls.
 */
#include "tests/sound/band_snr.hpp"

#include <cmath>
#include <complex>
#include <limits>
#include <numbers>
#include <stdexcept>
#include <vector>

namespace {

using FrequencyBins = std::vector<std::complex<double>>;

// In-place radix-2 FFT; `values.size()` is a power of two.
void fft(FrequencyBins& values) {
    const size_t size = values.size();
    // Puts the values in bit-reversed order, with j counting upwards from the top bit. For size 8,
    // i = 1 meets j = 4 and swaps; at i = 4, j is 1, and i < j keeps the pair from being swapped
    // back.
    for (size_t i = 1, j = 0; i < size; ++i) {
        size_t bit = size >> 1;
        for (; (j & bit) != 0; bit >>= 1) j ^= bit;
        j |= bit;
        if (i < j) std::swap(values[i], values[j]);
    }
    for (size_t length = 2; length <= size; length <<= 1) {
        const size_t half = length / 2;
        std::vector<std::complex<double>> twiddles(half);
        for (size_t k = 0; k < half; ++k) {
            twiddles[k] = std::polar(1.0, -2.0 * std::numbers::pi * static_cast<double>(k) /
                                              static_cast<double>(length));
        }
        for (size_t start = 0; start < size; start += length) {
            for (size_t k = 0; k < half; ++k) {
                const std::complex<double> odd = twiddles[k] * values[start + k + half];
                // The difference is written first, because the next line overwrites the value it
                // needs.
                values[start + k + half] = values[start + k] - odd;
                values[start + k] += odd;
            }
        }
    }
}

double band_energy(const FrequencyBins& bins, double rate_hz, double low_hz, double high_hz) {
    const double bin_hz = rate_hz / static_cast<double>(bins.size());
    double energy = 0.0;
    // The input is real, so the bins above the middle mirror those below. Leaving them out of both
    // energies hardly touches their ratio.
    for (size_t k = 0; k <= bins.size() / 2; ++k) {
        const double frequency_hz = static_cast<double>(k) * bin_hz;
        if (frequency_hz >= low_hz && frequency_hz <= high_hz) energy += std::norm(bins[k]);
    }
    return energy;
}

}  // namespace

double band_snr_db(std::span<const float> reference, std::span<const float> test, double rate_hz,
                   double low_hz, double high_hz) {
    if (reference.size() != test.size()) {
        throw std::invalid_argument("band_snr_db: the signals differ in length");
    }
    size_t size = 1;
    while (size < reference.size()) size <<= 1;
    FrequencyBins signal(size), error(size);
    for (size_t i = 0; i < reference.size(); ++i) {
        signal[i] = reference[i];
        error[i] = static_cast<double>(test[i]) - static_cast<double>(reference[i]);
    }
    fft(signal);
    fft(error);
    const double error_energy = band_energy(error, rate_hz, low_hz, high_hz);
    // Also the result for two empty signals, which are padded to a single zero.
    if (error_energy == 0.0) return std::numeric_limits<double>::infinity();
    return 10.0 * std::log10(band_energy(signal, rate_hz, low_hz, high_hz) / error_energy);
}
