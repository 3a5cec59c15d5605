/*
 * Paints the VGA's text screen into an RGB image and works out which text rows need painting
 * again. vga_scanout sizes a picture and has vga_scanout_rows fill it; the latter goes back to
 * vga_scanout when the image it is given has the wrong size. ChangedRows::look joins the rows
 * touched by blinking with those whose inputs differ from a stored copy, in the bit mask form that
 * vga_scanout_row_set takes. Blinking is derived from the clock count alone, so the painting
 * functions keep no state between calls. Whatever the painter reads must also be compared in
 * ScanoutInputs::rows_changed, or a change to it goes unnoticed.
 */
#include "platform/host/vga_scanout.hpp"

#include "platform/host/clock.hpp"
#include "src/pc/io_ports.hpp"

#include <algorithm>
#include <array>
#include <bitset>
#include <cstring>

namespace {

constexpr int CELL_LINES = 16;
// 25.175 MHz dot clock, 800 dots by 449 lines a frame.
constexpr uint64_t DOTS_PER_FRAME = 800 * 449;
constexpr uint64_t DOT_CLOCK_HZ = 25'175'000;
// The adapter toggles blinking characters every 16 frames and the cursor every 8.
constexpr uint64_t CHARACTER_BLINK_FRAMES = 16;
constexpr uint64_t CURSOR_BLINK_FRAMES = 8;

struct Rgb {
    uint8_t red, green, blue;
};

// The VGA's default colours for the 64 EGA palette values: two bits per primary, the high bit
// from bits 2/1/0 and the low one from bits 5/4/3.
Rgb ega_colour(uint8_t value) {
    // Each primary has four levels, 0, 55h, AAh and FFh. Value 14h has bits 2 and 4 set: red gets
    // 2 * 55h = AAh, green 55h and blue 0, which is brown.
    auto level = [value](unsigned high_bit, unsigned low_bit) {
        return static_cast<uint8_t>((((value >> high_bit) & 1) * 2 + ((value >> low_bit) & 1)) * 0x55);
    };
    return {level(2, 5), level(1, 4), level(0, 3)};
}

uint32_t font_map_offset(unsigned map) {
    // Maps 4 to 7 lie 8 KB above maps 0 to 3, so the offsets do not rise steadily with the number.
    static constexpr std::array<uint32_t, 8> OFFSETS = {0x0000, 0x4000, 0x8000, 0xC000, 0x2000, 0x6000, 0xA000, 0xE000};
    return OFFSETS[map & 7];
}

// A cell's line four dots at a time: for each pattern of four dots (its high bit the leftmost
// dot), their pixels in the cell's two colours. Made again only when the colours change, which
// along a row of text is seldom.
class DotPatterns {
public:
    // Colours as a pixel's three bytes in the low bytes of a word.
    void use_colours(uint32_t foreground, uint32_t background) {
        if (made_ && foreground == foreground_ && background == background_) {
            return;
        }
        for (unsigned pattern = 0; pattern < patterns_.size(); ++pattern) {
            // Dots must be written left to right, as each four-byte copy spills into the next
            // dot's first byte, which that dot then overwrites. The last copy ends at byte 12,
            // inside the 16 of a pattern. Red comes first in memory because the low byte of a
            // little-endian word does.
            for (unsigned dot = 0; dot < 4; ++dot) {
                const uint32_t rgb = (pattern >> (3 - dot) & 1) != 0 ? foreground : background;
                // Four bytes: the fourth is the next dot's, or spare after the last.
                std::memcpy(&patterns_[pattern][dot * 3], &rgb, 4);
            }
        }
        foreground_ = foreground;
        background_ = background;
        made_ = true;
    }

    // Dot n of the line shows bit 8-n of `bits`; the ninth dot (bit 0) only in 9-dot cells.
    void put_line(uint8_t* pixels, unsigned bits, bool nine_dot) const {
        // Bits 8-5 choose the first four dots and bits 4-1 the next four. Font byte 81h arrives as
        // 102h and picks patterns 8 and 1: the first and the eighth dot lit. Exactly 12 bytes are
        // copied each time, so the spare bytes do not run into the neighbouring cell.
        std::memcpy(pixels, patterns_[bits >> 5 & 15].data(), 12);
        std::memcpy(pixels + 12, patterns_[bits >> 1 & 15].data(), 12);
        if (nine_dot) {
            const uint32_t rgb = (bits & 1) != 0 ? foreground_ : background_;
            pixels[24] = static_cast<uint8_t>(rgb);
            pixels[25] = static_cast<uint8_t>(rgb >> 8);
            pixels[26] = static_cast<uint8_t>(rgb >> 16);
        }
    }

private:
    std::array<std::array<uint8_t, 16>, 16> patterns_{};  // 12 bytes of pixels each, and spare
    uint32_t foreground_ = 0;
    uint32_t background_ = 0;
    bool made_ = false;
};

}  // namespace

