/*
 * Decodes port accesses to the controller: writes to the command port must be the end of
 * interrupt, and other writes replace the mask.
 */
#include "platform/host/pic.hpp"

#include "platform/host/machine_fault.hpp"
#include "src/pc/io_ports.hpp"

#include <cstdio>

void Pic::write_port(uint16_t port, uint8_t value) {
    if (port != PIC_COMMAND_PORT) {
        mask_ = value;
        // A request raised while masked stays pending, so unmasking can make it deliverable.
        update_deliverable();
        return;
    }
    if (value != PIC_NON_SPECIFIC_EOI) {
        char message[64];
        std::snprintf(message, sizeof message, "PIC command %02Xh is not modelled", value);
        throw MachineFault(message);
    }
    end_of_interrupt();
}

uint8_t Pic::read_port(uint16_t port) const {
    // The command port reads the request register, as after the BIOS's initialisation.
    return port == PIC_COMMAND_PORT ? requests_ : mask_;
}
