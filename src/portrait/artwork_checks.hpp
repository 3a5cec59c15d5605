// What the artwork tables promise each other, checked by the compiler (included by artwork.hpp).
// Where a check names a culprit, the compiler's note on the failed comparison shows its number.
#pragma once

constexpr bool keeps_font_shape(uint16_t code) {
    for (uint16_t font_shape_code : FONT_SHAPE_CODES) {
        if (code == font_shape_code) return true;
    }
    return false;
}

constexpr int face_code_index(uint16_t code) {
    for (int index = 0; index < FACE_CODE_COUNT; ++index) {
        if (face_codes[index] == code) return index;
    }
    return NO_FAULT;
}

// The layout's picture characters, read row by row and left to right, are face_codes in order,
// so each face code stands in exactly one cell and no other cell holds a character of its own.
// Returns the first layout position where that fails.
constexpr int first_layout_cell_out_of_order() {
    int next_face_code = 0;
    for (int row = 0; row < LAYOUT_ROWS; ++row) {
        for (int column = 0; column < LAYOUT_COLUMNS; ++column) {
            const uint16_t cell = FACE_LAYOUT_ARTWORK.cell[row][column];
            if (cell > 0xFF) return row * LAYOUT_COLUMNS + column;
            if (keeps_font_shape(cell)) continue;
            if (next_face_code == FACE_CODE_COUNT || cell != face_codes[next_face_code]) {
                return row * LAYOUT_COLUMNS + column;
            }
            ++next_face_code;
        }
    }
    return next_face_code == FACE_CODE_COUNT ? NO_FAULT : LAYOUT_ROWS * LAYOUT_COLUMNS;
}
static_assert(first_layout_cell_out_of_order() == NO_FAULT,
              "face_layout and face_codes disagree (the number is row * 11 + column)");

constexpr int first_repeated_face_code() {
    for (int index = 0; index < FACE_CODE_COUNT; ++index) {
        if (face_code_index(face_codes[index]) != index) return index;
    }
    return NO_FAULT;
}
static_assert(first_repeated_face_code() == NO_FAULT, "a face code is listed twice");

// The adapter fills the ninth pixel column of a cell from the eighth only for codes C0h-DFh.
// Every face cell with the backdrop's full block to its right is such a code, so the head's edge
// meets the backdrop without a dark seam.
constexpr int first_seam_against_backdrop() {
    for (int row = 0; row < LAYOUT_ROWS; ++row) {
        for (int column = 0; column + 1 < LAYOUT_COLUMNS; ++column) {
            const uint16_t cell = FACE_LAYOUT_ARTWORK.cell[row][column];
            const bool joins_next = cell >= 0xC0 && cell <= 0xDF;
            if (!keeps_font_shape(cell) && FACE_LAYOUT_ARTWORK.cell[row][column + 1] == FULL_BLOCK && !joins_next) {
                return row * LAYOUT_COLUMNS + column;
            }
        }
    }
    return NO_FAULT;
}
static_assert(first_seam_against_backdrop() == NO_FAULT, "a face cell left of the backdrop shows a dark ninth column");

// The portrait picture draws the font-shaped cells it can know without the font: the backdrop's
// full blocks all light, the blanks all dark. The frame's lines are compared with a real font by
// the tests.
constexpr int first_misdrawn_fixed_cell() {
    for (int row = 0; row < LAYOUT_ROWS; ++row) {
        for (int column = 0; column < LAYOUT_COLUMNS; ++column) {
            const uint16_t cell = FACE_LAYOUT_ARTWORK.cell[row][column];
            if ((cell == FULL_BLOCK && !picture_cell_is_all(PORTRAIT, row, column, MARK_LIGHT)) ||
                (cell == BLANK && !picture_cell_is_all(PORTRAIT, row, column, MARK_DARK))) {
                return row * LAYOUT_COLUMNS + column;
            }
        }
    }
    return NO_FAULT;
}
static_assert(first_misdrawn_fixed_cell() == NO_FAULT,
              "a full block (219) is not all '#' or a blank (32) not all '.' in the portrait picture");

constexpr int first_eye_piece_not_as_given() {
    for (int entry = 0; entry < 6; ++entry) {
        if (!glyphs_equal(frame_bank.glyph[entry], GIVEN_EYE_PIECES[entry])) return entry;
    }
    return NO_FAULT;
}
static_assert(first_eye_piece_not_as_given() == NO_FAULT, "an eye piece differs from its fixed bytes");

// A frame picture that pictures a shared bank entry differently from the frame it was taken from.
constexpr int first_frame_disagreeing_on_a_shared_piece() {
    for (int index = 0; index < FRAME_PICTURE_COUNT; ++index) {
        const FramePicture& frame = FRAME_PICTURES[index];
        for (int piece = 0; piece < frame.piece_count; ++piece) {
            if (!glyphs_equal(frame_piece(frame, piece), frame_bank.glyph[frame.bank_index[piece]])) return index;
        }
    }
    return NO_FAULT;
}
static_assert(first_frame_disagreeing_on_a_shared_piece() == NO_FAULT,
              "a frame pictures a piece it shares with an earlier frame differently (the number is its "
              "place in FRAME_PICTURES)");

// The resting frames are the portrait's own glyphs: showing them changes nothing.
constexpr bool frame_is_the_portraits_own(const FramePicture& frame) {
    for (int piece = 0; piece < frame.piece_count; ++piece) {
        const Glyph& shown = frame_bank.glyph[frame.bank_index[piece]];
        if (!glyphs_equal(shown, FACE_GLYPHS_ARTWORK.glyph[face_code_index(frame.codes[piece])])) return false;
    }
    return true;
}
static_assert(frame_is_the_portraits_own(FRAME_PICTURES[PICTURE_EYES_OPEN]),
              "EYES_OPEN is not the portrait's own eyes");
