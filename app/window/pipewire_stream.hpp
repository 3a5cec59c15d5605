// The audio device as a PipeWire stream of the program's own (libpipewire): 48 kHz mono float
// buffers, one per graph cycle, filled by `fill` on PipeWire's data thread as the cycle runs, so
// that the sink takes them in the same cycle (through a thread of our own, a buffer would wait a
// cycle more). `fill` waits for the machine a bounded time only, well inside a cycle. While the
// program is idle the stream is made inactive: the graph then stops running it, and nothing of
// the program wakes hundreds of times a second to hand over silence; made active again, its
// first buffer goes out in the next cycle.
#pragma once

#include "app/window/audio_device.hpp"

#include <atomic>
#include <memory>
#include <string>

struct pw_thread_loop;

class PipeWireStream final : public AudioDevice {
public:
    // Connects to the PipeWire server the environment names (or the user's) and starts a playback
    // stream to its default sink; nothing when there is no server or no stream, and `error` says
    // why.
    static std::unique_ptr<PipeWireStream> open(uint32_t rate_hz, uint32_t period_samples, Fill fill,
                                                std::string& error);
    ~PipeWireStream() override;
    PipeWireStream(const PipeWireStream&) = delete;
    PipeWireStream& operator=(const PipeWireStream&) = delete;

    // The server closed the connection or failed the stream: no more buffers come.
    bool lost() const override { return lost_.load(); }
    // The graph's cycle as lately asked for (the server chooses it; until the first, ours).
    uint32_t period_samples() const override { return cycle_samples_.load(); }
    uint32_t delay_samples() const override;
    std::string description() const override;
    bool may_wait_in_callback() const override { return false; }
    bool pauses_while_idle() const override { return true; }
    void pause() override { set_active(false); }
    void resume() override { set_active(true); }

    struct Connection;

private:
    explicit PipeWireStream(Fill fill, uint32_t rate_hz, uint32_t period_samples);
    void set_active(bool active);
    void process();

    Fill fill_;
    uint32_t rate_hz_;
    uint32_t asked_cycle_samples_;
    std::atomic<uint32_t> cycle_samples_;
    std::atomic<bool> lost_{false};
    std::unique_ptr<Connection> connection_;
};
