/*
 * Runs the program on an emulated machine with scripted keys and records what it does to the
 * hardware. ProgramRun queues the keys and starts the program, while RunObserver hooks port writes
 * and interrupts and sorts them into utterances, play ticks and blink ticks. Snapshots of video
 * memory, vectors and registers can be compared in words. Frames are recognised by matching font
 * memory against the artwork. The observer also reads the program's own global variables, and
 * frame_cache is global too, so observed runs must not overlap.
 */
#include "testing/speech_fixture.hpp"

#include "platform/host/clock.hpp"
#include "platform/host/key_script.hpp"
#include "src/animation/blink.hpp"
#include "src/portrait/artwork.hpp"
#include "src/sound/sample_player.hpp"
#include "src/pc/io_ports.hpp"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <ostream>
#include <sstream>
#include <stdexcept>

namespace {

constexpr size_t TEXT_SCREEN_BYTES = TEXT_COLUMNS * TEXT_ROWS * 2;

constexpr int64_t A_DAY_IN_2024 = 1709553600;  // 2024-03-04 12:00:00 UTC
constexpr uint8_t FIRST_EYE_CODE = 242;
constexpr uint8_t FIRST_MOUTH_CODE = 244;
// Two eye codes, 242 and 243, followed by seven mouth codes, 244 to 250.
constexpr size_t FRAME_SLOT_COUNT = 9;  // 242 to 250

template <size_t N>
struct NamedFrame {
    // The pointer keeps the array length in its type, so a two-glyph eye frame cannot be mixed up
    // with a seven-glyph mouth frame.
    std::string_view name;
    const uint8_t (*bank_index)[N];
};

// clang-format off
const NamedFrame<2> EYE_FRAMES[] = {
    {"EYES_OPEN", &EYES_OPEN.bank_index}, {"EYES_HALF", &EYES_HALF.bank_index}, {"EYES_SHUT", &EYES_SHUT.bank_index}};
const NamedFrame<7> MOUTH_FRAMES[] = {
    {"MOUTH_REST", &MOUTH_REST.bank_index}, {"MOUTH_A", &MOUTH_A.bank_index}, {"MOUTH_B", &MOUTH_B.bank_index},
    {"MOUTH_C", &MOUTH_C.bank_index},       {"MOUTH_D", &MOUTH_D.bank_index}, {"MOUTH_E", &MOUTH_E.bank_index},
    {"MOUTH_F", &MOUTH_F.bank_index}};

template <size_t N>
bool font_shows(const Vga& vga, uint8_t first_code, const uint8_t (&bank_index)[N]) {
    for (size_t i = 0; i < N; ++i) {
        const Glyph& glyph = frame_bank.glyph[bank_index[i]];
        // Font plane 2 sets aside 32 bytes per character code, so code 244 starts at byte 7808.
        // The comparison covers just the scan lines a glyph defines, not the rest of its slot.
        const size_t slot = static_cast<size_t>(first_code + i) * 32;
        if (std::memcmp(&vga.plane(2)[slot], glyph.scan_lines, sizeof glyph.scan_lines) != 0) {
            return false;
        }
    }
    return true;
}

// Names are kept for the life of the process so that the logs can hold views of them.
std::string_view interned(std::string name) {
    // Each string has its own allocation because growing the vector would otherwise move short
    // strings, whose text lies inside the object, and leave earlier views dangling. Looking for a
    // known name first keeps repeated results from adding entries.
    static std::vector<std::unique_ptr<std::string>> names;
    for (const auto& known : names) {
        if (*known == name) {
            return *known;
        }
    }
    names.push_back(std::make_unique<std::string>(std::move(name)));
    return *names.back();
}

// A name is returned as it stands only when exactly one frame matches. Frames with the same glyphs
// would match together, and the result then lists them, as in "ambiguous: EYES_OPEN EYES_HALF",
// instead of silently choosing one. Single names are views of literals, so only the combined text
// needs interning.
template <size_t N, size_t FRAMES>
std::string_view frame_shown(const Vga& vga, uint8_t first_code, const NamedFrame<N> (&frames)[FRAMES]) {
    std::string_view found;
    std::string all_found;
    int matches = 0;
    for (const auto& frame : frames) {
        if (font_shows(vga, first_code, *frame.bank_index)) {
            found = frame.name;
            all_found += " " + std::string(frame.name);
            ++matches;
        }
    }
    if (matches == 1) {
        return found;
    }
    return matches == 0 ? "no frame" : interned("ambiguous:" + all_found);
}

using FrameSlots = std::array<uint8_t, FRAME_SLOT_COUNT * 16>;

FrameSlots frame_slots(const Vga& vga) {
    FrameSlots slots = {};
    for (size_t i = 0; i < FRAME_SLOT_COUNT; ++i) {
        // Copies the first 16 bytes of each 32-byte slot, 144 bytes in all, which is cheap enough
        // to compare on each play tick.
        std::memcpy(&slots[i * 16], &vga.plane(2)[(FIRST_EYE_CODE + i) * 32], 16);
    }
    return slots;
}

// Play ticks come by the tens of thousands and the frames change nine times: identify them only
// when the slots have changed.
struct FrameCache {
    FrameSlots slots = {};
    // Needed because font slots that are all zero would equal the initial `slots`, and the names
    // would stay empty.
    bool valid = false;
    std::string_view eyes;
    std::string_view mouth;

