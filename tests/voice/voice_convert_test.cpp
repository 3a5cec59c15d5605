/*
 * Runs the voice command inside the test process on sounds synthesised into a scratch directory,
 * then checks its exit status, its messages and the bytes it writes. Inputs are written with
 * libsndfile from a known tone, and outputs are read back as unsigned 8-bit levels and measured
 * for length, pitch, range and mean. Tables of cases drive the round-trip, length and failure
 * tests, whose fixtures share a base that owns the directory. The last two tests call the
 * conversion functions directly on samples in memory.
 */
#include "app/voice/voice_convert.hpp"

#include "testing/scratch_directory.hpp"

#include <gtest/gtest.h>
#include <sndfile.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <ostream>
#include <numbers>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct CommandResult {
    int status = -1;
    std::string standard_output;
    std::string standard_error;
};

// The program name goes in before the pointers are taken, because an insertion can move the
// strings and leave argv dangling. The vector is taken by value so that the command gets writable
// characters, and the closing null makes argv look as it does in main.
CommandResult run_voice(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "facetalk-voice");
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    // GoogleTest allows one capture per stream at a time, so both are ended below before the next
    // run can start. What the command prints goes into the result instead of the test log.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    CommandResult result;
    result.status = run_voice_command(static_cast<int>(arguments.size()), argv.data());
    result.standard_output = testing::internal::GetCapturedStdout();
    result.standard_error = testing::internal::GetCapturedStderr();
    return result;
}

