#pragma once
// Calendar conversions, clock and date texts, ISO 8601 parsing and the
// system clock.

#include "Core/String.h"
#include "Core/UtcTime.h"

#include <ctime>

namespace mirel::tm {

// The interface language code ("en", "fa", ...), set by the languages service
// on the main thread. Exactly "fa" formats dates in the Persian calendar;
// otherwise the code names the locale of the Gregorian patterns.
extern CStringA CurrentLanguageCode;

// Unix seconds of a calendar record read as UTC (fields may lie outside
// their ranges; the arithmetic is 64-bit).
int64_t TmToUnixTime(const std::tm& record);
// UTC breakdown computed without the platform; daylight flag -1.
void UnixTimeToTm(int64_t time, std::tm& record);

// "HH:MM:SS", "HH:MM" or (kind 4) "MM:SS" of a calendar record.
CString FormatClockTime(const std::tm& record, int kind);
// The current language's full name of month 1..12; empty for other numbers.
CString GetMonthName(int month);

// "%d-%02d-%02d" of the UTC date.
CStringA FormatDate(const UtcTime& time);
// "%d-%02d-%02dT%02d:%02d:%02dZ" of the UTC time.
CStringA FormatIsoDateTime(const UtcTime& time);

// Reads `text` with a strftime-style pattern as UTC; 0 (and one error line)
// when it does not match.
int64_t StringToUnixTime(const TDesC8& text, const TDesC8& pattern);
// "YYYY-MM-DD" or "YYYY-MM-DDTHH:MM:SS" with an optional fraction and a zone
// ("Z", "+hh:mm", "-hhmm", "+hh"); 0 for an empty or unreadable text.
int64_t ParseIsoDateTime(const TDesC8& text);
CString FormatIsoClock(const TDesC8& text, const TDesC8& clockName);
CString FormatIsoDate(const TDesC8& text, const TDesC8& dateName);

// The wall clock: Unix seconds of the present moment. UtcTime() and every
// other reading of "now" go through it, so tests set one clock for the whole
// system (as SetTickSource does for the tick) and never wait for real time.
int64_t UnixTimeNow();
// Replaces the wall clock (tests); null restores the host's.
using WallClock = int64_t (*)();
void SetWallClock(WallClock clock);

// Sets the system clock (UTC); failures are ignored.
void SetSystemClock(int64_t unixSeconds);
// The sum of the moves SetSystemClock made to the wall clock, in seconds (a
// failed set moves nothing). Whoever keeps wall-clock times compares it with
// the sum it saw before and moves its times by the difference.
int64_t WallClockCorrection();
// Replaces what SetSystemClock calls (tests); null restores the platform call.
using SystemClockSetter = void (*)(int64_t unixSeconds);
void SetSystemClockOverride(SystemClockSetter setter);

}  // namespace mirel::tm
