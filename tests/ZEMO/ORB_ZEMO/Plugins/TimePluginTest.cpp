// The time plug-in: its current values and providers by name, and its
// expression functions in the calculator, in UTC and in a +05:30 zone.

#include "Core/Exception.h"
#include "Core/ServiceProvider.h"
#include "Core/Time.h"
#include "Core/UtcTime.h"
#include "Core/Variant.h"
#include "DataProvider/Calculator.h"
#include "DataProvider/CalculatorService.h"
#include "DataProvider/SceneDataProvider.h"
#include "DataProvider/ValueConversions.h"
#include "ORB_ZEMO/Plugins/TimePlugin.h"
#include "TestSupport/LocalClock.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/LogFolderEnvironment.h"
#include "TestSupport/VirtualTime.h"

#include <gtest/gtest.h>
#include <initializer_list>
#include <string>
#include <vector>

namespace mirel {
namespace {

// Runs the plug-in against a clock set to one instant, so the expected texts and numbers can be
// written out as constants. The fixture offers a calculator as a service and builds the plug-in on
// it. Current values and items are then asked of the plug-in itself, while expression functions
// are looked up by name in the calculator and called with an array of variants and a count.
// Several tests change the time zone after the plug-in is built, so results must follow the zone
// in force at the call. The functions must also keep working once the plug-in is gone.
const ::testing::Environment* const g_LogFolder = ::testing::AddGlobalTestEnvironment(new LogFolderEnvironment);

// 2024-01-05 21:40:09 UTC, a Friday; 2024-01-06 03:10:09 at +05:30.
constexpr int64_t kNow = 1704490809;
// In this POSIX form the sign is the offset to add to local time to reach UTC, so minus 05:30 lies
// east of Greenwich.
constexpr const char* kEastZone = "XST-05:30";

// The three overloads end in std::string, so that gtest can compare and print the values. Wide
// text is narrowed first, and a variant goes through its own text conversion, so a match here says
// nothing about the type it held.
std::string A(const tm::CStringA& text) { return std::string(text.Ptr(), size_t(text.Length())); }
std::string A(const tm::CString& text) { return A(tm::CStringA::FromWide(text.Des())); }
std::string A(const tm::variant& value) { return A(value.ToCStringA()); }

template <class T>
bool Holds(const tm::variant& value) {
    // A null pointer means the variant holds some other type. Tests pair this with variant_cast or
    // A, because the value alone would not show that a function changed its result type.
    return tm::tm_private::HeldValue<T>(value) != nullptr;
}

// The application's services as the plug-in sees them: a calculator.
class CalculatorServices final : public tm::IServiceProvider {
public:
    // The member's initializer runs before this body although it is declared further down, so the
    // calculator exists here.
    CalculatorServices() { calculator->RegisterBuiltins(); }
    // The result passes through void*, so the pointer must be exactly the type asked for: a
    // CalculatorService* for that key. Any other request gets null.
    void* GetService(const tm::TypeDesc* type) override {
        return type == tm::TypeOf<tm::CalculatorService*>() ? calculator.get() : nullptr;
    }
    tm::shared_ptr<tm::CalculatorService> calculator = tm::make_shared<tm::CalculatorService>();
};

class TimePluginTest : public ::testing::Test {
protected:
    // Calls a function the way the calculator holds it: result by reference, then an argument
    // array and its length. An ASSERT cannot be used in a method that returns a value, so a
    // missing name is reported by EXPECT and the call is skipped, leaving an empty result.
    tm::variant Call(const char* name, std::initializer_list<tm::variant> arguments) {
        const std::vector<tm::variant> list(arguments);
        tm::ValueFunction function = services.calculator->FindValueFunction(tm::TDesC8(name));
        EXPECT_TRUE(function) << name;
        tm::variant result;
        if (function) function(result, list.data(), int(list.size()));
        return result;
    }
    std::string String(const char* name) {
        tm::CString value;
        return plugin->GetString(tm::TDesC8(name), value) ? A(value) : "<none>";
    }
    // A refused name gives -1, which the tables use as the expected value for unknown names.
    int32_t Int(const char* name) {
        int32_t value = -1;
        return plugin->GetInt(tm::TDesC8(name), value) ? value : -1;
    }

