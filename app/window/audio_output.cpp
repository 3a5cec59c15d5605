#include "app/window/audio_output.hpp"

#include "app/window/audio_output_time.hpp"

#include <algorithm>
#include <cmath>

namespace {

using namespace std::chrono_literals;

constexpr size_t FADE_SAMPLES = AudioOutput::RATE_HZ / 200;  // 5 ms
// The longest the device waits for the machine to cover its period: beyond it the period goes
// out short (an underrun) rather than late, which would starve the sound server too.
constexpr auto LONGEST_FILL_WAIT = 2ms;
// The jitter forgets a short period over about two seconds.
constexpr double JITTER_DECAY_PER_PERIOD = 0.998;
// Below this a sample is silence (-100 dB): where the idle queue is skipped and a device parks,
// without a click.
constexpr float SILENCE_LEVEL = 1e-5f;
// A sample that differs from the one before by more than this moves: the speaker was driven. A
// still speaker's level only fades, through the 10 Hz DC blocker: by at most 1.3e-3 of full scale
// a sample.
constexpr float MOVING_STEP = 2e-3f;
// Stillness this long is no pause inside an utterance (the longest measured is 14.3 ms): what the
// device holds of it may be dropped when a key comes.
constexpr uint64_t STILL_BEFORE_DROP_SAMPLES = AudioOutput::RATE_HZ / 50;
// Where the device dropped a stillness, its level meets what follows over this many samples.
constexpr size_t SEAM_SAMPLES = AudioOutput::RATE_HZ / 1000;

}  // namespace

bool AudioOutput::push(const std::vector<float>& samples) {
    const uint64_t pushed = pushed_.load();
    if (pushed + samples.size() - taken_.load() > QUEUE_SAMPLES) {
        return false;
    }
    for (size_t i = 0; i < samples.size(); ++i) {
        if (std::fabs(samples[i] - last_pushed_level_) > MOVING_STEP) {
            last_moving_pushed_ = pushed + i;
        }
        last_pushed_level_ = samples[i];
        queue_[(pushed + i) % QUEUE_SAMPLES] = samples[i];
    }
    pushed_.store(pushed + samples.size());
    if (device_waiting_.load()) {
        { const std::lock_guard lock(fill_mutex_); }
        filled_.notify_one();
    }
    return true;
}

void AudioOutput::finish() {
    finished_.store(true);
    { const std::lock_guard lock(fill_mutex_); }
    filled_.notify_one();
}

void AudioOutput::watch_for_sample(uint64_t index, Clock::time_point key_arrived, double emulated_seconds) {
    const std::lock_guard lock(timing_mutex_);
    watches_.push_back({index, key_arrived, emulated_seconds});
}

AudioOutput::Clock::time_point AudioOutput::heard_time(uint64_t sample_index) const {
    const std::lock_guard lock(timing_mutex_);
    const auto ahead = static_cast<double>(sample_index) - static_cast<double>(period_first_sample_);
    return period_taken_at_ + device_delay_ +
           std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(ahead / RATE_HZ));
}

uint64_t AudioOutput::heard_now_locked() const {
    // Before the last period's first sample is heard (a device asked for several at once), an
    // earlier one is.
    const double heard_seconds =
        std::chrono::duration<double>(Clock::now() - period_taken_at_ - device_delay_).count();
    return static_cast<uint64_t>(std::max(0.0, static_cast<double>(period_first_sample_) + heard_seconds * RATE_HZ));
}

bool AudioOutput::skipped(uint64_t sample_index) const {
    const std::lock_guard lock(timing_mutex_);
    return sample_index >= skipped_from_ && sample_index < skipped_to_;
}

void AudioOutput::drain(Clock::duration longest) const {
    const Clock::time_point deadline = Clock::now() + longest;
    while (taken_sample_count() < pushed_sample_count() && Clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
    }
}

void AudioOutput::fade_out_and_stop() {
    fading_.store(true);
    set_idle(false);
    const Clock::time_point deadline = Clock::now() + 100ms;
    while (!silent_.load() && Clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
    }
    {
        const std::lock_guard lock(state_mutex_);
        stopping_ = true;
    }
    state_changed_.notify_all();
    if (clock_thread_.joinable()) {
        clock_thread_.join();
    }
}

void AudioOutput::set_idle(bool idle) {
    if (idle_.load() == idle) {
        return;
    }
    {
        const std::lock_guard lock(state_mutex_);
        if (!idle) {
            // A sound server starting a parked device's stream again loses the first
            // milliseconds it is given (its sink takes back what it had mixed ahead without it,
            // and mixes again from now): a period of the silence stays to be lost instead. A paused
            // device's first period after it resumes goes out whole.
            const uint64_t kept_samples = parked_ && !device_paused_ ? PERIOD_SAMPLES : 0;
            skip_to_.store(pushed_.load() - std::min<uint64_t>(pushed_.load(), kept_samples));
            parked_ = false;
        }
        idle_.store(idle);
    }
    state_changed_.notify_all();
}

