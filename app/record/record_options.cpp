/*
 * Turns the arguments after `record` into a RecordOptions and holds the help text. parse_options
 * walks the list once, taking one value for each option but --help, and converts and checks many
 * values on the spot. Key scripts are read and parsed there too, through read_key_script_file when
 * they come from a file or standard input. Failures go through usage_error, whose return value
 * travels up as the exit status. The clash between --stdin and a key script is tested after the
 * walk, when the order of the options no longer matters.
 */
#include "app/record/record_options.hpp"

#include "platform/host/clock.hpp"
#include "app/voice/voice_location.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string_view>

// Printed as it stands by run_record_command. It repeats limits and exit statuses that the code
// sets elsewhere, such as the GIF scale of 1 to 4, so the two must change together.
const char* const RECORD_USAGE = R"(Usage: facetalk record [options]

Runs the DOS program's core on the emulated PC, headless, in virtual time, in the current
directory: the program reads varkint.dat there, as on DOS, or, when there is none, the voice
installed with facetalk.

Options:
  --voice FILE           FILE is the varkint.dat in the emulated current directory (read-only).
  --keys SCRIPT          key strokes at emulated seconds since the program started, e.g.
                         "x@2.5 ESC@6". A key is one printable character, ESC, ENTER, SPACE,
                         TAB, BKSP, CTRL-A..CTRL-Z, F1..F12, UP, DOWN, LEFT, RIGHT, HOME, END,
                         PGUP, PGDN, INS, DEL, SHIFT, CTRL, ALT, CAPS, or \xNN. Modifiers go
                         before a key: SHIFT+F1, CTRL+ALT+F5. KEY@1..2.5 holds the key from
                         1 s to 2.5 s; it repeats meanwhile. If the script ends without Escape,
                         Escape comes as soon as the program next waits for a key.
                         One script only: --keys or --keys-file, once.
  --keys-file FILE       the key script from FILE (words separated by any white space, lines
                         too), for scripts longer than a command line takes; - for standard
                         input.
  --stdin FILE           the program's standard input is FILE, as "< FILE" would make it on
                         DOS: each byte is a key, and the run ends as at Escape where FILE
                         ends. /dev/null is DOS's NUL device (the run ends at the first wait
                         for a key). Not with --keys: the program then never reads the keyboard.
  --time SECONDS         the calendar time (seconds since 1970, UTC) the program sees at start;
                         it seeds the random pitch. Default: the real clock.
  --stdout FILE          the program's standard output goes to FILE, as "> FILE" would on DOS
                         (a file, so the program buffers it until it ends). Without it the output
                         goes to the emulated screen.
  --shot SECONDS:FILE    the emulated screen as a 720x400 PNG at that emulated time
                         (repeatable); --shot end:FILE after the program has ended.
  --wav FILE             what the speaker made over the whole run, silence included, and
                         0.1 s after it: 48 kHz, 16-bit mono, synthesised band-limited from the
                         speaker line. A run too long for a WAV's 4 GiB (its last key after
                         about 12 hours) is written as RF64 instead.
  --gif FILE             the screen as an animated GIF: a frame for each change of what is
                         shown (sampled at the VGA's 70 Hz), each lasting its true duration.
  --gif-scale N          the GIF's pixels N times larger (1 to 4; default 1).
  --frames DIR           a PNG for each change of what is shown, named by its emulated time
                         (DIR/NNNNN-SSSS.SSSSSSs.png); DIR must exist.
  --help                 this text.

Every output is checked before the run (no two the same file, none onto varkint.dat) and put
in place only when the run has succeeded; after a failure every name keeps what it held. A
symbolic link is written through, a device or FIFO written into.

Exit status: the program's own (0 after Escape, 1 when varkint.dat cannot be opened);
2 for a bad option or key script, or outputs that clash; 3 when the emulated PC stopped on
something it does not model; 4 when an output could not be written; 128 + the signal number
after SIGINT, SIGTERM or SIGHUP.
)";

