#include "Core/Random.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace mirel {
namespace {

TEST(Random, TheStateIsMadeOnceForTheWholeProcess) {
    std::vector<tm::RandomState*> seen(4, nullptr);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i) threads.emplace_back([&seen, i] { seen[i] = &tm::GetRandomState(); });
    for (std::thread& t : threads) t.join();
    for (tm::RandomState* s : seen) EXPECT_EQ(s, &tm::GetRandomState());

    // Seeded: the words are not left at one value.
    const tm::RandomState& state = tm::GetRandomState();
    bool allEqual = true;
    for (uint32_t w : state.words) allEqual = allEqual && w == state.words[0];
    EXPECT_FALSE(allEqual);
}

TEST(Random, DrawsFollowTheLaggedXorRecurrence) {
    tm::RandomState state;
    for (uint32_t i = 0; i < 16; ++i) state.words[i] = i + 1;
    // First draws by hand: index 1 takes word[1] ^ word[4], index 2 word[2] ^ word[5].
    EXPECT_EQ(tm::NextRandomWord(state), 2u ^ 5u);
    EXPECT_EQ(state.index, 1u);
    EXPECT_EQ(tm::NextRandomWord(state), 3u ^ 6u);

    tm::RandomState live = tm::GetRandomState();  // a copy: the shared state stays untouched
    std::vector<uint32_t> out;
    for (int i = 0; i < 100; ++i) out.push_back(tm::NextRandomWord(live));
    for (size_t n = 16; n < out.size(); ++n) EXPECT_EQ(out[n], out[n - 16] ^ out[n - 13]) << n;
    EXPECT_EQ(live.index, 100u % 16u);
}

TEST(Random, SeedingAgainFollowsTheSeedingRuleWithTheGivenSeed) {
    tm::RandomState& state = tm::GetRandomState();
    const tm::RandomState saved = state;
    tm::NextRandomWord(state);

    tm::SeedRandomState(20240531u);
    EXPECT_EQ(&tm::GetRandomState(), &state);  // the one state, seeded in place
    EXPECT_EQ(state.index, 0u);
    std::srand(20240531u);
    for (uint32_t word : state.words) {
        const uint32_t a = uint32_t(std::rand());
        const uint32_t b = uint32_t(std::rand());
        const uint32_t c = uint32_t(std::rand());
        EXPECT_EQ(word, 0x0DAA1791u ^ a ^ (b << 11) ^ (c << 22));
    }
    // The same seed gives the same draws.
    const uint32_t first = tm::NextRandomWord(state);
    tm::SeedRandomState(20240531u);
    EXPECT_EQ(tm::NextRandomWord(state), first);
    state = saved;
}

TEST(Random, UnitValuesScaleTheWordByTwoToTheMinus32) {
    EXPECT_EQ(tm::RandomWordToUnit(0u), 0.0f);
    EXPECT_EQ(tm::RandomWordToUnit(0x80000000u), 0.5f);
    EXPECT_EQ(tm::RandomWordToUnit(0x40000000u), 0.25f);
    // The largest word rounds up to 1 in single precision.
    EXPECT_EQ(tm::RandomWordToUnit(0xFFFFFFFFu), 1.0f);
}

}  // namespace
}  // namespace mirel
