// The keeping of the audio device and the clock thread: opening it, pausing or parking it while
// idle, losing it when its sound server goes, and the silent clock that takes over meanwhile.
#include "app/window/audio_output.hpp"

#include "app/window/audio_output_time.hpp"
#include "app/window/thread_priority.hpp"

#include <algorithm>

namespace {

using namespace std::chrono_literals;

constexpr auto LOOK_FOR_DEVICE_EVERY = 1s;
constexpr auto LOOK_AT_DEVICE_EVERY = 100ms;
constexpr const char* SILENT_CLOCK =
    "no audio device: silent, paced by the system clock; a sample counts as heard when its period is taken";

}  // namespace

AudioOutput::AudioOutput(Wakeup& wakeup, RunStats& stats, Say say)
    : wakeup_(wakeup), stats_(stats), say_(std::move(say)) {
    std::string error;
    if (!open_device(error)) {
        say_("no audio device (" + error + "): running silent");
        use_clock(SILENT_CLOCK, Clock::duration::zero());
    }
    clock_thread_ = std::thread([this] { run_clock(); });
}

AudioOutput::~AudioOutput() {
    {
        const std::lock_guard lock(state_mutex_);
        stopping_ = true;
    }
    state_changed_.notify_all();
    if (clock_thread_.joinable()) {
        clock_thread_.join();
    }
}

bool AudioOutput::open_device(std::string& error) {
    device_ = open_audio_device(
        RATE_HZ, PERIOD_SAMPLES, [this](const AudioDevice::Period& period) { take_from_device(period); },
        error);
    if (!device_) {
        return false;
    }
    use_clock(device_->description() +
                  (device_->can_restart() ? std::string("; a sample is taken to be heard when the server's latency says")
                                          : "; a sample is taken to be heard " +
                                                std::to_string(device_->delay_samples()) +
                                                " samples after its period was asked for"),
              samples_duration(device_->delay_samples()));
    device_parks_.store(device_->may_wait_in_callback());
    device_pauses_.store(device_->pauses_while_idle());
    device_restarts_.store(device_->can_restart());
    device_restart_lead_samples_.store(device_->restart_lead_samples());
    device_is_clock_.store(true);
    return true;
}

void AudioOutput::use_clock(const std::string& description, Clock::duration delay) {
    {
        const std::lock_guard lock(timing_mutex_);
        device_delay_ = delay;
    }
    stats_.set_audio_description(description);
}

void AudioOutput::run_clock() {
    // The silent clock paces the machine as the device does: it too should not be woken late.
    request_real_time_priority();
    std::vector<float> period(PERIOD_SAMPLES);
    Clock::time_point due = Clock::now();
    Clock::time_point next_look_for_device = due + LOOK_FOR_DEVICE_EVERY;
    std::unique_lock lock(state_mutex_);
    while (!stopping_) {
        if (device_ && device_paused_ && parked_ != device_inactive_) {
            // Paused and resumed here, not on the device's thread, which may be the sound
            // server's and must not wait for the device's locks.
            device_inactive_ = parked_;
            device_paused_ = parked_;
            lock.unlock();
            device_inactive_ ? device_->pause() : device_->resume();
            lock.lock();
            continue;
        }
        if (device_ && !parked_) {
            if (restart_wanted_) {
                restart_wanted_ = false;
                // The device's thread may wait for this lock while the device is restarted.
                lock.unlock();
                device_->restart();
                lock.lock();
                continue;
            }
            state_changed_.wait_for(lock, LOOK_AT_DEVICE_EVERY,
                                    [this] { return stopping_ || parked_ || restart_wanted_; });
            due = Clock::now();
            if (!stopping_ && !parked_ && !restart_wanted_ && device_->lost()) {
                lose_device(lock);
                next_look_for_device = due + LOOK_FOR_DEVICE_EVERY;
            }
            continue;
        }
        // No device, or the device parked: this is the clock. Woken late, it goes on from now, as
        // a device thread would, instead of taking the missed periods at once, which no machine
        // running a little ahead could fill.
        due = std::max(due, Clock::now());
        const bool idle = idle_.load();
        const size_t count = idle ? IDLE_STEP_SAMPLES : PERIOD_SAMPLES;
        if (idle) {
            // Under the lock: the device cannot be unparked in the middle of the step.
            take_idle_step(count);
        } else {
            lock.unlock();
            take(period.data(), period.size(), std::nullopt, false);
            lock.lock();
        }
        due += samples_duration(count);
        const bool changed = state_changed_.wait_until(
            lock, due, [&] { return stopping_ || idle_.load() != idle || (device_ && !parked_); });
        if (changed) {
            due = Clock::now();  // the other way of taking starts now
            continue;
        }
        if (device_ && device_->lost()) {  // a paused device's server can go too
            lose_device(lock);
            next_look_for_device = due + LOOK_FOR_DEVICE_EVERY;
            continue;
        }
        if (!device_ && due >= next_look_for_device && !fading_.load()) {
            next_look_for_device = due + LOOK_FOR_DEVICE_EVERY;
            std::string error;
            lock.unlock();
            const bool opened = open_device(error);
            lock.lock();
            if (opened) {
                say_("the sound is back (" + device_->description() + ")");
            }
        }
    }
    device_is_clock_.store(false);
    parked_ = false;
    lock.unlock();
    state_changed_.notify_all();
    device_.reset();
}

void AudioOutput::lose_device(std::unique_lock<std::mutex>& lock) {
    const std::string lost = device_->description();
    device_is_clock_.store(false);
    parked_ = false;
    device_paused_ = false;
    device_inactive_ = false;
    restart_wanted_ = false;
    state_changed_.notify_all();
    // SDL waits for the device's thread, which may wait for this lock.
    lock.unlock();
    device_.reset();
    lock.lock();
    say_("the sound went away (" + lost + "): going on silent, looking for it again every second");
    use_clock(SILENT_CLOCK, Clock::duration::zero());
}

bool AudioOutput::pause_device() {
    {
        const std::lock_guard lock(state_mutex_);
        if (parked_) {
            return true;  // asked for again before the clock thread paused it
        }
        if (!idle_.load() || stopping_ || !device_is_clock_.load() || restart_wanted_) {
            return false;
        }
        parked_ = true;
        device_paused_ = true;
        periods_paused_ = true;
    }
    state_changed_.notify_all();
    return true;
}

void AudioOutput::park_device() {
    std::unique_lock lock(state_mutex_);
    if (!idle_.load() || stopping_ || !device_is_clock_.load()) {
        return;
    }
    // What the device holds plays out; then the sound server plays silence of its own, as the
    // queue would.
    parked_ = true;
    state_changed_.notify_all();
    state_changed_.wait(lock, [this] { return !parked_ || stopping_; });
    parked_ = false;
    periods_paused_ = true;
}
