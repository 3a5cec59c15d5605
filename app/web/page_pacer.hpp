// Real time for the emulated PC in a web page, with the page's audio worklet as the master clock.
//
// The browser gives the page one thread, so the machine cannot block while it waits for the
// audio device: permit() suspends the whole C++ stack (Asyncify) and the page resumes it when the
// worklet reports how far it has played, or a key arrives. While suspended, nothing of the
// machine runs; the page's own JavaScript (drawing, input) does.
//
// The machine runs LEAD_SAMPLES ahead of what the worklet has played, enough to ride out the
// main thread's hiccups. A key pressed while the speaker has long been silent does not have to
// wait behind that lead: what lies queued in the worklet is then silence, so the worklet drops it
// and plays from the moment the key was taken (a slip of the virtual clock against the audio
// clock, inaudible by construction). Keys pressed during speech are queued behind it, as a PC's
// keyboard buffer would.
#pragma once

#include "app/web/page_frames.hpp"
#include "platform/host/machine.hpp"
#include "platform/host/screen_watch.hpp"
#include "platform/host/speaker_audio.hpp"

#include <cstdint>
#include <vector>

class PagePacer final : public Pacer {
public:
    PagePacer(Machine& machine, uint64_t lead_samples, PageFrames& frames);
    ~PagePacer() override;

    uint64_t permit(Machine& machine, uint64_t wanted_clock_count) override;
    // After the program has ended: the last of its sound and its last picture.
    void finish();

    // From the page: the output sample the worklet has played up to; true when the machine is
    // to be woken to make more.
    bool played_up_to(uint64_t sample_index);
    // A key going down or up, as the keyboard would see it.
    void keys(std::vector<KeyAction> actions);

private:
    // Runs the synthesis up to now; hands its output to the page when there is a chunk of it,
    // or whatever there is with `hand_over`.
    void render_sound(bool hand_over);
    bool take_keys();
    void on_line_change(const SpeakerTransition& transition);

    Machine& machine_;
    uint64_t lead_samples_;
    SpeakerAudio audio_{machine_.speaker};
    std::vector<float> samples_;
    uint64_t rendered_count_ = 0;  // samples handed to the page
    uint64_t played_ = 0;
    std::vector<std::vector<KeyAction>> keys_;
    bool answer_awaited_ = false;
    bool slip_ = false;
    ScreenWatch screen_watch_;
};
