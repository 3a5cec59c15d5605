// Ticks where a PC can take them. For each sequence of the program that the foreground runs with
// interrupts enabled, a timer tick is taken at every window in turn (see the explorer), and the
// checks are what a PC relies on:
// - a tick never runs a half-installed handler: blink_tick and the system's handler only with the
//   timer at its normal rate, blink_tick only with the portrait in place;
// - a tick never finds the font plane mapped where its handler does not expect it: blink_tick
//   opens and closes it itself, so it must find it closed;
// - a tick never ends a segment early: play_tick finds a cleared segment_done only with a limit
//   that is a segment's end ahead of the position, and a set one only at a segment's end;
// - the Sequencer is written with interrupts disabled, and sound_start programs the interrupt
//   mask and the timer with interrupts disabled;
// - each routine leaves the interrupt flag as its caller expects it: enabled.
#include "tests/interleavings/interleaving_explorer.hpp"

#include "src/animation/blink.hpp"
#include "src/animation/utterance.hpp"
#include "src/pc/timer.hpp"
#include "src/pc/vga_text.hpp"
#include "src/portrait/portrait.hpp"
#include "src/sound/sample_file.hpp"
#include "src/sound/sample_player.hpp"
#include "testing/speech_fixture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int16_t PORTRAIT_COLUMN = 35;
constexpr int16_t PORTRAIT_ROW = 10;
constexpr uint16_t SCRIPT_LEAD = 1500;
constexpr uint16_t SEGMENT_ENDS[] = {2940, 6600, 10100, 14300, 17000, 21960, 24280, 27000, 29700};
constexpr uint32_t SYSTEM_TICK_CLOCKS = 65536;

bool is_segment_end(uint16_t position) {
    return std::find(std::begin(SEGMENT_ENDS), std::end(SEGMENT_ENDS), position) != std::end(SEGMENT_ENDS);
}

// The VGA as font_close leaves it in colour text mode: the text buffer at B800h, plane 2 out of
// reach.
bool font_plane_closed(const Vga& vga) {
    return vga.sequencer(2) == 0x03 && vga.sequencer(4) == 0x03 && vga.graphics(4) == 0x00 && vga.graphics(5) == 0x10 &&
           vga.graphics(6) == 0x0E;
}

bool portrait_drawn(const Vga& vga) {
    for (int i = 0; i < LAYOUT_ROWS; ++i) {
        for (int j = 0; j < LAYOUT_COLUMNS; ++j) {
            const size_t offset =
                screen_offset(static_cast<int16_t>(PORTRAIT_ROW + i), static_cast<int16_t>(PORTRAIT_COLUMN + j));
            const uint16_t cell = static_cast<uint16_t>(vga.plane(0)[offset] | vga.plane(1)[offset] << 8);
            if (cell != FACE_LAYOUT_ARTWORK.cell[i][j] + PORTRAIT_ATTRIBUTE) {
                return false;
            }
        }
    }
    return true;
}

std::string hex(unsigned value) {
    char text[16];
    std::snprintf(text, sizeof text, "%Xh", value);
    return text;
}

// Before each tick's handler runs.
void check_tick(Machine& machine, Findings& findings) {
    const FarPtr handler = machine.cpu.vector(8);
    const bool play = handler == machine.interrupt_entry(play_tick);
    const bool blink = handler == machine.interrupt_entry(blink_tick);
    const PitChannel& timer = machine.pit.channel0();
    if (!play && !(timer.counting() && timer.period_clock_count() == SYSTEM_TICK_CLOCKS)) {
        findings.add(std::string(blink ? "blink_tick" : "the system's handler") + " runs with the timer at " +
                     (timer.counting() ? std::to_string(timer.period_clock_count()) + " clocks" : "no count yet"));
    }
    if (blink && !font_plane_closed(machine.vga)) {
        findings.add("blink_tick finds the font plane open");
    }
    if (blink && !portrait_drawn(machine.vga)) {
        findings.add("blink_tick runs before the portrait is drawn");
    }
    if (play) {
        const uint16_t index = sample_index.get();
        const uint16_t limit = segment_limit.get();
        if (segment_done.get() == 0 && !(index < limit && is_segment_end(limit))) {
            findings.add("play_tick finds a segment running at " + std::to_string(index) + " with the limit " +
                         std::to_string(limit));
        }
        if (segment_done.get() != 0 && index != 0 && !is_segment_end(index)) {
            findings.add("a segment ended at " + std::to_string(index) + ", which is no segment's end");
        }
    }
}

