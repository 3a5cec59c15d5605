// What the window's thread tells the emulation thread: keys going down and up, and that the run
// must end now (window closed, or a signal).
#pragma once

#include "app/window/wakeup.hpp"
#include "platform/host/keyboard.hpp"

#include <atomic>
#include <chrono>
#include <mutex>
#include <vector>

struct KeyEvent {
    std::vector<KeyAction> actions;
    std::chrono::steady_clock::time_point arrived;
};

class PacerInbox {
public:
    explicit PacerInbox(Wakeup& wakeup) : wakeup_(wakeup) {}

    void post(const KeyEvent& event) {
        {
            const std::lock_guard lock(mutex_);
            events_.push_back(event);
            has_events_.store(true, std::memory_order_release);
        }
        wakeup_.notify();
    }
    void request_stop() {
        stop_requested_.store(true, std::memory_order_release);
        wakeup_.notify();
    }

    bool stop_requested() const { return stop_requested_.load(std::memory_order_acquire); }
    // Everything posted since the last call, oldest first.
    std::vector<KeyEvent> take() {
        std::vector<KeyEvent> taken;
        if (has_events_.load(std::memory_order_acquire)) {
            const std::lock_guard lock(mutex_);
            taken.swap(events_);
            has_events_.store(false, std::memory_order_release);
        }
        return taken;
    }

private:
    Wakeup& wakeup_;
    std::mutex mutex_;
    std::vector<KeyEvent> events_;
    std::atomic<bool> has_events_{false};
    std::atomic<bool> stop_requested_{false};
};
