// The pictures the emulated PC shows, handed from the emulation thread to the window: the VGA's
// state at the start of each 70 Hz frame in which the picture changed, with that frame's clock.
// The window scans it out when the audio of that moment is heard.
#pragma once

#include "platform/host/rgb_image.hpp"
#include "platform/host/vga.hpp"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

struct ScreenFrame {
    uint64_t clock_count = 0;
    Vga vga;
    // False when only the blink phase moved on since the frame before: then only the rows that
    // follow it (vga_blinking_rows) can look different.
    bool vga_changed = true;
};

// Brings `picture` (the frame shown before, or empty) up to `frame`, scanning out what can have
// changed: everything after a change to the VGA, and otherwise (the blink phase moved on) only
// the rows that follow the blinking. Returns the rows it scanned out, a bit each.
uint32_t scan_out_changed_rows(const ScreenFrame& frame, RgbImage& picture);

class ScreenFrames {
public:
    static constexpr size_t MOST_FRAMES_WAITING = 32;

    // Called on the emulation thread after each push, to wake the window.
    explicit ScreenFrames(std::function<void()> on_push) : on_push_(std::move(on_push)) {}

    void push(std::unique_ptr<ScreenFrame> frame) {
        {
            const std::lock_guard lock(mutex_);
            frames_.push_back(std::move(frame));
            // A window that stopped looking (stalled, or the program ended meanwhile) needs only
            // the newest frames: the older ones would never be shown.
            while (frames_.size() > MOST_FRAMES_WAITING) {
                frames_[1]->vga_changed = frames_[1]->vga_changed || frames_[0]->vga_changed;
                frames_.pop_front();
            }
        }
        on_push_();
    }

    std::optional<uint64_t> next_clock() const {
        const std::lock_guard lock(mutex_);
        if (frames_.empty()) {
            return std::nullopt;
        }
        return frames_.front()->clock_count;
    }

    // The newest frame whose moment `is_due` says has come; older ones are dropped unseen.
    template <typename IsDue>
    std::unique_ptr<ScreenFrame> take_due(IsDue is_due) {
        const std::lock_guard lock(mutex_);
        std::unique_ptr<ScreenFrame> newest;
        bool vga_changed = false;
        while (!frames_.empty() && is_due(frames_.front()->clock_count)) {
            newest = std::move(frames_.front());
            frames_.pop_front();
            vga_changed = vga_changed || newest->vga_changed;
        }
        if (newest) {
            newest->vga_changed = vga_changed;
        }
        return newest;
    }

private:
    std::function<void()> on_push_;
    mutable std::mutex mutex_;
    std::deque<std::unique_ptr<ScreenFrame>> frames_;
};
