// The pictures of a real-time run, waiting to be shown: the VGA's state at the start of each
// 70 Hz frame in which the picture changed, with the output sample at which that moment is
// heard. The page scans out only the latest one that is due, when it draws, so the scan-out
// never holds up the sound.
#pragma once

#include "platform/host/rgb_image.hpp"
#include "platform/host/vga.hpp"

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

class PageFrames {
public:
    // More than this waiting and the oldest go unseen (they would be shown late anyway).
    static constexpr size_t MOST_FRAMES_WAITING = 32;

    void clear() { waiting_.clear(); }
    void push(uint64_t heard_at_sample, uint64_t clock_count, const Vga& vga);
    // The latest frame heard by `heard_sample` as RGBA (valid until the next call), after
    // dropping it and those before it; null when none is due.
    const uint8_t* take_due(uint64_t heard_sample);

private:
    struct Frame {
        uint64_t heard_at_sample;
        uint64_t clock_count;
        std::unique_ptr<Vga> vga;
    };

    std::deque<Frame> waiting_;
    RgbImage image_;
    std::vector<uint8_t> rgba_;
};
