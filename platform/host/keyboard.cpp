#include "platform/host/keyboard.hpp"

#include "platform/host/pic.hpp"

#include <algorithm>

namespace {
constexpr unsigned KEYBOARD_IRQ = 1;
}

void Keyboard::queue(KeyStroke stroke) {
    if (!pending_.empty()) {
        stroke.clock_count = std::max(stroke.clock_count, pending_.back().clock_count);
    }
    pending_.push_back(stroke);
}

uint64_t Keyboard::next_event_clock() const {
    if (buffer_full_ || pending_.empty()) {
        return NEVER;
    }
    return std::max(pending_.front().clock_count, last_read_clock_);
}

void Keyboard::process(uint64_t now, Pic& pic) {
    if (buffer_full_ || pending_.empty() || next_event_clock() > now) {
        return;
    }
    output_buffer_ = pending_.front().bios_word;
    pending_.pop_front();
    buffer_full_ = true;
    last_read_clock_ = now;
    pic.raise(KEYBOARD_IRQ);
}

uint16_t Keyboard::read_output_buffer() {
    buffer_full_ = false;
    return output_buffer_;
}
