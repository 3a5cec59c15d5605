/*
 * Queues copies of the VGA state and turns the latest due one into RGBA on request. take_due looks
 * from the front, so frames must be pushed in order of heard_at_sample.
 */
#include "app/web/page_frames.hpp"

#include "platform/host/vga_scanout.hpp"

void PageFrames::push(uint64_t heard_at_sample, uint64_t clock_count, const Vga& vga) {
    if (waiting_.size() == MOST_FRAMES_WAITING) {
        waiting_.pop_front();
    }
    // A copy, because the emulated VGA goes on changing while the frame waits.
    waiting_.push_back({heard_at_sample, clock_count, std::make_unique<Vga>(vga)});
}

const uint8_t* PageFrames::take_due(uint64_t heard_sample) {
    if (waiting_.empty() || waiting_.front().heard_at_sample > heard_sample) {
        return nullptr;
    }
    // With frames at 100, 200 and 300 and sample 250 heard, this drops 100, leaves 200 to be shown
    // and keeps 300.
    while (waiting_.size() > 1 && waiting_[1].heard_at_sample <= heard_sample) {
        waiting_.pop_front();
    }
    image_ = vga_scanout(*waiting_.front().vga, waiting_.front().clock_count);
    waiting_.pop_front();
    // As a canvas takes it.
    rgba_.resize(image_.rgb.size() / 3 * 4);
    for (size_t from = 0, to = 0; from < image_.rgb.size(); from += 3, to += 4) {
        rgba_[to] = image_.rgb[from];
        rgba_[to + 1] = image_.rgb[from + 1];
        rgba_[to + 2] = image_.rgb[from + 2];
        rgba_[to + 3] = 0xFF;
    }
    return rgba_.data();
}
