/*
 * Tests the conversion between Unix seconds and calendar fields, the parsing of dates, and the
 * texts built for clocks, dates and relative days. Formatting depends on process-wide state: the
 * TZ setting, CurrentLanguageCode and a replaceable wall clock. The fixture therefore sets zone
 * and language before each test and resets them after it, and tests change them midway to see the
 * same instant written differently. Most expected values derive from 1577934245, which is Thursday
 * 2020-01-02 03:04:05 UTC. Tests that touch the log collect its lines with LogCapture.
 */
#include "Core/Time.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/LogFolderEnvironment.h"

#include <climits>
#include <gtest/gtest.h>
#include <memory>
#include <stdlib.h>
#include <string>
#include <time.h>
#include <vector>

namespace mirel {
namespace {

// Log lines go to a scratch folder for the whole program.
const ::testing::Environment* const g_LogFolder = ::testing::AddGlobalTestEnvironment(new LogFolderEnvironment);

// Changing the variable alone is not enough for every C library time function; tzset makes the
// library read the new zone. The setting holds for the whole process.
void SetTimeZone(const char* zone) {
    ::setenv("TZ", zone, 1);
    ::tzset();
}

std::u16string U(const tm::CString& s) { return std::u16string(s.Ptr(), size_t(s.Length())); }
std::string A(const tm::CStringA& s) { return std::string(s.Ptr(), size_t(s.Length())); }

// Takes the year and month as people write them and shifts them to the std::tm form, years since
// 1900 and months from 0. The weekday, day of the year and daylight flag stay 0, so code under
// test must not rely on them.
std::tm Record(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
    std::tm r{};
    r.tm_year = year - 1900;
    r.tm_mon = month - 1;
    r.tm_mday = day;
    r.tm_hour = hour;
    r.tm_min = minute;
    r.tm_sec = second;
    return r;
}

// The fields are read as UTC whatever zone is set, so a test in another zone has to give its times
// in UTC.
tm::UtcTime At(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
    return tm::UtcTime(tm::TmToUnixTime(Record(year, month, day, hour, minute, second)));
}

// UTC and English unless a test says otherwise.
class TimeTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetTimeZone("UTC");
        tm::CurrentLanguageCode = "en";
    }
    void TearDown() override {
        // The language is a global that would otherwise leak into the next test of the program,
        // whichever suite it belongs to.
        tm::CurrentLanguageCode = "";
        SetTimeZone("UTC");
    }
};

TEST_F(TimeTest, TmToUnixTime) {
    // The values sit at edges: one past the signed 32-bit range, one second before the epoch, a
    // leap day in 2000, and March 2100 after a February without one.
    const struct {
        std::tm record;
        int64_t seconds;
    } cases[] = {
        {Record(1970, 1, 1), 0},
        {Record(2038, 1, 19, 3, 14, 8), 2147483648LL},
        {Record(2000, 2, 29, 12), 951825600LL},
        {Record(1969, 12, 31, 23, 59, 59), -1},
        {Record(2020, 1, 2, 3, 4, 5), 1577934245LL},
        {Record(2100, 3, 1), 4107542400LL},
        {Record(1601, 1, 1), -11644473600LL},
    };
    for (const auto& c : cases) EXPECT_EQ(tm::TmToUnixTime(c.record), c.seconds) << c.seconds;
}

TEST_F(TimeTest, OwnUtcBreakdownMatchesThePlatform) {
    // Besides the epoch and its neighbour these reach from year 1 (-62135596800) to the last
    // second of 9999 (253402300799). 4107542399 is the last second of February 2100, a year
    // divisible by 4 that is no leap year.
    const int64_t times[] = {0,           -1,           951825600,         2147483648LL,      -11644473600LL,
                             -11644473601LL, 253402300799LL, -62135596800LL, 4107542399LL, 1577934245LL,
                             -2208988800LL};
    for (int64_t t : times) {
        std::tm own{};
        std::tm host{};
        const time_t value = time_t(t);
        // The comparisons below would read an unfilled record if this failed, so the test stops
        // here instead.
        ASSERT_TRUE(gmtime_r(&value, &host));
        tm::UnixTimeToTm(t, own);
        EXPECT_EQ(own.tm_year, host.tm_year) << t;
        EXPECT_EQ(own.tm_mon, host.tm_mon) << t;
        EXPECT_EQ(own.tm_mday, host.tm_mday) << t;
        EXPECT_EQ(own.tm_hour, host.tm_hour) << t;
        EXPECT_EQ(own.tm_min, host.tm_min) << t;
        EXPECT_EQ(own.tm_sec, host.tm_sec) << t;
        EXPECT_EQ(own.tm_wday, host.tm_wday) << t;
        EXPECT_EQ(own.tm_yday, host.tm_yday) << t;
        // The daylight flag is left undecided at -1, whereas gmtime_r reports 0, so this field is
        // not compared with the host's.
        EXPECT_EQ(own.tm_isdst, -1);
        // Turning the fields back into seconds must give the starting value, negative times
        // included.
        EXPECT_EQ(tm::TmToUnixTime(own), t);
    }
}

