/*
 * Turns the window's command line into options, a request for help or version, or a usage error,
 * and holds the usage text. The arguments are read from left to right and the first help, version
 * or error ends the parsing, so a --help after a bad option is not reached. When an option is
 * repeated, the last value stands.
 */
#include "app/window/window_options.hpp"

#include "app/voice/voice_location.hpp"

#include <charconv>
#include <string_view>

// The scale range and the exit statuses are written out by hand here and must follow
// WINDOW_MAX_SCALE and run_window.
const char WINDOW_USAGE[] = R"(Usage: facetalk [--fullscreen] [--scale N] [--stats] [--voice FILE]
       facetalk record [options]     headless, in emulated time (see facetalk record --help)
       facetalk voice IN OUT         any sound file made into a varkint.dat
       facetalk --help | --version

Opens the window: the emulated PC running the program, with picture, sound and keyboard.
The program reads varkint.dat in the current directory, as on DOS, or, when there is none,
the voice installed with facetalk.

  --fullscreen   start in full screen (Alt+Enter switches at any time)
  --scale N      the window at N times 720x540 (1 to 8); by default as large as fits
  --stats        at exit, print the measured key-to-sound latency, screen/sound offset,
                 audio underruns and CPU time, and which voice was used
  --voice FILE   FILE is the varkint.dat in the emulated current directory (read-only)
  --help         this text
  --version      the version

Exit status: the program's own (0 after Escape, 1 when varkint.dat cannot be opened); 0 when
the window is closed; 128 + the signal number after SIGINT, SIGTERM or SIGHUP; 1 without a
display; 2 for a bad option; 3 when the emulated PC stopped on something it does not model;
4 when standard output (--stats, --help, --version) could not be written.
)";

ParsedWindowOptions parse_window_options(int argc, const char* const* argv) {
    WindowOptions options;
    // Starts at 0, so argv must hold the options alone: the program's name would be refused as an
    // unknown option.
    for (int i = 0; i < argc; ++i) {
        const std::string_view option = argv[i];
        if (option == "--help") {
            return WindowInfoRequest::help;
        }
        if (option == "--version") {
            return WindowInfoRequest::version;
        }
        if (option == "--fullscreen") {
            options.fullscreen = true;
        } else if (option == "--stats") {
            options.stats = true;
        } else if (option == "--scale") {
            if (i + 1 == argc) {
                return WindowUsageError{"option '--scale' needs a value"};
            }
            // The next argument is the value whatever it looks like, so "--scale --stats" fails as
            // a bad scale.
            const std::string_view value = argv[++i];
            int scale = 0;
            const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), scale);
            // from_chars stops at the first character that is no digit, so the check of the end
            // refuses "2x". An empty value, "+2" and a number too large for an int give an error
            // code, and 0 and 9 fall outside the range.
            if (error != std::errc() || end != value.data() + value.size() || scale < 1 || scale > WINDOW_MAX_SCALE) {
                return WindowUsageError{"bad --scale '" + std::string(value) + "': a whole number from 1 to 8"};
            }
            options.scale = scale;
        } else if (option == "--voice") {
            if (i + 1 == argc) {
                return WindowUsageError{"option '--voice' needs a value"};
            }
            const std::string_view value = argv[++i];
            if (const auto why = unusable_voice_file(std::filesystem::path(value))) {
                return WindowUsageError{"bad --voice '" + std::string(value) + "': " + *why};
            }
            options.voice_file = std::filesystem::path(value);
        } else {
            return WindowUsageError{"unknown option '" + std::string(option) + "'"};
        }
    }
    return options;
}
