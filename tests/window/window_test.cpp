// The real window under Xvfb, as a person would meet it: it opens, shows the face as the
// recorder sees the same moment, speaks on a key, and ends on Escape, on a close and on a
// signal; without a display or without varkint.dat it says so. SDL's audio is the dummy driver.
#include "tests/window/desktop_session.hpp"
#include "testing/scratch_directory.hpp"
#include "tests/window/screen_cells.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <thread>

namespace {

using namespace std::chrono_literals;

const std::string FACETALK = FACETALK_BINARY;
const std::filesystem::path SHIPPED_VOICE = FACETALK_SHIPPED_VOICE;
constexpr auto WINDOW_APPEARS = 20s;
constexpr auto PROGRAM_ENDS = 10s;

class RealWindow : public testing::Test {
protected:
    RealWindow() : directory_(scratch_.path()) { std::filesystem::create_directories(directory_ / "frames"); }

    void write_voice() const { std::filesystem::copy_file(SHIPPED_VOICE, directory_ / "varkint.dat"); }

    std::unique_ptr<Process> start_window(const std::vector<std::string>& options = {}) {
        ProcessSetup setup;
        setup.arguments = {FACETALK};
        setup.arguments.insert(setup.arguments.end(), options.begin(), options.end());
        setup.directory = directory_;
        setup.stdout_file = directory_ / "stdout.txt";
        setup.stderr_file = directory_ / "stderr.txt";
        setup.environment_changes = {desktop_.display_variable(), "SDL_AUDIODRIVER=dummy", "WAYLAND_DISPLAY"};
        return std::make_unique<Process>(setup);
    }

    // The recorder's frames at these emulated moments, with these keys (a script that ends
    // without Escape ends the run at the next key the program waits for).
    std::vector<CellColours> recorded_frames(const std::string& keys, const std::vector<std::string>& moments) {
        ProcessSetup setup;
        setup.arguments = {FACETALK, "record", "--time", "0", "--keys", keys};
        for (size_t i = 0; i < moments.size(); ++i) {
            setup.arguments.push_back("--shot");
            setup.arguments.push_back(moments[i] + ":frames/" + std::to_string(i) + ".png");
        }
        setup.directory = directory_;
        const auto status = run_to_end(setup, 60s);
        EXPECT_TRUE(status == 0 || status == 1) << "the recorder failed";
        std::vector<CellColours> frames;
        for (size_t i = 0; i < moments.size(); ++i) {
            frames.push_back(cells_of_frame(read_png(directory_ / "frames" / (std::to_string(i) + ".png"))));
        }
        return frames;
    }

    static std::vector<std::string> moments(double first, double last, double step) {
        std::vector<std::string> result;
        for (double moment = first; moment <= last + 1e-9; moment += step) {
            result.push_back(std::to_string(moment));
        }
        return result;
    }

    CellColours window_cells(unsigned long window) const {
        return cells_of_window(desktop_.screenshot(window, directory_));
    }