uint64_t vga_frame_number(uint64_t clock_count) {
    __extension__ typedef unsigned __int128 Wide;
    // In 64 bits this product would overflow after about seven days of emulated time, hence the
    // wide type. Multiplying before the single division also keeps rounding errors from adding up
    // over the frames.
    const Wide dots = static_cast<Wide>(clock_count) * DOT_CLOCK_HZ;
    return static_cast<uint64_t>(dots / (static_cast<Wide>(PIT_CLOCK_HZ) * DOTS_PER_FRAME));
}

uint64_t vga_frame_start_clock(uint64_t frame_number) {
    __extension__ typedef unsigned __int128 Wide;
    const Wide scaled = static_cast<Wide>(frame_number) * PIT_CLOCK_HZ * DOTS_PER_FRAME;
    // Rounded up, since rounding down would give a clock still in the frame before. A frame lasts
    // about 17024.47 clocks, so frame 1 starts at 17025, the first clock for which
    // vga_frame_number returns 1.
    return static_cast<uint64_t>((scaled + DOT_CLOCK_HZ - 1) / DOT_CLOCK_HZ);
}

// The cursor's period is enough for both, because 16 frames is a multiple of 8: each character
// phase change falls on a cursor one. The result counts on instead of alternating between 0 and 1,
// so two looks a whole blink cycle apart still differ.
uint64_t vga_blink_phase(uint64_t clock_count) { return vga_frame_number(clock_count) / CURSOR_BLINK_FRAMES; }

RgbImage vga_scanout(const Vga& vga, uint64_t clock_count) {
    const bool nine_dot = (vga.sequencer(1) & 0x01) == 0;
    RgbImage image;
    image.width = TEXT_COLUMNS * (nine_dot ? 9 : 8);
    image.height = TEXT_ROWS * CELL_LINES;
    // The size must be set before the rows are painted: vga_scanout_rows calls back here if it
    // does not match.
    image.rgb.assign(static_cast<size_t>(image.width * image.height * 3), 0);
    vga_scanout_rows(vga, clock_count, 0, TEXT_ROWS, image);
    return image;
}

uint32_t vga_blinking_rows(const Vga& vga) {
    const uint32_t start_word = static_cast<uint32_t>(vga.crtc(0x0C) << 8 | vga.crtc(0x0D));
    const uint32_t row_words = vga.crtc(0x13) * 2u;
    const uint32_t cursor_word = static_cast<uint32_t>(vga.crtc(0x0E) << 8 | vga.crtc(0x0F));
    const bool cursor_enabled = (vga.crtc(0x0A) & 0x20) == 0;
    const bool blink_enabled = (vga.attribute(0x10) & 0x08) != 0;
    uint32_t rows = 0;
    for (int row = 0; row < TEXT_ROWS; ++row) {
        for (int column = 0; column < TEXT_COLUMNS; ++column) {
            // Cell positions must be computed as in vga_scanout_rows, or the wrong rows would be
            // repainted when the phase changes.
            const uint32_t word = start_word + static_cast<uint32_t>(row) * row_words + static_cast<uint32_t>(column);
            // Attribute bit 7 means blinking only while mode control bit 3 is set; otherwise it
            // belongs to the background colour.
            const bool blinking = blink_enabled && (vga.plane(1)[(word * 2) & 0xFFFF] & 0x80) != 0;
            if ((cursor_enabled && word == cursor_word) || blinking) {
                rows |= 1u << row;
                break;
            }
        }
    }
    return rows;
}

