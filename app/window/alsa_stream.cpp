#include "app/window/alsa_stream.hpp"

#include "app/window/thread_priority.hpp"

#include <cstdarg>
// libasound 1.2.8 declares its thread-local error handler outside its header's C linkage: seen
// here first, it gets it.
extern "C" {
#include <alsa/error.h>
}
#include <alsa/asoundlib.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <future>

namespace {

// What the device is asked to hold, in periods. It costs a key from idleness nothing (the device
// starts afresh then, with a full buffer: the first period is heard as soon as the device takes
// it); it is what carries the sound over a late wake-up anywhere between this thread and the
// sound card.
constexpr uint32_t BUFFER_PERIODS = 6;
// How long the thread waits for room before it looks whether the device is still there.
constexpr int LONGEST_POLL_MS = 250;
// How often a stopped device is looked at: the output looks for a new one every second too.
constexpr auto LOOK_WHILE_STOPPED = std::chrono::seconds(1);
constexpr const char* DEVICE_NAME = "default";

// ALSA says what went wrong on standard error, each time; the program says it once, its own way.
void keep_quiet(const char*, int, const char*, int, const char*, va_list) {}

}  // namespace

std::unique_ptr<AlsaStream> AlsaStream::open(uint32_t rate_hz, uint32_t period_samples, Fill fill,
                                             std::string& error) {
    std::unique_ptr<AlsaStream> stream(new AlsaStream(rate_hz, period_samples, std::move(fill)));
    stream->wake_fd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (stream->wake_fd_ < 0) {
        error = std::string("ALSA: ") + std::strerror(errno);
        return nullptr;
    }
    std::promise<void> opened_promise;
    std::future<void> opened_future = opened_promise.get_future();
    bool opened = false;
    stream->thread_ = std::thread(
        [&error, &opened, &opened_promise, raw = stream.get()] { raw->run(error, opened, opened_promise); });
    opened_future.wait();
    if (!opened) {
        return nullptr;  // the thread has ended; the destructor joins it
    }
    return stream;
}

AlsaStream::AlsaStream(uint32_t rate_hz, uint32_t period_samples, Fill fill)
    : rate_hz_(rate_hz), period_samples_(period_samples), fill_(std::move(fill)), period_(period_samples) {}

AlsaStream::~AlsaStream() {
    want(Wanted::end);
    if (thread_.joinable()) {
        thread_.join();
    }
    if (pcm_ != nullptr) {
        snd_pcm_close(pcm_);
    }
    if (wake_fd_ >= 0) {
        close(wake_fd_);
    }
}

void AlsaStream::want(Wanted wanted) {
    {
        const std::lock_guard lock(mutex_);
        if (wanted_ == Wanted::end) {
            return;
        }
        wanted_ = wanted;
    }
    changed_.notify_all();
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = write(wake_fd_, &one, sizeof one);
}

void AlsaStream::run(std::string& open_error, bool& opened, std::promise<void>& opened_promise) {
    // First, so that the threads the device starts for itself (ALSA's pulse plugin: the client's
    // main loop, which carries every period to the server) are real-time too where granted.
    real_time_ = request_real_time_priority();
    snd_lib_error_set_local(&keep_quiet);
    opened = configure(open_error);
    opened_promise.set_value();
    if (!opened) {
        return;
    }
    bool playing = false;
    while (true) {
        Wanted wanted = Wanted::play;
        {
            std::unique_lock lock(mutex_);
            if (lost_.load()) {
                changed_.wait(lock, [this] { return wanted_ == Wanted::end; });
            }
            wanted = wanted_;
            if (wanted == Wanted::restart) {
                wanted_ = Wanted::play;
            }
        }
        if (wanted == Wanted::end) {
            break;
        }
        if (wanted != Wanted::play && playing) {
            playing = false;
            if (!stop_playing()) {
                continue;
            }
        }
        if (wanted == Wanted::stop) {
            std::unique_lock lock(mutex_);
            if (!changed_.wait_for(lock, LOOK_WHILE_STOPPED, [this] { return wanted_ != Wanted::stop; })) {
                lock.unlock();
                // Stopped, the device is only asked how it is: the pulse plugin says so when its
                // server has gone.
                snd_pcm_sframes_t delay = 0;
                if (snd_pcm_delay(pcm_, &delay) < 0) {
                    lost_.store(true);
                }
            }
            continue;
        }
        if (playing) {
            playing = write_when_room();
        } else {
            playing = start_filled();
        }
    }
    if (pcm_ != nullptr) {
        snd_pcm_drop(pcm_);
    }
}

