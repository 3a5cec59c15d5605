// A real PulseAudio server for one test: its own runtime directory and socket, one 48 kHz mono
// float sink (so what a client plays reaches the sink's monitor unmixed and unresampled), no
// autospawn for its clients. It can be killed, as a crash would, and started again on the same
// socket; what the sink plays can be recorded from its monitor with parec.
#pragma once

#include "tests/window/desktop_session.hpp"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

class SoundServer {
public:
    static constexpr int RATE_HZ = 48'000;

    // Starts the server in `directory` (created); throws when it does not answer.
    explicit SoundServer(const std::filesystem::path& directory);

    // What a client process needs in its environment to find this server and only it.
    std::vector<std::string> client_environment() const;

    // SIGKILL, reaped: the server is gone with no goodbye to its clients.
    void kill();
    // After kill(): the server again, on the same socket; throws when it does not answer.
    void start();

    // Records the sink's monitor to `raw_file` (float, 48 kHz mono) until stop_recording().
    void start_recording(const std::filesystem::path& raw_file);
    void stop_recording();

private:
    bool answers() const;

    std::filesystem::path directory_;
    std::unique_ptr<Process> server_;
    std::unique_ptr<Process> recorder_;
};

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
