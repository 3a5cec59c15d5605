// Word and double-word accesses: little-endian, each byte at the address a byte access there
// reaches, wherever the access lies (inside a segment, across its end, across the top of the
// megabyte, into the VGA's window).
#include "platform/host/machine.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

struct WordAccessCase {
    std::string where;
    uint16_t segment;
    uint16_t offset;
};
void PrintTo(const WordAccessCase& tested, std::ostream* out) { *out << tested.where; }

class WordAccess : public ::testing::TestWithParam<WordAccessCase> {
protected:
    static constexpr unsigned AROUND = 4;  // bytes compared on either side of the access

    uint16_t byte_offset(int index) const { return static_cast<uint16_t>(GetParam().offset + index); }
    // What a byte access at each address around the access reads, in `machine`.
    std::vector<uint8_t> bytes_around(Machine& machine) const {
        std::vector<uint8_t> bytes;
        for (int index = -static_cast<int>(AROUND); index < static_cast<int>(4 + AROUND); ++index) {
            bytes.push_back(machine.memory.read8(GetParam().segment, byte_offset(index)));
        }
        return bytes;
    }
    void write_bytes(Machine& machine, uint32_t value, unsigned count) const {
        for (unsigned index = 0; index < count; ++index) {
            machine.memory.write8(GetParam().segment, byte_offset(static_cast<int>(index)),
                                  static_cast<uint8_t>(value >> (8 * index)));
        }
    }

    Machine by_bytes;
    Machine at_once;
};

TEST_P(WordAccess, AWordWriteIsItsTwoByteWrites) {
    write_bytes(by_bytes, 0xA1B2, 2);
    at_once.memory.write16(GetParam().segment, GetParam().offset, 0xA1B2);
    EXPECT_EQ(bytes_around(at_once), bytes_around(by_bytes));
}

TEST_P(WordAccess, ADoubleWordWriteIsItsFourByteWrites) {
    write_bytes(by_bytes, 0xC3D4E5F6, 4);
    at_once.memory.write32(GetParam().segment, GetParam().offset, 0xC3D4E5F6);
    EXPECT_EQ(bytes_around(at_once), bytes_around(by_bytes));
}

TEST_P(WordAccess, WordReadsAreTheirByteReads) {
    write_bytes(at_once, 0x44332211, 4);
    const std::vector<uint8_t> bytes = bytes_around(at_once);
    const uint32_t from_bytes = static_cast<uint32_t>(bytes[AROUND + 3]) << 24 |
                                static_cast<uint32_t>(bytes[AROUND + 2]) << 16 |
                                static_cast<uint32_t>(bytes[AROUND + 1]) << 8 | bytes[AROUND];
    EXPECT_EQ(at_once.memory.read16(GetParam().segment, GetParam().offset), from_bytes & 0xFFFF);
    EXPECT_EQ(at_once.memory.read32(GetParam().segment, GetParam().offset), from_bytes);
}

// In the text mode the adapter decodes only B8000h-BFFFFh: from 9FFF:000E on, the bytes at
// A0000h and above are nobody's.
INSTANTIATE_TEST_SUITE_P(
    Cases, WordAccess,
    ::testing::Values(WordAccessCase{"InsideRam", 0x2000, 0x0100}, WordAccessCase{"AtTheSegmentsEnd", 0x2000, 0xFFFE},
                      WordAccessCase{"AcrossTheSegmentsEnd", 0x2000, 0xFFFF},
                      WordAccessCase{"ThreeBytesBeforeTheSegmentsEnd", 0x2000, 0xFFFD},
                      WordAccessCase{"AcrossTheTopOfTheMegabyte", 0xFFFF, 0x000E},
                      WordAccessCase{"FromRamIntoTheAdaptersWindow", 0x9FFF, 0x000E},
                      WordAccessCase{"OnTheTextScreen", 0xB800, 0x0040},
                      WordAccessCase{"AcrossTheTextScreensEnd", 0xB800, 0x7FFE}),
    [](const ::testing::TestParamInfo<WordAccessCase>& tested) { return tested.param.where; });

}  // namespace
