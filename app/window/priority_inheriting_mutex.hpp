// A mutex that lends its holder the priority of whoever waits for it: for what a sound thread
// in real time shares with the window's ordinary thread. With a plain mutex, an ordinary thread
// that a busy computer preempts while it holds the lock keeps the sound thread waiting for as
// long as the busy processes run, milliseconds, past the moment its buffer is due.
#pragma once

#include <pthread.h>

class PriorityInheritingMutex {
public:
    PriorityInheritingMutex() {
        pthread_mutexattr_t attributes;
        pthread_mutexattr_init(&attributes);
        // Where the system has no priority inheritance the mutex is an ordinary one.
        pthread_mutexattr_setprotocol(&attributes, PTHREAD_PRIO_INHERIT);
        pthread_mutex_init(&mutex_, &attributes);
        pthread_mutexattr_destroy(&attributes);
    }
    ~PriorityInheritingMutex() { pthread_mutex_destroy(&mutex_); }
    PriorityInheritingMutex(const PriorityInheritingMutex&) = delete;
    PriorityInheritingMutex& operator=(const PriorityInheritingMutex&) = delete;

    void lock() { pthread_mutex_lock(&mutex_); }
    void unlock() { pthread_mutex_unlock(&mutex_); }

private:
    pthread_mutex_t mutex_;
};
