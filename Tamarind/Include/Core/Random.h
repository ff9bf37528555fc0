#pragma once
// The process-wide random state: a lagged XOR generator over sixteen words.

#include <cstdint>

namespace mirel::tm {

struct RandomState {
    uint32_t index = 0;
    uint32_t words[16] = {};
};

// Made and seeded on first use (from the C library generator seeded with the
// tick count). Not locked: used on the main thread.
RandomState& GetRandomState();

// Test hook: seeds the process-wide state again by the same rule, with `seed`
// in place of the tick count (index 0). Draws that follow are then known.
void SeedRandomState(uint32_t seed);

// The next word: x(n) = x(n-16) XOR x(n-13).
inline uint32_t NextRandomWord(RandomState& state) {
    state.index = (state.index + 1) & 15u;
    state.words[state.index] ^= state.words[(state.index + 3) & 15u];
    return state.words[state.index];
}

// A word as a float in [0, 1] (1 only when the conversion rounds up): word x 2^-32.
inline float RandomWordToUnit(uint32_t word) { return float(word) * 2.3283064e-10f; }

}  // namespace mirel::tm
