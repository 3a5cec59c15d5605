// The installed program finds its voice as a user expects: the current directory's varkint.dat
// first, as on DOS, then the voice installed beside it; --voice names a file anywhere instead.
#include "tests/install/install_fixture.hpp"

#include <gtest/gtest.h>

namespace {

enum class VoiceHere : uint8_t { none, shipped, other };
enum class Binary : uint8_t { installed, built };
// With `none` the program must exit with status 1 instead of recording.
enum class HeardVoice : uint8_t { shipped, other, none };

// One row says which binary runs, which voices it can reach and which one must be heard. The name
// becomes part of the test's name, so it has to be unique and made of letters, digits and
// underscores.
struct VoiceCase {
    std::string name;
    Binary binary;
    VoiceHere in_current_directory;
    bool other_voice_given;  // --voice with a file in another directory
    HeardVoice heard;
};

// Together the rows fix the order of the lookup: --voice wins over the current directory, and the
// current directory wins over the installed voice.
const VoiceCase VOICE_CASES[] = {
    {"installed_voice_in_an_empty_directory", Binary::installed, VoiceHere::none, false, HeardVoice::shipped},
    {"current_directory_first", Binary::installed, VoiceHere::other, false, HeardVoice::other},
    {"given_voice_from_elsewhere", Binary::installed, VoiceHere::none, true, HeardVoice::other},
    {"given_voice_over_the_current_directory", Binary::installed, VoiceHere::shipped, true, HeardVoice::other},
    {"no_installed_voice_beside_the_built_binary", Binary::built, VoiceHere::none, false, HeardVoice::none},
};

// A voice unlike the shipped one: every sample moves the speaker.
std::vector<uint8_t> other_voice() {
    std::vector<uint8_t> voice(29700);
    for (size_t i = 0; i < voice.size(); ++i) {
        // The values run 4, 8, up to 252 (i = 62) and start again at 4 (i = 63). They stay within
        // a byte, and two neighbours always differ.
        voice[i] = static_cast<uint8_t>(4 + 4 * (i % 63));
    }
    return voice;
}

class VoiceLookup : public testing::TestWithParam<VoiceCase> {};

TEST_P(VoiceLookup, SpeaksWithTheVoiceItShouldFind) {
    const VoiceCase& voice_case = GetParam();
    const TemporaryDirectory work;
    // A second directory, so that a voice given with --voice cannot be found by looking in the
    // current one.
    const TemporaryDirectory elsewhere;
    if (voice_case.in_current_directory != VoiceHere::none) {
        work.write_file("varkint.dat", voice_case.in_current_directory == VoiceHere::shipped ? file_bytes(SHIPPED_VOICE)
                                                                                             : other_voice());
    }
    std::vector<std::string> voice_option;
    if (voice_case.other_voice_given) {
        // The blank in the name shows that the path is taken whole, and the name differs from the
        // varkint.dat the lookup expects.
        elsewhere.write_file("my voice.dat", other_voice());
        voice_option = {"--voice", (elsewhere.path() / "my voice.dat").string()};
    }
    const std::string binary =
        voice_case.binary == Binary::installed ? (installed_prefix() / "bin/facetalk").string() : FACETALK_BUILT_BINARY;
    const CommandResult run = record_one_utterance(binary, work.path(), voice_option);
    if (voice_case.heard == HeardVoice::none) {
        EXPECT_EQ(run.status, 1) << "it found a voice where there is none";
        // Ends here because no recording is expected, so there is no out.wav to compare.
        return;
    }
    ASSERT_EQ(run.status, 0) << run.error;
    const std::vector<uint8_t> heard_voice =
        voice_case.heard == HeardVoice::shipped ? file_bytes(SHIPPED_VOICE) : other_voice();
    // The reference is recorded by the built program with the expected voice in its current
    // directory. This also holds the installed binary to the same sound as the built one.
    EXPECT_EQ(work.read_file("out.wav"), wav_with_voice_here(heard_voice)) << "it spoke with another voice";
    if (voice_case.other_voice_given) {
        EXPECT_EQ(elsewhere.read_file("my voice.dat"), other_voice()) << "the given voice file was changed";
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, VoiceLookup, testing::ValuesIn(VOICE_CASES),
                         [](const auto& param_info) { return param_info.param.name; });

TEST(GivenVoice, AFileThatCannotServeIsAUsageErrorNamingIt) {
    const TemporaryDirectory work;
    const std::string binary = (installed_prefix() / "bin/facetalk").string();
    // One path does not exist and the other is a directory, so both kinds of unusable file are
    // tried.
    for (const std::string& bad : {(work.path() / "missing.dat").string(), work.path().string()}) {
        // The option is checked with the record command and without a command.
        for (const std::vector<std::string>& command : {std::vector<std::string>{binary, "record", "--voice", bad},
                                                        std::vector<std::string>{binary, "--voice", bad}}) {
            const CommandResult run = run_command(command, work.path(), {"DISPLAY", "WAYLAND_DISPLAY"});
            // Status 2 sets a bad --voice apart from the status 1 of a lookup that finds no voice.
            EXPECT_EQ(run.status, 2) << command[1] << " --voice " << bad;
            EXPECT_NE(run.error.find("--voice '" + bad + "'"), std::string::npos) << run.error;
        }
    }
}

}  // namespace
