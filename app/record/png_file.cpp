/*
 * Writes one RGB picture as a PNG, either into an open descriptor or to a path. The path form
 * wraps the descriptor form in OutputFile's check, open and commit.
 */
#include "app/record/png_file.hpp"

#include "app/output/output_file.hpp"

#include <png.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

bool write_png(int descriptor, const std::string& name, const RgbImage& image, std::string& error) {
    // fclose() closes the descriptor under its stream, so the stream gets a duplicate and the
    // caller's descriptor stays open.
    const int own_descriptor = ::dup(descriptor);
    std::unique_ptr<FILE, int (*)(FILE*)> file(own_descriptor >= 0 ? ::fdopen(own_descriptor, "wb") : nullptr,
                                               &std::fclose);
    if (!file) {
        error = "cannot write '" + name + "': " + std::strerror(errno);
        // Without a stream nothing owns the duplicate yet, so it is closed by hand.
        if (own_descriptor >= 0) {
            ::close(own_descriptor);
        }
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (png == nullptr || info == nullptr) {
        png_destroy_write_struct(&png, &info);
        error = "cannot write '" + name + "': out of memory";
        return false;
    }
    // libpng reports an error in the calls below by jumping back here. The stream was made before
    // this point, so returning still closes it.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        error = "cannot write '" + name + "': " + std::strerror(errno);
        return false;
    }
    png_init_io(png, file.get());
    png_set_IHDR(png, info, static_cast<png_uint_32>(image.width), static_cast<png_uint_32>(image.height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int row = 0; row < image.height; ++row) {
        // Three bytes per pixel: at a width of 640, row 2 starts at byte 3840.
        png_write_row(png, image.rgb.data() + static_cast<size_t>(row) * static_cast<size_t>(image.width) * 3);
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    // The stream's closing result is dropped, so buffered bytes are flushed here, where a full
    // disk can still be reported before commit().
    if (std::fflush(file.get()) != 0 || std::ferror(file.get()) != 0) {
        error = "cannot write '" + name + "': " + std::strerror(errno);
        return false;
    }
    return true;
}

bool write_png(const std::filesystem::path& path, const RgbImage& image, std::string& error) {
    auto file = OutputFile::check(path, error);
    // The first failure ends the chain, and the file's destructor then removes the temporary.
    return file && file->open(error) && write_png(file->descriptor(), path.string(), image, error) &&
           file->commit(error);
}
