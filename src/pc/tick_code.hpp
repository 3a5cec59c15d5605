// TICK_CODE marks the few functions run at every timer tick while the speaker talks, on both
// sides of the seam. The emulated PC's build (FACETALK_TICK_SECTION) gathers them, out of line,
// into one section, each at the start of a cache line: there they keep their offsets from one
// another and within their lines whatever the size of the rest of the code. Placed by the
// linker among the other functions, they moved with every unrelated change, and a run's speed
// moved with them by several per cent either way. The DOS build places its code as before.
#pragma once

#ifdef FACETALK_TICK_SECTION
#define TICK_CODE __attribute__((section(".text.hot.facetalk_tick"), aligned(64), noinline))
#else
#define TICK_CODE
#endif