TEST_F(TimeTest, UtcTimeValue) {
    const tm::UtcTime t(1577934245);
    EXPECT_EQ((t + 86400).seconds, 1578020645);
    EXPECT_EQ((t + -5).seconds, 1577934240);
    EXPECT_EQ(tm::UtcTime(1578020645) - t, 86400);
    EXPECT_EQ(t - tm::UtcTime(1578020645), -86400);
    EXPECT_EQ(A(tm::UtcTime(-5).ToCStringA()), "-5");
    EXPECT_EQ(A(tm::UtcTime(2147483648LL).ToCStringA()), "2147483648");

    // A default-built UtcTime holds the current time, not 0.
    const tm::UtcTime now;
    EXPECT_GT(now.seconds, 1577934245);

    const tm::UtcDateTime d = t.ToUtcDateTime();
    EXPECT_EQ(d.year, 2020);
    // Months count from 0 and weekdays from Sunday as 0, so January is 0 and Thursday is 4; the
    // day of the month starts at 1.
    EXPECT_EQ(d.month, 0);
    EXPECT_EQ(d.day, 2);
    EXPECT_EQ(d.weekday, 4);
    EXPECT_EQ(d.hours, 3);
    EXPECT_EQ(d.minutes, 4);
    EXPECT_EQ(d.seconds, 5);
    // One second before the epoch has to round down to the previous day, 1969-12-31 23:59:59, a
    // Wednesday. Division that rounds towards zero would land on 1970-01-01.
    const tm::UtcDateTime before = tm::UtcTime(-1).ToUtcDateTime();
    EXPECT_EQ(before.year, 1969);
    EXPECT_EQ(before.weekday, 3);
    EXPECT_EQ(before.seconds, 59);
    // Beyond what the platform breaks down: the own breakdown answers.
    const tm::UtcDateTime far = tm::UtcTime(INT64_MAX).ToUtcDateTime();
    // The year of this instant does not fit an int, so the test asks just that the month is still
    // a valid one.
    EXPECT_GE(far.month, 0);
    EXPECT_LE(far.month, 11);

    // 03:04:05 is 11045 seconds into the day, and 1577934245 - 11045 = 1577923200. Both calls
    // agree because the fixture's zone is UTC.
    EXPECT_EQ(tm::UtcTime::StartOfDayUtc(t).seconds, 1577923200);
    EXPECT_EQ(tm::UtcTime::StartOfDayLocal(t).seconds, 1577923200);
    EXPECT_EQ(A(tm::FormatDate(t)), "2020-01-02");
    EXPECT_EQ(A(tm::FormatIsoDateTime(t)), "2020-01-02T03:04:05Z");
}

TEST_F(TimeTest, TheLastYearThePlatformBreaksDownFormatsWithoutOverflow) {
    // 2147485547-01-01 00:00:00 UTC: the platform's year field holds INT_MAX.
    const tm::UtcTime t(67768036160140800LL);
    // The full year is tm_year + 1900 = 2147483647 + 1900, which overflows an int, so the sum must
    // be made in a wider type.
    EXPECT_EQ(A(tm::FormatDate(t)), "2147485547-01-01");
    EXPECT_EQ(A(tm::FormatIsoDateTime(t)), "2147485547-01-01T00:00:00Z");
    const tm::UtcDateTime d = t.ToUtcDateTime();
    EXPECT_EQ(d.month, 0);
    EXPECT_EQ(d.day, 1);
    tm::CurrentLanguageCode = "fa";
    // The Persian conversion starts from the same huge year; getting through it with some text is
    // all that is asked.
    EXPECT_FALSE(tm::UtcTime::FormatLocal(t, 2).IsEmpty());
}

