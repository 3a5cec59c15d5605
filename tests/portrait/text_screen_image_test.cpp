/*
 * Checks the drawing of a text screen into an RGB image, the cropping and scaling of that image,
 * and the loading of PSF1 console fonts. The drawing tests fill a TextScreen and a ConsoleFont by
 * hand, render them, and read single pixels back. The loader tests write small font files to a
 * temporary path and compare either the glyphs or the error text. The last test reads the font
 * installed on the system, so it depends on that file being present.
 */
#include "tools/portrait_sheet/text_screen_image.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/portrait_sheet/console_font.hpp"

namespace {

struct Pixel {
    uint8_t red, green, blue;
    bool operator==(const Pixel&) const = default;
};

// Takes three consecutive bytes in red, green, blue order. It does no range check, so callers must
// stay inside the image.
Pixel pixel_at(const RgbImage& image, int x, int y) {
    const size_t offset = pixel_offset(image, x, y);
    return Pixel{image.rgb[offset], image.rgb[offset + 1], image.rgb[offset + 2]};
}

constexpr Pixel BLACK{0, 0, 0};
constexpr Pixel BLUE{0x00, 0x00, 0xAA};
constexpr Pixel BRIGHT_WHITE{0xFF, 0xFF, 0xFF};
constexpr Pixel YELLOW{0xFF, 0xFF, 0x55};

// With every dot of every glyph lit, a dark ninth column can only come from the rule for that
// column, not from the glyph.
ConsoleFont font_of_solid_glyphs() {
    ConsoleFont font;
    for (Glyph& glyph : font.glyph) {
        for (uint8_t& line : glyph.scan_lines) line = 0xFF;
    }
    return font;
}

TEST(TextScreenImage, NinthColumnRepeatsTheEighthOnlyForLineDrawingCodes) {
    // C0h and DFh are the ends of the repeating range, BFh and E0h their neighbours just outside.
    // B3h is a line-drawing character too, but lies below the range and must not repeat.
    const int codes[] = {0x01, 0xB3, 0xBF, 0xC0, 0xCD, 0xDB, 0xDF, 0xE0, 0xF2, 0xFF};
    TextScreen screen;
    for (size_t index = 0; index < std::size(codes); ++index) {
        screen.cell[3][index * 2] = static_cast<uint16_t>(0x0F00 | codes[index]);
    }
    const RgbImage image = render_text_screen(screen, font_of_solid_glyphs());
    // 80 columns of 9 dots make 720, and 25 rows of 16 lines make 400.
    ASSERT_EQ(image.width, 720);
    ASSERT_EQ(image.height, 400);
    for (size_t index = 0; index < std::size(codes); ++index) {
        const int left = static_cast<int>(index) * 2 * CELL_WIDTH_PIXELS;
        const bool repeats = codes[index] >= 0xC0 && codes[index] <= 0xDF;
        for (int line = 0; line < CELL_HEIGHT_PIXELS; ++line) {
            const int y = 3 * CELL_HEIGHT_PIXELS + line;
            EXPECT_EQ(pixel_at(image, left + 7, y), BRIGHT_WHITE) << "code " << codes[index];
            EXPECT_EQ(pixel_at(image, left + 8, y), repeats ? BRIGHT_WHITE : BLACK) << "code " << codes[index];
        }
    }
}

TEST(TextScreenImage, GlyphBitsAndAttributeColoursLandWhereTheAdapterPutsThem) {
    ConsoleFont font;
    font.glyph['A'].scan_lines[0] = 0x80;   // leftmost dot of the top line
    font.glyph['A'].scan_lines[15] = 0x01;  // eighth dot of the bottom line
    TextScreen screen;
    screen.cell[24][79] = 0x1E00 | 'A';  // yellow on blue
    screen.cell[0][0] = 0x9E00 | 'A';    // the same with the blink bit, shown in its visible phase
    const RgbImage image = render_text_screen(screen, font);
    // The opposite corners of the screen are checked, so an error in row or column stride shows.
    // The last cell starts at x 711, y 384, and its ninth dot is the image's last column, 719.
    for (const auto& [column, row] : {std::pair{79, 24}, std::pair{0, 0}}) {
        const int left = column * CELL_WIDTH_PIXELS;
        const int top = row * CELL_HEIGHT_PIXELS;
        EXPECT_EQ(pixel_at(image, left, top), YELLOW);
        EXPECT_EQ(pixel_at(image, left + 1, top), BLUE);
        EXPECT_EQ(pixel_at(image, left + 7, top + 15), YELLOW);
        EXPECT_EQ(pixel_at(image, left + 6, top + 15), BLUE);
        // The eighth dot is lit here, but 'A' is outside C0h to DFh, so the ninth shows the
        // background.
        EXPECT_EQ(pixel_at(image, left + 8, top + 15), BLUE);
    }
}

TEST(TextScreenImage, CropAndScaleRepeatsEachPixelAndRefusesRegionsOutside) {
    TextScreen screen;
    screen.cell[1][1] = 0x0F00 | 0xDB;
    const RgbImage image = render_text_screen(screen, font_of_solid_glyphs());
    // The region starts at x 8, y 15 and is 3 by 2 dots, doubled to 6 by 4. Shown pixel (2, 2)
    // comes from dot (9, 16), the first of cell (1, 1), while (5, 1) comes from (10, 15), one line
    // above that cell.
    const RgbImage shown = crop_and_scale(image, 8, 15, 3, 2, 2);  // one dot of cell 0, two of cell 1
    ASSERT_EQ(shown.width, 6);
    ASSERT_EQ(shown.height, 4);
    EXPECT_EQ(pixel_at(shown, 0, 0), BLACK);
    EXPECT_EQ(pixel_at(shown, 2, 2), BRIGHT_WHITE);
    EXPECT_EQ(pixel_at(shown, 5, 3), BRIGHT_WHITE);
    EXPECT_EQ(pixel_at(shown, 5, 1), BLACK);
    // 700 + 21 is 721, one dot past the right edge.
    EXPECT_THROW(crop_and_scale(image, 700, 0, 21, 1, 1), std::invalid_argument);
    EXPECT_THROW(crop_and_scale(image, -1, 0, 1, 1, 1), std::invalid_argument);
}

class ConsoleFontFile : public ::testing::Test {
protected:
    void TearDown() override { std::remove(path_.c_str()); }

