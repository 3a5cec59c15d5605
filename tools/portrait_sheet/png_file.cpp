/*
 * Writes an RgbImage as an 8-bit RGB PNG through libpng's simplified API, turning a failure into
 * an exception.
 */
#include "tools/portrait_sheet/png_file.hpp"

#include <png.h>

#include <stdexcept>

void write_png(const std::string& path, const RgbImage& image) {
    png_image description{};
    description.version = PNG_IMAGE_VERSION;
    description.width = static_cast<png_uint_32>(image.width);
    description.height = static_cast<png_uint_32>(image.height);
    description.format = PNG_FORMAT_RGB;
    // The row stride is width * 3 because the rows lie in rgb without padding.
    if (png_image_write_to_file(&description, path.c_str(), 0, image.rgb.data(), image.width * 3, nullptr) == 0) {
        const std::string reason = description.message;
        png_image_free(&description);
        throw std::runtime_error(path + ": " + reason);
    }
}
