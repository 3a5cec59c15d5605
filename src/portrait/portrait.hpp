// Putting the portrait on the text screen and taking it off again, and changing its eye and mouth
// frames while it is shown. The tables of artwork.hpp double as save areas: while the portrait is
// shown, face_glyphs holds the font's own bitmaps for the 41 codes and face_layout the screen cells
// that the portrait covers.
#pragma once

#include "src/pc/bus.hpp"
#include "src/portrait/artwork.hpp"

#include <stdint.h>

constexpr uint16_t PORTRAIT_ATTRIBUTE = 0x0F00;  // bright white on black

extern FaceGlyphs face_glyphs;
extern FaceLayout face_layout;
extern int16_t portrait_col;
extern int16_t portrait_row;

// These need the font plane open (font_open).
void swap_face_glyphs();
void show_eyes(const EyeFrame& frame);
void show_mouth(const MouthFrame& frame);

// Draws the portrait and puts `tick_handler` on the timer vector, which animates it.
void portrait_show(int16_t col, int16_t row, InterruptHandler tick_handler);
void portrait_hide();
