#include "app/window/pipewire_stream.hpp"

#include "app/window/thread_priority.hpp"

#include <pipewire/pipewire.h>
#include <spa/param/audio/format-utils.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

// How long the server may take to create the stream's node before the route counts as absent.
constexpr int64_t LONGEST_CONNECT_NANOSECONDS = 2'000'000'000;
// The shortest graph cycle the stream asks for: 5.3 ms. The data thread that runs the stream's
// part of a cycle must be done before the cycle ends, or the sink plays a cycle of silence; even
// a real-time thread is now and then woken 1.5-2.5 ms late (on this machine, idle or not), which
// in cycles of 2.7 ms (the output's 4 ms period rounded down to a power of two) is a hole in the
// sound and in 5.3 ms is not. The price: the sink takes a buffer up to a cycle after it was asked
// for. (A client that asks for shorter cycles still gets them: the graph runs at the shortest.)
constexpr uint32_t LEAST_CYCLE_SAMPLES = 256;

void start_libpipewire_once() {
    static std::once_flag started;
    std::call_once(started, [] { pw_init(nullptr, nullptr); });
}

}  // namespace

struct PipeWireStream::Connection {
    pw_thread_loop* loop = nullptr;
    pw_context* context = nullptr;
    pw_core* core = nullptr;
    pw_stream* stream = nullptr;
    spa_hook core_listener = {};
    spa_hook stream_listener = {};
    pw_core_events core_events = {};
    pw_stream_events stream_events = {};
    pw_stream_state state = PW_STREAM_STATE_CONNECTING;
    std::string error;

    ~Connection() {
        if (loop != nullptr) {
            pw_thread_loop_stop(loop);
        }
        if (stream != nullptr) {
            pw_stream_destroy(stream);
        }
        if (core != nullptr) {
            pw_core_disconnect(core);
        }
        if (context != nullptr) {
            pw_context_destroy(context);
        }
        if (loop != nullptr) {
            pw_thread_loop_destroy(loop);
        }
    }
};

PipeWireStream::PipeWireStream(Fill fill, uint32_t rate_hz, uint32_t period_samples)
    : fill_(std::move(fill)),
      rate_hz_(rate_hz),
      asked_cycle_samples_(std::max(period_samples, LEAST_CYCLE_SAMPLES)),
      cycle_samples_(asked_cycle_samples_) {}

