#include "src/sound/sample_player.hpp"

#include "src/pc/program_state.hpp"
#include "src/pc/tick_code.hpp"
#include "src/pc/timer.hpp"
#include "src/sound/sample_file.hpp"

namespace {

constexpr uint32_t SYSTEM_TICK_CLOCKS = 65536;

PROGRAM_STATE uint32_t rand15_state = 0;
// Timer clocks since the system's handler last had a tick. While play_tick runs the timer fast,
// it passes one tick on for every 65,536 clocks so that the time of day keeps running; the
// remainder carries over to the next utterance.
PROGRAM_STATE uint32_t clocks_since_system_tick = 0;

}  // namespace

PROGRAM_STATE SharedWord sample_index{0};
PROGRAM_STATE SharedWord segment_limit{0};
PROGRAM_STATE SharedWord segment_done{1};
PROGRAM_STATE uint16_t pitch_divisor = 0;

void seed_rand15(uint16_t seed) { rand15_state = seed; }

uint16_t rand15() {
    rand15_state = rand15_state * 22695477u + 1u;
    return static_cast<uint16_t>((rand15_state >> 16) & 0x7FFF);
}

void choose_pitch() {
    const int32_t r = rand15();
    pitch_divisor = static_cast<uint16_t>(50 + (20 * r) / 32767);
}

TICK_CODE void play_tick() {
    if (segment_done.get() == 0) {
        const uint16_t position = sample_index.get();
        const uint8_t pulse = static_cast<uint8_t>(sample_buffer[position] >> 2);
        if (pulse != 0) {
            speaker_pulse(pulse);
        }
        const uint16_t next_position = static_cast<uint16_t>(position + 1);
        sample_index.set(next_position);
        if (next_position >= segment_limit.get()) {
            segment_done.set(1);
        }
    }
    clocks_since_system_tick += pitch_divisor;
    if (clocks_since_system_tick >= SYSTEM_TICK_CLOCKS) {
        clocks_since_system_tick -= SYSTEM_TICK_CLOCKS;
        chain_tick();  // the system's handler acknowledges the interrupt itself
    } else {
        tick_ack();
    }
}