// A file that cannot be opened gives an empty vector, not an error, so callers notice it by the
// size or the contents. The stream-buffer iterators take the bytes raw, without skipping
// whitespace.
std::vector<std::uint8_t> read_bytes(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Directory iteration has no fixed order; the set sorts the paths so that two listings can be
// compared. Subdirectories are listed but not entered.
std::set<fs::path> directory_entries(const fs::path& directory) {
    std::set<fs::path> entries;
    for (const auto& entry : fs::directory_iterator(directory)) entries.insert(entry.path());
    return entries;
}

// Sample frames of channel_count channels, value(channel, seconds) each.
void write_sound(const fs::path& path, int format, int rate_hz, int channel_count, std::size_t frame_count,
                 const std::function<double(int, double)>& value) {
    SF_INFO info{};
    info.samplerate = rate_hz;
    info.channels = channel_count;
    info.format = format;
    // A fatal assertion here leaves this helper, not the test that called it: the failure is
    // recorded and the caller carries on without a complete file.
    ASSERT_TRUE(sf_format_check(&info)) << "libsndfile cannot write format " << std::hex << format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    // Samples are interleaved by frame: in stereo, channel 1 of frame 2 lies at 2 * 2 + 1 = 5.
    std::vector<float> frames(frame_count * static_cast<std::size_t>(channel_count), 0.0f);
    for (std::size_t frame = 0; frame < frame_count; ++frame) {
        const double seconds = static_cast<double>(frame) / rate_hz;
        for (int channel = 0; channel < channel_count; ++channel) {
            frames[frame * static_cast<std::size_t>(channel_count) + static_cast<std::size_t>(channel)] =
                static_cast<float>(value(channel, seconds));
        }
    }
    // A non-fatal check, so that sf_close still runs after a short write and completes the file.
    // With a frame count of 0 this writes nothing and the result is a sound file with no samples.
    EXPECT_EQ(sf_writef_float(file, frames.data(), static_cast<sf_count_t>(frame_count)),
              static_cast<sf_count_t>(frame_count));
    sf_close(file);
}

// In either channel the parts add up to at most 0.1 + 0.25 + 0.2 = 0.55, so the integer formats
// store the tone without clipping.
constexpr double tone_hz = 523.0;
constexpr double tone_amplitude = 0.25;
constexpr double dc_offset = 0.1;
// Left and right carry it with opposite signs, so only a true mix of both channels removes it.
constexpr double side_tone_hz = 1370.0;
constexpr double side_tone_amplitude = 0.2;

double test_tone(int channel, double seconds) {
    const double tone = dc_offset + tone_amplitude * std::sin(2 * std::numbers::pi * tone_hz * seconds);
    const double side = side_tone_amplitude * std::sin(2 * std::numbers::pi * side_tone_hz * seconds);
    return channel == 0 ? tone + side : tone - side;
}

// The side tone cancels in this average: (tone + side) / 2 + (tone - side) / 2 = tone. A mono
// input therefore holds what a correct mix of the stereo input gives, and both can be held to the
// same expectations.
double mono_tone(int, double seconds) { return test_tone(0, seconds) / 2 + test_tone(1, seconds) / 2; }

// Crossings of the midpoint between first and last: twice the cycles.
std::size_t midpoint_crossings(const std::vector<std::uint8_t>& levels, std::size_t first, std::size_t last) {
    std::size_t crossings = 0;
    for (std::size_t index = first + 1; index < last; ++index) {
        // Levels are whole numbers, so none can equal 127.5 and each sample is clearly on one
        // side. The levels 128, 127, 127, 128 count as two crossings.
        const bool above = levels[index] > 127.5;
        const bool was_above = levels[index - 1] > 127.5;
        if (above != was_above) ++crossings;
    }
    return crossings;
}

// Two crossings make one cycle. With 19886 levels and a tenth left off at both ends, 15910 remain,
// about 0.8 s, so one crossing more or less moves the result by about 0.6 Hz.
double measured_frequency_hz(const std::vector<std::uint8_t>& levels, std::size_t first, std::size_t last) {
    const double seconds = static_cast<double>(last - first) / voice::program_rate_hz;
    return static_cast<double>(midpoint_crossings(levels, first, last)) / 2.0 / seconds;
}

// An empty vector would divide zero by zero, so the length has to be checked first.
double mean_level(const std::vector<std::uint8_t>& levels) {
    double sum = 0.0;
    for (const std::uint8_t level : levels) sum += level;
    return sum / static_cast<double>(levels.size());
}

// GoogleTest builds a new fixture for each test, so no test sees the files of another. The path is
// initialised from the temporary directory and has to stay declared after it.
class VoiceCommandTest : public testing::Test {
protected:
    const TemporaryDirectory temporary_;
    const fs::path directory_ = temporary_.path();
};

// The name becomes part of the test's name, where GoogleTest accepts letters, digits and
// underscores. The format is a libsndfile container combined with a sample encoding.
struct RoundTripCase {
    const char* name;
    int format;
    int rate_hz;
    int channel_count;
};

void PrintTo(const RoundTripCase& test_case, std::ostream* stream) { *stream << test_case.name; }

class VoiceRoundTripTest : public VoiceCommandTest, public testing::WithParamInterface<RoundTripCase> {};

TEST_P(VoiceRoundTripTest, OneSecondToneKeepsItsLengthPitchAndFillsTheRange) {
    const RoundTripCase& sound = GetParam();
    // The name has no extension, so the format cannot be told from it.
    const fs::path input = directory_ / "tone";
    const fs::path output = directory_ / "varkint.dat";
    // As many frames as the sample rate make exactly one second, whatever the rate.
    write_sound(input, sound.format, sound.rate_hz, sound.channel_count, static_cast<std::size_t>(sound.rate_hz),
                sound.channel_count == 1 ? mono_tone : test_tone);

    const CommandResult result = run_voice({input.string(), output.string()});
    ASSERT_EQ(result.status, 0) << result.standard_error;
    EXPECT_EQ(result.standard_error, "");

    // Made through a private temporary file, but readable as any new file is.
    const mode_t creation_mask = ::umask(0);
    ::umask(creation_mask);
    // The mask can be read only by setting it, hence the set and restore above. With a mask of 022
    // the expected mode is 0666 & ~022 = 0644.
    EXPECT_EQ(static_cast<mode_t>(fs::status(output).permissions()), 0666 & ~creation_mask);

    const std::vector<std::uint8_t> levels = read_bytes(output);
    // Fatal, because the measurements below need a non-empty result of the full length.
    ASSERT_EQ(levels.size(), static_cast<std::size_t>(voice::program_rate_hz));
    // Away from the ends, where the resampler starts and stops.
    const std::size_t first = levels.size() / 10;
    const std::size_t last = levels.size() - first;
    EXPECT_NEAR(measured_frequency_hz(levels, first, last), tone_hz, tone_hz * 0.005);

    const auto [lowest, highest] = std::minmax_element(levels.begin(), levels.end());
    // One gain serves both halves of the wave, so the half with the larger excursion reaches its
    // end while the other may stop a little short. That is why one end is enough here and the span
    // below has some slack.
    EXPECT_TRUE(*lowest == 0 || *highest == 255) << int{*lowest} << ".." << int{*highest};
    EXPECT_GE(*highest - *lowest, 252);
    // Had the offset of 0.1 stayed in, the peak would be 0.35 and the mean would sit about 0.1 /
    // 0.35 * 127 = 36 levels above 128.
    EXPECT_NEAR(mean_level(levels), 128.0, 1.0) << "the offset of the input is still there";
}

// Vorbis is lossy and the rates differ, so these cases are judged by measured properties and not
// by comparing bytes.
INSTANTIATE_TEST_SUITE_P(Formats, VoiceRoundTripTest,
                         testing::Values(RoundTripCase{"wav_mono_44100", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 1},
                                         RoundTripCase{"wav_stereo_48000", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000, 2},
                                         RoundTripCase{"flac_mono_48000", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 48000, 1},
                                         RoundTripCase{"flac_stereo_44100", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100,
                                                       2},
                                         RoundTripCase{"ogg_stereo_48000", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 48000, 2}),
                         [](const testing::TestParamInfo<RoundTripCase>& param_info) { return param_info.param.name; });

// The expected length is what the output file holds; the uncut length is what the whole sound
// would have come to, and is the number the warning must quote. The two differ when the output is
// cut.
struct LengthCase {
    const char* name;
    int rate_hz;
    std::size_t frame_count;
    std::size_t expected_length;
    std::size_t uncut_length;
    bool expect_warning;
    bool expect_cut;
};

void PrintTo(const LengthCase& test_case, std::ostream* stream) { *stream << test_case.name; }

class VoiceLengthTest : public VoiceCommandTest, public testing::WithParamInterface<LengthCase> {};

// There are two limits: past 29700 samples the command warns but still writes everything, and past
// 50000 it also cuts. Both still end with status 0.
TEST_P(VoiceLengthTest, WarnsPastTheHeardPartAndCutsAtWhatIsLoaded) {
    const LengthCase& sound = GetParam();
    const fs::path input = directory_ / "tone.wav";
    const fs::path output = directory_ / "varkint.dat";
    write_sound(input, SF_FORMAT_WAV | SF_FORMAT_PCM_16, sound.rate_hz, 1, sound.frame_count, mono_tone);

    const CommandResult result = run_voice({input.string(), output.string()});
    ASSERT_EQ(result.status, 0) << result.standard_error;
    const std::vector<std::uint8_t> levels = read_bytes(output);
    EXPECT_EQ(levels.size(), sound.expected_length);

    if (sound.expect_warning) {
        EXPECT_NE(result.standard_error.find("warning"), std::string::npos) << result.standard_error;
        EXPECT_NE(result.standard_error.find(input.string()), std::string::npos);
        EXPECT_NE(result.standard_error.find("29700"), std::string::npos);
        EXPECT_NE(result.standard_error.find(std::to_string(sound.uncut_length)), std::string::npos);
    } else {
        EXPECT_EQ(result.standard_error, "");
    }
    // Checked in both directions: a sound that is merely too long to be heard in full must not be
    // reported as cut.
    EXPECT_EQ(result.standard_error.find("cut") != std::string::npos, sound.expect_cut) << result.standard_error;
}

// The program's rate is 19886 Hz, so two seconds give 39772 samples, between the limits, while
// three give 59658 and are cut to 50000. The first two cases sit on either side of the warning
// limit.
INSTANTIATE_TEST_SUITE_P(Lengths, VoiceLengthTest,
                         testing::Values(
                             // At the program's own rate the length carries over sample for sample.
                             LengthCase{"all_heard", voice::program_rate_hz, 29700, 29700, 29700, false, false},
                             LengthCase{"one_sample_too_many", voice::program_rate_hz, 29701, 29701, 29701, true,
                                        false},
                             LengthCase{"two_seconds", 48000, 96000, 39772, 39772, true, false},
                             LengthCase{"three_seconds_cut", 48000, 144000, 50000, 59658, true, true},
                             LengthCase{"a_minute_cut", 44100, 44100 * 60, 50000, 1193160, true, true}),
                         [](const testing::TestParamInfo<LengthCase>& param_info) { return param_info.param.name; });

// The three file names are relative to the scratch directory, which is not known when the table is
// built; the test joins them to it. The preparation step gets the directory for the same reason.
struct FailureCase {
    const char* name;
    std::function<void(const fs::path& directory)> prepare;
    const char* input;
    const char* output;
    const char* named_in_message;
    int status;  // 1: the input failed; 4: the output did
};

void PrintTo(const FailureCase& test_case, std::ostream* stream) { *stream << test_case.name; }

class VoiceFailureTest : public VoiceCommandTest, public testing::WithParamInterface<FailureCase> {};

// The temporary stream closes at the end of the statement, so the text is on disk when this
// returns. An empty text still creates the file.
void write_text(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }

void write_tone_wav(const fs::path& directory) {
    write_sound(directory / "tone.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 1, 44100, mono_tone);
}

TEST_P(VoiceFailureTest, NamesTheFileFailsAndLeavesNothingBehind) {
    const FailureCase& failure = GetParam();
    failure.prepare(directory_);
    // Listed after the preparation, so the files it made count as already there and any further
    // entry comes from the command.
    const std::set<fs::path> entries_before = directory_entries(directory_);
    const fs::path output = directory_ / failure.output;
    const std::vector<std::uint8_t> output_before =
        fs::is_regular_file(output) ? read_bytes(output) : std::vector<std::uint8_t>{};

    const CommandResult result = run_voice({(directory_ / failure.input).string(), output.string()});

    EXPECT_EQ(result.status, failure.status);
    EXPECT_NE(result.standard_error.find((directory_ / failure.named_in_message).string()), std::string::npos)
        << result.standard_error;
    EXPECT_EQ(directory_entries(directory_), entries_before) << "a file was left behind";
    // Matters when an earlier output exists: a failed run must leave its bytes alone, so a command
    // that emptied the output before reading the input would fail here. A new output is caught by
    // the listing above.
    if (fs::is_regular_file(output)) {
        EXPECT_EQ(read_bytes(output), output_before);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Failures, VoiceFailureTest,
    testing::Values(
        FailureCase{"missing_input", [](const fs::path&) {}, "missing.wav", "varkint.dat", "missing.wav", 1},
        FailureCase{"text_input",
                    [](const fs::path& directory) { write_text(directory / "notes.wav", "not a sound\n"); },
                    "notes.wav", "varkint.dat", "notes.wav", 1},
        FailureCase{"empty_input", [](const fs::path& directory) { write_text(directory / "empty.wav", ""); },
                    "empty.wav", "varkint.dat", "empty.wav", 1},
        FailureCase{"sound_without_frames",
                    [](const fs::path& directory) {
                        write_sound(directory / "silent.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 1, 0, mono_tone);
                    },
                    "silent.wav", "varkint.dat", "silent.wav", 1},
        FailureCase{"old_output_kept",
                    [](const fs::path& directory) { write_text(directory / "varkint.dat", "the previous sample"); },
                    "missing.wav", "varkint.dat", "missing.wav", 1},
        FailureCase{"output_is_a_directory",
                    [](const fs::path& directory) {
                        // The input is a good sound, so the failure can come only from the output,
                        // which is what status 4 stands for.
                        write_tone_wav(directory);
                        fs::create_directory(directory / "taken");
                    },
                    "tone.wav", "taken", "taken", 4},
        FailureCase{"output_directory_missing", write_tone_wav, "tone.wav", "absent/varkint.dat", "absent/varkint.dat",
                    4}),
    [](const testing::TestParamInfo<FailureCase>& param_info) { return param_info.param.name; });

TEST_F(VoiceCommandTest, BadCommandLinesPrintUsageAndReturnTwo) {
    const std::vector<std::vector<std::string>> command_lines = {
        {}, {"in.wav"}, {"in.wav", "out.dat", "extra"}, {"--bogus", "in.wav", "out.dat"}, {"-x"}};
    // The empty list runs the command with nothing but its own name. The checks are non-fatal, so
    // one bad case does not hide the others.
    for (const std::vector<std::string>& arguments : command_lines) {
        const CommandResult result = run_voice(arguments);
        EXPECT_EQ(result.status, 2) << testing::PrintToString(arguments);
        EXPECT_NE(result.standard_error.find("usage: facetalk voice IN OUT"), std::string::npos);
        EXPECT_EQ(result.standard_output, "");
    }
}

TEST_F(VoiceCommandTest, HelpGoesToStandardOutput) {
    const CommandResult result = run_voice({"--help"});
    EXPECT_EQ(result.status, 0);
    EXPECT_NE(result.standard_output.find("usage: facetalk voice IN OUT"), std::string::npos);
    EXPECT_EQ(result.standard_error, "");
}

TEST_F(VoiceCommandTest, DoubleDashLetsANameStartWithADash) {
    write_tone_wav(directory_);
    fs::rename(directory_ / "tone.wav", directory_ / "-tone.wav");
    // The names must be relative for the dash to come first, so the test moves into the scratch
    // directory. The working directory belongs to the whole process and is put back before the
    // checks.
    const fs::path current = fs::current_path();
    fs::current_path(directory_);
    const CommandResult result = run_voice({"--", "-tone.wav", "-out.dat"});
    fs::current_path(current);
    EXPECT_EQ(result.status, 0) << result.standard_error;
    EXPECT_EQ(read_bytes(directory_ / "-out.dat").size(), static_cast<std::size_t>(voice::program_rate_hz));
}

// The command reads only the start of a long file; what it keeps must match a conversion of the
// whole sound in memory.
TEST_F(VoiceCommandTest, ReadingAFileMatchesConvertingItsFramesInMemory) {
    constexpr int rate_hz = 48000;
    constexpr int channel_count = 2;
    // Three seconds come to 59658 samples at the program's rate, past the 50000 that are kept, so
    // this sound does get cut.
    constexpr std::size_t frame_count = 3 * rate_hz;
    std::vector<float> frames(frame_count * channel_count, 0.0f);
    for (std::size_t frame = 0; frame < frame_count; ++frame) {
        for (int channel = 0; channel < channel_count; ++channel) {
            frames[frame * channel_count + static_cast<std::size_t>(channel)] =
                static_cast<float>(test_tone(channel, static_cast<double>(frame) / rate_hz));
        }
    }
    const voice::VoiceSample in_memory = voice::convert_frames(frames, channel_count, rate_hz);
    EXPECT_EQ(in_memory.levels.size(), voice::loaded_sample_count);
    EXPECT_EQ(in_memory.uncut_length_samples, 3u * voice::program_rate_hz);

    const fs::path input = directory_ / "tone.wav";
    const fs::path output = directory_ / "varkint.dat";
    // The float format stores the same 32-bit values as the frames above; 16-bit samples would be
    // rounded and could change some levels.
    write_sound(input, SF_FORMAT_WAV | SF_FORMAT_FLOAT, rate_hz, channel_count, frame_count, test_tone);
    ASSERT_EQ(run_voice({input.string(), output.string()}).status, 0);
    EXPECT_EQ(read_bytes(output), in_memory.levels);
}

TEST(VoiceLevelsTest, ScalesAboutTheMidpointByTheLargerExcursion) {
    struct LevelsCase {
        std::vector<float> mono;
        std::vector<std::uint8_t> expected;
    };
    // In the last row the mean is -0.75, which leaves 0.75 above and 2.25 below. The gain that
    // takes 2.25 down to 0 is 128 / 2.25 = 56.9, and 0.75 * 56.9 = 43 puts the others at 171.
    const std::vector<LevelsCase> cases = {
        {{0.0f, 0.0f, 0.0f}, {128, 128, 128}},            // silence stays at the midpoint
        {{0.5f, 0.5f, 0.5f}, {128, 128, 128}},            // so does a constant offset
        {{-1.0f, 1.0f}, {1, 255}},                        // 127 up, and the same gain down
        {{0.001f, -0.001f, 0.0f}, {255, 1, 128}},         // quiet sounds are raised
        {{0.0f, 0.0f, 0.0f, -3.0f}, {171, 171, 171, 0}},  // the deeper half reaches 0
    };
    for (const LevelsCase& levels_case : cases) {
        EXPECT_EQ(voice::to_unsigned_levels(levels_case.mono), levels_case.expected)
            << testing::PrintToString(levels_case.mono);
    }
}

}  // namespace
