/*
 * Converts between Unix seconds, calendar fields and text, and reads and sets the wall clock.
 * Formatting breaks the seconds down with the platform's UTC or local conversion, falling back on
 * the arithmetic of UnixTimeToTm, and then builds the text by hand, through the Persian calendar
 * or through the platform's locale. Parsing goes the other way: the text fills a record,
 * TmToUnixTime turns it into seconds as if it were UTC, and a zone offset is subtracted last.
 * CurrentLanguageCode steers the localized dates, while the atomic hooks replace the clock that is
 * read or set.
 */
#include "Core/Time.h"

#include "Core/Logger.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <iomanip>
#include <locale.h>
#include <locale>
#include <mutex>
#include <sstream>
#include <string>
#include <time.h>
#include <wchar.h>

namespace mirel::tm {

// Read anew by each FormatLocal call, so a change takes effect with the next date formatted. "fa"
// selects the Persian calendar; a code that is empty or has no installed locale ends up with the
// "C" locale.
CStringA CurrentLanguageCode;

namespace {

// Seconds from 1601-01-01 to 1970-01-01.
constexpr int64_t kEpoch1601 = 11644473600LL;
constexpr int64_t kSecondsPerDay = 86400;

// Rounds towards negative infinity, where plain division rounds towards zero. One second before
// 1970 gives -1 / 86400 = 0 with a remainder of -1, which is corrected to day -1; without this,
// the days on both sides of the epoch would share number 0.
int64_t FloorDiv(int64_t a, int64_t b) {
    int64_t q = a / b;
    if ((a % b) != 0 && ((a < 0) != (b < 0))) --q;
    return q;
}

// The full year of a record; 64-bit, as the platform's year field may hold INT_MAX.
int64_t FullYear(const std::tm& record) { return int64_t(record.tm_year) + 1900; }

void BreakDownUtc(int64_t seconds, std::tm& record) {
    const time_t t = time_t(seconds);
    // gmtime_r returns null when the year does not fit the record's int field; the arithmetic
    // version then fills the record, so callers always have fields to read.
    if (!gmtime_r(&t, &record)) UnixTimeToTm(seconds, record);
}

void BreakDownLocal(int64_t seconds, std::tm& record) {
    const time_t t = time_t(seconds);
    // The fallback knows no time zone, so a time that localtime_r refuses is shown in UTC.
    if (!localtime_r(&t, &record)) UnixTimeToTm(seconds, record);
}

// Platform wide text (UTF-32 on this host) to UTF-16.
CString FromWide(const wchar_t* text, size_t length) {
    std::u16string units;
    units.reserve(length);
    for (size_t i = 0; i < length; ++i) {
        const uint32_t c = uint32_t(text[i]);
        // Values above 0xFFFF need a surrogate pair. For 0x1F600 the remainder is 0xF600, whose
        // upper bits 0x3D give 0xD83D and whose lower ten bits 0x200 give 0xDE00.
        if (c >= 0x10000 && c <= 0x10FFFF) {
            units.push_back(char16_t(0xD800 + ((c - 0x10000) >> 10)));
            units.push_back(char16_t(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
            units.push_back(c > 0x10FFFF ? u'\uFFFD' : char16_t(c));
        }
    }
    return CString(units.data(), int32_t(units.size()));
}

// --- Locales ---

struct RegionOfLanguage {
    const char* language;
    const char* region;
};

// Languages whose main region is not their own code in capitals.
constexpr RegionOfLanguage kRegions[] = {
    {"en", "US"}, {"fa", "IR"}, {"uk", "UA"}, {"be", "BY"}, {"kk", "KZ"}, {"hy", "AM"}, {"ka", "GE"},
    {"he", "IL"}, {"ar", "SA"}, {"el", "GR"}, {"sv", "SE"}, {"da", "DK"}, {"cs", "CZ"}, {"ja", "JP"},
    {"ko", "KR"}, {"zh", "CN"}, {"et", "EE"}, {"sl", "SI"}, {"sr", "RS"}, {"nb", "NO"}, {"vi", "VN"},
    {"hi", "IN"}, {"ur", "PK"}, {"sq", "AL"}, {"ga", "IE"}, {"ms", "MY"}, {"ca", "ES"}, {"uz", "UZ"},
};

// The host locale a language code or a Windows locale name ("en-US") stands
// for, or null when none is installed.
locale_t NewLocaleFor(const std::string& code) {
    std::string name = code;
    for (char& c : name)
        if (c == '-') c = '_';
    if (name.empty()) return nullptr;
    // A bare language needs a region before the host can find it: "de" becomes "de_DE" by capitals
    // and "en" becomes "en_US" by the table. A name that already has a region or an encoding is
    // kept.
    if (name.find('_') == std::string::npos && name.find('.') == std::string::npos) {
        std::string region;
        for (const RegionOfLanguage& entry : kRegions)
            if (name == entry.language) region = entry.region;
        if (region.empty())
            for (char c : name) region += char(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
        name += '_' + region;
    }
    // The UTF-8 variant is tried first, then the plain name. The caller owns the returned locale
    // and must release it with freelocale.
    if (name.find('.') == std::string::npos)
        if (locale_t l = newlocale(LC_ALL_MASK, (name + ".UTF-8").c_str(), locale_t(0))) return l;
    return newlocale(LC_ALL_MASK, name.c_str(), locale_t(0));
}

// The locale of the current language code, or the "C" locale; kept until the code changes.
locale_t CurrentLocale() {
    static std::mutex mutex;
    static std::string cachedCode;
    static locale_t cached = locale_t(0);
    static locale_t fallback = newlocale(LC_ALL_MASK, "C", locale_t(0));
    const std::string code(CurrentLanguageCode.Ptr(), size_t(CurrentLanguageCode.Length()));
    std::lock_guard<std::mutex> lock(mutex);
    if (!cached || code != cachedCode) {
        // The fallback is created once and used again for later codes, so it must not be freed
        // with the others.
        if (cached && cached != fallback) freelocale(cached);
        cached = NewLocaleFor(code);
        if (!cached) cached = fallback;
        // Stored even when the lookup failed, so a code without an installed locale is not looked
        // up again on every call.
        cachedCode = code;
    }
    return cached;
}

// The stream locale of StringToUnixTime.
const std::locale& ParsingLocale() {
    // Built once and independent of CurrentLanguageCode, so the same input parses alike in every
    // interface language. The named std::locale constructor throws when the host lacks that
    // locale, hence the classic one as a substitute.
    static const std::locale locale = []() {
        try {
            return std::locale("en_US.UTF-8");
        } catch (const std::exception&) {
            return std::locale::classic();
        }
    }();
    return locale;
}

// --- Persian calendar ---

const char16_t* const kPersianMonths[12] = {
    u"\u0641\u0631\u0648\u0631\u062F\u06CC\u0646",        // Farvardin
    u"\u0627\u0631\u062F\u06CC\u0628\u0647\u0634\u062A",  // Ordibehesht
    u"\u062E\u0631\u062F\u0627\u062F",                    // Khordad
    u"\u062A\u06CC\u0631",                                // Tir
    u"\u0645\u0631\u062F\u0627\u062F",                    // Mordad
    u"\u0634\u0647\u0631\u06CC\u0648\u0631",              // Shahrivar
    u"\u0645\u0647\u0631",                                // Mehr
    u"\u0622\u0628\u0627\u0646",                          // Aban
    u"\u0622\u0630\u0631",                                // Azar
    u"\u062F\u06CC",                                      // Dey
    u"\u0628\u0647\u0645\u0646",                          // Bahman
    u"\u0627\u0633\u0641\u0646\u062F",                    // Esfand
};

// Starts with Sunday so that tm_wday, where 0 is Sunday, can index it directly.
const char16_t* const kPersianWeekdays[7] = {
    u"\u06CC\u06A9\u200C\u0634\u0646\u0628\u0647",        // Yekshanbe
    u"\u062F\u0648\u0634\u0646\u0628\u0647",              // Doshanbe
    u"\u0633\u0647\u200C\u0634\u0646\u0628\u0647",        // Seshanbe
    u"\u0686\u0647\u0627\u0631\u0634\u0646\u0628\u0647",  // Chaharshanbe
    u"\u067E\u0646\u062C\u200C\u0634\u0646\u0628\u0647",  // Panjshanbe
    u"\u062C\u0645\u0639\u0647",                          // Jome
    u"\u0634\u0646\u0628\u0647",                          // Shanbe
};

struct JalaliDate {
    int64_t year;
    int month;  // 1..12
    int day;
};

// Counts days from 1600-01-01, shifts them by 79 to the Persian new year 979, then peels off
// 33-year cycles of 12053 days and 4-year groups of 1461. For 2024-03-20 the day number is 154942,
// so j is 154863: 12 cycles leave 10227, which is exactly 7 groups, giving 979 + 396 + 28 = 1403,
// month 1, day 1. month0 counts from 0.
JalaliDate GregorianToJalali(int64_t year, int month0, int day) {
    static const int kGregorianDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    static const int kJalaliDays[12] = {31, 31, 31, 31, 31, 31, 30, 30, 30, 30, 30, 29};
    const int64_t gy = year - 1600;
    int64_t dayNumber = 365 * gy + (gy + 3) / 4 - (gy + 99) / 100 + (gy + 399) / 400;
    for (int i = 0; i < month0 && i < 12; ++i) dayNumber += kGregorianDays[i];
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    if (month0 > 1 && leap) ++dayNumber;
    dayNumber += day - 1;
    int64_t j = dayNumber - 79;
    const int64_t cycles = j / 12053;
    j %= 12053;
    int64_t jy = 979 + 33 * cycles + 4 * (j / 1461);
    j %= 1461;
    // The first year of a 4-year group has 366 days and the others 365. Taking one day off before
    // dividing accounts for the longer first year.
    if (j >= 366) {
        jy += (j - 1) / 365;
        j = (j - 1) % 365;
    }
    int i = 0;
    // Stops at index 11 without subtracting the last month, so the 30th day of Esfand in a leap
    // year stays in month 12.
    for (; i < 11 && j >= kJalaliDays[i]; ++i) j -= kJalaliDays[i];
    return JalaliDate{jy, i + 1, int(j + 1)};
}

void AppendArabicIndic(std::u16string& out, int64_t value) {
    if (value < 0) {
        out += u'-';
        value = -value;
    }
    char digits[24];
    const int n = std::snprintf(digits, sizeof digits, "%lld", (long long)value);
    // Maps each decimal digit to the block starting at U+0660, so 12 becomes U+0661 U+0662.
    for (int i = 0; i < n; ++i) out += char16_t(0x0660 + (digits[i] - '0'));
}

// The Persian text of a pattern id, or empty for ids without a Persian form.
CString FormatPersian(const std::tm& record, int id) {
    const JalaliDate date = GregorianToJalali(FullYear(record), record.tm_mon, record.tm_mday);
    const char16_t* monthName = kPersianMonths[(date.month - 1) % 12];
    std::u16string out;
    switch (id) {
        case 0:
        case 1:
            AppendArabicIndic(out, date.year);
            out += u' ';
            AppendArabicIndic(out, date.day);
            out += u' ';
            out += monthName;
            break;
        case 2:
            AppendArabicIndic(out, date.year);
            out += u'/';
            AppendArabicIndic(out, date.month);
            out += u'/';
            AppendArabicIndic(out, date.day);
            break;
        case 3:
        case 4:
            AppendArabicIndic(out, date.day);
            out += u' ';
            out += monthName;
            break;
        case 5:
            AppendArabicIndic(out, date.month);
            out += u'/';
            AppendArabicIndic(out, date.day);
            break;
        case 6:
            out += kPersianWeekdays[((record.tm_wday % 7) + 7) % 7];
            out += u' ';
            AppendArabicIndic(out, date.day);
            out += u' ';
            out += monthName;
            break;
        // Id 7 lands here; the empty result tells FormatLocal to go on with the platform pattern.
        default: return CString();
    }
    return CString(out.data(), int32_t(out.size()));
}

// The month name alone (7) is the standalone form ("%OB"), which languages with
// cases write apart from the form inside a date: Russian "Декабрь", "15 декабря".
const wchar_t* const kGregorianPatterns[8] = {
    L"%B %d, %Y", L"%b %d, %y", L"%x", L"%d %B", L"%d %b", L"%d.%m", L"%a, %d %B", L"%OB",
};

struct NamedId {
    const char* name;
    int id;
};

// The ids index kGregorianPatterns and select the cases of FormatPersian, so all three must change
// together. FormatDateByName uses 0, the full date, for an unknown name.
constexpr NamedId kDateNames[] = {
    {"SHORT_TEXT", 1},   {"DIGIT", 2},         {"FULL_NO_YEAR", 3},
    {"SHORT_TEXT_NO_YEAR", 4}, {"DIGIT_NO_YEAR", 5}, {"WEEKDAY_MONTH", 6},
};

// The ids are the kinds of FormatClockTime, where 0 and 2 give the same text, as do 1 and 3.
// FormatClock uses 1 for an unknown name.
constexpr NamedId kClockNames[] = {
    {"24_HMS", 0}, {"24_HM", 1}, {"HMS", 2}, {"HM", 3}, {"MS", 4},
};

template <size_t N>
int FindId(const NamedId (&table)[N], const TDesC8& name, int otherwise) {
    for (const NamedId& entry : table)
        if (name == TDesC8(entry.name)) return entry.id;
    return otherwise;
}

// Days since 1970-01-01 of a record's calendar date.
int64_t DayNumber(const std::tm& record) {
    // Copies only the date and leaves the time of day at zero. The local date is then counted as
    // if it were UTC, so two such numbers differ by whole calendar days whatever the zone does in
    // between.
    std::tm date{};
    date.tm_year = record.tm_year;
    date.tm_mon = record.tm_mon;
    date.tm_mday = record.tm_mday;
    return FloorDiv(TmToUnixTime(date), kSecondsPerDay);
}

void SetPlatformClock(int64_t unixSeconds) {
    timespec now{};
    now.tv_sec = time_t(unixSeconds);
    clock_settime(CLOCK_REALTIME, &now);
}

// A null hook, here and in g_WallClock, means that the host's own function is used.
std::atomic<SystemClockSetter> g_ClockSetter{nullptr};
std::atomic<WallClock> g_WallClock{nullptr};
// The sum in seconds of the steps made through SetSystemClock, negative when the clock was moved
// back overall.
std::atomic<int64_t> g_ClockCorrection{0};

int64_t HostUnixTime() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return int64_t(now.tv_sec);
}

}  // namespace

// --- UtcTime ---

UtcTime::UtcTime() : seconds(UnixTimeNow()) {}

CStringA UtcTime::ToCStringA() const { return CStringA::FromInt64(seconds); }

UtcDateTime UtcTime::ToUtcDateTime() const {
    std::tm record{};
    BreakDownUtc(seconds, record);
    UtcDateTime result;
    result.seconds = record.tm_sec;
    result.minutes = record.tm_min;
    result.hours = record.tm_hour;
    result.weekday = record.tm_wday;
    result.day = record.tm_mday;
    // The month stays 0..11 as in the platform record, and the weekday counts from Sunday as 0,
    // while the year is the full one.
    result.month = record.tm_mon;
    result.year = int(FullYear(record));
    return result;
}

CString UtcTime::FormatLocal(const UtcTime& time, int patternId) {
    if (patternId < 0 || patternId > 7) return CString();
    std::tm record{};
    BreakDownLocal(time.seconds, record);
    if (CurrentLanguageCode == "fa") {
        CString persian = FormatPersian(record, patternId);
        if (!persian.IsEmpty()) return persian;
    }
    wchar_t buffer[128];
    // wcsftime_l returns 0 when the text does not fit the buffer, and its contents are then
    // unspecified. Passing that count on as the length gives an empty string instead of reading
    // them.
    const size_t n = wcsftime_l(buffer, 128, kGregorianPatterns[patternId], &record, CurrentLocale());
    return FromWide(buffer, n);
}

CString UtcTime::FormatDateByName(const UtcTime& time, const TDesC8& name) {
    return FormatLocal(time, FindId(kDateNames, name, 0));
}

CString UtcTime::FormatClock(const UtcTime& time, const TDesC8& name) {
    return FormatLocalClock(time, FindId(kClockNames, name, 1));
}

CString UtcTime::FormatLocalClock(const UtcTime& time, int kind) {
    std::tm record{};
    BreakDownLocal(time.seconds, record);
    return FormatClockTime(record, kind);
}

CString UtcTime::FormatRelativeDay(const UtcTime& time) { return FormatRelativeDay(time, UtcTime()); }

// Compares local calendar dates, so days of 23 or 25 hours count as one day.
CString UtcTime::FormatRelativeDay(const UtcTime& time, const UtcTime& now) {
    std::tm day{};
    std::tm today{};
    BreakDownLocal(time.seconds, day);
    BreakDownLocal(now.seconds, today);
    switch (DayNumber(day) - DayNumber(today)) {
        case 0: return CString(u"Today");
        case 1: return CString(u"Tomorrow");
        case -1: return CString(u"Yesterday");
        default: return FormatLocal(time, 4);
    }
}

namespace {

// The time minus the hours, minutes and seconds of its breakdown.
UtcTime StartOfDay(const UtcTime& time, void (*breakDown)(int64_t, std::tm&)) {
    std::tm record{};
    breakDown(time.seconds, record);
    return UtcTime(time.seconds - (int64_t(record.tm_hour) * 3600 + record.tm_min * 60 + record.tm_sec));
}

}  // namespace

UtcTime UtcTime::StartOfDayUtc(const UtcTime& time) { return StartOfDay(time, &BreakDownUtc); }

UtcTime UtcTime::StartOfDayLocal(const UtcTime& time) { return StartOfDay(time, &BreakDownLocal); }

// --- Calendar arithmetic ---

int64_t TmToUnixTime(const std::tm& record) {
    // Years are counted from March, so the leap day comes last: January and February become months
    // 10 and 11 of the year before. 1970-01-01 is thus year 1969, month 10, and 719162 + 306 + 1 -
    // 719469 = 0. tm_mon must be 0..11, but days, hours, minutes and seconds beyond their usual
    // range simply add up. The weekday, day of the year and daylight saving fields are not read.
    int64_t year = int64_t(record.tm_year) + 1900;
    int64_t month = record.tm_mon;
    if (month <= 1) {
        year -= 1;
        month += 10;
    } else {
        month -= 2;
    }
    const int64_t days =
        365 * year + year / 4 - year / 100 + year / 400 + (153 * month + 2) / 5 + record.tm_mday - 719469;
    return days * kSecondsPerDay + int64_t(record.tm_hour) * 3600 + int64_t(record.tm_min) * 60 + record.tm_sec;
}

void UnixTimeToTm(int64_t time, std::tm& record) {
    static const int kDaysBefore[2][13] = {
        {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365},
        {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335, 366},
    };
    // Counted from 1601-01-01 (a Monday), the start of a 400-year cycle; 128
    // bits keep the sum of the extreme times exact.
    const __int128 since1601 = __int128(time) + kEpoch1601;
    __int128 days = since1601 / kSecondsPerDay;
    __int128 rest = since1601 % kSecondsPerDay;
    // Division truncates towards zero, so a time before 1601 leaves a negative rest. Borrowing a
    // day brings it back to 0..86399, as the clock fields below require.
    if (rest < 0) {
        rest += kSecondsPerDay;
        days -= 1;
    }
    // Day 0 is a Monday, which is weekday 1, hence the added day. Time 0 is day 134774, and 134775
    // % 7 = 4, a Thursday.
    int weekday = int((days + 1) % 7);
    if (weekday < 0) weekday += 7;
    __int128 cycles400 = days / 146097;
    days %= 146097;
    if (days < 0) {
        days += 146097;
        cycles400 -= 1;
    }
    __int128 cycles100 = days / 36524;
    // The last day of a 400-year cycle would otherwise count as a fifth century. For 2000-12-31,
    // day 146096, the quotient 4 is cut to 3; the cut on years below does the same for day 1460 of
    // a 4-year group, leaving day 365 of the leap year 2000.
    if (cycles100 > 3) cycles100 = 3;
    days -= cycles100 * 36524;
    const __int128 cycles4 = days / 1461;
    days -= cycles4 * 1461;
    __int128 years = days / 365;
    if (years > 3) years = 3;
    days -= years * 365;
    const int64_t year = int64_t(1601 + 400 * cycles400 + 100 * cycles100 + 4 * cycles4 + years);
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    const int yday = int(days);
    int month = 0;
    while (month < 11 && yday >= kDaysBefore[leap][month + 1]) ++month;
    // Clears the fields not set below as well, so nothing is left over from the caller's record.
    record = std::tm{};
    record.tm_sec = int(rest % 60);
    record.tm_min = int((rest / 60) % 60);
    record.tm_hour = int(rest / 3600);
    record.tm_mday = yday - kDaysBefore[leap][month] + 1;
    record.tm_mon = month;
    record.tm_year = int(year - 1900);
    record.tm_wday = weekday;
    record.tm_yday = yday;
    // A negative value says that it is unknown whether daylight saving applies.
    record.tm_isdst = -1;
}

// --- Texts ---

CString FormatClockTime(const std::tm& record, int kind) {
    char text[64];
    auto pad = [](int value) { return value < 10 ? "0" : ""; };
    if (kind == 4) {
        std::snprintf(text, sizeof text, "%s%d:%s%d", pad(record.tm_min), record.tm_min, pad(record.tm_sec),
                      record.tm_sec);
    } else {
        // The length written so far is where the seconds are appended for kinds 0 and 2.
        int n = std::snprintf(text, sizeof text, "%s%d:%s%d", pad(record.tm_hour), record.tm_hour, pad(record.tm_min),
                              record.tm_min);
        if (kind == 0 || kind == 2)
            std::snprintf(text + n, sizeof text - size_t(n), ":%s%d", pad(record.tm_sec), record.tm_sec);
    }
    return CString::FromAscii(TDesC8(text));
}

// Months count from 1 here, and others give an empty string. Pattern 7 has no Persian form, so
// even with "fa" this names a Gregorian month.
CString GetMonthName(int month) {
    if (month < 1 || month > 12) return CString();
    // Noon of the 15th lies in that month in every time zone.
    std::tm record{};
    record.tm_year = 2000 - 1900;
    record.tm_mon = month - 1;
    record.tm_mday = 15;
    record.tm_hour = 12;
    return UtcTime::FormatLocal(UtcTime(TmToUnixTime(record)), 7);
}

// Uses UTC fields and no locale, so the text does not depend on the host's zone or the current
// language: time 0 gives "1970-01-01".
CStringA FormatDate(const UtcTime& time) {
    std::tm record{};
    BreakDownUtc(time.seconds, record);
    char text[64];
    std::snprintf(text, sizeof text, "%lld-%02d-%02d", (long long)FullYear(record), record.tm_mon + 1, record.tm_mday);
    return CStringA(text);
}

CStringA FormatIsoDateTime(const UtcTime& time) {
    std::tm record{};
    BreakDownUtc(time.seconds, record);
    char text[96];
    std::snprintf(text, sizeof text, "%lld-%02d-%02dT%02d:%02d:%02dZ", (long long)FullYear(record), record.tm_mon + 1,
                  record.tm_mday, record.tm_hour, record.tm_min, record.tm_sec);
    return CStringA(text);
}

// --- Parsing ---

namespace {

// Leaves result untouched on failure, so the caller can tell unreadable text from a valid time of
// 0. The fields are taken as UTC.
bool TryStringToUnixTime(const TDesC8& text, const TDesC8& pattern, int64_t& result) {
    std::istringstream stream(std::string(text.Ptr(), size_t(std::max(text.Length(), 0))));
    stream.imbue(ParsingLocale());
    std::tm record{};
    // get_time keeps only a pointer to the pattern, so the temporary string has to last until the
    // extraction is done; both must stay in this one expression.
    stream >> std::get_time(&record, std::string(pattern.Ptr(), size_t(std::max(pattern.Length(), 0))).c_str());
    if (stream.fail()) {
        TMLOG(LogError, "Cannot parse time. Value is: ", text);
        return false;
    }
    result = TmToUnixTime(record);
    return true;
}

}  // namespace

int64_t StringToUnixTime(const TDesC8& text, const TDesC8& pattern) {
    int64_t result = 0;
    // A failure gives 0, the same value as the epoch itself; code that must tell them apart needs
    // TryStringToUnixTime.
    return TryStringToUnixTime(text, pattern, result) ? result : 0;
}

namespace {

// "+hh", "+hhmm" or "+hh:mm" (or '-') in seconds east of UTC; false when unreadable.
bool ParseZoneOffset(const std::string& zone, int64_t& offset) {
    if (zone.size() < 3 || (zone[0] != '+' && zone[0] != '-')) return false;
    std::string digits;
    for (size_t i = 1; i < zone.size(); ++i) {
        // A colon is accepted only between hours and minutes. "+03:30" collects the digits 0330
        // and gives 3 * 3600 + 30 * 60 = 12600, "-0500" gives -18000, and "+3" is already refused
        // for its length.
        if (zone[i] == ':' && i == 3) continue;
        if (zone[i] < '0' || zone[i] > '9') return false;
        digits += zone[i];
    }
    if (digits.size() != 2 && digits.size() != 4) return false;
    const int hours = (digits[0] - '0') * 10 + (digits[1] - '0');
    const int minutes = digits.size() == 4 ? (digits[2] - '0') * 10 + (digits[3] - '0') : 0;
    if (hours > 23 || minutes > 59) return false;
    offset = (int64_t(hours) * 3600 + minutes * 60) * (zone[0] == '-' ? -1 : 1);
    return true;
}

}  // namespace

int64_t ParseIsoDateTime(const TDesC8& text) {
    if (text.IsEmpty()) return 0;
    std::string copy(text.Ptr(), size_t(text.Length()));
    const size_t t = copy.find('T');
    if (t == std::string::npos) return StringToUnixTime(TDesC8(copy.c_str()), "%Y-%m-%d");
    // A zone offset after the time is applied, with or without a fraction.
    int64_t offset = 0;
    bool hadZone = false;
    // The search starts at the 'T' because the date itself contains '-'.
    const size_t sign = copy.find_first_of("+-", t);
    if (sign != std::string::npos) {
        if (!ParseZoneOffset(copy.substr(sign), offset)) {
            TMLOG(LogError, "Cannot parse time. Value is: ", text);
            return 0;
        }
        copy.erase(sign);
        hadZone = true;
    }
    // The fraction is dropped without rounding, and any 'Z' after it goes too, so one is put back
    // to match the pattern. "2024-03-10T12:30:00.250+03:30" has lost its offset by now and becomes
    // "2024-03-10T12:30:00Z".
    const size_t dot = copy.rfind('.');
    if (dot != std::string::npos) {
        copy.erase(dot);
        copy += 'Z';
    } else if (hadZone) {
        copy += 'Z';
    }
    int64_t local = 0;
    // Returns before the offset is applied, so a failed parse gives exactly 0 and not a shifted
    // value.
    if (!TryStringToUnixTime(TDesC8(copy.c_str()), "%Y-%m-%dT%H:%M:%SZ", local)) return 0;
    // A zone east of UTC is ahead of it, so its offset is subtracted: 12:30 at +03:30 is 09:00
    // UTC.
    return local - offset;
}

CString FormatIsoClock(const TDesC8& text, const TDesC8& clockName) {
    // Empty or unreadable text counts as time 0 and is formatted as that moment in local time,
    // here and in FormatIsoDate.
    return UtcTime::FormatClock(UtcTime(ParseIsoDateTime(text)), clockName);
}

CString FormatIsoDate(const TDesC8& text, const TDesC8& dateName) {
    return UtcTime::FormatDateByName(UtcTime(ParseIsoDateTime(text)), dateName);
}

// --- Clocks ---

int64_t UnixTimeNow() {
    // Loaded once, so the pointer tested is the one called even if SetWallClock runs in between.
    const WallClock clock = g_WallClock.load(std::memory_order_relaxed);
    return clock ? clock() : HostUnixTime();
}

void SetWallClock(WallClock clock) { g_WallClock.store(clock); }

void SetSystemClock(int64_t unixSeconds) {
    const SystemClockSetter setter = g_ClockSetter.load();
    // The correction is measured from readings before and after, not from the requested time.
    // Moving the clock from 1000 to 1060 adds 60, and a setter that changes nothing adds about 0.
    // Both readings go through UnixTimeNow, so an installed wall clock is the one measured.
    const int64_t before = UnixTimeNow();
    (setter ? setter : &SetPlatformClock)(unixSeconds);
    g_ClockCorrection.fetch_add(UnixTimeNow() - before);
}

int64_t WallClockCorrection() { return g_ClockCorrection.load(); }

// Passing null brings back SetPlatformClock.
void SetSystemClockOverride(SystemClockSetter setter) { g_ClockSetter.store(setter); }

}  // namespace mirel::tm