bool AlsaStream::configure(std::string& error) {
    const auto failed = [&error](const char* what, int result) {
        error = std::string("ALSA: ") + what + ": " + snd_strerror(result);
        return false;
    };
    int result = snd_pcm_open(&pcm_, DEVICE_NAME, SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
    if (result < 0) {
        pcm_ = nullptr;
        return failed("no default device", result);
    }
    device_name_ = snd_pcm_name(pcm_) != nullptr ? snd_pcm_name(pcm_) : DEVICE_NAME;
    snd_pcm_hw_params_t* hardware = nullptr;
    snd_pcm_hw_params_alloca(&hardware);
    snd_pcm_hw_params_any(pcm_, hardware);
    unsigned int rate = rate_hz_;
    snd_pcm_uframes_t period = period_samples_;
    snd_pcm_uframes_t buffer = period_samples_ * BUFFER_PERIODS;
    if ((result = snd_pcm_hw_params_set_access(pcm_, hardware, SND_PCM_ACCESS_RW_INTERLEAVED)) < 0 ||
        (result = snd_pcm_hw_params_set_format(pcm_, hardware, SND_PCM_FORMAT_FLOAT)) < 0 ||
        (result = snd_pcm_hw_params_set_channels(pcm_, hardware, 1)) < 0 ||
        (result = snd_pcm_hw_params_set_rate_resample(pcm_, hardware, 1)) < 0 ||
        (result = snd_pcm_hw_params_set_rate(pcm_, hardware, rate, 0)) < 0) {
        return failed("the default device takes no 48 kHz mono float", result);
    }
    if ((result = snd_pcm_hw_params_set_period_size_near(pcm_, hardware, &period, nullptr)) < 0 ||
        (result = snd_pcm_hw_params_set_buffer_size_near(pcm_, hardware, &buffer)) < 0 ||
        (result = snd_pcm_hw_params(pcm_, hardware)) < 0) {
        return failed("no period and buffer for the default device", result);
    }
    snd_pcm_hw_params_get_period_size(hardware, &period, nullptr);
    snd_pcm_hw_params_get_buffer_size(hardware, &buffer);
    period_samples_ = static_cast<uint32_t>(period);
    buffer_samples_ = static_cast<uint32_t>(buffer);
    period_.assign(period_samples_, 0.0f);

    // Started by this thread once filled, never by ALSA on the first write.
    snd_pcm_sw_params_t* software = nullptr;
    snd_pcm_sw_params_alloca(&software);
    snd_pcm_sw_params_current(pcm_, software);
    if ((result = snd_pcm_sw_params_set_start_threshold(pcm_, software, buffer)) < 0 ||
        (result = snd_pcm_sw_params_set_avail_min(pcm_, software, period)) < 0 ||
        (result = snd_pcm_sw_params(pcm_, software)) < 0) {
        return failed("the default device takes no start of ours", result);
    }
    return true;
}

bool AlsaStream::stop_playing() {
    // Dropped, then ready at once: the work of starting afresh (the pulse plugin makes its new
    // server stream here) is done while idle, not when a key waits for it.
    const int result = snd_pcm_drop(pcm_);
    if (result < 0) {
        lost_.store(true);
        return false;
    }
    const int prepared = snd_pcm_prepare(pcm_);
    if (prepared < 0) {
        lost_.store(true);
        return false;
    }
    return true;
}

bool AlsaStream::start_filled() {
    // The first sample is heard about a period after the start, as far as can be told before it.
    for (uint32_t written = 0; written + period_samples_ <= buffer_samples_; written += period_samples_) {
        fill_({period_.data(), period_samples_, period_samples_ + written, written == 0});
        const snd_pcm_sframes_t result = snd_pcm_writei(pcm_, period_.data(), period_samples_);
        if (result < 0) {
            recover(result);
            return false;
        }
    }
    if (snd_pcm_state(pcm_) == SND_PCM_STATE_PREPARED) {
        const int result = snd_pcm_start(pcm_);
        if (result < 0) {
            recover(result);
            return false;
        }
    }
    return true;
}

bool AlsaStream::write_when_room() {
    const int device_count = snd_pcm_poll_descriptors_count(pcm_);
    if (device_count <= 0) {
        lost_.store(true);
        return false;
    }
    std::vector<pollfd>& descriptors = descriptors_;
    descriptors.resize(static_cast<size_t>(device_count) + 1);
    snd_pcm_poll_descriptors(pcm_, descriptors.data(), static_cast<unsigned int>(device_count));
    descriptors.back() = {wake_fd_, POLLIN, 0};
    const int ready = poll(descriptors.data(), descriptors.size(), LONGEST_POLL_MS);
    if (ready < 0 && errno != EINTR) {
        lost_.store(true);
        return false;
    }
    if ((descriptors.back().revents & POLLIN) != 0) {
        uint64_t count = 0;
        [[maybe_unused]] const ssize_t read_bytes = read(wake_fd_, &count, sizeof count);
        return true;  // something else is wanted: the loop looks
    }
    unsigned short events = 0;
    snd_pcm_poll_descriptors_revents(pcm_, descriptors.data(), static_cast<unsigned int>(device_count), &events);
    // Asked even without an event: on a timeout this is what tells whether the device is there.
    const snd_pcm_sframes_t room = snd_pcm_avail_update(pcm_);
    if (room < 0) {
        recover(room);
        return false;
    }
    if (room < static_cast<snd_pcm_sframes_t>(period_samples_)) {
        return true;
    }
    snd_pcm_sframes_t delay = 0;
    if (snd_pcm_delay(pcm_, &delay) < 0 || delay < 0) {
        delay = static_cast<snd_pcm_sframes_t>(buffer_samples_) - room;
    }
    fill_({period_.data(), period_samples_, static_cast<uint32_t>(delay), false});
    const snd_pcm_sframes_t written = snd_pcm_writei(pcm_, period_.data(), period_samples_);
    if (written < 0 && written != -EAGAIN) {
        recover(written);
        return false;
    }
    return true;
}

void AlsaStream::recover(long error) {
    if (error == -EPIPE || error == -ESTRPIPE) {
        const int result = snd_pcm_recover(pcm_, static_cast<int>(error), 1);
        if (result == 0) {
            return;
        }
    }
    lost_.store(true);
}

std::string AlsaStream::description() const {
    return "ALSA stream of its own on '" + device_name_ + "', " + std::to_string(rate_hz_) + " Hz, periods of " +
           std::to_string(period_samples_) + " samples, a buffer of " + std::to_string(buffer_samples_) + " samples" +
           (real_time_ ? " (its thread real-time)" : " (its thread of ordinary priority)");
}
