// What the emulated PC has of a processor: the interrupt flag, the interrupt vector table walk,
// and the code that lives at far addresses (the BIOS's handlers and the program's tick handler
// entries). Code is host functions; calling a far address calls the function registered there.
#pragma once

#include "platform/host/memory.hpp"
#include "platform/host/pic.hpp"
#include "src/pc/bus.hpp"

#include <cstdint>
#include <deque>
#include <functional>
#include <string>

class Cpu {
public:
    using Routine = std::function<void()>;

    Cpu(Memory& memory, Pic& pic) : memory_(memory), pic_(pic), vector_table_(memory.vector_table()) {}

    void place_routine(FarPtr address, std::string name, Routine routine);
    std::string routine_name(FarPtr address) const;

    FarPtr vector(uint8_t number) const {
        const uint8_t* entry = vector_table_ + number * 4;
        return {static_cast<uint16_t>(entry[1] << 8 | entry[0]), static_cast<uint16_t>(entry[3] << 8 | entry[2])};
    }
    void set_vector(uint8_t number, FarPtr target);

    // pushf; call far: the routine returns with IRET, which restores the flags.
    void call_as_interrupt(FarPtr target, const char* context);

    bool interrupt_flag() const { return interrupt_flag_; }
    // Setting the flag takes whatever the controller has ready at once; returns how many.
    int set_interrupt_flag(bool enabled) {
        interrupt_flag_ = enabled;
        return take_pending_interrupts();
    }

    // Takes every interrupt the controller has ready while the flag allows; returns how many.
    int take_pending_interrupts() {
        return interrupt_flag_ && pic_.any_deliverable() ? take_interrupts() : 0;
    }

    // The processor's entry into an interrupt the controller has just acknowledged: the vector
    // read from the table (the program may have changed it), the interrupt flag cleared, the
    // routine run and the flag restored by its IRET. Only with the flag set.
    void enter_interrupt(uint8_t vector_number) {
        if (on_interrupt_taken) {
            on_interrupt_taken(vector_number);
        }
        const PlacedRoutine* placed = routine_at(vector(vector_number));
        if (placed == nullptr) [[unlikely]] {
            no_code_at_vector(vector_number);
        }
        interrupt_flag_ = false;
        run(*placed);
        interrupt_flag_ = true;
    }

    std::function<void(uint8_t vector)> on_interrupt_taken;

private:
    struct PlacedRoutine {
        uint32_t address;  // segment << 16 | offset
        std::string name;
        Routine routine;
        // The routine when it is a plain function (the program's tick handler, entered at every
        // tick): called without the std::function's second indirection.
        void (*function)() = nullptr;
    };

    static uint32_t key_of(FarPtr address) { return static_cast<uint32_t>(address.segment) << 16 | address.offset; }
    // Null where no code is placed.
    const PlacedRoutine* routine_at(FarPtr address) const {
        // Interrupts go to the same few places again and again.
        const uint32_t key = key_of(address);
        if (last_found_ == nullptr || last_found_->address != key) {
            last_found_ = find_routine(key);
        }
        return last_found_;
    }
    const PlacedRoutine* find_routine(uint32_t key) const;
    static void run(const PlacedRoutine& placed) {
        if (placed.function != nullptr) {
            placed.function();
        } else {
            placed.routine();
        }
    }
    void call_placed(const PlacedRoutine& placed);
    int take_interrupts();
    [[noreturn]] void no_code_at_vector(uint8_t vector_number) const;

    Memory& memory_;
    Pic& pic_;
    const uint8_t* vector_table_;
    bool interrupt_flag_ = true;
    // A handful (the BIOS's handlers and the program's entries), so a scan beats any lookup; a
    // deque, so that a routine that places another is not moved while it runs.
    std::deque<PlacedRoutine> routines_;
    mutable const PlacedRoutine* last_found_ = nullptr;
};
