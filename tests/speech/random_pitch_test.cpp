// The generator and the pitch drawn from it: the same seed must give the same voice on every
// machine, so the values are exact.
#include "src/sound/sample_player.hpp"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <vector>

namespace {

// One seed with the first numbers rand15 gives after it and the divisors choose_pitch sets after
// it. Entry i of both lists stems from the same draw: for seed 1 the third is 10982, and 50 +
// 10982 * 20 / 32767 truncates to 56.
struct SeededDraws {
    uint16_t seed;
    std::vector<uint16_t> values;
    std::vector<uint16_t> divisors;
};

void PrintTo(const SeededDraws& draws, std::ostream* out) { *out << "seed " << draws.seed; }

class Rand15Seeded : public ::testing::TestWithParam<SeededDraws> {};

TEST_P(Rand15Seeded, GivesTheKnownValuesAndDivisors) {
    const SeededDraws& expected = GetParam();
    seed_rand15(expected.seed);
    std::vector<uint16_t> values;
    for (size_t i = 0; i < expected.values.size(); ++i) {
        values.push_back(rand15());
    }
    EXPECT_EQ(values, expected.values);

    // Seeding again makes choose_pitch start from the same draw as the first loop; without it the
    // divisors would belong to later numbers.
    seed_rand15(expected.seed);
    std::vector<uint16_t> divisors;
    for (size_t i = 0; i < expected.divisors.size(); ++i) {
        choose_pitch();
        divisors.push_back(pitch_divisor);
    }
    EXPECT_EQ(divisors, expected.divisors);
}

INSTANTIATE_TEST_SUITE_P(Seeds, Rand15Seeded,
                         ::testing::Values(SeededDraws{0, {0}, {50}}, SeededDraws{1, {346, 130, 10982}, {50, 50, 56}},
                                           SeededDraws{2, {692, 32682, 21834}, {50, 69, 63}}));

// The divisor drawn for every value 0..32767 of rand15, found by walking the generator: the same
// walk once through rand15 and once through choose_pitch pairs each value with its divisor.
std::map<uint16_t, uint16_t> divisor_for_every_value() {
    constexpr size_t VALUE_COUNT = 32768;
    constexpr size_t MOST_DRAWS = 2'000'000;
    seed_rand15(0);
    std::vector<uint16_t> values;
    std::vector<bool> seen(VALUE_COUNT, false);
    size_t seen_count = 0;
    // The limit on draws ends the walk if some value never comes up. The map is then short, and
    // the caller's size check fails instead of the test hanging.
    while (seen_count < VALUE_COUNT && values.size() < MOST_DRAWS) {
        const uint16_t value = rand15();
        values.push_back(value);
        if (!seen[value]) {
            seen[value] = true;
            ++seen_count;
        }
    }
    seed_rand15(0);
    std::map<uint16_t, uint16_t> divisor_of;
    for (const uint16_t value : values) {
        choose_pitch();
        // emplace keeps the divisor stored first, so a value that comes up again is compared with
        // its earlier divisor.
        const auto [where, added] = divisor_of.emplace(value, pitch_divisor);
        EXPECT_EQ(where->second, pitch_divisor) << "value " << value << " drew two divisors";
    }
    return divisor_of;
}

TEST(ChoosePitch, MapsEveryValueOntoFiftyToSeventy) {
    const std::map<uint16_t, uint16_t> divisor_of = divisor_for_every_value();
    ASSERT_EQ(divisor_of.size(), 32768u) << "the walk did not reach every value";
    EXPECT_EQ(divisor_of.at(0), 50);
    EXPECT_EQ(divisor_of.at(32766), 69);  // 50 + 655320 / 32767, truncated
    EXPECT_EQ(divisor_of.at(32767), 70);

    // The divisor itself is the index, so 70 needs 71 entries. The two range checks in the loop
    // come before the increment to keep that index inside the array.
    std::array<int, 71> values_per_divisor = {};
    for (const auto& [value, divisor] : divisor_of) {
        ASSERT_GE(divisor, 50);
        ASSERT_LE(divisor, 70);
        ++values_per_divisor[divisor];
    }
    // 32767 values over 20 divisors leave 7 over, since 20 * 1638 = 32760. Divisor 50 takes 0 to
    // 1638, which is 1639 values; 51 takes 1639 to 3276, which is 1638.
    constexpr std::array<int, 7> ONE_MORE = {50, 52, 55, 58, 61, 64, 67};
    for (int divisor = 50; divisor <= 69; ++divisor) {
        const bool one_more = std::find(ONE_MORE.begin(), ONE_MORE.end(), divisor) != ONE_MORE.end();
        EXPECT_EQ(values_per_divisor[divisor], one_more ? 1639 : 1638) << "divisor " << divisor;
    }
    EXPECT_EQ(values_per_divisor[70], 1);
}

}  // namespace
