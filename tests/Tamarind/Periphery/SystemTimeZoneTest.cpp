// The system's own time zone: where its id comes from, and its name and
// offset through the C library under a TZ the test sets (POSIX rules, so no
// zone files are needed).

#include "Periphery/TimeZoneService.h"
#include "TestSupport/LocalClock.h"

#include <gtest/gtest.h>
#include <string>

namespace mirel {
namespace {

std::string A(const tm::CStringA& text) { return std::string(text.Ptr(), size_t(text.Length())); }
std::string A(const tm::CString& text) { return A(tm::CStringA::FromWide(text.Des())); }

TEST(SystemTimeZoneTest, TheIdComesFromTzThenTheZoneFileThenTheLocaltimeLink) {
    const std::string tooLong(65, 'A');
    const struct {
        const char* tz;  // null: unset
        const char* zoneFile;
        const char* link;
        const char* id;
    } kCases[] = {
        {"Europe/Berlin", "Asia/Tokyo\n", "/usr/share/zoneinfo/Etc/UTC", "Europe/Berlin"},
        {":Europe/Berlin", "", "", "Europe/Berlin"},
        {":/usr/share/zoneinfo/America/New_York", "", "", "America/New_York"},
        {"CET-1CEST,M3.5.0,M10.5.0/3", "", "", "CET-1CEST,M3.5.0,M10.5.0/3"},
        {"", "Asia/Tokyo\n", "", "UTC"},  // the C library's reading of an empty TZ
        {nullptr, "  Asia/Tokyo \r\nrest", "/usr/share/zoneinfo/Etc/UTC", "Asia/Tokyo"},
        {nullptr, "", "/usr/share/zoneinfo/Etc/UTC", "Etc/UTC"},
        {nullptr, "\n", "../usr/share/zoneinfo/Europe/Kyiv", "Europe/Kyiv"},
        {nullptr, "", "/etc/somewhere/else", ""},  // a link that names no zone
        {nullptr, "", "", ""},
        {nullptr, "Bad zone", "", ""},  // a blank inside: not an id
        {nullptr, "Bad\x01", "/usr/share/zoneinfo/Etc/UTC", "Etc/UTC"},
        {tooLong.c_str(), "Asia/Tokyo", "", ""},
    };
    for (const auto& row : kCases) {
        SCOPED_TRACE(std::string(row.tz ? row.tz : "(unset)") + " | " + row.zoneFile + " | " + row.link);
        EXPECT_EQ(A(tm::TimeZoneIdFrom(row.tz, row.zoneFile, row.link)), row.id);
    }
}

TEST(SystemTimeZoneTest, NamesTheZoneAndItsOffsetAtTheGivenTime) {
    const tm::UtcTime january(1704067200);  // 2024-01-01 00:00 UTC
    const tm::UtcTime july(1719792000);     // 2024-07-01 00:00 UTC
    const struct {
        const char* tz;
        tm::UtcTime at;
        const char* text;
        const char* gmt;
        int32_t minutes;
    } kCases[] = {
        {"UTC0", january, "UTC0", "GMT+00:00", 0},
        {"IST-5:30", january, "IST-5:30", "GMT+05:30", 330},
        {"NST3:30", january, "NST3:30", "GMT-03:30", -210},
        {"CET-1CEST,M3.5.0,M10.5.0/3", january, "CET-1CEST,M3.5.0,M10.5.0/3", "GMT+01:00", 60},
        {"CET-1CEST,M3.5.0,M10.5.0/3", july, "CET-1CEST,M3.5.0,M10.5.0/3", "GMT+02:00", 120},
        {":Zone_With_Blanks", january, "Zone With Blanks", "GMT+00:00", 0},
    };
    for (const auto& row : kCases) {
        SCOPED_TRACE(row.tz);
        LocalClock clock(row.at.seconds, row.tz);
        const tm::TimeZoneInfo zone = tm::SystemTimeZone(row.at);
        EXPECT_EQ(A(zone.id), std::string(row.tz[0] == ':' ? row.tz + 1 : row.tz));
        EXPECT_EQ(A(zone.displayName), row.text);
        EXPECT_EQ(A(zone.offsetText), row.gmt);
        EXPECT_EQ(zone.value, row.minutes);
    }
}

}  // namespace
}  // namespace mirel
