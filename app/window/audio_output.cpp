#include "app/window/audio_output.hpp"

#include "app/window/sdl_audio_device.hpp"
#include "app/window/thread_priority.hpp"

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
constexpr auto LOOK_FOR_DEVICE_EVERY = 1s;
constexpr auto LOOK_AT_DEVICE_EVERY = 100ms;
constexpr const char* SILENT_CLOCK =
    "no audio device: silent, paced by the system clock; a sample counts as heard when its period is taken";

constexpr AudioOutput::Clock::duration samples_duration(uint64_t sample_count) {
    return std::chrono::duration_cast<AudioOutput::Clock::duration>(
        std::chrono::duration<double>(static_cast<double>(sample_count) / AudioOutput::RATE_HZ));
}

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
        const std::lock_guard lock(stop_mutex_);
        stopping_ = true;
    }
    stop_requested_.notify_all();
    if (clock_thread_.joinable()) {
        clock_thread_.join();
    }
}

bool AudioOutput::open_device(std::string& error) {
    device_ = SdlAudioDevice::open(
        RATE_HZ, PERIOD_SAMPLES, [this](float* output, size_t count) { take_from_device(output, count); }, error);
    if (!device_) {
        return false;
    }
    use_clock(device_->description() + "; a sample is taken to be heard " + std::to_string(device_->delay_samples()) +
                  " samples after its period was asked for",
              samples_duration(device_->delay_samples()));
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
    std::unique_lock stop_lock(stop_mutex_);
    while (!stopping_) {
        if (device_) {
            stop_requested_.wait_for(stop_lock, LOOK_AT_DEVICE_EVERY, [this] { return stopping_; });
            if (!device_->lost()) {
                continue;
            }
            const std::string lost = device_->description();
            device_is_clock_.store(false);
            device_.reset();
            say_("the sound went away (" + lost + "): going on silent, looking for it again every second");
            use_clock(SILENT_CLOCK, Clock::duration::zero());
            due = Clock::now();
            next_look_for_device = due + LOOK_FOR_DEVICE_EVERY;
            continue;
        }
        due += samples_duration(PERIOD_SAMPLES);
        if (stop_requested_.wait_until(stop_lock, due, [this] { return stopping_; })) {
            break;
        }
        // Woken late, it goes on a period from now, as a device thread would, instead of taking
        // the missed periods at once, which no machine running a little ahead could fill.
        due = std::max(due, Clock::now());
        take(period.data(), period.size());
        if (due >= next_look_for_device && !fading_.load()) {
            next_look_for_device = due + LOOK_FOR_DEVICE_EVERY;
            std::string error;
            if (open_device(error)) {
                say_("the sound is back (" + device_->description() + ")");
            }
        }
    }
    device_is_clock_.store(false);
    device_.reset();
}

bool AudioOutput::push(const std::vector<float>& samples) {
    const uint64_t pushed = pushed_.load();
    if (pushed + samples.size() - taken_.load() > QUEUE_SAMPLES) {
        return false;
    }
    for (size_t i = 0; i < samples.size(); ++i) {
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

void AudioOutput::drain(Clock::duration longest) const {
    const Clock::time_point deadline = Clock::now() + longest;
    while (taken_sample_count() < pushed_sample_count() && Clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
    }
}

void AudioOutput::fade_out_and_stop() {
    fading_.store(true);
    const Clock::time_point deadline = Clock::now() + 100ms;
    while (!silent_.load() && Clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
    }
    {
        const std::lock_guard lock(stop_mutex_);
        stopping_ = true;
    }
    stop_requested_.notify_all();
    if (clock_thread_.joinable()) {
        clock_thread_.join();
    }
}

void AudioOutput::take_from_device(float* output, size_t count) {
    if (device_is_clock_.load()) {
        take(output, count);
    } else {
        // A device that has gone, still called by SDL's timer, or one not yet the clock.
        std::fill(output, output + count, 0.0f);
    }
}

void AudioOutput::take(float* output, size_t count) {
    const Clock::time_point asked = Clock::now();
    const uint64_t first = taken_.load();
    const uint64_t wanted = first + count;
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
    const double missing_samples = static_cast<double>(count - std::min<uint64_t>(available, count));
    decaying_shortfall_samples_ = std::max(missing_samples, decaying_shortfall_samples_ * JITTER_DECAY_PER_PERIOD);
    jitter_samples_.store(static_cast<uint64_t>(std::ceil(decaying_shortfall_samples_)));

    const size_t from_queue = static_cast<size_t>(std::min<uint64_t>(available, count));
    for (size_t i = 0; i < count; ++i) {
        if (i < from_queue) {
            last_level_ = queue_[(first + i) % QUEUE_SAMPLES];
        }
        output[i] = last_level_;
    }
    if (fading_.load()) {
        for (size_t i = 0; i < count; ++i) {
            fade_gain_ = std::max(0.0f, fade_gain_ - 1.0f / FADE_SAMPLES);
            output[i] *= fade_gain_;
        }
        silent_.store(fade_gain_ == 0.0f);
    }
    taken_.store(first + from_queue);
    {
        const std::lock_guard lock(timing_mutex_);
        period_taken_at_ = asked;
        period_first_sample_ = first;
        while (!watches_.empty() && watches_.front().sample_index < first + from_queue) {
            const Watch& watch = watches_.front();
            const Clock::time_point heard = asked + device_delay_ + samples_duration(watch.sample_index - first);
            stats_.key_heard(heard - watch.key_arrived, watch.emulated_seconds);
            watches_.pop_front();
        }
    }
    // Before the first sample and after the last, an empty queue is no underrun.
    const bool underrun = from_queue < count && first > 0 && !finished_.load() && !fading_.load();
    stats_.audio_period(asked, underrun, Clock::now() - asked);
    wakeup_.notify();
}
