/*
 * Runs the emulated PC on a thread of its own while the calling thread keeps the window and SDL's
 * events. Keys and stop requests go to the emulation through the inbox, frames come back through
 * ScreenFrames, and three user events wake the event loop: for a frame, the end of the emulation
 * or a signal. A frame is normally held until the sound of the same moment is heard. While the
 * program runs, closing the window or a signal only asks the emulation to stop; the loop goes on
 * until the ended event, then the thread is joined and its result becomes the exit status.
 */
#include "app/window/window_program.hpp"

#include "app/window/audio_output.hpp"
#include "app/window/key_translator.hpp"
#include "app/window/pacer_inbox.hpp"
#include "app/window/real_time_pacer.hpp"
#include "app/window/run_stats.hpp"
#include "app/window/screen_frames.hpp"
#include "app/window/screen_window.hpp"
#include "app/window/stop_signals.hpp"
#include "app/window/thread_priority.hpp"
#include "app/window/wakeup.hpp"
#include "platform/host/clock.hpp"
#include "platform/host/machine.hpp"
#include "platform/host/machine_fault.hpp"
#include "platform/host/vga_scanout.hpp"
#include "app/voice/voice_location.hpp"
#include "src/pc/io_ports.hpp"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// NO_WINDOW and FILE_ERROR share a value but not a use: run_window returns the first itself and
// compares the program's own status with the second.
constexpr int NO_WINDOW = 1;
constexpr int MACHINE_STOPPED = 3;
constexpr int FILE_ERROR = 1;
constexpr auto LONGEST_IDLE_WAIT = std::chrono::milliseconds(1000);
// What the program has still to say when it ends on Escape is at most the lead and a period.
constexpr auto LONGEST_DRAIN = std::chrono::milliseconds(200);

enum class RunEnd : uint8_t { running, program_ended, stopped, machine_fault };

// Written by the emulation thread without a lock; run_window reads it only after joining that
// thread.
struct EmulationResult {
    RunEnd end = RunEnd::running;
    int status = 0;
    std::string message;  // the fault, or the line the program left the cursor on
};

// The text of the row the cursor is on: where the program's last message is.
std::string cursor_row_text(const Vga& vga) {
    // The cursor address is split over two CRTC registers, the high byte in the first. With 80
    // columns, 0x01 and 0x45 give 325, which is row 4; the clamp keeps an address beyond the text
    // on the last row.
    const int cursor = vga.crtc(0x0E) << 8 | vga.crtc(0x0F);
    const int row = std::clamp(cursor / TEXT_COLUMNS, 0, TEXT_ROWS - 1);
    std::string text;
    for (int column = 0; column < TEXT_COLUMNS; ++column) {
        text.push_back(static_cast<char>(vga.plane(0)[static_cast<size_t>((row * TEXT_COLUMNS + column) * 2)]));
    }
    // On a blank row find_last_not_of gives npos, and npos + 1 is 0, so the whole text goes. The
    // min in the next step then covers the empty text.
    text.erase(text.find_last_not_of(' ') + 1);
    text.erase(0, std::min(text.size(), text.find_first_not_of(' ')));
    return text;
}

void run_emulation(const VoiceLocation& voice, AudioOutput& audio, Wakeup& wakeup, PacerInbox& inbox,
                   ScreenFrames& frames, EmulationResult& result) {
    // The inner try lies within the machine's lifetime, because a fault is reported with the
    // emulated time it happened at; the outer one also takes what building the machine or placing
    // the voice throws. The end is set only after pacer.finish has returned, so a RunStopped out
    // of it counts as a stop.
    try {
        Machine machine(MachineConfig{static_cast<int64_t>(std::time(nullptr)), 3});
        place_voice(machine.dos, voice);
        RealTimePacer pacer(machine, audio, wakeup, inbox, frames);
        try {
            result.status = machine.run_program();
            pacer.finish();
            result.end = RunEnd::program_ended;
            result.message = cursor_row_text(machine.vga);
        } catch (const MachineFault& fault) {
            char where[64];
            std::snprintf(where, sizeof where, "at %.6f s: ", seconds_from_clock_count(machine.now()));
            result.end = RunEnd::machine_fault;
            result.message = where + std::string(fault.what());
        }
    } catch (const RunStopped&) {
        result.end = RunEnd::stopped;
    } catch (const std::exception& error) {
        result.end = RunEnd::machine_fault;
        result.message = error.what();
    }
    audio.finish();
}

class WindowSession {
public:
    WindowSession(ScreenWindow& window, AudioOutput& audio, RunStats& stats, PacerInbox& inbox, ScreenFrames& frames,
                  uint32_t first_event)
        : window_(window),
          audio_(audio),
          stats_(stats),
          inbox_(inbox),
          frames_(frames),
          frame_event_(first_event),
          ended_event_(first_event + 1),
          signal_event_(first_event + 2) {}

