#include "tests/window/sound_server.hpp"

#include <sched.h>
#include <signal.h>

#include <fstream>
#include <stdexcept>
#include <thread>

namespace {

using namespace std::chrono_literals;

constexpr const char* SINK = "facetalk_test";
constexpr auto SERVER_ANSWERS = 15s;

void write_text(const std::filesystem::path& path, const std::string& text) {
    std::ofstream file(path);
    file << text;
    if (!file) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

// The lowest real-time priority, when the system grants it (as for root); nothing otherwise.
void give_real_time(pid_t pid) {
    sched_param parameters = {};
    parameters.sched_priority = sched_get_priority_min(SCHED_RR);
    sched_setscheduler(pid, SCHED_RR, &parameters);
}

}  // namespace

SoundServer::SoundServer(const std::filesystem::path& directory) : directory_(directory) {
    std::filesystem::create_directories(directory_);
    std::filesystem::permissions(directory_, std::filesystem::perms::owner_all);
    write_text(directory_ / "server.pa",
               "load-module module-native-protocol-unix auth-anonymous=1 socket=" + (directory_ / "native").string() +
                   "\nload-module module-null-sink sink_name=" + SINK +
                   " rate=48000 channels=1 format=float32le\nset-default-sink " + SINK + "\n");
    write_text(directory_ / "client.conf", "autospawn = no\n");
    start();
}

std::vector<std::string> SoundServer::client_environment() const {
    return {"XDG_RUNTIME_DIR=" + directory_.string(), "PULSE_SERVER=unix:" + (directory_ / "native").string(),
            "PULSE_CLIENTCONFIG=" + (directory_ / "client.conf").string(), "PULSE_SINK", "PULSE_SOURCE"};
}

void SoundServer::kill() {
    if (server_) {
        server_->send_signal(SIGKILL);
        server_->wait_for_exit(10s);
        server_.reset();
    }
}

void SoundServer::start() {
    ProcessSetup setup;
    setup.arguments = {
        "pulseaudio",         "-n", "-F", (directory_ / "server.pa").string(), "--daemonize=no", "--exit-idle-time=-1",
        "--log-target=stderr"};
    setup.directory = directory_;
    setup.stderr_file = directory_ / "server.log";
    setup.environment_changes = client_environment();
    // Its cookie and state under the test's directory, not the user's home.
    setup.environment_changes.push_back("HOME=" + directory_.string());
    server_ = std::make_unique<Process>(setup);
    // PulseAudio runs its sinks' threads in real time, but takes its clients' samples in its main
    // thread, an ordinary one: on a machine loaded past its cores that thread comes late by
    // milliseconds and the sink plays silence, whatever the client does. Real time for it too,
    // where the system grants it, so that what the test hears is the program's doing.
    give_real_time(server_->pid());
    const auto deadline = std::chrono::steady_clock::now() + SERVER_ANSWERS;
    while (!answers()) {
        if (server_->wait_for_exit(0ms) || std::chrono::steady_clock::now() > deadline) {
            throw std::runtime_error("the sound server did not start: " + read_text(directory_ / "server.log"));
        }
        std::this_thread::sleep_for(50ms);
    }
}

bool SoundServer::answers() const {
    ProcessSetup setup;
    setup.arguments = {"pactl", "info"};
    setup.environment_changes = client_environment();
    return run_to_end(setup, 5s) == 0;
}

void SoundServer::start_recording(const std::filesystem::path& raw_file) {
    ProcessSetup setup;
    // A short fragment: the sink then renders in short blocks, as it will for the window's stream,
    // instead of two seconds at a time while only a recorder listens.
    setup.arguments = {"parec",
                       "-d",
                       std::string(SINK) + ".monitor",
                       "--latency-msec=5",
                       "--format=float32le",
                       "--rate=48000",
                       "--channels=1",
                       "--raw",
                       raw_file.string()};
    setup.stderr_file = directory_ / "parec.log";
    setup.environment_changes = client_environment();
    recorder_ = std::make_unique<Process>(setup);
    // A recorder that reads late loses what it missed, and the server fills the gap with silence.
    give_real_time(recorder_->pid());
    // A null sink begins by rendering its longest block, two seconds, ahead of time; a client that
    // joins meanwhile waits for its end. Once the recorder's first samples arrive the sink renders
    // in the recorder's short blocks, as it will for the window.
    const auto deadline = std::chrono::steady_clock::now() + SERVER_ANSWERS;
    std::error_code missing;
    while (std::filesystem::file_size(raw_file, missing) == 0 || missing) {
        if (std::chrono::steady_clock::now() > deadline) {
            throw std::runtime_error("nothing recorded from the sound server: " + read_text(directory_ / "parec.log"));
        }
        std::this_thread::sleep_for(20ms);
    }
    std::this_thread::sleep_for(200ms);
}

void SoundServer::stop_recording() {
    if (recorder_) {
        // What the sink rendered last is still on its way to the recorder.
        std::this_thread::sleep_for(500ms);
        recorder_->send_signal(SIGINT);
        recorder_->wait_for_exit(5s);
        recorder_.reset();
    }
}

std::vector<float> read_raw_samples(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::vector<float> samples;
    float sample = 0.0f;
    while (file.read(reinterpret_cast<char*>(&sample), sizeof sample)) {
        samples.push_back(sample);
    }
    return samples;
}

double idle_share(std::chrono::milliseconds span) {
    const auto times = [] {
        std::ifstream stat("/proc/stat");
        std::string cpu;
        stat >> cpu;
        std::vector<double> fields;
        double field = 0;
        while (fields.size() < 8 && stat >> field) fields.push_back(field);
        return fields;
    };
    const std::vector<double> before = times();
    std::this_thread::sleep_for(span);
    const std::vector<double> after = times();
    double total = 0;
    for (size_t i = 0; i < after.size() && i < before.size(); ++i) total += after[i] - before[i];
    // Fields 3 and 4: idle and waiting for I/O.
    const double idle = after.size() > 4 && before.size() > 4 ? after[3] + after[4] - before[3] - before[4] : 0;
    return total > 0 ? idle / total : 0;
}

BusyCores::BusyCores() {
    for (unsigned core = 0; core < std::max(1u, std::thread::hardware_concurrency()); ++core) {
        ProcessSetup setup;
        setup.arguments = {"sh", "-c", "while :; do :; done"};
        spinners_.push_back(std::make_unique<Process>(setup));
    }
}
