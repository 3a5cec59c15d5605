#include "tests/window/sound_server.hpp"

#include <sched.h>
#include <signal.h>
#include <sndfile.h>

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


// PipeWire as a desktop runs it, less what needs hardware or the user's session: one null sink,
// driven by its own timer, with WirePlumber to link the streams to it, and PipeWire's PulseAudio
// server on `pulse_socket`.
std::string pipewire_configuration(const std::filesystem::path& pulse_socket) {
    return std::string(R"(context.properties = {
    core.daemon = true
    core.name = pipewire-0
    support.dbus = false
    default.clock.rate = 48000
}
context.spa-libs = {
    audio.convert.* = audioconvert/libspa-audioconvert
    support.* = support/libspa-support
}
context.modules = [
    { name = libpipewire-module-rt args = { nice.level = -11 } flags = [ ifexists nofail ] }
    { name = libpipewire-module-protocol-native }
    { name = libpipewire-module-metadata }
    { name = libpipewire-module-spa-node-factory }
    { name = libpipewire-module-client-node }
    { name = libpipewire-module-client-device }
    { name = libpipewire-module-access }
    { name = libpipewire-module-adapter }
    { name = libpipewire-module-link-factory }
    { name = libpipewire-module-session-manager }
    { name = libpipewire-module-profiler }
    { name = libpipewire-module-protocol-pulse args = { server.address = [ "unix:)" +
           pulse_socket.string() + R"(" ] } }
]
context.objects = [
    { factory = metadata args = { metadata.name = default } }
    { factory = spa-node-factory
      args = { factory.name = support.node.driver node.name = Dummy-Driver node.group = pipewire.dummy
               priority.driver = 20000 } }
    { factory = adapter
      args = { factory.name = support.null-audio-sink node.name = )") +
           SINK + R"( media.class = Audio/Sink
               audio.rate = 48000 audio.channels = 1 audio.position = [ MONO ] audio.format = F32
               node.driver = true object.linger = true } }
]
)";
}

}  // namespace

SoundServer::SoundServer(const std::filesystem::path& directory, SoundServerKind kind)
    : directory_(directory), kind_(kind) {
    std::filesystem::create_directories(directory_);
    std::filesystem::permissions(directory_, std::filesystem::perms::owner_all);
    if (kind_ == SoundServerKind::pulseaudio) {
        write_text(directory_ / "server.pa",
                   "load-module module-native-protocol-unix auth-anonymous=1 socket=" +
                       (directory_ / "native").string() + "\nload-module module-null-sink sink_name=" + SINK +
                       " rate=48000 channels=1 format=float32le\nset-default-sink " + SINK + "\n");
        write_text(directory_ / "client.conf", "autospawn = no\n");
    } else {
        write_text(directory_ / "pipewire.conf", pipewire_configuration(directory_ / "native"));
        write_text(directory_ / "client.conf", "autospawn = no\n");
        // WirePlumber does not run without a session bus: one of the test's own.
        ProcessSetup setup;
        setup.arguments = {"dbus-daemon", "--session", "--nofork", "--nopidfile",
                           "--address=unix:path=" + (directory_ / "bus").string()};
        setup.stderr_file = directory_ / "bus.log";
        bus_ = std::make_unique<Process>(setup);
    }
    start();
}

std::vector<std::string> SoundServer::client_environment() const {
    std::vector<std::string> environment = {
        "XDG_RUNTIME_DIR=" + directory_.string(), "PULSE_SINK", "PULSE_SOURCE", "PIPEWIRE_REMOTE",
        // Their state and configuration in the test's directory, not the user's home.
        "XDG_CONFIG_HOME=" + (directory_ / "config").string(), "XDG_STATE_HOME=" + (directory_ / "state").string()};
    if (kind_ == SoundServerKind::pulseaudio) {
        environment.insert(environment.end(), {"PULSE_SERVER=unix:" + (directory_ / "native").string(),
                                               "PULSE_CLIENTCONFIG=" + (directory_ / "client.conf").string()});
    } else {
        environment.insert(environment.end(), {"PIPEWIRE_RUNTIME_DIR=" + directory_.string(), "PULSE_SERVER",
                                               "DBUS_SESSION_BUS_ADDRESS=unix:path=" + (directory_ / "bus").string()});
    }
    return environment;
}