std::unique_ptr<PipeWireStream> PipeWireStream::open(uint32_t rate_hz, uint32_t period_samples, Fill fill,
                                                     std::string& error) {
    start_libpipewire_once();
    std::unique_ptr<PipeWireStream> device(new PipeWireStream(std::move(fill), rate_hz, period_samples));
    device->connection_ = std::make_unique<Connection>();
    Connection& connection = *device->connection_;
    connection.loop = pw_thread_loop_new("facetalk-pipewire", nullptr);
    if (connection.loop == nullptr) {
        error = "cannot start PipeWire's loop";
        return nullptr;
    }
    // PipeWire's real-time client configuration, unless the user chose one: in the default one the
    // data thread that runs the stream's part of each graph cycle is an ordinary thread, which a
    // busy machine keeps waiting until the server has played a hole.
    pw_properties* context_properties = nullptr;
    if (std::getenv("PIPEWIRE_CONFIG_NAME") == nullptr) {
        context_properties = pw_properties_new(PW_KEY_CONFIG_NAME, "client-rt.conf", nullptr);
    }
    connection.context = pw_context_new(pw_thread_loop_get_loop(connection.loop), context_properties, 0);
    if (connection.context == nullptr) {
        error = std::string("cannot make a PipeWire context: ") + std::strerror(errno);
        return nullptr;
    }
    if (pw_thread_loop_start(connection.loop) < 0) {
        error = "cannot start PipeWire's loop";
        return nullptr;
    }
    pw_thread_loop_lock(connection.loop);
    connection.core = pw_context_connect(connection.context, nullptr, 0);
    if (connection.core == nullptr) {
        pw_thread_loop_unlock(connection.loop);
        error = std::string("no PipeWire server: ") + std::strerror(errno);
        return nullptr;
    }
    connection.core_events.version = PW_VERSION_CORE_EVENTS;
    connection.core_events.error = [](void* self, uint32_t id, int, int result, const char* message) {
        auto& stream = *static_cast<PipeWireStream*>(self);
        if (id == PW_ID_CORE && result == -EPIPE) {
            stream.lost_.store(true);
        }
        if (stream.connection_->error.empty()) {
            stream.connection_->error = message != nullptr ? message : "error";
        }
        pw_thread_loop_signal(stream.connection_->loop, false);
    };
    pw_core_add_listener(connection.core, &connection.core_listener, &connection.core_events, device.get());

    const std::string latency = std::to_string(device->asked_cycle_samples_) + "/" + std::to_string(rate_hz);
    connection.stream = pw_stream_new(connection.core, "facetalk",
                                      pw_properties_new(PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Playback",
                                                        PW_KEY_MEDIA_ROLE, "Game", PW_KEY_APP_NAME, "facetalk",
                                                        PW_KEY_NODE_NAME, "facetalk", PW_KEY_NODE_LATENCY,
                                                        latency.c_str(), nullptr));
    if (connection.stream == nullptr) {
        pw_thread_loop_unlock(connection.loop);
        error = std::string("cannot make a PipeWire stream: ") + std::strerror(errno);
        return nullptr;
    }
    connection.stream_events.version = PW_VERSION_STREAM_EVENTS;
    connection.stream_events.state_changed = [](void* self, pw_stream_state, pw_stream_state state,
                                                const char* message) {
        auto& stream = *static_cast<PipeWireStream*>(self);
        // The loop's thread carries the stream's start and stop to the server: a key ending
        // idleness waits for it. (The first change comes on the thread that connects.)
        thread_local bool priority_asked = false;
        if (!priority_asked && pw_thread_loop_in_thread(stream.connection_->loop)) {
            priority_asked = true;
            request_real_time_priority();
        }
        stream.connection_->state = state;
        if (state == PW_STREAM_STATE_ERROR || state == PW_STREAM_STATE_UNCONNECTED) {
            stream.lost_.store(true);
            if (stream.connection_->error.empty()) {
                stream.connection_->error = message != nullptr ? message : "the stream ended";
            }
        }
        pw_thread_loop_signal(stream.connection_->loop, false);
    };
    connection.stream_events.process = [](void* self) { static_cast<PipeWireStream*>(self)->process(); };
    pw_stream_add_listener(connection.stream, &connection.stream_listener, &connection.stream_events, device.get());

    uint8_t format_bytes[1024];
    spa_pod_builder builder = {};
    spa_pod_builder_init(&builder, format_bytes, sizeof format_bytes);
    spa_audio_info_raw format = {};
    format.format = SPA_AUDIO_FORMAT_F32;
    format.rate = rate_hz;
    format.channels = 1;
    format.position[0] = SPA_AUDIO_CHANNEL_MONO;
    const spa_pod* parameters[] = {spa_format_audio_raw_build(&builder, SPA_PARAM_EnumFormat, &format)};
    const auto flags =
        static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS | PW_STREAM_FLAG_RT_PROCESS);
    if (pw_stream_connect(connection.stream, PW_DIRECTION_OUTPUT, PW_ID_ANY, flags, parameters, 1) < 0) {
        pw_thread_loop_unlock(connection.loop);
        error = "cannot connect a PipeWire stream";
        return nullptr;
    }
    // Until the server has made the stream's node (or said no).
    timespec deadline = {};
    pw_thread_loop_get_time(connection.loop, &deadline, LONGEST_CONNECT_NANOSECONDS);
    while (connection.state == PW_STREAM_STATE_CONNECTING && !device->lost() && connection.error.empty()) {
        if (pw_thread_loop_timed_wait_full(connection.loop, &deadline) != 0) {
            break;
        }
    }
    const bool made = connection.state == PW_STREAM_STATE_PAUSED || connection.state == PW_STREAM_STATE_STREAMING;
    const std::string failure = connection.error.empty() ? "the server made no stream" : connection.error;
    pw_thread_loop_unlock(connection.loop);
    if (!made || device->lost()) {
        error = "PipeWire: " + failure;
        return nullptr;
    }
    return device;
}

PipeWireStream::~PipeWireStream() = default;

void PipeWireStream::process() {
    // The data thread's priority is PipeWire's own (its real-time configuration's, where granted).
    pw_buffer* buffer = pw_stream_dequeue_buffer(connection_->stream);
    if (buffer == nullptr) {
        return;
    }
    spa_data& data = buffer->buffer->datas[0];
    if (data.data == nullptr) {
        pw_stream_queue_buffer(connection_->stream, buffer);
        return;
    }
    size_t count = data.maxsize / sizeof(float);
    if (buffer->requested != 0) {
        count = std::min<size_t>(count, buffer->requested);
        cycle_samples_.store(static_cast<uint32_t>(count));
    }
    fill_({static_cast<float*>(data.data), count, delay_samples(), false});
    data.chunk->offset = 0;
    data.chunk->stride = sizeof(float);
    data.chunk->size = static_cast<uint32_t>(count * sizeof(float));
    pw_stream_queue_buffer(connection_->stream, buffer);
}

void PipeWireStream::set_active(bool active) {
    pw_thread_loop_lock(connection_->loop);
    pw_stream_set_active(connection_->stream, active);
    pw_thread_loop_unlock(connection_->loop);
}

uint32_t PipeWireStream::delay_samples() const {
    // The sink takes the buffer in the cycle it was asked for; a sound card plays a cycle later.
    return cycle_samples_.load();
}

std::string PipeWireStream::description() const {
    // Until the first cycle, the cycle asked for.
    return "PipeWire stream 'pipewire', " + std::to_string(rate_hz_) + " Hz, cycles of " +
           std::to_string(cycle_samples_.load()) + " samples (the server's choice; asked for " +
           std::to_string(asked_cycle_samples_) + ")";
}
