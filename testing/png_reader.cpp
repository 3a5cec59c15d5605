/*
 * Decodes a PNG file into an RgbImage through libpng's simplified interface, first the header and
 * then the pixels.
 */
#include "testing/png_reader.hpp"

#include <png.h>

#include <stdexcept>
#include <string>

RgbImage read_png(const std::filesystem::path& path) {
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0) {
        throw std::runtime_error("cannot read " + path.string() + ": " + image.message);
    }
    // Set between the two calls: the format decides both the conversion and what PNG_IMAGE_SIZE
    // yields, three bytes per pixel.
    image.format = PNG_FORMAT_RGB;
    RgbImage result{static_cast<int>(image.width), static_cast<int>(image.height),
                    std::vector<uint8_t>(PNG_IMAGE_SIZE(image))};
    if (png_image_finish_read(&image, nullptr, result.rgb.data(), 0, nullptr) == 0) {
        throw std::runtime_error("cannot decode " + path.string() + ": " + image.message);
    }
    return result;
}
