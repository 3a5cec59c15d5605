// What the DOS test tools need beyond the program's own seam: their command line and a file
// to write their findings to.
#pragma once

#include <stdint.h>

// The first word of the command line, zero-terminated; false when there is none or it does not
// fit in `capacity` bytes with its terminator.
bool dos_tool_first_argument(char* word, uint16_t capacity);

// The first word of the command line as a decimal number; false when it is not one.
bool dos_tool_number_argument(uint32_t& number);

// Creates (or truncates) `name` and writes `byte_count` bytes to it; false when that fails.
bool dos_tool_write_file(const char* name, const void* bytes, uint16_t byte_count);

// The BIOS's count of timer ticks since midnight, low word (0040:006Ch).
uint16_t dos_tool_bios_ticks();
