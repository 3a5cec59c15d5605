/*
 * Carries one recording from the command line to an exit status. Options are parsed, outputs are
 * checked and opened, and the machine gets its keys and callbacks, all before run_program starts.
 * Timed shots, sound and the progress line hang on machine.at callbacks, so they happen in
 * emulated time inside run_program. Frames, shots and the closing steps share write_error, which
 * keeps the first failure while the run goes on. Outputs are committed last, once the sound and
 * GIF are finished and write_error is still empty.
 */
#include "app/record/record_command.hpp"

#include "platform/host/clock.hpp"
#include "platform/host/key_script.hpp"
#include "platform/host/machine.hpp"
#include "platform/host/machine_fault.hpp"
#include "platform/host/vga_scanout.hpp"
#include "app/record/gif_file.hpp"
#include "app/output/process_setup.hpp"
#include "app/record/png_file.hpp"
#include "app/record/record_options.hpp"
#include "app/record/record_outputs.hpp"
#include "app/record/screen_capture.hpp"
#include "app/record/sound_recorder.hpp"
#include "app/record/standard_input.hpp"
#include "app/voice/voice_location.hpp"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace {

// An exit status of the program itself; it is passed on, with an explanation printed.
constexpr int NO_VOICE = 1;
constexpr int MACHINE_STOPPED = 3;
// What a run goes on for after its last scripted key, at the very most: the keys still in the
// BIOS's buffer are each spoken in turn.
constexpr double LONGEST_RUN_AFTER_LAST_KEY_SECONDS = 600;
// An utterance lasts 1.75 s at the lowest pitch; a key of standard input is one.
constexpr double LONGEST_UTTERANCE_SECONDS = 2;

// Thrown out of the run when a stop signal has come.
struct RunInterrupted {};

// Index 7 at 2.5 s gives "00007-0002.500000s.png"; the zero padding keeps names in time order up
// to frame 99999 and below 10000 s.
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
    // Ends the line that the carriage returns kept rewriting. While an exception unwinds, this
    // runs before the catch block prints, so the message there starts on a fresh line.
    ~Progress() {
        if (shown_) std::fputc('\n', stderr);
    }

