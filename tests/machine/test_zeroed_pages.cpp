// The bytes behind the machine's RAM and the VGA's planes: zero when made, however often they are
// made and given back, written or only read.
#include "platform/host/zeroed_pages.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <vector>

namespace {

constexpr size_t RAM_SIZE = 1u << 20;
constexpr size_t PLANES_SIZE = 4u << 16;

bool all_zero(const ZeroedPages& pages, size_t size) {
    return std::all_of(pages.data(), pages.data() + size, [](uint8_t byte) { return byte == 0; });
}

// Writes some pages, reads others, as a run does.
void use(ZeroedPages& pages, size_t size) {
    const size_t written[] = {0, 1, 4095, 4096, size / 2, size - 1};  // both sides of a page's end
    for (const size_t index : written) {
        if (index < size) {
            pages[index] = 0xA5;
        }
    }
    volatile uint8_t read = pages[size / 3];
    (void)read;
}

TEST(ZeroedPages, GivenBackAndMadeAgainTheyReadZero) {
    // More of each size at once than are kept, so that both kept and fresh ones come back.
    const size_t sizes[] = {RAM_SIZE, PLANES_SIZE, PLANES_SIZE, RAM_SIZE, PLANES_SIZE, 100, RAM_SIZE};
    for (int round = 0; round < 3; ++round) {
        std::vector<ZeroedPages> made;
        for (const size_t size : sizes) {
            made.emplace_back(size);
            ASSERT_TRUE(all_zero(made.back(), size)) << "round " << round << ", " << size << " bytes";
            use(made.back(), size);
        }
    }
}

TEST(ZeroedPages, ACopyHasTheSameBytesAndAnAssignmentTakesTheirSize) {
    ZeroedPages planes(PLANES_SIZE);
    use(planes, PLANES_SIZE);
    const ZeroedPages copy(planes);
    EXPECT_TRUE(copy == planes);
    ZeroedPages assigned(100);
    assigned = planes;
    EXPECT_TRUE(assigned == planes);
    planes[7] = 1;
    EXPECT_FALSE(copy == planes) << "the copy has bytes of its own";
}

}  // namespace
