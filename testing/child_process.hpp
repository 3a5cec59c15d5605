// A child process of a test, started with posix_spawn in a directory of its own choosing, its
// standard input from /dev/null and its output into files, with a bounded life.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

struct ProcessSetup {
    std::vector<std::string> arguments;
    std::filesystem::path directory = ".";
    std::filesystem::path stdout_file = "/dev/null";
    std::filesystem::path stderr_file = "/dev/null";
    std::vector<std::string> environment_changes;  // NAME=VALUE to set, NAME alone to remove
    std::vector<int> closed_descriptors;           // of 0, 1 and 2: started without them
};

// A child process, killed and reaped if the test leaves it running.
class Process {
public:
    explicit Process(const ProcessSetup& setup, int extra_descriptor = -1);
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    // The exit status (128 + N when killed by signal N); nothing if it is still running then.
    std::optional<int> wait_for_exit(std::chrono::milliseconds longest);
    void send_signal(int signal_number) const;
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    bool reaped_ = false;
};

// Runs a command to its end, at most `longest`; its exit status, or nothing when it overran.
std::optional<int> run_to_end(const ProcessSetup& setup, std::chrono::milliseconds longest);

// A file's whole text; empty when it cannot be read.
std::string read_text(const std::filesystem::path& path);