void vga_scanout_rows(const Vga& vga, uint64_t clock_count, int first_row, int end_row, RgbImage& image) {
    const bool nine_dot = (vga.sequencer(1) & 0x01) == 0;
    const int cell_width = nine_dot ? 9 : 8;
    if (image.width != TEXT_COLUMNS * cell_width || image.height != TEXT_ROWS * CELL_LINES) {
        image = vga_scanout(vga, clock_count);
        return;
    }

    const uint8_t mode_control = vga.attribute(0x10);
    const bool line_graphics = (mode_control & 0x04) != 0;
    const bool blink_enabled = (mode_control & 0x08) != 0;
    const uint64_t frame = vga_frame_number(clock_count);
    // Characters show in frames 0-15 and hide in 16-31; the cursor shows in 0-7 and hides in 8-15.
    const bool blink_phase_on = (frame / CHARACTER_BLINK_FRAMES) % 2 == 0;
    const bool cursor_phase_on = (frame / CURSOR_BLINK_FRAMES) % 2 == 0;

    const uint8_t map_select = vga.sequencer(3);
    // Each map number has its high bit apart from the other two: map A is bits 5, 3, 2 and map B
    // bits 5-1 = 4, 1, 0. A map select of 20h gives map A number 4, at 2000h, and map B number 0.
    const uint32_t map_a = font_map_offset(((map_select >> 2) & 3) | ((map_select >> 3) & 4));
    const uint32_t map_b = font_map_offset((map_select & 3) | ((map_select >> 2) & 4));

    const uint32_t start_word = static_cast<uint32_t>(vga.crtc(0x0C) << 8 | vga.crtc(0x0D));
    const uint32_t row_words = vga.crtc(0x13) * 2u;
    const uint32_t cursor_word = static_cast<uint32_t>(vga.crtc(0x0E) << 8 | vga.crtc(0x0F));
    const bool cursor_enabled = (vga.crtc(0x0A) & 0x20) == 0;
    const int cursor_first_line = vga.crtc(0x0A) & 0x1F;
    const int cursor_last_line = vga.crtc(0x0B) & 0x1F;

    const auto& characters = vga.plane(0);
    const auto& attributes = vga.plane(1);
    const auto& font = vga.plane(2);

    // The 16 attribute colours, each as a pixel's three bytes in the low bytes of a word.
    std::array<uint32_t, 16> palette{};
    for (unsigned index = 0; index < palette.size(); ++index) {
        const Rgb colour = ega_colour(vga.attribute(index));
        palette[index] = static_cast<uint32_t>(colour.red | colour.green << 8 | colour.blue << 16);
    }
    const size_t line_bytes = static_cast<size_t>(image.width) * 3;
    DotPatterns dots;

    // Rows outside the screen are trimmed off, and an empty range paints nothing.
    for (int row = std::max(0, first_row); row < std::min<int>(TEXT_ROWS, end_row); ++row) {
        for (int column = 0; column < TEXT_COLUMNS; ++column) {
            uint8_t* cell_pixels = &image.rgb[static_cast<size_t>(row * CELL_LINES) * line_bytes +
                                              static_cast<size_t>(column * cell_width * 3)];
            const uint32_t word = start_word + static_cast<uint32_t>(row) * row_words + static_cast<uint32_t>(column);
            // A cell's character and attribute share one even address in planes 0 and 1, as
            // odd/even writes clear the lowest address bit. With start 0 and 80 words a row, row 1
            // column 2 is word 82, address 164. The mask wraps round at the end of the plane.
            const uint32_t address = (word * 2) & 0xFFFF;
            const uint8_t code = characters[address];
            const uint8_t attribute_byte = attributes[address];
            uint8_t foreground = attribute_byte & 0x0F;
            uint8_t background = (attribute_byte >> 4) & (blink_enabled ? 0x07 : 0x0F);
            if (blink_enabled && (attribute_byte & 0x80) != 0 && !blink_phase_on) {
                // A hidden character is painted in its own background colour, so the cell needs no
                // separate path.
                foreground = background;
            }
            dots.use_colours(palette[foreground], palette[background]);
            // Attribute bit 3 picks the font map as well as the bright foreground. Glyphs are 32
            // bytes apart, though only 16 lines are read.
            const uint32_t glyph = ((attribute_byte & 0x08) != 0 ? map_a : map_b) + code * 32u;
            const bool is_cursor_cell = cursor_enabled && cursor_phase_on && word == cursor_word;
            for (int line = 0; line < CELL_LINES; ++line) {
                // The shift makes room for the ninth dot in bit 0, clear to begin with.
                uint16_t bits = static_cast<uint16_t>(font[(glyph + static_cast<uint32_t>(line)) & 0xFFFF] << 1);
                // The ninth dot repeats the eighth for the line-drawing codes C0h-DFh so that
                // their strokes join; for every other code it is background.
                if (nine_dot && line_graphics && code >= 0xC0 && code <= 0xDF) {
                    bits = static_cast<uint16_t>(bits | ((bits >> 1) & 1));
                }
                // Both end lines belong to the cursor: 13 and 14 light two lines. A first line
                // beyond the last lights none.
                if (is_cursor_cell && line >= cursor_first_line && line <= cursor_last_line) {
                    bits = 0x1FF;
                }
                dots.put_line(cell_pixels + static_cast<size_t>(line) * line_bytes, bits, nine_dot);
            }
        }
    }
}