void expect_interrupts_enabled(Machine& machine, Findings& findings, const char* after) {
    if (!machine.cpu.interrupt_flag()) {
        findings.add(std::string(after) + " leaves interrupts disabled");
    }
}

void no_sequencer_window(const InterruptWindow& window, Findings& findings) {
    if (window.port == 0x3C4 || window.port == 0x3C5) {
        findings.add(std::string("the Sequencer is written with interrupts enabled in ") + findings.routine);
    }
}

HardwareState hardware_before_speaking;

// The portrait shown and blinking, the voice loaded, as the program is when a key comes.
void prepare_speaking(Machine& machine) {
    for (size_t i = 0; i < MAX_SAMPLES; ++i) {
        sample_buffer[i] = static_cast<uint8_t>(4 + i % 252);
    }
    script_lead = SCRIPT_LEAD;
    pitch_divisor = 50;
    portrait_show(PORTRAIT_COLUMN, PORTRAIT_ROW, blink_tick);
    hardware_before_speaking = hardware_state(machine);
}

// What sound_stop gives back: the machine as before sound_start, but for channel 2, which stays
// in mode 0.
void expect_idle_hardware(Machine& machine, Findings& findings) {
    HardwareState before = hardware_before_speaking;
    before.channel2_mode = PitChannel::Mode::interrupt_on_terminal_count;
    if (!(hardware_state(machine) == before)) {
        std::ostringstream text;
        PrintTo(hardware_state(machine), &text);
        findings.add("the hardware after the utterance: " + text.str());
    }
}

Sequence sound_start_and_stop() {
    return {
        "sound_start and sound_stop",
        prepare_speaking,
        [](Machine& machine, Findings& findings) {
            findings.routine = "sound_start";
            sound_start(pitch_divisor, play_tick);
            expect_interrupts_enabled(machine, findings, "sound_start");
            findings.routine = "sound_stop";
            sound_stop();
            expect_interrupts_enabled(machine, findings, "sound_stop");
            expect_idle_hardware(machine, findings);
        },
        [](const InterruptWindow& window, Findings& findings) {
            no_sequencer_window(window, findings);
            const bool mask_or_timer = window.port == 0x21 || window.port == 0x40 || window.port == 0x43;
            if (std::strcmp(findings.routine, "sound_start") == 0 && mask_or_timer) {
                findings.add("sound_start programs port " + hex(static_cast<unsigned>(window.port)) +
                             " with interrupts enabled");
            }
        },
    };
}

Sequence one_utterance() {
    return {
        "speak",
        prepare_speaking,
        [](Machine& machine, Findings& findings) {
            findings.routine = "speak";
            speak();
            expect_interrupts_enabled(machine, findings, "speak");
            if (sample_index.get() != SEGMENT_ENDS[8] || segment_done.get() != 1) {
                findings.add("the utterance ended at " + std::to_string(sample_index.get()));
            }
            if (eyes_shown(machine.vga) != "EYES_OPEN" || mouth_shown(machine.vga) != "MOUTH_REST") {
                findings.add("the face is not at rest after the utterance");
            }
            expect_idle_hardware(machine, findings);
        },
        no_sequencer_window,
    };
}

// Snapshots of the screen and font before the show, compared after the hide.
Sequence show_and_hide() {
    static MachineSnapshot before;
    return {
        "portrait_show and portrait_hide",
        [](Machine& machine) {
            for (uint16_t cell = 0; cell < 80 * 25; ++cell) {  // something to cover and give back
                machine.memory.write16(TEXT_SCREEN_SEGMENT, static_cast<uint16_t>(cell * 2),
                                       static_cast<uint16_t>(0x1700 | ('A' + cell % 26)));
            }
            blink_countdown = 0;  // a tick taken by blink_tick takes a step and uses the font
            before = take_snapshot(machine);
        },
        [](Machine& machine, Findings& findings) {
            findings.routine = "portrait_show";
            portrait_show(PORTRAIT_COLUMN, PORTRAIT_ROW, blink_tick);
            expect_interrupts_enabled(machine, findings, "portrait_show");
            findings.routine = "portrait_hide";
            portrait_hide();
            expect_interrupts_enabled(machine, findings, "portrait_hide");
            // font_close sets the VGA's registers to fixed values rather than restoring them.
            MachineSnapshot after = take_snapshot(machine);
            after.vga_registers = before.vga_registers;
            std::string difference = snapshot_difference(before, after);
            if (!difference.empty()) {
                difference.pop_back();
                findings.add("after the hide, " + difference);
            }
        },
        no_sequencer_window,
    };
}

