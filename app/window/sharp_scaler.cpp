/*
 * Works out once, for each target column and row, which two source dots it mixes and in what
 * share. Those two tables then serve both to find the target pixels a changed source area reaches
 * and to blend them. Only the constructor fills the tables, so a new source or target size needs a
 * new scaler.
 */
#include "app/window/sharp_scaler.hpp"

#include <algorithm>
#include <cmath>

SharpScaler::SharpScaler(int source_width, int source_height, int target_width, int target_height)
    : columns_(taps(source_width, target_width)), rows_(taps(source_height, target_height)) {}

std::vector<SharpScaler::Tap> SharpScaler::taps(int source_size, int target_size) {
    std::vector<Tap> result(static_cast<size_t>(std::max(0, target_size)));
    // A target pixel spans `width` dots; when reducing, the two dots nearest its middle stand in
    // for all it covers.
    const double width = std::min(1.0, static_cast<double>(source_size) / target_size);
    for (int i = 0; i < target_size; ++i) {
        // Positions are in source dots. From 720 to 1080 a pixel is 2/3 of a dot wide: pixel 1 has
        // its middle at 1.0 and starts at 0.667, so 0.333 of it lies in dot 1, which is half its
        // width and gives weight 128.
        const double middle = (i + 0.5) * source_size / target_size;
        const double start = std::clamp(middle - width / 2, 0.0, source_size - width);
        const int first = static_cast<int>(std::floor(start));
        const double in_second = start + width - (first + 1);
        Tap& tap = result[static_cast<size_t>(i)];
        tap.first = first;
        tap.second = std::min(first + 1, source_size - 1);
        tap.second_weight = in_second > 0 ? static_cast<uint32_t>(std::lround(in_second / width * 256)) : 0;
        // A second dot without weight is dropped, otherwise span_of would count this pixel as
        // touched by a change to a dot it does not show. The last dot has no neighbour and ends up
        // here too.
        if (tap.second_weight == 0 || tap.second == tap.first) {
            tap.second = tap.first;
            tap.second_weight = 0;
        }
    }
    return result;
}

// An end of 0 means that no tap reads the source range, which can happen when reducing to less
// than half, where some dots fall between the taps.
void SharpScaler::span_of(const std::vector<Tap>& taps, int source_first, int source_end, int& first, int& end) {
    first = 0;
    end = 0;
    for (int i = 0; i < static_cast<int>(taps.size()); ++i) {
        const Tap& tap = taps[static_cast<size_t>(i)];
        const bool touches = (tap.first >= source_first && tap.first < source_end) ||
                             (tap.second >= source_first && tap.second < source_end);
        if (touches) {
            if (end == 0) {
                first = i;
            }
            end = i + 1;
        }
    }
}

PixelRect SharpScaler::target_rect_of(const PixelRect& source) const {
    int x_first = 0, x_end = 0, y_first = 0, y_end = 0;
    span_of(columns_, source.x, source.x + source.width, x_first, x_end);
    span_of(rows_, source.y, source.y + source.height, y_first, y_end);
    if (x_end == 0 || y_end == 0) {
        return {};
    }
    return {x_first, y_first, x_end - x_first, y_end - y_first};
}

PixelRect SharpScaler::scale(const RgbImage& image, const PixelRect& source, uint32_t* target,
                             int target_pitch_words) const {
    const PixelRect rect = target_rect_of(source);
    const auto pixel = [&image](int x, int y) {
        return &image.rgb[(static_cast<size_t>(y) * static_cast<size_t>(image.width) + static_cast<size_t>(x)) * 3];
    };
    for (int y = rect.y; y < rect.y + rect.height; ++y) {
        const Tap& row = rows_[static_cast<size_t>(y)];
        // The target points at the whole picture's first pixel, not at the rectangle's.
        uint32_t* out = target + static_cast<size_t>(y) * static_cast<size_t>(target_pitch_words);
        for (int x = rect.x; x < rect.x + rect.width; ++x) {
            const Tap& column = columns_[static_cast<size_t>(x)];
            const uint8_t* top_left = pixel(column.first, row.first);
            const uint8_t* top_right = pixel(column.second, row.first);
            const uint8_t* bottom_left = pixel(column.first, row.second);
            const uint8_t* bottom_right = pixel(column.second, row.second);
            uint32_t word = 0;
            for (int channel = 0; channel < 3; ++channel) {
                const uint32_t top =
                    top_left[channel] * (256 - column.second_weight) + top_right[channel] * column.second_weight;
                const uint32_t bottom =
                    bottom_left[channel] * (256 - column.second_weight) + bottom_right[channel] * column.second_weight;
                // Both weights are in 256ths, so the sum carries a factor of 65536, and 32768
                // rounds it to the nearest. White stays white: (255 * 65536 + 32768) >> 16 is 255.
                const uint32_t value = (top * (256 - row.second_weight) + bottom * row.second_weight + 32768) >> 16;
                word = word << 8 | value;
            }
            out[x] = word;
        }
    }
    return rect;
}
