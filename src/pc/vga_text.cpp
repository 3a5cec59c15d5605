#include "src/pc/vga_text.hpp"

#include "src/pc/bus.hpp"
#include "src/pc/io_ports.hpp"

namespace {

constexpr uint8_t MONOCHROME_TEXT_MODE = 7;

// Each setting is one 16-bit OUT to the index port: register index low, value high.
void sequencer(uint8_t index, uint8_t value) {
    bus_out16(VGA_SEQUENCER_INDEX_PORT, static_cast<uint16_t>(value << 8 | index));
}

void graphics(uint8_t index, uint8_t value) {
    bus_out16(VGA_GRAPHICS_INDEX_PORT, static_cast<uint16_t>(value << 8 | index));
}

}  // namespace

void font_open() {
    bus_disable_interrupts();
    sequencer(0x00, 0x01);  // synchronous reset
    sequencer(0x02, 0x04);  // map mask: plane 2 only
    sequencer(0x04, 0x07);  // memory mode: sequential addressing
    sequencer(0x00, 0x03);  // end of reset
    bus_enable_interrupts();
    graphics(0x04, 0x02);  // read map select: plane 2
    graphics(0x05, 0x00);  // graphics mode: odd/even off
    graphics(0x06, 0x00);  // miscellaneous: window A000h, 128 KB, no chaining
}

void font_close() {
    bus_disable_interrupts();
    sequencer(0x00, 0x01);  // synchronous reset
    sequencer(0x02, 0x03);  // map mask: planes 0 and 1
    sequencer(0x04, 0x03);  // memory mode: odd/even addressing
    sequencer(0x00, 0x03);  // end of reset
    bus_enable_interrupts();
    graphics(0x04, 0x00);  // read map select: plane 0
    graphics(0x05, 0x10);  // graphics mode: odd/even on
    graphics(0x06, 0x0E);  // miscellaneous: window B800h, 32 KB, odd/even chaining
    if (bus_bios_video_mode() == MONOCHROME_TEXT_MODE) {
        graphics(0x06, 0x08);  // window B000h, chaining off
    }
}
