// A real sound server for one test: its own runtime directory and socket, one 48 kHz mono float
// sink (so what a client plays reaches the sink's monitor unmixed and unresampled), nothing of the
// user's. PulseAudio, with no autospawn for its clients; or PipeWire with WirePlumber linking the
// streams, on a D-Bus of its own, and its PulseAudio server on the same socket path, through which
// its monitor is recorded. It can be killed, as a crash would, and started again on the
// same socket; what the sink plays can be recorded from its monitor.
#pragma once

#include "testing/monitor_recording.hpp"
#include "tests/window/desktop_session.hpp"
#include "tests/window/graph_profile.hpp"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

enum class SoundServerKind : uint8_t { pulseaudio, pipewire };

class SoundServer {
public:
    static constexpr int RATE_HZ = 48'000;

    // Starts the server in `directory` (created); throws when it does not answer.
    explicit SoundServer(const std::filesystem::path& directory, SoundServerKind kind = SoundServerKind::pulseaudio);

    // What a client process needs in its environment to find this server and only it.
    std::vector<std::string> client_environment() const;

    // SIGKILL, reaped: the server is gone with no goodbye to its clients.
    void kill();
    // After kill(): the server again, on the same socket; throws when it does not answer.
    void start();

    // Records the sink's monitor until stop_recording(), which gives what was recorded (48 kHz
    // mono).
    void start_recording();
    std::vector<float> stop_recording();
    // Records the sink's monitor in this process, with each fragment's arrival time; from its
    // first samples on, as start_recording().
    std::unique_ptr<MonitorRecording> record_with_arrival_times() const;

    // PipeWire's only: its profiler follows the graph from now until stop_profiling(), which gives
    // what it saw of each cycle, the node named `program_node` as the program's.
    void start_profiling();
    GraphProfile stop_profiling(const std::string& program_node);

private:
    bool answers() const;
    void start_pulseaudio();
    void start_pipewire();
    std::filesystem::path recording_file() const;

    std::filesystem::path directory_;
    SoundServerKind kind_;
    std::unique_ptr<Process> bus_;
    std::unique_ptr<Process> server_;
    std::unique_ptr<Process> session_manager_;
    std::unique_ptr<Process> recorder_;
    std::unique_ptr<Process> profiler_;
};

// A WAV file's samples when it is 48 kHz mono; empty otherwise.
std::vector<float> read_wav_samples(const std::filesystem::path& path);

// A raw float file as samples; empty when it cannot be read.
std::vector<float> read_raw_samples(const std::filesystem::path& path);

// The share of the machine's CPU time that was idle over `span` (from /proc/stat).
double idle_share(std::chrono::milliseconds span);

// One process per core that spins until the object goes (each started and killed by its pid).
class BusyCores {
public:
    BusyCores();

private:
    std::vector<std::unique_ptr<Process>> spinners_;
};
