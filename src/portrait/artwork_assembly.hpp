// How the pictures become the glyph tables (included by artwork.hpp). All of it runs in the
// compiler; the program only ever sees the finished tables.
#pragma once

// Where a character stands in the layout, as row * LAYOUT_COLUMNS + column; NO_FAULT if nowhere.
constexpr int layout_position_of(uint16_t code) {
    for (int row = 0; row < LAYOUT_ROWS; ++row) {
        for (int column = 0; column < LAYOUT_COLUMNS; ++column) {
            if (FACE_LAYOUT_ARTWORK.cell[row][column] == code) return row * LAYOUT_COLUMNS + column;
        }
    }
    return NO_FAULT;
}

inline constexpr PixelPicture PORTRAIT = pixel_picture(PORTRAIT_PICTURE, LAYOUT_ROWS, LAYOUT_COLUMNS, 0, 0);

// The eye pictures cover 242, 13, 243 (layout row 3, columns 4 to 6); the mouth pictures 244 to
// 248 and the row below them (rows 5 and 6, columns 3 to 7).
constexpr int EYE_PICTURE_ROW = 3, EYE_PICTURE_COLUMN = 4, EYE_PICTURE_ROWS = 1, EYE_PICTURE_COLUMNS = 3;
constexpr int MOUTH_PICTURE_ROW = 5, MOUTH_PICTURE_COLUMN = 3, MOUTH_PICTURE_ROWS = 2, MOUTH_PICTURE_COLUMNS = 5;

template <size_t LINE_COUNT>
constexpr PixelPicture eye_picture(const char* const (&lines)[LINE_COUNT]) {
    return pixel_picture(lines, EYE_PICTURE_ROWS, EYE_PICTURE_COLUMNS, EYE_PICTURE_ROW, EYE_PICTURE_COLUMN);
}

template <size_t LINE_COUNT>
constexpr PixelPicture mouth_picture(const char* const (&lines)[LINE_COUNT]) {
    return pixel_picture(lines, MOUTH_PICTURE_ROWS, MOUTH_PICTURE_COLUMNS, MOUTH_PICTURE_ROW, MOUTH_PICTURE_COLUMN);
}

// A frame as drawn: its bank entries, the characters they are shown in, and its picture.
struct FramePicture {
    const uint8_t* bank_index;
    const uint8_t* codes;
    int piece_count;
    PixelPicture picture;
};

constexpr FramePicture eye_frame_picture(const EyeFrame& frame, const PixelPicture& picture) {
    return FramePicture{frame.bank_index, EYE_CODES, EYE_PIECE_COUNT, picture};
}

constexpr FramePicture mouth_frame_picture(const MouthFrame& frame, const PixelPicture& picture) {
    return FramePicture{frame.bank_index, MOUTH_CODES, MOUTH_PIECE_COUNT, picture};
}

// The resting frames are the portrait's own eyes and mouth. A bank entry is taken from the first
// frame below that shows it; the checks require every later frame to picture it the same. Checks
// that name a frame give its place in this table.
constexpr int PICTURE_EYES_OPEN = 0;
constexpr int PICTURE_MOUTH_REST = 3;
constexpr int PICTURE_MOUTH_A = 4;
constexpr int FRAME_PICTURE_COUNT = 10;
inline constexpr FramePicture FRAME_PICTURES[FRAME_PICTURE_COUNT] = {
    eye_frame_picture(EYES_OPEN, PORTRAIT),
    eye_frame_picture(EYES_HALF, eye_picture(EYES_HALF_PICTURE)),
    eye_frame_picture(EYES_SHUT, eye_picture(EYES_SHUT_PICTURE)),
    mouth_frame_picture(MOUTH_REST, PORTRAIT),
    mouth_frame_picture(MOUTH_A, mouth_picture(MOUTH_A_PICTURE)),
    mouth_frame_picture(MOUTH_B, mouth_picture(MOUTH_B_PICTURE)),
    mouth_frame_picture(MOUTH_C, mouth_picture(MOUTH_C_PICTURE)),
    mouth_frame_picture(MOUTH_D, mouth_picture(MOUTH_D_PICTURE)),
    mouth_frame_picture(MOUTH_E, mouth_picture(MOUTH_E_PICTURE)),
    mouth_frame_picture(MOUTH_F, mouth_picture(MOUTH_F_PICTURE)),
};

