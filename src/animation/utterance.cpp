#include "src/animation/utterance.hpp"

#include "src/pc/bus.hpp"
#include "src/pc/program_state.hpp"
#include "src/pc/tick_code.hpp"
#include "src/pc/timer.hpp"
#include "src/pc/vga_text.hpp"
#include "src/portrait/portrait.hpp"
#include "src/sound/sample_player.hpp"

namespace {

struct ScriptSegment {
    uint16_t mark;
    const EyeFrame* eyes;  // null: the eyes stay as they are
    const MouthFrame* mouth;
};

// clang-format off
constexpr ScriptSegment SCRIPT[SCRIPT_SEGMENT_COUNT] = {
    {4440, &EYES_HALF, &MOUTH_REST}, {8100, nullptr, &MOUTH_A},  {11600, nullptr, &MOUTH_B},
    {15800, nullptr, &MOUTH_C},      {18500, &EYES_OPEN, &MOUTH_B}, {23460, nullptr, &MOUTH_A},
    {25780, nullptr, &MOUTH_D},      {28500, nullptr, &MOUTH_E},  {31200, nullptr, &MOUTH_F},
};
// clang-format on

// The foreground's loop at every tick: placed with the tick's code, out of speak.
TICK_CODE void wait_for_segment_end() {
    while (segment_done.get() == 0) {
        bus_wait_for_interrupt();
    }
}

void start_segment(const ScriptSegment& segment) {
    // With main's lead of 1500 the first mark, 4440, becomes 2940.
    segment_limit.set(static_cast<uint16_t>(segment.mark - script_lead));
    segment_done.set(0);
    // The glyphs are copied while the segment already plays.
    if (segment.eyes != nullptr) {
        show_eyes(*segment.eyes);
    }
    show_mouth(*segment.mouth);
}

}  // namespace

PROGRAM_STATE uint16_t script_lead = 0;

void speak() {
    sample_index.set(0);
    sound_start(pitch_divisor, play_tick);
    font_open();
    // Ticks may have come since sound_start enabled interrupts, so the index starts again from
    // zero.
    sample_index.set(0);
    start_segment(SCRIPT[0]);
    for (int segment = 1; segment < SCRIPT_SEGMENT_COUNT; ++segment) {
        wait_for_segment_end();
        start_segment(SCRIPT[segment]);
    }
    wait_for_segment_end();
    show_mouth(MOUTH_REST);
    bus_counting_pause(PAUSE_COUNT);
    // Closed before sound_stop puts the idle handler back, as blink_tick opens and closes the font
    // itself.
    font_close();
    sound_stop();
}
