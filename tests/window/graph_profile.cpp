#include "tests/window/graph_profile.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

// pw-profiler's columns: four of the driver (since the cycle before and to its end, the delay and
// the cycle's length, in microseconds), then eight of each node it ran, of which the first is the
// node's id and the seventh its status.
constexpr size_t DRIVER_COLUMNS = 4;
constexpr size_t NODE_COLUMNS = 8;
constexpr size_t STATUS_COLUMN = 6;
constexpr int FINISHED = 3;

std::vector<std::string> columns(const std::string& line) {
    std::vector<std::string> found;
    std::stringstream stream(line);
    std::string column;
    while (std::getline(stream, column, '\t')) found.push_back(column);
    return found;
}

bool blank(const std::string& text) { return text.find_first_not_of(' ') == std::string::npos; }

}  // namespace

GraphProfile::GraphProfile(const std::filesystem::path& log, const std::filesystem::path& nodes,
                           const std::string& program_node) {
    // It says: logging follower 38 ("facetalk")
    std::ifstream names(nodes);
    std::string program_id;
    const std::string follower = "logging follower ";
    const std::string named = " (\"" + program_node + "\")";
    for (std::string line; std::getline(names, line);) {
        const size_t at = line.find(follower);
        const size_t name_at = line.find(named);
        if (at != std::string::npos && name_at != std::string::npos && name_at > at + follower.size()) {
            program_id = line.substr(at + follower.size(), name_at - at - follower.size());
        }
    }
    // Without the program's node known, no lateness could be told to be the server's alone.
    if (program_id.empty()) {
        return;
    }
    std::ifstream lines(log);
    double start_seconds = 0.0;
    for (std::string line; std::getline(lines, line);) {
        const std::vector<std::string> row = columns(line);
        if (row.size() < DRIVER_COLUMNS || std::strtod(row[3].c_str(), nullptr) <= 0) continue;
        const double since_previous_us = std::strtod(row[0].c_str(), nullptr);
        const double cycle_us = std::strtod(row[3].c_str(), nullptr);
        Cycle cycle{start_seconds, since_previous_us < cycle_us / 2, false};
        bool program_unfinished = false;
        for (size_t node = DRIVER_COLUMNS; node + NODE_COLUMNS <= row.size(); node += NODE_COLUMNS) {
            if (blank(row[node])) continue;
            const bool unfinished = std::atoi(row[node + STATUS_COLUMN].c_str()) != FINISHED;
            if (row[node] == program_id) {
                program_unfinished = unfinished;
                continue;
            }
            if (!first_other_node_seconds_) first_other_node_seconds_ = start_seconds;
            cycle.server_late = cycle.server_late || unfinished;
        }
        cycle.program_late = program_unfinished && !cycle.server_late;
        cycles_.push_back(cycle);
        // By the graph's own count of samples: a late cycle still plays its length.
        start_seconds += cycle_us / 1e6;
    }
}

std::optional<double> GraphProfile::server_late_between(double from_seconds, double to_seconds) const {
    for (const Cycle& cycle : cycles_) {
        if (cycle.server_late && cycle.start_seconds >= from_seconds && cycle.start_seconds <= to_seconds) {
            return cycle.start_seconds;
        }
    }
    return std::nullopt;
}
