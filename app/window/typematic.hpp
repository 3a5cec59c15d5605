// The keyboard's own repeat of a held key, in emulated time: the first repeat half a second after
// the press, then 10.9 a second, the rates an AT keyboard starts with. Each repeat is the same
// stroke again, as the BIOS receives it; only the key pressed last repeats, as on the hardware.
#pragma once

#include "app/window/key_translator.hpp"
#include "platform/host/clock.hpp"

#include <cstdint>
#include <optional>

class Typematic {
public:
    static constexpr uint64_t DELAY_CLOCKS = PIT_CLOCK_HZ / 2;
    static constexpr uint64_t INTERVAL_CLOCKS = PIT_CLOCK_HZ * 10 / 109;

    void press(const TranslatedKey& key, uint64_t clock_count);
    void release(SDL_Scancode scancode);

    // When the held key next repeats; nothing while no key is held.
    std::optional<uint64_t> next_repeat_clock() const;
    // The stroke of a repeat due at or before `clock_count`, moving on to the next one.
    std::optional<uint16_t> take_repeat_due(uint64_t clock_count);

private:
    SDL_Scancode held_key_ = SDL_SCANCODE_UNKNOWN;
    uint16_t bios_word_ = 0;
    uint64_t next_repeat_clock_ = 0;
};
