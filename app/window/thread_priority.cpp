#include "app/window/thread_priority.hpp"

#include <pthread.h>
#include <sched.h>

#include <algorithm>

namespace {

// A low one: above every ordinary thread, below the data threads of PipeWire and JACK. Ours run
// some tens of microseconds a period, so a sound server set below them waits no longer than that.
constexpr int REAL_TIME_PRIORITY = 10;

}  // namespace

bool request_real_time_priority() {
    sched_param parameters = {};
    parameters.sched_priority =
        std::clamp(REAL_TIME_PRIORITY, sched_get_priority_min(SCHED_FIFO), sched_get_priority_max(SCHED_FIFO));
    return pthread_setschedparam(pthread_self(), SCHED_FIFO, &parameters) == 0;
}