namespace {

// A key script file larger than this is surely not one (a million keys take about 8 MB).
constexpr std::streamsize LARGEST_KEY_SCRIPT_BYTES = 64 << 20;

// The whole text must be a number: "2.5" and "1e3" pass, while "2.5s", "+1", " 1" and an empty
// text do not. from_chars ignores the locale, so the decimal sign is a point everywhere.
std::optional<double> parse_number(std::string_view text) {
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops quietly at the first character it cannot use, hence the test of end; it
    // also reads "inf" and "nan", which isfinite turns away.
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

// A whole number from lowest to highest, or nothing.
std::optional<double> parse_whole_number(std::string_view text, double lowest, double highest) {
    // Goes through parse_number, so "4.0" and "1e3" count as whole too. Both bounds are included.
    const auto value = parse_number(text);
    if (!value || *value < lowest || *value > highest || *value != std::floor(*value)) {
        return std::nullopt;
    }
    return value;
}

// Fills script only on success; on failure error holds just the reason, and the caller puts the
// file's name before it.
bool read_key_script_file(std::string_view name, std::string& script, std::string& error) {
    std::ifstream file;
    // Points to standard input unless a name other than "-" is given; the loop below then serves
    // both.
    std::istream* input = &std::cin;
    if (name != "-") {
        file.open(std::string(name), std::ios::binary);
        if (!file) {
            error = std::strerror(errno);
            return false;
        }
        input = &file;
    }
    std::ostringstream contents;
    char buffer[65536];
    std::streamsize total = 0;
    // The last block is usually short, which makes read fail although bytes arrived; gcount saves
    // them. A file of 100000 bytes comes as 65536, then 34464, then nothing, which ends the loop.
    while (input->read(buffer, sizeof buffer) || input->gcount() > 0) {
        total += input->gcount();
        // Tested before the block is stored, so endless input stops soon after the limit. Exactly
        // 64 MiB is still accepted.
        if (total > LARGEST_KEY_SCRIPT_BYTES) {
            error = "larger than 64 MiB";
            return false;
        }
        contents.write(buffer, input->gcount());
    }
    // Reaching the end sets the eof and fail bits but not bad, so this catches real read errors
    // alone.
    if (input->bad()) {
        error = "a read failed";
        return false;
    }
    script = contents.str();
    return true;
}

}  // namespace

// Returning the status lets a caller report and stop in one statement.
int usage_error(const std::string& message) {
    std::fprintf(stderr, "facetalk record: %s\nTry 'facetalk record --help'.\n", message.c_str());
    return USAGE_ERROR;
}

std::optional<int> parse_options(int argc, char** argv, RecordOptions& options) {
    // The default, which --time replaces below.
    options.start_epoch_seconds = static_cast<int64_t>(std::time(nullptr));
    for (int i = 0; i < argc; ++i) {
        const std::string_view option = argv[i];
        // Parsing goes on after --help, so a mistake later in the list is still reported.
        if (option == "--help") {
            options.help = true;
            continue;
        }
        // A name in this list needs a branch below: the final else takes whatever is left to be
        // --shot.
        static constexpr std::string_view VALUED_OPTIONS[] = {"--keys",      "--keys-file", "--stdin", "--time",
                                                              "--stdout",    "--shot",      "--wav",   "--gif",
                                                              "--gif-scale", "--frames",    "--voice"};
        if (std::find(std::begin(VALUED_OPTIONS), std::end(VALUED_OPTIONS), option) == std::end(VALUED_OPTIONS)) {
            return usage_error("unknown option '" + std::string(option) + "'");
        }
        if (i + 1 == argc) {
            return usage_error("option '" + std::string(option) + "' needs a value");
        }
        // The next argument is taken whatever it looks like: "--wav --gif" names a sound file
        // called "--gif". Stepping i keeps the value from being read as an option.
        const std::string_view value = argv[++i];
        if (option == "--keys" || option == "--keys-file") {
            // A flag and not a look at options.keys, since a script may hold no strokes. A second
            // script is refused, whereas a repeated --wav or --gif simply replaces the earlier
            // value.
            if (options.keys_given) {
                return usage_error("one key script only: --keys or --keys-file, once");
            }
            options.keys_given = true;
            // For --keys the value is the script itself; for --keys-file it is a file name, and
            // the call below overwrites it with the contents.
            std::string script(value);
            if (option == "--keys-file") {
                std::string error;
                if (!read_key_script_file(value, script, error)) {
                    return usage_error("cannot read --keys-file '" + std::string(value) + "': " + error);
                }
            }
            auto parsed = parse_key_script(script);
            // The result holds either the error or the strokes, so the get below is reached only
            // with strokes in it.
            if (const auto* error = std::get_if<KeyScriptError>(&parsed)) {
                return usage_error("bad key script word '" + error->offending_word + "': " + error->reason);
            }
            options.keys = std::get<std::vector<KeyStroke>>(parsed);
        } else if (option == "--stdin") {
            options.stdin_file = std::filesystem::path(value);
        } else if (option == "--time") {
            // The upper bound is the last second of 2099 in UTC; a double holds whole numbers of
            // this size exactly, so the cast loses nothing.
            const auto seconds = parse_whole_number(value, 0, 4102444799.0);
            if (!seconds) {
                return usage_error("bad --time '" + std::string(value) + "': whole seconds since 1970, up to 2099");
            }
            options.start_epoch_seconds = static_cast<int64_t>(*seconds);
        } else if (option == "--stdout") {
            options.stdout_file = std::filesystem::path(value);
        } else if (option == "--wav") {
            options.wav_file = std::filesystem::path(value);
        } else if (option == "--gif") {
            options.gif_file = std::filesystem::path(value);
        } else if (option == "--gif-scale") {
            const auto scale = parse_whole_number(value, 1, 4);
            if (!scale) {
                return usage_error("bad --gif-scale '" + std::string(value) + "': 1 to 4");
            }
            options.gif_scale = static_cast<int>(*scale);
        } else if (option == "--frames") {
            if (!std::filesystem::is_directory(std::filesystem::path(value))) {
                return usage_error("bad --frames '" + std::string(value) + "': not a directory");
            }
            options.frames_directory = std::filesystem::path(value);
        } else if (option == "--voice") {
            // Here a value is the reason for refusing the file, and no value means it can be used.
            if (const auto why = unusable_voice_file(std::filesystem::path(value))) {
                return usage_error("bad --voice '" + std::string(value) + "': " + *why);
            }
            options.voice_file = std::filesystem::path(value);
        } else {
            // The first colon divides time from name, so a name may contain more: "2.5:a:b.png" is
            // the file "a:b.png" at 2.5 s.
            const size_t colon = value.find(':');
            // Catches a missing colon or an empty file name. An empty time, as in ":a.png", passes
            // here and fails in parse_number.
            if (colon == std::string_view::npos || colon + 1 == value.size()) {
                return usage_error("bad --shot '" + std::string(value) + "': expected SECONDS:FILE or end:FILE");
            }
            // Starts without a time, which is what "end" means; any other word must give one.
            Shot shot{std::nullopt, std::filesystem::path(value.substr(colon + 1))};
            if (value.substr(0, colon) != "end") {
                const auto seconds = parse_number(value.substr(0, colon));
                // The bound of ten million seconds is about 115 days of emulated time.
                if (!seconds || *seconds < 0 || *seconds > 1e7) {
                    return usage_error("bad --shot time '" + std::string(value.substr(0, colon)) + "'");
                }
                shot.clock_count = clock_count_from_seconds(*seconds);
            }
            // The order given is kept; run_record_command pairs each shot with its output by
            // position.
            options.shots.push_back(shot);
        }
    }
    // Even an empty key script clashes with --stdin, because the flag is tested and not the number
    // of strokes.
    if (options.keys_given && options.stdin_file) {
        return usage_error(
            "--stdin and --keys cannot be combined: with standard input from a file the program "
            "never reads the keyboard");
    }
    // Also the result when --help was given; the caller looks at options.help itself.
    return std::nullopt;
}
