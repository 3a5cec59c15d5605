// The program as a hostile user or odd surroundings meet it, one row each: outputs that are
// links, devices or read-only; closed standard descriptors; signals; clashing outputs; broken
// samples. Each row runs the real binary and looks at what it left.
#include "testing/scratch_directory.hpp"
#include "tests/window/desktop_session.hpp"

#include <gtest/gtest.h>
#include <sndfile.h>
#include <signal.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <algorithm>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Counted from the call of wait_for_exit, so the time a row spends in its meanwhile step comes on
// top.
constexpr auto LONGEST_RUN = 60s;
constexpr auto WINDOW_APPEARS = 20s;
// The tone below made into a voice: a second at the program's rate.
constexpr uintmax_t TONE_VOICE_BYTES = 19886;

// One second of a 440 Hz tone, 44.1 kHz float; `broken` puts a NaN and infinities into it.
void write_tone(const fs::path& path, bool broken) {
    // The ASSERT below leaves this function alone, not the test that called it, so a file that
    // cannot be created shows up as a failure here and again in the row's own checks.
    SF_INFO info = {};
    info.samplerate = 44100;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr);
    std::vector<float> samples(44100);
    for (size_t i = 0; i < samples.size(); ++i) {
        samples[i] = static_cast<float>(0.5 * std::sin(2 * M_PI * 440 * static_cast<double>(i) / 44100));
    }
    if (broken) {
        // Three single samples are spoilt and the rest of the tone stays whole, so the row that
        // uses this can still expect the voice to span nearly the full range of a byte.
        samples[1000] = std::numeric_limits<float>::quiet_NaN();
        samples[2000] = std::numeric_limits<float>::infinity();
        samples[3000] = -std::numeric_limits<float>::infinity();
    }
    sf_write_float(file, samples.data(), static_cast<sf_count_t>(samples.size()));
    sf_close(file);
}

std::string text_of(const fs::path& path) { return read_text(path); }

void write_text(const fs::path& path, const std::string& text) {
    std::ofstream file(path, std::ios::binary);
    file << text;
}

// What a writer puts into the FIFO, up to its closing; without waiting for ever when none comes.
std::string read_fifo(const fs::path& path) {
    // A non-blocking open for reading returns at once even when nobody has the FIFO open for
    // writing; a blocking one would hang the test if the program never came to write.
    const int descriptor = open(path.c_str(), O_RDONLY | O_NONBLOCK);
    std::string bytes;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    // A failed open gives -1, which skips the loop and returns an empty string, so the caller's
    // size comparison fails.
    while (descriptor >= 0 && std::chrono::steady_clock::now() < deadline) {
        char buffer[4096];
        // On a non-blocking FIFO, 0 means that no writer has it open and -1 that a writer is there
        // but has sent nothing new. Hence 0 counts as the end only once some bytes have arrived;
        // before that the writer is still to come.
        const ssize_t got = read(descriptor, buffer, sizeof buffer);
        if (got > 0) {
            bytes.append(buffer, static_cast<size_t>(got));
        } else if (got == 0 && !bytes.empty()) {
            break;  // the writer has closed it
        } else {
            std::this_thread::sleep_for(10ms);  // no writer yet, or nothing new
        }
    }
    if (descriptor >= 0) {
        close(descriptor);
    }
    return bytes;
}

// What stands at a path, links not followed. The type holds just the file format bits, without
// permissions, and bytes stays empty for everything but a regular file.
struct FileState {
    bool exists = false;
    mode_t type = 0;
    std::string bytes;
};

FileState state_of(const fs::path& path) {
    struct stat status = {};
    // lstat describes a symbolic link itself, where stat would describe its target. A path that
    // cannot be examined gives the default state, with exists false.
    if (lstat(path.c_str(), &status) != 0) {
        return {};
    }
    // Contents are read from regular files alone, because opening a FIFO to read it would wait for
    // a writer.
    return {true, static_cast<mode_t>(status.st_mode & S_IFMT), S_ISREG(status.st_mode) ? text_of(path) : ""};
}

