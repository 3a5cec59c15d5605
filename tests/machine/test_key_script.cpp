// The recorder's key script: which words it takes, the keys they press and let go, and which it
// refuses.
#include "platform/host/clock.hpp"
#include "platform/host/key_script.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// "1.5: +2A +3B -3B -2A": the time, then each key going down (+) or up (-) by its make code, E0
// before a grey key's; "=0041" for a bare word.
std::string describe(const std::vector<KeyStroke>& strokes) {
    std::string text;
    for (const KeyStroke& stroke : strokes) {
        char time[32];
        std::snprintf(time, sizeof time, "%s%g:", text.empty() ? "" : " | ",
                      seconds_from_clock_count(stroke.clock_count));
        text += time;
        for (const KeyAction& action : stroke.actions) {
            char code[16];
            if (action.bios_word) {
                std::snprintf(code, sizeof code, " =%04X", *action.bios_word);
            } else {
                std::snprintf(code, sizeof code, " %c%s%02X", action.kind == KeyAction::Kind::press ? '+' : '-',
                              action.key.extended ? "E0" : "", action.key.make_code);
            }
            text += code;
        }
    }
    return text;
}

struct ScriptCase {
    std::string script;
    std::string strokes;
};

class AcceptedScript : public ::testing::TestWithParam<ScriptCase> {};

TEST_P(AcceptedScript, PressesAndLetsGoTheseKeys) {
    const auto parsed = parse_key_script(GetParam().script);
    ASSERT_TRUE(std::holds_alternative<std::vector<KeyStroke>>(parsed))
        << std::get<KeyScriptError>(parsed).offending_word << ": " << std::get<KeyScriptError>(parsed).reason;
    EXPECT_EQ(describe(std::get<std::vector<KeyStroke>>(parsed)), GetParam().strokes);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AcceptedScript,
    ::testing::Values(
        ScriptCase{"", ""}, ScriptCase{"a@1 ESC@2", "1: +1E -1E | 2: +01 -01"},
        // A character that needs Shift on a US keyboard is typed with it (the right one).
        ScriptCase{"A@.5 @@1.", "0.5: +36 +1E -1E -36 | 1: +36 +03 -03 -36"},
        ScriptCase{"x@2.5e0 F1@25e-1 F10@3 F12@3", "2.5: +2D -2D | 2.5: +3B -3B | 3: +44 -44 | 3: +58 -58"},
        ScriptCase{"\\x41@0 CTRL-C@1 CTRL-A@1", "0: =0041 | 1: +1D +2E -2E -1D | 1: +1D +1E -1E -1D"},
        ScriptCase{"UP@1 DEL@1 SPACE@1", "1: +E048 -E048 | 1: +E053 -E053 | 1: +39 -39"},
        // Modifiers go down in the order written and up in the other; Shift is not pressed twice.
        ScriptCase{"SHIFT+F1@1 CTRL+ALT+F5@2", "1: +2A +3B -3B -2A | 2: +1D +38 +3F -3F -38 -1D"},
        ScriptCase{"SHIFT+A@1 SHIFT++@2", "1: +2A +1E -1E -2A | 2: +2A +0D -0D -2A"},
        ScriptCase{"SHIFT@1..3 A@2 b@2.5", "1: +2A | 2: +36 +1E -1E -36 | 2.5: +30 -30 | 3: -2A"},
        // A held key: down at the first time, up at the second, among the other words' strokes.
        ScriptCase{"CTRL+LEFT@1..3 b@2", "1: +1D +E04B | 2: +30 -30 | 3: -E04B -1D"},
        ScriptCase{"a@1..1", "1: +1E -1E"}, ScriptCase{"SHIFT@1..2 CAPS@1.5", "1: +2A | 1.5: +3A -3A | 2: -2A"},
        // White space of any kind between words and at either end, as a file gives.
        ScriptCase{" a@1\n\tb@2\r\n", "1: +1E -1E | 2: +30 -30"},
        // Too small for a double is a time of 0; so is minus zero.
        ScriptCase{"a@1e-400 b@-0", "0: +1E -1E | 0: +30 -30"}, ScriptCase{"z@10000000", "1e+07: +2C -2C"}));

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

INSTANTIATE_TEST_SUITE_P(Cases, RejectedScript,
                         ::testing::Values(RejectedCase{"a@1 QQ@2", "QQ@2"}, RejectedCase{"a", "a"},
                                           RejectedCase{"@1", "@1"}, RejectedCase{"a@", "a@"},
                                           RejectedCase{"a@x", "a@x"}, RejectedCase{"a@-1", "a@-1"},
                                           RejectedCase{"a@+1", "a@+1"}, RejectedCase{"a@ 1", "a@"},
                                           RejectedCase{"a@1e", "a@1e"}, RejectedCase{"a@0x10", "a@0x10"},
                                           RejectedCase{"a@inf", "a@inf"}, RejectedCase{"a@nan", "a@nan"},
                                           RejectedCase{"a@1e400", "a@1e400"}, RejectedCase{"a@1,5", "a@1,5"},
                                           RejectedCase{"a@10000001", "a@10000001"}, RejectedCase{"a@2 b@1", "b@1"},
                                           RejectedCase{"\\xZZ@1", "\\xZZ@1"},
                                           // Held keys: two times, the second not before the first.
                                           RejectedCase{"a@2..1", "a@2..1"}, RejectedCase{"a@1..", "a@1.."},
                                           RejectedCase{"a@..1", "a@..1"}, RejectedCase{"a@1..2..3", "a@1..2..3"},
                                           // Modifiers: known ones, on a key, giving something on a PC.
                                           RejectedCase{"SHIFT+@1", "SHIFT+@1"}, RejectedCase{"META+a@1", "META+a@1"},
                                           RejectedCase{"shift+a@1", "shift+a@1"}, RejectedCase{"CTRL+1@1", "CTRL+1@1"},
                                           RejectedCase{"SHIFT+\\x41@1", "SHIFT+\\x41@1"},
                                           RejectedCase{"F13@1", "F13@1"}, RejectedCase{"F0@1", "F0@1"}));

}  // namespace