    ScratchDirectory scratch_;
    const std::filesystem::path directory_;
    DesktopSession desktop_;
};

TEST_F(RealWindow, ShowsTheFaceSpeaksOnAKeyAndEndsOnEscape) {
    write_voice();
    const auto process = start_window({"--stats"});
    const auto window = desktop_.find_window("facetalk", WINDOW_APPEARS);
    ASSERT_TRUE(window) << "no window; stderr: " << read_text(directory_ / "stderr.txt");
    std::this_thread::sleep_for(500ms);

    // Whenever the screenshot was taken in its first seconds, one of the recorder's frames then
    // is the same picture (the eyes may be anywhere in a blink, the cursor in either phase).
    const CellColours face = window_cells(*window);
    const std::vector<CellColours> idle = recorded_frames("ESC@7", moments(0.05, 6.0, 0.05));
    const auto [idle_frame, idle_difference] = closest_frame(face, idle);
    EXPECT_LE(idle_difference, 1) << "closest to the recorder's frame " << idle_frame;
    const CellColours after_escape = recorded_frames("ESC@0.5", {"end"}).front();
    EXPECT_GE(differing_cells(face, after_escape), 20) << "the portrait is missing";

    ASSERT_TRUE(desktop_.type_key(*window, "x"));
    std::this_thread::sleep_for(300ms);
    const CellColours speaking = window_cells(*window);
    const std::vector<CellColours> utterance = recorded_frames("x@1 ESC@5", moments(1.0, 3.0, 0.02));
    const auto [utterance_frame, utterance_difference] = closest_frame(speaking, utterance);
    EXPECT_LE(utterance_difference, 1) << "closest to the recorder's utterance frame " << utterance_frame;
    // Where the artwork moves the mouth, the window must show a moved mouth, not the idle face.
    if (closest_frame(utterance[utterance_frame], idle).second > 1) {
        EXPECT_GT(closest_frame(speaking, idle).second, 1) << "the mouth did not move";
    }

    ASSERT_TRUE(desktop_.type_key(*window, "Escape"));
    EXPECT_EQ(process->wait_for_exit(PROGRAM_ENDS), 0);
    // The key was heard: its first speaker change went out to the audio device.
    EXPECT_NE(read_text(directory_ / "stdout.txt").find("key to first sound: 1 keys"), std::string::npos)
        << read_text(directory_ / "stdout.txt");
    const std::string voice_here = std::filesystem::canonical(directory_ / "varkint.dat").string();
    EXPECT_NE(read_text(directory_ / "stdout.txt").find("voice: " + voice_here + " (the current directory's)"),
              std::string::npos)
        << read_text(directory_ / "stdout.txt");
}

TEST_F(RealWindow, SpeaksWithAVoiceGivenFromElsewhereAndSaysWhichItUsed) {
    const auto process = start_window({"--stats", "--voice", SHIPPED_VOICE.string()});
    const auto window = desktop_.find_window("facetalk", WINDOW_APPEARS);
    ASSERT_TRUE(window) << "no window; stderr: " << read_text(directory_ / "stderr.txt");
    std::this_thread::sleep_for(500ms);
    ASSERT_TRUE(desktop_.type_key(*window, "x"));
    std::this_thread::sleep_for(300ms);
    ASSERT_TRUE(desktop_.type_key(*window, "Escape"));
    EXPECT_EQ(process->wait_for_exit(PROGRAM_ENDS), 0) << read_text(directory_ / "stderr.txt");
    const std::string stats = read_text(directory_ / "stdout.txt");
    EXPECT_NE(stats.find("key to first sound: 1 keys"), std::string::npos) << stats;
    EXPECT_NE(stats.find("voice: " + std::filesystem::absolute(SHIPPED_VOICE).string() + " (--voice)"),
              std::string::npos)
        << stats;
    EXPECT_FALSE(std::filesystem::exists(directory_ / "varkint.dat")) << "the voice was copied into the directory";
}

// Alt+] is 0 and then scan code 1Bh, which the program reads as an Escape: one utterance and the
// run is over. Only the BIOS's word for the key with Alt gives that; ']' alone speaks and waits.
TEST_F(RealWindow, AltWithABracketGivesTheBiosCodeThatEndsTheRun) {
    write_voice();
    const auto process = start_window();
    const auto window = desktop_.find_window("facetalk", WINDOW_APPEARS);
    ASSERT_TRUE(window);
    std::this_thread::sleep_for(500ms);
    ASSERT_TRUE(desktop_.type_key(*window, "alt+bracketright"));
    EXPECT_EQ(process->wait_for_exit(PROGRAM_ENDS), 0);
}

// Held for 1.5 s, a key repeats about ten times, and the Escape after it waits its turn behind
// those utterances (each over a second); a key that did not repeat would end the run at once.
TEST_F(RealWindow, AHeldKeyRepeatsAndItsUtterancesComeBeforeTheEscape) {
    write_voice();
    const auto process = start_window();
    const auto window = desktop_.find_window("facetalk", WINDOW_APPEARS);
    ASSERT_TRUE(window);
    std::this_thread::sleep_for(500ms);
    ASSERT_TRUE(desktop_.key_action(*window, "keydown", "x"));
    std::this_thread::sleep_for(1500ms);
    ASSERT_TRUE(desktop_.key_action(*window, "keyup", "x"));
    ASSERT_TRUE(desktop_.type_key(*window, "Escape"));
    EXPECT_FALSE(process->wait_for_exit(4s).has_value()) << "the repeats were not spoken";
    EXPECT_EQ(process->wait_for_exit(40s), 0);
}

TEST_F(RealWindow, ClosingTheWindowEndsWithStatusZero) {
    write_voice();
    const auto process = start_window();
    const auto window = desktop_.find_window("facetalk", WINDOW_APPEARS);
    ASSERT_TRUE(window);
    ASSERT_TRUE(desktop_.type_key(*window, "x"));  // closed while it speaks
    std::this_thread::sleep_for(200ms);
    ASSERT_TRUE(desktop_.ask_to_close(*window));
    EXPECT_EQ(process->wait_for_exit(PROGRAM_ENDS), 0);
}

TEST_F(RealWindow, SignalsEndItAtOnceWith128PlusTheirNumber) {
    write_voice();
    for (const int signal_number : {SIGINT, SIGTERM}) {
        const auto process = start_window();
        const auto window = desktop_.find_window("facetalk", WINDOW_APPEARS);
        ASSERT_TRUE(window);
        ASSERT_TRUE(desktop_.type_key(*window, "x"));
        std::this_thread::sleep_for(200ms);
        process->send_signal(signal_number);
        EXPECT_EQ(process->wait_for_exit(PROGRAM_ENDS), 128 + signal_number) << "signal " << signal_number;
    }
}

TEST_F(RealWindow, TheFileErrorIsShownAndWrittenToStandardError) {
    const auto process = start_window();
    const auto window = desktop_.find_window("facetalk", WINDOW_APPEARS);
    ASSERT_TRUE(window);
    std::string error;
    for (int tries = 0; tries < 100 && error.find('\n') == std::string::npos; ++tries) {
        std::this_thread::sleep_for(100ms);
        error = read_text(directory_ / "stderr.txt");
    }
    EXPECT_NE(error.find("FILE varkint.dat ERROR"), std::string::npos) << error;
    EXPECT_NE(error.find(std::filesystem::canonical(directory_).string()), std::string::npos) << error;
    // The message stays on the emulated screen until a key.
    const CellColours shown = window_cells(*window);
    EXPECT_LE(closest_frame(shown, recorded_frames("", moments(0.1, 0.5, 0.1))).second, 1);
    ASSERT_TRUE(desktop_.type_key(*window, "space"));
    EXPECT_EQ(process->wait_for_exit(PROGRAM_ENDS), 1);
}

TEST_F(RealWindow, WithoutADisplayItSaysSoAndEndsWithStatusOne) {
    write_voice();
    ProcessSetup setup;
    setup.arguments = {FACETALK};
    setup.directory = directory_;
    setup.stderr_file = directory_ / "stderr.txt";
    setup.environment_changes = {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "SDL_AUDIODRIVER=dummy"};
    EXPECT_EQ(run_to_end(setup, PROGRAM_ENDS), 1);
    EXPECT_NE(read_text(directory_ / "stderr.txt").find("no display"), std::string::npos)
        << read_text(directory_ / "stderr.txt");
}

TEST_F(RealWindow, ABadOptionIsAUsageErrorBeforeAnyWindow) {
    ProcessSetup setup;
    setup.arguments = {FACETALK, "--scale", "0"};
    setup.directory = directory_;
    setup.stderr_file = directory_ / "stderr.txt";
    setup.environment_changes = {"DISPLAY"};
    EXPECT_EQ(run_to_end(setup, PROGRAM_ENDS), 2);
    EXPECT_NE(read_text(directory_ / "stderr.txt").find("--scale '0'"), std::string::npos);
}

}  // namespace
