/*
 * Loads a host file into memory and hands its bytes to the emulated DOS as standard input. The
 * file is opened first and examined through its descriptor, so the type checks apply to the same
 * file that is read. A character device ends the call early, as NUL or as an error, while a
 * regular file or pipe goes through the read loop. The Dos object is touched only on the two
 * successful paths.
 */
#include "app/record/standard_input.hpp"

#include "platform/host/dos.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Every byte is at least one utterance of over a second: a mebibyte is weeks of emulated time.
constexpr size_t LARGEST_INPUT_BYTES = 1 << 20;

// Device and inode number together identify a file, so a link to /dev/null is recognised under any
// name.
bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

}  // namespace

bool redirect_standard_input(Dos& dos, const std::filesystem::path& file, std::string& error) {
    const std::string name = "'" + file.string() + "' for --stdin";
    // Opening a named pipe waits here until something opens it for writing.
    const int descriptor = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        error = "cannot open " + name + ": " + std::strerror(errno);
        return false;
    }
    struct stat status = {};
    struct stat null_status = {};
    ::fstat(descriptor, &status);
    if (S_ISCHR(status.st_mode)) {
        ::close(descriptor);
        if (::stat("/dev/null", &null_status) == 0 && same_file(status, null_status)) {
            dos.redirect_stdin_to_nul();
            return true;
        }
        error = "cannot use " + name + ": of the character devices only /dev/null (DOS's NUL) is modelled";
        return false;
    }
    if (!S_ISREG(status.st_mode) && !S_ISFIFO(status.st_mode)) {
        ::close(descriptor);
        error = "cannot use " + name + ": not a file or a pipe";
        return false;
    }
    std::vector<uint8_t> bytes;
    uint8_t block[65536];
    for (;;) {
        const ssize_t got = ::read(descriptor, block, sizeof block);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            error = "cannot read " + name + ": " + std::strerror(errno);
            ::close(descriptor);
            return false;
        }
        if (got == 0) {
            break;
        }
        bytes.insert(bytes.end(), block, block + got);
        // Tested after each block, so an endless pipe stops too: 1,048,576 bytes pass and one more
        // is refused.
        if (bytes.size() > LARGEST_INPUT_BYTES) {
            error = "cannot use " + name + ": more than 1 MiB";
            ::close(descriptor);
            return false;
        }
    }
    ::close(descriptor);
    dos.redirect_stdin(std::move(bytes));
    return true;
}
