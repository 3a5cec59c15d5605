// The recorder's outputs are a pure function of the data file, the start time and the keys.
#include "testing/scratch_directory.hpp"
#include "app/record/record_command.hpp"
#include "platform/host/clock.hpp"
#include "platform/host/key_script.hpp"
#include "platform/host/machine.hpp"
#include "platform/host/speaker_audio.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

// The argv pointers lead into the strings of `arguments`, which is taken by value and so lives
// until the command returns. The options begin at argv[0]; no program name goes before them.
int record(std::vector<std::string> arguments) {
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    return run_record_command(static_cast<int>(argv.size()), argv.data());
}

// Every file the run wrote, by name, with its bytes.
std::map<std::string, std::vector<uint8_t>> record_into(const ScratchDirectory& directory, const std::string& run,
                                                        const std::string& keys = "a@0.5 UP@2.2 ESC@4.5") {
    const auto out = directory.path() / run;
    std::filesystem::create_directories(out / "frames");
    const int status = record({"--time", "1000", "--keys", keys, "--stdout", (out / "out.txt").string(), "--wav",
                               (out / "sound.wav").string(), "--gif", (out / "screen.gif").string(), "--frames",
                               (out / "frames").string(), "--shot", "1.3:" + (out / "shot.png").string(), "--shot",
                               "end:" + (out / "end.png").string()});
    // An EXPECT, since ASSERT macros return without a value and cannot stand in a function that
    // returns the map. After a failed run the caller still gets whatever files exist.
    EXPECT_EQ(status, 0);
    std::map<std::string, std::vector<uint8_t>> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(out)) {
        if (entry.is_regular_file()) {
            // The key is relative to the run's own directory, so "first" and "second" yield the
            // same names; the read goes by the path from the scratch directory, which includes the
            // run's name.
            files[std::filesystem::relative(entry.path(), out).string()] =
                directory.read_file(std::filesystem::relative(entry.path(), directory.path()).string());
        }
    }
    return files;
}

TEST(RecordOutputs, TheSameInputsGiveTheSameBytesInEveryOutput) {
    ScratchDirectory directory;
    directory.write_file("varkint.dat", patterned_bytes(30000));
    const auto first = record_into(directory, "first");
    const auto second = record_into(directory, "second");
    // Equal counts, with each name of the first run looked up in the second below, mean that
    // neither run wrote a file the other lacks.
    ASSERT_EQ(first.size(), second.size());
    for (const std::string name : {"out.txt", "sound.wav", "screen.gif", "shot.png", "end.png"}) {
        ASSERT_TRUE(first.count(name)) << name;
        EXPECT_FALSE(first.at(name).empty()) << name;
    }
    // Five of the files are the ones named above, so more than ten leaves at least six from the
    // frames directory.
    EXPECT_GT(first.size(), 10u) << "frames for the blinking and the speaking mouth";
    for (const auto& [name, bytes] : first) {
        ASSERT_TRUE(second.count(name)) << name;
        EXPECT_TRUE(bytes == second.at(name)) << name << " differs between two runs";
    }
}

TEST(RecordOutputs, TheWavHoldsTheWholeRunAt48kHz) {
    ScratchDirectory directory;
    directory.write_file("varkint.dat", patterned_bytes(30000));
    const auto files = record_into(directory, "run", "a@0.5 ESC@3");
    const auto& wav = files.at("sound.wav");
    ASSERT_GT(wav.size(), 44u);
    // The header stores the rate low byte first: 48000 is 0xBB80, so the bytes are 80 BB 00 00.
    // The top byte is made unsigned before its shift, which could otherwise reach the sign bit of
    // an int.
    const uint32_t rate = wav[24] | wav[25] << 8 | wav[26] << 16 | static_cast<uint32_t>(wav[27]) << 24;
    EXPECT_EQ(rate, 48000u);
    const size_t sample_count = (wav.size() - 44) / 2;
    // The utterance is over long before the Escape at 3 s ends the run; the sound covers all of
    // it and a tenth of a second after.
    EXPECT_NEAR(static_cast<double>(sample_count), 3.1 * 48000, 1.0);
}

// The recorder writes what any front end hears: the speaker's audio of the same run, in one go,
// to within the 16-bit step.
TEST(RecordOutputs, TheWavIsTheSpeakerAudioOfTheRun) {
    ScratchDirectory directory;
    directory.write_file("varkint.dat", patterned_bytes(30000));
    const std::string keys = "a@0.5 ESC@3";
    const auto files = record_into(directory, "run", keys);
    const auto& wav = files.at("sound.wav");
    ASSERT_GT(wav.size(), 44u);

    Machine machine(MachineConfig{1000, 3});
    const auto strokes = parse_key_script(keys);
    for (const KeyStroke& stroke : std::get<std::vector<KeyStroke>>(strokes)) machine.keyboard.queue(stroke);
    machine.keyboard.close_input();
    // The audio is attached before the program runs and rendered only after it has ended, in a
    // single call. The extra PIT_CLOCK_HZ / 10 clocks are the tenth of a second that the recording
    // also has after its end.
    SpeakerAudio audio(machine.speaker);
    ASSERT_EQ(machine.run_program(), 0);
    std::vector<float> heard;
    audio.render_until(machine.now() + PIT_CLOCK_HZ / 10, heard);

    // The loop below indexes the file's bytes by the count of heard samples, so a difference in
    // length must stop the test here.
    ASSERT_EQ((wav.size() - 44) / 2, heard.size());
    double largest_difference = 0.0;
    for (size_t i = 0; i < heard.size(); ++i) {
        // Low byte first; the cast brings back the sign, so FF FF becomes 65535 and then -1.
        const auto written = static_cast<int16_t>(wav[44 + 2 * i] | wav[45 + 2 * i] << 8);
        largest_difference = std::max(largest_difference, std::abs(written - heard[i] * 32768.0));
    }
    EXPECT_LE(largest_difference, 1.5);
    EXPECT_GT(*std::max_element(heard.begin(), heard.end()), 0.1f) << "the key was spoken";
}

}  // namespace
