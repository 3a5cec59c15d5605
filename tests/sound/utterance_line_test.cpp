#include "testing/utterance_line.hpp"

#include <gtest/gtest.h>

namespace {

struct LineCase {
    const char* name;
    std::vector<uint8_t> samples;
    std::vector<SpeakerTransition> expected;
    uint64_t expected_end_clock_count;
};

// Divisor 50, speaker on at clock 1000: control word at 1024, ticks at 1074, 1124, 1174, ...
const LineCase LINE_CASES[] = {
    // 161 >> 2 = 40: high at 1115; 0: nothing; 60 outlasts the period, 63 restarts the pulse
    // inside it (high at 1224 + 64); the final 0 leaves that pulse to end; restore at 1324.
    {"counts_a_zero_and_an_overlong_count",
     {161, 0, 240, 252, 0},
     {{1000, 1}, {1024, 0}, {1115, 1}, {1174, 0}, {1288, 1}, {1324, 0}},
     1324},
    // The pulse (to 1138) is still running when the port is restored at 1124.
    {"pulse_cut_by_the_restore", {252}, {{1000, 1}, {1024, 0}}, 1124},
    // A count ending on the next tick runs on into the new count without a glitch.
    {"count_ending_on_the_next_tick", {196, 4}, {{1000, 1}, {1024, 0}, {1126, 1}, {1174, 0}}, 1174},
};

void PrintTo(const LineCase& named_case, std::ostream* out) { *out << named_case.name; }

class UtteranceLineCases : public ::testing::TestWithParam<LineCase> {};

TEST_P(UtteranceLineCases, FollowsTheTimerAndPort) {
    const LineCase& line_case = GetParam();
    const UtteranceLine line = utterance_line(line_case.samples, 50, 1000);
    ASSERT_EQ(line.transitions.size(), line_case.expected.size());
    for (size_t i = 0; i < line.transitions.size(); ++i) {
        EXPECT_EQ(line.transitions[i].clock_count, line_case.expected[i].clock_count) << i;
        EXPECT_EQ(line.transitions[i].level, line_case.expected[i].level) << i;
    }
    EXPECT_EQ(line.end_clock_count, line_case.expected_end_clock_count);
}

INSTANTIATE_TEST_SUITE_P(Lines, UtteranceLineCases, ::testing::ValuesIn(LINE_CASES),
                         [](const auto& case_info) { return std::string(case_info.param.name); });

}  // namespace
