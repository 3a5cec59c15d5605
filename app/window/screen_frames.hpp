// The pictures the emulated PC shows, handed from the emulation thread to the window: the VGA's
// state at the start of each 70 Hz frame in which the picture changed, with that frame's clock.
// The window scans it out when the audio of that moment is heard.
#pragma once

#include "platform/host/rgb_image.hpp"
#include "platform/host/vga.hpp"
#include "platform/host/vga_scanout.hpp"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

struct ScreenFrame {
    uint64_t clock_count = 0;
    Vga vga;
    // The text rows (bit n for row n) that can look different from the frame before.
    uint32_t rows = ~0u;
};

// Brings `picture` (the frame shown before, or empty) up to `frame`, scanning out the frame's
// rows (everything, into an empty picture). Returns the rows it scanned out, a bit each.
uint32_t scan_out_changed_rows(const ScreenFrame& frame, RgbImage& picture);

class ScreenFrames {
public:
    static constexpr size_t MOST_FRAMES_WAITING = 32;

    // Called on the emulation thread after each push, to wake the window.
    explicit ScreenFrames(std::function<void()> on_push) : on_push_(std::move(on_push)) {}

    // Pushes the VGA's state at `clock_count`, with the rows that can look different. The frame
    // is one the window gave back where there is one: a VGA's planes are fresh pages of their own,
    // and making and unmapping them for every frame cost the idle emulation more than all else.
    void push(uint64_t clock_count, const Vga& vga, uint32_t rows) {
        std::unique_ptr<ScreenFrame> frame = take_spare();
        if (frame) {
            // Member by member: the planes are copied into the pages the frame has.
            frame->clock_count = clock_count;
            frame->vga = vga;
            frame->rows = rows;
        } else {
            // Made in place: a VGA copied twice would map its planes twice.
            frame.reset(new ScreenFrame{clock_count, vga, rows});
        }
        {
            const std::lock_guard lock(mutex_);
            frames_.push_back(std::move(frame));
            // A window that stopped looking (stalled, or the program ended meanwhile) needs only
            // the newest frames: the older ones would never be shown.
            while (frames_.size() > MOST_FRAMES_WAITING) {
                frames_[1]->rows |= frames_[0]->rows;
                keep_spare(std::move(frames_.front()));
                frames_.pop_front();
            }
        }
        on_push_();
    }

    // A frame the window is done with, to be pushed again.
    void give_back(std::unique_ptr<ScreenFrame> frame) {
        const std::lock_guard lock(mutex_);
        keep_spare(std::move(frame));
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
        uint32_t rows = 0;
        while (!frames_.empty() && is_due(frames_.front()->clock_count)) {
            if (newest) {
                keep_spare(std::move(newest));
            }
            newest = std::move(frames_.front());
            frames_.pop_front();
            rows |= newest->rows;
        }
        if (newest) {
            newest->rows = rows;
        }
        return newest;
    }

private:
    static constexpr size_t MOST_SPARE_FRAMES = 4;

    std::unique_ptr<ScreenFrame> take_spare() {
        const std::lock_guard lock(mutex_);
        if (spare_.empty()) {
            return nullptr;
        }
        std::unique_ptr<ScreenFrame> frame = std::move(spare_.back());
        spare_.pop_back();
        return frame;
    }
    // With the mutex held.
    void keep_spare(std::unique_ptr<ScreenFrame> frame) {
        if (spare_.size() < MOST_SPARE_FRAMES) {
            spare_.push_back(std::move(frame));
        }
    }

    std::function<void()> on_push_;
    mutable std::mutex mutex_;
    std::deque<std::unique_ptr<ScreenFrame>> frames_;
    std::vector<std::unique_ptr<ScreenFrame>> spare_;
};
