// The picture scaled to any size the way a crisp emulator window does it: each target pixel is
// the area-weighted mix of the dots it covers. Where no dot edge falls inside a target pixel it is
// exactly that dot's colour, and where one does, that one pixel is the blend of the two dots: no
// blur spreads over several pixels, and no dot is drawn a whole pixel wider than its neighbour,
// as nearest-dot scaling would at sizes that are not whole multiples. At a whole multiple of the
// source size it is exactly nearest-dot scaling.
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
    // One target column or row: the two source dots it covers and the second one's share of it,
    // 0..256 (when enlarging, a target pixel is never wider than a dot).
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
