// facetalk: the DOS program's core on our emulated PC. With no command, the window; the commands
// are the tools around it.
#include "app/output/process_setup.hpp"
#include "app/window/window_options.hpp"
#include "app/window/window_program.hpp"
#include "app/record/record_command.hpp"
#include "app/voice/voice_convert.hpp"

#include <cstdio>
#include <cstring>

namespace {

constexpr int USAGE_ERROR = 2;

int run_window_command(int argc, char** argv) {
    // The program name is dropped here, so a start with no arguments gives the parser a count of
    // 0.
    const ParsedWindowOptions parsed = parse_window_options(argc - 1, argv + 1);
    if (const auto* error = std::get_if<WindowUsageError>(&parsed)) {
        std::fprintf(stderr, "facetalk: %s\nTry 'facetalk --help'.\n", error->message.c_str());
        return USAGE_ERROR;
    }
    if (const auto* request = std::get_if<WindowInfoRequest>(&parsed)) {
        if (*request == WindowInfoRequest::help) {
            std::fputs(WINDOW_USAGE, stdout);
        } else {
            std::puts("facetalk " FACETALK_VERSION);
        }
        return 0;
    }
    // The other two alternatives have returned by now; std::get would throw if the variant held
    // anything but the options.
    return run_window(std::get<WindowOptions>(parsed));
}

}  // namespace

int main(int argc, char** argv) {
    make_process_safe();
    if (argc >= 2 && std::strcmp(argv[1], "record") == 0) {
        // This command gets only what follows its own word, while the voice command below gets an
        // array that starts with its word.
        return finish_standard_output("facetalk record", run_record_command(argc - 2, argv + 2));
    }
    if (argc >= 2 && std::strcmp(argv[1], "voice") == 0) {
        return finish_standard_output("facetalk voice", run_voice_command(argc - 1, argv + 1));
    }
    // Any other first word is left to the window's option parser. Help and version text pass
    // through here too, so losing them turns status 0 into OUTPUT_FAILED.
    return finish_standard_output("facetalk", run_window_command(argc, argv));
}
