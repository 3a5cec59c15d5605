#include "platform/host/pic.hpp"

#include "platform/host/machine_fault.hpp"
#include "src/pc/io_ports.hpp"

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

std::optional<unsigned> Pic::deliverable_line() const {
    const uint8_t pending = static_cast<uint8_t>(requests_ & ~mask_);
    for (unsigned line = 0; line < 8; ++line) {
        if ((in_service_ & (1u << line)) != 0) {
            return std::nullopt;  // a line in service holds off itself and every lower line
        }
        if ((pending & (1u << line)) != 0) {
            return line;
        }
    }
    return std::nullopt;
}

void Pic::acknowledge(unsigned line) {
    requests_ = static_cast<uint8_t>(requests_ & ~(1u << line));
    in_service_ = static_cast<uint8_t>(in_service_ | (1u << line));
}
