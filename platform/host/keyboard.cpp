/*
 * Feeds queued strokes to port 60h one code at a time. A stroke waits in pending_, is expanded
 * into sending_ when due, and passes code by code through output_buffer_: deliver_next_code fills
 * it and read_data frees it. Each step that changes what comes next must recompute
 * next_event_clock_, since process() tests only that cached value.
 */
#include "platform/host/keyboard.hpp"

#include <algorithm>

void Keyboard::queue(KeyStroke stroke) {
    // An empty stroke would leave sending_ empty where deliver_next_code takes its front.
    if (stroke.actions.empty()) {
        return;
    }
    if (!pending_.empty()) {
        // A stroke dated before the last one queued is moved up to it: 300 after 500 becomes 500.
        stroke.clock_count = std::max(stroke.clock_count, pending_.back().clock_count);
    }
    pending_.push_back(std::move(stroke));
    next_event_clock_ = find_next_event_clock();
}

// A key still repeating counts as input, so a press never released keeps this false.
bool Keyboard::input_finished() const {
    return input_closed_ && pending_.empty() && sending_.empty() && !buffer_full_ && !repeating_;
}

uint64_t Keyboard::find_next_event_clock() const {
    if (buffer_full_) {
        return NEVER;
    }
    // The stroke has already begun, so its next code is due at once.
    if (!sending_.empty()) {
        return stroke_clock_;
    }
    uint64_t next = NEVER;
    if (!pending_.empty()) {
        next = std::max(pending_.front().clock_count, earliest_stroke_clock_);
    }
    if (repeating_) {
        next = std::min(next, std::max(next_repeat_clock_, earliest_stroke_clock_));
    }
    return next;
}

void Keyboard::queue_codes(const KeyAction& action) {
    if (action.key.make_code == 0) {
        sending_.push_back({0, action.bios_word});  // no scan code: the word alone
        return;
    }
    if (action.key.extended) {
        sending_.push_back({pc_key::EXTENDED_PREFIX, std::nullopt});
    }
    if (action.kind == KeyAction::Kind::press) {
        // The word travels with the make code, not with the prefix before it.
        sending_.push_back({action.key.make_code, action.bios_word});
    } else {
        sending_.push_back({static_cast<uint8_t>(action.key.make_code | pc_key::BREAK_BIT), std::nullopt});
    }
}

void Keyboard::start_stroke(const std::vector<KeyAction>& actions, uint64_t now) {
    stroke_clock_ = now;
    for (const KeyAction& action : actions) {
        queue_codes(action);
        if (action.kind == KeyAction::Kind::press && action.key.make_code != 0) {
            // The last press takes over the repeat. After a and b go down, releasing a leaves b
            // repeating; releasing b stops it, even with a still down.
            repeating_ = action;
            next_repeat_clock_ = now + REPEAT_DELAY_CLOCKS;
        } else if (action.kind == KeyAction::Kind::release && repeating_ && repeating_->key == action.key) {
            repeating_.reset();
        }
    }
}

bool Keyboard::deliver_next_code(uint64_t now) {
    if (buffer_full_) {
        return false;
    }
    if (sending_.empty()) {
        if (next_event_clock() > now) {
            return false;
        }
        // A due stroke goes before a due repeat. If no stroke is due, the event must be the
        // repeat, so repeating_ is set in the other branch.
        if (!pending_.empty() && std::max(pending_.front().clock_count, earliest_stroke_clock_) <= now) {
            const KeyStroke stroke = std::move(pending_.front());
            pending_.pop_front();
            start_stroke(stroke.actions, now);
        } else {
            stroke_clock_ = now;
            queue_codes(*repeating_);
            // A repeat the buffer held up is not made up for later: the keyboard waits a whole
            // interval again.
            next_repeat_clock_ += REPEAT_INTERVAL_CLOCKS;
            // A repeat late by less than one interval keeps its rhythm; a later one counts from
            // now.
            if (next_repeat_clock_ <= now) {
                next_repeat_clock_ = now + REPEAT_INTERVAL_CLOCKS;
            }
        }
    }
    output_buffer_ = sending_.front();
    sending_.pop_front();
    buffer_full_ = true;
    next_event_clock_ = find_next_event_clock();
    return true;
}

uint8_t Keyboard::read_data(uint64_t now) {
    // Reading again before a new code arrives returns the same value and leaves word_read_ alone.
    if (buffer_full_) {
        buffer_full_ = false;
        word_read_ = output_buffer_.bios_word;
        if (sending_.empty()) {
            // If a stroke's last code is read at clock 500, the next stroke or repeat starts at
            // 501 at the earliest.
            earliest_stroke_clock_ = now + 1;
        }
        next_event_clock_ = find_next_event_clock();
    }
    return output_buffer_.value;
}