void vga_scanout_row_set(const Vga& vga, uint64_t clock_count, uint32_t rows, RgbImage& image) {
    for (int row = 0; row < TEXT_ROWS; ++row) {
        if ((rows >> row & 1) == 0) {
            continue;
        }
        // Adjacent rows go in one call, which prepares the palette once for them all. Bits 1, 2
        // and 4 give the calls 1..3 and 4..5, end excluded.
        int end = row + 1;
        while (end < TEXT_ROWS && (rows >> end & 1) != 0) {
            ++end;
        }
        vga_scanout_rows(vga, clock_count, row, end, image);
        // Row `end` is clear or past the screen, so the loop's own increment may step over it.
        row = end;
    }
}

uint32_t ScanoutInputs::rows_changed(const Vga& vga) {
    constexpr uint32_t ALL_ROWS = (1u << TEXT_ROWS) - 1;
    std::array<uint8_t, REGISTER_COUNT> registers{};
    size_t next = 0;
    for (unsigned index = 0; index < 5; ++index) registers[next++] = vga.sequencer(index);
    for (unsigned index = 0; index < 25; ++index) registers[next++] = vga.crtc(index);
    for (unsigned index = 0; index < 21; ++index) registers[next++] = vga.attribute(index);
    // Another palette, font map, start address or cursor: any row may have changed.
    uint32_t rows = !taken_ || registers != registers_ ? ALL_ROWS : 0;
    // Even when all rows are already marked, the work goes on below, because the font and cell
    // copies must be brought up to date for the next call.
    registers_ = registers;
    taken_ = true;

    // A redefined glyph changes the rows that show it.
    const auto& font = vga.plane(2);
    std::bitset<GLYPH_SLOTS> glyphs_changed;
    // The whole plane is compared first, so the search through the slots runs only after a font
    // change.
    if (font != font_) {
        for (size_t slot = 0; slot < GLYPH_SLOTS; ++slot) {
            if (std::memcmp(&font[slot * GLYPH_SLOT_BYTES], &font_[slot * GLYPH_SLOT_BYTES], GLYPH_SLOT_BYTES) != 0) {
                glyphs_changed.set(slot);
            }
        }
        font_ = font;
    }

    const uint8_t map_select = vga.sequencer(3);
    const uint32_t map_a = font_map_offset(((map_select >> 2) & 3) | ((map_select >> 3) & 4));
    const uint32_t map_b = font_map_offset((map_select & 3) | ((map_select >> 2) & 4));
    const uint32_t start_word = static_cast<uint32_t>(vga.crtc(0x0C) << 8 | vga.crtc(0x0D));
    const uint32_t row_words = vga.crtc(0x13) * 2u;
    const auto& characters = vga.plane(0);
    const auto& attributes = vga.plane(1);
    for (uint32_t row = 0; row < TEXT_ROWS; ++row) {
        bool row_changed = false;
        uint8_t* cell = &cells_[row * TEXT_COLUMNS * 2];
        for (uint32_t column = 0; column < TEXT_COLUMNS; ++column, cell += 2) {
            const uint32_t address = ((start_word + row * row_words + column) * 2) & 0xFFFF;
            const uint8_t code = characters[address];
            const uint8_t attribute_byte = attributes[address];
            const uint32_t glyph = ((attribute_byte & 0x08) != 0 ? map_a : map_b) + code * 32u;
            // The glyph is looked up through the present map and code. Code 41h in a map at 0 is
            // at 820h, slot 65; if that slot was redefined, the row counts as changed though its
            // cells are the same.
            row_changed = row_changed || cell[0] != code || cell[1] != attribute_byte ||
                          glyphs_changed.test(glyph / GLYPH_SLOT_BYTES % GLYPH_SLOTS);
            // Stored for every cell, even once the row is known to have changed; a cell left out
            // would be reported again next time.
            cell[0] = code;
            cell[1] = attribute_byte;
        }
        if (row_changed) {
            rows |= 1u << row;
        }
    }
    return rows;
}

uint32_t ChangedRows::look(const Vga& vga, uint64_t clock_count, bool vga_changed) {
    const uint64_t blink_phase = vga_blink_phase(clock_count);
    // An empty phase differs from any number, so the first look takes this path too.
    uint32_t rows = blink_phase_ != blink_phase ? vga_blinking_rows(vga) : 0;
    // While vga_changed is false the old copy stays, so a later comparison still finds everything
    // that changed since it was taken.
    if (vga_changed || !blink_phase_) {  // every row at the first look
        rows |= inputs_.rows_changed(vga);
    }
    // Set only after the test above, which relies on the phase being empty at the first look.
    blink_phase_ = blink_phase;
    return rows;
}
