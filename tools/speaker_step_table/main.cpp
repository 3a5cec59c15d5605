#include <cstdio>
#include <fstream>

#include "tools/speaker_step_table/step_table_design.hpp"

// Writes the speaker's step table as C++ source to the file named by the one argument.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: speaker_step_table OUTPUT.cpp\n");
        return 2;
    }
    const std::string source = speaker_step::table_source(speaker_step::design_table());
    std::ofstream output(argv[1], std::ios::binary | std::ios::trunc);
    output << source;
    output.close();
    if (!output) {
        std::fprintf(stderr, "speaker_step_table: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
