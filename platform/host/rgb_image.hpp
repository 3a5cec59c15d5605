#pragma once

#include <cstdint>
#include <vector>

// 8-bit RGB pixels, row by row, top row first.
struct RgbImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;

    bool operator==(const RgbImage&) const = default;
};

// Lines first_line..end_line-1 of a picture.
struct ImageLines {
    int first_line = 0;
    int end_line = 0;
};
