/*
 * Sets up and runs the emulated program for one utterance at a chosen pitch divisor. A search over
 * generator seeds finds the start time, the keys are queued before the machine runs, and a watch
 * on the timer ports confirms that the divisor predicted is the one played. The helpers change
 * process-wide state: the current directory, and the generator and pitch_divisor during the
 * search.
 */
#include "bench/program/program_run.hpp"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <variant>

#include "platform/host/key_script.hpp"
#include "platform/host/machine.hpp"
#include "src/sound/sample_player.hpp"
#include "app/record/record_command.hpp"
#include "src/pc/io_ports.hpp"
#include "testing/speaker_line_record.hpp"

namespace {

constexpr uint8_t CHANNEL0_RATE_GENERATOR = 0x34;

// The divisor the program gives the timer for an utterance: the two bytes written to channel 0
// after the control word that makes it a rate generator.
class DivisorWatch {
public:
    explicit DivisorWatch(Machine& machine) : machine_(machine) {
        machine_.on_port_write = [this](uint16_t port, uint8_t value) {
            if (port == PIT_COMMAND_PORT) {
                // Any other control word drops a pair still awaited, so bytes sent to channel 0 in
                // another mode are ignored.
                bytes_expected_ = value == CHANNEL0_RATE_GENERATOR ? 2 : 0;
            } else if (port == PIT_CHANNEL0_PORT && bytes_expected_ > 0) {
                // Low byte first, then high: 60 arrives as 60 and 0, giving 60 | 0 << 8. A later
                // pair replaces an earlier one.
                divisor_ = bytes_expected_ == 2 ? value : static_cast<uint16_t>(divisor_ | value << 8);
                --bytes_expected_;
            }
        };
    }
    // The handler captures `this`, so it must go before the watch does; hence also no copies, and
    // the machine has to outlive the watch.
    ~DivisorWatch() { machine_.on_port_write = nullptr; }
    DivisorWatch(const DivisorWatch&) = delete;
    DivisorWatch& operator=(const DivisorWatch&) = delete;
    uint16_t divisor() const { return divisor_; }

private:
    Machine& machine_;
    int bytes_expected_ = 0;
    uint16_t divisor_ = 0;
};

}  // namespace

std::string shipped_voice_path() { return FACETALK_DATA_DIRECTORY "/varkint.dat"; }

void enter_shipped_data_directory() { std::filesystem::current_path(FACETALK_DATA_DIRECTORY); }

// Seeds are tried upwards, so the result is the smallest that fits, at most 65535. The counter is
// 32 bits wide because a 16-bit one would wrap and never end the loop.
int64_t start_seconds_for_divisor(uint16_t divisor) {
    // The program seeds its generator with the low 16 bits of the calendar seconds.
    for (uint32_t seed = 0; seed <= 0xFFFF; ++seed) {
        seed_rand15(static_cast<uint16_t>(seed));
        choose_pitch();
        if (pitch_divisor == divisor) {
            return seed;
        }
    }
    throw std::invalid_argument("no start time makes the program pick divisor " + std::to_string(divisor));
}

void queue_keys(Machine& machine, const char* key_script) {
    const auto keys = parse_key_script(key_script);
    // A script that does not parse makes std::get throw std::bad_variant_access.
    for (const KeyStroke& stroke : std::get<std::vector<KeyStroke>>(keys)) {
        machine.keyboard.queue(stroke);
    }
    machine.keyboard.close_input();
}

ProgramLine run_utterance_line(uint16_t divisor, const char* key_script) {
    enter_shipped_data_directory();
    Machine machine(MachineConfig{start_seconds_for_divisor(divisor), 3});
    queue_keys(machine, key_script);
    ProgramLine line;
    record_speaker_line(machine.speaker, line.transitions);
    const DivisorWatch watch(machine);
    const int status = machine.run_program();
    if (status != 0) {
        throw std::runtime_error("the program ended with status " + std::to_string(status));
    }
    if (watch.divisor() != divisor) {
        throw std::runtime_error("the program played at divisor " + std::to_string(watch.divisor()) + ", not " +
                                 std::to_string(divisor));
    }
    line.end_clock_count = machine.now();
    return line;
}

int run_recorder(std::vector<std::string> arguments) {
    std::vector<char*> argv;
    // The pointers lead into the strings of `arguments`, taken by value so that they are writable
    // and live through the call. No program name is put in front.
    for (std::string& argument : arguments) argv.push_back(argument.data());
    return run_record_command(static_cast<int>(argv.size()), argv.data());
}