void AudioOutput::key_typed() {
    bool resumes = false;
    {
        const std::lock_guard lock(state_mutex_);
        resumes = parked_ && device_paused_;
    }
    set_idle(false);
    if (resumes) {
        return;  // a paused device drops what it held as it resumes
    }
    // The emulation thread's own view: the speaker has been still a while. Whether what the
    // device holds is all of that stillness is the device's thread's to tell (skip_unheard).
    if (!device_restarts_.load() || pushed_.load() - last_moving_pushed_ < STILL_BEFORE_DROP_SAMPLES) {
        return;
    }
    {
        const std::lock_guard lock(state_mutex_);
        restart_wanted_ = true;
    }
    state_changed_.notify_all();
}

void AudioOutput::take_from_device(const AudioDevice::Period& period) {
    const auto fill_silence = [&period] { std::fill(period.samples, period.samples + period.count, 0.0f); };
    if (!device_is_clock_.load()) {
        // A device that has gone, still called by SDL's timer, or one not yet the clock.
        fill_silence();
        return;
    }
    const bool still = idle_.load() && std::fabs(last_level_) < SILENCE_LEVEL;
    if (still && device_pauses_.load() && pause_device()) {
        fill_silence();
        return;
    }
    if (still && device_parks_.load()) {
        park_device();
        if (!device_is_clock_.load()) {
            fill_silence();
            return;
        }
    }
    take(period.samples, period.count, samples_duration(period.delay_samples), period.restarts);
}

uint64_t AudioOutput::skip_unheard(uint64_t first, bool restarts, Clock::duration first_delay) {
    const uint64_t skip_to = skip_to_.exchange(0);
    uint64_t skipped = first;
    const uint64_t end = std::min(skip_to, pushed_.load());
    while (skipped < end && std::fabs(queue_[skipped % QUEUE_SAMPLES]) < SILENCE_LEVEL) {
        ++skipped;
    }
    if (skipped == first && !restarts) {
        return first;
    }
    const std::lock_guard lock(timing_mutex_);
    // The clock's last idle step took silence ahead of now: what it took but had not yet
    // played is skipped too.
    uint64_t unheard_from = std::min(first, heard_now_locked());
    if (restarts) {
        // The sink plays what it already took; what the device held after that is dropped.
        const uint64_t sink_took = std::min(
            first, heard_now_locked() + static_cast<uint64_t>(std::chrono::duration<double>(first_delay).count() * RATE_HZ));
        const bool in_queue = sink_took > 0 && pushed_.load() - (sink_took - 1) <= QUEUE_SAMPLES;
        if (in_queue && skipped == first && last_moving_taken_ + STILL_BEFORE_DROP_SAMPLES > sink_took) {
            // Not all still: the key's sound was taken already. When a stillness came before it
            // from before what the sink took on, the rest of that stillness is what was to be
            // dropped: given again from its end. Otherwise from what the sink took on.
            const uint64_t oldest = pushed_.load() - std::min<uint64_t>(pushed_.load(), QUEUE_SAMPLES - 1);
            skipped = first_move_after(std::max(oldest, sink_took - std::min(sink_took, STILL_BEFORE_DROP_SAMPLES)), first);
            if (skipped < sink_took) {
                last_level_ = queue_[(sink_took - 1) % QUEUE_SAMPLES];
                taken_.store(sink_took);
                return sink_took;
            }
        }
        if (in_queue) {
            // A device that loses the first moments of a start (its server's sink takes them
            // back) is given them from the stillness before.
            skipped = std::max(sink_took, skipped - std::min<uint64_t>(skipped, device_restart_lead_samples_.load()));
            seam_level_ = queue_[(sink_took - 1) % QUEUE_SAMPLES];
        }
        unheard_from = sink_took;
    }
    taken_.store(skipped);
    skipped_from_ = unheard_from;
    skipped_to_ = skipped;
    owed_idle_samples_ += skipped_to_ - skipped_from_;
    return skipped;
}

uint64_t AudioOutput::first_move_after(uint64_t from, uint64_t end) const {
    for (uint64_t i = from + 1; i < end; ++i) {
        if (std::fabs(queue_[i % QUEUE_SAMPLES] - queue_[(i - 1) % QUEUE_SAMPLES]) > MOVING_STEP) {
            return i - 1;
        }
    }
    return end;
}