TEST_F(TimeTest, ClockTexts) {
    // Kinds 0 and 2 show hours, minutes and seconds, 1 and 3 drop the seconds, and 4 shows minutes
    // and seconds. An unknown kind such as 9 falls back to hours and minutes.
    const struct {
        int kind;
        std::tm record;
        const char16_t* text;
    } cases[] = {
        {0, Record(2020, 1, 2, 3, 4, 5), u"03:04:05"},  {1, Record(2020, 1, 2, 3, 4, 5), u"03:04"},
        {2, Record(2020, 1, 2, 13, 45, 30), u"13:45:30"}, {3, Record(2020, 1, 2, 13, 45, 30), u"13:45"},
        {4, Record(2020, 1, 2, 0, 5, 7), u"05:07"},     {9, Record(2020, 1, 2, 0, 0, 0), u"00:00"},
    };
    for (const auto& c : cases) EXPECT_EQ(U(tm::FormatClockTime(c.record, c.kind)), c.text) << c.kind;

    const tm::UtcTime t = At(2020, 1, 2, 0, 5, 7);
    EXPECT_EQ(U(tm::UtcTime::FormatClock(t, "MS")), u"05:07");
    EXPECT_EQ(U(tm::UtcTime::FormatClock(t, "HMS")), u"00:05:07");
    EXPECT_EQ(U(tm::UtcTime::FormatClock(t, "24_HMS")), u"00:05:07");
    // A name that is not known gives hours and minutes, and on the 24-hour clock: five past
    // midnight stays "00:05".
    EXPECT_EQ(U(tm::UtcTime::FormatClock(t, "12H")), u"00:05");
    EXPECT_EQ(U(tm::UtcTime::FormatLocalClock(t, 3)), u"00:05");

    // Local time: three and a half hours east of UTC, no daylight time.
    SetTimeZone("XYZ-3:30");
    const tm::UtcTime u(1577934245);
    // A POSIX zone text counts its offset westwards, so "-3:30" means east of UTC, and 03:04:05
    // becomes 06:34:05.
    EXPECT_EQ(U(tm::UtcTime::FormatClock(u, "HMS")), u"06:34:05");
    // Local midnight comes 3.5 hours before the UTC one, which is 12600 seconds.
    EXPECT_EQ(tm::UtcTime::StartOfDayLocal(u).seconds, 1577923200 - 12600);
    EXPECT_EQ(tm::UtcTime::StartOfDayUtc(u).seconds, 1577923200);
    EXPECT_EQ(U(tm::FormatIsoClock("2020-01-02T03:04:05Z", "HM")), u"06:34");
}

TEST_F(TimeTest, GregorianDatesFollowTheLanguage) {
    const tm::UtcTime t(1577934245);  // Thursday 2020-01-02
    // An empty or unknown name takes the long form with the year. The digit forms differ in order:
    // with the year the month comes first, without it the day does.
    const struct {
        const char* name;
        const char16_t* text;
    } cases[] = {
        {"", u"January 02, 2020"},
        {"ANY_OTHER", u"January 02, 2020"},
        {"SHORT_TEXT", u"Jan 02, 20"},
        {"DIGIT", u"01/02/2020"},
        {"FULL_NO_YEAR", u"02 January"},
        {"SHORT_TEXT_NO_YEAR", u"02 Jan"},
        {"DIGIT_NO_YEAR", u"02.01"},
        {"WEEKDAY_MONTH", u"Thu, 02 January"},
    };
    for (const auto& c : cases) EXPECT_EQ(U(tm::UtcTime::FormatDateByName(t, c.name)), c.text) << c.name;
    EXPECT_EQ(U(tm::UtcTime::FormatLocal(t, 7)), u"January");
    // Patterns end at 7; a number past either end gives an empty text and not a default form.
    EXPECT_EQ(U(tm::UtcTime::FormatLocal(t, 8)), u"");
    EXPECT_EQ(U(tm::UtcTime::FormatLocal(t, -1)), u"");
    EXPECT_EQ(U(tm::FormatIsoDate("2020-01-02T03:04:05Z", "DIGIT_NO_YEAR")), u"02.01");

    EXPECT_EQ(U(tm::GetMonthName(1)), u"January");
    EXPECT_EQ(U(tm::GetMonthName(12)), u"December");
    EXPECT_EQ(U(tm::GetMonthName(0)), u"");
    EXPECT_EQ(U(tm::GetMonthName(13)), u"");

    // A Windows locale name maps to the host's; an unknown code falls back to "C".
    tm::CurrentLanguageCode = "en-US";
    EXPECT_EQ(U(tm::UtcTime::FormatLocal(t, 2)), u"01/02/2020");
    tm::CurrentLanguageCode = "xx";
    // The "C" locale writes its own date form with a two-digit year, which tells this result from
    // the English one above.
    EXPECT_EQ(U(tm::UtcTime::FormatLocal(t, 2)), u"01/02/20");
    EXPECT_EQ(U(tm::UtcTime::FormatLocal(t, 0)), u"January 02, 2020");
    tm::CurrentLanguageCode = "";
    EXPECT_EQ(U(tm::UtcTime::FormatLocal(t, 6)), u"Thu, 02 January");
}

