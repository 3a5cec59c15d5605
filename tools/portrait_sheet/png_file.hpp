#pragma once

#include <string>

#include "tools/portrait_sheet/text_screen_image.hpp"

// Throws std::runtime_error naming the file when it cannot be written.
void write_png(const std::string& path, const RgbImage& image);
