// Loaded into DOSBox with LD_PRELOAD, to pace SDL's disk audio writer by the emulation itself.
//
// DOSBox's mixer keeps a buffer between the emulation, which mixes 32 samples for each emulated
// millisecond, and the audio callback, which takes a block of 512. It watches what the buffer
// still holds after each block: within its prebuffer plus a sixteenth of it (640 to 680 samples)
// it keeps its rate; above, it mixes fewer samples per millisecond (up to 0.8 % fewer), below,
// more; and holding more than two blocks and two prebuffers (72 ms), it squeezes everything but
// the newest 40 ms into the one block. So any drift between the writer and the emulation, and any
// head start of one over the other, shows as recorded durations off by a fraction of a percent or
// sound cut from an utterance. SDL's writer sleeps SDL_DISKAUDIODELAY milliseconds per block,
// which oversleeps, and a loaded host holds either side back at any time, the start included.
//
// So the two keep step here, counted in emulated milliseconds mixed (DOSBox mixes once per
// emulated millisecond, between SDL_LockAudio and SDL_UnlockAudio on its main thread): the mixer
// starts holding its prebuffer and one sample, so the writer takes block n (from 0) when exactly
// 16 x (n + 1) + 2 ms are mixed, and the emulation waits before it mixes further than that. The
// buffer then holds its prebuffer and 33 samples after every block, from the first on; the mixer
// never changes its rate, and every emulated millisecond is 32 recorded samples. Each side waits
// a bounded time only, so that neither hangs when the other has stopped (DOSBox ending).
//
// FACETALK_DOSBOX_STALL=EVERY:MILLISECONDS holds the emulation back that long every EVERY emulated
// milliseconds, and FACETALK_DOSBOX_WRITER_STALL=EVERY:MILLISECONDS the writer's thread when it
// starts and before every EVERY blocks, as a loaded host does, to show that the recording does
// not depend on the host.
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
// Two milliseconds beyond the blocks taken: the mixer, which starts with its prebuffer and one
// sample, then holds its prebuffer and 33 samples after each block, inside the 40 above it where
// it keeps its rate; a stray lock counted as a millisecond mixed leaves it 1 above, still inside.
constexpr uint64_t TAKE_AFTER_MILLISECONDS = 2;
// Either side waits this long at most for the other.
constexpr long LONGEST_WAIT_MILLISECONDS = 2000;
constexpr long POLL_NANOSECONDS = 200000;

// SDL 1.2's audio format description, which DOSBox hands to SDL_OpenAudio.
struct AudioSpec {
    int frequency;
    uint16_t format;
    uint8_t channels;
    uint8_t silence;
    uint16_t samples;
    uint16_t padding;
    uint32_t size;
    void (*callback)(void* user_data, uint8_t* stream, int length);
    void* user_data;
};

using SdlDelay = void (*)(uint32_t);
using SdlAudioLock = void (*)();
using SdlOpenAudio = int (*)(AudioSpec*, AudioSpec*);
using AudioCallback = void (*)(void*, uint8_t*, int);
using ThreadFunction = int (*)(void*);
using SdlCreateThread = void* (*)(ThreadFunction, void*);

std::atomic<uint64_t> mixed_milliseconds{0};
std::atomic<uint64_t> blocks_taken{0};
std::atomic<bool> audio_open{false};
// The writer is in its loop: the callbacks from now on come from it, each after its wait.
std::atomic<bool> writer_started{false};
AudioCallback dosbox_callback = nullptr;
// Set while SDL_OpenAudio runs: the thread it starts is the writer's.
bool opening_audio = false;
ThreadFunction writer_function = nullptr;
void* writer_argument = nullptr;

uint32_t block_milliseconds() {
    static const uint32_t milliseconds = [] {
        const char* value = std::getenv("SDL_DISKAUDIODELAY");
        return value == nullptr ? 0u : static_cast<uint32_t>(std::strtoul(value, nullptr, 10));
    }();
    return milliseconds;
}

// The milliseconds mixed at which the writer takes block `block` (from 0).
uint64_t take_block_at(uint64_t block) { return (block + 1) * block_milliseconds() + TAKE_AFTER_MILLISECONDS; }

struct Stall {
    uint64_t every = 0;
    long milliseconds = 0;
};

Stall stall_from_environment(const char* name) {
    const char* value = std::getenv(name);
    Stall stall;
    if (value != nullptr) {
        char* end = nullptr;
        stall.every = std::strtoull(value, &end, 10);
        if (end != nullptr && *end == ':') {
            stall.milliseconds = std::strtol(end + 1, nullptr, 10);
        }
    }
    return stall;
}

const Stall& writer_stall() {
    static const Stall stall = stall_from_environment("FACETALK_DOSBOX_WRITER_STALL");
    return stall;
}

