// The recorder's key script: which words it takes, what they mean, and which it refuses.
#include "platform/host/clock.hpp"
#include "platform/host/key_script.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

struct ScriptCase {
    std::string script;
    std::vector<std::pair<double, uint16_t>> strokes;  // seconds, BIOS word
};

class AcceptedScript : public ::testing::TestWithParam<ScriptCase> {};

TEST_P(AcceptedScript, GivesTheseStrokes) {
    const auto parsed = parse_key_script(GetParam().script);
    ASSERT_TRUE(std::holds_alternative<std::vector<KeyStroke>>(parsed))
        << std::get<KeyScriptError>(parsed).offending_word << ": " << std::get<KeyScriptError>(parsed).reason;
    std::vector<std::pair<uint64_t, uint16_t>> seen;
    for (const KeyStroke& stroke : std::get<std::vector<KeyStroke>>(parsed)) {
        seen.emplace_back(stroke.clock_count, stroke.bios_word);
    }
    std::vector<std::pair<uint64_t, uint16_t>> wanted;
    for (const auto& [seconds, word] : GetParam().strokes) {
        wanted.emplace_back(clock_count_from_seconds(seconds), word);
    }
    EXPECT_EQ(seen, wanted);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AcceptedScript,
    ::testing::Values(ScriptCase{"", {}}, ScriptCase{"a@1 ESC@2", {{1, 0x1E61}, {2, 0x011B}}},
                      ScriptCase{"A@.5 @@1.", {{0.5, 0x1E41}, {1, 0x0340}}},
                      ScriptCase{"x@2.5e0 F1@25e-1", {{2.5, 0x2D78}, {2.5, 0x3B00}}},
                      ScriptCase{"\\x41@0 CTRL-C@1", {{0, 0x0041}, {1, 0x2E03}}},
                      // White space of any kind between words and at either end, as a file gives.
                      ScriptCase{" a@1\n\tb@2\r\n", {{1, 0x1E61}, {2, 0x3062}}},
                      // Too small for a double is a time of 0; so is minus zero.
                      ScriptCase{"a@1e-400 b@-0", {{0, 0x1E61}, {0, 0x3062}}},
                      ScriptCase{"z@10000000", {{1e7, 0x2C7A}}}));

struct RejectedCase {
    std::string script;
    std::string offending_word;
};

class RejectedScript : public ::testing::TestWithParam<RejectedCase> {};

TEST_P(RejectedScript, NamesTheWord) {
    const auto parsed = parse_key_script(GetParam().script);
    ASSERT_TRUE(std::holds_alternative<KeyScriptError>(parsed));
    EXPECT_EQ(std::get<KeyScriptError>(parsed).offending_word, GetParam().offending_word);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RejectedScript,
    ::testing::Values(RejectedCase{"a@1 QQ@2", "QQ@2"}, RejectedCase{"a", "a"}, RejectedCase{"@1", "@1"},
                      RejectedCase{"a@", "a@"}, RejectedCase{"a@x", "a@x"}, RejectedCase{"a@-1", "a@-1"},
                      RejectedCase{"a@+1", "a@+1"}, RejectedCase{"a@ 1", "a@"}, RejectedCase{"a@1e", "a@1e"},
                      RejectedCase{"a@0x10", "a@0x10"}, RejectedCase{"a@inf", "a@inf"},
                      RejectedCase{"a@nan", "a@nan"}, RejectedCase{"a@1e400", "a@1e400"},
                      RejectedCase{"a@1,5", "a@1,5"}, RejectedCase{"a@10000001", "a@10000001"},
                      RejectedCase{"a@2 b@1", "b@1"}, RejectedCase{"\\xZZ@1", "\\xZZ@1"}));

}  // namespace