// A WAV's frame count as libsndfile reads it; -1 when it does not read it.
sf_count_t wav_frames(const fs::path& path) {
    // libsndfile wants the format field zero when it opens a file for reading, and fills the
    // structure in from the header. The structure is the caller's, so frames can still be read
    // after sf_close.
    SF_INFO info = {};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) {
        return -1;
    }
    sf_close(file);
    return info.frames;
}

// No half-written temporary left in the directory.
std::vector<std::string> hidden_entries(const fs::path& directory) {
    std::vector<std::string> hidden;
    // The iterator leaves out the entries . and .. by itself, so an ordinary directory gives an
    // empty list. Subdirectories are not searched.
    for (const auto& entry : fs::directory_iterator(directory)) {
        if (entry.path().filename().string().front() == '.') {
            hidden.push_back(entry.path().filename().string());
        }
    }
    return hidden;
}

// What a row's check gets to look at once the process has ended. An empty status means the wait
// ran out, and the test stops on that before it calls check.
struct Outcome {
    fs::path directory;
    std::optional<int> status;
    std::string standard_error;
    const DesktopSession* desktop = nullptr;
};

// One row of the table. The rows are filled in by position, so a new field belongs at the end,
// with a default, or every row has to change.
struct Case {
    // Becomes part of the test's name, so it must be unique and made of letters, digits and
    // underscores.
    const char* name;
    std::function<void(const fs::path& directory)> prepare;
    std::vector<std::string> arguments;  // after the binary
    std::vector<int> closed_descriptors;
    std::vector<std::string> environment;
    bool needs_desktop = false;
    // What happens while it runs (a window to find, keys, signals); none: it runs to its end.
    std::function<void(Process& process, const DesktopSession* desktop, const fs::path& directory)> meanwhile;
    int status = 0;
    // A piece of text that standard error must contain; when empty, standard error is not
    // compared.
    std::string in_standard_error;
    std::function<void(const Outcome& run)> check;
    fs::path standard_output = "/dev/null";
};

void PrintTo(const Case& row, std::ostream* stream) { *stream << row.name; }

// The window of the program, or a failed test when it does not appear.
unsigned long program_window(const DesktopSession* desktop) {
    const auto window = desktop->find_window("facetalk", WINDOW_APPEARS);
    // EXPECT and not ASSERT, because ASSERT returns without a value and this function has to
    // return one. When no window came, the caller goes on with window 0 in a test that has already
    // failed.
    EXPECT_TRUE(window.has_value()) << "no window appeared";
    return window.value_or(0);
}

const std::vector<std::string> SHORT_RUN = {"--time", "1", "--keys", "a@0.5 ESC@2"};

// Takes its list by value and puts the subcommand in front, so SHORT_RUN can be passed in and
// stays unchanged for the next row.
std::vector<std::string> record(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "record");
    return arguments;
}

std::vector<std::string> short_record(std::vector<std::string> outputs) {
    std::vector<std::string> arguments = record(SHORT_RUN);
    arguments.insert(arguments.end(), outputs.begin(), outputs.end());
    return arguments;
}

void write_voice(const fs::path& directory) {
    std::vector<uint8_t> voice = patterned_bytes(30000);
    // The stream is a temporary, closed at the end of this statement, so the bytes are on file
    // before the program starts.
    std::ofstream(directory / "varkint.dat", std::ios::binary)
        .write(reinterpret_cast<const char*>(voice.data()), static_cast<std::streamsize>(voice.size()));
}

void with_tone(const fs::path& directory) {
    write_voice(directory);
    write_tone(directory / "tone.wav", false);
}

