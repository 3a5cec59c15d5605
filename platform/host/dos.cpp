#include "platform/host/dos.hpp"

#include "platform/host/bios.hpp"
#include "platform/host/cpu.hpp"
#include "platform/host/keyboard.hpp"
#include "platform/host/machine_fault.hpp"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr uint16_t FIRST_FILE_HANDLE = 5;
// Device information words as DOS gives them (measured in DOSBox): the console, NUL, a file.
constexpr uint16_t CONSOLE_DEVICE_INFO = 0x80D3;  // character device: console input and output
constexpr uint16_t NUL_DEVICE_INFO = 0x8084;      // character device, NUL, its input at its end
constexpr uint16_t FILE_ON_DRIVE_C = 0x0002;

// A DOS file name in the current directory: no drive, no path, no name that Linux would read as
// hidden or as a way up.
bool plain_file_name(const char* name) {
    if (name[0] == '\0' || name[0] == '.') {
        return false;
    }
    for (const char* c = name; *c != '\0'; ++c) {
        if (*c == '/' || *c == '\\' || *c == ':') {
            return false;
        }
    }
    return std::strlen(name) <= 12;
}

std::string upper_case(std::string name) {
    for (char& c : name) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return name;
}

bool is_leap(unsigned year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

unsigned days_in_month(unsigned year, unsigned month) {
    static constexpr unsigned DAYS[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && is_leap(year) ? 29 : DAYS[month - 1];
}

}  // namespace

Dos::~Dos() {
    for (const auto& [handle, descriptor] : open_files_) {
        ::close(descriptor);
    }
    if (stdout_descriptor_ >= 0) {
        ::close(stdout_descriptor_);
    }
}

bool Dos::redirect_stdout(const std::filesystem::path& path) {
    const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (descriptor < 0) {
        return false;
    }
    stdout_descriptor_ = descriptor;
    return true;
}

void Dos::redirect_stdin(std::vector<uint8_t> file_bytes) {
    stdin_source_ = StdinSource::file;
    stdin_bytes_ = std::move(file_bytes);
    stdin_position_ = 0;
}

void Dos::redirect_stdin_to_nul() { stdin_source_ = StdinSource::nul; }

void Dos::place_file(const std::string& dos_name, const std::filesystem::path& host_file) {
    placed_files_[upper_case(dos_name)] = host_file;
}

int16_t Dos::open_read_only(const char* name) {
    if (!plain_file_name(name)) {
        return DOS_NO_HANDLE;
    }
    const auto placed = placed_files_.find(upper_case(name));
    const char* host_name = placed == placed_files_.end() ? name : placed->second.c_str();
    // Non-blocking, so that a FIFO of that name cannot stall the machine.
    const int descriptor = ::open(host_name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) {
        return DOS_NO_HANDLE;
    }
    struct stat status = {};
    if (::fstat(descriptor, &status) != 0 || S_ISDIR(status.st_mode)) {
        ::close(descriptor);  // DOS cannot open a directory as a file
        return DOS_NO_HANDLE;
    }
    uint16_t handle = FIRST_FILE_HANDLE;
    while (open_files_.count(handle) != 0) {
        ++handle;
    }
    open_files_[handle] = descriptor;
    return static_cast<int16_t>(handle);
}

int32_t Dos::seek(uint16_t handle, int32_t distance, SeekOrigin origin) {
    const auto found = open_files_.find(handle);
    if (found == open_files_.end()) {
        return -1;
    }
    const int whence = origin == SeekOrigin::start ? SEEK_SET : origin == SeekOrigin::current ? SEEK_CUR : SEEK_END;
    const off_t position = ::lseek(found->second, distance, whence);
    if (position < 0 || position > INT32_MAX) {
        return -1;
    }
    return static_cast<int32_t>(position);
}

uint16_t Dos::read(uint16_t handle, void* buffer, uint16_t byte_count) {
    const auto found = open_files_.find(handle);
    if (found == open_files_.end()) {
        return 0;
    }
    size_t total = 0;
    auto* bytes = static_cast<uint8_t*>(buffer);
    while (total < byte_count) {
        const ssize_t got = ::read(found->second, bytes + total, byte_count - total);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        total += static_cast<size_t>(got);
    }
    return static_cast<uint16_t>(total);
}

uint16_t Dos::write(uint16_t handle, const void* buffer, uint16_t byte_count) {
    if (handle != DOS_STDOUT) {
        return 0;
    }
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    if (stdout_descriptor_ < 0) {
        for (uint16_t i = 0; i < byte_count; ++i) {
            bios_.teletype(bytes[i]);
        }
        return byte_count;
    }
    size_t total = 0;
    while (total < byte_count) {
        const ssize_t put = ::write(stdout_descriptor_, bytes + total, byte_count - total);
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put <= 0) {
            // DOS tells the program only by the count; the host is told the reason.
            if (stdout_write_error_ == 0) {
                stdout_write_error_ = put < 0 ? errno : ENOSPC;
            }
            break;
        }
        total += static_cast<size_t>(put);
    }
    return static_cast<uint16_t>(total);
}