    // Runs until the program ends or the run is stopped; returns when the emulation has ended.
    void run_until_ended() {
        while (!emulation_ended_) {
            wait_and_handle_events(timeout_until_next_frame());
            present_due_frame(false);
        }
        // Whatever is left counts as due now, since the loop that waited for its moment is over.
        present_due_frame(true);
    }
    // After the file error: the screen stays up until a key or a close.
    void run_until_key_or_close() {
        closing_on_key_ = true;
        while (!close_requested_ && !signal_number_) {
            wait_and_handle_events(LONGEST_IDLE_WAIT);
        }
    }

    bool close_requested() const { return close_requested_; }
    std::optional<int> signal_number() const { return signal_number_; }

private:
    std::chrono::milliseconds timeout_until_next_frame() const {
        const auto clock = frames_.next_clock();
        if (!clock) {
            return LONGEST_IDLE_WAIT;
        }
        const auto due = audio_.heard_time(SpeakerAudio::sample_heard_at(*clock));
        // Rounded up, since a wait cut to whole milliseconds would end before the frame is due:
        // 3.2 ms becomes 4, not 3. A frame already due gives 0, and one far ahead is capped at the
        // idle wait.
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(due - Clock::now());
        return std::clamp(wait, std::chrono::milliseconds(0), std::chrono::milliseconds(LONGEST_IDLE_WAIT));
    }

    void wait_and_handle_events(std::chrono::milliseconds timeout) {
        SDL_Event event;
        if (SDL_WaitEventTimeout(&event, static_cast<int>(timeout.count())) == 0) {
            return;
        }
        do {
            handle(event);
        } while (SDL_PollEvent(&event) != 0);
    }

    void present_due_frame(bool everything_left) {
        const Clock::time_point now = Clock::now();
        auto frame = frames_.take_due([&](uint64_t clock) {
            return everything_left || audio_.heard_time(SpeakerAudio::sample_heard_at(clock)) <= now;
        });
        if (!frame) {
            return;
        }
        // The picture is kept from frame to frame, because only its changed rows are drawn anew.
        // It is passed by reference, so show sees it after the scan-out whichever argument is
        // evaluated first.
        window_.show(picture_, scan_out_changed_rows(*frame, picture_));
        // A frame of a moment skipped (idle silence cut short by a key) is shown at once.
        if (!everything_left && !audio_.skipped(SpeakerAudio::sample_heard_at(frame->clock_count))) {
            // Measured after show has returned, so the time spent drawing counts in the offset.
            stats_.frame_presented(Clock::now() - audio_.heard_time(SpeakerAudio::sample_heard_at(frame->clock_count)));
        }
        frames_.give_back(std::move(frame));
    }

    void post(std::vector<KeyAction> actions, std::chrono::steady_clock::time_point arrived) {
        if (!actions.empty()) {
            inbox_.post({std::move(actions), arrived});
        }
    }

    void handle(const SDL_Event& event) {
        const Clock::time_point arrived = Clock::now();
        // The numbers of the user events are given out at run time, so they cannot be case labels
        // below.
        if (event.type == frame_event_) {
            return;  // woken to look at the frames
        }
        if (event.type == ended_event_) {
            emulation_ended_ = true;
            return;
        }
        if (event.type == signal_event_) {
            signal_number_ = event.user.code;
            inbox_.request_stop();
            return;
        }
        switch (event.type) {
        case SDL_QUIT:
            close_requested_ = true;
            inbox_.request_stop();
            break;
        case SDL_WINDOWEVENT:
            if (event.window.event == SDL_WINDOWEVENT_CLOSE) {
                close_requested_ = true;
                inbox_.request_stop();
            } else if (event.window.event == SDL_WINDOWEVENT_EXPOSED ||
                       event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
                window_.redraw();
            }
            break;
        case SDL_KEYDOWN: {
            const SDL_Keysym& key = event.key.keysym;
            if ((key.sym == SDLK_RETURN || key.sym == SDLK_KP_ENTER) && (key.mod & KMOD_ALT) != 0) {
                // Repeats of a held Alt+Enter are swallowed, so it switches once per press;
                // neither the press nor its repeats are posted to the program.
                if (event.key.repeat == 0) {
                    window_.toggle_fullscreen();
                }
                break;
            }
            if (closing_on_key_) {
                close_requested_ = true;
                break;
            }
            post(translator_.key_down(key.sym, key.scancode, key.mod, event.key.repeat != 0), arrived);
            break;
        }
        case SDL_KEYUP: post(translator_.key_up(event.key.keysym.scancode), arrived); break;
        case SDL_TEXTINPUT: post(translator_.text_input(event.text.text), arrived); break;
        default: break;
        }
    }

    ScreenWindow& window_;
    AudioOutput& audio_;
    RunStats& stats_;
    PacerInbox& inbox_;
    ScreenFrames& frames_;
    const uint32_t frame_event_;
    const uint32_t ended_event_;
    const uint32_t signal_event_;
    KeyTranslator translator_;
    RgbImage picture_;
    bool emulation_ended_ = false;
    bool close_requested_ = false;
    bool closing_on_key_ = false;
    std::optional<int> signal_number_;
};

