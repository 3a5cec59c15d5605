// Pictures of the emulated screen compared as a person would compare them: cell by cell (80x25
// character cells), each by its mean colour, so that a window at any size can be set beside
// the recorder's 720x400 frame.
#pragma once

#include "platform/host/rgb_image.hpp"

#include <array>
#include <cstddef>
#include <utility>
#include <vector>

using CellColours = std::vector<std::array<double, 3>>;

// The recorder's frame: cells of 9x16 dots.
CellColours cells_of_frame(const RgbImage& frame);
// A screenshot of the window: the 4:3 picture centred in it (the rest is letterbox), cut into
// 80x25 cells.
CellColours cells_of_window(const RgbImage& screenshot);
// How many cells differ in mean colour by more than a glyph's change of a few dots would make.
int differing_cells(const CellColours& a, const CellColours& b);
// The frame among `frames` with the fewest differing cells, and that count.
std::pair<size_t, int> closest_frame(const CellColours& shot, const std::vector<CellColours>& frames);