    void refresh(const Vga& vga) {
        const FrameSlots now = frame_slots(vga);
        if (!valid || now != slots) {
            slots = now;
            valid = true;
            eyes = eyes_shown(vga);
            mouth = mouth_shown(vga);
        }
    }
};
// clang-format on

FrameCache frame_cache;

std::vector<uint8_t> bytes_of(const uint8_t* data, size_t count) { return std::vector<uint8_t>(data, data + count); }

const char* mode_name(PitChannel::Mode mode) {
    switch (mode) {
    case PitChannel::Mode::interrupt_on_terminal_count: return "mode 0";
    case PitChannel::Mode::rate_generator: return "mode 2";
    case PitChannel::Mode::square_wave: return "mode 3";
    }
    return "mode ?";
}

// Reports the first differing byte only. A difference in size is mentioned only when the common
// part agrees; equal vectors give an empty string.
std::string first_difference(const char* what, const std::vector<uint8_t>& expected,
                             const std::vector<uint8_t>& actual) {
    for (size_t i = 0; i < expected.size() && i < actual.size(); ++i) {
        if (expected[i] != actual[i]) {
            std::ostringstream text;
            text << what << " differs at byte " << i << ": " << int{expected[i]} << " then " << int{actual[i]} << "\n";
            return text.str();
        }
    }
    return expected.size() == actual.size() ? "" : std::string(what) + " differs in size\n";
}

}  // namespace

std::vector<uint8_t> audible_samples(size_t byte_count) {
    std::vector<uint8_t> bytes(byte_count);
    for (size_t i = 0; i < byte_count; ++i) {
        // The remainder is 0 to 251, so values run from 4 to 255: the first four are 4, 101, 198
        // and 43. The i / 251 term shifts the sequence as it goes on.
        bytes[i] = static_cast<uint8_t>(4 + (i * 97 + i / 251) % 252);
    }
    return bytes;
}

int64_t start_time_drawing_first(uint16_t divisor) {
    // Tries the 65536 seeds in order with the program's own generator, so the answer follows any
    // change to seed_rand15 or choose_pitch. The search leaves the generator and pitch_divisor
    // changed.
    for (uint32_t seed = 0; seed <= 0xFFFF; ++seed) {
        seed_rand15(static_cast<uint16_t>(seed));
        choose_pitch();
        if (pitch_divisor == divisor) {
            // Replaces the low 16 bits of the time with the seed. The base time has 47040 there,
            // so results start at 1709506560 for seed 0 and end 65535 seconds later.
            return A_DAY_IN_2024 - (A_DAY_IN_2024 & 0xFFFF) + seed;
        }
    }
    throw std::invalid_argument("no seed draws divisor " + std::to_string(divisor) + " first");
}

std::string_view eyes_shown(const Vga& vga) { return frame_shown(vga, FIRST_EYE_CODE, EYE_FRAMES); }
std::string_view mouth_shown(const Vga& vga) { return frame_shown(vga, FIRST_MOUTH_CODE, MOUTH_FRAMES); }

void PrintTo(const HardwareState& state, std::ostream* out) {
    char text[160];
    std::snprintf(
        text, sizeof text, "{port 61h %02Xh, vector 8 %04X:%04X, channel 0 %s / %u, channel 2 %s, mask %02Xh}",
        state.speaker_port, state.tick_vector.segment, state.tick_vector.offset, mode_name(state.channel0_mode),
        state.channel0_period_clock_count, mode_name(state.channel2_mode), state.interrupt_mask);
    *out << text;
}

