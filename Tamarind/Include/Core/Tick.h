#pragma once
// The millisecond tick counter: unsigned 32 bits, monotonic, wrapping. Take
// differences in unsigned arithmetic so the wrap is harmless.

#include <cstdint>

namespace mirel::tm {

uint32_t GetTickCount();

// Replaces the counter (tests drive time explicitly); null restores the host's.
using TickSource = uint32_t (*)();
void SetTickSource(TickSource source);

}  // namespace mirel::tm
