#include "platform/host/machine.hpp"

#include "platform/host/clock.hpp"
#include "platform/host/machine_fault.hpp"
#include "src/main/program.hpp"
#include "src/pc/io_ports.hpp"
#include "src/pc/tick_code.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

// The program's variables (see src/pc/program_state.hpp), as the linker gathers them.
extern char __start_program_state[] __attribute__((weak));
extern char __stop_program_state[] __attribute__((weak));

namespace {

constexpr unsigned TIMER_IRQ = 0;
constexpr unsigned KEYBOARD_IRQ = 1;
constexpr uint64_t LONGEST_WAIT_CLOCKS = 3600 * PIT_CLOCK_HZ;

// Taken before any of the program's code can run: its variables' values as loaded.
const std::vector<char> program_state_at_load = [] {
    if (__start_program_state == nullptr) {
        return std::vector<char>();
    }
    return std::vector<char>(__start_program_state, __stop_program_state);
}();

void reload_program_state() {
    if (!program_state_at_load.empty()) {
        std::memcpy(__start_program_state, program_state_at_load.data(), program_state_at_load.size());
    }
}

[[noreturn]] void unmodelled_port(const char* what, uint16_t port) {
    char message[64];
    std::snprintf(message, sizeof message, "%s port %03Xh: no device there is modelled", what, port);
    throw MachineFault(message);
}

}  // namespace

Machine::Machine(const MachineConfig& config) {
    reload_program_state();
    speaker.set_channel2_output(0, pit.channel2().output_at(0));
    const int64_t seconds = config.start_epoch_seconds;
    const int64_t seconds_of_day = ((seconds % 86400) + 86400) % 86400;
    // Rounded up, so that DOS turns the count back into the same whole second.
    const auto ticks = static_cast<uint32_t>((seconds_of_day * Bios::TICKS_PER_DAY + 86399) / 86400);
    bios.power_on(config.video_mode, ticks);
    const std::time_t time = static_cast<std::time_t>(seconds);
    std::tm calendar = {};
    gmtime_r(&time, &calendar);
    dos.set_start_date({static_cast<uint16_t>(calendar.tm_year + 1900), static_cast<uint8_t>(calendar.tm_mon + 1),
                        static_cast<uint8_t>(calendar.tm_mday)});
    timer_reprogrammed();
    current_ = this;
    set_watched(nullptr);
}

Machine::~Machine() {
    if (current_ == this) {
        current_ = nullptr;
        set_watched(nullptr);
    }
}

void Machine::none_running() { throw MachineFault("the program touched the machine while none was running"); }

int Machine::run_program() { return program_main(); }

void Machine::at(uint64_t clock_count, std::function<void()> probe) {
    probes_.emplace(clock_count, std::move(probe));
    first_probe_clock_ = probes_.begin()->first;
}

void Machine::timer_reprogrammed() {
    next_timer_edge_ = pit.next_channel0_rising_edge_after(now_);
    timer_period_clocks_ = pit.channel0().rising_edge_period();
}

inline uint64_t Machine::next_other_event_clock() const {
    return std::min(keyboard.next_event_clock(), first_probe_clock_);
}

inline uint64_t Machine::next_event_after_now() const { return std::min(next_timer_edge_, next_other_event_clock()); }

// The tick alone, acknowledged, taken at once: what raising it and asking the controller would
// come to.
[[gnu::always_inline]] inline void Machine::enter_tick() {
    cpu.enter_interrupt(Pic::VECTOR_BASE + TIMER_IRQ);
    if (pic.any_deliverable()) {  // the flag is set again after the handler's IRET
        cpu.take_pending_interrupts();
    }
}

