#include "app/window/pulse_audio_stream.hpp"

#include "app/window/thread_priority.hpp"

#include <algorithm>
#include <thread>

namespace {

using namespace std::chrono_literals;

// What the server is asked to hold (the sink's part and the stream's queue together). Its main
// thread, at ordinary priority on a desktop, sends its requests for more up to 20 ms late now and
// then beside busy cores (measured: gaps of 12-20 ms where 4 were due); what is held must outlast
// that. It costs no latency to a key: the stream's queue is replaced when a key ends a stillness.
constexpr uint32_t FIRST_HELD_MS = 40;
// Each time the server still ran out (an underflow), it is asked to hold this much more, up to
// the longest.
constexpr uint32_t HELD_MORE_MS = 8;
constexpr uint32_t LONGEST_HELD_MS = 80;
constexpr auto LONGEST_CONNECT = 5s;
constexpr auto LONGEST_UNCORK = 100ms;
constexpr auto UNCORK_POLL = 100us;

pa_sample_spec stream_format(uint32_t rate_hz) { return {PA_SAMPLE_FLOAT32NE, rate_hz, 1}; }

// What the server is asked to hold, in bytes of the stream's samples.
uint32_t held_bytes(uint32_t held_ms, uint32_t rate_hz) {
    const pa_sample_spec format = stream_format(rate_hz);
    return static_cast<uint32_t>(pa_usec_to_bytes(uint64_t{held_ms} * 1000, &format));
}

}  // namespace

std::unique_ptr<PulseAudioStream> PulseAudioStream::open(uint32_t rate_hz, uint32_t period_samples, Fill fill,
                                                         std::string& error) {
    std::unique_ptr<PulseAudioStream> stream(new PulseAudioStream(rate_hz, period_samples, std::move(fill)));
    if (!stream->connect(error)) {
        return nullptr;
    }
    return stream;
}

PulseAudioStream::PulseAudioStream(uint32_t rate_hz, uint32_t period_samples, Fill fill)
    : rate_hz_(rate_hz), period_samples_(period_samples), fill_(std::move(fill)), held_ms_(FIRST_HELD_MS) {}

PulseAudioStream::~PulseAudioStream() {
    if (!loop_) {
        return;
    }
    pa_threaded_mainloop_lock(loop_);
    if (stream_) {
        pa_stream_set_write_callback(stream_, nullptr, nullptr);
        pa_stream_set_underflow_callback(stream_, nullptr, nullptr);
        pa_stream_set_state_callback(stream_, nullptr, nullptr);
        pa_stream_disconnect(stream_);
        pa_stream_unref(stream_);
    }
    if (context_) {
        pa_context_set_state_callback(context_, nullptr, nullptr);
        pa_context_disconnect(context_);
        pa_context_unref(context_);
    }
    pa_threaded_mainloop_unlock(loop_);
    pa_threaded_mainloop_stop(loop_);
    pa_threaded_mainloop_free(loop_);
}