    const std::string& write(const std::vector<uint8_t>& bytes) {
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before a test loads the path. Opening also truncates, so a shorter case keeps no tail of
        // a longer one.
        std::ofstream(path_, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                     static_cast<std::streamsize>(bytes.size()));
        return path_;
    }

    static std::vector<uint8_t> psf1(uint8_t magic, uint8_t height, size_t glyph_bytes) {
        std::vector<uint8_t> bytes = {magic, 0x04, 0x00, height};
        // Division binds tighter than the exclusive or, so each byte is the glyph number mixed
        // with the byte's index, cut to 8 bits. For 16-line glyphs, glyph 1 starts at index 16 and
        // gets 1 ^ 16 = 17.
        for (size_t index = 0; index < glyph_bytes; ++index) bytes.push_back(static_cast<uint8_t>(index / 16 ^ index));
        return bytes;
    }

private:
    std::string path_ = ::testing::TempDir() + "console_font_test.psf";
};

TEST_F(ConsoleFontFile, ReadsGlyphsInCodeOrder) {
    const ConsoleFont font = load_console_font(write(psf1(0x36, 16, 256 * 16)));
    EXPECT_EQ(font.glyph[0].scan_lines[0], 0);
    EXPECT_EQ(font.glyph[1].scan_lines[0], 16 ^ 1);
    // The last byte has index 4095: 255 ^ 255, which is 0.
    EXPECT_EQ(font.glyph[255].scan_lines[15], (255 * 16 + 15) / 16 ^ ((255 * 16 + 15) & 0xFF));
}

TEST_F(ConsoleFontFile, RejectsWhatIsNotAnEightBySixteenFont) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* message;
    };
    // Each case breaks one thing. The 8-line font has the right length for its height, and the
    // two-byte file has the right magic but not the whole four-byte header.
    const Case cases[] = {
        {"wrong magic", psf1(0x72, 16, 256 * 16), "not a PSF1 console font"},
        {"8x8 glyphs", psf1(0x36, 8, 256 * 8), "8 lines high"},
        {"cut short", psf1(0x36, 16, 255 * 16), "ends before 256 glyphs"},
        {"header only", {0x36, 0x04}, "not a PSF1 console font"},
    };
    for (const Case& c : cases) {
        const std::string& path = write(c.bytes);
        try {
            load_console_font(path);
            ADD_FAILURE() << c.what << " was accepted";
        } catch (const std::runtime_error& error) {
            EXPECT_NE(std::string(error.what()).find(path), std::string::npos) << c.what;
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << c.what << ": " << error.what();
        }
    }
    EXPECT_THROW(load_console_font(::testing::TempDir() + "no_such_font.psf"), std::runtime_error);
}

TEST(ConsoleFont, TheSystemFontHasTheFullBlockAndTheBlankOfCodePage437) {
    const ConsoleFont font = load_console_font(DEFAULT_CONSOLE_FONT_PATH);
    for (int line = 0; line < GLYPH_HEIGHT; ++line) {
        EXPECT_EQ(font.glyph[219].scan_lines[line], 0xFF);
        EXPECT_EQ(font.glyph[32].scan_lines[line], 0x00);
    }
}

}  // namespace
