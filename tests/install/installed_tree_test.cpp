// The tree `cmake --install` makes: the binary, the voice, a valid desktop entry, the icons at
// their sizes, and a manual page that `man` shows and that names everything the program takes.
#include "tests/install/install_fixture.hpp"
#include "testing/png_reader.hpp"

#include <png.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <regex>
#include <set>

namespace {

// Sorted as text, as files_under returns them, so 128x128 stands before 48x48. The comparison is
// for equality, so a newly installed file must be added here.
const std::vector<std::string> INSTALLED_FILES = {
    "bin/facetalk",
    "share/applications/facetalk.desktop",
    "share/facetalk/varkint.dat",
    "share/icons/hicolor/128x128/apps/facetalk.png",
    "share/icons/hicolor/256x256/apps/facetalk.png",
    "share/icons/hicolor/48x48/apps/facetalk.png",
    "share/man/man1/facetalk.1",
};

TEST(InstalledTree, HoldsTheProgramItsVoiceTheDesktopEntryTheIconsAndTheManualPage) {
    const std::filesystem::path& prefix = installed_prefix();
    EXPECT_EQ(files_under(prefix), INSTALLED_FILES);
    struct stat status = {};
    ASSERT_EQ(stat((prefix / "bin/facetalk").c_str(), &status), 0);
    // Tests the execute bit for others, since being able to run it as the installing user would
    // not show that other users can.
    EXPECT_NE(status.st_mode & S_IXOTH, 0u) << "bin/facetalk is not executable by everyone";
    EXPECT_EQ(file_bytes(prefix / "share/facetalk/varkint.dat"), file_bytes(SHIPPED_VOICE));
}

TEST(InstalledTree, TheDesktopEntryIsValidAndStartsTheWindowWithItsIcon) {
    const std::filesystem::path entry = installed_prefix() / "share/applications/facetalk.desktop";
    const CommandResult validation = run_command({"desktop-file-validate", entry.string()});
    EXPECT_EQ(validation.status, 0) << validation.output << validation.error;
    // The validator can print warnings and still exit with 0, so its output has to be empty as
    // well.
    EXPECT_EQ(validation.output + validation.error, "") << "desktop-file-validate has remarks";
    const std::string text = read_text(entry);
    // The line ends on both sides make this match a whole line: "TryExec=facetalk" or an Exec line
    // with arguments would not pass.
    EXPECT_NE(text.find("\nExec=facetalk\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nIcon=facetalk\n"), std::string::npos) << text;
}

// Four bytes a pixel, row by row from the top, so pixel (x, y) starts at (y * width + x) * 4.
// Width and height stay 0 when the file could not be read.
struct RgbaPicture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;
};

// Reads the header first, then asks libpng to convert whatever the file holds to 8-bit RGBA. A
// failure at either step returns a picture of size 0, which the callers' checks of the width
// catch.
RgbaPicture read_rgba_png(const std::filesystem::path& path) {
    png_image image;
    // libpng requires the structure to be zeroed and its version set before the first call.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    RgbaPicture picture;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0) {
        return picture;
    }
    // Has to be set before the buffer is sized, because PNG_IMAGE_SIZE depends on the format.
    image.format = PNG_FORMAT_RGBA;
    picture.rgba.resize(PNG_IMAGE_SIZE(image));
    // A row stride of 0 means rows packed without gaps, which the index arithmetic in the tests
    // relies on.
    if (png_image_finish_read(&image, nullptr, picture.rgba.data(), 0, nullptr) == 0) {
        picture.rgba.clear();
        return picture;
    }
    picture.width = static_cast<int>(image.width);
    picture.height = static_cast<int>(image.height);
    return picture;
}

// The icon's portrait is narrower than its dots suggest: 99/144 is 0.69 of the height, but 65/128
// is 0.51, because the dots are taller than wide on the monitor.
struct IconCase {
    int size;
    int portrait_width;  // the 99x144-dot portrait at a 4:3 monitor's dot shape, `size` high
};

// Both TEST_P bodies below use this fixture, so each runs once for every size in the list.
class InstalledIcon : public testing::TestWithParam<IconCase> {};

