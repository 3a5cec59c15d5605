/*
 * Measures in the frequency domain how far one signal departs from another within a band. Both
 * entry points pad the signals with zeros to a power of two, transform them with fft, pick the
 * bins with band_bins and turn two band energies into decibels with snr_db. band_snr_db transforms
 * the plain difference of the samples. aligned_band_snr first finds the best delay from the band's
 * cross-spectrum, coarsely at whole samples and then finely between them, and derives the gain
 * from the correlation at that delay.
 */
#include "testing/band_snr.hpp"

#include <algorithm>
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
    // Puts the values in bit-reversed order, which the butterflies below need. Here j counts like
    // i but carries from the top bit down: for size 8, i = 1, 2, 3 gives j = 4, 2, 6. Swapping
    // only when i < j keeps a pair from being swapped back.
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
            twiddles[k] =
                std::polar(1.0, -2.0 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(length));
        }
        for (size_t start = 0; start < size; start += length) {
            for (size_t k = 0; k < half; ++k) {
                // Both outputs need the old values[start + k], so the difference is stored before
                // the sum overwrites it.
                const std::complex<double> odd = twiddles[k] * values[start + k + half];
                values[start + k + half] = values[start + k] - odd;
                values[start + k] += odd;
            }
        }
    }
}

// The analysis bins of a `size`-point transform that lie between low_hz and high_hz.
struct BinRange {
    size_t first = 0;
    size_t last = 0;  // inclusive
};

// The low edge rounds up and the high edge down, so the bins stay inside the band. At 48000 Hz and
// size 1024 a bin is 46.875 Hz wide, and 100 to 1000 Hz gives bins 3 to 21. The cap at size / 2
// leaves out the mirrored upper half of a real signal's spectrum.
BinRange band_bins(size_t size, double rate_hz, double low_hz, double high_hz) {
    const double bin_hz = rate_hz / static_cast<double>(size);
    return {static_cast<size_t>(std::ceil(low_hz / bin_hz)),
            std::min(static_cast<size_t>(std::floor(high_hz / bin_hz)), size / 2)};
}

// A band narrower than the bin spacing can give first > last; the sum is then 0.
double band_energy(const FrequencyBins& bins, BinRange band) {
    double energy = 0.0;
    for (size_t k = band.first; k <= band.last; ++k) energy += std::norm(bins[k]);
    return energy;
}

// The ratio is of energies, hence 10 and not 20: a signal with 1000 times the error's energy gives
// 30 dB. The zero check comes first to avoid dividing by zero.
double snr_db(double signal_energy, double error_energy) {
    if (error_energy == 0.0) return std::numeric_limits<double>::infinity();
    return 10.0 * std::log10(signal_energy / error_energy);
}

FrequencyBins padded_spectrum(std::span<const float> signal, size_t size) {
    FrequencyBins bins(size);
    std::copy(signal.begin(), signal.end(), bins.begin());
    fft(bins);
    return bins;
}

}  // namespace

double band_snr_db(std::span<const float> reference, std::span<const float> test, double rate_hz, double low_hz,
                   double high_hz) {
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
    const BinRange band = band_bins(size, rate_hz, low_hz, high_hz);
    return snr_db(band_energy(signal, band), band_energy(error, band));
}

AlignedSnr aligned_band_snr(std::span<const float> reference, std::span<const float> test, double rate_hz,
                            double low_hz, double high_hz) {
    // Long enough that no lag between the two wraps round onto another.
    size_t size = 1;
    while (size < reference.size() + test.size()) size <<= 1;
    const FrequencyBins reference_bins = padded_spectrum(reference, size);
    const FrequencyBins test_bins = padded_spectrum(test, size);
    const BinRange band = band_bins(size, rate_hz, low_hz, high_hz);

    // The band's cross-spectrum; its inverse transform is the correlation at whole-sample lags
    // (the conjugate's forward transform, whose real part is the same).
    FrequencyBins cross(size);
    // Bins outside the band stay zero, so sound outside it has no say in the delay.
    for (size_t k = band.first; k <= band.last; ++k) {
        cross[k] = reference_bins[k] * std::conj(test_bins[k]);
    }
    FrequencyBins correlation = cross;
    fft(correlation);
    size_t best_lag = 0;
    for (size_t m = 1; m < size; ++m) {
        // Comparing magnitudes lets an inverted `test` match too; its gain then comes out
        // negative.
        if (std::fabs(correlation[m].real()) > std::fabs(correlation[best_lag].real())) best_lag = m;
    }

    // The correlation at a fractional lag: the test moved earlier by `delay` samples.
    const double radians_per_bin_and_sample = 2.0 * std::numbers::pi / static_cast<double>(size);
    // Multiplying bin k by this phase moves a signal earlier by `delay` samples, which need not be
    // whole.
    const auto shift = [&](size_t k, double delay) {
        return std::polar(1.0, radians_per_bin_and_sample * static_cast<double>(k) * delay);
    };
    const auto correlation_at = [&](double delay) {
        double sum = 0.0;
        for (size_t k = band.first; k <= band.last; ++k) {
            sum += (std::conj(cross[k]) * shift(k, delay)).real();
        }
        return sum;
    };
    // Golden-section search for the peak within a sample either side of the best whole lag.
    const double whole_lag =
        best_lag > size / 2 ? static_cast<double>(best_lag) - static_cast<double>(size) : static_cast<double>(best_lag);
    // Lags above size / 2 stand for negative ones: with size 1024, a best lag of 1020 becomes -4.
    const double golden = (std::sqrt(5.0) - 1.0) / 2.0;
    double low = whole_lag - 1.0;
    double high = whole_lag + 1.0;
    // Each pass keeps about 0.618 of the interval, so the initial width of 2 samples falls below
    // 1e-7 after 35 passes.
    while (high - low > 1e-7) {
        const double left = high - golden * (high - low);
        const double right = low + golden * (high - low);
        if (std::fabs(correlation_at(left)) > std::fabs(correlation_at(right))) {
            high = right;
        } else {
            low = left;
        }
    }
    const double delay = 0.5 * (low + high);

    const double test_energy = band_energy(test_bins, band);
    AlignedSnr aligned;
    aligned.delay_samples = delay;
    // This is the least-squares gain, the correlation divided by the energy of `test`; the shift
    // changes phases only, so that energy needs no recomputing. A `test` silent in the band gets
    // gain 0, which leaves the whole reference as error.
    aligned.gain = test_energy > 0.0 ? correlation_at(delay) / test_energy : 0.0;
    double error_energy = 0.0;
    for (size_t k = band.first; k <= band.last; ++k) {
        error_energy += std::norm(reference_bins[k] - aligned.gain * test_bins[k] * shift(k, delay));
    }
    aligned.snr_db = snr_db(band_energy(reference_bins, band), error_energy);
    return aligned;
}
