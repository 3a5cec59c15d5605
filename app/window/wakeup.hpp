// What the emulation thread sleeps on while it is ahead of the sound: the audio device taking a
// period, a key, or a request to stop, each notifies it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

class Wakeup {
public:
    void notify() {
        {
            const std::lock_guard lock(mutex_);
            ++generation_;
        }
        changed_.notify_all();
    }
    uint64_t generation() {
        const std::lock_guard lock(mutex_);
        return generation_;
    }
    // Returns once notified after `seen_generation` was read, or at `deadline`.
    void wait(uint64_t seen_generation, std::chrono::steady_clock::time_point deadline) {
        std::unique_lock lock(mutex_);
        changed_.wait_until(lock, deadline, [&] { return generation_ != seen_generation; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    uint64_t generation_ = 0;
};
