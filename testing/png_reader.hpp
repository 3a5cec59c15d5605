#pragma once

#include "platform/host/rgb_image.hpp"

#include <filesystem>

// The picture of a PNG file as 8-bit RGB; throws std::runtime_error when it cannot be read.
RgbImage read_png(const std::filesystem::path& path);