// A month alone takes its standalone name, a date the form of its language's grammar.
TEST_F(TimeTest, RussianMonthNamesAloneAndInDates) {
    tm::CurrentLanguageCode = "ru";
    // When the host lacks the Russian locale the name comes out in English, so the check detects
    // the fallback and skips instead of failing.
    if (U(tm::GetMonthName(1)) == u"January") GTEST_SKIP() << "no ru_RU.UTF-8 locale (scripts/install-deps.sh makes it)";
    EXPECT_EQ(U(tm::GetMonthName(1)), u"Январь");
    EXPECT_EQ(U(tm::GetMonthName(12)), u"Декабрь");
    // Within a date the month stands in the genitive, so the ending differs from the standalone
    // name checked above.
    EXPECT_EQ(U(tm::UtcTime::FormatLocal(tm::UtcTime(1577934245), 3)), u"02 января");
}

TEST_F(TimeTest, PersianCalendar) {
    tm::CurrentLanguageCode = "fa";
    const std::u16string farvardin = u"\u0641\u0631\u0648\u0631\u062F\u06CC\u0646";
    const std::u16string dey = u"\u062F\u06CC";
    const std::u16string sunday = u"\u06CC\u06A9\u200C\u0634\u0646\u0628\u0647";

    // Noon keeps the date clear of midnight. This day is 1 Farvardin 1400, the first day of the
    // Persian year, written here without leading zeros.
    const tm::UtcTime nowruz1400 = At(2021, 3, 21, 12);  // a Sunday
    EXPECT_EQ(U(tm::UtcTime::FormatLocal(nowruz1400, 5)), u"\u0661/\u0661");
    EXPECT_EQ(U(tm::UtcTime::FormatLocal(nowruz1400, 2)), u"\u0661\u0664\u0660\u0660/\u0661/\u0661");
    EXPECT_EQ(U(tm::UtcTime::FormatLocal(nowruz1400, 0)), u"\u0661\u0664\u0660\u0660 \u0661 " + farvardin);
    EXPECT_EQ(U(tm::UtcTime::FormatLocal(nowruz1400, 1)), u"\u0661\u0664\u0660\u0660 \u0661 " + farvardin);
    EXPECT_EQ(U(tm::UtcTime::FormatLocal(nowruz1400, 3)), u"\u0661 " + farvardin);
    // Persian has no shortened month names here, so the short patterns 1 and 4 give the same texts
    // as the full ones 0 and 3.
    EXPECT_EQ(U(tm::UtcTime::FormatLocal(nowruz1400, 4)), u"\u0661 " + farvardin);
    EXPECT_EQ(U(tm::UtcTime::FormatLocal(nowruz1400, 6)), sunday + u" \u0661 " + farvardin);
    // Pattern 7 has no Persian form: the Gregorian pattern in the "fa" locale (or "C").
    EXPECT_FALSE(U(tm::UtcTime::FormatLocal(nowruz1400, 7)).empty());

    // The rows sit around the turn of the year. 2020-03-19 is 1398/12/29 and the next day is
    // 1399/1/1, so 1398 ends after 29 days; the new year falls on 20 March in 2020 and 2024 but on
    // the 21st in 2021.
    const struct {
        tm::UtcTime time;
        const char16_t* digits;  // pattern 2: year/month/day
    } conversions[] = {
        {At(2000, 1, 1), u"\u0661\u0663\u0667\u0668/\u0661\u0660/\u0661\u0661"},
        {At(2020, 3, 20), u"\u0661\u0663\u0669\u0669/\u0661/\u0661"},
        {At(2020, 3, 19), u"\u0661\u0663\u0669\u0668/\u0661\u0662/\u0662\u0669"},
        {At(2023, 12, 31), u"\u0661\u0664\u0660\u0662/\u0661\u0660/\u0661\u0660"},
        {At(2024, 3, 20), u"\u0661\u0664\u0660\u0663/\u0661/\u0661"},
    };
    for (const auto& c : conversions) EXPECT_EQ(U(tm::UtcTime::FormatLocal(c.time, 2)), c.digits) << c.time.seconds;
    EXPECT_EQ(U(tm::UtcTime::FormatDateByName(At(2023, 12, 31), "FULL_NO_YEAR")), u"\u0661\u0660 " + dey);

    // The Persian calendar follows the local date.
    SetTimeZone("XYZ-3:30");
    // 21:00 UTC on 20 March is 00:30 on the 21st in this zone, so the new year has begun locally
    // while the UTC date is still the day before.
    EXPECT_EQ(U(tm::UtcTime::FormatLocal(At(2021, 3, 20, 21), 5)), u"\u0661/\u0661");
}

