/*
 * Keeps one held key and the clock of its next repeat; a new press replaces both.
 */
#include "app/window/typematic.hpp"

void Typematic::press(const TranslatedKey& key, uint64_t clock_count) {
    held_key_ = key.held_key;
    bios_word_ = key.bios_word;
    next_repeat_clock_ = clock_count + DELAY_CLOCKS;
}

void Typematic::release(SDL_Scancode scancode) {
    if (scancode == held_key_) {
        held_key_ = SDL_SCANCODE_UNKNOWN;
    }
}

std::optional<uint64_t> Typematic::next_repeat_clock() const {
    if (held_key_ == SDL_SCANCODE_UNKNOWN) {
        return std::nullopt;
    }
    return next_repeat_clock_;
}

std::optional<uint16_t> Typematic::take_repeat_due(uint64_t clock_count) {
    if (held_key_ == SDL_SCANCODE_UNKNOWN || next_repeat_clock_ > clock_count) {
        return std::nullopt;
    }
    // Counted from the due time, not from clock_count, so a late caller loses no repeats: each
    // further call hands out one more that is due.
    next_repeat_clock_ += INTERVAL_CLOCKS;
    return bios_word_;
}
