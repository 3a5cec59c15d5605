/*
 * Prepares a directory, runs DOSBox on it without a display and gathers what the run left behind.
 * run_dosbox_session drives the steps: it empties the directory, writes the plan's files, the
 * batch file and the configuration, launches DOSBox and waits for it, then reads the log and looks
 * for the pacing mark. The result's paths are filled in before the launch, because the environment
 * hands the audio path to SDL. A session that runs out of time is reported through `finished`,
 * while a file that cannot be written or a process that cannot be started throws.
 */
#include "tests/dosbox/dosbox_session.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace {

// On drive C whichever drive is current.
constexpr char STATUS_FILE[] = "STATUS.TXT";
constexpr char STATUS_FILE_ON_DRIVE_C[] = "C:\\STATUS.TXT";
constexpr char BATCH_FILE[] = "RUN.BAT";
// A DOS exit status is one byte, so no higher threshold can be reached.
constexpr int HIGHEST_EXIT_STATUS = 255;
// The disk audio writer sleeps this long per block; it must equal the block's duration
// (512 frames at 32,000 Hz) or DOSBox drops or stretches sound.
constexpr char AUDIO_BLOCK_MILLISECONDS[] = "16";

// The parent directory must exist already. A failed open leaves the stream in a failed state, so
// the one check after the write catches it too.
void write_bytes(const std::filesystem::path& path, const void* bytes, size_t byte_count) {
    std::ofstream out(path, std::ios::binary);
    out.write(static_cast<const char*>(bytes), static_cast<std::streamsize>(byte_count));
    if (!out) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

// A file that cannot be opened reads as an empty string rather than an error; read_drive_file
// relies on this for files a run did not create.
std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// DOSBox takes the configuration file's [autoexec] as its AUTOEXEC.BAT, which it limits to a few
// kilobytes; the commands go into a batch file on drive C instead, which ends DOSBox.
std::string configuration(const std::filesystem::path& drive_c) {
    const std::string path = drive_c.string();
    // The path goes between double quotes in the mount command below, so that it may contain
    // spaces; a quote inside it would end the argument early.
    if (path.find('"') != std::string::npos) {
        throw std::runtime_error("a DOSBox mount path cannot contain a double quote: " + path);
    }
    std::ostringstream text;
    // The mixer and the speaker both run at AUDIO_SAMPLE_RATE, the rate the recording is later
    // read at. The block size is tied to AUDIO_BLOCK_MILLISECONDS: 512 / 32,000 is 0.016 s, so a
    // change to either rate or size needs a new delay.
    text << "[sdl]\nfullscreen=false\noutput=surface\nautolock=false\n"
            "[dosbox]\nmachine=svga_s3\nmemsize=16\n"
            "[render]\nframeskip=0\naspect=false\n"
            "[cpu]\ncore=normal\ncputype=auto\ncycles=fixed 10000\n"
            "[mixer]\nnosound=false\nrate="
         << AUDIO_SAMPLE_RATE
         << "\nblocksize=512\nprebuffer=20\n"
            "[speaker]\npcspeaker=true\npcrate="
         << AUDIO_SAMPLE_RATE
         << "\ntandy=off\ndisney=false\n"
            "[sblaster]\nsbtype=none\n[gus]\ngus=false\n[midi]\nmpu401=none\nmididevice=none\n"
            "[joystick]\njoysticktype=none\n"
            "[serial]\nserial1=disabled\nserial2=disabled\nserial3=disabled\nserial4=disabled\n"
            "[ipx]\nipx=false\n"
            "[autoexec]\nmount c \""
         << path << "\"\nc:\n"
         << BATCH_FILE << "\n";
    return text.str();
}

std::string batch_file(const std::vector<std::string>& commands) {
    std::string text = "@echo off\r\n";
    for (const std::string& command : commands) {
        text += command + "\r\n";
    }
    return text + "exit\r\n";
}

// Lies inside the session directory, which is emptied before each run, so a mark found afterwards
// comes from that run.
std::filesystem::path pacing_mark(const DosboxSessionPlan& plan) { return plan.directory / "audio-paced"; }

std::vector<std::string> environment_for(const DosboxInstallation& dosbox, const DosboxSessionPlan& plan,
                                         const DosboxSessionResult& result) {
    std::vector<std::string> environment;
    for (char** variable = environ; *variable != nullptr; ++variable) {
        const std::string entry = *variable;
        const std::string name = entry.substr(0, entry.find('='));
        // Drops the inherited values that are set again below, since a name listed twice has no
        // dependable winner, and any other SDL setting or display that could change how DOSBox
        // runs.
        if (name != "DISPLAY" && name != "HOME" && name != "LD_PRELOAD" && name.rfind("SDL_", 0) != 0) {
            environment.push_back(entry);
        }
    }
    environment.push_back("HOME=" + (plan.directory / "home").string());
    environment.push_back("SDL_VIDEODRIVER=dummy");
    environment.push_back("SDL_AUDIODRIVER=disk");
    environment.push_back("SDL_DISKAUDIOFILE=" + result.audio_file.string());
    environment.push_back(std::string("SDL_DISKAUDIODELAY=") + AUDIO_BLOCK_MILLISECONDS);
    environment.push_back("LD_PRELOAD=" + dosbox.audio_pacing_library.string());
    environment.push_back("FACETALK_AUDIO_PACING_MARK=" + pacing_mark(plan).string());
    return environment;
}

// Runs `timeout` so that even a DOSBox that ignores SIGTERM ends.
int run_bounded(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
                const std::filesystem::path& log_file) {
    // The pointers refer to the strings in `arguments` and `environment`, which must stay
    // unchanged until the spawn returns. The casts are there because posix_spawnp takes pointers
    // to non-const characters.
    std::vector<char*> argv;
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& entry : environment) {
        envp.push_back(const_cast<char*>(entry.c_str()));
    }
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The actions run in the order they are added: output is opened on the log first, then errors
    // are duplicated from it, so both share one file position and do not overwrite each other.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    // Returns the error number directly instead of setting errno. The program is looked up along
    // PATH, which lets the caller pass plain `timeout`.
    const int spawn_error = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawn_error != 0) {
        throw std::runtime_error("cannot start " + arguments[0]);
    }
    int wait_status = 0;
    // A signal handled by this process can interrupt the wait; trying again keeps the child from
    // being left unreaped.
    while (waitpid(pid, &wait_status, 0) < 0) {
        if (errno != EINTR) {
            throw std::runtime_error("waitpid failed");
        }
    }
    return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
}

}  // namespace