const std::vector<Case>& cases() {
    // clang-format off
    static const std::vector<Case> rows = {
        {"voice_through_a_symbolic_link",
         [](const fs::path& d) {
             with_tone(d);
             write_text(d / "target.dat", "old");
             // The link's target is relative and is resolved from the link's own directory, so it
             // means the target.dat beside it.
             fs::create_symlink("target.dat", d / "link.dat");
         },
         {"voice", "tone.wav", "link.dat"}, {}, {}, false, {}, 0, "",
         [](const Outcome& run) {
             // Both halves matter: a new file renamed onto the link's name would have the right
             // size but would replace the link and leave target.dat old.
             EXPECT_TRUE(fs::is_symlink(run.directory / "link.dat"));
             EXPECT_EQ(fs::file_size(run.directory / "target.dat"), TONE_VOICE_BYTES);
         }},
        {"voice_into_a_fifo_keeps_the_fifo",
         [](const fs::path& d) {
             with_tone(d);
             ASSERT_EQ(mkfifo((d / "pipe").c_str(), 0644), 0);
         },
         {"voice", "tone.wav", "pipe"}, {}, {}, false,
         [](Process&, const DesktopSession*, const fs::path& d) {
             // The reading has to happen while the program runs, because a writer's open of a FIFO
             // normally waits for a reader. Waiting for the exit first would leave both sides
             // stuck.
             EXPECT_EQ(read_fifo(d / "pipe").size(), TONE_VOICE_BYTES);
         },
         0, "", [](const Outcome& run) { EXPECT_EQ(state_of(run.directory / "pipe").type, static_cast<mode_t>(S_IFIFO)); }},
        {"voice_keeps_hard_links_and_modes",
         [](const fs::path& d) {
             with_tone(d);
             write_text(d / "private.dat", "old");
             fs::permissions(d / "private.dat", fs::perms::owner_read | fs::perms::owner_write);
             fs::create_hard_link(d / "private.dat", d / "other-name.dat");
         },
         {"voice", "tone.wav", "private.dat"}, {}, {}, false, {}, 0, "",
         [](const Outcome& run) {
             EXPECT_EQ(fs::status(run.directory / "private.dat").permissions(),
                       fs::perms::owner_read | fs::perms::owner_write);
             // equivalent compares the file itself and not the name. Renaming a new file into
             // place would separate the two names and leave the old text under other-name.dat.
             EXPECT_TRUE(fs::equivalent(run.directory / "private.dat", run.directory / "other-name.dat"));
             EXPECT_EQ(fs::file_size(run.directory / "other-name.dat"), TONE_VOICE_BYTES);
         }},
        {"voice_refuses_a_read_only_file",
         [](const fs::path& d) {
             with_tone(d);
             write_text(d / "kept.dat", "old");
             // Renaming over a file needs write permission on the directory, not on the file, so
             // the mode alone would not stop a replacement. The row therefore checks the old text
             // as well as the exit status.
             fs::permissions(d / "kept.dat", fs::perms::owner_read | fs::perms::group_read);
         },
         {"voice", "tone.wav", "kept.dat"}, {}, {}, false, {}, 4, "read-only",
         [](const Outcome& run) { EXPECT_EQ(text_of(run.directory / "kept.dat"), "old"); }},
        {"record_without_standard_error_keeps_progress_out_of_the_outputs", write_voice,
         record({"--time", "1", "--keys", "a@1 ESC@150", "--wav", "w.wav", "--gif", "g.gif"}), {2}, {}, false, {}, 0,
         "",
         [](const Outcome& run) {
             // Long enough to show progress: 150 s of sound and the tenth of a second after,
             // nothing else in the file.
             const sf_count_t frames = wav_frames(run.directory / "w.wav");
             // 150.1 s at 48000 frames a second are 7,204,800 frames; the tolerance of 48 is one
             // millisecond.
             EXPECT_NEAR(static_cast<double>(frames), 150.1 * 48000, 48);
             // A 44-byte header and two bytes a frame, so 7,204,800 frames make 14,409,644 bytes.
             // With descriptor 2 closed, a file the program opens can be given that number, and
             // progress text written there would make the file longer.
             EXPECT_EQ(fs::file_size(run.directory / "w.wav"), 44 + 2 * static_cast<uintmax_t>(frames));
             const std::string gif = text_of(run.directory / "g.gif");
             ASSERT_FALSE(gif.empty());
             EXPECT_EQ(gif.substr(0, 6), "GIF89a");
             EXPECT_EQ(gif.back(), ';') << "the GIF's trailer is its last byte";
         }},
        {"window_without_standard_error_still_ends_on_sigterm", write_voice, {}, {2}, {"SDL_AUDIODRIVER=bogus"},
         true,
         [](Process& process, const DesktopSession* desktop, const fs::path&) {
             // Waiting for the window makes the signal meet the running program and not its
             // start-up. The expected status, 128 + 15 = 143, follows the shell's convention for a
             // signal.
             program_window(desktop);
             process.send_signal(SIGTERM);
         },
         128 + SIGTERM, "", nullptr},
        {"window_stats_without_standard_output_end_on_escape", write_voice, {"--stats"}, {1},
         {"SDL_AUDIODRIVER=dummy"}, true,
         [](Process&, const DesktopSession* desktop, const fs::path&) { desktop->type_key(program_window(desktop), "Escape"); }, 0,
         "", nullptr},
        {"window_sigusr1_does_not_disarm_sigterm", write_voice, {}, {}, {"SDL_AUDIODRIVER=dummy"}, true,
         [](Process& process, const DesktopSession* desktop, const fs::path&) {
             program_window(desktop);
             process.send_signal(SIGUSR1);
             // The pause gives SIGUSR1 time to be dealt with on its own; sent back to back, both
             // signals could be pending at once.
             std::this_thread::sleep_for(200ms);
             process.send_signal(SIGTERM);
         },
         128 + SIGTERM, "", nullptr},
        {"window_ends_on_sighup", write_voice, {}, {}, {"SDL_AUDIODRIVER=dummy"}, true,
         [](Process& process, const DesktopSession* desktop, const fs::path&) {
             program_window(desktop);
             process.send_signal(SIGHUP);
         },
         128 + SIGHUP, "", nullptr},
        {"window_names_the_display_that_does_not_answer", write_voice, {}, {}, {"DISPLAY=:99", "WAYLAND_DISPLAY"},
         false, {}, 1, "no display answers at DISPLAY=:99", nullptr},
        {"record_stopped_by_sigterm_leaves_the_old_file",
         [](const fs::path& d) {
             write_voice(d);
             write_text(d / "w.wav", "old");
         },
         record({"--time", "1", "--keys", "a@1 ESC@1000000", "--wav", "w.wav"}), {}, {}, false,
         [](Process& process, const DesktopSession*, const fs::path&) {
             // The script runs to 1,000,000 s of emulated time, so after one second the signal is
             // meant to land in the middle of the recording.
             std::this_thread::sleep_for(1s);
             process.send_signal(SIGTERM);
         },
         128 + SIGTERM, "stopped by signal",
         [](const Outcome& run) {
             EXPECT_EQ(text_of(run.directory / "w.wav"), "old");
             // The old text shows that the output was not touched, and the empty list that no
             // dot-named temporary stayed behind.
             EXPECT_TRUE(hidden_entries(run.directory).empty());
         }},
        {"record_waiting_for_a_fifo_reader_ends_on_sigterm",
         [](const fs::path& d) {
             write_voice(d);
             ASSERT_EQ(mkfifo((d / "pipe").c_str(), 0644), 0);
         },
         short_record({"--wav", "pipe"}), {}, {}, false,
         [](Process& process, const DesktopSession*, const fs::path&) {
             // Nobody reads this pipe, so the program's open for writing waits. Half a second lets
             // it get that far before the signal has to break the wait.
             std::this_thread::sleep_for(500ms);
             process.send_signal(SIGTERM);
         },
         128 + SIGTERM, "", nullptr},
        {"record_into_a_full_device_fails", write_voice, short_record({"--stdout", "/dev/full"}), {}, {}, false, {},
         4, "cannot write '/dev/full': No space left on device", nullptr},
        {"help_into_a_full_device_fails", write_voice, {"record", "--help"}, {}, {}, false, {}, 4,
         "cannot write standard output", nullptr, "/dev/full"},
        {"one_file_for_two_outputs_is_refused", write_voice, short_record({"--wav", "x", "--gif", "./x"}), {}, {},
         false, {}, 2, "one file",
         [](const Outcome& run) { EXPECT_FALSE(fs::exists(run.directory / "x")); }},
        {"an_output_onto_the_voice_is_refused",
         [](const fs::path& d) {
             write_voice(d);
             // The second name shares no text with varkint.dat, so comparing paths would miss the
             // clash; the two agree only in the file they lead to.
             fs::create_hard_link(d / "varkint.dat", d / "same-voice.dat");
         },
         short_record({"--wav", "same-voice.dat"}), {}, {}, false, {}, 2, "the voice the program reads",
         [](const Outcome& run) { EXPECT_EQ(fs::file_size(run.directory / "varkint.dat"), 30000u); }},
        {"a_bad_output_is_found_before_any_is_created",
         [](const fs::path& d) {
             write_voice(d);
             // The good output comes first on the command line and the bad one second, so this
             // text survives only if both are looked at before either is written.
             write_text(d / "out.txt", "keep\n");
         },
         short_record({"--stdout", "out.txt", "--wav", "absent/x.wav"}), {}, {}, false, {}, 2, "absent",
         [](const Outcome& run) { EXPECT_EQ(text_of(run.directory / "out.txt"), "keep\n"); }},
        {"voice_counts_nan_and_infinity_as_silence",
         [](const fs::path& d) { write_tone(d / "broken.wav", true); },
         {"voice", "broken.wav", "v.dat"}, {}, {}, false, {}, 0, "",
         [](const Outcome& run) {
             const std::string levels = text_of(run.directory / "v.dat");
             ASSERT_FALSE(levels.empty());
             // The bytes are compared unsigned because char may be signed: a level of 200 would
             // then count as -56 and sort below 0.
             const auto [low, high] = std::minmax_element(levels.begin(), levels.end(), [](char a, char b) {
                 return static_cast<uint8_t>(a) < static_cast<uint8_t>(b);
             });
             EXPECT_LT(static_cast<uint8_t>(*low), 10) << "the tone spans the range";
             EXPECT_GT(static_cast<uint8_t>(*high), 245);
         }},
        {"a_failed_output_leaves_every_file_as_it_was",
         [](const fs::path& d) {
             write_voice(d);
             write_text(d / "w.wav", "old");
             // The WAV and the frames can be written and only the GIF fails, since /dev/full opens
             // normally and refuses each write. The check then wants the good outputs undone too.
             fs::create_directory(d / "frames");
         },
         short_record({"--wav", "w.wav", "--frames", "frames", "--gif", "/dev/full"}), {}, {}, false, {}, 4,
         "cannot write '/dev/full'",
         [](const Outcome& run) {
             EXPECT_EQ(text_of(run.directory / "w.wav"), "old");
             EXPECT_TRUE(fs::is_empty(run.directory / "frames"));
             EXPECT_TRUE(hidden_entries(run.directory).empty());
         }},
        {"record_without_the_voice_names_the_directory", [](const fs::path&) {}, record(SHORT_RUN), {}, {}, false,
         {}, 1, "no varkint.dat in ", nullptr},
        {"a_second_key_script_is_refused", write_voice,
         record({"--keys", "a@1", "--keys", "ESC@2"}), {}, {}, false, {}, 2, "one key script only", nullptr},
        {"keys_from_a_file",
         [](const fs::path& d) {
             write_voice(d);
             // The keys are parted by a newline, a carriage return with newline, and a tab. The
             // run lasts 8.1 s, or 388,800 frames, only if the last key is read as well.
             write_text(d / "keys.txt", "a@1\nb@3\r\n\tESC@8\n");
         },
         record({"--time", "1", "--keys-file", "keys.txt", "--wav", "w.wav"}), {}, {}, false, {}, 0, "",
         [](const Outcome& run) { EXPECT_NEAR(static_cast<double>(wav_frames(run.directory / "w.wav")), 8.1 * 48000, 48); }},
    };
    // clang-format on
    return rows;
}