constexpr bool frame_picture_has_entries(int place, const uint8_t* bank_index) {
    for (int piece = 0; piece < FRAME_PICTURES[place].piece_count; ++piece) {
        if (FRAME_PICTURES[place].bank_index[piece] != bank_index[piece]) return false;
    }
    return true;
}
static_assert(frame_picture_has_entries(PICTURE_EYES_OPEN, EYES_OPEN.bank_index) &&
                  frame_picture_has_entries(PICTURE_MOUTH_REST, MOUTH_REST.bank_index) &&
                  frame_picture_has_entries(PICTURE_MOUTH_A, MOUTH_A.bank_index),
              "the PICTURE_ places do not match FRAME_PICTURES");

constexpr bool frame_shows_code(const FramePicture& frame, uint16_t code) {
    for (int piece = 0; piece < frame.piece_count; ++piece) {
        if (frame.codes[piece] == code) return true;
    }
    return false;
}

constexpr bool picture_shows_layout_cell(const PixelPicture& picture, int row, int column) {
    return row >= picture.layout_row && row < picture.layout_row + picture.cell_rows &&
           column >= picture.layout_column && column < picture.layout_column + picture.cell_columns;
}

// Well formed: every line complete; a picture of the whole portrait pictures every cell; a frame
// picture pictures exactly the cells of its own characters and leaves the others blank.
constexpr bool frame_picture_is_well_formed(const FramePicture& frame) {
    const PixelPicture& picture = frame.picture;
    if (picture_first_faulty_line(picture) != NO_FAULT) return false;
    const bool is_portrait = picture.cell_rows == LAYOUT_ROWS && picture.cell_columns == LAYOUT_COLUMNS;
    for (int row = 0; row < picture.cell_rows; ++row) {
        for (int column = 0; column < picture.cell_columns; ++column) {
            const int layout_row = picture.layout_row + row;
            const int layout_column = picture.layout_column + column;
            if (layout_row >= LAYOUT_ROWS || layout_column >= LAYOUT_COLUMNS) return false;
            const uint16_t code = FACE_LAYOUT_ARTWORK.cell[layout_row][layout_column];
            const bool pictured = is_portrait || frame_shows_code(frame, code);
            const int blank_count = picture_count_of_mark(picture, row, column, MARK_NO_GLYPH);
            if (blank_count != (pictured ? 0 : GLYPH_WIDTH * GLYPH_HEIGHT)) return false;
        }
    }
    for (int piece = 0; piece < frame.piece_count; ++piece) {
        const int position = layout_position_of(frame.codes[piece]);
        if (position == NO_FAULT ||
            !picture_shows_layout_cell(picture, position / LAYOUT_COLUMNS, position % LAYOUT_COLUMNS)) {
            return false;
        }
    }
    return true;
}

constexpr int first_malformed_frame_picture() {
    for (int index = 0; index < FRAME_PICTURE_COUNT; ++index) {
        if (!frame_picture_is_well_formed(FRAME_PICTURES[index])) return index;
    }
    return NO_FAULT;
}
static_assert(first_malformed_frame_picture() == NO_FAULT,
              "a picture has a short or long line, an unknown mark, or blanks in the wrong cells");

// The first face code that is missing from the layout, as an index into face_codes.
constexpr int first_face_code_missing_from_layout() {
    for (int index = 0; index < FACE_CODE_COUNT; ++index) {
        if (layout_position_of(face_codes[index]) == NO_FAULT) return index;
    }
    return NO_FAULT;
}
static_assert(first_face_code_missing_from_layout() == NO_FAULT, "a face code has no cell in the layout");

constexpr Glyph frame_piece(const FramePicture& frame, int piece) {
    const int position = layout_position_of(frame.codes[piece]);
    return picture_glyph(frame.picture, position / LAYOUT_COLUMNS - frame.picture.layout_row,
                         position % LAYOUT_COLUMNS - frame.picture.layout_column);
}

constexpr FaceGlyphs assemble_face_glyphs() {
    FaceGlyphs glyphs{};
    for (int index = 0; index < FACE_CODE_COUNT; ++index) {
        const int position = layout_position_of(face_codes[index]);
        glyphs.glyph[index] = picture_glyph(PORTRAIT, position / LAYOUT_COLUMNS, position % LAYOUT_COLUMNS);
    }
    return glyphs;
}

constexpr FrameBank assemble_frame_bank() {
    FrameBank bank{};
    bool pictured[BANK_SIZE] = {};
    for (const FramePicture& frame : FRAME_PICTURES) {
        for (int piece = 0; piece < frame.piece_count; ++piece) {
            const uint8_t entry = frame.bank_index[piece];
            if (!pictured[entry]) {
                bank.glyph[entry] = frame_piece(frame, piece);
                pictured[entry] = true;
            }
        }
    }
    return bank;
}
