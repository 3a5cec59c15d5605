// The program's start and end on the emulated PC: the data file, standard output, the portrait's
// clean removal, and the recorder's command line.
#include "platform/host/key_script.hpp"
#include "platform/host/clock.hpp"
#include "platform/host/machine.hpp"
#include "platform/host/machine_fault.hpp"
#include "src/portrait/portrait.hpp"
#include "src/sound/sample_file.hpp"
#include "testing/scratch_directory.hpp"
#include "app/record/record_command.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace {

const std::string PROMPT = " Press Key For Sound -- ESC Stops";
// The message begins with a line break but has none after it; the tests compare it byte for byte.
const std::vector<uint8_t> FILE_ERROR_BYTES = [] {
    const std::string text = "\r\nFILE varkint.dat ERROR";
    return std::vector<uint8_t>(text.begin(), text.end());
}();

struct ProgramRun {
    // -1 is a status no test expects, so a run that never set it cannot pass.
    int status = -1;
    std::vector<uint8_t> standard_output;
};

// Runs the program in `directory` with the key script, standard output redirected to a file.
void queue_keys(Machine& machine, const std::string& keys) {
    const auto parsed = parse_key_script(keys);
    // If the script does not parse, std::get throws, so a typing error in a test's keys fails that
    // test instead of running it without keys.
    for (const KeyStroke& stroke : std::get<std::vector<KeyStroke>>(parsed)) {
        machine.keyboard.queue(stroke);
    }
    // Ends the input after the last key, so a program still waiting then sees the end instead of
    // waiting for more.
    machine.keyboard.close_input();
}

// Redirection and keys must be in place before the program starts. The output file is read only
// after the run has returned, because it is not filled until the program ends.
ProgramRun run_program(const ScratchDirectory& directory, const std::string& keys, Machine& machine) {
    EXPECT_TRUE(machine.dos.redirect_stdout(directory.path() / "out.txt"));
    queue_keys(machine, keys);
    ProgramRun run;
    run.status = machine.run_program();
    run.standard_output = directory.read_file("out.txt");
    return run;
}

std::vector<uint8_t> text_page(Machine& machine) {
    std::vector<uint8_t> cells;
    // 80 columns by 25 rows at two bytes a cell: characters at even offsets, attributes at odd
    // ones.
    for (uint16_t offset = 0; offset < 4000; ++offset) {
        cells.push_back(machine.memory.read8(0xB800, offset));
    }
    return cells;
}

// Covers all 256 glyph slots of 32 bytes, so a change to any character of this font shows up in a
// comparison.
std::vector<uint8_t> font_plane(const Machine& machine) {
    return std::vector<uint8_t>(machine.vga.plane(2).begin(), machine.vga.plane(2).begin() + 256 * 32);
}

TEST(DataFile, MissingFileWritesTheErrorAndEndsWithStatusOne) {
    ScratchDirectory directory;
    Machine machine;
    const auto screen_before = text_page(machine);
    const auto font_before = font_plane(machine);
    // The keys are there in case the program wrongly goes on; it should end before it needs them.
    const ProgramRun run = run_program(directory, "a@1 ESC@2", machine);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.standard_output, FILE_ERROR_BYTES);
    // The error goes to the redirected output, so even the text screen must be exactly as it was.
    EXPECT_EQ(text_page(machine), screen_before);
    EXPECT_EQ(font_plane(machine), font_before);
    // Vector 8 is the timer interrupt. It must still point at the BIOS's handler, or ticks after
    // the program's end would run code that is gone.
    EXPECT_EQ(machine.cpu.vector(8), Bios::TICK_HANDLER);
}

TEST(DataFile, ADirectoryOfThatNameIsAnOpenFailure) {
    ScratchDirectory directory;
    std::filesystem::create_directory(directory.path() / "varkint.dat");
    Machine machine;
    const ProgramRun run = run_program(directory, "ESC@1", machine);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.standard_output, FILE_ERROR_BYTES);
}

