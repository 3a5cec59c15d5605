// The voice: headerless unsigned 8-bit samples in `varkint.dat` in the current directory, read
// once at start.
#pragma once

#include <stdint.h>

constexpr uint16_t MAX_SAMPLES = 50000;
extern const char DATA_FILE_NAME[];

extern uint8_t sample_buffer[MAX_SAMPLES];
extern uint16_t sample_count;

// True when the file was opened (its first `sample_count` bytes are now in `sample_buffer`);
// false when it could not be opened.
bool load_samples();
