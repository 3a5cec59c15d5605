// The lock the window's ordinary thread shares with the sound's real-time thread must lend its
// holder the waiter's priority: else a busy computer preempts the holder and the sound waits.
#include "app/window/priority_inheriting_mutex.hpp"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

namespace {

// The scheduler's priority of the calling thread as it is now, lent priority included (lower is
// more urgent: 120 for an ordinary thread at nice 0, 99 - N for SCHED_FIFO N).
int effective_priority() {
    std::ifstream sched("/proc/thread-self/sched");
    for (std::string line; std::getline(sched, line);) {
        if (line.rfind("prio", 0) == 0) {
            return std::stoi(line.substr(line.find(':') + 1));
        }
    }
    return -1;
}

int holders_priority_while_a_real_time_thread_waits() {
    PriorityInheritingMutex mutex;
    mutex.lock();
    const int own_priority = effective_priority();
    std::atomic<bool> waiter_started{false};
    std::thread waiter([&] {
        sched_param parameters = {};
        parameters.sched_priority = 10;
        pthread_setschedparam(pthread_self(), SCHED_FIFO, &parameters);
        waiter_started.store(true);
        mutex.lock();
        mutex.unlock();
    });
    while (!waiter_started.load()) {
        std::this_thread::yield();
    }
    int priority = own_priority;
    for (const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(1);
         priority == own_priority && std::chrono::steady_clock::now() < give_up;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        priority = effective_priority();
    }
    mutex.unlock();
    waiter.join();
    return priority;
}

bool real_time_granted() {
    bool granted = false;
    std::thread probe([&] {
        sched_param parameters = {};
        parameters.sched_priority = 10;
        granted = pthread_setschedparam(pthread_self(), SCHED_FIFO, &parameters) == 0;
    });
    probe.join();
    return granted;
}

TEST(PriorityInheritingMutex, LendsTheHolderTheWaitingRealTimeThreadsPriority) {
    if (!real_time_granted() || effective_priority() < 100) {
        GTEST_SKIP() << "no real-time priority here, or this thread has one already";
    }
    EXPECT_EQ(holders_priority_while_a_real_time_thread_waits(), 99 - 10);
}

TEST(PriorityInheritingMutex, StillExcludes) {
    PriorityInheritingMutex mutex;
    long counter = 0;
    const auto add = [&] {
        for (int i = 0; i < 100'000; ++i) {
            mutex.lock();
            ++counter;
            mutex.unlock();
        }
    };
    std::thread other(add);
    add();
    other.join();
    EXPECT_EQ(counter, 200'000);
}

}  // namespace
