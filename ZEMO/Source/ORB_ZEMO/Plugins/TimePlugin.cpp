/*
 * Gives skins time functions for their expressions and the current time as data. The free
 * functions share one signature: they read variants, write into the result and return it, and most
 * of them first check the argument count and throw when it is wrong. The constructor registers
 * them with the calculator under the names in kFunctions. The plug-in itself answers as the data
 * source "$Time", where GetItem makes providers from a colon-separated name and GetString and
 * GetInt read the clock at each call.
 */
#include "ORB_ZEMO/Plugins/TimePlugin.h"

#include "Core/Exception.h"
#include "Core/ServiceProvider.h"
#include "Core/TextView.h"
#include "Core/Time.h"
#include "Core/UtcTime.h"
#include "Core/Variant.h"
#include "DataProvider/CalculatorService.h"
#include "DataProvider/ProxyProviders.h"
#include "DataProvider/ValueConversions.h"
#include "Engine/App/GuiApplication.h"
#include "ORB_ZEMO/Settings/DateTimePickerDataProvider.h"
#include "ORB_ZEMO/TVGuide/TimePeriodProvider.h"
#include "ORB_ZEMO/TimerProvider.h"

#include <string>
#include <time.h>

// Fails with "TMCHECKM: " and the condition's text, naming the function. The
// count parameter is called number_of_arguments so that the text reads
// "TMCHECKM: number_of_arguments == 2".
#define TIME_CHECK(function, condition)                                                                \
    do {                                                                                               \
        if (!(condition))                                                                              \
            ::mirel::tm::tm_private::ThrowCheck(__FILE__, __LINE__, function, "TMCHECKM: " #condition); \
    } while (0)
// The argument must be a string literal, since the prefix is joined to it at compile time.
#define TIME_FUNCTION(name) "zemo::time_plugin_private::" name

namespace mirel::zemo {

namespace time_plugin_private {

namespace {

constexpr const char* kIsoPattern = "%Y-%m-%dT%H:%M:%SZ";

// A missing argument reads as an empty value.
const tm::variant& Argument(const tm::variant* arguments, int count, int index) {
    // Static because a reference to it is returned and must stay valid after the call.
    static const tm::variant kEmpty;
    return index < count ? arguments[index] : kEmpty;
}

int64_t AsNumber(const tm::variant& value) { return tm::tm_private::VariantToInt64(value); }
// Goes through the unsigned reading and back to signed, while AsNumber reads signed from the
// start.
tm::UtcTime AsTime(const tm::variant& value) { return tm::UtcTime(int64_t(value.ToUInt64())); }
// Null unless the value holds a narrow string, which is how the formatting functions tell text
// from a time.
const tm::CStringA* AsNarrowText(const tm::variant& value) { return tm::tm_private::HeldValue<tm::CStringA>(value); }

// Empty text passes, so VStringFormatDate sends it to the number parser. A minus sign does not, so
// "-5" goes to the ISO parser.
bool IsDigits(const tm::TDesC8& text) {
    for (int32_t i = 0; i < text.Length(); ++i)
        if (text[i] < '0' || text[i] > '9') return false;
    return true;
}

// n units of seconds; a two's-complement product, as the time type's arithmetic.
tm::variant& Duration(tm::variant& result, const tm::variant* arguments, int number_of_arguments,
                      const char* function, int64_t unit) {
    // The caller's name is passed in so that a failed check reports the registered function and
    // not this helper. For 2 hours the result is 2 * 3600 = 7200 seconds; the product is unsigned
    // because signed overflow would be undefined.
    TIME_CHECK(function, number_of_arguments == 1);
    result = tm::UtcTime(int64_t(uint64_t(AsNumber(arguments[0])) * uint64_t(unit)));
    return result;
}

// One UTC calendar field of the time.
tm::variant& UtcField(tm::variant& result, const tm::variant* arguments, int number_of_arguments,
                      const char* function, int tm::UtcDateTime::*field) {
    // The member pointer picks the field, so every calendar function shares one check and one
    // conversion. For time 3661 the hours, minutes and seconds are each 1.
    TIME_CHECK(function, number_of_arguments == 1);
    result = uint32_t(AsTime(arguments[0]).ToUtcDateTime().*field);
    return result;
}

// A progress end: an int is seconds, anything else ISO text.
int64_t ProgressEnd(const tm::variant& value) {
    // Only a held int32_t is taken as seconds. A number of another type is turned into text first
    // and then read with the pattern.
    if (const int32_t* seconds = tm::tm_private::HeldValue<int32_t>(value)) return *seconds;
    return tm::StringToUnixTime(value.ToCStringA(), kIsoPattern);
}

}  // namespace

tm::variant& VStringFormatTime(tm::variant& result, const tm::variant* arguments, int number_of_arguments) {
    TIME_CHECK(TIME_FUNCTION("VStringFormatTime"), number_of_arguments == 2);
    // The second argument is the clock format for both branches. Text goes to FormatIsoClock as it
    // stands, without a conversion to seconds here.
    const tm::CStringA clock = arguments[1].ToCStringA();
    if (const tm::CStringA* text = AsNarrowText(arguments[0]))
        result = tm::FormatIsoClock(*text, clock);
    else
        result = tm::UtcTime::FormatClock(AsTime(arguments[0]), clock);
    return result;
}

tm::variant& VStringFormatDate(tm::variant& result, const tm::variant* arguments, int number_of_arguments) {
    TIME_CHECK(TIME_FUNCTION("VStringFormatDate"), number_of_arguments == 2);
    const tm::CStringA date = arguments[1].ToCStringA();
    // This first reading stands only for values that are not text. Text of digits alone, such as
    // "1700000000", is taken as Unix seconds, and other text as an ISO date and time.
    tm::UtcTime time = AsTime(arguments[0]);
    if (const tm::CStringA* text = AsNarrowText(arguments[0]))
        time = tm::UtcTime(IsDigits(*text) ? tm::ParseInt64(*text) : tm::ParseIsoDateTime(*text));
    result = tm::UtcTime::FormatDateByName(time, date);
    return result;
}

// Arguments are the time, the date format and the clock format; only one of the formats is used. A
// time within the current local day gets the clock, any other the date, so just after midnight a
// time from a few minutes ago already shows as a date. The time must be a value AsTime can read,
// as ISO text is not parsed here.
tm::variant& VStringFormatDateTime(tm::variant& result, const tm::variant* arguments, int number_of_arguments) {
    TIME_CHECK(TIME_FUNCTION("VStringFormatDateTime"), number_of_arguments == 3);
    const tm::UtcTime time = AsTime(arguments[0]);
    if (tm::UtcTime::StartOfDayLocal(time) == tm::UtcTime::StartOfDayLocal(tm::UtcTime()))
        result = tm::UtcTime::FormatClock(time, arguments[2].ToCStringA());
    else
        result = tm::UtcTime::FormatDateByName(time, arguments[1].ToCStringA());
    return result;
}

tm::variant& VStringToUnixTime(tm::variant& result, const tm::variant* arguments, int number_of_arguments) {
    TIME_CHECK(TIME_FUNCTION("VStringToUnixTime"), number_of_arguments == 1);
    // The result is the seconds as decimal text, where VStringToUnixTimeUtc gives a time value.
    result = tm::CStringA::FromInt64(tm::ParseIsoDateTime(arguments[0].ToCStringA()));
    return result;
}

tm::variant& VStringToUnixTimeUtc(tm::variant& result, const tm::variant* arguments, int number_of_arguments) {
    // With one argument the text is read as ISO; a second argument is the pattern to read it with.
    TIME_CHECK(TIME_FUNCTION("VStringToUnixTimeUtc"), number_of_arguments > 0 && number_of_arguments < 3);
    const tm::CStringA text = arguments[0].ToCStringA();
    result = tm::UtcTime(number_of_arguments == 1 ? tm::ParseIsoDateTime(text)
                                                  : tm::StringToUnixTime(text, arguments[1].ToCStringA()));
    return result;
}

tm::variant& VUnixTimeToString(tm::variant& result, const tm::variant* arguments, int number_of_arguments) {
    TIME_CHECK(TIME_FUNCTION("VUnixTimeToString"), number_of_arguments == 1);
    result = tm::FormatIsoDateTime(AsTime(arguments[0]));
    return result;
}

// Takes any arguments and ignores them. A default-made UtcTime is the current moment, which the
// other functions here rely on too.
tm::variant& VGetCurrentTime(tm::variant& result, const tm::variant*, int) {
    result = tm::UtcTime();
    return result;
}

// Truncating division: a negative time goes up towards 0. A step of 0 (or -1,
// whose remainder is always 0) leaves the time as it is.
tm::variant& VGetAlignedTime(tm::variant& result, const tm::variant* arguments, int number_of_arguments) {
    // Time 1700000000 with step 3600 leaves a remainder of 800 and gives 1699999200. Time -100
    // with step 60 gives -60, because the remainder takes the sign of the time. The two special
    // steps must be caught first: a remainder by 0 is undefined, and so is the lowest int64_t by
    // -1.
    const int64_t time = AsNumber(Argument(arguments, number_of_arguments, 0));
    const int64_t step = AsNumber(Argument(arguments, number_of_arguments, 1));
    result = tm::UtcTime(step == 0 || step == -1 ? time : time - time % step);
    return result;
}

// The first value minus the second, so 100 and 30 give 70. The second is negated as unsigned
// because the lowest int64_t has no positive counterpart.
tm::variant& VGetTimeResidual(tm::variant& result, const tm::variant* arguments, int number_of_arguments) {
    const int64_t a = AsNumber(Argument(arguments, number_of_arguments, 0));
    const int64_t b = AsNumber(Argument(arguments, number_of_arguments, 1));
    result = tm::UtcTime(a) + int64_t(0 - uint64_t(b));
    return result;
}

tm::variant& VGetProgressValue(tm::variant& result, const tm::variant* arguments, int number_of_arguments) {
    TIME_CHECK(TIME_FUNCTION("VGetProgressValue"), number_of_arguments == 2);
    // With begin 1000, end 2000 and now 1500 the result is 0.5; before the begin it is 0 and from
    // the end on it is 1. When begin equals end the division gives an infinity, which the tests
    // below turn into 0 before that moment and 1 after it.
    const int64_t begin = ProgressEnd(arguments[0]);
    const int64_t end = ProgressEnd(arguments[1]);
    const int64_t now = tm::UnixTimeNow();
    // Two's-complement differences: no overflow for any pair of times.
    const float fraction =
        float(int64_t(uint64_t(now) - uint64_t(begin))) / float(int64_t(uint64_t(end) - uint64_t(begin)));
    // Not a number (begin, end and now equal) fails both tests: 1.
    result = fraction < 0.0f ? 0.0f : (fraction >= 0.0f && fraction < 1.0f) ? fraction : 1.0f;
    return result;
}

tm::variant& VMinutes(tm::variant& result, const tm::variant* arguments, int number_of_arguments) {
    return Duration(result, arguments, number_of_arguments, TIME_FUNCTION("VMinutes"), 60);
}

tm::variant& VHours(tm::variant& result, const tm::variant* arguments, int number_of_arguments) {
    return Duration(result, arguments, number_of_arguments, TIME_FUNCTION("VHours"), 3600);
}

// A day is always 86400 seconds. Adding one across a daylight saving change therefore moves the
// local clock time by the size of the change.
tm::variant& VDays(tm::variant& result, const tm::variant* arguments, int number_of_arguments) {
    return Duration(result, arguments, number_of_arguments, TIME_FUNCTION("VDays"), 86400);
}

// 365 days a year, leap years included.
tm::variant& VYears(tm::variant& result, const tm::variant* arguments, int number_of_arguments) {
    return Duration(result, arguments, number_of_arguments, TIME_FUNCTION("VYears"), 31536000);
}

tm::variant& VGetSeconds(tm::variant& result, const tm::variant* arguments, int number_of_arguments) {
    return UtcField(result, arguments, number_of_arguments, TIME_FUNCTION("VGetSeconds"), &tm::UtcDateTime::seconds);
}

tm::variant& VGetMinutes(tm::variant& result, const tm::variant* arguments, int number_of_arguments) {
    return UtcField(result, arguments, number_of_arguments, TIME_FUNCTION("VGetMinutes"), &tm::UtcDateTime::minutes);
}

// This hour is UTC, while "CurrentHour" in TimePlugin::GetInt is local, so for the same moment
// they differ by the zone's offset.
tm::variant& VGetHours(tm::variant& result, const tm::variant* arguments, int number_of_arguments) {
    return UtcField(result, arguments, number_of_arguments, TIME_FUNCTION("VGetHours"), &tm::UtcDateTime::hours);
}

tm::variant& VGetDay(tm::variant& result, const tm::variant* arguments, int number_of_arguments) {
    return UtcField(result, arguments, number_of_arguments, TIME_FUNCTION("VGetDay"), &tm::UtcDateTime::day);
}

tm::variant& VGetDayOfWeek(tm::variant& result, const tm::variant* arguments, int number_of_arguments) {
    return UtcField(result, arguments, number_of_arguments, TIME_FUNCTION("VGetDayOfWeek"), &tm::UtcDateTime::weekday);
}

tm::variant& VGetMounth(tm::variant& result, const tm::variant* arguments, int number_of_arguments) {
    return UtcField(result, arguments, number_of_arguments, TIME_FUNCTION("VGetMounth"), &tm::UtcDateTime::month);
}

// Months count from 0 for January and wrap every twelve (12 is January again).
tm::variant& VGetMounthName(tm::variant& result, const tm::variant* arguments, int number_of_arguments) {
    TIME_CHECK(TIME_FUNCTION("VGetMounthName"), number_of_arguments == 1);
    // The added 12 brings a negative remainder back into range: -1 becomes 11, and GetMonthName,
    // which counts from 1, is asked for month 12.
    const int32_t month = ((arguments[0].ToInt() % 12) + 12) % 12;
    result = tm::GetMonthName(month + 1);
    return result;
}

tm::variant& VGetYear(tm::variant& result, const tm::variant* arguments, int number_of_arguments) {
    return UtcField(result, arguments, number_of_arguments, TIME_FUNCTION("VGetYear"), &tm::UtcDateTime::year);
}

// A refused change (no right to set the clock) goes unnoticed.
tm::variant& VSetSystemTime(tm::variant& result, const tm::variant* arguments, int number_of_arguments) {
    TIME_CHECK(TIME_FUNCTION("VSetSystemTime"), number_of_arguments == 1);
    // A time of 0 or less never reaches the clock, yet it is still the result. The result is thus
    // the value asked for and does not tell whether the clock was set.
    const int64_t time = AsNumber(arguments[0]);
    if (time > 0) tm::SetSystemClock(time);
    result = time;
    return result;
}

// Cuts at local midnight. VGetAlignedTime with a step of 86400 cuts at UTC midnight instead, which
// is a different moment wherever the zone has an offset.
tm::variant& VRoundByDayLocal(tm::variant& result, const tm::variant* arguments, int number_of_arguments) {
    TIME_CHECK(TIME_FUNCTION("VRoundByDayLocal"), number_of_arguments == 1);
    result = tm::UtcTime::StartOfDayLocal(tm::UtcTime(AsNumber(arguments[0])));
    return result;
}

}  // namespace time_plugin_private

namespace {

using namespace time_plugin_private;

// The names are what expressions call, so they are an outside contract and keep their spelling,
// "GetMounth" beside "GetMonthName" included. A new function takes effect once it has a row here,
// as the constructor registers straight from the table.
constexpr struct {
    const char* name;
    tm::ValueFunction function;
} kFunctions[] = {
    {"FormatTime", &VStringFormatTime},
    {"FormatDate", &VStringFormatDate},
    {"FormatDateTime", &VStringFormatDateTime},
    {"StringToUnixTime", &VStringToUnixTime},
    {"StringToUnixTimeUtc", &VStringToUnixTimeUtc},
    {"UnixTimeToString", &VUnixTimeToString},
    {"GetCurrentTime", &VGetCurrentTime},
    {"GetAlignedTime", &VGetAlignedTime},
    {"GetTimeResidual", &VGetTimeResidual},
    {"GetProgressValue", &VGetProgressValue},
    {"Minutes", &VMinutes},
    {"Hours", &VHours},
    {"Days", &VDays},
    {"Years", &VYears},
    {"GetSeconds", &VGetSeconds},
    {"GetMinutes", &VGetMinutes},
    {"GetHours", &VGetHours},
    {"GetDay", &VGetDay},
    {"GetDayOfWeek", &VGetDayOfWeek},
    {"GetMounth", &VGetMounth},
    {"GetMonthName", &VGetMounthName},
    {"GetYear", &VGetYear},
    {"SetSystemTime", &VSetSystemTime},
    {"RoundByDayLocal", &VRoundByDayLocal},
};

// "(...)" round the whole name is taken off.
tm::TDesC8 Unwrapped(const tm::TDesC8& name) {
    // The length test keeps a lone "(" from counting as both ends. One pair is taken off, so
    // "(CurrentTime:HM)" becomes "CurrentTime:HM" and "()" becomes empty.
    const int32_t n = name.Length();
    return n >= 2 && name[0] == '(' && name[n - 1] == ')' ? name.Mid(1, n - 2) : name;
}

}  // namespace

// localtime_r writes into the caller's struct, unlike localtime with its shared buffer. If it
// fails, the fields are filled by UnixTimeToTm instead of staying zero.
std::tm LocalTimeNow() {
    const time_t now = time_t(tm::UnixTimeNow());
    std::tm local{};
    if (!localtime_r(&now, &local)) tm::UnixTimeToTm(int64_t(now), local);
    return local;
}

// Looks the application up at each call through the process-wide provider, without needing a
// plug-in instance.
tm::IGuiApplication* RunningGuiApplication() {
    tm::IServiceProvider* services = tm::GetApplicationServiceProvider();
    return tm::FindService<tm::IGuiApplication>(services);
}

TimePlugin::TimePlugin(tm::IServiceProvider* services) {
    // Set before the early return, so the data source has its name even when there is no
    // calculator to register with. The registered entries are plain functions that hold no pointer
    // to this object.
    m_DataSourceName = "$Time";
    tm::CalculatorService* calculator = tm::FindService<tm::CalculatorService>(services);
    if (!calculator) return;
    for (const auto& entry : kFunctions) calculator->RegisterValueFunction(entry.name, entry.function);
}

TimePlugin::~TimePlugin() = default;

// Each match makes a new provider. "Time" must be the whole name and gives a proxy that holds this
// plug-in weakly, so a skin that keeps the item does not keep the plug-in alive.
tm::shared_ptr<tm::SceneDataProvider> TimePlugin::GetItem(const tm::TDesC8& name) {
    if (name == tm::TDesC8("Time"))
        return tm::shared_ptr<tm::SceneDataProvider>(
            new tm::ProxyProvider<tm::weak_ptr<tm::DataSource>>(tm::weak_ptr<tm::DataSource>(this)));
    const tm::SplitResult parts = tm::Split(name, ':');
    if (parts.head == tm::TDesC8("DateTimePicker"))
        return tm::shared_ptr<tm::SceneDataProvider>(new DateTimePickerDataProvider(parts.tail));
    // "TimerProvider:5:abc" passes 5 and "abc"; the last part keeps any further colons.
    if (parts.head == tm::TDesC8("TimerProvider")) {
        const tm::SplitResult timer = tm::Split(parts.tail, ':');
        return tm::shared_ptr<tm::SceneDataProvider>(new TimerProvider(tm::ParseInt(timer.head), timer.tail));
    }
    // Both parts are read as 64-bit numbers, so Unix seconds beyond the 32-bit range fit.
    if (parts.head == tm::TDesC8("TimePeriodProvider")) {
        const tm::SplitResult period = tm::Split(parts.tail, ':');
        return tm::shared_ptr<tm::SceneDataProvider>(
            new TimePeriodProvider(tm::ParseInt64(period.head), tm::ParseInt64(period.tail)));
    }
    return nullptr;
}

// What follows the first colon is the format, later colons included. For an unknown name the value
// is left untouched and false is returned.
bool TimePlugin::GetString(const tm::TDesC8& name, tm::CString& value) {
    const tm::SplitResult parts = tm::Split(Unwrapped(name), ':');
    if (parts.head == tm::TDesC8("CurrentTime")) {
        value = tm::UtcTime::FormatClock(tm::UtcTime(), parts.tail);
        return true;
    }
    if (parts.head == tm::TDesC8("CurrentDate")) {
        value = tm::UtcTime::FormatDateByName(tm::UtcTime(), parts.tail);
        return true;
    }
    return false;
}

// Text after a colon is ignored, so "CurrentHour:x" reads as "CurrentHour". Months count from 0 as
// in struct tm, which is what VGetMounthName expects, while the year has its 1900 added back: 123
// becomes 2023.
bool TimePlugin::GetInt(const tm::TDesC8& name, int32_t& value) {
    const tm::TDesC8 key = tm::Split(name, ':').head;
    const std::tm now = LocalTimeNow();
    const struct {
        const char* name;
        int32_t value;
    } current[] = {{"CurrentDay", now.tm_mday},
                   {"CurrentMonth", now.tm_mon},
                   {"CurrentYear", now.tm_year + 1900},
                   {"CurrentHour", now.tm_hour},
                   {"CurrentMinute", now.tm_min}};
    for (const auto& entry : current) {
        if (key == tm::TDesC8(entry.name)) {
            value = entry.value;
            return true;
        }
    }
    return false;
}

}  // namespace mirel::zemo
