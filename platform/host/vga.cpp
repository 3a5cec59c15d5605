/*
 * Emulates the VGA's registers and its four byte planes as the CPU reaches them, through I/O ports
 * and through a memory window. Port writes fill the register arrays, and each memory access
 * consults these to pick planes, address and write path. Reads note which address the latches
 * stand for, and writes fetch the latched bytes before overwriting them. Port and memory writes
 * both raise the change count. Unsupported ports and modes raise a MachineFault.
 */
#include "platform/host/vga.hpp"

#include "platform/host/machine_fault.hpp"
#include "src/pc/io_ports.hpp"

#include <cstdio>

namespace {

[[noreturn]] void unmodelled_port(const char* what, uint16_t port) {
    char message[80];
    std::snprintf(message, sizeof message, "VGA %s of port %03Xh is not modelled", what, port);
    throw MachineFault(message);
}

[[noreturn]] void unmodelled(const char* what) { throw MachineFault(what); }

// Masking the left shift as well keeps a count of 0 harmless: both halves are then the value
// itself. For 0x81 and count 1 the halves are 0x40 and 0x80, giving 0xC0.
uint8_t rotate_right(uint8_t value, unsigned count) {
    count &= 7;
    return static_cast<uint8_t>((value >> count) | (value << ((8 - count) & 7)));
}

}  // namespace

// Replaces the register arrays only; the index registers, the attribute flip-flop and the planes
// keep their contents. The graphics values select write mode 0 with a full bit mask, so CPU writes
// take cpu_write's short path.
void Vga::set_mode3_registers() {
    ++change_count_;
    sequencer_ = {0x03, 0x00, 0x03, 0x00, 0x02};
    graphics_ = {0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x0E, 0x00, 0xFF};
    crtc_ = {0x5F, 0x4F, 0x50, 0x82, 0x55, 0x81, 0xBF, 0x1F, 0x00, 0x4F, 0x0D, 0x0E, 0x00,
             0x00, 0x00, 0x00, 0x9C, 0x8E, 0x8F, 0x28, 0x1F, 0x96, 0xB9, 0xA3, 0xFF};
    attribute_ = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07, 0x38, 0x39, 0x3A,
                  0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x0C, 0x00, 0x0F, 0x08, 0x00};
}

void Vga::write_port(uint16_t port, uint8_t value) {
    ++change_count_;
    switch (port) {
    case VGA_SEQUENCER_INDEX_PORT: sequencer_index_ = value; return;
    case VGA_GRAPHICS_INDEX_PORT: graphics_index_ = value; return;
    case VGA_CRTC_INDEX_PORT: crtc_index_ = value; return;
    case VGA_SEQUENCER_DATA_PORT:
        if (sequencer_index_ >= sequencer_.size()) unmodelled_port("sequencer register write", port);
        sequencer_[sequencer_index_] = value;
        return;
    case VGA_GRAPHICS_DATA_PORT:
        if (graphics_index_ >= graphics_.size()) unmodelled_port("graphics register write", port);
        graphics_[graphics_index_] = value;
        return;
    case VGA_CRTC_DATA_PORT:
        if (crtc_index_ >= crtc_.size()) unmodelled_port("CRTC register write", port);
        crtc_[crtc_index_] = value;
        return;
    case VGA_ATTRIBUTE_PORT:
        // One port serves both index and data, taking turns. An index past the array drops its
        // data byte but still flips the turn, so later writes stay in step.
        if (!attribute_flip_flop_data_) {
            attribute_index_ = value & 0x1F;
        } else if (attribute_index_ < attribute_.size()) {
            attribute_[attribute_index_] = value;
        }
        attribute_flip_flop_data_ = !attribute_flip_flop_data_;
        return;
    default: unmodelled_port("write", port);
    }
}

uint8_t Vga::read_port(uint16_t port) {
    switch (port) {
    case VGA_SEQUENCER_INDEX_PORT: return sequencer_index_;
    case VGA_GRAPHICS_INDEX_PORT: return graphics_index_;
    case VGA_CRTC_INDEX_PORT: return crtc_index_;
    case VGA_SEQUENCER_DATA_PORT: return sequencer_index_ < sequencer_.size() ? sequencer_[sequencer_index_] : 0xFF;
    case VGA_GRAPHICS_DATA_PORT: return graphics_index_ < graphics_.size() ? graphics_[graphics_index_] : 0xFF;
    case VGA_CRTC_DATA_PORT: return crtc_index_ < crtc_.size() ? crtc_[crtc_index_] : 0xFF;
    // Reading the status makes the next attribute port write an index, whatever came before.
    case VGA_INPUT_STATUS_1_PORT: attribute_flip_flop_data_ = false; return 0x00;
    default: unmodelled_port("read", port);
    }
}

