// PLACEHOLDER until the artwork lands: same names, blank pictures.
#pragma once
#include <stdint.h>
struct Glyph { uint8_t scan_lines[16]; };
constexpr int FACE_CODE_COUNT = 41;
constexpr int LAYOUT_ROWS = 9;
constexpr int LAYOUT_COLUMNS = 11;
constexpr int BANK_SIZE = 40;
constexpr uint8_t face_codes[41] = {1, 2, 208, 210, 211, 3, 5, 6, 8, 9, 214, 10, 11, 242, 13, 243, 15, 221, 18, 19, 20, 22, 23, 28, 222, 244, 245, 246, 247, 248, 29, 30, 31, 249, 250, 240, 127, 251, 252, 253, 241};
struct FaceGlyphs { Glyph glyph[41]; };
struct FaceLayout { uint16_t cell[9][11]; };
struct FrameBank { Glyph glyph[40]; };
constexpr FaceGlyphs FACE_GLYPHS_ARTWORK = {};
constexpr FaceLayout FACE_LAYOUT_ARTWORK = {{
 {213,205,205,205,205,205,205,205,205,205,184},
 {179,219,219,219,1,2,208,210,211,219,179},
 {179,219,219,3,5,6,8,9,214,219,179},
 {179,219,10,11,242,13,243,15,221,219,179},
 {179,219,18,19,20,22,23,28,222,219,179},
 {179,32,32,244,245,246,247,248,29,32,179},
 {179,32,32,30,31,249,250,240,127,32,179},
 {179,32,32,32,251,252,253,241,32,32,179},
 {212,205,205,205,205,205,205,205,205,205,190}}};
constexpr FrameBank frame_bank = {};
struct EyeFrame { uint8_t bank_index[2]; };
struct MouthFrame { uint8_t bank_index[7]; };
constexpr EyeFrame EYES_OPEN{{0, 1}};
constexpr EyeFrame EYES_HALF{{2, 3}};
constexpr EyeFrame EYES_SHUT{{4, 5}};
constexpr MouthFrame MOUTH_REST{{11, 30, 31, 32, 33, 6, 7}};
constexpr MouthFrame MOUTH_A{{11, 14, 15, 16, 17, 8, 9}};
constexpr MouthFrame MOUTH_B{{11, 36, 37, 38, 39, 6, 7}};
constexpr MouthFrame MOUTH_C{{10, 12, 28, 29, 13, 8, 9}};
constexpr MouthFrame MOUTH_D{{11, 12, 26, 27, 13, 6, 7}};
constexpr MouthFrame MOUTH_E{{10, 12, 34, 35, 13, 6, 7}};
constexpr MouthFrame MOUTH_F{{11, 22, 23, 24, 25, 6, 7}};