// Opaque where the portrait is, centred, fully transparent beside it; the portrait's frame (its
// outermost dots are black, the next ones the white frame line) reaches every edge.
TEST_P(InstalledIcon, IsTheFramedPortraitAtTheMonitorsShapeOnATransparentSquare) {
    const int size = GetParam().size;
    const RgbaPicture icon = read_rgba_png(installed_prefix() / ("share/icons/hicolor/" + std::to_string(size) + "x" +
                                                                 std::to_string(size) + "/apps/facetalk.png"));
    // These two checks are fatal because the loops below index the pixels by `size`.
    ASSERT_EQ(icon.width, size);
    ASSERT_EQ(icon.height, size);
    // Integer division puts an odd spare column on the right: for 128 and 65, left is 31 and right
    // is 96, leaving 31 clear columns before the portrait and 32 after it.
    const int left = (size - GetParam().portrait_width) / 2;
    const int right = left + GetParam().portrait_width;
    int wrong_alpha = 0;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const uint8_t alpha = icon.rgba[static_cast<size_t>((y * size + x) * 4 + 3)];
            // Adds up the wrong pixels so that a bad icon gives one message and not thousands.
            // Alpha must be exactly 255 or 0, so a softened edge counts as wrong.
            wrong_alpha += alpha != (x >= left && x < right ? 255 : 0) ? 1 : 0;
        }
    }
    EXPECT_EQ(wrong_alpha, 0) << "pixels whose transparency is not that of a portrait " << GetParam().portrait_width
                              << " pixels wide, centred";
    // Somewhere inside each edge the frame line shows lighter than the black margin around it.
    const auto green = [&icon, size](int x, int y) { return icon.rgba[static_cast<size_t>((y * size + x) * 4 + 1)]; };
    const int middle_x = (left + right) / 2;
    const int middle_y = size / 2;
    int lightest_left = 0;
    int lightest_top = 0;
    // Looks at the outer twelfth of the icon: 4 pixels of 48, 10 of 128, 21 of 256.
    for (int step = 0; step < size / 12; ++step) {
        lightest_left = std::max<int>(lightest_left, green(left + step, middle_y));
        lightest_top = std::max<int>(lightest_top, green(middle_x, step));
    }
    // The limit is far below white because a shrunken pixel can mix the white line with the black
    // dots beside it.
    EXPECT_GT(lightest_left, 64) << "no frame line near the left edge";
    EXPECT_GT(lightest_top, 64) << "no frame line near the top edge";
}

// The program's screen with the portrait at rest, as the recorder shows it, and where on it the
// program puts the portrait: 11 by 9 cells of 9 by 16 dots from column 35, row 10.
constexpr int PORTRAIT_LEFT_DOT = 35 * 9;
// With the left dot at 315 and the top dot at 160, the portrait covers dots 315 to 413 across and
// 160 to 303 down.
constexpr int PORTRAIT_TOP_DOT = 10 * 16;
constexpr int PORTRAIT_WIDTH_DOTS = 11 * 9;
constexpr int PORTRAIT_HEIGHT_DOTS = 9 * 16;

const RgbImage& program_screen() {
    // Recorded on the first call and then reused by the other sizes. A failed recording is
    // reported in the test that happens to call first.
    static const RgbImage screen = [] {
        const TemporaryDirectory directory;
        directory.write_file("varkint.dat", file_bytes(SHIPPED_VOICE));
        // The picture is taken at 0.2 s, before Escape at 0.5 s, and no other key is sent.
        const CommandResult run = run_command(
            {FACETALK_BUILT_BINARY, "record", "--time", "1", "--keys", "ESC@0.5", "--shot", "0.2:screen.png"},
            directory.path());
        EXPECT_EQ(run.status, 0) << run.error;
        return read_png(directory.path() / "screen.png");
    }();
    return screen;
}

// x and y count from the portrait's top left dot, so (0, 0) is dot (315, 160) of the screen. The
// screen has three bytes a dot, without the alpha byte of the icons.
uint8_t dot_channel(const RgbImage& screen, int x, int y, int channel) {
    return screen
        .rgb[static_cast<size_t>(((PORTRAIT_TOP_DOT + y) * screen.width + PORTRAIT_LEFT_DOT + x) * 3 + channel)];
}

