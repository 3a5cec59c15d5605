#pragma once

#include "platform/host/rgb_image.hpp"

#include <filesystem>
#include <string>

// Writes `image` as an 8-bit RGB PNG; on failure returns false and says why in `error`.
bool write_png(const std::filesystem::path& path, const RgbImage& image, std::string& error);
