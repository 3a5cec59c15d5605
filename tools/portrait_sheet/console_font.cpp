/*
 * Loads a PSF1 font in one forward pass through zlib: the 4-byte header is read and checked first,
 * then the glyph data is read straight into the returned font. Each failed check throws, and the
 * file is closed on every way out.
 */
#include "tools/portrait_sheet/console_font.hpp"

#include <zlib.h>

#include <memory>
#include <stdexcept>

namespace {

constexpr unsigned char PSF1_MAGIC[2] = {0x36, 0x04};
constexpr size_t PSF1_HEADER_SIZE = 4;

// unique_ptr calls this for a non-null handle only, so a failed gzopen closes nothing.
struct GzFileCloser {
    void operator()(gzFile file) const { gzclose(file); }
};

}  // namespace

ConsoleFont load_console_font(const std::string& path) {
    // gzread passes uncompressed files through unchanged.
    std::unique_ptr<gzFile_s, GzFileCloser> file(gzopen(path.c_str(), "rb"));
    if (!file) throw std::runtime_error(path + ": cannot open the font file");

    unsigned char header[PSF1_HEADER_SIZE] = {};
    if (gzread(file.get(), header, sizeof header) != static_cast<int>(sizeof header) || header[0] != PSF1_MAGIC[0] ||
        header[1] != PSF1_MAGIC[1]) {
        throw std::runtime_error(path + ": not a PSF1 console font");
    }
    const unsigned bytes_per_glyph = header[3];
    if (bytes_per_glyph != GLYPH_HEIGHT) {
        throw std::runtime_error(path + ": glyphs are " + std::to_string(bytes_per_glyph) + " lines high, not 16");
    }

    ConsoleFont font;
    // Exactly 256 glyphs are read; whatever follows them in the file is left unread.
    const int glyph_bytes = static_cast<int>(sizeof(Glyph) * font.glyph.size());
    if (gzread(file.get(), font.glyph.data(), static_cast<unsigned>(glyph_bytes)) != glyph_bytes) {
        throw std::runtime_error(path + ": the file ends before 256 glyphs");
    }
    return font;
}
