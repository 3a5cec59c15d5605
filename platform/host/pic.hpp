// Intel 8259 interrupt controller, the master only, as the BIOS programs it: edge-triggered
// requests, fixed priority (IRQ 0 highest), vectors 8 to 15, non-specific end of interrupt.
#pragma once

#include <cstdint>

class Pic {
public:
    static constexpr uint8_t VECTOR_BASE = 8;
    static constexpr unsigned NO_LINE = 8;

    void write_port(uint16_t port, uint8_t value);
    uint8_t read_port(uint16_t port) const;

    void raise(unsigned line);
    // The line the processor would be interrupted by now, if its interrupt flag allows; NO_LINE
    // when none is.
    unsigned deliverable_line() const;
    // The processor takes the interrupt: request cleared, line in service.
    void acknowledge(unsigned line);

    uint8_t mask() const { return mask_; }
    uint8_t in_service() const { return in_service_; }
    uint8_t requests() const { return requests_; }

private:
    uint8_t mask_ = 0xB8;  // as DOS leaves it: timer, keyboard, cascade and floppy enabled
    uint8_t requests_ = 0;
    uint8_t in_service_ = 0;
};