class Surroundings : public testing::TestWithParam<Case> {
protected:
    // Runs once after the last row of the suite, so the session ends there and not when the
    // program's static objects are destroyed.
    static void TearDownTestSuite() { desktop_.reset(); }
    static std::unique_ptr<DesktopSession> desktop_;
};

std::unique_ptr<DesktopSession> Surroundings::desktop_;

TEST_P(Surroundings, HoldsItsGround) {
    const Case& row = GetParam();
    TemporaryDirectory directory;
    row.prepare(directory.path());
    // The session is started by the first row that needs it and shared by those after it, so a run
    // filtered to rows without a window starts none.
    if (row.needs_desktop && !desktop_) {
        desktop_ = std::make_unique<DesktopSession>();
    }
    ProcessSetup setup;
    setup.arguments = {FACETALK_BINARY};
    setup.arguments.insert(setup.arguments.end(), row.arguments.begin(), row.arguments.end());
    setup.directory = directory.path();
    // Kept beside the scratch directory, not in it, so that rows which look through their
    // directory find just their own files. For a directory /tmp/abc this is
    // /tmp/abc/../abc.stderr.
    setup.stderr_file = directory.path() / "../" / (directory.path().filename().string() + ".stderr");
    setup.closed_descriptors = row.closed_descriptors;
    setup.environment_changes = row.environment;
    if (row.needs_desktop) {
        setup.environment_changes.push_back(desktop_->display_variable());
    }
    setup.stdout_file = row.standard_output;

    Process process(setup);
    // A row that gives {} or nullptr here holds an empty function, and calling one would throw.
    // The step runs on this thread, between the start of the process and the wait for its end.
    if (row.meanwhile) {
        row.meanwhile(process, desktop_.get(), directory.path());
    }
    Outcome run{directory.path(), process.wait_for_exit(LONGEST_RUN), "", desktop_.get()};
    // Read after the wait, so that the text of a process that has ended is complete.
    run.standard_error = text_of(setup.stderr_file);
    // The file lies outside the scratch directory and has to be removed by hand. This comes before
    // the ASSERT so that a run out of time leaves nothing behind, and while the directory its path
    // leads through still exists.
    fs::remove(setup.stderr_file);
    // Must stop the test here, because the next line takes the value out of the optional.
    ASSERT_TRUE(run.status.has_value()) << "still running after " << LONGEST_RUN.count() << " s";
    EXPECT_EQ(*run.status, row.status) << run.standard_error;
    if (!row.in_standard_error.empty()) {
        EXPECT_NE(run.standard_error.find(row.in_standard_error), std::string::npos) << run.standard_error;
    }
    if (row.check) {
        row.check(run);
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, Surroundings, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<Case>& row) { return std::string(row.param.name); });

}  // namespace

