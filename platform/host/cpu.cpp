#include "platform/host/cpu.hpp"

#include "platform/host/machine_fault.hpp"
#include "platform/host/memory.hpp"
#include "platform/host/pic.hpp"

#include <cstdio>

namespace {
uint32_t key_of(FarPtr address) { return static_cast<uint32_t>(address.segment) << 16 | address.offset; }

std::string far_text(FarPtr address) {
    char text[16];
    std::snprintf(text, sizeof text, "%04X:%04X", address.segment, address.offset);
    return text;
}
}  // namespace

void Cpu::place_routine(FarPtr address, std::string name, Routine routine) {
    routines_[key_of(address)] = {std::move(name), std::move(routine)};
}

std::string Cpu::routine_name(FarPtr address) const {
    const auto found = routines_.find(key_of(address));
    return found == routines_.end() ? std::string() : found->second.first;
}

FarPtr Cpu::vector(uint8_t number) const {
    const uint16_t offset = static_cast<uint16_t>(number * 4);
    return {memory_.read16(0, offset), memory_.read16(0, static_cast<uint16_t>(offset + 2))};
}

void Cpu::set_vector(uint8_t number, FarPtr target) {
    const uint16_t offset = static_cast<uint16_t>(number * 4);
    memory_.write16(0, offset, target.offset);
    memory_.write16(0, static_cast<uint16_t>(offset + 2), target.segment);
}

void Cpu::call_as_interrupt(FarPtr target, const char* context) {
    const auto found = routines_.find(key_of(target));
    if (found == routines_.end()) {
        throw MachineFault(std::string(context) + " jumps to " + far_text(target) + ", where there is no code");
    }
    const bool saved_flag = interrupt_flag_;
    found->second.second();
    interrupt_flag_ = saved_flag;  // IRET
}

int Cpu::set_interrupt_flag(bool enabled) {
    interrupt_flag_ = enabled;
    return enabled ? take_pending_interrupts() : 0;
}

int Cpu::take_pending_interrupts() {
    int taken = 0;
    while (interrupt_flag_) {
        const auto line = pic_.deliverable_line();
        if (!line) {
            break;
        }
        pic_.acknowledge(*line);
        const auto vector_number = static_cast<uint8_t>(Pic::VECTOR_BASE + *line);
        if (on_interrupt_taken) {
            on_interrupt_taken(vector_number);
        }
        char context[32];
        std::snprintf(context, sizeof context, "interrupt vector %02Xh", vector_number);
        // The processor clears the interrupt flag on entry; IRET restores it.
        interrupt_flag_ = false;
        call_as_interrupt(vector(vector_number), context);
        interrupt_flag_ = true;
        ++taken;
    }
    return taken;
}