void hold_back(const Stall& stall, uint64_t count) {
    if (stall.every != 0 && count % stall.every == 0) {
        const timespec held = {stall.milliseconds / 1000, (stall.milliseconds % 1000) * NANOSECONDS_PER_MILLISECOND};
        nanosleep(&held, nullptr);
    }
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

// Waits until `ready()`, for LONGEST_WAIT_MILLISECONDS at most; polls, as the other side does not
// signal. Returns whether it became ready.
template <typename Ready>
bool wait_until(Ready ready) {
    timespec give_up{0, 0};
    clock_gettime(CLOCK_MONOTONIC, &give_up);
    add_milliseconds(give_up, LONGEST_WAIT_MILLISECONDS);
    for (;;) {
        timespec now{0, 0};
        clock_gettime(CLOCK_MONOTONIC, &now);
        if (ready()) {
            return true;
        }
        if (!before(now, give_up)) {
            return false;
        }
        const timespec poll = {0, POLL_NANOSECONDS};
        nanosleep(&poll, nullptr);
    }
}

bool on_main_thread() { return gettid() == getpid(); }

// DOSBox's main thread also takes the audio lock outside its mixing now and then (a sound channel
// waking up); the mixing is the call site that takes it most often, so only its count is kept.
uint64_t count_unlock_from(const void* call_site) {
    struct CallSite {
        const void* address = nullptr;
        uint64_t count = 0;
    };
    static CallSite call_sites[8];
    uint64_t most = 0;
    bool counted = false;
    for (CallSite& site : call_sites) {
        if (!counted && (site.address == call_site || site.address == nullptr)) {
            site.address = call_site;
            ++site.count;
            counted = true;
        }
        most = site.count > most ? site.count : most;
    }
    return most;
}

int start_writer(void*) {
    hold_back(writer_stall(), 0);
    return writer_function(writer_argument);
}

// Runs on the audio thread, in place of DOSBox's callback. Before the first millisecond is mixed
// the mixer holds nothing and takes nothing.
void paced_callback(void* user_data, uint8_t* stream, int length) {
    static uint64_t callback_count = 0;  // audio thread only
    hold_back(writer_stall(), ++callback_count);
    const bool mixer_holds_sound = mixed_milliseconds.load() > 0;
    dosbox_callback(user_data, stream, length);
    if (mixer_holds_sound) {
        blocks_taken.fetch_add(1);
    }
}

}  // namespace

extern "C" int SDL_OpenAudio(AudioSpec* desired, AudioSpec* obtained) {
    static const auto real_open = reinterpret_cast<SdlOpenAudio>(dlsym(RTLD_NEXT, "SDL_OpenAudio"));
    dosbox_callback = desired->callback;
    desired->callback = paced_callback;
    opening_audio = true;
    const int result = real_open(desired, obtained);
    opening_audio = false;
    audio_open.store(result == 0);
    return result;
}

// The thread SDL_OpenAudio starts is the writer's; it starts through start_writer, which can hold
// it back.
extern "C" void* SDL_CreateThread(ThreadFunction function, void* argument) {
    static const auto real_create = reinterpret_cast<SdlCreateThread>(dlsym(RTLD_NEXT, "SDL_CreateThread"));
    if (!opening_audio) {
        return real_create(function, argument);
    }
    writer_function = function;
    writer_argument = argument;
    return real_create(start_writer, nullptr);
}

// The emulation mixes nothing before the writer is in its loop: a loaded host may start the
// writer's thread late, and a block it took before its first wait would be one the emulation had
// not made yet. A writer that never comes is waited for once only.
extern "C" void SDL_LockAudio(void) {
    static const auto real_lock = reinterpret_cast<SdlAudioLock>(dlsym(RTLD_NEXT, "SDL_LockAudio"));
    static bool writer_missing = false;  // main thread only
    if (on_main_thread() && audio_open.load() && !writer_missing) {
        const bool ready = wait_until([] {
            return writer_started.load() && mixed_milliseconds.load() + 1 <= take_block_at(blocks_taken.load());
        });
        writer_missing = !ready && !writer_started.load();
    }
    real_lock();
}

extern "C" void SDL_UnlockAudio(void) {
    static const auto real_unlock = reinterpret_cast<SdlAudioLock>(dlsym(RTLD_NEXT, "SDL_UnlockAudio"));
    static const Stall stall = stall_from_environment("FACETALK_DOSBOX_STALL");
    if (!on_main_thread()) {
        real_unlock();
        return;
    }
    const uint64_t count = count_unlock_from(__builtin_return_address(0));
    const bool mixed = count > mixed_milliseconds.load();
    mixed_milliseconds.store(count);
    real_unlock();
    if (mixed) {
        hold_back(stall, count);
    }
}

extern "C" void SDL_Delay(uint32_t milliseconds) {
    static const auto real_delay = reinterpret_cast<SdlDelay>(dlsym(RTLD_NEXT, "SDL_Delay"));
    const bool audio_writer = !on_main_thread() && milliseconds == block_milliseconds();
    if (!audio_writer) {
        real_delay(milliseconds);
        return;
    }
    const uint64_t block = blocks_taken.load();
    if (!writer_started.load()) {
        leave_mark();
        writer_started.store(true);
    }
    wait_until([block] { return mixed_milliseconds.load() >= take_block_at(block); });
}
