// A desktop for one test: its own Xvfb (on a display number it picks itself), processes started
// in it with a bounded life, and what a person at the screen would do: find a window, look at
// it, type, close it.
#pragma once

#include "platform/host/rgb_image.hpp"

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
    std::vector<int> closed_descriptors;            // of 0, 1 and 2: started without them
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

class DesktopSession {
public:
    // Starts Xvfb with one 1280x1024 screen; throws when it cannot.
    DesktopSession();
    ~DesktopSession();

    const std::string& display() const { return display_; }
    std::string display_variable() const { return "DISPLAY=" + display_; }

    // The X id of the window with this exact title, once it is mapped; nothing within `longest`.
    std::optional<unsigned long> find_window(const std::string& title, std::chrono::milliseconds longest) const;
    // The window's content as the X server holds it.
    RgbImage screenshot(unsigned long window, const std::filesystem::path& work_directory) const;
    // Focuses the window and types an xdotool key name ("x", "Escape").
    bool type_key(unsigned long window, const std::string& key) const;
    // What a window manager does when its close button is pressed: WM_DELETE_WINDOW.
    bool ask_to_close(unsigned long window) const;

private:
    std::string display_;
    std::optional<Process> server_;
};

// A file's whole text; empty when it cannot be read.
std::string read_text(const std::filesystem::path& path);
// An 8-bit RGB PNG; throws when it cannot be read.
RgbImage read_png(const std::filesystem::path& path);
