/*
 * Blocks the stop signals and takes them with sigwait on one waiting thread, which calls the
 * handler there for each until the destructor ends it.
 */
#include "app/window/stop_signals.hpp"

#include <pthread.h>
#include <signal.h>

namespace {

// Sent by the destructor to the waiting thread alone, to end it; from anyone else it is ignored.
constexpr int END_WAITING = SIGUSR1;

sigset_t waited_signals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    sigaddset(&set, END_WAITING);
    return set;
}

}  // namespace

StopSignals::StopSignals(std::function<void(int)> on_signal) : on_signal_(std::move(on_signal)) {
    const sigset_t set = waited_signals();
    // Done before the thread starts, so that the waiter inherits the mask: sigwait needs its
    // signals blocked.
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    waiter_ = std::thread([this] {
        const sigset_t waited = waited_signals();
        for (;;) {
            int signal_number = 0;
            if (sigwait(&waited, &signal_number) != 0) {
                return;
            }
            if (signal_number == END_WAITING) {
                if (ending_.load()) {
                    return;
                }
                continue;
            }
            on_signal_(signal_number);
        }
    });
}

StopSignals::~StopSignals() {
    // Set before the signal is sent, or the waiter could take it for a stranger's, ignore it and
    // leave the join waiting forever.
    ending_.store(true);
    pthread_kill(waiter_.native_handle(), END_WAITING);
    waiter_.join();
}
