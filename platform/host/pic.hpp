// Intel 8259 interrupt controller, the master only, as the BIOS programs it: edge-triggered
// requests, fixed priority (IRQ 0 highest), vectors 8 to 15, non-specific end of interrupt.
#pragma once

#include <bit>
#include <cstdint>

class Pic {
public:
    static constexpr uint8_t VECTOR_BASE = 8;
    static constexpr unsigned NO_LINE = 8;

    void write_port(uint16_t port, uint8_t value);
    uint8_t read_port(uint16_t port) const;

    void raise(unsigned line) {
        requests_ = static_cast<uint8_t>(requests_ | (1u << line));
        update_deliverable();
    }
    // The line the processor would be interrupted by now, if its interrupt flag allows; NO_LINE
    // when none is.
    unsigned deliverable_line() const {
        return deliverable_ == 0 ? NO_LINE : static_cast<unsigned>(std::countr_zero(deliverable_));
    }
    bool any_deliverable() const { return deliverable_ != 0; }
    // The processor takes the interrupt: request cleared, line in service.
    void acknowledge(unsigned line) {
        requests_ = static_cast<uint8_t>(requests_ & ~(1u << line));
        in_service_ = static_cast<uint8_t>(in_service_ | (1u << line));
        update_deliverable();
    }

    // A rising request on line 0 while the processor can take an interrupt: line 0 has the
    // highest priority, so unless it is masked or in service it is the one taken. Then it is left
    // acknowledged, as raise and acknowledge would leave it (true); otherwise nothing changes.
    bool acknowledge_rising_line0() {
        if (((mask_ | in_service_) & 1u) != 0) {
            return false;
        }
        requests_ = static_cast<uint8_t>(requests_ & ~1u);
        in_service_ = static_cast<uint8_t>(in_service_ | 1u);
        deliverable_ = 0;  // with line 0 in service nothing may interrupt
        return true;
    }

    // A non-specific end of interrupt: the highest-priority line in service, the lowest-numbered,
    // is no longer.
    void end_of_interrupt() {
        in_service_ = static_cast<uint8_t>(in_service_ & (in_service_ - 1u));
        update_deliverable();
    }

    uint8_t mask() const { return mask_; }
    uint8_t in_service() const { return in_service_; }
    uint8_t requests() const { return requests_; }

private:
    // Kept up to date at every change, since the processor asks more often than the lines change.
    void update_deliverable() {
        // A line in service holds off itself and every lower-priority line: only the lines
        // numbered below the lowest one in service may interrupt (all of them when none is in
        // service: the lowest bit of 0 is 0, less one is every bit).
        const unsigned lowest_in_service = in_service_ & (0u - in_service_);
        deliverable_ = static_cast<uint8_t>(requests_ & ~static_cast<unsigned>(mask_) & (lowest_in_service - 1u));
    }

    uint8_t mask_ = 0xB8;  // as DOS leaves it: timer, keyboard, cascade and floppy enabled
    uint8_t requests_ = 0;
    uint8_t in_service_ = 0;
    uint8_t deliverable_ = 0;  // the requests that may interrupt now
};