static_assert(frame_is_the_portraits_own(FRAME_PICTURES[PICTURE_MOUTH_REST]),
              "MOUTH_REST is not the portrait's own mouth");

// How the bank is shared: 6 and 7 below the mouth in five frames; 8 and 9, the same stroke lower,
// in the two widest openings; 10 and 11 at the left corner; 12 and 13, plain shading, beside the
// three small openings; 18 to 21 in no frame; every other entry in exactly one frame.
inline constexpr uint8_t FRAMES_SHOWING_PIECE[BANK_SIZE] = {
    1, 1, 1, 1, 1, 1, 5, 5, 2, 2, 2, 5, 3, 3, 1, 1, 1, 1, 0, 0,
    0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
};

// The first bank entry shown by a different number of frames, or at more than one character.
constexpr int first_piece_shared_otherwise() {
    for (int entry = 0; entry < BANK_SIZE; ++entry) {
        int frame_count = 0;
        int shown_at = NO_FAULT;
        for (const FramePicture& frame : FRAME_PICTURES) {
            for (int piece = 0; piece < frame.piece_count; ++piece) {
                if (frame.bank_index[piece] != entry) continue;
                ++frame_count;
                if (shown_at != NO_FAULT && shown_at != frame.codes[piece]) return entry;
                shown_at = frame.codes[piece];
            }
        }
        if (frame_count != FRAMES_SHOWING_PIECE[entry]) return entry;
    }
    return NO_FAULT;
}
static_assert(first_piece_shared_otherwise() == NO_FAULT, "the frames share a bank entry otherwise than intended");

static_assert(glyph_is_mid_tone(frame_bank.glyph[12]) && glyph_is_mid_tone(frame_bank.glyph[13]),
              "the cells beside the small openings (bank entries 12 and 13) must hold plain mid-tone");

constexpr char piece_mark(const FramePicture& frame, int piece, int x, int y) {
    const int position = layout_position_of(frame.codes[piece]);
    return picture_mark(frame.picture, position / LAYOUT_COLUMNS - frame.picture.layout_row,
                        position % LAYOUT_COLUMNS - frame.picture.layout_column, x, y);
}

// Entries 8 and 9 are 6 and 7 with the dark stroke below the lower lip drawn three lines lower,
// for the dropped jaw: the same dark marks moved from lines 0-2 to lines 3-5, nothing dark in
// the band each leaves, and the same chin beneath. Compared as drawn, since the mid-tone around
// the stroke changes phase from line to line.
constexpr bool stroke_moved_down(const FramePicture& high, const FramePicture& low, int piece) {
    bool any_stroke = false;
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < GLYPH_WIDTH; ++x) {
            const bool high_stroke = piece_mark(high, piece, x, y) == MARK_DARK;
            if (high_stroke != (piece_mark(low, piece, x, y + 3) == MARK_DARK)) return false;
            const bool left_behind = piece_mark(high, piece, x, y + 3) == MARK_DARK;
            if (left_behind || piece_mark(low, piece, x, y) == MARK_DARK) return false;
            any_stroke = any_stroke || high_stroke;
        }
    }
    const Glyph high_glyph = frame_piece(high, piece);
    const Glyph low_glyph = frame_piece(low, piece);
    for (int line = 6; line < GLYPH_HEIGHT; ++line) {
        if (high_glyph.scan_lines[line] != low_glyph.scan_lines[line]) return false;
    }
    return any_stroke;
}
constexpr int PIECE_BELOW_MOUTH_LEFT = 5, PIECE_BELOW_MOUTH_RIGHT = 6;  // 249 and 250
constexpr bool widest_mouth_drops_the_stroke(int piece) {
    return stroke_moved_down(FRAME_PICTURES[PICTURE_MOUTH_REST], FRAME_PICTURES[PICTURE_MOUTH_A], piece);
}
static_assert(MOUTH_REST.bank_index[PIECE_BELOW_MOUTH_LEFT] == 6 && MOUTH_A.bank_index[PIECE_BELOW_MOUTH_LEFT] == 8 &&
                  widest_mouth_drops_the_stroke(PIECE_BELOW_MOUTH_LEFT) &&
                  widest_mouth_drops_the_stroke(PIECE_BELOW_MOUTH_RIGHT),
              "entries 8 and 9 must be 6 and 7 with the stroke below the lip three lines lower");

// Every frame must show something its siblings do not.
constexpr bool frames_look_alike(const FramePicture& a, const FramePicture& b) {
    for (int piece = 0; piece < a.piece_count; ++piece) {
        if (!glyphs_equal(frame_bank.glyph[a.bank_index[piece]], frame_bank.glyph[b.bank_index[piece]])) return false;
    }
    return true;
}

constexpr int first_frame_like_another() {
    for (int first = 0; first < FRAME_PICTURE_COUNT; ++first) {
        for (int second = first + 1; second < FRAME_PICTURE_COUNT; ++second) {
            if (FRAME_PICTURES[first].codes[0] == FRAME_PICTURES[second].codes[0] &&
                frames_look_alike(FRAME_PICTURES[first], FRAME_PICTURES[second])) {
                return second;
            }
        }
    }
    return NO_FAULT;
}
static_assert(first_frame_like_another() == NO_FAULT,
              "two frames look the same (the number is the later one's place in FRAME_PICTURES)");