HardwareState hardware_state(const Machine& machine) {
    // The values are matched by position, so their order must follow the members of HardwareState.
    return {machine.speaker_port.read(),   machine.cpu.vector(8),
            machine.pit.channel0().mode(), machine.pit.channel0().period_clock_count(),
            machine.pit.channel2().mode(), machine.pic.mask()};
}

RunObserver::RunObserver(Machine& machine) : machine_(machine) {
    // Left from an earlier run, the cache could name frames that belong to another machine.
    frame_cache = {};
    // The callbacks hold `this`, so the observer must stay alive and in place as long as the
    // machine can call them. They replace whatever was connected before.
    machine_.on_port_write = [this](uint16_t port, uint8_t value) { port_written(port, value); };
    machine_.cpu.on_interrupt_taken = [this](uint8_t vector) {
        ++interrupts_taken;
        if (vector == 8) {
            timer_tick();
        }
    };
}

void RunObserver::port_written(uint16_t port, uint8_t value) {
    constexpr uint8_t CHANNEL0_RATE_GENERATOR = 0x34;
    constexpr uint8_t CHANNEL0_SQUARE_WAVE = 0x36;
    ends_of_interrupt += port == PIC_COMMAND_PORT && value == PIC_NON_SPECIFIC_EOI ? 1 : 0;
    // The two ranges cover the index and data ports of the sequencer and of the graphics
    // controller.
    vga_register_writes += (port >= VGA_SEQUENCER_INDEX_PORT && port <= VGA_SEQUENCER_DATA_PORT) ||
                                   (port >= VGA_GRAPHICS_INDEX_PORT && port <= VGA_GRAPHICS_DATA_PORT)
                               ? 1
                               : 0;
    // Switching channel 0 to the rate generator marks the start of an utterance. pitch_divisor is
    // read at this write, so the log holds the value in force at that moment.
    if (port == PIT_COMMAND_PORT && value == CHANNEL0_RATE_GENERATOR) {
        speaking_ = true;
        Utterance utterance;
        utterance.start_clock = machine_.now();
        utterance.divisor = pitch_divisor;
        utterances.push_back(std::move(utterance));
    } else if (port == PIT_COMMAND_PORT && value == CHANNEL0_SQUARE_WAVE && speaking_) {
        // A square-wave command counts as an end only while speaking, so one sent at another time
        // does not touch utterances.back(). The hardware state is not taken here but at the next
        // vector 8 interrupt, in timer_tick.
        speaking_ = false;
        awaiting_idle_tick_ = true;
        utterances.back().stop_clock = machine_.now();
    } else if (port == PIT_CHANNEL2_PORT && speaking_ && record_pulses) {
        // While speaking, bytes written to channel 2 are logged with their clock as pulse lengths.
        utterances.back().pulses.push_back({machine_.now(), value});
    }
}

// Works by elimination: a handler that is neither the system's nor blink_tick counts as play.
TickHandler RunObserver::handler_on_vector_8() {
    const FarPtr handler = machine_.cpu.vector(8);
    if (handler == Bios::TICK_HANDLER) {
        return TickHandler::system;
    }
    // The program installs blink_tick first, so its entry exists by the time anything but the
    // system's handler is on the vector.
    return handler == machine_.interrupt_entry(blink_tick) ? TickHandler::blink : TickHandler::play;
}

void RunObserver::timer_tick() {
    // The facts of the tick are gathered before any callback runs, so what a callback does cannot
    // alter them.
    const TimerTick tick = {machine_.now(), handler_on_vector_8(), machine_.pit.channel0().period_clock_count(),
                            machine_.bios.time_of_day_ticks()};
    // The first tick after the end of an utterance completes its record. The flag is cleared
    // before the callback so that this happens once per utterance.
    if (awaiting_idle_tick_) {
        awaiting_idle_tick_ = false;
        utterances.back().after = hardware_state(machine_);
        if (on_idle_after_utterance) {
            on_idle_after_utterance(utterances.back());
        }
    }
    // Interrupts can reach the play handler before an utterance has been logged; the check for
    // empty keeps back() valid.
    if (tick.handler == TickHandler::play && record_play_ticks && !utterances.empty()) {
        frame_cache.refresh(machine_.vga);
        utterances.back().ticks.push_back({tick.clock_count, sample_index.get(), segment_limit.get(),
                                           segment_done.get(), frame_cache.eyes, frame_cache.mouth});
    }
    if (tick.handler == TickHandler::blink && record_blink_ticks) {
        blink_ticks.push_back({tick.clock_count, blink_state, blink_countdown, blink_prev, blink_last,
                               tick.time_of_day_ticks, eyes_shown(machine_.vga)});
    }
    // Called last, so that the callback finds this tick already in the logs.
    if (on_tick) {
        on_tick(tick);
    }
}