namespace {

// More than twelve hours of emulated time: the sound no longer fits a WAV's 32-bit sizes. Writes
// about 4.3 GB, so it runs only in the long configuration (see CMakeLists.txt).
TEST(LongRun, DISABLED_ASoundPastFourGibibytesIsWrittenAsRf64) {
    // The DISABLED_ prefix makes GoogleTest skip this test unless it is told to run disabled tests
    // too.
    TemporaryDirectory directory;
    write_voice(directory.path());
    ProcessSetup setup;
    // 44802.1 s at 48000 frames of two bytes come to 4,301,001,600 bytes, just above the
    // 4,294,967,296 that a 32-bit size can count up to. At twelve hours, 4,147,200,000 bytes, the
    // sound would still fit.
    setup.arguments = {FACETALK_BINARY, "record", "--time", "1", "--keys", "a@44800 ESC@44802", "--wav", "big.wav"};
    setup.directory = directory.path();
    Process process(setup);
    // The result is an optional, and an empty one is not equal to 0, so running out of the twenty
    // minutes fails here as well.
    ASSERT_EQ(process.wait_for_exit(std::chrono::minutes(20)), 0);
    const fs::path big = directory.path() / "big.wav";
    SF_INFO info = {};
    SNDFILE* file = sf_open(big.c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    sf_close(file);
    // The mask drops the sample encoding and byte order and leaves the container type, which is
    // what tells RF64 from a plain WAV.
    EXPECT_EQ(info.format & SF_FORMAT_TYPEMASK, SF_FORMAT_RF64);
    EXPECT_NEAR(static_cast<double>(info.frames), 44802.1 * 48000, 48);
    EXPECT_GT(fs::file_size(big), uintmax_t{1} << 32);
}

}  // namespace
