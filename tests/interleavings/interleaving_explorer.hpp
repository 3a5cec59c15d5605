// The interleaving explorer. On the emulated PC the foreground takes no time between two waits,
// so a tick never falls inside a sequence of the program; on a PC it may fall between any two
// instructions. The explorer runs a sequence once to number its interrupt windows (every seam
// call and shared-word access made with interrupts enabled, see InterruptWindow), then once per
// window on a fresh machine with a timer tick requested exactly there, and gathers what the checks
// find: at every tick, at every window, and after the sequence.
#pragma once

#include "platform/host/machine.hpp"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// What one run found wrong, each finding one line.
class Findings {
public:
    void add(const std::string& finding) { lines_.push_back(finding); }
    const std::vector<std::string>& lines() const { return lines_; }
    // Which of the program's routines the sequence is in, for the findings and the rules.
    const char* routine = "";

private:
    std::vector<std::string> lines_;
};

struct Sequence {
    const char* name;
    // The machine and the program's state before the sequence; its windows are not explored.
    std::function<void(Machine&)> prepare;
    // The sequence itself; it checks its own outcome.
    std::function<void(Machine&, Findings&)> run;
    // Checked at every window of the sequence; may be empty.
    std::function<void(const InterruptWindow&, Findings&)> window_rule;
};

// Checked at every timer tick, before the handler on vector 8 runs.
using TickCheck = std::function<void(Machine&, Findings&)>;

struct Exploration {
    size_t window_count = 0;            // the sequence's windows
    size_t explored_count = 0;          // of them, those explored here, each once
    size_t tick_count = 0;              // the requested ticks that were taken, over all runs
    std::vector<std::string> findings;  // each prefixed with the window of its run
};

// Explores the windows numbered `part`, `part + part_count`, ... (all of them by default), so that
// a long sequence can be explored in parallel parts.
Exploration explore(const Sequence& sequence, const TickCheck& tick_check, size_t part = 0, size_t part_count = 1);
