// The DOS services the program calls, over the host: the one data file in the current
// directory, standard output to the console (the BIOS teletype) or to a host file as `> FILE`
// would, standard input from the keyboard through the BIOS buffer or as `< FILE` and `< NUL`
// would give it, interrupt vectors and the calendar.
#pragma once

#include "src/pc/bus.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

class Bios;
class Cpu;
class Keyboard;

class Dos {
public:
    // DOS reaches the console and the clock through the BIOS, and waits for a key as the BIOS
    // does: interrupts on, halted until the next one comes.
    Dos(Bios& bios, Cpu& cpu, Keyboard& keyboard, std::function<void()> halt_until_interrupt)
        : bios_(bios), cpu_(cpu), keyboard_(keyboard), halt_until_interrupt_(std::move(halt_until_interrupt)) {}
    ~Dos();
    Dos(const Dos&) = delete;
    Dos& operator=(const Dos&) = delete;

    void set_start_date(DosDate date) { date_ = date; }
    // Standard output goes to this host file (created or truncated) instead of the console.
    // False when it cannot be opened.
    bool redirect_stdout(const std::filesystem::path& path);
    // Standard output goes into this open host descriptor, which Dos then owns.
    void redirect_stdout(int descriptor) { stdout_descriptor_ = descriptor; }
    // The host's errno of the first write to the redirected output that failed; 0 when none did.
    int stdout_write_error() const { return stdout_write_error_; }
    // Standard input is a file of these bytes instead of the console, as `< FILE` would make it.
    void redirect_stdin(std::vector<uint8_t> file_bytes);
    // Standard input is the NUL device, as `< NUL` would make it.
    void redirect_stdin_to_nul();
    // The current directory holds `host_file` under the DOS name `dos_name` (which DOS matches
    // without regard to case), in place of whatever the host directory has of that name.
    void place_file(const std::string& dos_name, const std::filesystem::path& host_file);

    int16_t open_read_only(const char* name);
    int32_t seek(uint16_t handle, int32_t distance, SeekOrigin origin);
    uint16_t read(uint16_t handle, void* buffer, uint16_t byte_count);
    uint16_t write(uint16_t handle, const void* buffer, uint16_t byte_count);
    void close(uint16_t handle);
    uint16_t device_info(uint16_t handle) const;
    bool input_ready(uint16_t handle);
    uint8_t read_char();
    DosDate date();
    DosTime time();

private:
    bool console_input_ended() const;

    Bios& bios_;
    Cpu& cpu_;
    Keyboard& keyboard_;
    std::function<void()> halt_until_interrupt_;
    std::map<uint16_t, int> open_files_;                         // DOS handle -> host descriptor
    std::map<std::string, std::filesystem::path> placed_files_;  // upper-case DOS name -> host file
    int stdout_descriptor_ = -1;                                 // -1: the console
    int stdout_write_error_ = 0;
    enum class StdinSource : uint8_t { console, file, nul };
    StdinSource stdin_source_ = StdinSource::console;
    std::vector<uint8_t> stdin_bytes_;
    size_t stdin_position_ = 0;
    bool extended_scan_code_pending_ = false;
    uint8_t pending_scan_code_ = 0;
    DosDate date_ = {1980, 1, 1};
};
