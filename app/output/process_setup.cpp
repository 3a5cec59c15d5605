/*
 * Fills the standard descriptors before a command runs, turns lost standard output into an exit
 * status after it, and keeps the number of the last stop signal in one variable, which the handler
 * sets and stop_signal() reads.
 */
#include "app/output/process_setup.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace {

// Volatile sig_atomic_t is the type that a handler may set and the program then read.
volatile sig_atomic_t received_stop_signal = 0;

void note_signal(int signal_number) { received_stop_signal = signal_number; }

}  // namespace

void make_process_safe() {
    for (int descriptor = 0; descriptor <= 2; ++descriptor) {
        if (::fcntl(descriptor, F_GETFD) != -1 || errno != EBADF) {
            continue;
        }
        // The lowest free number is this one, as the lower ones are open by now.
        const int opened = ::open("/dev/null", descriptor == 0 ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != descriptor) {
            ::dup2(opened, descriptor);
            ::close(opened);
        }
    }
    ::signal(SIGPIPE, SIG_IGN);
}

int finish_standard_output(const char* command, int status) {
    // Cleared so that an older error is not reported. ferror() also catches a write that failed
    // earlier, when this flush succeeds and errno has no reason to give.
    errno = 0;
    const bool flushed = std::fflush(stdout) == 0;
    const int error_number = errno;
    if (flushed && std::ferror(stdout) == 0) {
        return status;
    }
    std::fprintf(stderr, "%s: cannot write standard output: %s\n", command,
                 error_number != 0 ? std::strerror(error_number) : "a write failed");
    return status != 0 ? status : OUTPUT_FAILED;
}

void note_stop_signals() {
    struct sigaction action = {};
    action.sa_handler = note_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: a wait for a FIFO's reader ends with EINTR
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
        ::sigaction(signal_number, &action, nullptr);
    }
}

int stop_signal() { return received_stop_signal; }