    // Members are built in this order and destroyed in reverse: the clock is set and the services
    // exist before the plug-in is made, and both outlast it.
    LocalClock clock{kNow};
    CalculatorServices services;
    // The plug-in receives a plain pointer to services and does not own it, so services must stay
    // declared above. A shared_ptr lets a test drop the plug-in early by assigning null.
    tm::shared_ptr<zemo::TimePlugin> plugin{new zemo::TimePlugin(&services)};
};

// ---- Current values ----

TEST_F(TimePluginTest, CurrentValuesInTheLocalZone) {
    // The part after the colon picks the format, and one that is not known falls back to the
    // default instead of failing. The name before it must match whole: "CurrentTimes" is refused.
    // Parentheses around the full name are accepted.
    const struct {
        const char* name;
        const char* utc;
        const char* east;
    } strings[] = {
        {"CurrentTime", "21:40", "03:10"},
        {"CurrentTime:24_HMS", "21:40:09", "03:10:09"},
        {"CurrentTime:HMS", "21:40:09", "03:10:09"},
        {"CurrentTime:MS", "40:09", "10:09"},
        {"CurrentTime:hms", "21:40", "03:10"},  // names are exact; others are hours and minutes
        {"(CurrentTime:24_HMS)", "21:40:09", "03:10:09"},
        {"CurrentDate", "January 05, 2024", "January 06, 2024"},
        {"CurrentDate:SHORT_TEXT", "Jan 05, 24", "Jan 06, 24"},
        {"CurrentDate:DIGIT", "01/05/2024", "01/06/2024"},
        {"CurrentDate:FULL_NO_YEAR", "05 January", "06 January"},
        {"CurrentDate:SHORT_TEXT_NO_YEAR", "05 Jan", "06 Jan"},
        {"CurrentDate:DIGIT_NO_YEAR", "05.01", "06.01"},
        {"CurrentDate:WEEKDAY_MONTH", "Fri, 05 January", "Sat, 06 January"},
        {"CurrentDate:Other", "January 05, 2024", "January 06, 2024"},
        {"CurrentTimes", "<none>", "<none>"},
    };
    // Months count from 0, so January is 0, while days count from 1. A suffix after the colon does
    // not affect the numbers.
    const struct {
        const char* name;
        int32_t utc;
        int32_t east;
    } ints[] = {
        {"CurrentDay", 5, 6},   {"CurrentMonth", 0, 0},   {"CurrentYear", 2024, 2024}, {"CurrentHour", 21, 3},
        {"CurrentMinute", 40, 10}, {"CurrentDay:ignored", 5, 6}, {"Current", -1, -1},
    };
    // One plug-in serves both passes, so a zone or text cached at construction would fail the
    // second. At +05:30 the instant falls on the next day, which makes the dates differ as well as
    // the hours.
    for (const bool east : {false, true}) {
        LocalClock::SetZone(east ? kEastZone : "UTC");
        for (const auto& row : strings) EXPECT_EQ(String(row.name), east ? row.east : row.utc) << row.name;
        for (const auto& row : ints) EXPECT_EQ(Int(row.name), east ? row.east : row.utc) << row.name;
    }
}

TEST_F(TimePluginTest, ItemsByName) {
    // "Time" answers like the plug-in while it lives.
    const tm::shared_ptr<tm::SceneDataProvider> time = plugin->GetItem("Time");
    ASSERT_TRUE(time);
    int32_t year = 0;
    EXPECT_TRUE(time->GetInt("CurrentYear", year));
    EXPECT_EQ(year, 2024);

    // The parentheses nest, so the colons inside them belong to the inner argument and do not
    // split the outer name.
    const tm::shared_ptr<tm::SceneDataProvider> picker = plugin->GetItem("DateTimePicker:(Months:(current_month:3))");
    ASSERT_TRUE(picker);
    EXPECT_EQ(A(tm::CStringA(picker->GetClassName())), "DateTimePickerDataProvider");
    int32_t month = 0;
    EXPECT_TRUE(picker->GetInt("SelectedMonth", month));
    EXPECT_EQ(month, 3);

    const tm::shared_ptr<tm::SceneDataProvider> timer = plugin->GetItem("TimerProvider:90:OnDone");
    ASSERT_TRUE(timer);
    EXPECT_EQ(A(tm::CStringA(timer->GetClassName())), "TimerProvider");
    // The tick is under the test's control before Start runs, and nothing advances it, so the full
    // 90 seconds are still left at the read.
    VirtualTime ticks;
    timer->GetFunctor("Start")();
    int32_t left = 0;
    EXPECT_TRUE(timer->GetInt("TimeLeftSec", left));
    EXPECT_EQ(left, 90);

    // The begin is 9 seconds before the clock, and the unreadable end becomes 0, so now lies after
    // both and the type is "AfterPeriod". The end starts at -1 to show that the 0 was really
    // written.
    const tm::shared_ptr<tm::SceneDataProvider> period = plugin->GetItem("TimePeriodProvider:1704490800:x");
    ASSERT_TRUE(period);
    int32_t begin = 0;
    int32_t end = -1;
    EXPECT_TRUE(period->GetInt("BeginTime", begin));
    EXPECT_TRUE(period->GetInt("EndTime", end));
    EXPECT_EQ(begin, 1704490800);
    EXPECT_EQ(end, 0);  // not a number
    EXPECT_EQ(A(tm::CStringA(period->GetType())), "AfterPeriod");

    EXPECT_FALSE(plugin->GetItem("Clock"));
    EXPECT_FALSE(plugin->GetItem("Time:CurrentYear"));

    // The item held above does not keep the plug-in alive. Once the plug-in is released, the item
    // must refuse the name rather than reach into a destroyed object.
    plugin = nullptr;
    EXPECT_FALSE(time->GetInt("CurrentYear", year));
}

// ---- Expression functions ----

TEST_F(TimePluginTest, NumbersAndDurations) {
    // Alignment rounds toward zero: 1000 by 300 gives 900, and -1000 gives -900, not -1200. A step
    // of 300.5 counts as 300, since 3 times 300.5 would give 901. A zero step returns the time
    // unchanged, and INT64_MIN by -1 is listed because that division overflows in C++. Missing
    // arguments count as 0 for GetAlignedTime and GetTimeResidual.
    const struct {
        const char* name;
        std::vector<tm::variant> arguments;
        int64_t seconds;
    } rows[] = {
        {"GetAlignedTime", {1000, 300}, 900},
        {"GetAlignedTime", {-1000, 300}, -900},
        {"GetAlignedTime", {1000, 0}, 1000},
        {"GetAlignedTime", {tm::CStringA("1000"), 300.5f}, 900},
        {"GetAlignedTime", {int64_t(INT64_MIN), -1}, INT64_MIN},
        {"GetAlignedTime", {}, 0},
        {"GetTimeResidual", {10, 25}, -15},
        {"GetTimeResidual", {10}, 10},
        {"Minutes", {2}, 120},
        {"Hours", {tm::CStringA("-3")}, -10800},
        {"Days", {1}, 86400},
        {"Years", {1}, 31536000},
        {"Years", {4}, 4 * 31536000LL},  // no leap days
        {"StringToUnixTimeUtc", {tm::CStringA("1970-01-02T00:00:00Z")}, 86400},
        {"StringToUnixTimeUtc", {tm::CStringA("1970-01-02")}, 86400},
        {"StringToUnixTimeUtc", {tm::CStringA("02/01/1970 00:01"), tm::CStringA("%d/%m/%Y %H:%M")}, 86460},
        {"GetCurrentTime", {}, kNow},
        {"RoundByDayLocal", {kNow}, 1704412800},
    };
    for (const auto& row : rows) {
        tm::variant result;
        // The row keeps its arguments in a vector, which cannot be passed to Call's initializer
        // list, so the function is called directly.
        services.calculator->FindValueFunction(tm::TDesC8(row.name))(result, row.arguments.data(),
                                                                     int(row.arguments.size()));
        // Durations such as Minutes also come back as UtcTime, not as plain numbers.
        ASSERT_TRUE(Holds<tm::UtcTime>(result)) << row.name;
        EXPECT_EQ(tm::variant_cast<tm::UtcTime>(result).seconds, row.seconds) << row.name << " " << row.seconds;
    }
    // The local midnight before a time.
    LocalClock::SetZone(kEastZone);
    // Local midnight of January 6 is 18:30 UTC on January 5: 1704412800 + 66600 = 1704479400.
    EXPECT_EQ(tm::variant_cast<tm::UtcTime>(Call("RoundByDayLocal", {kNow})).seconds, 1704479400);
}

TEST_F(TimePluginTest, TextsAndParsing) {
    // This variant answers with text, where StringToUnixTimeUtc gives a UtcTime. The quarter
    // second is dropped.
    const tm::variant iso = Call("StringToUnixTime", {tm::CStringA("1970-01-02T00:00:00.250Z")});
    EXPECT_TRUE(Holds<tm::CStringA>(iso));
    EXPECT_EQ(A(iso), "86400");
    EXPECT_EQ(A(Call("UnixTimeToString", {0})), "1970-01-01T00:00:00Z");
    EXPECT_TRUE(Holds<tm::CStringA>(Call("UnixTimeToString", {tm::UtcTime(kNow)})));
    EXPECT_EQ(A(Call("UnixTimeToString", {tm::UtcTime(kNow)})), "2024-01-05T21:40:09Z");

    // FormatDateTime uses its last format for a time on the current local day and the middle one
    // for other days. Four hours back is 17:40 on the same day in UTC, but 23:10 on the day before
    // at +05:30, so the east column shows a date. Month names wrap around in both directions: 12
    // is January and -1 is December.
    const struct {
        const char* name;
        std::vector<tm::variant> arguments;
        const char* utc;
        const char* east;
    } rows[] = {
        {"FormatTime", {tm::UtcTime(kNow), tm::CStringA("24_HMS")}, "21:40:09", "03:10:09"},
        {"FormatTime", {tm::CStringA("2024-01-05T21:40:09Z"), tm::CStringA("")}, "21:40", "03:10"},
        {"FormatDate", {tm::CStringA("86400"), tm::CStringA("")}, "January 02, 1970", "January 02, 1970"},
        {"FormatDate", {tm::CStringA("1970-01-02T23:00:00Z"), tm::CStringA("DIGIT_NO_YEAR")}, "02.01", "03.01"},
        {"FormatDate", {kNow, tm::CStringA("SHORT_TEXT")}, "Jan 05, 24", "Jan 06, 24"},
        // Earlier today, yesterday, tomorrow: by the local day.
        {"FormatDateTime", {tm::UtcTime(kNow - 3600), tm::CStringA("DIGIT_NO_YEAR"), tm::CStringA("HM")}, "20:40",
         "02:10"},
        {"FormatDateTime", {tm::UtcTime(kNow - 4 * 3600), tm::CStringA("DIGIT_NO_YEAR"), tm::CStringA("HM")}, "17:40",
         "05.01"},
        {"FormatDateTime", {tm::UtcTime(kNow + 3 * 3600), tm::CStringA("DIGIT_NO_YEAR"), tm::CStringA("HM")},
         "06.01", "06:10"},
        {"GetMonthName", {0}, "January", "January"},
        {"GetMonthName", {11}, "December", "December"},
        {"GetMonthName", {12}, "January", "January"},
        {"GetMonthName", {-1}, "December", "December"},
    };
    for (const bool east : {false, true}) {
        LocalClock::SetZone(east ? kEastZone : "UTC");
        for (const auto& row : rows) {
            tm::variant result;
            services.calculator->FindValueFunction(tm::TDesC8(row.name))(result, row.arguments.data(),
                                                                         int(row.arguments.size()));
            EXPECT_TRUE(Holds<tm::CString>(result)) << row.name;
            EXPECT_EQ(A(result), east ? row.east : row.utc) << row.name << " " << row.utc;
        }
    }
}

TEST_F(TimePluginTest, UnreadableTextIsTimeZeroAfterTheParsersLine) {
    LogCapture log;
    // FormatDate reads digits as seconds; FormatTime reads them as ISO text.
    EXPECT_EQ(A(Call("FormatDate", {tm::CStringA("86400"), tm::CStringA("DIGIT_NO_YEAR")})), "02.01");
    // This must stand before the FormatTime call, which logs the very same line for the same text.
    EXPECT_FALSE(log.Contains("E: Cannot parse time. Value is: 86400"));
    EXPECT_EQ(A(Call("FormatTime", {tm::CStringA("86400"), tm::CStringA("HMS")})), "00:00:00");
    EXPECT_TRUE(log.Contains("E: Cannot parse time. Value is: 86400"));
    EXPECT_EQ(A(Call("StringToUnixTime", {tm::CStringA("soon")})), "0");
    EXPECT_TRUE(log.Contains("E: Cannot parse time. Value is: soon"));
    // A text that does not fit the given format also yields time zero instead of throwing.
    EXPECT_EQ(tm::variant_cast<tm::UtcTime>(Call("StringToUnixTimeUtc", {tm::CStringA("May"), tm::CStringA("%Y")}))
                  .seconds,
              0);
}

TEST_F(TimePluginTest, FieldsAreUtc) {
    // The east zone makes a mix-up visible: local fields would give hour 3, minute 10 and day 6
    // instead of 21, 40 and 5.
    LocalClock::SetZone(kEastZone);
    const struct {
        const char* name;
        uint32_t value;
    } rows[] = {{"GetSeconds", 9}, {"GetMinutes", 40}, {"GetHours", 21}, {"GetDay", 5},
                {"GetDayOfWeek", 5}, {"GetMounth", 0}, {"GetYear", 2024}};
    for (const auto& row : rows) {
        const tm::variant result = Call(row.name, {tm::UtcTime(kNow)});
        ASSERT_TRUE(Holds<uint32_t>(result)) << row.name;
        EXPECT_EQ(tm::variant_cast<uint32_t>(result), row.value) << row.name;
    }
    // The current hour is the local one.
    EXPECT_EQ(Int("CurrentHour"), 3);
    // A time read from a negative int, as the time type reads it.
    EXPECT_EQ(tm::variant_cast<uint32_t>(Call("GetYear", {-1})), 1969u);
}

TEST_F(TimePluginTest, ProgressBetweenTwoTimes) {
    // The narrowing is lossless, as this time is below 2147483647, and the rows then pass plain
    // int variants.
    const int32_t now = int32_t(kNow);
    // Progress is (now - begin) / (end - begin), held to 0..1: 100 / 200 gives 0.5, and the ISO
    // row gives 9 / 18. With begin equal to end the divisor is 0, so the sign of now - begin
    // decides, and 0 / 0 must come out as 1.
    const struct {
        tm::variant begin;
        tm::variant end;
        float progress;
    } rows[] = {
        {now + 10, now + 20, 0.0f},
        {now - 100, now + 100, 0.5f},
        {now - 20, now - 10, 1.0f},
        {now, now, 1.0f},          // not a number: 1
        {now + 5, now + 5, 0.0f},  // minus infinity
        {now - 5, now - 5, 1.0f},
        {tm::CStringA("2024-01-05T21:40:00Z"), tm::CStringA("2024-01-05T21:40:18Z"), 0.5f},
    };
    for (const auto& row : rows) {
        const tm::variant result = Call("GetProgressValue", {row.begin, row.end});
        ASSERT_TRUE(Holds<float>(result));
        EXPECT_FLOAT_EQ(tm::variant_cast<float>(result), row.progress) << A(row.begin) << ".." << A(row.end);
    }
}

// The override lambda captures nothing and leaves its argument here. The start value -1 is neither
// of the refused times, so an unwanted call with 0 or -5 would show.
int64_t g_ClockSetTo = -1;

TEST_F(TimePluginTest, SetSystemTimeOnlyForPositiveTimes) {
    tm::SetSystemClockOverride([](int64_t seconds) { g_ClockSetTo = seconds; });
    // Refused times are still returned as given, so the result alone does not tell whether the
    // clock was set.
    for (const int64_t time : {int64_t(0), int64_t(-5)}) {
        const tm::variant result = Call("SetSystemTime", {time});
        ASSERT_TRUE(Holds<int64_t>(result));
        EXPECT_EQ(tm::variant_cast<int64_t>(result), time);
    }
    EXPECT_EQ(g_ClockSetTo, -1);
    EXPECT_EQ(tm::variant_cast<int64_t>(Call("SetSystemTime", {tm::UtcTime(kNow)})), kNow);
    EXPECT_EQ(g_ClockSetTo, kNow);
    // The override is not tied to the fixture, so without this reset it would stay in place for
    // later tests.
    tm::SetSystemClockOverride(nullptr);
}

TEST_F(TimePluginTest, WrongArgumentCountsThrow) {
    // The expected message contains the text of the checked condition, and the function column the
    // implementing function's name, which can differ from the expression name, as in GetMonthName.
    // Rewording a check or renaming a function therefore breaks these rows.
    const struct {
        const char* name;
        int count;
        const char* message;
        const char* function;
    } rows[] = {
        {"Minutes", 0, "TMCHECKM: number_of_arguments == 1", "zemo::time_plugin_private::VMinutes"},
        {"FormatTime", 3, "TMCHECKM: number_of_arguments == 2", "zemo::time_plugin_private::VStringFormatTime"},
        {"FormatDateTime", 2, "TMCHECKM: number_of_arguments == 3",
         "zemo::time_plugin_private::VStringFormatDateTime"},
        {"StringToUnixTimeUtc", 3, "TMCHECKM: number_of_arguments > 0 && number_of_arguments < 3",
         "zemo::time_plugin_private::VStringToUnixTimeUtc"},
        {"GetMonthName", 2, "TMCHECKM: number_of_arguments == 1", "zemo::time_plugin_private::VGetMounthName"},
    };
    // Three values are there whatever count is passed, so a wrong count never makes a function
    // read past the array.
    const tm::variant arguments[3] = {1, 2, 3};
    for (const auto& row : rows) {
        // The 7 is a marker: a function that wrote its result before checking the count would
        // overwrite it.
        tm::variant result = 7;
        try {
            services.calculator->FindValueFunction(tm::TDesC8(row.name))(result, arguments, row.count);
            ADD_FAILURE() << row.name << " did not throw";
        } catch (const tm::Exception& error) {
            EXPECT_EQ(error.message, row.message) << row.name;
            EXPECT_STREQ(error.function, row.function);
        }
        EXPECT_EQ(result.ToInt(), 7) << row.name;  // nothing written
    }
}

TEST_F(TimePluginTest, FunctionsAnswerInExpressionsAndOutliveThePlugin) {
    // The functions stay registered in the calculator, which the fixture's services own, so they
    // must not depend on the plug-in object.
    plugin = nullptr;
    // The data source is an empty weak_ptr, so the expressions use only literals and functions.
    const auto eval = [this](const char* text) {
        return A(tm::Calculate(services.calculator, tm::weak_ptr<tm::DataSource>(), tm::TDesC8(text)));
    };
    // One day and two hours are 86400 + 7200 = 93600 seconds, which is 02:00 on January 2.
    EXPECT_EQ(eval("UnixTimeToString(Days(1) + Hours(2))"), "1970-01-02T02:00:00Z");
    EXPECT_EQ(eval("GetAlignedTime(1000, 300)"), "900");
    EXPECT_EQ(eval("FormatTime(GetCurrentTime(), 'HM')"), "21:40");

    // Without a calculator the plug-in still answers its names.
    tm::shared_ptr<zemo::TimePlugin> alone(new zemo::TimePlugin(nullptr));
    tm::CString value;
    EXPECT_TRUE(alone->GetString("CurrentTime", value));
}

}  // namespace
}  // namespace mirel
