// portrait_sheet OUTPUT.png: draws the portrait's contact sheet into OUTPUT.png.
#include "app/record/png_file.hpp"
#include "tools/portrait_sheet/portrait_sheet.hpp"

#include <cstdio>
#include <string>

// Ends with 2 for a wrong argument count, 1 when the picture cannot be written and 0 on success;
// write_png puts the reason for a failure into error.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: portrait_sheet OUTPUT.png\n");
        return 2;
    }
    std::string error;
    if (!write_png(argv[1], draw_portrait_sheet(), error)) {
        std::fprintf(stderr, "portrait_sheet: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
