/*
 * Replays one sequence on fresh machines: first a plain run that counts the windows, then one run
 * per chosen window with a tick requested there. Both go through run_once, so the same rule
 * numbers the windows and an index from the plain run can be used in a later one. Each run
 * collects its own findings, which explore merges under a prefix.
 */
#include "tests/interleavings/interleaving_explorer.hpp"

#include <cstring>

namespace {

constexpr unsigned TIMER_IRQ = 0;
constexpr uint8_t TIMER_VECTOR = 8;

bool is_wait(const InterruptWindow& window) { return std::strcmp(window.seam_call, "wait for interrupt") == 0; }
bool is_shared_word_read(const InterruptWindow& window) {
    return std::strcmp(window.seam_call, "shared word read") == 0;
}

std::string describe(size_t index, const InterruptWindow& window, const char* routine) {
    std::string text = "tick at window " + std::to_string(index) + " (" + window.seam_call;
    if (window.port >= 0) {
        char port[16];
        std::snprintf(port, sizeof port, " %03Xh", window.port);
        text += port;
    }
    return text + " in " + routine + ")";
}

struct RunResult {
    size_t window_count = 0;
    bool tick_taken = false;
    std::string tick_window;
    Findings findings;
};

// One run on a fresh machine (which reloads the program's state), with a tick at window
// `tick_at` if given.
RunResult run_once(const Sequence& sequence, const TickCheck& tick_check, std::optional<size_t> tick_at) {
    RunResult result;
    Machine machine;
    sequence.prepare(machine);
    bool waiting = false;
    bool tick_requested = false;
    machine.cpu.on_interrupt_taken = [&](uint8_t vector) {
        if (vector != TIMER_VECTOR) {
            return;
        }
        // Ticks that were not requested are checked as well, but only the first one after the
        // request counts as taken.
        if (tick_requested) {
            tick_requested = false;
            result.tick_taken = true;
        }
        tick_check(machine, result.findings);
    };
    machine.watch_interrupt_windows([&](const InterruptWindow& window) {
        if (sequence.window_rule) {
            sequence.window_rule(window, result.findings);
        }
        // A window while the foreground waits is a moment at which the machine takes every tick
        // already: the loop that reads a shared word between waits gains nothing new.
        const bool idle = waiting && (is_wait(window) || is_shared_word_read(window));
        // The wait that starts an idle stretch is still numbered: wait, shared word read, wait,
        // port write gives windows 0 and 1, the middle two skipped.
        waiting = is_wait(window) || idle;
        if (idle) {
            return;
        }
        const size_t index = result.window_count++;
        if (tick_at && *tick_at == index) {
            result.tick_window = describe(index, window, result.findings.routine);
            // Set before the interrupt is raised, because on_interrupt_taken reads the flag and
            // may run inside take_pending_interrupts.
            tick_requested = true;
            machine.pic.raise(TIMER_IRQ);
            machine.cpu.take_pending_interrupts();
        }
    });
    sequence.run(machine, result.findings);
    // Both callbacks refer to locals, and waiting and tick_requested are destroyed before machine,
    // so they are detached first.
    machine.watch_interrupt_windows(nullptr);
    machine.cpu.on_interrupt_taken = nullptr;
    return result;
}

}  // namespace

Exploration explore(const Sequence& sequence, const TickCheck& tick_check, size_t part, size_t part_count) {
    Exploration exploration;
    const RunResult plain = run_once(sequence, tick_check, std::nullopt);
    for (const std::string& finding : plain.findings.lines()) {
        exploration.findings.push_back("without a tick: " + finding);
    }
    exploration.window_count = plain.window_count;
    // Part 1 of 8 over 20 windows takes 1, 9 and 17; part_count must be at least 1 for the loop to
    // advance.
    for (size_t window = part; window < plain.window_count; window += part_count) {
        ++exploration.explored_count;
        const RunResult run = run_once(sequence, tick_check, window);
        exploration.tick_count += run.tick_taken ? 1 : 0;
        for (const std::string& finding : run.findings.lines()) {
            exploration.findings.push_back(run.tick_window + ": " + finding);
        }
    }
    return exploration;
}
