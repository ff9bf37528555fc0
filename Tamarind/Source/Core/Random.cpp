/*
 * Keeps one process-wide random state, built from the monotonic clock on first use and replaced
 * whole by SeedRandomState. Both paths reseed the C library's rand(), so its other users see their
 * sequence restart.
 */
#include "Core/Random.h"

#include <cstdlib>
#include <ctime>

namespace mirel::tm {

namespace {

constexpr uint32_t kSeedMask = 0x0DAA1791u;

uint32_t TickCountMs() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint32_t(uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u);
}

RandomState MakeRandomState(uint32_t seed) {
    RandomState state;
    std::srand(seed);
    for (uint32_t& word : state.words) {
        // Three calls in this order per word.
        const uint32_t a = uint32_t(std::rand());
        const uint32_t b = uint32_t(std::rand());
        const uint32_t c = uint32_t(std::rand());
        // The shifts spread three draws over all 32 bits, even where rand() yields only 15.
        word = kSeedMask ^ a ^ (b << 11) ^ (c << 22);
    }
    return state;
}

}  // namespace

RandomState& GetRandomState() {
    static RandomState state = MakeRandomState(TickCountMs());
    return state;
}

void SeedRandomState(uint32_t seed) { GetRandomState() = MakeRandomState(seed); }

}  // namespace mirel::tm
