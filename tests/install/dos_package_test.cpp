// The DOS package: the zip and the floppy image hold FACETALK.COM, VARKINT.DAT and README.TXT under
// 8.3 names, the bytes the build made, the README with DOS line ends; the image is a 1.44 MB FAT12
// floppy. (DOSBox runs the image in the DOSBox tests.)
#include "tests/install/install_fixture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

namespace {

const std::filesystem::path DOS_DIRECTORY = BUILD_DIRECTORY / "dos";
// Kept in sorted order, because files_under and sorted_lines both sort before the comparison. A
// new name goes in at its place by byte value.
const std::vector<std::string> DOS_FILES = {"FACETALK.COM", "README.TXT", "VARKINT.DAT"};
// 2880 sectors of 512 bytes are 1474560 bytes, the same two numbers that the boot sector must
// state below.
constexpr size_t FLOPPY_BYTES = 1474560;

// Makes a tool's listing independent of its order and line ends: "B\r\n\nA\n" gives {"A", "B"}.
std::vector<std::string> sorted_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    std::string line;
    while (std::getline(stream, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (!line.empty()) {
            lines.push_back(line);
        }
    }
    std::sort(lines.begin(), lines.end());
    return lines;
}

void expect_the_dos_files(const std::filesystem::path& directory, const std::string& where) {
    EXPECT_EQ(files_under(directory), DOS_FILES) << where;
    EXPECT_EQ(file_bytes(directory / "FACETALK.COM"), file_bytes(DOS_DIRECTORY / "FACETALK.COM")) << where;
    EXPECT_EQ(file_bytes(directory / "VARKINT.DAT"), file_bytes(SHIPPED_VOICE)) << where;
    const std::vector<uint8_t> readme = file_bytes(directory / "README.TXT");
    // Must stop here on an empty file, because readme.back() below is undefined for an empty
    // vector.
    ASSERT_FALSE(readme.empty()) << where;
    size_t line_count = 0;
    for (size_t i = 0; i < readme.size(); ++i) {
        EXPECT_LT(readme[i], 0x80) << where << ": README.TXT is not plain ASCII at byte " << i;
        if (readme[i] == '\n') {
            // The test for i > 0 comes first, so that a file starting with LF does not read the
            // byte before its beginning.
            ASSERT_TRUE(i > 0 && readme[i - 1] == '\r')
                << where << ": README.TXT line " << line_count + 1 << " ends without CR LF";
            ++line_count;
        }
    }
    EXPECT_EQ(readme.back(), '\n') << where << ": README.TXT's last line has no line end";
    const std::string text(readme.begin(), readme.end());
    EXPECT_NE(text.find("IMGMOUNT A FACETALK.IMG -T FLOPPY"), std::string::npos) << where;
}

TEST(DosPackage, TheZipHoldsTheProgramItsVoiceAndADosReadme) {
    const std::filesystem::path zip = DOS_DIRECTORY / "facetalk-dos.zip";
    const CommandResult listing = run_command({FACETALK_CMAKE, "-E", "tar", "tf", zip.string()});
    ASSERT_EQ(listing.status, 0) << listing.error;
    // A folder entry or a path in front of a name would change a line, so equality also shows that
    // the files lie at the top of the zip.
    EXPECT_EQ(sorted_lines(listing.output), DOS_FILES) << "the zip holds other names or folders";
    const TemporaryDirectory unpacked;
    ASSERT_EQ(run_command({FACETALK_CMAKE, "-E", "tar", "xf", zip.string()}, unpacked.path()).status, 0);
    expect_the_dos_files(unpacked.path(), "facetalk-dos.zip");
}

// Reads a little-endian word: the bytes 0x00 0x02 give 0x0200, which is 512. at() throws when the
// offset lies past the end.
uint16_t word_at(const std::vector<uint8_t>& bytes, size_t offset) {
    return static_cast<uint16_t>(bytes.at(offset) | bytes.at(offset + 1) << 8);
}

TEST(DosPackage, TheFloppyImageIsA144MegabyteFat12DiskHoldingTheSameFiles) {
    const std::filesystem::path image = DOS_DIRECTORY / "facetalk.img";
    const std::vector<uint8_t> bytes = file_bytes(image);
    // Fatal, because the iterators at begin() + 54 and begin() + 62 below are not range-checked
    // and need a full image.
    ASSERT_EQ(bytes.size(), FLOPPY_BYTES);
    // The boot sector's BIOS parameter block, as DOS reads it for a 1.44 MB disk.
    EXPECT_EQ(word_at(bytes, 11), 512) << "bytes per sector";
    EXPECT_EQ(word_at(bytes, 19), 2880) << "sectors";
    EXPECT_EQ(bytes.at(21), 0xF0) << "media descriptor";
    EXPECT_EQ(word_at(bytes, 24), 18) << "sectors per track";
    EXPECT_EQ(word_at(bytes, 26), 2) << "heads";
    // The field is eight bytes wide and padded with blanks, hence the three spaces.
    EXPECT_EQ(std::string(bytes.begin() + 54, bytes.begin() + 62), "FAT12   ");
    EXPECT_EQ(word_at(bytes, 510), 0xAA55) << "boot sector signature";

    const TemporaryDirectory copied;
    for (const std::string& name : DOS_FILES) {
        // mcopy writes to the plain name in its working directory, so the files land in `copied`.
        // The empty MTOOLSRC keeps the machine's own mtools settings out of it.
        const CommandResult copy = run_command({"mcopy", "-n", "-i", image.string(), "::" + name, name}, copied.path(),
                                               {"MTOOLSRC=/dev/null"});
        EXPECT_EQ(copy.status, 0) << name << ": " << copy.error;
    }
    expect_the_dos_files(copied.path(), "facetalk.img");
    // Copying by name cannot reveal additional files, so the directory of the image is compared as
    // well. mdir -b prints whole paths, which is why the expected names start with "::/".
    const CommandResult listing = run_command({"mdir", "-b", "-i", image.string(), "::"}, ".", {"MTOOLSRC=/dev/null"});
    ASSERT_EQ(listing.status, 0) << listing.error;
    EXPECT_EQ(sorted_lines(listing.output),
              (std::vector<std::string>{"::/FACETALK.COM", "::/README.TXT", "::/VARKINT.DAT"}))
        << "the image holds other files";
}

}  // namespace
