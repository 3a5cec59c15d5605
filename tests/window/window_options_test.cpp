// The window's command line.
#include "app/window/window_options.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The arguments hold just the words after the program's name, so a case has no entry for the
// program itself. The name becomes part of the test's name, so it must be unique and made of
// letters, digits and underscores.
struct OptionsCase {
    const char* name;
    std::vector<const char*> arguments;
    ParsedWindowOptions expected;
};

// Compares the alternative first, so each std::get on b below names the alternative b really holds
// and cannot throw.
bool same(const ParsedWindowOptions& a, const ParsedWindowOptions& b) {
    if (a.index() != b.index()) {
        return false;
    }
    if (const auto* options = std::get_if<WindowOptions>(&a)) {
        const auto& other = std::get<WindowOptions>(b);
        return options->fullscreen == other.fullscreen && options->scale == other.scale &&
               options->stats == other.stats && options->voice_file == other.voice_file;
    }
    if (const auto* request = std::get_if<WindowInfoRequest>(&a)) {
        return *request == std::get<WindowInfoRequest>(b);
    }
    return true;  // both usage errors; the message is checked by its own test
}

// The WindowOptions values stand in the order fullscreen, scale, stats, voice file. Scales 1 and 8
// are accepted while 0 and 9 are refused, which pins both ends of the range.
const OptionsCase OPTIONS_CASES[] = {
    {"none", {}, WindowOptions{}},
    {"fullscreen", {"--fullscreen"}, WindowOptions{true, std::nullopt, false, std::nullopt}},
    {"scale", {"--scale", "3"}, WindowOptions{false, 3, false, std::nullopt}},
    {"largest_scale", {"--scale", "8"}, WindowOptions{false, 8, false, std::nullopt}},
    {"all_together", {"--stats", "--scale", "1", "--fullscreen"}, WindowOptions{true, 1, true, std::nullopt}},
    {"help_wins", {"--scale", "2", "--help"}, WindowInfoRequest::help},
    {"version", {"--version"}, WindowInfoRequest::version},
    {"scale_zero", {"--scale", "0"}, WindowUsageError{}},
    {"scale_too_large", {"--scale", "9"}, WindowUsageError{}},
    {"scale_not_whole", {"--scale", "1.5"}, WindowUsageError{}},
    {"scale_with_trailing_text", {"--scale", "2x"}, WindowUsageError{}},
    {"scale_without_value", {"--scale"}, WindowUsageError{}},
    {"voice_a_directory", {"--voice", "/"}, WindowUsageError{}},
    {"voice_without_value", {"--voice"}, WindowUsageError{}},
    {"unknown_option", {"--fast"}, WindowUsageError{}},
    {"stray_argument", {"varkint.dat"}, WindowUsageError{}},
};

class WindowOptionParsing : public testing::TestWithParam<OptionsCase> {};

TEST_P(WindowOptionParsing, ParsesOrRefuses) {
    const auto& arguments = GetParam().arguments;
    // For the case without arguments the count is 0 and data() may be null, so the parser must not
    // read the array then.
    const ParsedWindowOptions parsed = parse_window_options(static_cast<int>(arguments.size()), arguments.data());
    EXPECT_TRUE(same(parsed, GetParam().expected)) << "parsed as alternative " << parsed.index();
}

INSTANTIATE_TEST_SUITE_P(Options, WindowOptionParsing, testing::ValuesIn(OPTIONS_CASES),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// 12 is a whole number but above the largest scale, 8, so the value is refused and the message
// must quote it.
TEST(WindowOptionErrors, NameTheOffendingWord) {
    const char* arguments[] = {"--scale", "12"};
    const auto parsed = parse_window_options(2, arguments);
    // An ASSERT, because std::get on the next line would throw if the parse had succeeded.
    ASSERT_TRUE(std::holds_alternative<WindowUsageError>(parsed));
    EXPECT_NE(std::get<WindowUsageError>(parsed).message.find("'12'"), std::string::npos);
}

}  // namespace
