// A 16-bit word shared between the foreground and a tick handler. Each read and each write is a
// single 16-bit access, so it is indivisible with respect to the interrupt; volatile keeps the
// compiler from caching it across a wait.
#pragma once

#include "src/pc/bus.hpp"

#include <stdint.h>

class SharedWord {
public:
    constexpr explicit SharedWord(uint16_t initial_value) : value_(initial_value) {}
    uint16_t get() const {
        bus_shared_word_access(false);
        return value_;
    }
    void set(uint16_t new_value) {
        bus_shared_word_access(true);
        value_ = new_value;
    }

private:
    volatile uint16_t value_;
};
