/*
 * Blends and scales packed 32-bit colours one byte at a time, both through a float-to-integer
 * conversion that is defined for every input.
 */
#include "Core/Types.h"

#include <cmath>

namespace mirel::tm {

namespace {

// Truncation toward zero that stays defined for NaN and out-of-range values.
int64_t TruncateToInt(float value) {
    if (std::isnan(value)) return 0;
    // The bound lies below 2^63, about 9.22e18, so whatever passes both tests fits int64_t.
    if (value >= 9.0e18f) return INT64_MAX;
    if (value <= -9.0e18f) return INT64_MIN;
    return int64_t(value);
}

}  // namespace

Color Color::Lerp(Color from, Color to, float t) {
    uint32_t result = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const float a = float((from.value >> shift) & 0xFFu);
        const float b = float((to.value >> shift) & 0xFFu);
        // Keeps the low eight bits without clamping: 0 towards 200 at t = 2 gives 400, stored as
        // 144.
        const uint32_t channel = uint32_t(uint64_t(TruncateToInt(a + (b - a) * t)) & 0xFFu);
        result |= channel << shift;
    }
    return Color(result);
}

void Color::Scale(float factor) {
    uint32_t result = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        int64_t channel = TruncateToInt(float((value >> shift) & 0xFFu) * factor);
        // Clamped, so 200 scaled by 2 becomes 255 and cannot spill into the next channel.
        if (channel < 0) channel = 0;
        if (channel > 255) channel = 255;
        result |= uint32_t(channel) << shift;
    }
    value = result;
}

}  // namespace mirel::tm
