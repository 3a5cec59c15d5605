#include "app/record/record_command.hpp"

#include "platform/host/clock.hpp"
#include "platform/host/key_script.hpp"
#include "platform/host/machine.hpp"
#include "platform/host/machine_fault.hpp"
#include "platform/host/vga_scanout.hpp"
#include "app/record/gif_file.hpp"
#include "app/output/process_setup.hpp"
#include "app/record/png_file.hpp"
#include "app/record/record_outputs.hpp"
#include "app/record/screen_capture.hpp"
#include "app/record/sound_recorder.hpp"
#include "app/record/standard_input.hpp"
#include "app/voice/voice_location.hpp"

#include <chrono>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <unistd.h>

namespace {

constexpr int NO_VOICE = 1;
constexpr int USAGE_ERROR = 2;
constexpr int MACHINE_STOPPED = 3;
// A key script file larger than this is surely not one (a million keys take about 8 MB).
constexpr std::streamsize LARGEST_KEY_SCRIPT_BYTES = 64 << 20;
// What a run goes on for after its last scripted key, at the very most: the keys still in the
// BIOS's buffer are each spoken in turn.
constexpr double LONGEST_RUN_AFTER_LAST_KEY_SECONDS = 600;
// An utterance lasts 1.75 s at the lowest pitch; a key of standard input is one.
constexpr double LONGEST_UTTERANCE_SECONDS = 2;

constexpr const char* USAGE = R"(Usage: facetalk record [options]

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

// Thrown out of the run when a stop signal has come.
struct RunInterrupted {};

struct Shot {
    std::optional<uint64_t> clock_count;  // none: after the program has ended
    std::filesystem::path file;
};

struct RecordOptions {
    std::vector<KeyStroke> keys;
    bool keys_given = false;
    std::optional<std::filesystem::path> stdin_file;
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

bool read_key_script_file(std::string_view name, std::string& script, std::string& error) {
    std::ifstream file;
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
    while (input->read(buffer, sizeof buffer) || input->gcount() > 0) {
        total += input->gcount();
        if (total > LARGEST_KEY_SCRIPT_BYTES) {
            error = "larger than 64 MiB";
            return false;
        }
        contents.write(buffer, input->gcount());
    }
    if (input->bad()) {
        error = "a read failed";
        return false;
    }
    script = contents.str();
    return true;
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
        static constexpr std::string_view VALUED_OPTIONS[] = {"--keys",      "--keys-file", "--stdin", "--time",
                                                              "--stdout",    "--shot",      "--wav",   "--gif",
                                                              "--gif-scale", "--frames",    "--voice"};
        if (std::find(std::begin(VALUED_OPTIONS), std::end(VALUED_OPTIONS), option) == std::end(VALUED_OPTIONS)) {
            return usage_error("unknown option '" + std::string(option) + "'");
        }
        if (i + 1 == argc) {
            return usage_error("option '" + std::string(option) + "' needs a value");
        }
        const std::string_view value = argv[++i];
        if (option == "--keys" || option == "--keys-file") {
            if (options.keys_given) {
                return usage_error("one key script only: --keys or --keys-file, once");
            }
            options.keys_given = true;
            std::string script(value);
            if (option == "--keys-file") {
                std::string error;
                if (!read_key_script_file(value, script, error)) {
                    return usage_error("cannot read --keys-file '" + std::string(value) + "': " + error);
                }
            }
            auto parsed = parse_key_script(script);
            if (const auto* error = std::get_if<KeyScriptError>(&parsed)) {
                return usage_error("bad key script word '" + error->offending_word + "': " + error->reason);
            }
            options.keys = std::get<std::vector<KeyStroke>>(parsed);
            options.keys_given = true;
        } else if (option == "--stdin") {
            options.stdin_file = std::filesystem::path(value);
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
    if (options.keys_given && options.stdin_file) {
        return usage_error(
            "--stdin and --keys cannot be combined: with standard input from a file the program "
            "never reads the keyboard");
    }
    return std::nullopt;
}

std::filesystem::path frame_file(const std::filesystem::path& directory, int index, uint64_t clock_count) {
    char name[64];
    std::snprintf(name, sizeof name, "%05d-%011.6fs.png", index, seconds_from_clock_count(clock_count));
    return directory / name;
}

// A line on standard error about how far the run has got, once it has taken a second; and the
// end of the run when a stop signal has come.
class Progress {
public:
    explicit Progress(Machine& machine) : machine_(machine) { schedule(1); }
    ~Progress() {
        if (shown_) std::fputc('\n', stderr);
    }

private:
    static constexpr uint64_t CHECKS_PER_SECOND = 20;

    void schedule(uint64_t check) {
        machine_.at(check * PIT_CLOCK_HZ / CHECKS_PER_SECOND, [this, check] {
            if (stop_signal() != 0) {
                throw RunInterrupted{};
            }
            const auto elapsed = std::chrono::steady_clock::now() - started_;
            if (check % CHECKS_PER_SECOND == 0 && elapsed >= std::chrono::seconds(1) &&
                elapsed - last_shown_ >= std::chrono::milliseconds(500)) {
                std::fprintf(stderr, "\rfacetalk record: %llu s of emulated time",
                             static_cast<unsigned long long>(check / CHECKS_PER_SECOND));
                std::fflush(stderr);
                shown_ = true;
                last_shown_ = elapsed;
            }
            schedule(check + 1);
        });
    }

    Machine& machine_;
    std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
    std::chrono::steady_clock::duration last_shown_{};
    bool shown_ = false;
};

// A WAV while the run surely fits one; otherwise RF64. The run goes on after its last scripted
// key, or speaks once for each byte of standard input.
SoundRecorder::Container sound_container(const RecordOptions& options) {
    double speaking_seconds = 0;
    for (const KeyStroke& stroke : options.keys) {
        speaking_seconds = std::max(speaking_seconds, seconds_from_clock_count(stroke.clock_count));
    }
    std::error_code unknown;
    if (options.stdin_file && std::filesystem::is_regular_file(*options.stdin_file, unknown)) {
        speaking_seconds =
            static_cast<double>(std::filesystem::file_size(*options.stdin_file, unknown)) * LONGEST_UTTERANCE_SECONDS;
    }
    const double longest_samples =
        (speaking_seconds + LONGEST_RUN_AFTER_LAST_KEY_SECONDS) * SpeakerAudio::OUTPUT_RATE_HZ;
    return longest_samples < static_cast<double>(SoundRecorder::wav_sample_limit()) ? SoundRecorder::Container::wav
                                                                                    : SoundRecorder::Container::rf64;
}

struct OutputIndices {
    std::optional<size_t> stdout_file;
    std::optional<size_t> wav_file;
    std::optional<size_t> gif_file;
    std::vector<size_t> shot_files;  // one for each shot, in order
};

// Checks every output before anything is made; prints the reason and returns false when one
// cannot be written.
bool check_outputs(const RecordOptions& options, const VoiceLocation& voice, RecordOutputs& outputs,
                   OutputIndices& indices) {
    std::string error;
    const auto add = [&](const std::filesystem::path& name) -> std::optional<size_t> {
        size_t index = 0;
        if (error.empty() && outputs.add(name, index, error)) {
            return index;
        }
        return std::nullopt;
    };
    if (options.stdout_file) indices.stdout_file = add(*options.stdout_file);
    if (options.wav_file) indices.wav_file = add(*options.wav_file);
    if (options.gif_file) indices.gif_file = add(*options.gif_file);
    for (const Shot& shot : options.shots) {
        indices.shot_files.push_back(add(shot.file).value_or(0));
    }
    if (error.empty() && options.frames_directory && ::access(options.frames_directory->c_str(), W_OK | X_OK) != 0) {
        error = "cannot write into --frames '" + options.frames_directory->string() + "': " + std::strerror(errno);
    }
    if (error.empty() && voice.source != VoiceSource::none) {
        outputs.check_not_the_voice(voice.file, error);
    }
    if (!error.empty()) {
        usage_error(error);
        return false;
    }
    return true;
}

int output_failed(const std::string& error) {
    std::fprintf(stderr, "facetalk record: %s\n", error.c_str());
    return OUTPUT_FAILED;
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
    const VoiceLocation voice = locate_voice(options.voice_file);
    RecordOutputs outputs;
    OutputIndices indices;
    if (!check_outputs(options, voice, outputs, indices)) {
        return USAGE_ERROR;
    }
    Machine machine(MachineConfig{options.start_epoch_seconds, 3});
    place_voice(machine.dos, voice);
    std::string error;
    if (options.stdin_file && !redirect_standard_input(machine.dos, *options.stdin_file, error)) {
        return usage_error(error);
    }
    note_stop_signals();
    if (!outputs.open_all(error)) {
        return stop_signal() != 0 ? 128 + stop_signal() : output_failed(error);
    }
    if (indices.stdout_file) {
        machine.dos.redirect_stdout(::dup(outputs.at(*indices.stdout_file).descriptor()));
    }
    for (const KeyStroke& stroke : options.keys) {
        machine.keyboard.queue(stroke);
    }
    machine.keyboard.close_input();
    std::string write_error;
    const auto take_shot = [&](size_t index) {
        if (write_error.empty()) {
            OutputFile& file = outputs.at(index);
            if (write_png(file.descriptor(), file.name().string(), vga_scanout(machine.vga, machine.now()),
                          write_error)) {
                file.finish_writing(write_error);
            }
        }
    };
    std::vector<size_t> shots_after_end;
    for (size_t shot = 0; shot < options.shots.size(); ++shot) {
        if (const auto clock_count = options.shots[shot].clock_count) {
            machine.at(*clock_count, [&take_shot, &indices, shot] { take_shot(indices.shot_files[shot]); });
        }
        // A shot for a moment after the end shows the screen as the program left it.
        shots_after_end.push_back(shot);
    }
    std::optional<SoundRecorder> sound;
    if (indices.wav_file) {
        OutputFile& file = outputs.at(*indices.wav_file);
        sound.emplace(machine, file.descriptor(), file.name().string(), sound_container(options));
        if (!sound->opened()) {
            return output_failed(sound->error());
        }
    }
    std::optional<GifWriter> gif;
    if (indices.gif_file) {
        OutputFile& file = outputs.at(*indices.gif_file);
        gif.emplace(file.descriptor(), file.name().string(), options.gif_scale);
    }
    int frame_count = 0;
    std::optional<ScreenCapture> capture;
    if (gif || options.frames_directory) {
        capture.emplace(machine, [&](const RgbImage& image, uint64_t clock_count, int first_line, int end_line) {
            if (gif) {
                gif->add_frame(image, seconds_from_clock_count(clock_count), first_line, end_line);
            }
            if (options.frames_directory && write_error.empty()) {
                const std::filesystem::path name = frame_file(*options.frames_directory, frame_count, clock_count);
                outputs.write_new(name, write_error, [&](int descriptor, std::string& reason) {
                    return write_png(descriptor, name.string(), image, reason);
                });
            }
            ++frame_count;
        });
    }
    int status = 0;
    try {
        const Progress progress(machine);
        status = machine.run_program();
    } catch (const RunInterrupted&) {
        std::fprintf(stderr, "facetalk record: stopped by signal %d; no file was replaced\n", stop_signal());
        return 128 + stop_signal();
    } catch (const MachineFault& fault) {
        std::fprintf(stderr, "facetalk record: the emulated PC stopped at %.6f s: %s; no file was replaced\n",
                     seconds_from_clock_count(machine.now()), fault.what());
        return MACHINE_STOPPED;
    }
    for (const size_t shot : shots_after_end) {
        const auto clock_count = options.shots[shot].clock_count;
        if (!clock_count || *clock_count > machine.now()) {
            take_shot(indices.shot_files[shot]);
        }
    }
    if (capture) {
        capture->capture_final();
    }
    if (sound && !sound->finish() && write_error.empty()) {
        write_error = sound->error();
    }
    if (gif && !gif->finish(seconds_from_clock_count(machine.now())) && write_error.empty()) {
        write_error = gif->error();
    }
    if (machine.dos.stdout_write_error() != 0 && write_error.empty()) {
        write_error =
            "cannot write '" + options.stdout_file->string() + "': " + std::strerror(machine.dos.stdout_write_error());
    }
    if (!write_error.empty()) {
        return output_failed(write_error + "; no file was replaced");
    }
    if (!outputs.commit_all(error)) {
        return output_failed(error);
    }
    if (status == NO_VOICE) {
        std::fprintf(stderr, "facetalk record: the program could not read its voice (voice: %s)\n",
                     describe_voice(voice).c_str());
    }
    return status;
}