size_t AudioOutput::due_from_queue(size_t count) {
    if (!idle_.load() || owed_idle_samples_ == 0) {
        return count;
    }
    const size_t given_back = static_cast<size_t>(std::min<uint64_t>(owed_idle_samples_, count / 4));
    owed_idle_samples_ -= given_back;
    return count - given_back;
}

void AudioOutput::take_idle_step(size_t count) {
    const Clock::time_point asked = Clock::now();
    const uint64_t first = skip_unheard(taken_.load(), false, Clock::duration::zero());
    const uint64_t from_queue = std::min<uint64_t>(pushed_.load() - first, due_from_queue(count));
    if (from_queue > 0) {
        last_level_ = queue_[(first + from_queue - 1) % QUEUE_SAMPLES];
    }
    taken_.store(first + from_queue);
    period_taken(asked, first, from_queue, std::nullopt);
    periods_paused_ = true;
    wake_emulation_if_low();
}

void AudioOutput::take(float* output, size_t count, std::optional<Clock::duration> delay, bool restarts) {
    const Clock::time_point asked = Clock::now();
    const uint64_t first = skip_unheard(taken_.load(), restarts, delay.value_or(Clock::duration::zero()));
    const size_t wanted_count = due_from_queue(count);
    const uint64_t wanted = first + wanted_count;
    if (pushed_.load() < wanted && !finished_.load() && !fading_.load()) {
        demanded_.store(wanted);
        wakeup_.notify();
        std::unique_lock lock(fill_mutex_);
        device_waiting_.store(true);
        filled_.wait_until(lock, asked + LONGEST_FILL_WAIT,
                           [&] { return pushed_.load() >= wanted || finished_.load(); });
        device_waiting_.store(false);
    }
    const uint64_t available = pushed_.load() - first;
    const double missing_samples =
        static_cast<double>(wanted_count - std::min<uint64_t>(available, wanted_count));
    decaying_shortfall_samples_ = std::max(missing_samples, decaying_shortfall_samples_ * JITTER_DECAY_PER_PERIOD);
    jitter_samples_.store(static_cast<uint64_t>(std::ceil(decaying_shortfall_samples_)));

    const size_t from_queue = static_cast<size_t>(std::min<uint64_t>(available, wanted_count));
    for (size_t i = 0; i < count; ++i) {
        if (i < from_queue) {
            const float level = queue_[(first + i) % QUEUE_SAMPLES];
            if (std::fabs(level - last_level_) > MOVING_STEP) {
                last_moving_taken_ = first + i;
            }
            last_level_ = level;
        }
        output[i] = last_level_;
    }
    if (seam_level_) {
        const float offset = *seam_level_ - output[0];
        for (size_t i = 0; i < std::min(count, SEAM_SAMPLES); ++i) {
            output[i] += offset * static_cast<float>(SEAM_SAMPLES - i) / SEAM_SAMPLES;
        }
        seam_level_.reset();
    }
    if (fading_.load()) {
        for (size_t i = 0; i < count; ++i) {
            fade_gain_ = std::max(0.0f, fade_gain_ - 1.0f / FADE_SAMPLES);
            output[i] *= fade_gain_;
        }
        silent_.store(fade_gain_ == 0.0f);
    }
    taken_.store(first + from_queue);
    period_taken(asked, first, from_queue, delay);
    // Before the first sample and after the last, an empty queue is no underrun.
    const bool underrun = from_queue < wanted_count && first > 0 && !finished_.load() && !fading_.load();
    if (periods_paused_) {
        periods_paused_ = false;
        stats_.audio_resumed();
    }
    stats_.audio_period(asked, underrun, Clock::now() - asked);
    wake_emulation_if_low();
}

void AudioOutput::period_taken(Clock::time_point asked, uint64_t first, uint64_t from_queue,
                               std::optional<Clock::duration> delay) {
    const std::lock_guard lock(timing_mutex_);
    period_taken_at_ = asked;
    if (delay) {
        device_delay_ = *delay;
    }
    period_first_sample_ = first;
    while (!watches_.empty() && watches_.front().sample_index < first + from_queue) {
        const Watch& watch = watches_.front();
        const Clock::time_point heard = asked + device_delay_ + samples_duration(watch.sample_index - first);
        stats_.key_heard(heard - watch.key_arrived, watch.emulated_seconds);
        watches_.pop_front();
    }
}

void AudioOutput::wake_emulation_if_low() {
    if (!idle_.load() || pushed_.load() - taken_.load() < IDLE_LEAD_SAMPLES - IDLE_STEP_SAMPLES / 2) {
        wakeup_.notify();
    }
}
