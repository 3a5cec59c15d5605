#pragma once

#include "platform/host/rgb_image.hpp"

#include <filesystem>
#include <string>

// Writes `image` as an 8-bit RGB PNG into `descriptor` (left open), which is the file `name`;
// on failure returns false and says why in `error`.
bool write_png(int descriptor, const std::string& name, const RgbImage& image, std::string& error);
// The same into the file at `path`, put in place only when complete.
bool write_png(const std::filesystem::path& path, const RgbImage& image, std::string& error);
