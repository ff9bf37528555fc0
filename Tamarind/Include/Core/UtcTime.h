#pragma once
// A point in time: signed 64-bit seconds since 1970-01-01 00:00:00 UTC, with
// its calendar breakdowns and the texts the interface shows for it.

#include "Core/String.h"

#include <cstdint>

namespace mirel::tm {

// UTC calendar fields of a time.
struct UtcDateTime {
    int seconds = 0;
    int minutes = 0;
    int hours = 0;
    int weekday = 0;  // 0 Sunday .. 6 Saturday
    int day = 1;      // 1..31
    int month = 0;    // 0..11
    int year = 1970;  // full year
};

struct UtcTime {
    int64_t seconds = 0;

    // The present moment of the wall clock (UnixTimeNow, Core/Time.h).
    UtcTime();
    constexpr explicit UtcTime(int64_t s) : seconds(s) {}

    // Two's-complement arithmetic, no range check.
    UtcTime operator+(const int64_t& delta) const { return UtcTime(int64_t(uint64_t(seconds) + uint64_t(delta))); }
    // Seconds from `other` to this time.
    int64_t operator-(const UtcTime& other) const { return int64_t(uint64_t(seconds) - uint64_t(other.seconds)); }

    friend constexpr bool operator==(UtcTime a, UtcTime b) { return a.seconds == b.seconds; }
    friend constexpr bool operator!=(UtcTime a, UtcTime b) { return a.seconds != b.seconds; }
    friend constexpr bool operator<(UtcTime a, UtcTime b) { return a.seconds < b.seconds; }
    friend constexpr bool operator<=(UtcTime a, UtcTime b) { return a.seconds <= b.seconds; }
    friend constexpr bool operator>(UtcTime a, UtcTime b) { return a.seconds > b.seconds; }
    friend constexpr bool operator>=(UtcTime a, UtcTime b) { return a.seconds >= b.seconds; }

    // The signed decimal of the seconds.
    CStringA ToCStringA() const;
    UtcDateTime ToUtcDateTime() const;

    // Date text of a pattern id (0..7) in the current language; empty for other ids.
    static CString FormatLocal(const UtcTime& time, int patternId);
    // Pattern by name: "SHORT_TEXT", "DIGIT", "FULL_NO_YEAR", "SHORT_TEXT_NO_YEAR",
    // "DIGIT_NO_YEAR", "WEEKDAY_MONTH"; any other name is pattern 0.
    static CString FormatDateByName(const UtcTime& time, const TDesC8& name);
    // Clock by name: "24_HMS", "24_HM", "HMS", "HM", "MS"; any other name is "24_HM".
    static CString FormatClock(const UtcTime& time, const TDesC8& name);
    // Clock kinds 0 "24_HMS", 1 "24_HM", 2 "HMS", 3 "HM", 4 "MS" of the local time.
    static CString FormatLocalClock(const UtcTime& time, int kind);
    // "Today", "Tomorrow", "Yesterday", or pattern 4.
    static CString FormatRelativeDay(const UtcTime& time);
    static CString FormatRelativeDay(const UtcTime& time, const UtcTime& now);

    static UtcTime StartOfDayUtc(const UtcTime& time);
    static UtcTime StartOfDayLocal(const UtcTime& time);
};

}  // namespace mirel::tm
