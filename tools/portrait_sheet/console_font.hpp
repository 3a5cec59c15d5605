// A 256-character 8x16 console font read from a PSF1 file (gzip-compressed or not), such as the
// Linux console's default8x16, which holds the glyphs in code page 437 order like a VGA's ROM.
#pragma once

#include <array>
#include <string>

#include "src/portrait/pixel_picture.hpp"

struct ConsoleFont {
    std::array<Glyph, 256> glyph{};
};

inline constexpr const char* DEFAULT_CONSOLE_FONT_PATH = "/usr/share/consolefonts/default8x16.psf.gz";

// Throws std::runtime_error naming the file and what is wrong with it.
ConsoleFont load_console_font(const std::string& path);
