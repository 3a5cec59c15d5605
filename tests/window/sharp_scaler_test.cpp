// The window's scaling: nearest-dot at whole multiples, area-weighted in between, and the
// rectangles that a partial redraw relies on.
#include "app/window/screen_window.hpp"
#include "app/window/sharp_scaler.hpp"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

// The fixed seed gives the same picture on every run, so a failure can be repeated.
RgbImage random_image(int width, int height, uint32_t seed) {
    std::mt19937 random(seed);
    RgbImage image{width, height, std::vector<uint8_t>(static_cast<size_t>(width * height * 3))};
    for (uint8_t& value : image.rgb) {
        value = static_cast<uint8_t>(random() & 0xFF);
    }
    return image;
}

// The dot as 0xRRGGBB with a zero top byte. The tests compare whole words, so the scaler's output
// must leave that byte zero too.
uint32_t word_at(const RgbImage& image, int x, int y) {
    const uint8_t* pixel = &image.rgb[static_cast<size_t>((y * image.width + x) * 3)];
    return static_cast<uint32_t>(pixel[0] << 16 | pixel[1] << 8 | pixel[2]);
}

// Scales the whole source into a target whose rows follow each other without padding, which is why
// the tests find a pixel at y * target_width + x.
std::vector<uint32_t> scale_all(const SharpScaler& scaler, const RgbImage& image) {
    std::vector<uint32_t> target(static_cast<size_t>(scaler.target_width() * scaler.target_height()));
    scaler.scale(image, {0, 0, image.width, image.height}, target.data(), scaler.target_width());
    return target;
}

TEST(SharpScaler, IsNearestDotAtWholeMultiples) {
    const RgbImage image = random_image(72, 40, 1);
    // Unequal factors in both orders would expose a mix-up of the two axes.
    for (const auto& [x_factor, y_factor] : {std::pair{1, 1}, std::pair{2, 3}, std::pair{3, 2}}) {
        const SharpScaler scaler(72, 40, 72 * x_factor, 40 * y_factor);
        const std::vector<uint32_t> target = scale_all(scaler, image);
        for (int y = 0; y < scaler.target_height(); ++y) {
            for (int x = 0; x < scaler.target_width(); ++x) {
                // Integer division names the source dot: at a factor of 3, target columns 3, 4 and
                // 5 must all show source column 1, with no blending at the borders.
                ASSERT_EQ(target[static_cast<size_t>(y * scaler.target_width() + x)],
                          word_at(image, x / x_factor, y / y_factor))
                    << "at " << x << "," << y << " for " << x_factor << "x" << y_factor;
            }
        }
    }
}

// One white dot on black, enlarged by a factor that is no whole number: its light lands only
// around where the dot falls, and in the amount of its area (each pixel the share it covers).
TEST(SharpScaler, SpreadsADotByItsAreaOnly) {
    constexpr int SOURCE = 40;
    // Scales of 1.525, 2.425 and 3.775, each tried with the first and last dots, where there is a
    // neighbour on one side only, and with two inner ones.
    for (const int target_size : {61, 97, 151}) {
        for (const int dot : {0, 7, 23, SOURCE - 1}) {
            RgbImage image{SOURCE, 1, std::vector<uint8_t>(SOURCE * 3, 0)};
            // Only the red byte is lit, and the loop below reads only red back.
            image.rgb[static_cast<size_t>(dot * 3)] = 255;
            const SharpScaler scaler(SOURCE, 1, target_size, 1);
            const std::vector<uint32_t> target = scale_all(scaler, image);
            // The dot should cover the target from dot * scale to (dot + 1) * scale. Dot 7 scaled
            // to 61 pixels covers 10.675 to 12.2: pixel 10 gets 0.325 of full light, pixel 11 all
            // of it and pixel 12 gets 0.2, together 1.525, the scale itself.
            const double scale = static_cast<double>(target_size) / SOURCE;
            double light = 0;
            int blended = 0;
            for (int x = 0; x < target_size; ++x) {
                const uint32_t red = target[static_cast<size_t>(x)] >> 16;
                light += red / 255.0;
                blended += red != 0 && red != 255 ? 1 : 0;
                if (red != 0) {
                    // Pixel x spans x to x + 1, so its right end is held against the dot's left
                    // edge and its left end against the dot's right edge.
                    EXPECT_GE(x + 1, dot * scale) << "light left of the dot at " << x;
                    EXPECT_LE(x, (dot + 1) * scale) << "light right of the dot at " << x;
                }
            }
            // The tolerance leaves room for the blended pixels being stored in steps of 1/255.
            EXPECT_NEAR(light, scale, 0.02) << "dot " << dot << " to " << target_size;
            EXPECT_LE(blended, 2) << "only the pixels on the dot's two edges may blend";
        }
    }
}

