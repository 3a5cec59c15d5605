// The DOS services the program calls, over the host: the one data file in the current
// directory, standard output to the console (the BIOS teletype) or to a host file as `> FILE`
// would, the keyboard through the BIOS buffer, interrupt vectors and the calendar.
#pragma once

#include "src/pc/bus.hpp"

#include <cstdint>
#include <filesystem>
#include <map>

class Machine;

class Dos {
public:
    explicit Dos(Machine& machine) : machine_(machine) {}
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
    Machine& machine_;
    std::map<uint16_t, int> open_files_;  // DOS handle -> host descriptor
    int stdout_descriptor_ = -1;           // -1: the console
    int stdout_write_error_ = 0;
    bool extended_scan_code_pending_ = false;
    uint8_t pending_scan_code_ = 0;
    DosDate date_ = {1980, 1, 1};
};