void SoundServer::kill() {
    for (std::unique_ptr<Process>* process : {&session_manager_, &server_}) {
        if (*process) {
            (*process)->send_signal(SIGKILL);
            (*process)->wait_for_exit(10s);
            process->reset();
        }
    }
}

void SoundServer::start() {
    if (kind_ == SoundServerKind::pulseaudio) {
        start_pulseaudio();
    } else {
        start_pipewire();
    }
    const auto deadline = std::chrono::steady_clock::now() + SERVER_ANSWERS;
    while (!answers()) {
        const bool ended = server_->wait_for_exit(0ms) || (session_manager_ && session_manager_->wait_for_exit(0ms));
        if (ended || std::chrono::steady_clock::now() > deadline) {
            throw std::runtime_error("the sound server did not start: " + read_text(directory_ / "server.log") +
                                     read_text(directory_ / "session_manager.log"));
        }
        std::this_thread::sleep_for(50ms);
    }
}

void SoundServer::start_pulseaudio() {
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
    // thread, at nice -11 on a desktop: on a machine loaded past its cores that thread comes late
    // by milliseconds and the sink plays silence, whatever the client does (seen at nice -11
    // beside a busy process per core: a dropout, or a hole too short to count that shifts the
    // sound, in each of two full test runs). Real time for it too, where the system grants it, so
    // that what the test hears is the program's doing. tools/measure-window.sh runs the server as
    // a desktop does, for the figures.
    give_real_time(server_->pid());
}

void SoundServer::start_pipewire() {
    // PipeWire puts its own data threads in real time where the system grants it.
    ProcessSetup setup;
    setup.arguments = {"pipewire", "-c", (directory_ / "pipewire.conf").string()};
    setup.directory = directory_;
    setup.stderr_file = directory_ / "server.log";
    setup.environment_changes = client_environment();
    setup.environment_changes.push_back("HOME=" + directory_.string());
    server_ = std::make_unique<Process>(setup);
    setup.arguments = {"wireplumber"};
    setup.stderr_file = directory_ / "session_manager.log";
    session_manager_ = std::make_unique<Process>(setup);
}

bool SoundServer::answers() const {
    ProcessSetup setup;
    // PipeWire answers before WirePlumber has found its sink: a client is linked only after that.
    setup.arguments = kind_ == SoundServerKind::pulseaudio
                          ? std::vector<std::string>{"pactl", "info"}
                          : std::vector<std::string>{"wpctl", "inspect", "@DEFAULT_AUDIO_SINK@"};
    setup.environment_changes = client_environment();
    setup.stdout_file = directory_ / "answer.txt";
    return run_to_end(setup, 5s) == 0;
}

std::filesystem::path SoundServer::recording_file() const { return directory_ / "heard.raw"; }