// With no display SDL falls back on drivers that draw nowhere; a window there would run unseen.
// They still serve whoever asks for one by name in SDL_VIDEODRIVER.
bool shows_on_a_display(const char* driver) {
    const bool drawing_nowhere = driver == nullptr || std::strcmp(driver, "offscreen") == 0 ||
                                 std::strcmp(driver, "dummy") == 0 || std::strcmp(driver, "evdev") == 0;
    return !drawing_nowhere || std::getenv("SDL_VIDEODRIVER") != nullptr;
}

// Why no window could be shown: no display named, or the one named does not answer.
std::string no_display_reason() {
    // Wayland is named first when both are set, and an empty variable counts as unset.
    for (const char* variable : {"WAYLAND_DISPLAY", "DISPLAY"}) {
        const char* value = std::getenv(variable);
        if (value != nullptr && value[0] != '\0') {
            return std::string("no display answers at ") + variable + "=" + value;
        }
    }
    return "no display (set DISPLAY or WAYLAND_DISPLAY)";
}

void push_user_event(uint32_t type, int code) {
    SDL_Event event = {};
    event.type = type;
    event.user.code = code;
    SDL_PushEvent(&event);
}

}  // namespace

int run_window(const WindowOptions& options) {
    // Must come before SDL_Init, which would otherwise install its own handlers for SIGINT and
    // SIGTERM and turn them into a quit event, without the signal number that the exit status
    // needs.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // Filled in once SDL's events are up; a signal before that ends the program as usual.
    std::atomic<uint32_t> signal_event{0};
    // Declared after signal_event, so that its thread is joined before the number it reads goes
    // away.
    const StopSignals signals([&signal_event](int signal_number) {
        if (const uint32_t type = signal_event.load(); type != 0) {
            push_user_event(type, signal_number);
        } else {
            // Leaves without running destructors, as the main thread may be in the middle of
            // starting SDL. SIGTERM, 15, gives status 143.
            std::_Exit(128 + signal_number);
        }
    });
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        std::fprintf(stderr, "facetalk: cannot open the window, %s (%s)\n", no_display_reason().c_str(),
                     SDL_GetError());
        return NO_WINDOW;
    }
    if (!shows_on_a_display(SDL_GetCurrentVideoDriver())) {
        std::fprintf(stderr, "facetalk: cannot open the window, %s\n", no_display_reason().c_str());
        SDL_Quit();
        return NO_WINDOW;
    }
    // Three numbers in a row for frame, ended and signal, in the order the WindowSession
    // constructor counts them.
    const uint32_t first_event = SDL_RegisterEvents(3);
    std::string error;
    auto window = ScreenWindow::open(options, error);
    if (!window) {
        std::fprintf(stderr, "facetalk: %s\n", error.c_str());
        SDL_Quit();
        return NO_WINDOW;
    }
    signal_event.store(first_event + 2);

    RunStats stats;
    Wakeup wakeup;
    auto audio = std::make_unique<AudioOutput>(
        wakeup, stats, [](const std::string& message) { std::fprintf(stderr, "facetalk: %s\n", message.c_str()); });
    PacerInbox inbox(wakeup);
    ScreenFrames frames([first_event] { push_user_event(first_event, 0); });
    EmulationResult result;
    const VoiceLocation voice = locate_voice(options.voice_file);
    // All that is captured by reference must outlive this thread, so the join has to come before
    // any of it is reset.
    std::thread emulation([&] {
        // It makes the sound the device waits for.
        request_real_time_priority();
        run_emulation(voice, *audio, wakeup, inbox, frames, result);
        // Pushed only when run_emulation has returned, so the result is complete by the time the
        // event loop ends.
        push_user_event(first_event + 1, 0);
    });

    WindowSession session(*window, *audio, stats, inbox, frames, first_event);
    session.run_until_ended();
    emulation.join();

    int status = 0;
    switch (result.end) {
    case RunEnd::program_ended:
        audio->drain(LONGEST_DRAIN);
        status = result.status;
        // Only this status keeps the window open, so that the message on the emulated screen can
        // still be read.
        if (status == FILE_ERROR) {
            std::fprintf(stderr, "facetalk: %s (voice: %s; press a key or close the window)\n", result.message.c_str(),
                         describe_voice(voice).c_str());
            session.run_until_key_or_close();
        }
        break;
    case RunEnd::machine_fault:
        std::fprintf(stderr, "facetalk: the emulated PC stopped %s\n", result.message.c_str());
        status = MACHINE_STOPPED;
        break;
    // A run stopped by closing the window keeps status 0.
    case RunEnd::stopped:
    case RunEnd::running: break;
    }
    audio->fade_out_and_stop();
    if (const auto signal_number = session.signal_number()) {
        // A signal wins over the status set above, even one that arrives during the wait for a
        // key: SIGINT, 2, gives 130.
        status = 128 + *signal_number;
    }
    if (options.stats) {
        stats.report(stdout);
        std::printf("  voice: %s\n", describe_voice(voice).c_str());
    }
    // Both are ended by hand while SDL is still up; left to their scope, they would go only after
    // SDL_Quit.
    audio.reset();
    window.reset();
    SDL_Quit();
    return status;
}