// blink_tick's four steps, each taken by a tick as the processor takes it.
Sequence blink_steps() {
    return {
        "blink_tick's frame changes",
        prepare_speaking,
        [](Machine& machine, Findings& findings) {
            static constexpr std::string_view EYES_AFTER_STEP[] = {"EYES_HALF", "EYES_SHUT", "EYES_OPEN", "EYES_OPEN"};
            findings.routine = "blink_tick";
            for (const std::string_view eyes : EYES_AFTER_STEP) {
                blink_countdown = 0;
                machine.pic.raise(0);
                machine.cpu.take_pending_interrupts();
                if (eyes_shown(machine.vga) != eyes) {
                    findings.add("a step shows " + std::string(eyes_shown(machine.vga)) + " for " + std::string(eyes));
                }
                if (!font_plane_closed(machine.vga)) {
                    findings.add("the font plane is left open after a step");
                }
            }
            expect_interrupts_enabled(machine, findings, "blink_tick");
            if (machine.pic.in_service() != 0) {
                findings.add("a tick is left in service");
            }
        },
        no_sequencer_window,
    };
}

// The foreground's own use of the font plane, with the system's handler on the vector.
Sequence font_use() {
    return {
        "font_open and font_close",
        [](Machine&) {},
        [](Machine& machine, Findings& findings) {
            findings.routine = "font_open";
            font_open();
            expect_interrupts_enabled(machine, findings, "font_open");
            bus_write8(FONT_SEGMENT, font_offset('A', 3), 0x5A);
            findings.routine = "font_close";
            font_close();
            expect_interrupts_enabled(machine, findings, "font_close");
            bus_write16(TEXT_SCREEN_SEGMENT, screen_offset(0, 0), 0x0741);
            if (machine.vga.plane(2)[font_offset('A', 3)] != 0x5A || machine.vga.plane(0)[0] != 0x41) {
                findings.add("the glyph or the cell did not land where it was written");
            }
        },
        no_sequencer_window,
    };
}

struct SequenceCase {
    std::string name;
    Sequence (*make)();
    size_t part = 0;
    size_t part_count = 1;
};

void PrintTo(const SequenceCase& sequence_case, std::ostream* out) { *out << sequence_case.name; }

// An utterance has over a thousand windows, each a whole utterance of 29,700 ticks: explored in
// parts that ctest runs side by side.
std::vector<SequenceCase> sequence_cases() {
    std::vector<SequenceCase> cases = {{"SoundStartAndStop", sound_start_and_stop},
                                       {"ShowAndHide", show_and_hide},
                                       {"BlinkSteps", blink_steps},
                                       {"FontOpenAndClose", font_use}};
    constexpr size_t SPEAK_PARTS = 8;
    for (size_t part = 0; part < SPEAK_PARTS; ++part) {
        cases.push_back({"SpeakPart" + std::to_string(part + 1) + "Of" + std::to_string(SPEAK_PARTS), one_utterance,
                         part, SPEAK_PARTS});
    }
    return cases;
}

class Interleavings : public ::testing::TestWithParam<SequenceCase> {};

TEST_P(Interleavings, ATickAtEveryWindowFindsWhatAPcReliesOn) {
    const Exploration exploration = explore(GetParam().make(), check_tick, GetParam().part, GetParam().part_count);
    RecordProperty("windows", static_cast<int>(exploration.window_count));
    EXPECT_GT(exploration.explored_count, 0u);
    EXPECT_EQ(exploration.tick_count, exploration.explored_count) << "every requested tick is taken";
    const size_t shown = std::min<size_t>(exploration.findings.size(), 12);
    std::string findings;
    for (size_t i = 0; i < shown; ++i) {
        findings += exploration.findings[i] + "\n";
    }
    EXPECT_TRUE(exploration.findings.empty())
        << exploration.findings.size() << " findings over " << exploration.window_count << " windows, the first:\n"
        << findings;
}

INSTANTIATE_TEST_SUITE_P(Sequences, Interleavings, ::testing::ValuesIn(sequence_cases()),
                         [](const ::testing::TestParamInfo<SequenceCase>& case_info) { return case_info.param.name; });

}  // namespace
