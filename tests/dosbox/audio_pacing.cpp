// Loaded into DOSBox with LD_PRELOAD. SDL's disk audio writer sleeps SDL_DISKAUDIODELAY
// milliseconds after each block it writes; every oversleep makes it fall behind the emulation,
// and DOSBox then drops sound, so recorded durations come out short by up to a few percent. Here
// the writer's sleeps end at absolute deadlines, one block duration apart, so it keeps exact pace.
// Every other SDL_Delay (DOSBox's own, on its main thread) is left as it is.
#include <dlfcn.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

namespace {

constexpr long NANOSECONDS_PER_SECOND = 1000000000L;
constexpr long NANOSECONDS_PER_MILLISECOND = 1000000L;

using SdlDelay = void (*)(uint32_t);

uint32_t block_milliseconds() {
    const char* value = std::getenv("SDL_DISKAUDIODELAY");
    return value == nullptr ? 0 : static_cast<uint32_t>(std::strtoul(value, nullptr, 10));
}

// The test learns from this file that the writer really was paced.
void leave_mark() {
    const char* path = std::getenv("FACETALK_AUDIO_PACING_MARK");
    if (path != nullptr) {
        const int file = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (file >= 0) {
            close(file);
        }
    }
}

}  // namespace

extern "C" void SDL_Delay(uint32_t milliseconds) {
    static const auto real_delay = reinterpret_cast<SdlDelay>(dlsym(RTLD_NEXT, "SDL_Delay"));
    static const uint32_t writer_block_milliseconds = block_milliseconds();
    const bool audio_writer = gettid() != getpid() && milliseconds == writer_block_milliseconds;
    if (!audio_writer) {
        real_delay(milliseconds);
        return;
    }
    thread_local timespec deadline{0, 0};
    if (deadline.tv_sec == 0 && deadline.tv_nsec == 0) {
        clock_gettime(CLOCK_MONOTONIC, &deadline);
        leave_mark();
    }
    deadline.tv_nsec += static_cast<long>(milliseconds) * NANOSECONDS_PER_MILLISECOND;
    while (deadline.tv_nsec >= NANOSECONDS_PER_SECOND) {
        deadline.tv_nsec -= NANOSECONDS_PER_SECOND;
        ++deadline.tv_sec;
    }
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) != 0) {
    }
}
