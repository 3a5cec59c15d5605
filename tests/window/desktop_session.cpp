/*
 * Starts a private X server and acts on the windows in it, partly through command-line tools and
 * partly through short-lived Xlib connections. The constructor learns the display number over a
 * pipe, and the other methods use it to reach the server. The window id that find_window returns
 * is what they take. Tool runs have a time limit; the constructor and screenshot throw on failure,
 * while the rest return false or nothing.
 */
#include "tests/window/desktop_session.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>
#include <thread>

using namespace std::chrono_literals;

DesktopSession::DesktopSession() {
    int descriptors[2] = {-1, -1};
    if (pipe(descriptors) != 0) {
        throw std::runtime_error("no pipe for Xvfb");
    }
    ProcessSetup setup;
    // With -displayfd Xvfb picks a free display and writes its number to descriptor 3, so the
    // pipe's write end has to arrive there in the child.
    setup.arguments = {"Xvfb", "-displayfd", "3", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"};
    server_.emplace(setup, descriptors[1]);
    // While this copy stayed open, a server that died early would not show as end of file, and the
    // loop below would wait out its timeout.
    close(descriptors[1]);
    // Xvfb writes the display number it took once it accepts connections.
    std::string number;
    pollfd readable = {descriptors[0], POLLIN, 0};
    // The number may come in pieces, so reading goes on to the newline. The ten seconds apply to
    // each wait, not to the whole loop.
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
    // For "99\n" this erases from index 2. With no digits the search gives npos, and npos + 1 is
    // 0, so everything goes and the check below sees an empty string.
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
    const std::filesystem::path found =
        std::filesystem::temp_directory_path() / ("facetalk-window-" + std::to_string(getpid()) + display_.substr(1));
    ProcessSetup setup;
    // --sync waits for a match, so the time limit is what ends a fruitless search. The anchors
    // keep out titles that merely contain the text.
    setup.arguments = {"xdotool", "search", "--sync", "--onlyvisible", "--name", "^" + title + "$"};
    setup.stdout_file = found;
    setup.environment_changes = {display_variable()};
    const auto status = run_to_end(setup, longest);
    const std::string output = read_text(found);
    std::filesystem::remove(found);
    if (status != 0 || output.empty()) {
        return std::nullopt;
    }
    // Conversion stops at the first character that is not a digit, so with several matches the
    // first id is returned.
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
    return key_action(window, "key", key);
}

std::optional<std::chrono::steady_clock::time_point> DesktopSession::type_key_timed(unsigned long window,
                                                                                    const std::string& keysym) const {
    ProcessSetup setup;
    setup.arguments = {"xdotool", "windowfocus", "--sync", std::to_string(window)};
    setup.environment_changes = {display_variable()};
    Display* connection = run_to_end(setup, 10000ms) == 0 ? XOpenDisplay(display_.c_str()) : nullptr;
    if (connection == nullptr) {
        return std::nullopt;
    }
    // XTest presses go to whichever window has the focus, hence the xdotool run first. A keysym
    // without a key gives 0, which the return below turns into nothing.
    const KeyCode key = XKeysymToKeycode(connection, XStringToKeysym(keysym.c_str()));
    XTestFakeKeyEvent(connection, key, True, CurrentTime);
    // Xlib buffers requests; without this flush the press could leave well after the time taken
    // next.
    XFlush(connection);
    const auto pressed = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(30ms);
    XTestFakeKeyEvent(connection, key, False, CurrentTime);
    XSync(connection, False);
    XCloseDisplay(connection);
    return key == 0 ? std::nullopt : std::optional(pressed);
}

bool DesktopSession::key_action(unsigned long window, const std::string& action, const std::string& key) const {
    ProcessSetup setup;
    setup.arguments = {"xdotool", "windowfocus", "--sync", std::to_string(window), action, "--clearmodifiers", key};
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
    // With no event mask the message goes to the client that created the window. Success means it
    // was sent, not that the window closed; XCloseDisplay flushes it out.
    const Status sent = XSendEvent(connection, window, False, NoEventMask, &event);
    XCloseDisplay(connection);
    return sent != 0;
}
