#include "src/animation/blink.hpp"
#include "src/main/program.hpp"

#include "src/animation/utterance.hpp"
#include "src/main/calendar.hpp"
#include "src/main/standard_output.hpp"
#include "src/pc/bus.hpp"
#include "src/portrait/portrait.hpp"
#include "src/sound/sample_file.hpp"
#include "src/sound/sample_player.hpp"

namespace {

constexpr uint8_t ESCAPE = 27;
constexpr int16_t PORTRAIT_COLUMN = 35;
constexpr int16_t PORTRAIT_ROW = 10;
constexpr uint16_t SCRIPT_LEAD = 1500;

enum class ExitStatus : int { escape = 0, file_error = 1 };

// Standard input that has ended ends the run as Escape would: reading on would hand back the
// file's last character, or nothing at all from NUL, for ever. DOS tells the end of a file by its
// input status and the end of a device's input by its device information (NUL says "ready" to the
// input status, yet never delivers).
bool input_ended() {
    const uint16_t info = bus_dos_device_info(DOS_STDIN);
    if ((info & DOS_DEVICE_INFO_IS_DEVICE) != 0) {
        return (info & DOS_DEVICE_INFO_INPUT_NOT_AT_END) == 0;
    }
    return !bus_dos_input_ready(DOS_STDIN);
}

uint8_t read_key() { return input_ended() ? ESCAPE : bus_dos_read_char(); }

int run() {
    if (!load_samples()) {
        stdout_write("\nFILE varkint.dat ERROR");
        return static_cast<int>(ExitStatus::file_error);
    }
    seed_rand15(static_cast<uint16_t>(calendar_seconds() & 0xFFFF));
    script_lead = SCRIPT_LEAD;
    stdout_write(" Press Key For Sound -- ESC Stops");
    portrait_show(PORTRAIT_COLUMN, PORTRAIT_ROW, blink_tick);
    for (;;) {
        choose_pitch();
        if (read_key() == ESCAPE) {
            portrait_hide();
            return static_cast<int>(ExitStatus::escape);
        }
        speak();
    }
}

}  // namespace

int program_main() {
    const int status = run();
    stdout_flush();
    return status;
}