// What the front ends do with --voice or the installed voice: the file is the current directory's
// varkint.dat, found under its DOS name whatever the case, in place of the host directory's own.
TEST(DataFile, APlacedFileStandsInTheCurrentDirectoryUnderItsDosName) {
    ScratchDirectory directory;
    const TemporaryDirectory elsewhere;
    elsewhere.write_file("my voice", patterned_bytes(29700));
    std::filesystem::create_directory(directory.path() / "varkint.dat");  // DOS would fail on this
    Machine machine;
    // The name is given in capitals, while the directory made above has it in small letters. That
    // directory alone would make the open fail, so status 0 can only come from the placed file.
    machine.dos.place_file("VARKINT.DAT", elsewhere.path() / "my voice");
    const ProgramRun run = run_program(directory, "ESC@1", machine);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.standard_output, std::vector<uint8_t>(PROMPT.begin(), PROMPT.end()));
}

TEST(DataFile, AnUnreadableFileIsAnOpenFailure) {
    ScratchDirectory directory;
    directory.write_file("varkint.dat", patterned_bytes(100));
    std::filesystem::permissions(directory.path() / "varkint.dat", std::filesystem::perms::none);
    // Permissions do not bind a privileged user, so the test asks whether the file can be read
    // after all and skips if so.
    if (::access((directory.path() / "varkint.dat").c_str(), R_OK) == 0) {
        GTEST_SKIP() << "running as a user who can read any file";
    }
    Machine machine;
    EXPECT_EQ(run_program(directory, "ESC@1", machine).status, 1);
}

class FileLength : public ::testing::TestWithParam<size_t> {};

TEST_P(FileLength, TheBufferHoldsTheFilesFirstBytesAndZeroAfter) {
    ScratchDirectory directory;
    const auto bytes = patterned_bytes(GetParam());
    directory.write_file("varkint.dat", bytes);
    Machine machine;
    const ProgramRun run = run_program(directory, "ESC@1", machine);
    EXPECT_EQ(run.status, 0);
    // A longer file is cut at MAX_SAMPLES and a shorter one leaves a tail that must be zero. For
    // the empty file, loaded is 0, so the whole buffer is checked for zeros.
    const size_t loaded = std::min<size_t>(bytes.size(), MAX_SAMPLES);
    // sample_count and sample_buffer are the program's own globals and keep their values after the
    // run, so the test can read them directly.
    EXPECT_EQ(sample_count, loaded);
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(loaded), sample_buffer));
    EXPECT_TRUE(std::all_of(sample_buffer + loaded, sample_buffer + MAX_SAMPLES, [](uint8_t b) { return b == 0; }));
}

// The sizes run from an empty file to 80000 bytes, more than a 64 KB segment can hold.
INSTANTIATE_TEST_SUITE_P(Sizes, FileLength, ::testing::Values(0, 1000, 50000, 80000));

class ProgramTest : public ::testing::Test {
protected:
    // Writes the voice file before the test body starts, so that a run gets past loading it.
    ProgramTest() { directory.write_file("varkint.dat", patterned_bytes(30000)); }
    ScratchDirectory directory;
};

TEST_F(ProgramTest, ThePromptGoesToAFileExactlyAndOnlyAtTheEnd) {
    Machine machine;
    std::vector<uint8_t> output_while_running;
    // Looks at the file half a second in, before the Escape at one second, while the program is
    // still running.
    machine.at(clock_count_from_seconds(0.5), [&] { output_while_running = directory.read_file("out.txt"); });
    const ProgramRun run = run_program(directory, "ESC@1", machine);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(std::string(run.standard_output.begin(), run.standard_output.end()), PROMPT);
    EXPECT_TRUE(output_while_running.empty()) << "a file is buffered until the program ends";
}