// Crisp: every icon pixel keeps to the colours of the dots under it (a blur would bring in its
// neighbours'), and the icon as a whole is as light as the portrait (the right dots, all of them).
TEST_P(InstalledIcon, EachPixelKeepsToTheDotsItCoversOfThePortraitTheProgramShows) {
    const int size = GetParam().size;
    const int width = GetParam().portrait_width;
    const int left = (size - width) / 2;
    const RgbaPicture icon = read_rgba_png(installed_prefix() / ("share/icons/hicolor/" + std::to_string(size) + "x" +
                                                                 std::to_string(size) + "/apps/facetalk.png"));
    ASSERT_EQ(icon.width, size);
    const RgbImage& screen = program_screen();
    // How many dots one icon pixel spans. Size 48 gives 99/24 = 4.125 across and 144/48 = 3 down;
    // size 256 gives less than one dot each way.
    const double dots_per_column = static_cast<double>(PORTRAIT_WIDTH_DOTS) / width;
    const double dots_per_row = static_cast<double>(PORTRAIT_HEIGHT_DOTS) / size;
    int strays = 0;
    std::string first_stray;
    double icon_sum = 0;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < width; ++x) {
            // Finds the half-open range of dots that the pixel touches, even partly. At size 48,
            // pixel 0 spans 0 to 4.125 and takes dots 0 to 4; pixel 1 spans 4.125 to 8.25 and
            // takes dots 4 to 8, so dot 4 belongs to both.
            const int first_dot_x = static_cast<int>(x * dots_per_column);
            // The small subtraction keeps a product that rounds to just above a whole number from
            // pulling in one more dot, which for the last column would lie outside the portrait.
            const int end_dot_x = static_cast<int>(std::ceil((x + 1) * dots_per_column - 1e-9));
            const int first_dot_y = static_cast<int>(y * dots_per_row);
            // The same going down: at size 256, row 1 spans 0.5625 to 1.125 and takes dots 0 and
            // 1.
            const int end_dot_y = static_cast<int>(std::ceil((y + 1) * dots_per_row - 1e-9));
            for (int channel = 0; channel < 3; ++channel) {
                int lowest = 255;
                int highest = 0;
                for (int dot_y = first_dot_y; dot_y < end_dot_y; ++dot_y) {
                    for (int dot_x = first_dot_x; dot_x < end_dot_x; ++dot_x) {
                        lowest = std::min<int>(lowest, dot_channel(screen, dot_x, dot_y, channel));
                        highest = std::max<int>(highest, dot_channel(screen, dot_x, dot_y, channel));
                    }
                }
                // x counts from the portrait's edge, so `left` skips the transparent margin.
                const int value = icon.rgba[static_cast<size_t>((y * size + left + x) * 4 + channel)];
                icon_sum += value;
                // Any weighted average of the covered dots lies between the lowest and the
                // highest. One level either way is allowed for rounding.
                if (value < lowest - 1 || value > highest + 1) {
                    // Describes just the first stray pixel and counts the rest, which keeps the
                    // message short.
                    if (strays++ == 0) {
                        first_stray = "pixel " + std::to_string(x) + "," + std::to_string(y) + ": " +
                                      std::to_string(value) + " outside " + std::to_string(lowest) + ".." +
                                      std::to_string(highest);
                    }
                }
            }
        }
    }
    EXPECT_EQ(strays, 0) << first_stray;
    double portrait_sum = 0;
    for (int y = 0; y < PORTRAIT_HEIGHT_DOTS; ++y) {
        for (int x = 0; x < PORTRAIT_WIDTH_DOTS; ++x) {
            for (int channel = 0; channel < 3; ++channel) {
                portrait_sum += dot_channel(screen, x, y, channel);
            }
        }
    }
    // Compares the mean channel value, because the pixel counts differ: at size 48 there are 24 *
    // 48 * 3 = 3456 icon values against 99 * 144 * 3 = 42768 in the portrait. An icon that picked
    // unrepresentative dots could pass the range check above and still be too light or too dark
    // here.
    EXPECT_NEAR(icon_sum / (width * size * 3), portrait_sum / (PORTRAIT_WIDTH_DOTS * PORTRAIT_HEIGHT_DOTS * 3), 2.0);
}

INSTANTIATE_TEST_SUITE_P(Sizes, InstalledIcon, testing::Values(IconCase{48, 24}, IconCase{128, 65}, IconCase{256, 130}),
                         [](const auto& param_info) { return std::to_string(param_info.param.size); });

// The page as `man` shows it to a reader, formatting stripped.
std::string shown_manual_page(const std::filesystem::path& page) {
    // With -l, man formats this very file instead of searching for an installed page. cat as the
    // pager keeps it from waiting for keys, and the fixed width makes line breaks independent of
    // the terminal.
    const CommandResult shown = run_command({"man", "-l", page.string()}, ".",
                                            {"MANPAGER=cat", "PAGER=cat", "MANWIDTH=100", "MAN_KEEP_FORMATTING"});
    EXPECT_EQ(shown.status, 0) << shown.error;
    EXPECT_EQ(shown.error, "") << "man has warnings about the page";
    std::string text;
    for (size_t i = 0; i < shown.output.size(); ++i) {
        // Bold arrives as "N\bN" and an underline as "_\bN". At the first character i moves on to
        // the backspace, and the loop's own step then reaches the last one, so "N\bNA" becomes
        // "NA".
        if (i + 1 < shown.output.size() && shown.output[i + 1] == '\b') {
            ++i;  // overstrike: the character after the backspace is what shows
            continue;
        }
        text.push_back(shown.output[i]);
    }
    return text;
}

