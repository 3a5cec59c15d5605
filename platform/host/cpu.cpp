/*
 * Runs host functions as if they were code at far addresses. Routines are placed under a segment
 * and offset, and an interrupt finds its routine through the vector table in emulated memory, so a
 * changed vector redirects the next entry. Hardware interrupts are drained from the controller
 * while the flag is set; a chained call enters a routine directly. A jump to an address with no
 * routine throws MachineFault.
 */
#include "platform/host/cpu.hpp"

#include "platform/host/machine_fault.hpp"

#include <cstdio>

namespace {
[[noreturn]] void no_code_at(FarPtr address, const char* context) {
    char far_text[16];
    std::snprintf(far_text, sizeof far_text, "%04X:%04X", address.segment, address.offset);
    throw MachineFault(std::string(context) + " jumps to " + far_text + ", where there is no code");
}
}  // namespace

void Cpu::place_routine(FarPtr address, std::string name, Routine routine) {
    const uint32_t key = key_of(address);
    void (*const* function)() = routine.target<void (*)()>();
    PlacedRoutine placing = {key, std::move(name), std::move(routine), function == nullptr ? nullptr : *function};
    // Placing at an occupied address replaces that entry where it stands, so each address has one
    // routine and the pointer cached in last_found_ still points at a live entry.
    for (PlacedRoutine& placed : routines_) {
        if (placed.address == key) {
            placed = std::move(placing);
            return;
        }
    }
    routines_.push_back(std::move(placing));
}

const Cpu::PlacedRoutine* Cpu::find_routine(uint32_t key) const {
    for (const PlacedRoutine& placed : routines_) {
        if (placed.address == key) {
            return &placed;
        }
    }
    return nullptr;
}

std::string Cpu::routine_name(FarPtr address) const {
    const PlacedRoutine* placed = routine_at(address);
    return placed == nullptr ? std::string() : placed->name;
}

void Cpu::set_vector(uint8_t number, FarPtr target) {
    // Offset in the low word, segment in the high, as vector() reads them: vector 8 set to
    // F000:FEA5 stores F000FEA5h at 0000:0020h.
    memory_.write32(0, static_cast<uint16_t>(number * 4), static_cast<uint32_t>(target.segment) << 16 | target.offset);
}

void Cpu::call_placed(const PlacedRoutine& placed) {
    // The flag is not cleared on entry, as a far call leaves it alone, and may already be off
    // here, so the old value is restored rather than simply set.
    const bool saved_flag = interrupt_flag_;
    run(placed);
    interrupt_flag_ = saved_flag;  // IRET
}

void Cpu::call_as_interrupt(FarPtr target, const char* context) {
    const PlacedRoutine* placed = routine_at(target);
    if (placed == nullptr) {
        no_code_at(target, context);
    }
    call_placed(*placed);
}

int Cpu::take_interrupts() {
    int taken = 0;
    while (interrupt_flag_) {
        const unsigned line = pic_.deliverable_line();
        if (line == Pic::NO_LINE) {
            break;
        }
        // Acknowledged before entry, as enter_interrupt expects. The loop then asks again, so a
        // request raised while the handler ran is taken too.
        pic_.acknowledge(line);
        enter_interrupt(static_cast<uint8_t>(Pic::VECTOR_BASE + line));
        ++taken;
    }
    return taken;
}

void Cpu::no_code_at_vector(uint8_t vector_number) const {
    char context[32];
    std::snprintf(context, sizeof context, "interrupt vector %02Xh", vector_number);
    no_code_at(vector(vector_number), context);
}
