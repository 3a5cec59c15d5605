// The picture scaled to any size the way a crisp emulator window does it: enlarged by whole dots
// (each dot a block of equal pixels) to the first size at least as large as the target, then
// reduced linearly to the target. Every dot keeps its edges; where a dot's edge falls inside a
// target pixel, that one pixel is the blend of the two dots, so no dot is drawn wider than
// another. At a whole multiple of the source size this is exactly nearest-dot scaling.
//
// Scaling is by rectangles, so that a change to a few character cells costs only their pixels.
#pragma once

#include "platform/host/rgb_image.hpp"

#include <cstdint>
#include <vector>

struct PixelRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    bool operator==(const PixelRect&) const = default;
};

class SharpScaler {
public:
    SharpScaler(int source_width, int source_height, int target_width, int target_height);

    int target_width() const { return static_cast<int>(columns_.size()); }
    int target_height() const { return static_cast<int>(rows_.size()); }

    // The target pixels that depend on the source pixels in `source` (an empty rect: none).
    PixelRect target_rect_of(const PixelRect& source) const;
    // Writes those pixels as 0x00RRGGBB words into `target` (target_width() words per row, or
    // `target_pitch_words`), and returns them.
    PixelRect scale(const RgbImage& image, const PixelRect& source, uint32_t* target, int target_pitch_words) const;

private:
    // One target column or row: the two source dots it lies between and the second one's
    // weight, 0..256.
    struct Tap {
        int first;
        int second;
        uint32_t second_weight;
    };
    static std::vector<Tap> taps(int source_size, int target_size);
    static void span_of(const std::vector<Tap>& taps, int source_first, int source_end, int& first, int& end);

    std::vector<Tap> columns_;
    std::vector<Tap> rows_;
};
