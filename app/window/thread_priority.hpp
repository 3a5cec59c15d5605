// A raised priority for the threads that make the sound in time: asked for, never required.
#pragma once

// Asks for a low real-time priority (SCHED_FIFO) for the calling thread; true when the system
// granted it. Without the right to it the thread stays as it was and the program runs as before,
// only more exposed to a busy machine.
bool request_real_time_priority();
