// What the speaking and blinking tests share: a data directory of chosen bytes, start times that
// make the program draw a chosen pitch, the eye and mouth frames read back from the font plane,
// and an observer that logs an emulated run tick by tick and utterance by utterance.
#pragma once

#include "platform/host/machine.hpp"
#include "testing/scratch_directory.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A fresh temporary directory with varkint.dat of the given bytes, made the current directory
// for as long as this lives.
class DataDirectory : public ScratchDirectory {
public:
    explicit DataDirectory(const std::vector<uint8_t>& sample_file_bytes) {
        write_file("varkint.dat", sample_file_bytes);
    }
};

// `byte_count` sample bytes that all give a pulse (4 to 255) and vary from one to the next.
std::vector<uint8_t> audible_samples(size_t byte_count);

// A calendar time in 2024 whose low 16 bits seed the generator so that the first pitch drawn is
// `divisor`. Uses the program's own generator: call it before the Machine is built (building
// one puts the program's variables back to their initial values).
int64_t start_time_drawing_first(uint16_t divisor);

// The frame whose bank glyphs the font plane shows in the eye slots (242, 243) or the mouth
// slots (244 to 250): its name, "no frame" or "ambiguous: ..." when the glyphs do not single
// one out.
std::string_view eyes_shown(const Vga& vga);
std::string_view mouth_shown(const Vga& vga);

enum class TickHandler : uint8_t { system, blink, play };

// A timer interrupt as the processor takes it, before the handler on vector 8 runs.
struct TimerTick {
    uint64_t clock_count = 0;
    TickHandler handler = TickHandler::system;
    uint32_t period_clock_count = 0;  // channel 0's programmed period that this tick ends
    uint32_t time_of_day_ticks = 0;   // the BIOS count before the handler
};

// The program's shared words before a play_tick.
struct PlayTick {
    uint64_t clock_count = 0;
    uint16_t sample_index = 0;
    uint16_t segment_limit = 0;
    uint16_t segment_done = 0;
    std::string_view eyes;
    std::string_view mouth;
};

// The blink animator's words and the eyes shown before a blink_tick.
struct BlinkTick {
    uint64_t clock_count = 0;
    int16_t state = 0;
    int16_t countdown = 0;
    int16_t prev = 0;
    int16_t last = 0;
    uint32_t time_of_day_ticks = 0;
    std::string_view eyes;
};

struct SpeakerPulse {
    uint64_t clock_count = 0;
    uint8_t value = 0;
    bool operator==(const SpeakerPulse&) const = default;
};

// What an utterance takes over and must give back.
struct HardwareState {
    uint8_t speaker_port = 0;
    FarPtr tick_vector = {0, 0};
    PitChannel::Mode channel0_mode = PitChannel::Mode::square_wave;
    uint32_t channel0_period_clock_count = 0;
    PitChannel::Mode channel2_mode = PitChannel::Mode::square_wave;
    uint8_t interrupt_mask = 0;
    bool operator==(const HardwareState&) const = default;
};
void PrintTo(const HardwareState& state, std::ostream* out);
HardwareState hardware_state(const Machine& machine);

struct Utterance {
    uint64_t start_clock = 0;  // channel 0 set to the sample rate
    uint64_t stop_clock = 0;   // channel 0 set back to 18.2 Hz
    uint16_t divisor = 0;
    std::vector<PlayTick> ticks;       // when the observer records play ticks
    std::vector<SpeakerPulse> pulses;  // every count written to channel 2, when recorded
    // As the next tick after the utterance finds it.
    std::optional<HardwareState> after;
};

// Logs a run on `machine` through its hooks (it takes them all). Tick, blink and pulse logs are
// kept only when asked for; `on_tick` sees every timer tick, `on_idle_after_utterance` the first tick
// after each utterance, both before the handler runs.
class RunObserver {
public:
    explicit RunObserver(Machine& machine);

    bool record_play_ticks = false;
    bool record_blink_ticks = false;
    bool record_pulses = false;
    std::function<void(const TimerTick&)> on_tick;
    std::function<void(const Utterance&)> on_idle_after_utterance;

    std::vector<Utterance> utterances;
    std::vector<BlinkTick> blink_ticks;
    uint64_t interrupts_taken = 0;  // hardware interrupts, timer and keyboard
    uint64_t ends_of_interrupt = 0;
    uint64_t vga_register_writes = 0;  // to the Sequencer and the Graphics Controller

private:
    void port_written(uint16_t port, uint8_t value);
    void timer_tick();
    TickHandler handler_on_vector_8();

    Machine& machine_;
    bool speaking_ = false;
    bool awaiting_idle_tick_ = false;
};

// The font plane, the text screen, the vector table and the registers of the devices an
// utterance touches, for comparing the machine at two moments.
struct MachineSnapshot {
    std::vector<uint8_t> font_plane;
    std::vector<uint8_t> screen_characters;
    std::vector<uint8_t> screen_attributes;
    std::vector<uint8_t> vector_table;
    std::vector<uint8_t> vga_registers;
    HardwareState hardware;
    uint8_t interrupt_requests = 0;
    uint8_t interrupts_in_service = 0;
};
MachineSnapshot take_snapshot(Machine& machine);
// Empty when equal; otherwise what differs.
std::string snapshot_difference(const MachineSnapshot& expected, const MachineSnapshot& actual);

// One run of the whole program: its data directory, a machine started at a chosen calendar time,
// key strokes at chosen virtual times, and the observer.
class ProgramRun {
public:
    ProgramRun(const std::vector<uint8_t>& sample_file_bytes, int64_t start_epoch_seconds);

    // A key as the key script writes it ("a", "ESC", "SHIFT+F1"), pressed and let go at once.
    void key_at(double seconds, std::string_view key);
    // The key that types `character` (printable, or Escape, Enter, Tab, Backspace).
    void character_at(double seconds, char character);
    // Closes the key script (the run ends at its end as at an Escape) and runs the program.
    int run();

    DataDirectory directory;
    Machine machine;
    RunObserver observer{machine};
};
