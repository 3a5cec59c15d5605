// libFuzzer: any bytes as the voice converter's input file, through the whole command (libsndfile
// reading, mixing, resampling, levels) into /dev/null. It must end with a status, never crash.
#include "app/voice/voice_convert.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int descriptor = memfd_create("sound", MFD_CLOEXEC);
    if (descriptor < 0 || write(descriptor, data, size) != static_cast<ssize_t>(size)) {
        std::abort();
    }
    std::string input = "/proc/self/fd/" + std::to_string(descriptor);
    std::string command = "voice";
    std::string output = "/dev/null";
    char* argv[] = {command.data(), input.data(), output.data(), nullptr};
    const int status = run_voice_command(3, argv);
    close(descriptor);
    if (status != 0 && status != 1) {
        std::abort();  // the input can fail; /dev/null as the output cannot
    }
    return 0;
}