template <typename Ready, typename Failed>
bool PulseAudioStream::wait_until(Ready ready, Failed failed) {
    // Polled rather than signalled, so that a server that accepts but never answers cannot hold
    // the program up.
    const auto deadline = std::chrono::steady_clock::now() + LONGEST_CONNECT;
    while (!ready()) {
        if (failed() || std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        pa_threaded_mainloop_unlock(loop_);
        std::this_thread::sleep_for(1ms);
        pa_threaded_mainloop_lock(loop_);
    }
    return true;
}

bool PulseAudioStream::connect(std::string& error) {
    loop_ = pa_threaded_mainloop_new();
    if (!loop_) {
        error = "PulseAudio: no main loop";
        return false;
    }
    context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "facetalk");
    if (!context_) {
        error = "PulseAudio: no context";
        return false;
    }
    pa_context_set_state_callback(context_, &PulseAudioStream::on_context_state, this);
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0 ||
        pa_threaded_mainloop_start(loop_) < 0) {
        error = std::string("PulseAudio: ") + pa_strerror(pa_context_errno(context_));
        return false;
    }
    pa_threaded_mainloop_lock(loop_);
    const auto context_failed = [this] { return !PA_CONTEXT_IS_GOOD(pa_context_get_state(context_)); };
    bool ready = wait_until([this] { return pa_context_get_state(context_) == PA_CONTEXT_READY; }, context_failed);
    if (ready) {
        server_name_ = pa_context_get_server(context_) ? pa_context_get_server(context_) : "";
        const pa_sample_spec format = stream_format(rate_hz_);
        stream_ = pa_stream_new(context_, "facetalk", &format, nullptr);
    }
    if (stream_) {
        pa_stream_set_state_callback(stream_, &PulseAudioStream::on_stream_state, this);
        pa_stream_set_write_callback(stream_, &PulseAudioStream::on_write, this);
        pa_stream_set_underflow_callback(stream_, &PulseAudioStream::on_underflow, this);
        pa_buffer_attr attributes = {};
        attributes.maxlength = static_cast<uint32_t>(-1);
        attributes.tlength = held_bytes(held_ms_.load(), rate_hz_);
        attributes.prebuf = static_cast<uint32_t>(-1);
        attributes.minreq = static_cast<uint32_t>(period_samples_ * sizeof(float));
        attributes.fragsize = static_cast<uint32_t>(-1);
        const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE |
                                                          PA_STREAM_ADJUST_LATENCY);
        ready = pa_stream_connect_playback(stream_, nullptr, &attributes, flags, nullptr, nullptr) == 0 &&
                wait_until([this] { return pa_stream_get_state(stream_) == PA_STREAM_READY; },
                           [this, context_failed] {
                               return context_failed() || !PA_STREAM_IS_GOOD(pa_stream_get_state(stream_));
                           });
    }
    if (!ready) {
        error = std::string("PulseAudio: ") + pa_strerror(pa_context_errno(context_));
    } else if (const pa_buffer_attr* held = pa_stream_get_buffer_attr(stream_)) {
        const pa_sample_spec format = stream_format(rate_hz_);
        const auto ms = [&format](uint32_t bytes) { return std::to_string(pa_bytes_to_usec(bytes, &format) / 1000); };
        negotiated_ = ": " + ms(held->tlength) + " ms queued beyond its sink, asked for " + ms(held->minreq) +
                      " ms at a time";
    }
    pa_threaded_mainloop_unlock(loop_);
    return ready;
}

uint32_t PulseAudioStream::delay_samples() const { return held_ms_.load() * rate_hz_ / 1000; }

std::string PulseAudioStream::description() const {
    return "PulseAudio stream of its own on '" + server_name_ + "', " + std::to_string(rate_hz_) +
           " Hz, periods of " + std::to_string(period_samples_) + " samples, the server asked to hold " +
           std::to_string(held_ms_.load()) + " ms (more after an underflow)" + negotiated_;
}

void PulseAudioStream::on_context_state(pa_context* context, void* self) {
    if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context))) {
        static_cast<PulseAudioStream*>(self)->lost_.store(true);
    }
}

void PulseAudioStream::on_stream_state(pa_stream* stream, void* self) {
    if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream))) {
        static_cast<PulseAudioStream*>(self)->lost_.store(true);
    }
}

void PulseAudioStream::on_write(pa_stream* /*stream*/, size_t byte_count, void* self) {
    auto& stream = *static_cast<PulseAudioStream*>(self);
    if (!stream.priority_asked_) {
        stream.priority_asked_ = true;
        request_real_time_priority();
    }
    if (stream.corked_) {
        return;  // a request sent before the cork arrived
    }
    stream.write_periods(byte_count, PA_SEEK_RELATIVE, stream.next_write_delay_samples(), false);
}

void PulseAudioStream::on_underflow(pa_stream* /*stream*/, void* self) {
    static_cast<PulseAudioStream*>(self)->hold_longer();
}