TEST_F(ProgramTest, ThePromptGoesToTheScreenAtOnceAndStaysAfterEscape) {
    Machine machine;
    std::vector<uint8_t> screen_while_running;
    machine.at(clock_count_from_seconds(0.5), [&] { screen_while_running = text_page(machine); });
    queue_keys(machine, "ESC@1");
    // Calls the machine directly instead of the helper above, which would redirect standard output
    // away from the screen.
    EXPECT_EQ(machine.run_program(), 0);
    // The same check runs on the picture taken during the run and on the final screen: the prompt
    // must appear at once and must not be wiped by the clean-up.
    for (const auto& screen : {screen_while_running, text_page(machine)}) {
        for (size_t i = 0; i < PROMPT.size(); ++i) {
            EXPECT_EQ(screen[i * 2], static_cast<uint8_t>(PROMPT[i])) << "column " << i;
            EXPECT_EQ(screen[i * 2 + 1], 0x07);
        }
    }
    // The byte at 0040:0050 is the BIOS's cursor column for page 0. The prompt starts in column 0
    // and is 33 characters long, so the cursor stands at 33.
    EXPECT_EQ(machine.memory.read8(0x40, 0x50), PROMPT.size()) << "the cursor after the prompt";
}

TEST_F(ProgramTest, EscapeAsTheFirstKeyLeavesScreenFontAndVectorAsBefore) {
    Machine machine;
    // Earlier output with its own colours where the portrait goes.
    for (uint16_t row = 10; row <= 18; ++row) {
        for (uint16_t column = 30; column <= 50; ++column) {
            // Each cell gets a background from 1 to 7 and a character by column, so a cell
            // restored to the wrong place or as a plain blank is noticed. Row 10, column 30 gives
            // 40 % 7 + 1 = 6 and 41h + 30 = 5Fh, the word 605Fh.
            machine.memory.write16(0xB800, static_cast<uint16_t>((row * 80 + column) * 2),
                                   static_cast<uint16_t>(((row + column) % 7 + 1) << 12 | (0x41 + column)));
        }
    }
    const auto screen_before = text_page(machine);
    const auto font_before = font_plane(machine);
    // The portrait's glyphs and layout are globals that outlive the run. Copies are taken so the
    // test can show that showing and removing the face leaves them unchanged.
    const FaceGlyphs glyphs_before = face_glyphs;
    const FaceLayout layout_before = face_layout;
    std::vector<uint8_t> screen_while_shown;
    machine.at(clock_count_from_seconds(0.5), [&] { screen_while_shown = text_page(machine); });
    const ProgramRun run = run_program(directory, "ESC@1", machine);
    EXPECT_EQ(run.status, 0);
    // Proves that the portrait really was on the screen. Without this, a program that never drew
    // it would pass the comparisons that follow.
    EXPECT_NE(screen_while_shown, screen_before);
    EXPECT_EQ(text_page(machine), screen_before);
    EXPECT_EQ(font_plane(machine), font_before);
    EXPECT_EQ(machine.cpu.vector(8), Bios::TICK_HANDLER);
    EXPECT_EQ(std::memcmp(&face_glyphs, &glyphs_before, sizeof glyphs_before), 0);
    EXPECT_EQ(std::memcmp(&face_layout, &layout_before, sizeof layout_before), 0);
}

TEST_F(ProgramTest, InputThatEndsWithoutEscapeEndsTheRunAsEscape) {
    Machine machine;
    // With an empty script the keyboard's input is closed before the program starts, so there is
    // no key at all to end the run.
    const ProgramRun run = run_program(directory, "", machine);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(machine.cpu.vector(8), Bios::TICK_HANDLER);
}

