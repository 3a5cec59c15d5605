/*
 * Checks the speaker step table in two forms against a freshly computed design: as source text in
 * the tree and as the doubles compiled into the program. The text check finds the first differing
 * byte and shows the line around it from both sides. The other compares bit patterns, so it also
 * notices literals that were not read back exactly.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/host/speaker_step_table.hpp"
#include "tools/speaker_step_table/step_table_design.hpp"

namespace {

const std::filesystem::path COMMITTED_TABLE =
    std::filesystem::path(FACETALK_SOURCE_DIRECTORY) / "platform/host/speaker_step_table.cpp";

// A file that cannot be opened gives an empty string, which the caller has to check for.
std::string file_text(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

std::string line_at(const std::string& text, size_t offset) {
    // The search starts one before the offset, so a newline at the offset counts with the line it
    // ends: in "ab\ncd", offset 2 gives "ab".
    const size_t start = text.rfind('\n', offset == 0 ? 0 : offset - 1);
    const size_t from = start == std::string::npos ? 0 : start + 1;
    return text.substr(from, text.find('\n', from) - from);
}

std::string hex(double value) {
    char literal[40] = {};
    // Hexadecimal floating point shows the double exactly, so values that differ in the last bit
    // print differently.
    std::snprintf(literal, sizeof literal, "%a", value);
    return literal;
}

// A change to the kernel's design must come with the table written again from it.
TEST(SpeakerStepTable, TheCommittedSourceIsWhatTheDesignWrites) {
    const std::string committed = file_text(COMMITTED_TABLE);
    ASSERT_FALSE(committed.empty()) << "cannot read " << COMMITTED_TABLE;
    const std::string written = speaker_step::table_source(speaker_step::design_table());
    const auto [at_committed, at_written] =
        std::mismatch(committed.begin(), committed.end(), written.begin(), written.end());
    // The comparison stops at the end of the shorter text, so both ends must be reached; otherwise
    // one text is merely the beginning of the other.
    if (at_committed == committed.end() && at_written == written.end()) return;
    const size_t offset = static_cast<size_t>(at_committed - committed.begin());
    const auto line_number = std::count(committed.begin(), at_committed, '\n') + 1;
    FAIL() << COMMITTED_TABLE << " differs from what `ninja speaker_step_table_source` writes, first at line "
           << line_number << ":\n  committed: " << line_at(committed, offset)
           << "\n  written:   " << line_at(written, offset);
}

// The literals must carry every bit of the design's doubles, the zeros' signs too: the synthesis
// adds them up over a whole recording.
TEST(SpeakerStepTable, TheCompiledRowsAreTheDesignsDoublesBitForBit) {
    const speaker_step::Table designed = speaker_step::design_table();
    const speaker_step::Table& compiled = speaker_step::table();
    for (size_t phase = 0; phase < designed.size(); ++phase) {
        const auto& want = designed[phase].stored;
        const auto& have = compiled[phase].stored;
        for (size_t i = 0; i < want.size(); ++i) {
            // Comparing with == would take 0.0 and -0.0 as equal; the bytes tell them apart.
            ASSERT_EQ(std::memcmp(&want[i], &have[i], sizeof(double)), 0)
                << "phase " << phase << ", value " << i << ": designed " << hex(want[i]) << ", compiled "
                << hex(have[i]);
        }
    }
}

}  // namespace
