// SIGINT, SIGTERM and SIGHUP (the terminal went away), received on a thread of their own so that
// the handler may do ordinary work (post an event to the window) instead of what little a signal
// handler may do.
#pragma once

#include <atomic>
#include <functional>
#include <thread>

class StopSignals {
public:
    // Blocks the three signals in the calling thread and so in every thread it starts afterwards:
    // make this before SDL starts its threads.
    explicit StopSignals(std::function<void(int signal_number)> on_signal);
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

private:
    std::function<void(int)> on_signal_;
    std::atomic<bool> ending_{false};
    std::thread waiter_;
};
