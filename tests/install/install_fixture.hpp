// What the install tests share: the tree `cmake --install` makes (once per test program), the
// commands they run, and the program's recorded sound for a voice.
#pragma once

#include "testing/child_process.hpp"
#include "testing/scratch_directory.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

const std::filesystem::path BUILD_DIRECTORY = FACETALK_BUILD_DIRECTORY;
const std::filesystem::path SHIPPED_VOICE = FACETALK_SHIPPED_VOICE;

// The prefix that `cmake --install BUILD --prefix PREFIX` filled, made on first use; throws if
// the install failed.
const std::filesystem::path& installed_prefix();

struct CommandResult {
    std::optional<int> status;  // nothing: it did not end in time
    std::string output;         // standard output
    std::string error;          // standard error
};

// Runs `arguments` in `directory` to its end (at most two minutes).
CommandResult run_command(const std::vector<std::string>& arguments, const std::filesystem::path& directory = ".",
                          const std::vector<std::string>& environment_changes = {});

std::vector<uint8_t> file_bytes(const std::filesystem::path& path);

// Every regular file under `root`, as paths relative to it, sorted.
std::vector<std::string> files_under(const std::filesystem::path& root);

// `binary record` in `directory` with one key in the program's first second and Escape after
// the utterance, at a fixed calendar time, and then `extra_arguments`: the same voice gives the
// same WAV bytes, in directory/out.wav.
CommandResult record_one_utterance(const std::string& binary, const std::filesystem::path& directory,
                                   const std::vector<std::string>& extra_arguments = {});

// The WAV that the built program records that way with `voice` in its current directory.
std::vector<uint8_t> wav_with_voice_here(const std::vector<uint8_t>& voice);
