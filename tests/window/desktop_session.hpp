// A desktop for one test: its own Xvfb (on a display number it picks itself), processes started
// in it with a bounded life, and what a person at the screen would do: find a window, look at
// it, type, close it.
#pragma once

#include "platform/host/rgb_image.hpp"
#include "testing/child_process.hpp"
#include "testing/png_reader.hpp"

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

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
    // Focuses the window, then types the key (an X keysym name: "x") straight through XTest, and
    // gives the moment the press went to the X server; nothing when it could not.
    std::optional<std::chrono::steady_clock::time_point> type_key_timed(unsigned long window,
                                                                        const std::string& keysym) const;
    // `action`: "keydown" or "keyup", to hold a key for a while.
    bool key_action(unsigned long window, const std::string& action, const std::string& key) const;
    // What a window manager does when its close button is pressed: WM_DELETE_WINDOW.
    bool ask_to_close(unsigned long window) const;

private:
    std::string display_;
    std::optional<Process> server_;
};
