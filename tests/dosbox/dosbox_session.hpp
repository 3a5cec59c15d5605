// One headless DOSBox session: a directory mounted as drive C with the files a run needs, a batch
// file of DOS commands, and what came out: the files on drive C, DOSBox's log and the sound it
// played (SDL's disk audio driver). Nothing is written outside the session directory: DOSBox gets
// a configuration of its own and a home directory inside it.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

struct DosboxSessionPlan {
    std::filesystem::path directory;                    // made empty first
    std::map<std::string, std::vector<uint8_t>> files;  // DOS name -> contents, on drive C
    std::vector<std::string> commands;                  // run in order from drive C
    std::chrono::seconds time_limit{90};
};

struct DosboxSessionResult {
    std::filesystem::path drive_c;
    std::filesystem::path audio_file;  // signed 16-bit stereo at AUDIO_SAMPLE_RATE
    bool audio_paced = false;          // the pacing library kept the disk audio writer in time
    std::string log;
    bool finished = false;  // DOSBox ended by itself within the time limit
};

constexpr int AUDIO_SAMPLE_RATE = 32000;

// The DOS commands that leave the exit status of the previous program in STATUS.TXT, as one
// line per threshold it reached, so that the file has exactly `status` lines.
std::vector<std::string> record_exit_status_commands();
std::optional<int> recorded_exit_status(const DosboxSessionResult& result);

// Empty when the file does not exist.
std::vector<uint8_t> read_drive_file(const DosboxSessionResult& result, const std::string& name);

struct DosboxInstallation {
    std::string executable;
    std::filesystem::path audio_pacing_library;  // preloaded into DOSBox (audio_pacing.cpp)
};

DosboxSessionResult run_dosbox_session(const DosboxInstallation& dosbox, const DosboxSessionPlan& plan);
