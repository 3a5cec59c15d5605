// The pictures in docs/ that the README shows are what the build draws: a changed glyph, frame or
// scan-out rule must not leave them behind. (Redraw them with `ninja portrait_frames_png` and
// `facetalk record --keys ESC@3 --shot 1:docs/portrait.png` in data/.)
#include "app/record/record_command.hpp"
#include "testing/png_reader.hpp"
#include "testing/scratch_directory.hpp"
#include "tools/portrait_sheet/portrait_sheet.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

const std::filesystem::path SOURCE_DIRECTORY = FACETALK_SOURCE_DIRECTORY;

// Where two pictures first differ, for a failure message a person can act on.
std::string first_difference(const RgbImage& drawn, const RgbImage& committed) {
    if (drawn.width != committed.width || drawn.height != committed.height) {
        return "drawn " + std::to_string(drawn.width) + "x" + std::to_string(drawn.height) + ", committed " +
               std::to_string(committed.width) + "x" + std::to_string(committed.height);
    }
    for (size_t i = 0; i < drawn.rgb.size(); ++i) {
        if (drawn.rgb[i] != committed.rgb[i]) {
            const size_t pixel = i / 3;
            return "first different pixel at x " + std::to_string(pixel % static_cast<size_t>(drawn.width)) + ", y " +
                   std::to_string(pixel / static_cast<size_t>(drawn.width));
        }
    }
    return "";
}

TEST(CommittedPictures, TheContactSheetIsWhatTheBuildDraws) {
    const RgbImage committed = read_png(SOURCE_DIRECTORY / "docs/portrait-frames.png");
    const RgbImage drawn = draw_portrait_sheet();
    EXPECT_EQ(first_difference(drawn, committed), "") << "run `ninja portrait_frames_png` and look at the result";
}

TEST(CommittedPictures, TheReadmePortraitIsTheRecordersScreen) {
    const ScratchDirectory scratch;
    std::filesystem::copy_file(SOURCE_DIRECTORY / "data/varkint.dat", scratch.path() / "varkint.dat");
    std::vector<std::string> words = {"--keys", "ESC@3", "--shot", "1:portrait.png"};
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    ASSERT_EQ(run_record_command(static_cast<int>(words.size()), argv.data()), 0);
    const RgbImage committed = read_png(SOURCE_DIRECTORY / "docs/portrait.png");
    EXPECT_EQ(first_difference(read_png(scratch.path() / "portrait.png"), committed), "");
}

}  // namespace