MachineSnapshot take_snapshot(Machine& machine) {
    MachineSnapshot snapshot;
    const Vga& vga = machine.vga;
    snapshot.font_plane = bytes_of(vga.plane(2).data(), Vga::PLANE_BYTES);
    snapshot.screen_characters = bytes_of(vga.plane(0).data(), TEXT_SCREEN_BYTES);
    snapshot.screen_attributes = bytes_of(vga.plane(1).data(), TEXT_SCREEN_BYTES);
    // The first 0x400 bytes of memory hold the 256 interrupt vectors, four bytes each.
    for (uint16_t offset = 0; offset < 0x400; ++offset) {
        snapshot.vector_table.push_back(machine.memory.read8(0, offset));
    }
    // The five sequencer registers come first, then the nine graphics registers. A reported
    // difference at byte 7 of the VGA registers is therefore graphics register 2.
    for (unsigned index = 0; index < 5; ++index) {
        snapshot.vga_registers.push_back(vga.sequencer(index));
    }
    for (unsigned index = 0; index < 9; ++index) {
        snapshot.vga_registers.push_back(vga.graphics(index));
    }
    snapshot.hardware = hardware_state(machine);
    snapshot.interrupt_requests = machine.pic.requests();
    snapshot.interrupts_in_service = machine.pic.in_service();
    return snapshot;
}

std::string snapshot_difference(const MachineSnapshot& expected, const MachineSnapshot& actual) {
    // Each area adds its own line, so one call shows several differences at once. The result is
    // empty when the snapshots agree.
    std::string difference =
        first_difference("font plane", expected.font_plane, actual.font_plane) +
        first_difference("screen characters", expected.screen_characters, actual.screen_characters) +
        first_difference("screen attributes", expected.screen_attributes, actual.screen_attributes) +
        first_difference("vector table", expected.vector_table, actual.vector_table) +
        first_difference("VGA registers", expected.vga_registers, actual.vga_registers);
    if (!(expected.hardware == actual.hardware)) {
        std::ostringstream text;
        PrintTo(expected.hardware, &text);
        text << " then ";
        PrintTo(actual.hardware, &text);
        difference += "hardware " + text.str() + "\n";
    }
    if (expected.interrupt_requests != actual.interrupt_requests ||
        expected.interrupts_in_service != actual.interrupts_in_service) {
        difference += "PIC requests or in-service lines differ\n";
    }
    return difference;
}

ProgramRun::ProgramRun(const std::vector<uint8_t>& sample_file_bytes, int64_t start_epoch_seconds)
    : directory(sample_file_bytes), machine(MachineConfig{start_epoch_seconds, 3}) {}

void ProgramRun::key_at(double seconds, std::string_view key) {
    // The key is parsed as a script at time 0 and the strokes are then moved to `seconds`, which
    // keeps the spacing between them if one name yields several.
    const auto parsed = parse_key_script(std::string(key) + "@0");
    if (const auto* error = std::get_if<KeyScriptError>(&parsed)) {
        throw std::invalid_argument("key '" + std::string(key) + "': " + error->reason);
    }
    for (KeyStroke stroke : std::get<std::vector<KeyStroke>>(parsed)) {
        stroke.clock_count += clock_count_from_seconds(seconds);
        machine.keyboard.queue(std::move(stroke));
    }
}

// Control characters and the space are passed by their key script names; other characters stand
// for themselves.
void ProgramRun::character_at(double seconds, char character) {
    switch (character) {
    case 27: key_at(seconds, "ESC"); return;
    case 13: key_at(seconds, "ENTER"); return;
    case 9: key_at(seconds, "TAB"); return;
    case 8: key_at(seconds, "BKSP"); return;
    case ' ': key_at(seconds, "SPACE"); return;
    default: key_at(seconds, std::string(1, character)); return;
    }
}

int ProgramRun::run() {
    // Input is closed before the program starts, so calls to key_at and character_at belong before
    // run().
    machine.keyboard.close_input();
    return machine.run_program();
}
