// Our emulated PC: the devices, one clock, and the program's foreground running between waits.
// The foreground takes no virtual time; time passes only while it waits (for an interrupt, for a
// key, in the counting pause), and meanwhile the devices raise their interrupts at their exact
// clock counts and the installed handlers run. A run is a pure function of the data file, the
// calendar time at start and the key strokes.
#pragma once

#include "platform/host/bios.hpp"
#include "platform/host/cpu.hpp"
#include "platform/host/dos.hpp"
#include "platform/host/io_bus.hpp"
#include "platform/host/keyboard.hpp"
#include "platform/host/memory.hpp"
#include "platform/host/pic.hpp"
#include "platform/host/pit.hpp"
#include "platform/host/speaker.hpp"
#include "platform/host/speaker_port.hpp"
#include "platform/host/vga.hpp"
#include "src/pc/io_ports.hpp"

#include <cstdint>
#include <functional>
#include <map>

struct MachineConfig {
    int64_t start_epoch_seconds = 0;  // the calendar time (UTC) the program finds at start
    uint8_t video_mode = 3;           // what the BIOS reports; 7 for a monochrome adapter
};

class Machine;

// A moment between two of the program's instructions, at which a real processor could take an
// interrupt: a call through the seam, or an access to a word shared with a tick handler.
struct InterruptWindow {
    const char* seam_call;
    int port = -1;             // the port of a port access
    bool dos_service = false;  // a DOS service, which enables interrupts inside
};

// Paces virtual time against something real (the audio device): asked before time moves, it may
// block, queue key strokes, and returns the clock count up to which the machine may run.
class Pacer {
public:
    virtual ~Pacer() = default;
    virtual uint64_t permit(Machine& machine, uint64_t wanted_clock_count) = 0;
};

class Machine final : public IoBus {
public:
    // The counting pause's 50,000 passes take 15 ms: a 386 at 33 MHz runs the empty loop's
    // compare, increment and jump in about 10 clocks, 0.3 microseconds.
    static constexpr uint64_t PAUSE_NANOSECONDS_PER_ITERATION = 300;
    // The segment in which the program's tick handler entries are placed (a .COM's PSP segment).
    static constexpr uint16_t PROGRAM_SEGMENT = 0x1000;

    explicit Machine(const MachineConfig& config = {});
    ~Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    // The machine the seam talks to: the one constructed last and not yet destroyed.
    static Machine& current() {
        if (current_ == nullptr) {
            none_running();
        }
        return *current_;
    }

    // Runs the program to its end and returns its exit status; MachineFault when it does
    // something this machine does not model.
    int run_program();

    uint64_t now() const { return now_; }
    // Lets virtual time pass up to `target`, with every event on the way.
    void advance_to(uint64_t target);
    // sti; hlt: time passes until an interrupt has been taken.
    void wait_for_interrupt();
    void counting_pause(uint16_t iteration_count);
    // Calls `probe` when virtual time reaches `clock_count` (after that clock's interrupts).
    void at(uint64_t clock_count, std::function<void()> probe);

    void out8(uint16_t port, uint8_t value) override {
        // The tick handler's two writes, at every tick while the speaker talks: its end of
        // interrupt, and channel 2's pulse, which changes nothing of channel 0.
        if (!on_port_write) {
            if (port == PIC_COMMAND_PORT && value == PIC_NON_SPECIFIC_EOI) {
                pic.end_of_interrupt();
                cpu.take_pending_interrupts();
                return;
            }
            if (port == PIT_CHANNEL2_PORT) {
                pit.write_channel2_data(now_, value, channel2_pin());
                return;
            }
        }
        out8_decoded(port, value);
    }
    uint8_t in8(uint16_t port) override;
    FarPtr interrupt_entry(InterruptHandler handler);

    std::function<void(uint16_t port, uint8_t value)> on_port_write;
    // `watcher` is told of every interrupt window that has interrupts enabled, until it is set
    // to null or the machine ends. Our foreground takes no time, so normally a tick comes only
    // while it waits; the interleaving tests take one here instead. While it is set, a DOS
    // service enables interrupts inside, and leaves them enabled, as a DOS may: the program must
    // not rely on the flag across a DOS call.
    void watch_interrupt_windows(std::function<void(const InterruptWindow&)> watcher);
    // The current machine while no watcher is told of its windows, else null: the seam's common
    // path at every tick is one test of it.
    static Machine* unwatched() { return unwatched_; }
    // Asked at every seam call and shared-word access: a run nobody watches pays one test of
    // `watched_`, which is either null or the current machine with a watcher (and the seam's
    // shared-word flag with it).
    static void interrupt_window(const char* seam_call, int port = -1) {
        if (watched_ != nullptr && watched_->cpu.interrupt_flag()) [[unlikely]] {
            watched_->report_interrupt_window(seam_call, port);
        }
    }
    static void dos_service_window(const char* seam_call) {
        if (watched_ != nullptr) [[unlikely]] {
            watched_->report_dos_service_window(seam_call);
        }
    }
    Pacer* pacer = nullptr;

    // The board. Lines between chips are wired in the constructor and in out8/in8: channel 2's
    // output and port 61h's bits meet at the speaker, the timer's and the keyboard controller's
    // interrupt requests go to the PIC; the BIOS and DOS get only what their code reaches.
    Vga vga;
    Memory memory{vga};
    Pic pic;
    Speaker speaker;
    Pit pit;
    SpeakerPort speaker_port;
    Keyboard keyboard;
    Cpu cpu{memory, pic};
    Bios bios{memory, cpu, vga, keyboard, *this};
    Dos dos{bios, cpu, keyboard, [this] { wait_for_interrupt(); }};

private:
    [[noreturn]] static void none_running();
    void report_interrupt_window(const char* seam_call, int port);
    void report_dos_service_window(const char* seam_call);
    static inline Machine* current_ = nullptr;
    static inline Machine* watched_ = nullptr;
    static inline Machine* unwatched_ = nullptr;
    static void set_watched(Machine* machine);
    std::function<void(const InterruptWindow&)> interrupt_window_watcher_;

    // Channel 2's output pin drives one input of the speaker's gate.
    Pit::Channel2Pin channel2_pin() {
        return {[](void* load, uint64_t clock, bool level) { static_cast<Speaker*>(load)->set_channel2_output(clock, level); },
                &speaker};
    }
    void out8_decoded(uint16_t port, uint8_t value);
    // After a write that may have changed channel 0: its next rise and period.
    void timer_reprogrammed();
    uint64_t next_event_after_now() const;
    // How far time may move towards `wanted` now: the pacer's say, at least one clock.
    uint64_t permitted_until(uint64_t wanted);
    // The earliest clock of the keyboard's next code and the first probe.
    uint64_t next_other_event_clock() const;
    bool run_events_at_now();
    void enter_tick();
    // The wait's general loop, every kind of event and the pacer, until an interrupt has been
    // taken; a fault when none has by `latest`.
    [[gnu::noinline]] void wait_for_interrupt_until(uint64_t latest);
    // The keyboard's codes and the probes due now; true when an interrupt was taken.
    bool run_other_events_at_now();

    uint64_t now_ = 0;
    uint64_t next_timer_edge_ = 0;
    uint32_t timer_period_clocks_ = 0;  // channel 0's, while its rises come a period apart; else 0
    std::multimap<uint64_t, std::function<void()>> probes_;
    static constexpr uint64_t NO_PROBE = UINT64_MAX;
    uint64_t first_probe_clock_ = NO_PROBE;  // kept with probes_, asked at every tick
    std::map<InterruptHandler, FarPtr> entries_;
};
