// What PipeWire's profiler saw of its graph, cycle by cycle: which nodes did not finish before the
// next cycle began. A cycle in which a node the server runs itself (the recorder's side of the
// PulseAudio protocol) did not finish, or that began within half a cycle of the one before (the
// server's timer catching up after it ran late), is the server's own thread late: the sink then
// plays a cycle of silence whatever its clients do.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

class GraphProfile {
public:
    struct Cycle {
        double start_seconds;  // on the graph's clock, from the first cycle logged
        bool server_late;
        bool program_late;  // the program's node did not finish, the server's thread on time
    };

    // pw-profiler's log and what it said of the nodes it followed (its standard output), for the
    // node named `program_node`; no cycles when it named no such node.
    GraphProfile(const std::filesystem::path& log, const std::filesystem::path& nodes, const std::string& program_node);

    const std::vector<Cycle>& cycles() const { return cycles_; }
    // When a node other than the program's first ran (a recorder began), on the cycles' clock.
    std::optional<double> first_other_node_seconds() const { return first_other_node_seconds_; }
    // The first cycle from `from_seconds` to `to_seconds` in which the server's own thread was late.
    std::optional<double> server_late_between(double from_seconds, double to_seconds) const;

private:
    std::vector<Cycle> cycles_;
    std::optional<double> first_other_node_seconds_;
};
