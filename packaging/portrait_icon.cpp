// portrait_icon SIZE OUTPUT.png
//
// The desktop icon: the framed portrait as the emulated VGA scans it out, at the shape a 4:3 VGA
// monitor gives the 720x400 text mode, SIZE pixels high and centred in a transparent SIZE x SIZE
// square. Each icon pixel is the area-weighted mean of the dots it covers: enlarged, a pixel is one
// dot's colour except where a dot edge falls inside it; reduced, it is the dither's true mean
// instead of a moire of picked dots.
#include "platform/host/machine.hpp"
#include "platform/host/vga_scanout.hpp"
#include "src/animation/blink.hpp"
#include "src/pc/timer.hpp"
#include "src/portrait/portrait.hpp"

#include <png.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

namespace {

constexpr int16_t PORTRAIT_COLUMN = 35;
constexpr int16_t PORTRAIT_ROW = 10;
constexpr int CELL_WIDTH = 9;
constexpr int CELL_HEIGHT = 16;
// A 4:3 monitor shows 720x400 dots: each dot is this many times as tall as it is wide.
constexpr double DOT_HEIGHT_OVER_WIDTH = (720.0 / 400.0) * (3.0 / 4.0);
constexpr int SMALLEST_SIZE = 16;
constexpr int LARGEST_SIZE = 1024;

struct PortraitDots {
    int width = 0;
    int height = 0;
    std::vector<double> rgb;
};

PortraitDots scanned_out_portrait() {
    Machine machine;
    portrait_show(PORTRAIT_COLUMN, PORTRAIT_ROW, blink_tick);
    set_tick_vector(system_tick_vector);  // the portrait at rest: no blinking
    const RgbImage screen = vga_scanout(machine.vga, 0);
    PortraitDots dots;
    dots.width = LAYOUT_COLUMNS * CELL_WIDTH;
    dots.height = LAYOUT_ROWS * CELL_HEIGHT;
    for (int y = 0; y < dots.height; ++y) {
        for (int x = 0; x < dots.width; ++x) {
            const size_t at = static_cast<size_t>(
                ((PORTRAIT_ROW * CELL_HEIGHT + y) * screen.width + PORTRAIT_COLUMN * CELL_WIDTH + x) * 3);
            dots.rgb.insert(dots.rgb.end(), &screen.rgb[at], &screen.rgb[at + 3]);
        }
    }
    return dots;
}

// For each of `target_count` pixels spread over `source_count` dots, the share of every dot in it.
std::vector<std::vector<std::pair<int, double>>> coverage(int source_count, int target_count) {
    std::vector<std::vector<std::pair<int, double>>> shares(static_cast<size_t>(target_count));
    const double dots_per_pixel = static_cast<double>(source_count) / target_count;
    for (int pixel = 0; pixel < target_count; ++pixel) {
        const double begin = pixel * dots_per_pixel;
        const double end = begin + dots_per_pixel;
        for (int dot = static_cast<int>(begin); dot < source_count && dot < end; ++dot) {
            const double overlap = std::min<double>(end, dot + 1) - std::max<double>(begin, dot);
            if (overlap > 1e-9) {
                shares[static_cast<size_t>(pixel)].emplace_back(dot, overlap / dots_per_pixel);
            }
        }
    }
    return shares;
}

std::vector<uint8_t> icon_rgba(const PortraitDots& dots, int size) {
    const int height = size;
    const int width =
        std::max(1, static_cast<int>(std::lround(size * dots.width / (dots.height * DOT_HEIGHT_OVER_WIDTH))));
    const int left = (size - width) / 2;
    const auto columns = coverage(dots.width, width);
    const auto rows = coverage(dots.height, height);
    std::vector<uint8_t> rgba(static_cast<size_t>(size * size * 4), 0);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            double sum[3] = {0, 0, 0};
            for (const auto& [dot_y, share_y] : rows[static_cast<size_t>(y)]) {
                for (const auto& [dot_x, share_x] : columns[static_cast<size_t>(x)]) {
                    const double* dot = &dots.rgb[static_cast<size_t>((dot_y * dots.width + dot_x) * 3)];
                    for (int channel = 0; channel < 3; ++channel) {
                        sum[channel] += dot[channel] * share_x * share_y;
                    }
                }
            }
            uint8_t* pixel = &rgba[static_cast<size_t>((y * size + left + x) * 4)];
            for (int channel = 0; channel < 3; ++channel) {
                pixel[channel] = static_cast<uint8_t>(std::clamp(std::lround(sum[channel]), 0L, 255L));
            }
            pixel[3] = 255;
        }
    }
    return rgba;
}

}  // namespace

int main(int argc, char** argv) {
    int size = 0;
    const std::string_view size_text = argc == 3 ? argv[1] : "";
    const auto [end, error] = std::from_chars(size_text.data(), size_text.data() + size_text.size(), size);
    if (argc != 3 || error != std::errc() || end != size_text.data() + size_text.size() || size < SMALLEST_SIZE ||
        size > LARGEST_SIZE) {
        std::fprintf(stderr, "usage: portrait_icon SIZE OUTPUT.png (SIZE %d to %d pixels)\n", SMALLEST_SIZE,
                     LARGEST_SIZE);
        return 2;
    }
    const std::vector<uint8_t> rgba = icon_rgba(scanned_out_portrait(), size);
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(size);
    image.height = static_cast<png_uint_32>(size);
    image.format = PNG_FORMAT_RGBA;
    if (png_image_write_to_file(&image, argv[2], 0, rgba.data(), 0, nullptr) == 0) {
        std::fprintf(stderr, "portrait_icon: cannot write %s: %s\n", argv[2], image.message);
        return 1;
    }
    return 0;
}