void PulseAudioStream::write_periods(size_t byte_count, pa_seek_mode_t seek, uint32_t first_delay_samples,
                                     bool restarts) {
    const size_t period_bytes = period_samples_ * sizeof(float);
    const size_t periods = std::max<size_t>(1, (byte_count + period_bytes - 1) / period_bytes);
    samples_.resize(periods * period_samples_);
    for (size_t filled = 0; filled < periods; ++filled) {
        fill_({samples_.data() + filled * period_samples_, period_samples_,
               first_delay_samples + static_cast<uint32_t>(filled * period_samples_), restarts && filled == 0});
    }
    if (seek != PA_SEEK_RELATIVE || written_since_samples_ == 0) {
        written_since_ = std::chrono::steady_clock::now();
        written_since_samples_ = 0;
        first_written_delay_samples_ = first_delay_samples;
    }
    if (pa_stream_write(stream_, samples_.data(), periods * period_bytes, nullptr, 0, seek) == 0) {
        written_since_samples_ += periods * period_samples_;
    }
}

uint32_t PulseAudioStream::next_write_delay_samples() {
    pa_usec_t latency_us = 0;
    int negative = 0;
    if (pa_stream_get_latency(stream_, &latency_us, &negative) == 0) {
        return negative ? 0 : static_cast<uint32_t>(latency_us * rate_hz_ / 1'000'000);
    }
    const double played_samples =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - written_since_).count() * rate_hz_;
    const double ahead_samples =
        static_cast<double>(first_written_delay_samples_ + written_since_samples_) - played_samples;
    return static_cast<uint32_t>(std::max(0.0, ahead_samples));
}

void PulseAudioStream::restart() {
    pa_threaded_mainloop_lock(loop_);
    if (stream_ && !lost_.load()) {
        // Placed at the server's read point, the write replaces all it holds after it: the sink
        // has only what it already took before it, and the server asks for more as it plays.
        if (corked_) {
            // Started again, the sink takes back what it had mixed ahead without the stream and
            // mixes it again with what the stream held (silence); the new sound must come after
            // that, or its first milliseconds are what is taken back.
            uncork_and_wait();
        }
        const pa_buffer_attr* held = pa_stream_get_buffer_attr(stream_);
        const pa_timing_info* timing = pa_stream_get_timing_info(stream_);
        const uint32_t sink_delay_samples =
            timing ? static_cast<uint32_t>(timing->sink_usec * rate_hz_ / 1'000'000) : period_samples_;
        write_periods(held ? held->tlength : period_samples_ * sizeof(float), PA_SEEK_RELATIVE_ON_READ,
                      sink_delay_samples, true);
        corked_ = false;
    }
    pa_threaded_mainloop_unlock(loop_);
}

void PulseAudioStream::uncork_and_wait() {
    pa_operation* operation = pa_stream_cork(stream_, 0, nullptr, nullptr);
    // Polled finely (the key waits), and for a bounded time: a server that does not answer is
    // lost soon anyway.
    const auto deadline = std::chrono::steady_clock::now() + LONGEST_UNCORK;
    while (operation && pa_operation_get_state(operation) == PA_OPERATION_RUNNING && !lost_.load() &&
           std::chrono::steady_clock::now() < deadline) {
        pa_threaded_mainloop_unlock(loop_);
        std::this_thread::sleep_for(UNCORK_POLL);
        pa_threaded_mainloop_lock(loop_);
    }
    if (operation) {
        pa_operation_unref(operation);
    }
}

void PulseAudioStream::pause() {
    pa_threaded_mainloop_lock(loop_);
    if (stream_ && !lost_.load()) {
        if (pa_operation* operation = pa_stream_cork(stream_, 1, nullptr, nullptr)) {
            pa_operation_unref(operation);
        }
        corked_ = true;
    }
    pa_threaded_mainloop_unlock(loop_);
}

void PulseAudioStream::hold_longer() {
    if (held_ms_.load() >= LONGEST_HELD_MS) {
        return;
    }
    held_ms_.store(std::min(LONGEST_HELD_MS, held_ms_.load() + HELD_MORE_MS));
    const pa_buffer_attr* held = pa_stream_get_buffer_attr(stream_);
    if (!held) {
        return;
    }
    pa_buffer_attr attributes = *held;
    attributes.tlength = held_bytes(held_ms_.load(), rate_hz_);
    attributes.prebuf = static_cast<uint32_t>(-1);
    if (pa_operation* operation = pa_stream_set_buffer_attr(stream_, &attributes, nullptr, nullptr)) {
        pa_operation_unref(operation);
    }
}
