/*
 * Reduces a picture of the text screen to one mean colour per character cell and compares pictures
 * in that form. Both entry points call the same averaging helper: a recorder frame is cut up
 * whole, a screenshot only within its centred 4:3 part, so that cell i means the same place on the
 * screen in both results. The comparison counts cells whose colours lie too far apart, and the
 * search for the closest frame uses that count as its distance.
 */
#include "tests/window/screen_cells.hpp"

#include "src/pc/io_ports.hpp"

#include <algorithm>
#include <cmath>

namespace {

// A mean channel difference above this is a changed cell: a glyph that gains or loses a dozen
// of its 144 dots in white moves its mean by about 20.
constexpr double CELL_DIFFERENCE = 12.0;

// The mean colour of each cell, the picture being the rectangle (x, y, width, height) of `image`.
CellColours cells_of(const RgbImage& image, double x0, double y0, double width, double height) {
    CellColours cells(static_cast<size_t>(TEXT_COLUMNS * TEXT_ROWS), {0, 0, 0});
    std::vector<int> counts(cells.size(), 0);
    for (int y = static_cast<int>(y0); y < static_cast<int>(y0 + height); ++y) {
        // The pixel's centre decides its cell, measured from the picture's corner, while y and x
        // stay coordinates of the whole image for the lookup below. In a 720-wide frame x = 8
        // gives 8.5 * 80 / 720 = 0.94, column 0, and x = 9 gives 1.05, column 1.
        const int row = static_cast<int>((y + 0.5 - y0) * TEXT_ROWS / height);
        for (int x = static_cast<int>(x0); x < static_cast<int>(x0 + width); ++x) {
            const int column = static_cast<int>((x + 0.5 - x0) * TEXT_COLUMNS / width);
            if (row < 0 || row >= TEXT_ROWS || column < 0 || column >= TEXT_COLUMNS) {
                continue;
            }
            const size_t cell = static_cast<size_t>(row * TEXT_COLUMNS + column);
            const uint8_t* pixel = &image.rgb[static_cast<size_t>((y * image.width + x) * 3)];
            for (int channel = 0; channel < 3; ++channel) {
                cells[cell][static_cast<size_t>(channel)] += pixel[channel];
            }
            ++counts[cell];
        }
    }
    for (size_t cell = 0; cell < cells.size(); ++cell) {
        for (double& channel : cells[cell]) {
            // In a picture with fewer pixels than cells some cells receive none; dividing by 1
            // leaves those black instead of dividing by zero.
            channel /= std::max(1, counts[cell]);
        }
    }
    return cells;
}

}  // namespace

CellColours cells_of_frame(const RgbImage& frame) { return cells_of(frame, 0, 0, frame.width, frame.height); }

CellColours cells_of_window(const RgbImage& screenshot) {
    // The larger 4:3 rectangle that fits: 1920x1080 gives 1440x1080, with 240 pixels skipped at
    // the left.
    const int width = std::min(screenshot.width, screenshot.height * 4 / 3);
    const int height = std::min(screenshot.height, screenshot.width * 3 / 4);
    return cells_of(screenshot, (screenshot.width - width) / 2, (screenshot.height - height) / 2, width, height);
}

int differing_cells(const CellColours& a, const CellColours& b) {
    int differing = 0;
    for (size_t cell = 0; cell < std::min(a.size(), b.size()); ++cell) {
        double difference = 0;
        for (size_t channel = 0; channel < 3; ++channel) {
            // The largest of the three channel differences counts, not their average, so a change
            // in blue alone is not diluted by equal red and green.
            difference = std::max(difference, std::fabs(a[cell][channel] - b[cell][channel]));
        }
        differing += difference > CELL_DIFFERENCE ? 1 : 0;
    }
    return differing;
}

std::pair<size_t, int> closest_frame(const CellColours& shot, const std::vector<CellColours>& frames) {
    // One more than the number of cells, so that even a frame differing everywhere replaces it.
    // With no frames the result is index 0 with this impossible count; on a tie the earlier frame
    // stays.
    std::pair<size_t, int> best = {0, TEXT_COLUMNS * TEXT_ROWS + 1};
    for (size_t i = 0; i < frames.size(); ++i) {
        const int differing = differing_cells(shot, frames[i]);
        if (differing < best.second) {
            best = {i, differing};
        }
    }
    return best;
}
