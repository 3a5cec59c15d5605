/*
 * Steps the portrait's eyes through half shut, shut and open, then waits a varying time before the
 * next blink. Each timer tick lowers a countdown; once it drops below zero, the current state
 * draws its eyes and loads the next count. The last state takes its count from a number sequence
 * kept between calls.
 */
#include "src/animation/blink.hpp"

#include "src/pc/program_state.hpp"
#include "src/pc/timer.hpp"
#include "src/pc/vga_text.hpp"
#include "src/portrait/portrait.hpp"

PROGRAM_STATE int16_t blink_state = 0;
PROGRAM_STATE int16_t blink_countdown = 40;
PROGRAM_STATE int16_t blink_prev = 3;
PROGRAM_STATE int16_t blink_last = 55;

namespace {

// The pauses between blinks come from a small additive sequence modulo 93: irregular enough to
// look alive, with no use of the random generator.
int16_t next_blink_interval() {
    // From 3 and 55: 58, doubled 116, less 93 gives 23. One subtraction is enough each time, as
    // both terms stay at most 93.
    int16_t interval = static_cast<int16_t>(blink_prev + blink_last);
    if (interval > 93) {
        interval = static_cast<int16_t>(interval - 93);
    }
    interval = static_cast<int16_t>(interval * 2);
    if (interval > 93) {
        interval = static_cast<int16_t>(interval - 93);
    }
    blink_prev = blink_last;
    blink_last = interval;
    return interval;
}

}  // namespace

void blink_tick() {
    blink_countdown = static_cast<int16_t>(blink_countdown - 1);
    // A count of n lasts n + 1 ticks: 2 holds the eyes for three.
    if (blink_countdown < 0) {
        font_open();
        switch (blink_state) {
        case 0:
            blink_countdown = 2;
            show_eyes(EYES_HALF);
            blink_state = 1;
            break;
        case 1:
            blink_countdown = 4;
            show_eyes(EYES_SHUT);
            blink_state = 2;
            break;
        case 2:
            blink_countdown = 2;
            show_eyes(EYES_OPEN);
            blink_state = 3;
            break;
        default: {
            const int16_t interval = next_blink_interval();
            show_eyes(EYES_OPEN);
            blink_state = 0;
            blink_countdown = static_cast<int16_t>(interval >> 2);
            break;
        }
        }
        font_close();
    }
    chain_tick();
}