TEST_F(TimeTest, RelativeDays) {
    // With now at noon, both ends of the same date are "Today" and the neighbouring dates get
    // their words although they are less than 24 hours away. Two days off, the date itself is
    // shown.
    const tm::UtcTime now = At(2020, 1, 2, 12);
    EXPECT_EQ(U(tm::UtcTime::FormatRelativeDay(At(2020, 1, 2, 0), now)), u"Today");
    EXPECT_EQ(U(tm::UtcTime::FormatRelativeDay(At(2020, 1, 2, 23, 59, 59), now)), u"Today");
    EXPECT_EQ(U(tm::UtcTime::FormatRelativeDay(At(2020, 1, 3, 0), now)), u"Tomorrow");
    EXPECT_EQ(U(tm::UtcTime::FormatRelativeDay(At(2020, 1, 1, 23, 59, 59), now)), u"Yesterday");
    EXPECT_EQ(U(tm::UtcTime::FormatRelativeDay(At(2020, 1, 4, 12), now)), u"04 Jan");
    EXPECT_EQ(U(tm::UtcTime::FormatRelativeDay(At(2019, 12, 31, 12), now)), u"31 Dec");
    EXPECT_EQ(U(tm::UtcTime::FormatRelativeDay(tm::UtcTime())), u"Today");

    // The day daylight time starts has 23 hours; its evening is still tomorrow.
    SetTimeZone("EST5EDT,M3.2.0,M11.1.0");
    // In local time this is 23:30 on 8 March seen from noon on the 7th. The 8th lasts 23 hours, so
    // counting 24-hour steps from local midnight puts the days out of step with the calendar.
    EXPECT_EQ(U(tm::UtcTime::FormatRelativeDay(At(2020, 3, 9, 3, 30), At(2020, 3, 7, 17))), u"Tomorrow");
    EXPECT_EQ(U(tm::UtcTime::FormatRelativeDay(At(2020, 3, 7, 17), At(2020, 3, 9, 3, 30))), u"Yesterday");
    // The opposite case: 1 November 2020 has 25 hours. The time is 23:30 that evening, 24.5 hours
    // after its midnight, and still the same date as 01:00.
    EXPECT_EQ(U(tm::UtcTime::FormatRelativeDay(At(2020, 11, 2, 4, 30), At(2020, 11, 1, 5))), u"Today");
}

