#include "app/window/audio_output.hpp"

#include <SDL.h>

#include <algorithm>
#include <thread>

namespace {

constexpr size_t FADE_SAMPLES = AudioOutput::RATE_HZ / 200;  // 5 ms

constexpr AudioOutput::Clock::duration samples_duration(uint64_t sample_count) {
    return std::chrono::duration_cast<AudioOutput::Clock::duration>(
        std::chrono::duration<double>(static_cast<double>(sample_count) / AudioOutput::RATE_HZ));
}

class SdlAudioOutput final : public AudioOutput {
public:
    SdlAudioOutput(Wakeup& wakeup, RunStats& stats) : AudioOutput(wakeup, stats, Clock::duration::zero()) {}
    ~SdlAudioOutput() override { SdlAudioOutput::stop(); }

    // False when there is no device to open; SDL_GetError says why.
    bool open_and_start() {
        SDL_AudioSpec wanted = {};
        wanted.freq = RATE_HZ;
        wanted.format = AUDIO_F32SYS;
        wanted.channels = 1;
        wanted.samples = PERIOD_SAMPLES;
        wanted.callback = &SdlAudioOutput::callback;
        wanted.userdata = this;
        // No changes allowed: SDL converts to whatever the device itself wants.
        device_ = SDL_OpenAudioDevice(nullptr, 0, &wanted, &spec_, 0);
        if (device_ == 0) {
            return false;
        }
        set_device_delay(samples_duration(spec_.samples));
        SDL_PauseAudioDevice(device_, 0);
        return true;
    }

    std::string description() const override {
        return std::string("SDL audio driver '") + SDL_GetCurrentAudioDriver() + "', " + std::to_string(spec_.freq) +
               " Hz, periods of " + std::to_string(spec_.samples) +
               " samples; a sample is taken to be heard one period after its period was handed over";
    }

protected:
    void stop() override {
        if (device_ != 0) {
            SDL_CloseAudioDevice(device_);
            device_ = 0;
        }
    }

private:
    static void callback(void* self, Uint8* stream, int byte_count) {
        static_cast<SdlAudioOutput*>(self)->take(reinterpret_cast<float*>(stream),
                                                 static_cast<size_t>(byte_count) / sizeof(float));
    }

    SDL_AudioDeviceID device_ = 0;
    SDL_AudioSpec spec_ = {};
};

// No audio device: a thread takes a period at a time by the system's steady clock.
class SilentAudioOutput final : public AudioOutput {
public:
    SilentAudioOutput(Wakeup& wakeup, RunStats& stats)
        : AudioOutput(wakeup, stats, Clock::duration::zero()), thread_([this] { run(); }) {}
    ~SilentAudioOutput() override { SilentAudioOutput::stop(); }

    std::string description() const override {
        return "no audio device: silent, paced by the system clock; a sample counts as heard when its period is taken";
    }

protected:
    void stop() override {
        stopping_.store(true);
        if (thread_.joinable()) {
            thread_.join();
        }
    }

private:
    void run() {
        std::vector<float> period(PERIOD_SAMPLES);
        Clock::time_point due = Clock::now();
        while (!stopping_.load()) {
            due += samples_duration(PERIOD_SAMPLES);
            std::this_thread::sleep_until(due);
            // Woken late, it goes on a period from now, as a device thread would, instead of
            // taking the missed periods at once, which no emulation running a period and a half
            // ahead could fill.
            due = std::max(due, Clock::now());
            take(period.data(), period.size());
        }
    }

    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

}  // namespace

std::unique_ptr<AudioOutput> AudioOutput::open(Wakeup& wakeup, RunStats& stats, std::string& warning) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {
        auto output = std::make_unique<SdlAudioOutput>(wakeup, stats);
        if (output->open_and_start()) {
            return output;
        }
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    warning = std::string("no audio device (") + SDL_GetError() + "): running silent";
    return std::make_unique<SilentAudioOutput>(wakeup, stats);
}

AudioOutput::AudioOutput(Wakeup& wakeup, RunStats& stats, Clock::duration device_delay)
    : wakeup_(wakeup), stats_(stats), device_delay_(device_delay) {}

bool AudioOutput::push(const std::vector<float>& samples) {
    const uint64_t pushed = pushed_.load(std::memory_order_relaxed);
    if (pushed + samples.size() - taken_.load(std::memory_order_acquire) > QUEUE_SAMPLES) {
        return false;
    }
    for (size_t i = 0; i < samples.size(); ++i) {
        queue_[(pushed + i) % QUEUE_SAMPLES] = samples[i];
    }
    pushed_.store(pushed + samples.size(), std::memory_order_release);
    return true;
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
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void AudioOutput::fade_out_and_stop() {
    fading_.store(true, std::memory_order_release);
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(100);
    while (!silent_.load(std::memory_order_acquire) && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    stop();
}

void AudioOutput::take(float* output, size_t count) {
    const Clock::time_point now = Clock::now();
    const uint64_t first = taken_.load(std::memory_order_relaxed);
    const uint64_t available = pushed_.load(std::memory_order_acquire) - first;
    const size_t from_queue = static_cast<size_t>(std::min<uint64_t>(available, count));
    for (size_t i = 0; i < count; ++i) {
        if (i < from_queue) {
            last_level_ = queue_[(first + i) % QUEUE_SAMPLES];
        }
        output[i] = last_level_;
    }
    if (fading_.load(std::memory_order_acquire)) {
        for (size_t i = 0; i < count; ++i) {
            fade_gain_ = std::max(0.0f, fade_gain_ - 1.0f / FADE_SAMPLES);
            output[i] *= fade_gain_;
        }
        silent_.store(fade_gain_ == 0.0f, std::memory_order_release);
    }
    taken_.store(first + from_queue, std::memory_order_release);
    {
        const std::lock_guard lock(timing_mutex_);
        period_taken_at_ = now;
        period_first_sample_ = first;
        while (!watches_.empty() && watches_.front().sample_index < first + from_queue) {
            const Watch& watch = watches_.front();
            const Clock::time_point heard = now + device_delay_ + samples_duration(watch.sample_index - first);
            stats_.key_heard(heard - watch.key_arrived, watch.emulated_seconds);
            watches_.pop_front();
        }
    }
    // Before the first sample and after the last, an empty queue is no underrun.
    const bool underrun = from_queue < count && first > 0 && !finished_.load(std::memory_order_acquire) &&
                          !fading_.load(std::memory_order_acquire);
    stats_.audio_period(now, underrun);
    wakeup_.notify();
}
