#include "tests/window/desktop_session.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <png.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace {

using namespace std::chrono_literals;

std::vector<std::string> changed_environment(const std::vector<std::string>& changes) {
    std::vector<std::string> environment;
    for (char** variable = environ; *variable != nullptr; ++variable) {
        environment.emplace_back(*variable);
    }
    for (const std::string& change : changes) {
        const std::string name = change.substr(0, change.find('='));
        std::erase_if(environment, [&name](const std::string& entry) { return entry.rfind(name + "=", 0) == 0; });
        if (change.find('=') != std::string::npos) {
            environment.push_back(change);
        }
    }
    return environment;
}

std::vector<char*> pointers_to(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (std::string& text : strings) {
        pointers.push_back(text.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace

std::string read_text(const std::filesystem::path& path) {
    std::ifstream file(path);
    std::stringstream contents;
    contents << file.rdbuf();
    return contents.str();
}

Process::Process(const ProcessSetup& setup, int extra_descriptor) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, setup.stdout_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, setup.stderr_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    for (const int descriptor : setup.closed_descriptors) {
        posix_spawn_file_actions_addclose(&actions, descriptor);
    }
    if (extra_descriptor >= 0) {
        posix_spawn_file_actions_adddup2(&actions, extra_descriptor, 3);
    }
    posix_spawn_file_actions_addchdir_np(&actions, setup.directory.c_str());
    std::vector<std::string> arguments = setup.arguments;
    std::vector<std::string> environment = changed_environment(setup.environment_changes);
    const int error = posix_spawnp(&pid_, arguments.at(0).c_str(), &actions, nullptr, pointers_to(arguments).data(),
                                   pointers_to(environment).data());
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        throw std::runtime_error("cannot start " + arguments[0] + ": " + std::strerror(error));
    }
}

Process::~Process() {
    if (!reaped_) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

std::optional<int> Process::wait_for_exit(std::chrono::milliseconds longest) {
    const auto deadline = std::chrono::steady_clock::now() + longest;
    for (;;) {
        int status = 0;
        if (!reaped_ && waitpid(pid_, &status, WNOHANG) == pid_) {
            reaped_ = true;
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(10ms);
    }
}

void Process::send_signal(int signal_number) const { kill(pid_, signal_number); }

std::optional<int> run_to_end(const ProcessSetup& setup, std::chrono::milliseconds longest) {
    Process process(setup);
    return process.wait_for_exit(longest);
}

DesktopSession::DesktopSession() {
    int descriptors[2] = {-1, -1};
    if (pipe(descriptors) != 0) {
        throw std::runtime_error("no pipe for Xvfb");
    }
    ProcessSetup setup;
    setup.arguments = {"Xvfb", "-displayfd", "3", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"};
    server_.emplace(setup, descriptors[1]);
    close(descriptors[1]);
    // Xvfb writes the display number it took once it accepts connections.
    std::string number;
    pollfd readable = {descriptors[0], POLLIN, 0};
    while (poll(&readable, 1, 10000) > 0) {
        char text[16] = {};
        const ssize_t got = read(descriptors[0], text, sizeof text - 1);
        if (got <= 0) {
            break;
        }
        number += std::string(text, static_cast<size_t>(got));
        if (number.find('\n') != std::string::npos) {
            break;
        }
    }
    close(descriptors[0]);
    number.erase(number.find_last_not_of("\n") + 1);
    if (number.empty()) {
        throw std::runtime_error("Xvfb did not start");
    }
    display_ = ":" + number;
}

DesktopSession::~DesktopSession() {
    if (server_) {
        server_->send_signal(SIGTERM);
        server_->wait_for_exit(5000ms);
    }
}

std::optional<unsigned long> DesktopSession::find_window(const std::string& title,
                                                         std::chrono::milliseconds longest) const {
    const std::filesystem::path found = std::filesystem::temp_directory_path() /
                                        ("facetalk-window-" + std::to_string(getpid()) + display_.substr(1));
    ProcessSetup setup;
    setup.arguments = {"xdotool", "search", "--sync", "--onlyvisible", "--name", "^" + title + "$"};
    setup.stdout_file = found;
    setup.environment_changes = {display_variable()};
    const auto status = run_to_end(setup, longest);
    const std::string output = read_text(found);
    std::filesystem::remove(found);
    if (status != 0 || output.empty()) {
        return std::nullopt;
    }
    return std::stoul(output);
}

RgbImage DesktopSession::screenshot(unsigned long window, const std::filesystem::path& work_directory) const {
    const std::filesystem::path dump = work_directory / "window.xwd";
    const std::filesystem::path png = work_directory / "window.png";
    ProcessSetup dump_setup;
    dump_setup.arguments = {"xwd", "-silent", "-id", std::to_string(window), "-out", dump.string()};
    dump_setup.environment_changes = {display_variable()};
    ProcessSetup convert_setup;
    convert_setup.arguments = {"convert", "xwd:" + dump.string(), "png24:" + png.string()};
    if (run_to_end(dump_setup, 10000ms) != 0 || run_to_end(convert_setup, 20000ms) != 0) {
        throw std::runtime_error("cannot take a screenshot of the window");
    }
    return read_png(png);
}

bool DesktopSession::type_key(unsigned long window, const std::string& key) const {
    ProcessSetup setup;
    setup.arguments = {"xdotool", "windowfocus", "--sync", std::to_string(window), "key", "--clearmodifiers", key};
    setup.environment_changes = {display_variable()};
    return run_to_end(setup, 10000ms) == 0;
}

bool DesktopSession::ask_to_close(unsigned long window) const {
    Display* connection = XOpenDisplay(display_.c_str());
    if (connection == nullptr) {
        return false;
    }
    XEvent event = {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(connection, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(connection, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    const Status sent = XSendEvent(connection, window, False, NoEventMask, &event);
    XCloseDisplay(connection);
    return sent != 0;
}

RgbImage read_png(const std::filesystem::path& path) {
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0) {
        throw std::runtime_error("cannot read " + path.string() + ": " + image.message);
    }
    image.format = PNG_FORMAT_RGB;
    RgbImage result{static_cast<int>(image.width), static_cast<int>(image.height),
                    std::vector<uint8_t>(PNG_IMAGE_SIZE(image))};
    if (png_image_finish_read(&image, nullptr, result.rgb.data(), 0, nullptr) == 0) {
        throw std::runtime_error("cannot decode " + path.string() + ": " + image.message);
    }
    return result;
}