TEST_F(ProgramTest, TwoRunsInOneProcessStartFromTheSameProgramState) {
    std::vector<uint8_t> first_font;
    std::vector<uint8_t> second_font;
    for (auto* font : {&first_font, &second_font}) {
        // The machine lives inside the loop, so the second run gets a new one. Only the program's
        // globals could carry anything over from the first.
        Machine machine(MachineConfig{1000, 3});
        // The font is copied at three seconds, before the Escape at four takes the portrait away,
        // so differences in the glyphs on show would be seen.
        machine.at(clock_count_from_seconds(3.0), [&machine, font] { *font = font_plane(machine); });
        run_program(directory, "ESC@4", machine);
    }
    EXPECT_EQ(first_font, second_font);
}

TEST(BiosKeyboard, TheBufferHoldsFifteenKeysAndDropsTheRest) {
    Machine machine;
    std::string keys;
    // Twenty keys, 'a' to 't', all due at the same moment, so none is taken out while the others
    // arrive.
    for (char key = 'a'; key < 'a' + 20; ++key) {
        keys += std::string(1, key) + "@0.001 ";
    }
    queue_keys(machine, keys);
    machine.advance_to(100000);
    // The BIOS buffer is a ring of 16 words with one kept free to tell full from empty, which
    // leaves 15: 'a' to 'o'. The later keys are lost, and the earlier ones are not overwritten.
    for (uint16_t i = 0; i < 15; ++i) {
        const auto word = machine.bios.take_key();
        // The assertion stops the test here, since the next line dereferences the result.
        ASSERT_TRUE(word.has_value()) << i;
        EXPECT_EQ(*word & 0xFF, 'a' + i);
    }
    EXPECT_FALSE(machine.bios.take_key().has_value());
}

TEST(DosReadChar, AnExtendedKeyGivesZeroThenItsScanCode) {
    Machine machine;
    queue_keys(machine, "UP@0.00001 CTRL-C@0.00002 SHIFT+F1@0.00003");  // Ctrl-C: a character like any other
    EXPECT_EQ(machine.dos.read_char(), 0);
    EXPECT_EQ(machine.dos.read_char(), 0x48);
    // The two device words differ only in bit 6, 40h, which is set while input remains and clear
    // at its end. Asking does not use up a key: the next read still gets Ctrl-C.
    EXPECT_EQ(machine.dos.device_info(DOS_STDIN), 0x80D3) << "a key is still to come";
    EXPECT_EQ(machine.dos.read_char(), 3);
    EXPECT_EQ(machine.dos.read_char(), 0);
    EXPECT_EQ(machine.dos.read_char(), 0x54);
    EXPECT_EQ(machine.dos.device_info(DOS_STDIN), 0x8093) << "after the script, the console's input is at its end";
    EXPECT_THROW(machine.dos.read_char(), MachineFault) << "a read after the end would wait for good";
}

// A command line the recorder must refuse, with the text its error message has to contain so that
// the user can find the mistake.
struct BadRecordArguments {
    std::vector<std::string> arguments;
    std::string named_in_message;
};

class RecordCommandLine : public ::testing::TestWithParam<BadRecordArguments> {};

TEST_P(RecordCommandLine, RejectsBadInputWithStatusTwoNamingTheWord) {
    ScratchDirectory directory;
    // The parameter is constant while the command takes writable char pointers, so the words are
    // copied. The pointers lead into these strings, which must stay unchanged until the call
    // returns.
    std::vector<std::string> arguments = GetParam().arguments;
    std::vector<char*> argv;
    for (auto& argument : arguments) {
        argv.push_back(argument.data());
    }
    ::testing::internal::CaptureStderr();
    const int status = run_record_command(static_cast<int>(argv.size()), argv.data());
    // Ends the capture before anything is checked, so that failure messages reach the real error
    // stream.
    const std::string message = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 2);
    EXPECT_NE(message.find(GetParam().named_in_message), std::string::npos) << message;
}

