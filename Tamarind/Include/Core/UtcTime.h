#pragma once
// A point in time: signed 64-bit seconds since 1970-01-01 00:00:00 UTC.

#include <cstdint>

namespace mirel::tm {

struct UtcTime {
    int64_t seconds = 0;

    constexpr UtcTime() = default;
    constexpr explicit UtcTime(int64_t s) : seconds(s) {}

    friend constexpr bool operator==(UtcTime a, UtcTime b) { return a.seconds == b.seconds; }
    friend constexpr bool operator!=(UtcTime a, UtcTime b) { return a.seconds != b.seconds; }
    friend constexpr bool operator<(UtcTime a, UtcTime b) { return a.seconds < b.seconds; }
};

}  // namespace mirel::tm
