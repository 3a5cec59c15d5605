// What the page calls (app/web/site/facetalk.js): a run in virtual time, as the recorder makes
// it, or a run in real time paced by the page's audio worklet; key strokes by their key-script
// names; the voice conversion's last step for a sound the browser has decoded.
#include "app/voice/voice_convert.hpp"
#include "app/web/page_keys.hpp"
#include "app/web/page_pacer.hpp"
#include "platform/host/clock.hpp"
#include "platform/host/key_script.hpp"
#include "platform/host/machine.hpp"
#include "platform/host/speaker_audio.hpp"
#include "platform/host/vga_scanout.hpp"

#include <emscripten.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace {

// After the run the speaker rests; the last step dies away meanwhile, as in the recorder's WAV.
constexpr uint64_t TAIL_CLOCKS = PIT_CLOCK_HZ / 10;
constexpr int BAD_KEY_SCRIPT = 2;
constexpr size_t KEY_TEXT_BUFFER_SIZE = 32;

struct PageState {
    std::vector<float> audio;
    RgbImage shot;
    double emulated_seconds = 0.0;
    std::string error;
    Machine* machine = nullptr;  // while a run goes on
    PagePacer* pacer = nullptr;  // while a real-time run goes on
    PageKeys keys;
    std::vector<uint8_t> voice;
    PageFrames frames;
};

PageState& state() {
    static PageState page_state;
    return page_state;
}

// Where the page writes a key event's KeyboardEvent.code before passing it on. (The page
// cannot pass strings through ccall while the run is suspended: ccall would take the suspended
// run for its own.)
char key_code_buffer[KEY_TEXT_BUFFER_SIZE] = {};

std::string_view buffer_text(const char (&buffer)[KEY_TEXT_BUFFER_SIZE]) {
    return std::string_view(buffer, strnlen(buffer, KEY_TEXT_BUFFER_SIZE));
}

int hand_to_run(std::vector<KeyAction> actions) {
    if (state().pacer == nullptr || actions.empty()) {
        return 0;
    }
    state().pacer->keys(std::move(actions));
    return 1;
}

}  // namespace

extern "C" {

// Runs to the end in virtual time; the shot is the screen at `shot_seconds` (negative: at the
// end). Returns the program's exit status, or 2 for a bad key script (see facetalk_error).
EMSCRIPTEN_KEEPALIVE int facetalk_run_virtual(double start_epoch_seconds, const char* keys, double shot_seconds) {
    PageState& page = state();
    page.error.clear();
    page.audio.clear();
    auto parsed = parse_key_script(keys);
    if (const auto* error = std::get_if<KeyScriptError>(&parsed)) {
        page.error = "bad key script word '" + error->offending_word + "': " + error->reason;
        return BAD_KEY_SCRIPT;
    }
    Machine machine(MachineConfig{static_cast<int64_t>(start_epoch_seconds), 3});
    for (const KeyStroke& stroke : std::get<std::vector<KeyStroke>>(parsed)) {
        machine.keyboard.queue(stroke);
    }
    machine.keyboard.close_input();
    SpeakerAudio audio(machine.speaker);
    const bool shot_at_end = shot_seconds < 0;
    const uint64_t shot_clock = shot_at_end ? 0 : clock_count_from_seconds(shot_seconds);
    bool shot_taken = false;
    if (!shot_at_end) {
        machine.at(shot_clock, [&] {
            page.shot = vga_scanout(machine.vga, machine.now());
            shot_taken = true;
        });
    }
    page.machine = &machine;
    const int status = machine.run_program();
    page.machine = nullptr;
    if (!shot_taken) {
        page.shot = vga_scanout(machine.vga, machine.now());
    }
    audio.render_until(machine.now() + TAIL_CLOCKS, page.audio);
    page.emulated_seconds = seconds_from_clock_count(machine.now());
    return status;
}

// Runs in real time until the program ends; returns its exit status. The page calls it through
// Asyncify: it returns to the page whenever the machine waits for the worklet.
EMSCRIPTEN_KEEPALIVE int facetalk_run_live(double start_epoch_seconds, int lead_samples) {
    PageState& page = state();
    page.error.clear();
    Machine machine(MachineConfig{static_cast<int64_t>(start_epoch_seconds), 3});
    page.frames.clear();
    page.keys = PageKeys();
    PagePacer pacer(machine, static_cast<uint64_t>(lead_samples), page.frames);
    page.machine = &machine;
    page.pacer = &pacer;
    const int status = machine.run_program();
    pacer.finish();
    page.emulated_seconds = seconds_from_clock_count(machine.now());
    page.pacer = nullptr;
    page.machine = nullptr;
    return status;
}

// The worklet has played up to `sample_index`; 1 when the page is to wake the run.
EMSCRIPTEN_KEEPALIVE int facetalk_played_up_to(double sample_index) {
    return state().pacer != nullptr && state().pacer->played_up_to(static_cast<uint64_t>(sample_index)) ? 1 : 0;
}

EMSCRIPTEN_KEEPALIVE char* facetalk_key_code_buffer() { return key_code_buffer; }

// A key going down, by its code in the buffer, the code page 437 character it types (0 for
// none) and the browser's lock states; 0 when it means nothing to the PC or no real-time run
// goes on.
EMSCRIPTEN_KEEPALIVE int facetalk_key_down(int character, int caps_lock, int num_lock) {
    return hand_to_run(state().keys.key_down(buffer_text(key_code_buffer), static_cast<uint8_t>(character),
                                             caps_lock != 0, num_lock != 0));
}

EMSCRIPTEN_KEEPALIVE int facetalk_key_up() { return hand_to_run(state().keys.key_up(buffer_text(key_code_buffer))); }

// The page lost the keyboard: what is held goes up.
EMSCRIPTEN_KEEPALIVE int facetalk_release_keys() { return hand_to_run(state().keys.release_all()); }

// The latest picture of the real-time run due by the output sample `heard_sample`, as 720x400
// RGBA; null when none is due since the last call.
EMSCRIPTEN_KEEPALIVE const uint8_t* facetalk_frame_due(double heard_sample) {
    return state().frames.take_due(static_cast<uint64_t>(std::max(0.0, heard_sample)));
}

EMSCRIPTEN_KEEPALIVE double facetalk_emulated_seconds() {
    const PageState& page = state();
    return page.machine != nullptr ? seconds_from_clock_count(page.machine->now()) : page.emulated_seconds;
}

EMSCRIPTEN_KEEPALIVE const float* facetalk_audio() { return state().audio.data(); }
EMSCRIPTEN_KEEPALIVE int facetalk_audio_count() { return static_cast<int>(state().audio.size()); }
EMSCRIPTEN_KEEPALIVE const uint8_t* facetalk_shot() { return state().shot.rgb.data(); }
EMSCRIPTEN_KEEPALIVE const char* facetalk_error() { return state().error.c_str(); }

// Mono samples at the program's rate made into the voice's levels (as `facetalk voice` does
// after its resampler); returns a pointer to `count` bytes.
EMSCRIPTEN_KEEPALIVE const uint8_t* facetalk_voice_levels(const float* mono, int count) {
    state().voice = voice::to_unsigned_levels(std::span<const float>(mono, static_cast<size_t>(count)));
    return state().voice.data();
}

// Room for the page to put mono samples in.
EMSCRIPTEN_KEEPALIVE float* facetalk_buffer(int count) {
    static std::vector<float> buffer;
    buffer.assign(static_cast<size_t>(count), 0.0f);
    return buffer.data();
}

}  // extern "C"