// Among the cases are times that run backwards, where the later key is named, a shot without a
// file name, an endless device as input, and a directory in place of a file.
INSTANTIATE_TEST_SUITE_P(
    Cases, RecordCommandLine,
    ::testing::Values(
        BadRecordArguments{{"--keys", "a@1 QQ@2"}, "QQ@2"}, BadRecordArguments{{"--keys", "a@x"}, "a@x"},
        BadRecordArguments{{"--keys", "a@2 b@1"}, "b@1"}, BadRecordArguments{{"--keys", "a"}, "'a'"},
        BadRecordArguments{{"--keys", "\\xZZ@1"}, "\\xZZ@1"}, BadRecordArguments{{"--frobnicate"}, "--frobnicate"},
        BadRecordArguments{{"--time", "soon"}, "soon"}, BadRecordArguments{{"--shot", "1.5"}, "1.5"},
        BadRecordArguments{{"--keys"}, "--keys"}, BadRecordArguments{{"--stdin", "no-such-file"}, "no-such-file"},
        BadRecordArguments{{"--stdin", "/dev/zero"}, "/dev/zero"}, BadRecordArguments{{"--stdin", "."}, "not a file"},
        BadRecordArguments{{"--stdin", "/dev/null", "--keys", "a@1"}, "cannot be combined"}));

// Standard input from a file or from NUL, as `< FILE` and `< NUL` give it on DOS: each byte a
// key, and where the input ends the run ends as at Escape. The keyboard is not read at all.
struct StandardInputCase {
    const char* name;
    // An empty list without `nul` means a file of no bytes, which is a different redirection from
    // NUL.
    std::vector<uint8_t> file_bytes;  // empty and `nul`: NUL
    bool nul;
    size_t utterance_count;
};

// GoogleTest finds this by argument type and prints the case's name in messages instead of its raw
// bytes.
void PrintTo(const StandardInputCase& input_case, std::ostream* out) { *out << input_case.name; }

// ProgramTest already derives from ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class StandardInput : public ProgramTest, public ::testing::WithParamInterface<StandardInputCase> {};

TEST_P(StandardInput, SpeaksForEachByteUntilEscapeOrItsEnd) {
    Machine machine;
    const StandardInputCase& input_case = GetParam();
    if (input_case.nul) {
        machine.dos.redirect_stdin_to_nul();
    } else {
        machine.dos.redirect_stdin(input_case.file_bytes);
    }
    size_t utterances = 0;
    // 34h written to port 43h is a timer command that sets up channel 0, and the test counts one
    // such write for each utterance.
    machine.on_port_write = [&](uint16_t port, uint8_t value) { utterances += port == 0x43 && value == 0x34 ? 1 : 0; };
    // An 'a' typed on the keyboard while the input is read: the program must not take it.
    queue_keys(machine, "a@0.00001");
    // The helper adds no key here, as its script is empty; the 'a' queued above stays the
    // keyboard's only one. If the program took it, the count would be one too high.
    const ProgramRun run = run_program(directory, "", machine);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.standard_output, std::vector<uint8_t>(PROMPT.begin(), PROMPT.end()));
    EXPECT_EQ(utterances, input_case.utterance_count);
    EXPECT_EQ(machine.cpu.vector(8), Bios::TICK_HANDLER);
}

// {'a', 27, 'b'} gives one utterance because Escape ends the run before 'b'. Two zero bytes give
// two: a zero from a file is a key of its own, not the first half of an extended key.
INSTANTIATE_TEST_SUITE_P(
    Inputs, StandardInput,
    ::testing::Values(StandardInputCase{"TwoBytes", {'a', 'b'}, false, 2}, StandardInputCase{"EmptyFile", {}, false, 0},
                      StandardInputCase{"EscapeBeforeTheEnd", {'a', 27, 'b'}, false, 1},
                      StandardInputCase{"ZeroIsAKeyToo", {0, 0}, false, 2}, StandardInputCase{"Nul", {}, true, 0}),
    [](const ::testing::TestParamInfo<StandardInputCase>& case_info) { return std::string(case_info.param.name); });

}  // namespace
