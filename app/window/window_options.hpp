// The options of the window (the program itself still reads none).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <variant>

struct WindowOptions {
    bool fullscreen = false;
    std::optional<int> scale;  // the window as this many times 720x540; none: fit the display
    bool stats = false;        // print the measured latency, offset, underruns and CPU time at exit
    std::optional<std::filesystem::path> voice_file;  // the emulated current directory's varkint.dat
};

enum class WindowInfoRequest { help, version };

struct WindowUsageError {
    std::string message;
};

using ParsedWindowOptions = std::variant<WindowOptions, WindowInfoRequest, WindowUsageError>;

constexpr int WINDOW_MAX_SCALE = 8;

ParsedWindowOptions parse_window_options(int argc, const char* const* argv);

extern const char WINDOW_USAGE[];