// Everything due at the current clock: the timer's edge, a key stroke, the interrupts they raise,
// then the probes. True when an interrupt was taken. Inlined into the two time loops: it runs at
// every tick, where mostly only the timer's edge is due, so the keyboard and the probes cost one
// test of the next other event's clock before and one after the interrupts (a handler reading
// the keyboard's buffer may let its next code in at once).
[[gnu::always_inline]] inline bool Machine::run_events_at_now() {
    pit.settle(now_, channel2_pin());
    bool timer_edge = false;
    if (next_timer_edge_ <= now_) {
        timer_edge = true;
        // At a rise the next one is a period on, without a division.
        next_timer_edge_ = next_timer_edge_ == now_ && timer_period_clocks_ != 0
                               ? now_ + timer_period_clocks_
                               : pit.next_channel0_rising_edge_after(now_);
    }
    bool taken = false;
    if (timer_edge && next_other_event_clock() > now_ && cpu.interrupt_flag() && pic.acknowledge_rising_line0()) {
        enter_tick();
        taken = true;
    } else {
        if (timer_edge) {
            pic.raise(TIMER_IRQ);
        }
        if (next_other_event_clock() <= now_ && keyboard.process(now_)) [[unlikely]] {
            pic.raise(KEYBOARD_IRQ);
        }
        taken = cpu.take_pending_interrupts() > 0;
    }
    if (next_other_event_clock() <= now_) [[unlikely]] {
        return run_other_events_at_now() || taken;
    }
    return taken;
}

bool Machine::run_other_events_at_now() {
    bool taken = false;
    // The rest of a key stroke's codes, as fast as the BIOS's handler takes them.
    while (keyboard.process(now_)) {
        pic.raise(KEYBOARD_IRQ);
        taken = cpu.take_pending_interrupts() > 0 || taken;
    }
    while (!probes_.empty() && probes_.begin()->first <= now_) {
        auto probe = std::move(probes_.begin()->second);
        probes_.erase(probes_.begin());
        first_probe_clock_ = probes_.empty() ? NO_PROBE : probes_.begin()->first;
        probe();
    }
    return taken;
}

inline uint64_t Machine::permitted_until(uint64_t wanted) {
    if (pacer == nullptr) {
        return wanted;
    }
    return std::max(now_ + 1, std::min(wanted, pacer->permit(*this, wanted)));
}

void Machine::advance_to(uint64_t target) {
    while (now_ < target) {
        now_ = std::min(permitted_until(target), std::max(now_ + 1, next_event_after_now()));
        run_events_at_now();
    }
}

TICK_CODE void Machine::wait_for_interrupt() {
    if (cpu.set_interrupt_flag(true) > 0) {
        return;
    }
    // The wait at every tick while the speaker talks: the timer's next rise comes before anything
    // else, nothing paces the run, and the tick is taken at once. The same as the loop below
    // would do, with fewer questions; anything else goes the long way.
    const uint64_t latest = now_ + LONGEST_WAIT_CLOCKS;
    const uint64_t edge = next_timer_edge_;
    if (pacer == nullptr && edge > now_ && edge < next_other_event_clock() && timer_period_clocks_ != 0) {
        now_ = edge;
        pit.settle(now_, channel2_pin());
        next_timer_edge_ = now_ + timer_period_clocks_;
        if (cpu.interrupt_flag() && pic.acknowledge_rising_line0()) {
            enter_tick();
            if (next_other_event_clock() <= now_) [[unlikely]] {
                run_other_events_at_now();
            }
            return;
        }
        pic.raise(TIMER_IRQ);
        if (cpu.take_pending_interrupts() > 0) {
            return;
        }
    }
    wait_for_interrupt_until(latest);
}

void Machine::wait_for_interrupt_until(uint64_t latest) {
    for (;;) {
        const uint64_t next = std::max(now_ + 1, next_event_after_now());
        if (next > latest) {
            throw MachineFault("the processor halted with no interrupt that could wake it (mask " +
                               std::to_string(pic.mask()) + ")");
        }
        now_ = permitted_until(next);
        if (run_events_at_now()) {
            return;
        }
    }
}

void Machine::counting_pause(uint16_t iteration_count) {
    const uint64_t pause_clocks = iteration_count * PAUSE_NANOSECONDS_PER_ITERATION * PIT_CLOCK_HZ / 1'000'000'000;
    advance_to(now_ + pause_clocks);
}

