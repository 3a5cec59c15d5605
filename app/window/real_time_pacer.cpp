#include "app/window/real_time_pacer.hpp"

#include "platform/host/clock.hpp"
#include "platform/host/vga_scanout.hpp"

#include <algorithm>

namespace {

// A key counts for the latency only when the speaker has been still this long: the program is
// waiting for a key, not still speaking the last one.
constexpr uint64_t QUIET_BEFORE_MEASURED_KEY_CLOCKS = PIT_CLOCK_HZ / 20;
// The speaker counts as sounding this long after its last change. Shorter than the quiet before a
// measured key: by the time such a key comes, the machine is back to the short lead.
constexpr uint64_t SOUNDING_AFTER_CHANGE_CLOCKS = PIT_CLOCK_HZ / 50;
// Idle: the speaker still and no key typed for this long.
constexpr uint64_t IDLE_AFTER_CLOCKS = PIT_CLOCK_HZ / 5;
// The longest sleep while waiting for the device; it notifies long before in a normal run.
constexpr auto LONGEST_WAIT = std::chrono::milliseconds(100);

}  // namespace

RealTimePacer::RealTimePacer(Machine& machine, AudioOutput& output, Wakeup& wakeup, PacerInbox& inbox,
                             ScreenFrames& frames)
    : machine_(machine),
      output_(output),
      wakeup_(wakeup),
      inbox_(inbox),
      frames_(frames),
      audio_(machine.speaker),
      screen_watch_(machine, vga_frame_number(machine.now()) + 1, [this](uint64_t clock_count, bool vga_changed) {
          if (const uint32_t rows = changed_rows_.look(machine_.vga, clock_count, vga_changed); rows != 0) {
              frames_.push(clock_count, machine_.vga, rows);
          }
      }) {
    machine_.pacer = this;
    audio_.on_line_change = [this](const SpeakerTransition& transition) { on_speaker_change(transition); };
}

RealTimePacer::~RealTimePacer() { machine_.pacer = nullptr; }

uint64_t RealTimePacer::permit(Machine& machine, uint64_t wanted_clock_count) {
    for (;;) {
        // Read before looking, so that a notification in between is not slept through.
        const uint64_t generation = wakeup_.generation();
        render_sound();
        if (take_input()) {
            // A stroke is due now: one clock's step, so that the machine takes it before moving on.
            return std::min(wanted_clock_count, machine.now() + 1);
        }
        output_.set_idle(idle());
        const uint64_t allowed = SpeakerAudio::clock_covered_by(
            std::max(output_.demanded_sample_count(), output_.taken_sample_count() + lead_samples()));
        if (allowed > machine.now()) {
            return std::min(wanted_clock_count, allowed);
        }
        wakeup_.wait(generation, std::chrono::steady_clock::now() + LONGEST_WAIT);
    }
}

bool RealTimePacer::idle() const {
    const uint64_t last_activity_clock =
        std::max(audio_.last_change_clock().value_or(0), last_stroke_clock_.value_or(0));
    return machine_.now() - last_activity_clock >= IDLE_AFTER_CLOCKS;
}

uint64_t RealTimePacer::lead_samples() const {
    if (output_.idle()) {
        return AudioOutput::IDLE_LEAD_SAMPLES;
    }
    if (const auto last_change_clock = audio_.last_change_clock();
        last_change_clock && machine_.now() - *last_change_clock < SOUNDING_AFTER_CHANGE_CLOCKS) {
        return SPEAKING_LEAD_SAMPLES;
    }
    return std::min(output_.jitter_samples(), LONGEST_QUIET_LEAD_SAMPLES);
}

void RealTimePacer::finish() {
    render_sound();
    screen_watch_.look_now();
    output_.finish();
}

bool RealTimePacer::take_input() {
    if (inbox_.stop_requested()) {
        throw RunStopped();
    }
    const uint64_t now = machine_.now();
    bool queued = false;
    for (KeyEvent& event : inbox_.take()) {
        // Before the stroke: the stillness queued ahead is skipped, so the key is heard at once.
        output_.key_typed();
        last_stroke_clock_ = now;
        // Only a key that makes a character can start the sound to measure; Shift cannot.
        const bool typing = std::any_of(event.actions.begin(), event.actions.end(), [](const KeyAction& action) {
            return action.kind == KeyAction::Kind::press && !is_shift_or_lock_key(action.key);
        });
        machine_.keyboard.queue({now, std::move(event.actions)});
        queued = true;
        const auto last_change_clock = audio_.last_change_clock();
        const bool speaker_quiet = !last_change_clock || now - *last_change_clock > QUIET_BEFORE_MEASURED_KEY_CLOCKS;
        if (typing && speaker_quiet && !awaited_sound_) {
            awaited_sound_ = AwaitedSound{now, event.arrived};
        }
    }
    return queued;
}

void RealTimePacer::render_sound() {
    samples_.clear();
    audio_.render_until(machine_.now(), samples_);
    if (!samples_.empty()) {
        output_.push(samples_);
    }
}

void RealTimePacer::on_speaker_change(const SpeakerTransition& transition) {
    if (awaited_sound_ && transition.clock_count >= awaited_sound_->stroke_clock) {
        output_.watch_for_sample(SpeakerAudio::sample_heard_at(transition.clock_count), awaited_sound_->key_arrived,
                                 seconds_from_clock_count(transition.clock_count - awaited_sound_->stroke_clock));
        awaited_sound_.reset();
    }
}