void Dos::close(uint16_t handle) {
    const auto found = open_files_.find(handle);
    if (found != open_files_.end()) {
        ::close(found->second);
        open_files_.erase(found);
    }
}

uint16_t Dos::device_info(uint16_t handle) const {
    if (handle == DOS_STDOUT && stdout_descriptor_ >= 0) {
        return FILE_ON_DRIVE_C;
    }
    if (handle == DOS_STDIN && stdin_source_ != StdinSource::console) {
        return stdin_source_ == StdinSource::nul ? NUL_DEVICE_INFO : FILE_ON_DRIVE_C;
    }
    if (handle == DOS_STDIN && console_input_ended()) {
        // As DOS marks a device whose input has reached its end of file.
        return CONSOLE_DEVICE_INFO & ~DOS_DEVICE_INFO_INPUT_NOT_AT_END;
    }
    if (handle <= 2) {
        return CONSOLE_DEVICE_INFO;
    }
    return FILE_ON_DRIVE_C;
}

// The key script has ended and every key it gave has been read: no key will ever come again.
bool Dos::console_input_ended() const {
    return keyboard_.input_finished() && !bios_.key_available() && !extended_scan_code_pending_;
}

bool Dos::input_ready(uint16_t handle) {
    if (handle == DOS_STDIN) {
        switch (stdin_source_) {
        case StdinSource::console: return extended_scan_code_pending_ || bios_.key_available();
        case StdinSource::file: return stdin_position_ < stdin_bytes_.size();
        case StdinSource::nul: return true;  // what DOS answers for NUL, which yet delivers nothing
        }
    }
    const auto found = open_files_.find(handle);
    if (found == open_files_.end()) {
        return false;
    }
    struct stat status = {};
    const off_t position = ::lseek(found->second, 0, SEEK_CUR);
    return ::fstat(found->second, &status) == 0 && position < status.st_size;
}

uint8_t Dos::read_char() {
    if (stdin_source_ == StdinSource::file && stdin_position_ < stdin_bytes_.size()) {
        return stdin_bytes_[stdin_position_++];
    }
    if (stdin_source_ != StdinSource::console) {
        // DOS would hand back whatever AL held, for ever; the program asks first.
        throw MachineFault("the program read standard input past its end");
    }
    if (extended_scan_code_pending_) {
        extended_scan_code_pending_ = false;
        return pending_scan_code_;
    }
    const bool saved_flag = cpu_.interrupt_flag();
    for (;;) {
        if (const auto word = bios_.take_key()) {
            cpu_.set_interrupt_flag(saved_flag);
            const auto character = static_cast<uint8_t>(*word & 0xFF);
            if (character == 0) {
                // An extended key: 0 now, its scan code on the next call.
                extended_scan_code_pending_ = true;
                pending_scan_code_ = static_cast<uint8_t>(*word >> 8);
            }
            return character;
        }
        if (keyboard_.input_finished()) {
            // DOS would wait for good; the program asks the device information first.
            throw MachineFault("the program waits for a key after the key script has ended");
        }
        halt_until_interrupt_();
    }
}

DosDate Dos::date() {
    // DOS learns of midnight from the BIOS flag when it next reads the clock.
    if (bios_.midnight_flag()) {
        bios_.clear_midnight_flag();
        if (++date_.day > days_in_month(date_.year, date_.month)) {
            date_.day = 1;
            if (++date_.month > 12) {
                date_.month = 1;
                ++date_.year;
            }
        }
    }
    return date_;
}

DosTime Dos::time() {
    date();
    const uint64_t ticks = bios_.time_of_day_ticks();
    const uint64_t hundredths = ticks * 8'640'000 / Bios::TICKS_PER_DAY;
    return {static_cast<uint8_t>(hundredths / 360000), static_cast<uint8_t>(hundredths / 6000 % 60),
            static_cast<uint8_t>(hundredths / 100 % 60), static_cast<uint8_t>(hundredths % 100)};
}