void Machine::out8_decoded(uint16_t port, uint8_t value) {
    if (on_port_write) {
        on_port_write(port, value);
    }
    switch (port) {
    case PIC_COMMAND_PORT:
    case PIC_MASK_PORT:
        pic.write_port(port, value);
        cpu.take_pending_interrupts();  // an end of interrupt or an unmasked line may let one in
        return;
    case PIT_CHANNEL0_PORT:
    case PIT_CHANNEL1_PORT:
    case PIT_CHANNEL2_PORT:
    case PIT_COMMAND_PORT: {
        // A control word sets channel 0's output high at once in modes 2 and 3. When it was low
        // (the second half of a square wave), that is a rising edge like any other: the
        // controller latches a tick request there.
        const bool channel0_control_edge =
            port == PIT_COMMAND_PORT && (value >> 6) == 0 && !pit.channel0().output_at(now_);
        pit.write_port(now_, port, value, channel2_pin());
        if (port == PIT_CHANNEL0_PORT || port == PIT_COMMAND_PORT) {
            timer_reprogrammed();
        }
        if (channel0_control_edge && pit.channel0().output_at(now_)) {
            pic.raise(TIMER_IRQ);
            cpu.take_pending_interrupts();
        }
        return;
    }
    case SPEAKER_CONTROL_PORT:
        pit.settle(now_, channel2_pin());  // channel 2's changes before now were heard through the old port value
        speaker_port.write(value);
        speaker.set_data_enabled(now_, speaker_port.speaker_data());
        pit.set_channel2_gate(now_, speaker_port.channel2_gate(), channel2_pin());
        return;
    default:
        if (port >= VGA_FIRST_PORT && port <= VGA_LAST_PORT) {
            vga.write_port(port, value);
            return;
        }
        unmodelled_port("writing", port);
    }
}

uint8_t Machine::in8(uint16_t port) {
    switch (port) {
    case PIC_COMMAND_PORT:
    case PIC_MASK_PORT: return pic.read_port(port);
    case SPEAKER_CONTROL_PORT: return speaker_port.read();
    case KEYBOARD_DATA_PORT: return keyboard.read_data(now_);
    case PIT_CHANNEL0_PORT:
    case PIT_CHANNEL1_PORT:
    case PIT_CHANNEL2_PORT:
    case PIT_COMMAND_PORT: return pit.read_port(now_, port, channel2_pin());
    default:
        if (port >= VGA_FIRST_PORT && port <= VGA_LAST_PORT) {
            return vga.read_port(port);
        }
        unmodelled_port("reading", port);
    }
}

void Machine::watch_interrupt_windows(std::function<void(const InterruptWindow&)> watcher) {
    interrupt_window_watcher_ = std::move(watcher);
    if (current_ == this) {
        set_watched(interrupt_window_watcher_ ? this : nullptr);
    }
}

void Machine::set_watched(Machine* machine) {
    watched_ = machine;
    unwatched_ = machine == nullptr ? current_ : nullptr;
    bus_shared_words_watched = machine != nullptr;
}

void Machine::report_interrupt_window(const char* seam_call, int port) {
    interrupt_window_watcher_({seam_call, port, false});
}

void Machine::report_dos_service_window(const char* seam_call) {
    cpu.set_interrupt_flag(true);
    interrupt_window_watcher_({seam_call, -1, true});
}

FarPtr Machine::interrupt_entry(InterruptHandler handler) {
    const auto found = entries_.find(handler);
    if (found != entries_.end()) {
        return found->second;
    }
    if (entries_.size() == 2) {
        throw MachineFault("the program asked for a third interrupt entry");
    }
    const FarPtr entry = {static_cast<uint16_t>(0x0200 + 0x10 * entries_.size()), PROGRAM_SEGMENT};
    cpu.place_routine(entry, "the program's tick handler", handler);
    entries_[handler] = entry;
    return entry;
}