uint8_t Vga::cpu_read(uint32_t physical) {
    const auto offset = window_offset(physical);
    if (!offset) {
        return 0xFF;  // nothing drives the bus
    }
    if ((graphics_[5] & 0x08) != 0) {
        unmodelled("VGA read mode 1 is not modelled");
    }
    // Odd/even: the address's lowest bit picks plane 0 or 1 (2 or 3), the rest is the address.
    const uint32_t address = odd_even_reads() ? (*offset & ~1u) : *offset;
    // Only the address is noted, with no plane byte copied, so reads stay cheap. Any write that
    // changes these bytes must call load_latches first.
    latched_address_ = address;
    latches_at_address_ = ALL_PLANES;
    const unsigned read_plane = odd_even_reads() ? ((graphics_[4] & 2) | (*offset & 1)) : (graphics_[4] & 3);
    return planes()[read_plane][address];
}

void Vga::cpu_write(uint32_t physical, uint8_t value) {
    ++change_count_;
    const auto offset = window_offset(physical);
    if (!offset) {
        return;
    }
    uint8_t plane_select = sequencer_[2] & 0x0F;
    uint32_t address = *offset;
    if (!sequential_writes()) {
        // Odd addresses reach planes 1 and 3, even ones 0 and 2. With plane mask 0x03, offset 5
        // writes plane 1 at address 4.
        plane_select = static_cast<uint8_t>(plane_select & ((*offset & 1) != 0 ? 0x0A : 0x05));
        address &= ~1u;
    }
    // Zero in graphics_[3] rules out both rotation and a logical operation, as it holds the two
    // fields.
    if ((graphics_[5] & 3) == 0 && graphics_[1] == 0 && graphics_[3] == 0 && graphics_[8] == 0xFF) {
        // Write mode 0 without set/reset, rotation, logical operation or bit mask, as the BIOS
        // leaves them for text and font writes: each selected plane takes the byte itself.
        if (address == latched_address_) {
            load_latches(plane_select);  // before the bytes they hold change
        }
        for (unsigned p = 0; p < 4; ++p) {
            if ((plane_select & (1u << p)) != 0) {
                planes()[p][address] = value;
            }
        }
        return;
    }
    write_through_graphics_controller(address, plane_select, value);
}

void Vga::write_through_graphics_controller(uint32_t address, uint8_t plane_select, uint8_t value) {
    const unsigned write_mode = graphics_[5] & 3;
    if (write_mode != 0 && write_mode != 1) {
        unmodelled("VGA write modes 2 and 3 are not modelled");
    }
    // All four are needed before the loop, which reads latches_ directly and may overwrite the
    // very bytes they stand for.
    load_latches(ALL_PLANES);
    const uint8_t rotated = rotate_right(value, graphics_[3] & 7);
    const unsigned logical_operation = (graphics_[3] >> 3) & 3;
    const uint8_t bit_mask = graphics_[8];
    for (unsigned p = 0; p < 4; ++p) {
        if ((plane_select & (1u << p)) == 0) {
            continue;
        }
        if (write_mode == 1) {
            planes()[p][address] = latches_[p];
            continue;
        }
        uint8_t data = rotated;
        // Set/reset replaces the rotated CPU byte, plane by plane, before the logical operation.
        if ((graphics_[1] & (1u << p)) != 0) {
            data = (graphics_[0] & (1u << p)) != 0 ? 0xFF : 0x00;
        }
        switch (logical_operation) {
        case 1: data &= latches_[p]; break;
        case 2: data |= latches_[p]; break;
        case 3: data ^= latches_[p]; break;
        default: break;
        }
        // Mask bits that are 0 keep the latched bit. Data 0xA5, latch 0x3C and mask 0xF0 give 0xA0
        // | 0x0C = 0xAC.
        planes()[p][address] = static_cast<uint8_t>((data & bit_mask) | (latches_[p] & ~bit_mask));
    }
}

bool Vga::operator==(const Vga& other) const {
    for (unsigned p = 0; p < 4; ++p) {
        // Compared through latch() because latches_ may not have been loaded since the last read.
        if (latch(p) != other.latch(p)) {
            return false;
        }
    }
    return plane_bytes_ == other.plane_bytes_ && sequencer_ == other.sequencer_ && graphics_ == other.graphics_ &&
           crtc_ == other.crtc_ && attribute_ == other.attribute_ && sequencer_index_ == other.sequencer_index_ &&
           graphics_index_ == other.graphics_index_ && crtc_index_ == other.crtc_index_ &&
           attribute_index_ == other.attribute_index_ && attribute_flip_flop_data_ == other.attribute_flip_flop_data_ &&
           change_count_ == other.change_count_;
}
