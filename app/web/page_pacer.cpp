#include "app/web/page_pacer.hpp"

#include "platform/host/clock.hpp"
#include "platform/host/vga_scanout.hpp"

#include <emscripten.h>

#include <algorithm>

// The page's side (app/web/site/facetalk.js). Pointers are into the wasm memory and valid only
// during the call.
// clang-format off
EM_JS(void, page_samples, (const float* samples, int count, double first_index, int slip), {
    Module.page.samples(HEAPF32.subarray(samples >> 2, (samples >> 2) + count), first_index, slip !== 0);
});
// The run is over: what the worklet holds is its last sound, and nothing follows.
EM_JS(void, page_ended, (), { Module.page.ended(); });
EM_JS(void, page_answer, (double heard_at_sample), { Module.page.answer(heard_at_sample); });
// Suspends the machine until the page calls Module.page.wake (a worklet report, a key).
EM_JS(void, page_wait, (), {
    Asyncify.handleSleep(function(wakeUp) { Module.page.sleeping(wakeUp); });
});
// clang-format on

namespace {

constexpr size_t CHUNK_SAMPLES = 256;
// A key's answer after a slip is played the moment it arrives: it goes over with enough behind
// it to cover what the page does next (the scan-out of the frames that come with it).
constexpr size_t ANSWER_CHUNK_SAMPLES = 768;

// A key pressed when the speaker has been still this long finds the program waiting for it: its
// answer's delay is measured.
constexpr uint64_t IDLE_BEFORE_MEASURED_KEY_CLOCKS = PIT_CLOCK_HZ / 20;
// What the synthesis makes this long after the speaker's last change has died away through the
// DC blocker to below 1e-4 of full scale (-80 dB), so the worklet may drop it unheard.
constexpr uint64_t DECAYED_AFTER_CLOCKS = PIT_CLOCK_HZ * 15 / 100;

}  // namespace

PagePacer::PagePacer(Machine& machine, uint64_t lead_samples, PageFrames& frames)
    : machine_(machine),
      lead_samples_(lead_samples),
      screen_watch_(machine, vga_frame_number(machine.now()) + 1, [this, &frames](uint64_t clock_count, bool) {
          frames.push(SpeakerAudio::sample_heard_at(clock_count), clock_count, machine_.vga);
      }) {
    machine_.pacer = this;
    audio_.on_line_change = [this](const SpeakerTransition& transition) { on_line_change(transition); };
}

PagePacer::~PagePacer() { machine_.pacer = nullptr; }

bool PagePacer::played_up_to(uint64_t sample_index) {
    played_ = std::max(played_, sample_index);
    // Woken only once half the lead is played: each wake costs the page more than the
    // emulation it does, and half the lead still rides out its hiccups.
    return SpeakerAudio::clock_covered_by(played_ + lead_samples_ / 2) > machine_.now();
}

void PagePacer::keys(std::vector<KeyAction> actions) {
    if (!actions.empty()) {
        keys_.push_back(std::move(actions));
    }
}

uint64_t PagePacer::permit(Machine& machine, uint64_t wanted_clock_count) {
    for (;;) {
        render_sound(false);
        if (take_keys()) {
            // A stroke is due now: one clock's step, so that the machine takes it before moving on.
            return std::min(wanted_clock_count, machine.now() + 1);
        }
        const uint64_t allowed = SpeakerAudio::clock_covered_by(played_ + lead_samples_);
        if (allowed > machine.now()) {
            return std::min(wanted_clock_count, allowed);
        }
        render_sound(true);
        page_wait();
    }
}

void PagePacer::finish() {
    render_sound(true);
    page_ended();
    screen_watch_.look_now();
}

bool PagePacer::take_keys() {
    if (keys_.empty()) {
        return false;
    }
    const uint64_t now = machine_.now();
    // What arrived since the machine last moved on happens at one moment.
    KeyStroke stroke{now, {}};
    bool typed = false;
    for (const std::vector<KeyAction>& actions : keys_) {
        for (const KeyAction& action : actions) {
            typed = typed ||
                    (action.kind == KeyAction::Kind::press && (action.bios_word || !is_shift_or_lock_key(action.key)));
            stroke.actions.push_back(action);
        }
    }
    keys_.clear();
    machine_.keyboard.queue(std::move(stroke));
    if (!typed) {
        return true;
    }
    const auto last_change_clock = audio_.last_change_clock();
    // The oldest sample the worklet still holds is the one it plays next.
    const bool queue_silent =
        !last_change_clock || SpeakerAudio::clock_covered_by(played_) > *last_change_clock + DECAYED_AFTER_CLOCKS;
    if (queue_silent) {
        // Everything up to now is handed over; the next samples start at the key.
        render_sound(true);
        slip_ = true;
        played_ = std::max(played_, rendered_count_);
    }
    if (!last_change_clock || now - *last_change_clock > IDLE_BEFORE_MEASURED_KEY_CLOCKS) {
        answer_awaited_ = true;
    }
    return true;
}

void PagePacer::render_sound(bool hand_over) {
    audio_.render_until(machine_.now(), samples_);
    // Handed over in chunks of a few render quanta: a message per timer tick would keep the
    // page's thread busy with messages alone.
    if (samples_.empty() || (!hand_over && samples_.size() < (slip_ ? ANSWER_CHUNK_SAMPLES : CHUNK_SAMPLES))) {
        return;
    }
    page_samples(samples_.data(), static_cast<int>(samples_.size()), static_cast<double>(rendered_count_),
                 slip_ ? 1 : 0);
    rendered_count_ += samples_.size();
    samples_.clear();
    slip_ = false;
}

void PagePacer::on_line_change(const SpeakerTransition& transition) {
    if (answer_awaited_) {
        page_answer(static_cast<double>(SpeakerAudio::sample_heard_at(transition.clock_count)));
        answer_awaited_ = false;
    }
}