// A partial redraw must reach every target pixel that a change to the source can alter.
TEST(SharpScaler, TargetRectCoversEveryPixelAChangeAlters) {
    const RgbImage before = random_image(72, 40, 2);
    // Neither factor is whole (about 1.51 and 2.08), so the edges of a changed rectangle fall
    // inside target pixels. The first rectangle, 9 dots wide, ends at 13.625: column 13 also takes
    // light from the unchanged dot beside it and must still be covered.
    const SharpScaler scaler(72, 40, 109, 83);
    const std::vector<uint32_t> scaled_before = scale_all(scaler, before);
    // The top left corner, a place inside the picture and the bottom right corner.
    for (const PixelRect& changed : {PixelRect{0, 0, 9, 16}, PixelRect{30, 16, 9, 16}, PixelRect{63, 24, 9, 16}}) {
        RgbImage after = before;
        for (int y = changed.y; y < changed.y + changed.height; ++y) {
            for (int x = changed.x; x < changed.x + changed.width; ++x) {
                // Flipping the top bit moves red by 128, enough to show in pixels where the dot
                // has only a modest share.
                after.rgb[static_cast<size_t>((y * after.width + x) * 3)] ^= 0x80;
            }
        }
        const std::vector<uint32_t> scaled_after = scale_all(scaler, after);
        const PixelRect covered = scaler.target_rect_of(changed);
        int altered = 0;
        for (int y = 0; y < scaler.target_height(); ++y) {
            for (int x = 0; x < scaler.target_width(); ++x) {
                const size_t i = static_cast<size_t>(y * scaler.target_width() + x);
                if (scaled_before[i] != scaled_after[i]) {
                    ++altered;
                    // Checked in one direction only: a rectangle larger than needed passes, one
                    // that misses an altered pixel fails.
                    EXPECT_TRUE(x >= covered.x && x < covered.x + covered.width && y >= covered.y &&
                                y < covered.y + covered.height)
                        << "pixel " << x << "," << y << " changed outside the rect";
                }
            }
        }
        // Without this the test would pass unnoticed if scaling ignored the change, since the
        // check above would never run.
        EXPECT_GT(altered, 0);
    }
}

TEST(ChangedRects, FindTheChangedTextRowsAndColumns) {
    const RgbImage before = random_image(720, 400, 3);
    RgbImage after = before;
    EXPECT_TRUE(changed_rects(before, after).empty());
    // One dot in text row 2, and a whole cell in row 10.
    after.rgb[static_cast<size_t>((40 * 720 + 100) * 3 + 1)] ^= 1;
    for (int y = 160; y < 176; ++y) {
        for (int x = 315; x < 324; ++x) {
            after.rgb[static_cast<size_t>((y * 720 + x) * 3)] ^= 0xFF;
        }
    }
    const std::vector<PixelRect> rects = changed_rects(before, after);
    // Stops the test here if the count is wrong, since the lines below index the vector.
    ASSERT_EQ(rects.size(), 2u);
    EXPECT_EQ(rects[0], (PixelRect{100, 32, 1, 16}));
    EXPECT_EQ(rects[1], (PixelRect{315, 160, 9, 16}));
    // Told that only row 10 may have changed, it looks nowhere else.
    const std::vector<PixelRect> row_10 = changed_rects(before, after, 1u << 10);
    // Bit 10 of the mask selects text row 10; the dot in row 2 still differs but is not reported.
    ASSERT_EQ(row_10.size(), 1u);
    EXPECT_EQ(row_10[0], (PixelRect{315, 160, 9, 16}));
}

TEST(ChangedRects, AreEverythingForAFirstPicture) {
    const RgbImage after = random_image(720, 400, 4);
    // An empty image stands for having no earlier picture. The answer is then one rectangle over
    // the whole picture, not one for each text row.
    const std::vector<PixelRect> rects = changed_rects(RgbImage{}, after);
    ASSERT_EQ(rects.size(), 1u);
    EXPECT_EQ(rects[0], (PixelRect{0, 0, 720, 400}));
}

}  // namespace
