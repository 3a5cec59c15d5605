#pragma once

// The recorder's command line: what it asks for, checked before anything runs or is written.

#include "platform/host/key_script.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

constexpr int USAGE_ERROR = 2;

struct Shot {
    std::optional<uint64_t> clock_count;  // none: after the program has ended
    std::filesystem::path file;
};

struct RecordOptions {
    std::vector<KeyStroke> keys;
    bool keys_given = false;
    std::optional<std::filesystem::path> stdin_file;
    int64_t start_epoch_seconds = 0;
    std::optional<std::filesystem::path> stdout_file;
    std::vector<Shot> shots;
    std::optional<std::filesystem::path> wav_file;
    std::optional<std::filesystem::path> gif_file;
    int gif_scale = 1;
    std::optional<std::filesystem::path> frames_directory;
    std::optional<std::filesystem::path> voice_file;
    bool help = false;
};

// The recorder's --help text.
extern const char* const RECORD_USAGE;

// Writes the message and the hint to --help on standard error; returns USAGE_ERROR.
int usage_error(const std::string& message);

// Fills options from the arguments after `record`. Returns the exit status to stop with, or
// nothing to go on.
std::optional<int> parse_options(int argc, char** argv, RecordOptions& options);
