// Loaded into DOSBox with LD_PRELOAD, to pace SDL's disk audio writer by the emulation itself.
//
// DOSBox's mixer keeps a buffer between the emulation, which makes sound for each emulated
// millisecond, and the audio callback, which takes a block. When the buffer runs low it plays
// silence or stretches the sound, when it fills up it compresses it, and in between it changes
// how many samples each emulated millisecond makes; so any drift between the writer's pace and
// the emulation's shows as recorded durations off by a percent or a stray fragment of sound.
// SDL's writer sleeps SDL_DISKAUDIODELAY milliseconds per block, which oversleeps; and even a
// writer on exact real-time deadlines drifts as soon as a loaded host holds the emulation back.
//
// So the two keep step here, counted in emulated milliseconds (DOSBox mixes once per emulated
// millisecond under SDL_LockAudio, on its main thread): the writer takes block N only once the
// emulation has made N blocks' worth and a little more, and the emulation waits before it mixes
// when it is more than that ahead of the writer. Whatever the host holds back, the buffer stays
// where DOSBox's mixer leaves its rate alone, and the sound keeps the emulated time. Each side
// waits a bounded time only, so that neither hangs when the other has stopped (DOSBox ending).
//
// FACETALK_DOSBOX_STALL=EVERY:MILLISECONDS holds the emulation back that long every EVERY emulated
// milliseconds, as a loaded host does, to show that the recording does not depend on the host.
#include <dlfcn.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>

namespace {

constexpr long NANOSECONDS_PER_SECOND = 1000000000L;
constexpr long NANOSECONDS_PER_MILLISECOND = 1000000L;
// How far the emulation is ahead of the block the writer takes: the mixer's prebuffer (20 ms)
// and some room, so that the buffer never runs dry.
constexpr uint64_t EMULATION_LEAD_MILLISECONDS = 40;
// How much further the emulation may go before it waits for the writer.
constexpr uint64_t EMULATION_SLACK_MILLISECONDS = 8;
// Either side waits this long at most for the other.
constexpr long LONGEST_WAIT_MILLISECONDS = 2000;
constexpr long POLL_NANOSECONDS = 200000;

using SdlDelay = void (*)(uint32_t);
using SdlLockAudio = void (*)();

std::atomic<uint64_t> emulated_milliseconds{0};
// The emulated millisecond up to which the writer has taken the sound; 0 until it starts.
std::atomic<uint64_t> writer_position{0};

uint32_t block_milliseconds() {
    const char* value = std::getenv("SDL_DISKAUDIODELAY");
    return value == nullptr ? 0 : static_cast<uint32_t>(std::strtoul(value, nullptr, 10));
}

struct Stall {
    uint64_t every_milliseconds = 0;
    long milliseconds = 0;
};

Stall stall_from_environment() {
    const char* value = std::getenv("FACETALK_DOSBOX_STALL");
    Stall stall;
    if (value != nullptr) {
        char* end = nullptr;
        stall.every_milliseconds = std::strtoull(value, &end, 10);
        if (end != nullptr && *end == ':') {
            stall.milliseconds = std::strtol(end + 1, nullptr, 10);
        }
    }
    return stall;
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

void add_milliseconds(timespec& time, long milliseconds) {
    time.tv_nsec += milliseconds * NANOSECONDS_PER_MILLISECOND;
    while (time.tv_nsec >= NANOSECONDS_PER_SECOND) {
        time.tv_nsec -= NANOSECONDS_PER_SECOND;
        ++time.tv_sec;
    }
}

bool before(const timespec& a, const timespec& b) {
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

// Waits until `ready()`, or until `give_up`; polls, as the other side does not signal.
template <typename Ready>
void wait_until(const timespec& give_up, Ready ready) {
    for (;;) {
        timespec now{0, 0};
        clock_gettime(CLOCK_MONOTONIC, &now);
        if (ready() || !before(now, give_up)) {
            return;
        }
        const timespec poll = {0, POLL_NANOSECONDS};
        nanosleep(&poll, nullptr);
    }
}

timespec from_now(long milliseconds) {
    timespec time{0, 0};
    clock_gettime(CLOCK_MONOTONIC, &time);
    add_milliseconds(time, milliseconds);
    return time;
}

}  // namespace

// How far the emulation may be ahead of what the writer has taken, in emulated milliseconds.
uint64_t emulation_limit(uint64_t position) {
    static const uint64_t block = block_milliseconds();
    return position + block + EMULATION_LEAD_MILLISECONDS + EMULATION_SLACK_MILLISECONDS;
}

extern "C" void SDL_LockAudio(void) {
    static const auto real_lock = reinterpret_cast<SdlLockAudio>(dlsym(RTLD_NEXT, "SDL_LockAudio"));
    static const Stall stall = stall_from_environment();
    if (gettid() == getpid()) {
        if (writer_position.load() != 0) {
            wait_until(from_now(LONGEST_WAIT_MILLISECONDS),
                       [] { return emulated_milliseconds.load() + 1 <= emulation_limit(writer_position.load()); });
        }
        const uint64_t count = emulated_milliseconds.fetch_add(1) + 1;
        if (stall.every_milliseconds != 0 && count % stall.every_milliseconds == 0) {
            const timespec held = {0, stall.milliseconds * NANOSECONDS_PER_MILLISECOND};
            nanosleep(&held, nullptr);
        }
    }
    real_lock();
}

extern "C" void SDL_Delay(uint32_t milliseconds) {
    static const auto real_delay = reinterpret_cast<SdlDelay>(dlsym(RTLD_NEXT, "SDL_Delay"));
    static const uint32_t writer_block_milliseconds = block_milliseconds();
    const bool audio_writer = gettid() != getpid() && milliseconds == writer_block_milliseconds;
    if (!audio_writer) {
        real_delay(milliseconds);
        return;
    }
    // The first block is taken at once; each later one when the emulation has made it.
    thread_local uint64_t next_block_end = 0;
    if (next_block_end == 0) {
        next_block_end = emulated_milliseconds.load() + 1;
        leave_mark();
    }
    next_block_end += milliseconds;
    const uint64_t block_end = next_block_end;
    wait_until(from_now(LONGEST_WAIT_MILLISECONDS),
               [block_end] { return emulated_milliseconds.load() >= block_end + EMULATION_LEAD_MILLISECONDS; });
    writer_position.store(block_end);
}