// `if errorlevel N` holds for every status of N or more, so status 3 passes thresholds 1, 2 and 3
// and appends three lines. The commands must directly follow the program, before another one
// replaces its status.
std::vector<std::string> record_exit_status_commands() {
    std::vector<std::string> commands;
    for (int threshold = 1; threshold <= HIGHEST_EXIT_STATUS; ++threshold) {
        commands.push_back("if errorlevel " + std::to_string(threshold) + " echo " + std::to_string(threshold) +
                           " >> " + STATUS_FILE_ON_DRIVE_C);
    }
    return commands;
}

std::optional<int> recorded_exit_status(const DosboxSessionResult& result) {
    const std::filesystem::path path = result.drive_c / STATUS_FILE;
    if (!std::filesystem::exists(path)) {
        return std::nullopt;
    }
    const std::string text = read_text(path);
    int line_count = 0;
    for (char c : text) {
        line_count += c == '\n' ? 1 : 0;
    }
    return line_count;
}

std::vector<uint8_t> read_drive_file(const DosboxSessionResult& result, const std::string& name) {
    const std::string text = read_text(result.drive_c / name);
    return std::vector<uint8_t>(text.begin(), text.end());
}

DosboxSessionResult run_dosbox_session(const DosboxInstallation& dosbox, const DosboxSessionPlan& plan) {
    // Leftovers would falsify the result: the status commands append to STATUS.TXT, and an old
    // pacing mark would count as a new one. Sessions running in parallel therefore need separate
    // directories.
    std::filesystem::remove_all(plan.directory);
    DosboxSessionResult result;
    result.drive_c = plan.directory / "c";
    result.audio_file = plan.directory / "audio.raw";
    std::filesystem::create_directories(result.drive_c);
    std::filesystem::create_directories(plan.directory / "home");
    for (const auto& [name, bytes] : plan.files) {
        write_bytes(result.drive_c / name, bytes.data(), bytes.size());
    }
    const std::string batch = batch_file(plan.commands);
    // Written after the plan's files, so it replaces a plan file of the same name.
    write_bytes(result.drive_c / BATCH_FILE, batch.data(), batch.size());
    const std::filesystem::path configuration_file = plan.directory / "dosbox.conf";
    const std::string configuration_text = configuration(result.drive_c);
    write_bytes(configuration_file, configuration_text.data(), configuration_text.size());

    const std::filesystem::path log_file = plan.directory / "dosbox.log";
    // At the time limit `timeout` sends SIGTERM and, 10 seconds later, SIGKILL, so the default
    // limit of 90 s bounds the wait at about 100 s.
    const int timeout_status = run_bounded({"timeout", "--kill-after=10", std::to_string(plan.time_limit.count()),
                                            dosbox.executable, "-conf", configuration_file.string()},
                                           environment_for(dosbox, plan, result), log_file);
    result.log = read_text(log_file);
    result.audio_paced = std::filesystem::exists(pacing_mark(plan));
    // `timeout` passes on DOSBox's own status but gives 124 when the limit was reached and 127
    // when the executable was not found, so zero means DOSBox itself ended normally.
    result.finished = timeout_status == 0;
    return result;
}