private:
    static constexpr uint64_t CHECKS_PER_SECOND = 20;

    // Queues one check, whose callback queues the next. The time is worked out from the check's
    // number, not added to the last time, so rounding does not pile up.
    void schedule(uint64_t check) {
        machine_.at(check * PIT_CLOCK_HZ / CHECKS_PER_SECOND, [this, check] {
            // The signal is polled here, inside the emulation; the exception leaves through
            // run_program and is caught in run_record_command.
            if (stop_signal() != 0) {
                throw RunInterrupted{};
            }
            const auto elapsed = std::chrono::steady_clock::now() - started_;
            // Two clocks meet here: the check must fall on a whole emulated second (check 60 is 3
            // s), while the one-second delay and the 500 ms spacing are real time, so a fast run
            // does not flood the terminal.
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
    // Measured from started_, like elapsed; not a point in time.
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
    // With an error code file_size does not throw; a failure gives the largest integer, which
    // leads to RF64. A pipe or device has no size to go by and adds no speaking time here.
    std::error_code unknown;
    if (options.stdin_file && std::filesystem::is_regular_file(*options.stdin_file, unknown)) {
        speaking_seconds =
            static_cast<double>(std::filesystem::file_size(*options.stdin_file, unknown)) * LONGEST_UTTERANCE_SECONDS;
    }
    // At 48 kHz a last key at 44139 s gives 2,147,472,000 samples, under the WAV limit of
    // 2,147,483,629; one at 44140 s goes over it and gets RF64. For standard input the same border
    // lies between 22069 and 22070 bytes.
    const double longest_samples =
        (speaking_seconds + LONGEST_RUN_AFTER_LAST_KEY_SECONDS) * SpeakerAudio::OUTPUT_RATE_HZ;
    return longest_samples < static_cast<double>(SoundRecorder::wav_sample_limit()) ? SoundRecorder::Container::wav
                                                                                    : SoundRecorder::Container::rf64;
}

// Positions in RecordOutputs, not references: write_new appends frames during the run, and a
// growing vector may move its elements.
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
    // Does nothing once error is set, so the first reason is the one reported.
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
        // The 0 just fills the place of a refused shot, keeping the list in step with
        // options.shots.
        indices.shot_files.push_back(add(shot.file).value_or(0));
    }
    // Making a file in a directory takes both write and search permission on it.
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
    // A value here is the exit status to stop with; no value means go on.
    if (const auto stop = parse_options(argc, argv, options)) {
        return *stop;
    }
    // Reached after the whole command line has parsed, so a bad option beside --help still ends as
    // a usage error.
    if (options.help) {
        std::fputs(RECORD_USAGE, stdout);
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
    // Done before open_all, so that an unusable input file ends the command with no output opened.
    if (options.stdin_file && !redirect_standard_input(machine.dos, *options.stdin_file, error)) {
        return usage_error(error);
    }
    // Signals are noted from before the opening, so that an opening that fails after SIGINT exits
    // with 130 (128 + 2) and not as an output failure.
    note_stop_signals();
    if (!outputs.open_all(error)) {
        return stop_signal() != 0 ? 128 + stop_signal() : output_failed(error);
    }
    if (indices.stdout_file) {
        // The machine gets a descriptor of its own for the same open file; closing one of the two
        // leaves the other usable.
        machine.dos.redirect_stdout(::dup(outputs.at(*indices.stdout_file).descriptor()));
    }
    for (const KeyStroke& stroke : options.keys) {
        machine.keyboard.queue(stroke);
    }
    // Comes after the last queued stroke, as it ends the keyboard's input.
    machine.keyboard.close_input();
    std::string write_error;
    // Skipped after an earlier failure, which keeps the first reason in write_error. A failed shot
    // does not stop the run; it is reported after the end.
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
            // The index is captured by value because the loop variable is gone when the callback
            // runs; take_shot and indices outlive the run.
            machine.at(*clock_count, [&take_shot, &indices, shot] { take_shot(indices.shot_files[shot]); });
        }
        // A shot for a moment after the end shows the screen as the program left it.
        shots_after_end.push_back(shot);
    }
    std::optional<SoundRecorder> sound;
    if (indices.wav_file) {
        OutputFile& file = outputs.at(*indices.wav_file);
        // Made before the run, because the recorder's constructor schedules its first flush from
        // the machine's current time.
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
        // One capture feeds both the GIF and the frames directory, so both get the same pictures
        // at the same times.
        capture.emplace(machine, [&](const RgbImage& image, uint64_t clock_count, std::span<const ImageLines> changed) {
            if (gif) {
                gif->add_frame(image, seconds_from_clock_count(clock_count), changed);
            }
            if (options.frames_directory && write_error.empty()) {
                const std::filesystem::path name = frame_file(*options.frames_directory, frame_count, clock_count);
                // write_new also adds the finished frame to the outputs, so commit_all puts it in
                // place with the rest.
                outputs.write_new(name, write_error, [&](int descriptor, std::string& reason) {
                    return write_png(descriptor, name.string(), image, reason);
                });
            }
            ++frame_count;
        });
    }
    int status = 0;
    // Both handlers return before commit_all, which is what makes their "no file was replaced"
    // hold.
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
        // Whether a timed shot lay beyond the end is known only now. If the program ended at 6 s,
        // a shot for 8 s is taken here, while one for 4 s was taken by its callback.
        if (!clock_count || *clock_count > machine.now()) {
            take_shot(indices.shot_files[shot]);
        }
    }
    // Must come before gif->finish, as the last picture may still add a frame.
    if (capture) {
        capture->capture_final();
    }
    // finish stands first in the condition so that it runs, and closes the file, even when
    // write_error is already set.
    if (sound && !sound->finish() && write_error.empty()) {
        write_error = sound->error();
    }
    // The end time is handed over because the last frame has no following frame to end it.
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
    // The outputs are already in place: a program that ends without its voice still counts as a
    // completed recording.
    if (status == NO_VOICE) {
        std::fprintf(stderr, "facetalk record: the program could not read its voice (voice: %s)\n",
                     describe_voice(voice).c_str());
    }
    return status;
}
