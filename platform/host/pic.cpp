#include "platform/host/pic.hpp"

#include "platform/host/machine_fault.hpp"
#include "src/pc/io_ports.hpp"

#include <bit>
#include <cstdio>

namespace {
}  // namespace

void Pic::write_port(uint16_t port, uint8_t value) {
    if (port != PIC_COMMAND_PORT) {
        mask_ = value;
        return;
    }
    if (value != PIC_NON_SPECIFIC_EOI) {
        char message[64];
        std::snprintf(message, sizeof message, "PIC command %02Xh is not modelled", value);
        throw MachineFault(message);
    }
    // Ends the highest-priority interrupt in service.
    for (unsigned line = 0; line < 8; ++line) {
        if ((in_service_ & (1u << line)) != 0) {
            in_service_ = static_cast<uint8_t>(in_service_ & ~(1u << line));
            break;
        }
    }
}

uint8_t Pic::read_port(uint16_t port) const {
    // The command port reads the request register, as after the BIOS's initialisation.
    return port == PIC_COMMAND_PORT ? requests_ : mask_;
}

void Pic::raise(unsigned line) { requests_ = static_cast<uint8_t>(requests_ | (1u << line)); }

unsigned Pic::deliverable_line() const {
    // A line in service holds off itself and every lower-priority line: only the lines numbered
    // below the lowest one in service may interrupt.
    const unsigned lowest_in_service = in_service_ & (0u - in_service_);
    const unsigned may_interrupt = in_service_ == 0 ? 0xFFu : lowest_in_service - 1;
    const unsigned deliverable = requests_ & ~static_cast<unsigned>(mask_) & may_interrupt;
    return deliverable == 0 ? NO_LINE : static_cast<unsigned>(std::countr_zero(deliverable));
}

void Pic::acknowledge(unsigned line) {
    requests_ = static_cast<uint8_t>(requests_ & ~(1u << line));
    in_service_ = static_cast<uint8_t>(in_service_ | (1u << line));
}
