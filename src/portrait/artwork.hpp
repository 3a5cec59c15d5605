// The portrait's artwork: the redefined glyphs, the block of screen cells they are laid out in,
// and the bank of eye and mouth pieces from which the animation frames are put together.
//
// The bitmaps are drawn in portrait_picture.hpp (the whole framed portrait at rest) and
// frame_pictures.hpp (every other eye and mouth frame) and turned into these tables by the
// compiler. The static_asserts at the end hold the tables and the pictures to each other.
//
// To change the face, edit the pictures, never the tables: build (a broken rule stops the build
// and says which), then `ninja portrait_frames_png` in the build directory redraws
// docs/portrait-frames.png, every frame as a VGA shows it, to look at.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "pixel_picture.hpp"

constexpr int FACE_CODE_COUNT = 41;
constexpr int LAYOUT_ROWS = 9;
constexpr int LAYOUT_COLUMNS = 11;
constexpr int BANK_SIZE = 40;

// The picture characters of the layout, in reading order.
inline constexpr uint8_t face_codes[FACE_CODE_COUNT] = {
    1,  2,  208, 210, 211, 3,   5,   6,   8,   9,  214, 10, 11,  242, 13,  243, 15,  221, 18,  19,  20,
    22, 23, 28,  222, 244, 245, 246, 247, 248, 29, 30,  31, 249, 250, 240, 127, 251, 252, 253, 241,
};

struct FaceGlyphs {
    Glyph glyph[FACE_CODE_COUNT];
};
struct FaceLayout {
    uint16_t cell[LAYOUT_ROWS][LAYOUT_COLUMNS];
};
struct FrameBank {
    Glyph glyph[BANK_SIZE];
};

// Character codes only; the attribute is added when the portrait is drawn. Codes 1 to 31 and 127
// are written straight into screen memory, so they are shown, not obeyed.
inline constexpr FaceLayout FACE_LAYOUT_ARTWORK = {{
    {213, 205, 205, 205, 205, 205, 205, 205, 205, 205, 184},
    {179, 219, 219, 219, 1, 2, 208, 210, 211, 219, 179},
    {179, 219, 219, 3, 5, 6, 8, 9, 214, 219, 179},
    {179, 219, 10, 11, 242, 13, 243, 15, 221, 219, 179},
    {179, 219, 18, 19, 20, 22, 23, 28, 222, 219, 179},
    {179, 32, 32, 244, 245, 246, 247, 248, 29, 32, 179},
    {179, 32, 32, 30, 31, 249, 250, 240, 127, 32, 179},
    {179, 32, 32, 32, 251, 252, 253, 241, 32, 32, 179},
    {212, 205, 205, 205, 205, 205, 205, 205, 205, 205, 190},
}};

// Cells that keep the font's own shape: the frame's line-drawing characters, the full block of
// the backdrop and the blank.
constexpr uint16_t FULL_BLOCK = 219;
constexpr uint16_t BLANK = 32;
inline constexpr uint16_t FONT_SHAPE_CODES[] = {213, 205, 184, 179, 212, 190, FULL_BLOCK, BLANK};

struct EyeFrame {
    uint8_t bank_index[2];  // the glyphs for 242 and 243
};
struct MouthFrame {
    uint8_t bank_index[7];  // the glyphs for 244 to 250
};
constexpr int EYE_PIECE_COUNT = 2;
constexpr int MOUTH_PIECE_COUNT = 7;
inline constexpr uint8_t EYE_CODES[EYE_PIECE_COUNT] = {242, 243};
inline constexpr uint8_t MOUTH_CODES[MOUTH_PIECE_COUNT] = {244, 245, 246, 247, 248, 249, 250};

inline constexpr EyeFrame EYES_OPEN = {{0, 1}};
inline constexpr EyeFrame EYES_HALF = {{2, 3}};
inline constexpr EyeFrame EYES_SHUT = {{4, 5}};

inline constexpr MouthFrame MOUTH_REST = {{11, 30, 31, 32, 33, 6, 7}};
inline constexpr MouthFrame MOUTH_A = {{11, 14, 15, 16, 17, 8, 9}};
inline constexpr MouthFrame MOUTH_B = {{11, 36, 37, 38, 39, 6, 7}};
inline constexpr MouthFrame MOUTH_C = {{10, 12, 28, 29, 13, 8, 9}};
inline constexpr MouthFrame MOUTH_D = {{11, 12, 26, 27, 13, 6, 7}};
inline constexpr MouthFrame MOUTH_E = {{10, 12, 34, 35, 13, 6, 7}};
inline constexpr MouthFrame MOUTH_F = {{11, 22, 23, 24, 25, 6, 7}};

// The eye pieces are fixed to the byte: the rest of the face was drawn to join them.
inline constexpr Glyph GIVEN_EYE_PIECES[6] = {
    {{0xAA, 0x55, 0xAA, 0x01, 0xF8, 0xFC, 0xFF, 0xFF, 0x80, 0x80, 0x7C, 0x7C, 0xF8, 0xF8, 0xE7, 0xE7}},
    {{0xAA, 0x55, 0xAA, 0x00, 0x3F, 0x7F, 0xFF, 0xFF, 0x01, 0x00, 0x0E, 0x0E, 0x07, 0x07, 0x99, 0x19}},
    {{0xAA, 0x55, 0xAA, 0x01, 0xF8, 0xFC, 0xFF, 0xC3, 0x80, 0x80, 0x7C, 0x7C, 0xF8, 0xF8, 0xE7, 0xE7}},
    {{0xAA, 0x55, 0xAA, 0x00, 0x3F, 0x7F, 0xFF, 0xC3, 0x01, 0x0C, 0x0E, 0x0E, 0x07, 0x07, 0x99, 0x19}},
    {{0xAA, 0x55, 0xAA, 0x01, 0xF8, 0xFC, 0xFF, 0x3F, 0x9E, 0x00, 0xF8, 0xFC, 0xF0, 0xCF, 0xFF, 0xFF}},
    {{0xAA, 0x55, 0xAA, 0x00, 0x3F, 0x7F, 0xFF, 0xFE, 0x7C, 0x20, 0x0F, 0x07, 0x03, 0x38, 0x9D, 0x1F}},
};

#include "frame_pictures.hpp"
#include "portrait_picture.hpp"
#include "artwork_assembly.hpp"

inline constexpr FaceGlyphs FACE_GLYPHS_ARTWORK = assemble_face_glyphs();
inline constexpr FrameBank frame_bank = assemble_frame_bank();

#include "artwork_checks.hpp"