void SoundServer::start_recording() {
    ProcessSetup setup;
    // A short fragment: the sink then renders in short blocks, as it will for the window's stream,
    // instead of two seconds at a time while only a recorder listens. PipeWire's too is recorded
    // through its PulseAudio server, which takes the monitor's samples in the server's own
    // real-time thread and holds them for the recorder: a PipeWire client recording in a thread
    // of its own loses a whole cycle, with no silence to show for it, when that thread is late
    // (seen: a shifted utterance, 2.7 dB, no dropout, the program's sound whole at the sink).
    setup.arguments = {"parec",         "-d",      std::string(SINK) + ".monitor", "--latency-msec=5",
                       "--format=float32le", "--rate=48000", "--channels=1", "--raw",
                       recording_file().string()};
    setup.stderr_file = directory_ / "recorder.log";
    setup.environment_changes = client_environment();
    if (kind_ == SoundServerKind::pipewire) {
        setup.environment_changes.insert(setup.environment_changes.end(),
                                         {"PULSE_SERVER=unix:" + (directory_ / "native").string(),
                                          "PULSE_CLIENTCONFIG=" + (directory_ / "client.conf").string()});
    }
    recorder_ = std::make_unique<Process>(setup);
    // A recorder that reads late loses what it missed, and the server fills the gap with silence.
    give_real_time(recorder_->pid());
    // A null sink begins by rendering its longest block, two seconds, ahead of time; a client that
    // joins meanwhile waits for its end. Once the recorder's first samples arrive the sink renders
    // in the recorder's short blocks, as it will for the window.
    const auto deadline = std::chrono::steady_clock::now() + SERVER_ANSWERS;
    std::error_code missing;
    while (std::filesystem::file_size(recording_file(), missing) == 0 || missing) {
        if (std::chrono::steady_clock::now() > deadline) {
            throw std::runtime_error("nothing recorded from the sound server: " +
                                     read_text(directory_ / "recorder.log"));
        }
        std::this_thread::sleep_for(20ms);
    }
    std::this_thread::sleep_for(200ms);
}

std::unique_ptr<MonitorRecording> SoundServer::record_with_arrival_times() const {
    auto recording =
        std::make_unique<MonitorRecording>("unix:" + (directory_ / "native").string(), std::string(SINK) + ".monitor");
    const auto deadline = std::chrono::steady_clock::now() + SERVER_ANSWERS;
    while (recording->samples_by(std::chrono::steady_clock::now()) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            throw std::runtime_error("nothing recorded from the sound server");
        }
        std::this_thread::sleep_for(20ms);
    }
    std::this_thread::sleep_for(200ms);
    return recording;
}

void SoundServer::start_profiling() {
    ProcessSetup setup;
    // Line by line, so that its word that it follows the graph can be waited for. It names the
    // nodes it follows there too.
    setup.arguments = {"stdbuf", "-oL", "pw-profiler", "-o", (directory_ / "profiler.log").string()};
    // It also writes scripts to plot what it logged, into its current directory.
    setup.directory = directory_;
    setup.stdout_file = directory_ / "profiler.txt";
    setup.stderr_file = directory_ / "profiler_errors.txt";
    setup.environment_changes = client_environment();
    profiler_ = std::make_unique<Process>(setup);
    const auto deadline = std::chrono::steady_clock::now() + SERVER_ANSWERS;
    while (read_text(directory_ / "profiler.txt").find("Attaching to Profiler") == std::string::npos) {
        if (std::chrono::steady_clock::now() > deadline || profiler_->wait_for_exit(0ms)) {
            throw std::runtime_error("PipeWire's profiler did not start: " + read_text(directory_ / "profiler.txt") +
                                     read_text(directory_ / "profiler_errors.txt"));
        }
        std::this_thread::sleep_for(20ms);
    }
}

GraphProfile SoundServer::stop_profiling(const std::string& program_node) {
    if (profiler_) {
        profiler_->send_signal(SIGINT);
        profiler_->wait_for_exit(5s);
        profiler_.reset();
    }
    return GraphProfile(directory_ / "profiler.log", directory_ / "profiler.txt", program_node);
}

std::vector<float> SoundServer::stop_recording() {
    if (recorder_) {
        // What the sink rendered last is still on its way to the recorder.
        std::this_thread::sleep_for(500ms);
        recorder_->send_signal(SIGINT);
        recorder_->wait_for_exit(5s);
        recorder_.reset();
    }
    return read_raw_samples(recording_file());
}

std::vector<float> read_wav_samples(const std::filesystem::path& path) {
    SF_INFO info = {};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr || info.channels != 1 || info.samplerate != SoundServer::RATE_HZ) {
        if (file != nullptr) sf_close(file);
        return {};
    }
    std::vector<float> samples(static_cast<size_t>(info.frames));
    samples.resize(static_cast<size_t>(sf_readf_float(file, samples.data(), info.frames)));
    sf_close(file);
    return samples;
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
