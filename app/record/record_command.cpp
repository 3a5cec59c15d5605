#include "app/record/record_command.hpp"

#include "platform/host/clock.hpp"
#include "platform/host/key_script.hpp"
#include "platform/host/machine.hpp"
#include "platform/host/machine_fault.hpp"
#include "platform/host/vga_scanout.hpp"
#include "app/record/gif_file.hpp"
#include "app/record/png_file.hpp"
#include "app/record/screen_capture.hpp"
#include "app/record/sound_recorder.hpp"
#include "app/voice/voice_location.hpp"

#include <chrono>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include <algorithm>

namespace {

constexpr int USAGE_ERROR = 2;
constexpr int MACHINE_STOPPED = 3;

constexpr const char* USAGE = R"(Usage: facetalk record [options]

Runs the DOS program's core on the emulated PC, headless, in virtual time, in the current
directory: the program reads varkint.dat there, as on DOS, or, when there is none, the voice
installed with facetalk.

Options:
  --voice FILE           FILE is the varkint.dat in the emulated current directory (read-only).
  --keys SCRIPT          key strokes at emulated seconds since the program started, e.g.
                         "x@2.5 ESC@6". A key is one printable character, ESC, ENTER, SPACE,
                         TAB, BKSP, CTRL-A..CTRL-Z, F1..F12, UP, DOWN, LEFT, RIGHT, HOME, END,
                         PGUP, PGDN, INS, DEL, or \xNN. If the script ends without Escape,
                         Escape comes as soon as the program next waits for a key.
  --time SECONDS         the calendar time (seconds since 1970, UTC) the program sees at start;
                         it seeds the random pitch. Default: the real clock.
  --stdout FILE          the program's standard output goes to FILE, as "> FILE" would on DOS
                         (a file, so the program buffers it until it ends). Without it the output
                         goes to the emulated screen.
  --shot SECONDS:FILE    the emulated screen as a 720x400 PNG at that emulated time
                         (repeatable); --shot end:FILE after the program has ended.
  --wav FILE             what the speaker made over the whole run, silence included, and
                         0.1 s after it: 48 kHz, 16-bit mono, synthesised band-limited from the
                         speaker line.
  --gif FILE             the screen as an animated GIF: a frame for each change of what is
                         shown (sampled at the VGA's 70 Hz), each lasting its true duration.
  --gif-scale N          the GIF's pixels N times larger (1 to 4; default 1).
  --frames DIR           a PNG for each change of what is shown, named by its emulated time
                         (DIR/NNNNN-SSSS.SSSSSSs.png); DIR must exist.
  --help                 this text.

Exit status: the program's own (0 after Escape, 1 when varkint.dat cannot be opened);
2 for a bad option or key script; 3 when the emulated PC stopped on something it does not model.
)";

struct Shot {
    std::optional<uint64_t> clock_count;  // none: after the program has ended
    std::filesystem::path file;
};

struct RecordOptions {
    std::vector<KeyStroke> keys;
    int64_t start_epoch_seconds = 0;
    std::optional<std::filesystem::path> stdout_file;
    std::vector<Shot> shots;
    std::optional<std::filesystem::path> wav_file;
    std::optional<std::filesystem::path> gif_file;
    int gif_scale = 1;
    std::optional<std::filesystem::path> frames_directory;
    std::optional<std::filesystem::path> voice_file;
    bool help = false;
};

int usage_error(const std::string& message) {
    std::fprintf(stderr, "facetalk record: %s\nTry 'facetalk record --help'.\n", message.c_str());
    return USAGE_ERROR;
}

std::optional<double> parse_number(std::string_view text) {
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

// Returns the exit status to stop with, or nothing to go on.
std::optional<int> parse_options(int argc, char** argv, RecordOptions& options) {
    options.start_epoch_seconds = static_cast<int64_t>(std::time(nullptr));
    for (int i = 0; i < argc; ++i) {
        const std::string_view option = argv[i];
        if (option == "--help") {
            options.help = true;
            continue;
        }
        static constexpr std::string_view VALUED_OPTIONS[] = {"--keys", "--time", "--stdout", "--shot",
                                                              "--wav", "--gif", "--gif-scale", "--frames", "--voice"};
        if (std::find(std::begin(VALUED_OPTIONS), std::end(VALUED_OPTIONS), option) == std::end(VALUED_OPTIONS)) {
            return usage_error("unknown option '" + std::string(option) + "'");
        }
        if (i + 1 == argc) {
            return usage_error("option '" + std::string(option) + "' needs a value");
        }
        const std::string_view value = argv[++i];
        if (option == "--keys") {
            auto parsed = parse_key_script(value);
            if (const auto* error = std::get_if<KeyScriptError>(&parsed)) {
                return usage_error("bad key script word '" + error->offending_word + "': " + error->reason);
            }
            options.keys = std::get<std::vector<KeyStroke>>(parsed);
        } else if (option == "--time") {
            const auto seconds = parse_number(value);
            if (!seconds || *seconds < 0 || *seconds > 4102444799.0 || *seconds != std::floor(*seconds)) {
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
            const auto scale = parse_number(value);
            if (!scale || *scale < 1 || *scale > 4 || *scale != std::floor(*scale)) {
                return usage_error("bad --gif-scale '" + std::string(value) + "': 1 to 4");
            }
            options.gif_scale = static_cast<int>(*scale);
        } else if (option == "--frames") {
            if (!std::filesystem::is_directory(std::filesystem::path(value))) {
                return usage_error("bad --frames '" + std::string(value) + "': not a directory");
            }
            options.frames_directory = std::filesystem::path(value);
        } else if (option == "--voice") {
            if (const auto why = unusable_voice_file(std::filesystem::path(value))) {
                return usage_error("bad --voice '" + std::string(value) + "': " + *why);
            }
            options.voice_file = std::filesystem::path(value);
        } else {
            const size_t colon = value.find(':');
            if (colon == std::string_view::npos || colon + 1 == value.size()) {
                return usage_error("bad --shot '" + std::string(value) + "': expected SECONDS:FILE or end:FILE");
            }
            Shot shot{std::nullopt, std::filesystem::path(value.substr(colon + 1))};
            if (value.substr(0, colon) != "end") {
                const auto seconds = parse_number(value.substr(0, colon));
                if (!seconds || *seconds < 0 || *seconds > 1e7) {
                    return usage_error("bad --shot time '" + std::string(value.substr(0, colon)) + "'");
                }
                shot.clock_count = clock_count_from_seconds(*seconds);
            }
            options.shots.push_back(shot);
        }
    }
    return std::nullopt;
}

std::filesystem::path frame_file(const std::filesystem::path& directory, int index, uint64_t clock_count) {
    char name[64];
    std::snprintf(name, sizeof name, "%05d-%011.6fs.png", index, seconds_from_clock_count(clock_count));
    return directory / name;
}

// A line on standard error about how far the run has got, once it has taken a second.
class Progress {
public:
    explicit Progress(Machine& machine) : machine_(machine) { schedule(1); }
    ~Progress() {
        if (shown_) std::fputc('\n', stderr);
    }

private:
    void schedule(uint64_t emulated_second) {
        machine_.at(emulated_second * PIT_CLOCK_HZ, [this, emulated_second] {
            const auto elapsed = std::chrono::steady_clock::now() - started_;
            if (elapsed >= std::chrono::seconds(1) && elapsed - last_shown_ >= std::chrono::milliseconds(500)) {
                std::fprintf(stderr, "\rfacetalk record: %llu s of emulated time", static_cast<unsigned long long>(emulated_second));
                std::fflush(stderr);
                shown_ = true;
                last_shown_ = elapsed;
            }
            schedule(emulated_second + 1);
        });
    }

    Machine& machine_;
    std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
    std::chrono::steady_clock::duration last_shown_{};
    bool shown_ = false;
};

bool take_shot(const Machine& machine, const std::filesystem::path& file) {
    std::string error;
    if (!write_png(file, vga_scanout(machine.vga, machine.now()), error)) {
        std::fprintf(stderr, "facetalk record: %s\n", error.c_str());
        return false;
    }
    return true;
}

}  // namespace

int run_record_command(int argc, char** argv) {
    RecordOptions options;
    if (const auto stop = parse_options(argc, argv, options)) {
        return *stop;
    }
    if (options.help) {
        std::fputs(USAGE, stdout);
        return 0;
    }
    Machine machine(MachineConfig{options.start_epoch_seconds, 3});
    place_voice(machine.dos, locate_voice(options.voice_file));
    if (options.stdout_file && !machine.dos.redirect_stdout(*options.stdout_file)) {
        return usage_error("cannot create '" + options.stdout_file->string() + "' for --stdout");
    }
    for (const KeyStroke& stroke : options.keys) {
        machine.keyboard.queue(stroke);
    }
    machine.keyboard.close_input();
    bool shots_written = true;
    std::vector<const Shot*> shots_after_end;
    for (const Shot& shot : options.shots) {
        if (shot.clock_count) {
            machine.at(*shot.clock_count, [&machine, &shot, &shots_written] {
                shots_written = take_shot(machine, shot.file) && shots_written;
            });
        }
        // A shot for a moment after the end shows the screen as the program left it.
        shots_after_end.push_back(&shot);
    }
    std::optional<SoundRecorder> sound;
    if (options.wav_file) {
        sound.emplace(machine, *options.wav_file);
        if (!sound->opened()) {
            return usage_error(sound->error());
        }
    }
    std::optional<GifWriter> gif;
    if (options.gif_file) {
        gif.emplace(*options.gif_file, options.gif_scale);
    }
    int frame_count = 0;
    bool frames_written = true;
    std::optional<ScreenCapture> capture;
    if (gif || options.frames_directory) {
        capture.emplace(machine, [&](const RgbImage& image, uint64_t clock_count) {
            if (gif) {
                gif->add_frame(image, seconds_from_clock_count(clock_count));
            }
            if (options.frames_directory && frames_written) {
                std::string error;
                frames_written = write_png(frame_file(*options.frames_directory, frame_count, clock_count), image, error);
                if (!frames_written) {
                    std::fprintf(stderr, "facetalk record: %s\n", error.c_str());
                }
            }
            ++frame_count;
        });
    }
    int status = 0;
    try {
        const Progress progress(machine);
        status = machine.run_program();
    } catch (const MachineFault& fault) {
        std::fprintf(stderr, "facetalk record: the emulated PC stopped at %.6f s: %s\n",
                     seconds_from_clock_count(machine.now()), fault.what());
        return MACHINE_STOPPED;
    }
    for (const Shot* shot : shots_after_end) {
        if (!shot->clock_count || *shot->clock_count > machine.now()) {
            shots_written = take_shot(machine, shot->file) && shots_written;
        }
    }
    if (capture) {
        capture->capture_final();
    }
    if (sound && !sound->finish()) {
        std::fprintf(stderr, "facetalk record: %s\n", sound->error().c_str());
        shots_written = false;
    }
    if (gif && !gif->finish(seconds_from_clock_count(machine.now()))) {
        std::fprintf(stderr, "facetalk record: %s\n", gif->error().c_str());
        shots_written = false;
    }
    if (!shots_written || !frames_written) {
        return MACHINE_STOPPED;
    }
    return status;
}
