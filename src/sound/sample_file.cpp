#include "src/sound/sample_file.hpp"

#include "src/pc/bus.hpp"
#include "src/pc/program_state.hpp"

const char DATA_FILE_NAME[] = "varkint.dat";

PROGRAM_STATE uint8_t sample_buffer[MAX_SAMPLES] = {};
PROGRAM_STATE uint16_t sample_count = 0;

bool load_samples() {
    const int16_t handle = bus_dos_open_read_only(DATA_FILE_NAME);
    if (handle == DOS_NO_HANDLE) {
        return false;
    }
    const uint16_t file = static_cast<uint16_t>(handle);
    const int32_t length = bus_dos_seek(file, 0, SeekOrigin::end);
    // A length that cannot be found counts as more than the buffer holds.
    sample_count = (length < 0 || length > MAX_SAMPLES) ? MAX_SAMPLES : static_cast<uint16_t>(length);
    bus_dos_seek(file, 0, SeekOrigin::start);
    // A short read leaves the rest of the buffer at zero, which plays as silence.
    bus_dos_read(file, sample_buffer, sample_count);
    bus_dos_close(file);
    return true;
}