TEST_F(TimeTest, ParseIsoDateTime) {
    const struct {
        const char* text;
        int64_t seconds;
    } cases[] = {
        {"2020-01-02T03:04:05.678Z", 1577934245},
        {"2020-01-02T03:04:05Z", 1577934245},
        {"2020-01-02", 1577923200},
        {"2020-01-02T06:04:05+03:00", 1577934245},
        {"2020-01-02T06:04:05.5+03:00", 1577934245},
        {"2020-01-02T01:34:05.123-0130", 1577934245},
        {"2020-01-02T05:04:05+02", 1577934245},
        {"1970-01-01T00:00:00+01:00", -3600},
        {"2038-01-19T03:14:08Z", 2147483648LL},
    };
    for (const auto& c : cases) {
        LogCapture log;
        EXPECT_EQ(tm::ParseIsoDateTime(c.text), c.seconds) << c.text;
        EXPECT_EQ(log.Size(), 0u) << c.text;
    }

    LogCapture quiet;
    // Empty text is a quiet 0. Bad text gives 0 as well, so the log line is what tells a failure
    // from the epoch.
    EXPECT_EQ(tm::ParseIsoDateTime(""), 0);
    EXPECT_EQ(quiet.Size(), 0u);

    const struct {
        const char* text;
        const char* line;
    } bad[] = {
        {"garbage", "E: Cannot parse time. Value is: garbage"},
        {"2020-13-45", "E: Cannot parse time. Value is: 2020-13-45"},
        {"2020-01-02T03:04:05+3x", "E: Cannot parse time. Value is: 2020-01-02T03:04:05+3x"},
        {"2020-01-02Tnoon.5Z", "E: Cannot parse time. Value is: 2020-01-02TnoonZ"},
    };
    for (const auto& c : bad) {
        LogCapture log;
        EXPECT_EQ(tm::ParseIsoDateTime(c.text), 0) << c.text;
        EXPECT_EQ(log.Lines(), std::vector<std::string>{c.line});
    }
}

TEST_F(TimeTest, StringToUnixTimeReadsEnglishPatterns) {
    EXPECT_EQ(tm::StringToUnixTime("02/01/2020 03:04:05", "%d/%m/%Y %H:%M:%S"), 1577934245);
    EXPECT_EQ(tm::StringToUnixTime("Jan 2 2020", "%b %d %Y"), 1577923200);
    LogCapture log;
    EXPECT_EQ(tm::StringToUnixTime("Foo 2 2020", "%b %d %Y"), 0);
    EXPECT_TRUE(log.Contains("E: Cannot parse time. Value is: Foo 2 2020"));
}

// The override is a plain function with no state of its own, so the values it receives are kept
// here.
std::vector<int64_t> g_ClockSettings;
void RecordClock(int64_t seconds) { g_ClockSettings.push_back(seconds); }

int64_t FixedWallClock() { return 1577977200; }  // 2020-01-02 15:00:00 UTC

TEST_F(TimeTest, NowComesFromTheInjectedWallClock) {
    tm::SetWallClock(&FixedWallClock);
    EXPECT_EQ(tm::UnixTimeNow(), 1577977200);
    EXPECT_EQ(tm::UtcTime().seconds, 1577977200);
    // No reference time is passed, so this shows that the default one comes from the injected
    // clock too: 3 January against 2 January.
    EXPECT_EQ(U(tm::UtcTime::FormatRelativeDay(At(2020, 1, 3, 9))), u"Tomorrow");
    // The injected clock is global, so it must be taken out again, or later tests would keep
    // seeing the fixed time.
    tm::SetWallClock(nullptr);
    // The host's clock again: some moment after this test was written.
    EXPECT_GT(tm::UtcTime().seconds, 1700000000);
    EXPECT_LE(tm::UtcTime().seconds - int64_t(::time(nullptr)), 1);
}

TEST_F(TimeTest, SetSystemClockTakes64BitSeconds) {
    tm::SetSystemClockOverride(&RecordClock);
    tm::SetSystemClock(0);
    tm::SetSystemClock(4102444800LL);  // 2100-01-01, past the 32-bit range
    tm::SetSystemClockOverride(nullptr);
    // The second value is larger than 2147483647, so a signed 32-bit step on the way would change
    // it before it arrived here.
    EXPECT_EQ(g_ClockSettings, (std::vector<int64_t>{0, 4102444800LL}));
}

}  // namespace
}  // namespace mirel
