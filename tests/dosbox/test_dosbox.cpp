// The real DOS program and the platform under it, run inside Debian's DOSBox, headless. Every
// session starts at once, in parallel, when the first test needs one: DOSBox always runs in real
// time, so a session takes seconds whatever the machine.
#include "src/sound/sample_player.hpp"
#include "tests/dosbox/dosbox_session.hpp"
#include "tests/dosbox/speaker_sound.hpp"
#include "tests/dosbox/tools/machine_state.hpp"
#include "tests/dosbox/tools/platform_check.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <future>
#include <iterator>
#include <map>
#include <sstream>

namespace {

const DosboxInstallation DOSBOX = {FACETALK_DOSBOX_EXECUTABLE,
                                   FACETALK_DOSBOX_AUDIO_PACING};  // executable empty: not found
const std::filesystem::path DOS_PROGRAM_DIRECTORY = FACETALK_DOS_PROGRAM_DIRECTORY;
// Another run of the tests at the same time (the one with a starved emulation) works elsewhere.
const std::filesystem::path SESSION_DIRECTORY = std::getenv("FACETALK_DOSBOX_SESSIONS") != nullptr
                                                    ? std::getenv("FACETALK_DOSBOX_SESSIONS")
                                                    : FACETALK_DOSBOX_SESSION_DIRECTORY;

constexpr uint8_t ESCAPE = 27;
constexpr uint8_t CTRL_C = 3;
const std::string PROMPT = " Press Key For Sound -- ESC Stops";
const std::string FILE_ERROR = "\r\nFILE varkint.dat ERROR";

// SETCLOCK.COM sets the DOS clock to 2000-01-01 00:00:00 just before the program reads it.
constexpr uint32_t CLOCK_SECONDS_SINCE_1970 = 946684800;
constexpr double PIT_CLOCK_HZ = 1193182.0;
constexpr double SAMPLES_PER_UTTERANCE = 29700.0;
constexpr int IDLE_TICKS_AFTER_RUN = 27;  // about 1.5 s: DOSBox drops the sound it holds at exit
// With its audio writer paced, DOSBox records 32 samples for every emulated millisecond, so a
// duration is off by a sample or two of the speaker's rendering; neighbouring divisors differ by
// 1.4 % or more.
constexpr double DURATION_TOLERANCE = 0.0075;
constexpr double SHORTEST_SILENT_TAIL_SECONDS = 0.5;
// Of port 61h only bits 0-3 hold what was written; bits 4 and 5 read back the refresh toggle and
// timer 2's output.
constexpr uint8_t SPEAKER_CONTROL_WRITTEN_BITS = 0x0F;
constexpr uint8_t TIMER_MODE_BITS = 0x3F;    // of the read-back status: access and counter mode
constexpr uint8_t SYSTEM_TIMER_MODE = 0x36;  // low then high byte, mode 3 (square wave)
constexpr double SYSTEM_TICK_CLOCKS = 65536.0;
constexpr double TICK_PERIOD_TOLERANCE = 0.005;

struct ProgramScenario {
    std::string name;
    std::vector<uint8_t> keys;
    bool with_voice_file;
    std::string output;
    int exit_status;
    size_t utterance_count;
    std::string standard_input = "KEYS.BIN";
};

const std::vector<ProgramScenario> PROGRAM_SCENARIOS = {
    {"missing_voice_file", {'a', ESCAPE}, false, FILE_ERROR, 1, 0},
    {"two_keys_then_escape", {'a', 'b', ESCAPE}, true, PROMPT, 0, 2},
    {"ctrl_c_among_the_keys", {'a', CTRL_C, 'b', ESCAPE}, true, PROMPT, 0, 3},
    {"input_ends_without_escape", {'a'}, true, PROMPT, 0, 1},
    // NUL answers "ready" to the input status yet never delivers: its device information says its
    // input is at its end.
    {"input_from_nul", {}, true, PROMPT, 0, 0, "NUL"},
};

// Every sample moves the speaker (pulse lengths 1 to 63 in turn), so that an utterance sounds
// from its first tick to its last, and the file fills the whole 50,000-byte buffer.
std::vector<uint8_t> busy_voice() {
    std::vector<uint8_t> voice(50000);
    for (size_t i = 0; i < voice.size(); ++i) {
        voice[i] = static_cast<uint8_t>(4 + 4 * (i % 63));
    }
    return voice;
}

std::vector<uint8_t> dos_program(const std::string& name) {
    std::ifstream in(DOS_PROGRAM_DIRECTORY / name, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.empty()) {
        throw std::runtime_error("missing DOS program " + (DOS_PROGRAM_DIRECTORY / name).string());
    }
    return bytes;
}

DosboxSessionPlan program_session(const ProgramScenario& scenario) {
    DosboxSessionPlan plan;
    plan.directory = SESSION_DIRECTORY / scenario.name;
    for (const char* program : {"FACETALK.COM", "STATE.COM", "SETCLOCK.COM", "IDLE.COM"}) {
        plan.files[program] = dos_program(program);
    }
    plan.files["KEYS.BIN"] = scenario.keys;
    if (scenario.with_voice_file) {
        plan.files["varkint.dat"] = busy_voice();
    }
    plan.commands = {"SETCLOCK.COM", "if errorlevel 1 echo SETCLOCK failed > CLOCK.TXT", "STATE.COM BEFORE.BIN",
                     "FACETALK.COM < " + scenario.standard_input + " > OUT.TXT"};
    for (const std::string& command : record_exit_status_commands()) {
        plan.commands.push_back(command);
    }
    plan.commands.push_back("STATE.COM AFTER.BIN");
    plan.commands.push_back("IDLE.COM " + std::to_string(IDLE_TICKS_AFTER_RUN));
    return plan;
}

DosboxSessionPlan platform_check_session() {
    DosboxSessionPlan plan;
    plan.directory = SESSION_DIRECTORY / "platform_check";
    plan.files["CHECK.COM"] = dos_program("CHECK.COM");
    plan.files["INPUT.BIN"] = std::vector<uint8_t>(std::begin(PLATFORM_CHECK_INPUT), std::end(PLATFORM_CHECK_INPUT));
    plan.commands = {"CHECK.COM < INPUT.BIN > RESULT.TXT"};
    for (const std::string& command : record_exit_status_commands()) {
        plan.commands.push_back(command);
    }
    return plan;
}

const std::string PLATFORM_CHECK = "platform_check";
const std::string FLOPPY_IMAGE = "floppy_image";

// The floppy image as a user runs it: mounted as drive A, A the current drive, one key, Escape.
// The drive C tools are named with their drive.
DosboxSessionPlan floppy_image_session() {
    DosboxSessionPlan plan;
    plan.directory = SESSION_DIRECTORY / FLOPPY_IMAGE;
    plan.files["facetalk.img"] = dos_program("facetalk.img");
    for (const char* program : {"SETCLOCK.COM", "IDLE.COM"}) {
        plan.files[program] = dos_program(program);
    }
    plan.files["KEYS.BIN"] = {'a', ESCAPE};
    plan.commands = {"imgmount a facetalk.img -t floppy", "a:", "C:\\SETCLOCK.COM",
                     "if errorlevel 1 echo SETCLOCK failed > C:\\CLOCK.TXT", "FACETALK < C:\\KEYS.BIN > C:\\OUT.TXT"};
    for (const std::string& command : record_exit_status_commands()) {
        plan.commands.push_back(command);
    }
    plan.commands.push_back("C:\\IDLE.COM " + std::to_string(IDLE_TICKS_AFTER_RUN));
    return plan;
}

// All sessions, started together the first time any is needed.
const DosboxSessionResult& session(const std::string& name) {
    static std::map<std::string, std::shared_future<DosboxSessionResult>> sessions = [] {
        std::map<std::string, std::shared_future<DosboxSessionResult>> started;
        for (const ProgramScenario& scenario : PROGRAM_SCENARIOS) {
            started[scenario.name] =
                std::async(std::launch::async, run_dosbox_session, DOSBOX, program_session(scenario));
        }
        started[PLATFORM_CHECK] = std::async(std::launch::async, run_dosbox_session, DOSBOX, platform_check_session());
        started[FLOPPY_IMAGE] = std::async(std::launch::async, run_dosbox_session, DOSBOX, floppy_image_session());
        return started;
    }();
    return sessions.at(name).get();
}

std::string text(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

class MachineState {
public:
    explicit MachineState(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
    bool complete() const { return bytes_.size() == machine_state::TOTAL_BYTES; }
    uint8_t at(uint16_t offset) const { return bytes_.at(offset); }
    uint16_t word_at(uint16_t offset) const { return static_cast<uint16_t>(at(offset) | at(offset + 1) << 8); }
    uint32_t tick_period_clocks() const {
        return word_at(machine_state::TICK_PERIOD_AT) |
               static_cast<uint32_t>(word_at(machine_state::TICK_PERIOD_AT + 2)) << 16;
    }

private:
    std::vector<uint8_t> bytes_;
};

// The first screen cell or glyph line that differs, named in terms a reader can find on screen.
std::string first_difference(const MachineState& before, const MachineState& after, uint16_t from, uint16_t count,
                             bool font) {
    for (uint16_t i = 0; i < count; ++i) {
        const uint16_t offset = static_cast<uint16_t>(from + i);
        if (before.at(offset) != after.at(offset)) {
            std::ostringstream where;
            if (font) {
                where << "glyph " << i / 32 << " line " << i % 32;
            } else {
                where << "row " << i / 160 << " column " << (i % 160) / 2 << (i % 2 == 0 ? " character" : " attribute");
            }
            where << ": " << int(before.at(offset)) << " before, " << int(after.at(offset)) << " after";
            return where.str();
        }
    }
    return "";
}

class DosboxTest : public testing::Test {
protected:
    void SetUp() override {
        if (DOSBOX.executable.empty()) {
            GTEST_SKIP() << "dosbox was not found when the build was configured: the DOSBox tests are skipped";
        }
    }
};

class DosboxProgramRun : public DosboxTest, public testing::WithParamInterface<ProgramScenario> {
protected:
    const DosboxSessionResult& run() const {
        const DosboxSessionResult& result = session(GetParam().name);
        EXPECT_TRUE(result.finished) << "DOSBox did not end in time; its log:\n" << result.log;
        return result;
    }
};

TEST_P(DosboxProgramRun, WritesItsMessageAndEndsWithItsStatus) {
    const DosboxSessionResult& result = run();
    EXPECT_EQ(text(read_drive_file(result, "OUT.TXT")), GetParam().output);
    EXPECT_EQ(recorded_exit_status(result), GetParam().exit_status);
}

TEST_P(DosboxProgramRun, LeavesTheMachineAsItFoundIt) {
    const DosboxSessionResult& result = run();
    const MachineState before(read_drive_file(result, "BEFORE.BIN"));
    const MachineState after(read_drive_file(result, "AFTER.BIN"));
    ASSERT_TRUE(before.complete() && after.complete()) << "STATE.COM did not write its files";
    using namespace machine_state;
    EXPECT_EQ(first_difference(before, after, TEXT_PAGE_AT, TEXT_PAGE_BYTES, false), "") << "text screen";
    EXPECT_EQ(first_difference(before, after, FONT_AT, FONT_BYTES, true), "") << "font plane";
    EXPECT_EQ(after.word_at(TIMER_VECTOR_AT + 2), before.word_at(TIMER_VECTOR_AT + 2)) << "vector 8 segment";
    EXPECT_EQ(after.word_at(TIMER_VECTOR_AT), before.word_at(TIMER_VECTOR_AT)) << "vector 8 offset";
    EXPECT_EQ(after.at(INTERRUPT_MASK_AT), before.at(INTERRUPT_MASK_AT)) << "interrupt mask (port 21h)";
    EXPECT_EQ(after.at(SPEAKER_CONTROL_AT) & SPEAKER_CONTROL_WRITTEN_BITS,
              before.at(SPEAKER_CONTROL_AT) & SPEAKER_CONTROL_WRITTEN_BITS)
        << "speaker control (port 61h)";
    EXPECT_EQ(before.at(TIMER_STATUS_AT) & TIMER_MODE_BITS, SYSTEM_TIMER_MODE) << "timer mode before";
    EXPECT_EQ(after.at(TIMER_STATUS_AT) & TIMER_MODE_BITS, SYSTEM_TIMER_MODE) << "timer mode after";
    EXPECT_NEAR(after.tick_period_clocks(), SYSTEM_TICK_CLOCKS, SYSTEM_TICK_CLOCKS * TICK_PERIOD_TOLERANCE)
        << "timer clocks per tick after the run";
}

std::string describe(const std::vector<SoundBurst>& bursts) {
    std::ostringstream out;
    for (const SoundBurst& burst : bursts) {
        out << burst.start_seconds << "-" << burst.end_seconds << " s (" << burst.moving_sample_count << " moving) ";
    }
    return out.str();
}

// Each utterance plays 29,700 samples at the divisor drawn before its key was read.
std::vector<uint16_t> drawn_divisors(size_t count) {
    seed_rand15(static_cast<uint16_t>(CLOCK_SECONDS_SINCE_1970 & 0xFFFF));
    std::vector<uint16_t> divisors;
    for (size_t i = 0; i < count; ++i) {
        choose_pitch();
        divisors.push_back(pitch_divisor);
    }
    return divisors;
}

TEST_P(DosboxProgramRun, SpeaksOncePerKeyAtTheDrawnPitchAndIsSilentOtherwise) {
    const DosboxSessionResult& result = run();
    ASSERT_EQ(text(read_drive_file(result, "CLOCK.TXT")), "") << "the clock was not set";
    ASSERT_TRUE(result.audio_paced) << "the audio pacing library did not take hold in DOSBox";
    const std::vector<int16_t> audio = read_left_channel(result.audio_file);
    const SpeakerSound sound = analyse_speaker_sound(audio, AUDIO_SAMPLE_RATE);
    EXPECT_TRUE(sound.noise.empty()) << "the speaker moved outside the utterances: " << describe(sound.noise);
    ASSERT_EQ(sound.utterances.size(), GetParam().utterance_count) << describe(sound.utterances);
    if (sound.utterances.empty()) {
        return;
    }
    const double recorded_seconds = static_cast<double>(audio.size()) / AUDIO_SAMPLE_RATE;
    EXPECT_GE(recorded_seconds - sound.utterances.back().end_seconds, SHORTEST_SILENT_TAIL_SECONDS)
        << "too little was recorded after the last utterance to hear it end";

    const std::vector<uint16_t> divisors = drawn_divisors(sound.utterances.size());
    for (size_t i = 0; i < divisors.size(); ++i) {
        const double expected = SAMPLES_PER_UTTERANCE * divisors[i] / PIT_CLOCK_HZ;
        EXPECT_NEAR(sound.utterances[i].duration_seconds(), expected, expected * DURATION_TOLERANCE)
            << "utterance " << i << ", divisor " << divisors[i];
    }
}

INSTANTIATE_TEST_SUITE_P(Scenarios, DosboxProgramRun, testing::ValuesIn(PROGRAM_SCENARIOS),
                         [](const testing::TestParamInfo<ProgramScenario>& scenario) { return scenario.param.name; });

TEST_F(DosboxTest, EveryCheckOfTheSeamPassesOnDos) {
    const DosboxSessionResult& result = session(PLATFORM_CHECK);
    EXPECT_TRUE(result.finished) << "DOSBox did not end in time; its log:\n" << result.log;
    std::istringstream lines(text(read_drive_file(result, "RESULT.TXT")));
    std::string line;
    std::vector<std::string> failures;
    bool done = false;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        done = done || line == PLATFORM_CHECK_DONE;
        if (line.rfind("FAIL ", 0) == 0) {
            failures.push_back(line.substr(5));
        }
    }
    EXPECT_TRUE(failures.empty()) << testing::PrintToString(failures);
    EXPECT_TRUE(done) << "CHECK.COM stopped before its last check";
    EXPECT_EQ(recorded_exit_status(result), 0);
}

// The last tick of an utterance of `voice` that moves DOSBox's speaker level: each tick writes the
// sample's pulse length as the count (none for 0), and only a different count moves the level.
size_t last_level_change_tick(const std::vector<uint8_t>& voice) {
    int written = -1;
    size_t last = 0;
    for (size_t tick = 0; tick < voice.size() && tick < static_cast<size_t>(SAMPLES_PER_UTTERANCE); ++tick) {
        const int pulse = voice[tick] >> 2;
        if (pulse != 0 && pulse != written) {
            written = pulse;
            last = tick;
        }
    }
    return last;
}

std::vector<uint8_t> shipped_voice() {
    std::ifstream in(std::filesystem::path(FACETALK_SHIPPED_VOICE), std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST_F(DosboxTest, TheFloppyImageRunsFromDriveAWithThePromptOneUtteranceAndACleanEnd) {
    const DosboxSessionResult& result = session(FLOPPY_IMAGE);
    EXPECT_TRUE(result.finished) << "DOSBox did not end in time; its log:\n" << result.log;
    EXPECT_EQ(text(read_drive_file(result, "OUT.TXT")), PROMPT);
    EXPECT_EQ(recorded_exit_status(result), 0);
    ASSERT_EQ(text(read_drive_file(result, "CLOCK.TXT")), "") << "the clock was not set";
    ASSERT_TRUE(result.audio_paced) << "the audio pacing library did not take hold in DOSBox";

    // The voice on the image has quiet stretches, so one utterance may sound as several bursts;
    // together they must span the one utterance the key made at its drawn pitch, and no more.
    const SpeakerSound sound = analyse_speaker_sound(read_left_channel(result.audio_file), AUDIO_SAMPLE_RATE);
    std::vector<SoundBurst> bursts = sound.utterances;
    bursts.insert(bursts.end(), sound.noise.begin(), sound.noise.end());
    ASSERT_FALSE(bursts.empty()) << "no sound";
    double first = bursts.front().start_seconds;
    double last = bursts.front().end_seconds;
    for (const SoundBurst& burst : bursts) {
        first = std::min(first, burst.start_seconds);
        last = std::max(last, burst.end_seconds);
    }
    const uint16_t divisor = drawn_divisors(1).front();
    const double expected = static_cast<double>(last_level_change_tick(shipped_voice())) * divisor / PIT_CLOCK_HZ;
    EXPECT_NEAR(last - first, expected, expected * DURATION_TOLERANCE)
        << "divisor " << divisor << "; " << describe(bursts);
}

}  // namespace