struct HelpText {
    std::set<std::string> options;        // every option it names ("--scale", "--gif-scale")
    std::set<std::string> exit_statuses;  // every number in its paragraph on the exit status
};

HelpText help_of(const std::vector<std::string>& command) {
    const CommandResult help = run_command(command);
    EXPECT_EQ(help.status, 0) << help.error;
    HelpText text;
    // The first group wants the start, or a character that cannot belong to a word or option,
    // before the dashes, so the "--b" in "a--b" is not taken. The option itself is the second
    // group: "[--time N]" gives "--time".
    const std::regex option("(^|[^A-Za-z0-9-])(--[a-z][a-z-]*)");
    for (auto match = std::sregex_iterator(help.output.begin(), help.output.end(), option);
         match != std::sregex_iterator(); ++match) {
        text.options.insert((*match)[2]);
    }
    const size_t statuses = help.output.find("Exit status");
    if (statuses != std::string::npos) {
        // Runs up to the next blank line. If there is none, the length is larger than the rest of
        // the text and substr stops at its end.
        const std::string paragraph = help.output.substr(statuses, help.output.find("\n\n", statuses) - statuses);
        // Takes whole numbers: "0, 1 or 2" gives three entries, while the digit in "v2" is passed
        // over.
        const std::regex number("\\b[0-9]+\\b");
        for (auto match = std::sregex_iterator(paragraph.begin(), paragraph.end(), number);
             match != std::sregex_iterator(); ++match) {
            text.exit_statuses.insert(match->str());
        }
    }
    return text;
}

// Checks in one direction: whatever the help texts name must be on the page, while the page may
// say more.
TEST(InstalledManualPage, ShowsWithManAndNamesEveryCommandOptionExitStatusAndFile) {
    const std::filesystem::path prefix = installed_prefix();
    const std::string page = shown_manual_page(prefix / "share/man/man1/facetalk.1");
    const std::string binary = (prefix / "bin/facetalk").string();
    for (const std::string heading : {"SYNOPSIS", "DESCRIPTION", "EXIT STATUS", "FILES", "ENVIRONMENT"}) {
        // The line ends on both sides demand a heading alone at the left margin, so the same words
        // in running text do not count.
        EXPECT_NE(page.find("\n" + heading + "\n"), std::string::npos) << "no section " << heading;
    }
    const size_t statuses_begin = page.find("\nEXIT STATUS\n");
    // Cuts out the part between the two headings, which relies on FILES coming after EXIT STATUS.
    // Numbers elsewhere on the page then cannot pass for a status. Without an EXIT STATUS heading,
    // substr throws and the test fails.
    const std::string status_section = page.substr(statuses_begin, page.find("\nFILES\n") - statuses_begin);
    for (const std::string command : {"facetalk record", "facetalk voice IN OUT"}) {
        EXPECT_NE(page.find(command), std::string::npos) << command;
    }
    struct HelpCommand {
        std::vector<std::string> arguments;
        bool names_options;  // the voice command's help names none
    };
    const HelpCommand help_commands[] = {
        {{binary, "--help"}, true}, {{binary, "record", "--help"}, true}, {{binary, "voice", "--help"}, false}};
    for (const HelpCommand& command : help_commands) {
        const std::string name =
            command.arguments.size() == 2 ? "facetalk --help" : "facetalk " + command.arguments[1] + " --help";
        const HelpText help = help_of(command.arguments);
        if (command.names_options) {
            // Without these minimums, a help text the patterns no longer fit would give empty
            // sets, and the loops below would pass without checking anything.
            EXPECT_GE(help.options.size(), 2u) << "no options found in " << name;
            EXPECT_GE(help.exit_statuses.size(), 2u) << "no exit statuses found in " << name;
        }
        for (const std::string& option : help.options) {
            EXPECT_NE(page.find(option), std::string::npos)
                << "the manual page does not name " << option << " (" << name << ")";
        }
        for (const std::string& status : help.exit_statuses) {
            // The number must begin an indented line and end at a word boundary, so an entry for
            // 20, or a 2 within a sentence, does not count as an entry for 2.
            EXPECT_TRUE(std::regex_search(status_section, std::regex("\\n +" + status + "\\b")))
                << "the manual page's EXIT STATUS has no entry for " << status << " (" << name << ")";
        }
    }
    EXPECT_NE(page.find("share/facetalk/varkint.dat"), std::string::npos);
    EXPECT_NE(page.find(FACETALK_VERSION), std::string::npos) << "the page does not give the version";
}

}  // namespace
