/*
 * Sends the program's text to DOS. The first stdout_write asks what handle 1 is and keeps the
 * answer: a device gets its bytes one by one, while bytes for a file gather in file_buffer. A last
 * stdout_flush is needed to send what is still held there.
 */
#include "src/main/standard_output.hpp"

#include "src/pc/bus.hpp"
#include "src/pc/program_state.hpp"

#include <stdint.h>

namespace {

constexpr uint16_t FILE_BUFFER_SIZE = 512;

enum class OutputMode : uint8_t { unknown, device, file };

PROGRAM_STATE OutputMode output_mode = OutputMode::unknown;
PROGRAM_STATE char file_buffer[FILE_BUFFER_SIZE] = {};
PROGRAM_STATE uint16_t file_buffer_used = 0;

void put_byte(char byte) {
    if (output_mode == OutputMode::device) {
        bus_dos_write(DOS_STDOUT, &byte, 1);
        return;
    }
    // A full buffer goes out only when another byte comes: 512 bytes wait for the 513th.
    if (file_buffer_used == FILE_BUFFER_SIZE) {
        stdout_flush();
    }
    file_buffer[file_buffer_used++] = byte;
}

}  // namespace

void stdout_write(const char* text) {
    if (output_mode == OutputMode::unknown) {
        const uint16_t info = bus_dos_device_info(DOS_STDOUT);
        output_mode = (info & DOS_DEVICE_INFO_IS_DEVICE) != 0 ? OutputMode::device : OutputMode::file;
    }
    for (const char* next = text; *next != '\0'; ++next) {
        if (*next == '\n') {
            put_byte('\r');
        }
        put_byte(*next);
    }
}

void stdout_flush() {
    if (file_buffer_used > 0) {
        bus_dos_write(DOS_STDOUT, file_buffer, file_buffer_used);
        file_buffer_used = 0;
    }
}
