// facetalk: the DOS program's core on our emulated PC.
#include "tools/record/record_command.hpp"
#include "tools/voice/voice_convert.hpp"

#include <cstdio>
#include <cstring>

namespace {

constexpr const char* USAGE = R"(Usage: facetalk record [options]   run headless in virtual time (see facetalk record --help)
       facetalk voice IN OUT          make any sound file into a varkint.dat
       facetalk --help | --version

Run it where varkint.dat is, as the DOS program would be.
)";

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "record") == 0) {
        return run_record_command(argc - 2, argv + 2);
    }
    if (argc >= 2 && std::strcmp(argv[1], "voice") == 0) {
        return run_voice_command(argc - 1, argv + 1);
    }
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::fputs(USAGE, stdout);
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::puts("facetalk " FACETALK_VERSION);
        return 0;
    }
    std::fprintf(stderr, "facetalk: unknown command '%s'\n%s", argc >= 2 ? argv[1] : "", USAGE);
    return 2;
}
