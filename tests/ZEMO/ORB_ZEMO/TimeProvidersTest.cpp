// The time plug-in's providers: the date-time picker's lists and selection,
// the count-down timer against the menu on top, and the time period's states,
// all on virtual time with the wall clock moved alongside.

#include "Core/Functor.h"
#include "DataProvider/Future.h"
#include "DataProvider/SceneDataProvider.h"
#include "Engine/Menus/Menu.h"
#include "ORB_ZEMO/Settings/DateTimePickerDataProvider.h"
#include "ORB_ZEMO/TVGuide/TimePeriodProvider.h"
#include "ORB_ZEMO/TimerProvider.h"
#include "TestSupport/LocalClock.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/LogFolderEnvironment.h"
#include "TestSupport/MenuKit.h"
#include "TestSupport/VirtualTime.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace mirel {
namespace {

const ::testing::Environment* const g_LogFolder = ::testing::AddGlobalTestEnvironment(new LogFolderEnvironment);

using zemo::DateTimePickerDataProvider;
using zemo::TimePeriodProvider;
using zemo::TimerProvider;

// 2024-01-05 21:40:09 UTC; 2024-01-06 03:10:09 at +05:30.
constexpr int64_t kNow = 1704490809;

std::string A(const tm::CStringA& text) { return std::string(text.Ptr(), size_t(text.Length())); }
std::string A(const tm::CString& text) { return A(tm::CStringA::FromWide(text.Des())); }
std::string A(const tm::TDesC8& text) { return std::string(text.Ptr(), size_t(text.Length())); }

int32_t Int(tm::DataSource& source, const char* name) {
    int32_t value = -1;
    EXPECT_TRUE(source.GetInt(tm::TDesC8(name), value)) << name;
    return value;
}

std::string String(tm::DataSource& source, const char* name) {
    tm::CString value;
    return source.GetString(tm::TDesC8(name), value) ? A(value) : "<none>";
}

void Call(tm::DataSource& source, const char* name) {
    tm::Functor functor = source.GetFunctor(tm::TDesC8(name));
    ASSERT_TRUE(functor) << name;
    functor();
}

// Counts the firings of an event it subscribed to.
struct EventCounter {
    explicit EventCounter(tm::shared_ptr<tm::Future> subscription) : future(std::move(subscription)) {
        if (future)
            future->SetCallback(tm::MakeStaticFunction<void, tm::shared_ptr<tm::SceneDataProvider>>(
                [this](tm::shared_ptr<tm::SceneDataProvider> provider) {
                    ++count;
                    last = provider;
                }));
    }
    tm::shared_ptr<tm::Future> future;
    int count = 0;
    tm::shared_ptr<tm::SceneDataProvider> last;
};

// The application, its timers on virtual time and a wall clock moved with them.
class TimeProvidersTest : public ::testing::Test {
protected:
    TimeProvidersTest() { app.timers = time.timers; }

    void Advance(uint32_t ms) {
        clock.Move(ms);
        time.Advance(ms);
    }

    LocalClock clock{kNow, "XST-05:30"};
    VirtualTime time;
    tm::MenuApplication app;
};

// ---- Date-time picker ----

// The list's values from its first position to where it is no longer valid.
std::vector<std::string> Walk(const tm::shared_ptr<tm::SceneDataProvider>& list, const char* key) {
    auto* iterator = dynamic_cast<tm::SceneDataIterator*>(list.get());
    std::vector<std::string> values;
    if (!iterator) return values;
    for (iterator->Seek(0); iterator->IsValid() && values.size() < 100; iterator->Next())
        values.push_back(String(*iterator->GetItem(tm::TDesC8()), key));
    return values;
}

TEST_F(TimeProvidersTest, PickerArgumentsSetTheListsAndSelection) {
    const tm::shared_ptr<DateTimePickerDataProvider> picker(
        new DateTimePickerDataProvider("(Years:(max_year:2030):(count_years:20)):(Months:(current_month:0))"));
    const tm::shared_ptr<tm::SceneDataProvider> years = picker->GetItem("Years");
    auto* yearList = dynamic_cast<DateTimePickerDataProvider::ValueList*>(years.get());
    ASSERT_TRUE(yearList);
    EXPECT_EQ(yearList->GetFirst(), 2010);
    EXPECT_EQ(yearList->GetLast(), 2030);
    EXPECT_EQ(yearList->GetPosition(), 2024);
    EXPECT_EQ(yearList->Size(), 21);
    const std::vector<std::string> walked = Walk(years, "Year");
    ASSERT_EQ(walked.size(), 21u);
    EXPECT_EQ(walked.front(), "2010");
    EXPECT_EQ(walked.back(), "2030");
    EXPECT_EQ(Int(*picker, "SelectedMonth"), 0);
    EXPECT_EQ(Int(*picker, "SelectedDay"), 6);  // today's local day
    EXPECT_EQ(Int(*picker, "SelectedYear"), 2024);
    // Only the years list is bounded below.
    yearList->Seek(-1);
    EXPECT_FALSE(yearList->IsValid());
}

TEST_F(TimeProvidersTest, PickerWithoutArgumentsRunsFromThisYearTo2037) {
    const tm::shared_ptr<DateTimePickerDataProvider> picker(new DateTimePickerDataProvider(""));
    const std::vector<std::string> years = Walk(picker->GetItem("Years"), "Year");
    ASSERT_EQ(years.size(), 14u);
    EXPECT_EQ(years.front(), "2024");
    EXPECT_EQ(years.back(), "2037");
    EXPECT_EQ(Int(*picker, "SelectedDay"), 6);
    EXPECT_EQ(Int(*picker, "SelectedMonth"), 0);
    EXPECT_EQ(Int(*picker, "SelectedYear"), 2024);
    // The time is the local clock's too (03:10 at +05:30), and its lists stand there.
    EXPECT_EQ(Int(*picker, "SelectedHour"), 3);
    EXPECT_EQ(Int(*picker, "SelectedMinute"), 10);
    for (const auto& [name, position] : {std::pair<const char*, int32_t>{"Hours", 3}, {"Minutes", 10}}) {
        auto* list = dynamic_cast<DateTimePickerDataProvider::ValueList*>(picker->GetItem(tm::TDesC8(name)).get());
        ASSERT_TRUE(list) << name;
        EXPECT_EQ(list->GetPosition(), position) << name;
    }
    EXPECT_EQ(Walk(picker->GetItem("Days"), "Day").size(), 31u);
    // An hour later it still holds the moment it read, until its screen opens
    // and has it read the clock; a value the skin set stays.
    Advance(3600 * 1000);
    EXPECT_EQ(Int(*picker, "SelectedHour"), 3);
    Call(*picker, "ReadClock");
    EXPECT_EQ(Int(*picker, "SelectedHour"), 4);
    EXPECT_EQ(Int(*picker->GetItem("Hours"), "SelectedItem"), 4);
    Call(*picker, "SetMinute:42");
    Advance(3600 * 1000);
    Call(*picker, "ReadClock");
    EXPECT_EQ(Int(*picker, "SelectedHour"), 5);
    EXPECT_EQ(Int(*picker, "SelectedMinute"), 42);
    Call(*picker, "SetHour:0");
    Advance(3600 * 1000);
    Call(*picker, "ReadClock");
    EXPECT_EQ(Int(*picker, "SelectedHour"), 0);
    // count_years follows today's year, not a given current year.
    const tm::shared_ptr<DateTimePickerDataProvider> earlier(
        new DateTimePickerDataProvider("(Years:(current_year:2000))"));
    EXPECT_EQ(Walk(earlier->GetItem("Years"), "Year").front(), "2024");
    EXPECT_EQ(Int(*earlier, "SelectedYear"), 2000);
}

// A picker held from the skin's load, made before midnight and opened after
// it: every value it offers is of the moment it opens, in the local zone (at
// +05:30 the local day turns while UTC's is still the day before).
TEST(PickerClockTest, ReadClockOffersOneMomentAcrossMidnight) {
    const struct {
        const char* name;
        int64_t made;       // 23:55 or 23:59:50 local
        uint32_t openedMs;  // after that
        int32_t before[5];  // day, month, year, hour, minute when made
        int32_t after[5];   // when opened
        int32_t days;       // in the month opened
        const char* said;   // the log line at the opening
    } cases[] = {
        {"midnight", 1797445500, 305000, {16, 11, 2026, 23, 55}, {17, 11, 2026, 0, 0}, 31, "17.12.2026 00:00"},
        {"a month's end", 1777573790, 20000, {30, 3, 2026, 23, 59}, {1, 4, 2026, 0, 0}, 31, "01.05.2026 00:00"},
        {"a leap day", 1835461790, 80000, {29, 1, 2028, 23, 59}, {1, 2, 2028, 0, 1}, 31, "01.03.2028 00:01"},
        {"a year's end", 1798741790, 20000, {31, 11, 2026, 23, 59}, {1, 0, 2027, 0, 0}, 31, "01.01.2027 00:00"},
    };
    static constexpr const char* kNames[] = {"SelectedDay", "SelectedMonth", "SelectedYear", "SelectedHour",
                                             "SelectedMinute"};
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        LocalClock clock(row.made, "XST-05:30");
        const tm::shared_ptr<DateTimePickerDataProvider> picker(new DateTimePickerDataProvider(""));
        const tm::shared_ptr<DateTimePickerDataProvider> given(
            new DateTimePickerDataProvider("(Months:(current_month:6))"));
        clock.Move(row.openedMs);
        // Not yet opened: the moment it was made, whole (no day of one and time of the other).
        for (int i = 0; i < 5; ++i) EXPECT_EQ(Int(*picker, kNames[i]), row.before[i]) << kNames[i];
        LogCapture log;
        Call(*picker, "ReadClock");
        EXPECT_TRUE(log.Contains(std::string("I: DateTimePicker: offers ") + row.said));
        for (int i = 0; i < 5; ++i) EXPECT_EQ(Int(*picker, kNames[i]), row.after[i]) << kNames[i];
        EXPECT_EQ(Walk(picker->GetItem("Days"), "Day").size(), size_t(row.days));
        EXPECT_EQ(Int(*picker->GetItem("Years"), "SelectedItem"), row.after[2] - row.before[2]);
        // A value the argument text gave stays; the others follow the clock.
        Call(*given, "ReadClock");
        EXPECT_EQ(Int(*given, "SelectedMonth"), 6);
        EXPECT_EQ(Int(*given, "SelectedDay"), row.after[0]);
        EXPECT_EQ(Int(*given, "SelectedYear"), row.after[2]);
    }
}

// Taken values stay when the picker reads the clock again; the rest follows it,
// and a day the taken month lacks becomes its last.
TEST_F(TimeProvidersTest, ReadClockKeepsWhatWasTaken) {
    const tm::shared_ptr<DateTimePickerDataProvider> picker(new DateTimePickerDataProvider(""));
    const tm::shared_ptr<tm::SceneDataProvider> days = picker->GetItem("Days");
    EventCounter changed(days->GetEvent(""));
    Call(*picker, "SetMonth:1");
    Call(*picker, "SetHour:7");
    Advance(30u * 86400 * 1000);  // 5 February 03:10 local
    Call(*picker, "ReadClock");
    EXPECT_EQ(changed.count, 2);
    EXPECT_EQ(Int(*picker, "SelectedMonth"), 1);
    EXPECT_EQ(Int(*picker, "SelectedDay"), 5);
    EXPECT_EQ(Int(*picker, "SelectedHour"), 7);
    EXPECT_EQ(Int(*picker, "SelectedMinute"), 10);
    Advance(26u * 86400 * 1000);  // 2 March
    Call(*picker, "SetYear:2023");
    Advance(28u * 86400 * 1000);  // 30 March: the day the taken February of 2023 lacks is its last
    Call(*picker, "ReadClock");
    EXPECT_EQ(Int(*picker, "SelectedYear"), 2023);
    EXPECT_EQ(Int(*picker, "SelectedMonth"), 1);
    EXPECT_EQ(Int(*picker, "SelectedDay"), 28);
    EXPECT_EQ(Walk(days, "Day").size(), 28u);
    // Once every value was taken, the clock changes none.
    Call(*picker, "SetDay:3");
    Call(*picker, "SetMinute:0");
    Advance(86400 * 1000);
    Call(*picker, "ReadClock");
    EXPECT_EQ(Int(*picker, "SelectedDay"), 3);
    EXPECT_EQ(Int(*picker, "SelectedMinute"), 0);
    EXPECT_FALSE(picker->GetFunctor("ReadClock:1"));
}

TEST_F(TimeProvidersTest, DayCountFollowsMonthAndYear) {
    const tm::shared_ptr<DateTimePickerDataProvider> picker(new DateTimePickerDataProvider(""));
    const tm::shared_ptr<tm::SceneDataProvider> days = picker->GetItem("Days");
    EventCounter changed(days->GetEvent(""));
    ASSERT_TRUE(changed.future);
    const struct {
        const char* functor;
        int32_t days;
    } steps[] = {
        {"SetYear:2024", 31}, {"SetMonth:1", 29}, {"SetYear:2023", 28}, {"SetYear:1900", 28},
        {"SetYear:2000", 29}, {"SetMonth:3", 30}, {"SetMonth:10", 30},  {"SetMonth:11", 31},
        {"SetMonth:12", 31},  {"SetMonth:x", 31},
    };
    int fired = 0;
    for (const auto& step : steps) {
        Call(*picker, step.functor);
        EXPECT_EQ(Walk(days, "Day").size(), size_t(step.days)) << step.functor;
        EXPECT_EQ(changed.count, ++fired) << step.functor;
        EXPECT_FALSE(changed.last);
    }
    EXPECT_EQ(Int(*picker, "SelectedMonth"), 0);  // "x" is 0
    EXPECT_TRUE(days->GetEvent("Failed"));
    EXPECT_FALSE(days->GetEvent("Other"));
}

// A selected day that the new month or year lacks becomes its last day, and the
// days list already reports it when its changed event reaches a list control.
TEST_F(TimeProvidersTest, SelectedDayStaysWithinTheMonth) {
    const struct {
        const char* name;
        std::vector<const char*> functors;
        int32_t day;
        int32_t days;
    } cases[] = {
        {"31 Jan, Feb of a leap year", {"SetYear:2024", "SetMonth:0", "SetDay:31", "SetMonth:1"}, 29, 29},
        {"31 Jan, Feb of a common year", {"SetYear:2026", "SetMonth:0", "SetDay:31", "SetMonth:1"}, 28, 28},
        {"29 Feb, a common year", {"SetYear:2024", "SetMonth:1", "SetDay:29", "SetYear:2023"}, 28, 28},
        {"29 Feb, a leap year", {"SetYear:2024", "SetMonth:1", "SetDay:29", "SetYear:2028"}, 29, 29},
        {"31 Mar, Apr", {"SetYear:2026", "SetMonth:2", "SetDay:31", "SetMonth:3"}, 30, 30},
        {"30 Apr, May", {"SetYear:2026", "SetMonth:3", "SetDay:30", "SetMonth:4"}, 30, 31},
        {"15 Jan, Feb", {"SetYear:2026", "SetMonth:0", "SetDay:15", "SetMonth:1"}, 15, 28},
        {"31 Jan, Feb, Mar", {"SetYear:2026", "SetMonth:0", "SetDay:31", "SetMonth:1", "SetMonth:2"}, 28, 31},
    };
    for (const auto& row : cases) {
        const tm::shared_ptr<DateTimePickerDataProvider> picker(new DateTimePickerDataProvider(""));
        const tm::shared_ptr<tm::SceneDataProvider> days = picker->GetItem("Days");
        tm::shared_ptr<tm::Future> changed = days->GetEvent("");
        int32_t reported = -1;
        changed->SetCallback(tm::MakeStaticFunction<void, tm::shared_ptr<tm::SceneDataProvider>>(
            [&](tm::shared_ptr<tm::SceneDataProvider>) { reported = Int(*days, "SelectedItem"); }));
        for (const char* functor : row.functors) Call(*picker, functor);
        EXPECT_EQ(Int(*picker, "SelectedDay"), row.day) << row.name;
        EXPECT_EQ(Walk(days, "Day").size(), size_t(row.days)) << row.name;
        EXPECT_EQ(reported, row.day - 1) << row.name;
    }
}

// Each list answers the index of the selected value, so that a list control
// opens on it rather than on the first value.
TEST_F(TimeProvidersTest, ListsReportTheSelectedIndex) {
    tm::shared_ptr<DateTimePickerDataProvider> picker(
        new DateTimePickerDataProvider("(Years:(max_year:2030):(count_years:20)):(Months:(current_month:4))"));
    const struct {
        const char* list;
        int32_t index;
    } opened[] = {{"Years", 14}, {"Months", 4}, {"Days", 5}, {"Hours", 3}, {"Minutes", 10}};
    for (const auto& row : opened) EXPECT_EQ(Int(*picker->GetItem(tm::TDesC8(row.list)), "SelectedItem"), row.index);

    Call(*picker, "SetYear:2010");
    Call(*picker, "SetMonth:11");
    Call(*picker, "SetDay:31");
    Call(*picker, "SetHour:23");
    Call(*picker, "SetMinute:59");
    const struct {
        const char* list;
        int32_t index;
    } moved[] = {{"Years", 0}, {"Months", 11}, {"Days", 30}, {"Hours", 23}, {"Minutes", 59}};
    for (const auto& row : moved) EXPECT_EQ(Int(*picker->GetItem(tm::TDesC8(row.list)), "SelectedItem"), row.index);

    // A value outside the list, another name, or no picker: not answered.
    const tm::shared_ptr<tm::SceneDataProvider> years = picker->GetItem("Years");
    int32_t value = -1;
    Call(*picker, "SetYear:2031");
    EXPECT_FALSE(years->GetInt("SelectedItem", value));
    Call(*picker, "SetMinute:60");
    EXPECT_FALSE(picker->GetItem("Minutes")->GetInt("SelectedItem", value));
    EXPECT_FALSE(years->GetInt("Selected", value));
    Call(*picker, "SetYear:2020");
    picker = nullptr;
    EXPECT_FALSE(years->GetInt("SelectedItem", value));
    EXPECT_EQ(value, -1);
}

TEST_F(TimeProvidersTest, PickerItemsAndListFunctors) {
    tm::shared_ptr<DateTimePickerDataProvider> picker(new DateTimePickerDataProvider(""));
    const struct {
        const char* list;
        int32_t position;
        const char* key;
        const char* text;
        int32_t value;
    } items[] = {
        {"Hours", 7, "Hour", "07", 7},     {"Minutes", 5, "Minute", "05", 5}, {"Minutes", 42, "Minute", "42", 42},
        {"Days", 6, "Day", "7", 7},        {"Months", 11, "Month", "December", 11},
        {"Years", 3, "Year", "2027", 2027},
    };
    for (const auto& row : items) {
        const tm::shared_ptr<tm::SceneDataProvider> list = picker->GetItem(tm::TDesC8(row.list));
        auto* iterator = dynamic_cast<tm::SceneDataIterator*>(list.get());
        ASSERT_TRUE(iterator) << row.list;
        EXPECT_EQ(iterator->GetItemsIterator("").get(), iterator);
        EXPECT_TRUE(iterator->Seek(row.position));
        const tm::shared_ptr<tm::SceneDataProvider> item = iterator->GetItem(tm::TDesC8());
        ASSERT_TRUE(item) << row.list;
        EXPECT_EQ(A(item->GetType()), row.key);
        EXPECT_EQ(String(*item, row.key), row.text) << row.list;
        EXPECT_EQ(Int(*item, row.key), row.value) << row.list;
        EXPECT_FALSE(iterator->GetItem("Other"));
    }
    tm::CStringA year;
    EXPECT_TRUE(picker->GetItem("Years")->GetItem(tm::TDesC8())->GetStringId("Year", year));
    EXPECT_EQ(A(year), "2027");  // where the walk above left the list
    EXPECT_EQ(Walk(picker->GetItem("Months"), "Month"),
              (std::vector<std::string>{"January", "February", "March", "April", "May", "June", "July", "August",
                                        "September", "October", "November", "December"}));

    // Each list's functor sets the picker's value; the picker's own work alike.
    const struct {
        const char* list;
        const char* functor;
        const char* selected;
        int32_t value;
    } functors[] = {
        {"Years", "SetYear:2031", "SelectedYear", 2031}, {"Months", "SetMonth:4", "SelectedMonth", 4},
        {"Days", "SetDay:9", "SelectedDay", 9},         {"Hours", "SetHour:13", "SelectedHour", 13},
        {"Minutes", "SetMinute:59", "SelectedMinute", 59},
    };
    for (const auto& row : functors) {
        Call(*picker->GetItem(tm::TDesC8(row.list)), row.functor);
        EXPECT_EQ(Int(*picker, row.selected), row.value) << row.functor;
        EXPECT_FALSE(picker->GetItem(tm::TDesC8(row.list))->GetFunctor("SetOther:1")) << row.list;
    }
    EXPECT_FALSE(picker->GetItem("Seconds"));
    int32_t value = 0;
    EXPECT_FALSE(picker->GetInt("SelectedSecond", value));

    // The lists reach the picker weakly.
    const tm::shared_ptr<tm::SceneDataProvider> years = picker->GetItem("Years");
    tm::Functor setYear = years->GetFunctor("SetYear:1999");
    tm::Functor setMonth = picker->GetFunctor("SetMonth:1");
    ASSERT_TRUE(setYear && setMonth);
    const tm::weak_ptr<DateTimePickerDataProvider> gone(picker.get());
    picker = nullptr;
    EXPECT_FALSE(gone.get());
    setYear();
    setMonth();
    EXPECT_TRUE(years->GetItem(tm::TDesC8()));
}

// ---- Count-down timer ----

// The menu on top: records the functors that were called.
class TopMenu final : public tm::Menu {
public:
    TopMenu() : tm::Menu("top.xml") {}
    tm::Functor GetFunctor(const tm::TDesC8& name) override {
        if (!(name == tm::TDesC8("OnDone"))) return tm::Menu::GetFunctor(name);
        return tm::MakeStaticFunctor([this] { ++done; });
    }
    using tm::Menu::GetFunctor;
    int done = 0;
};

TEST_F(TimeProvidersTest, TimerCountsDownAndCallsTheTopMenuOnce) {
    const tm::shared_ptr<TopMenu> top(new TopMenu());
    app.topMenu = top;
    const tm::shared_ptr<TimerProvider> timer(new TimerProvider(90, "OnDone"));
    EXPECT_EQ(Int(*timer, "IsStarted"), 0);
    EXPECT_EQ(String(*timer, "TimeLeft"), "00:00");
    Call(*timer, "Start");
    EXPECT_EQ(Int(*timer, "IsStarted"), 1);
    EXPECT_EQ(Int(*timer, "TimeLeftSec"), 90);
    // Minutes and seconds of the time left, also half an hour off UTC.
    EXPECT_EQ(String(*timer, "TimeLeft"), "01:30");
    Advance(500);
    EXPECT_EQ(Int(*timer, "TimeLeftSec"), 89);
    EXPECT_EQ(String(*timer, "TimeLeft"), "01:29");
    Advance(89000);
    EXPECT_EQ(String(*timer, "TimeLeft"), "00:00");
    EXPECT_EQ(top->done, 0);
    Advance(500);
    EXPECT_EQ(top->done, 1);
    EXPECT_EQ(Int(*timer, "IsStarted"), 0);
    EXPECT_EQ(Int(*timer, "TimeLeftSec"), 0);
    EXPECT_EQ(String(*timer, "TimeLeft"), "00:00");
    Advance(200000);
    EXPECT_EQ(top->done, 1);
}

TEST_F(TimeProvidersTest, TimerStopRestartAndSilentEnds) {
    const tm::shared_ptr<TopMenu> top(new TopMenu());
    app.topMenu = top;
    const tm::shared_ptr<TimerProvider> timer(new TimerProvider(90, "OnDone"));
    Call(*timer, "Start");
    Advance(60000);
    Call(*timer, "Stop");
    EXPECT_EQ(Int(*timer, "IsStarted"), 0);
    Advance(100000);
    EXPECT_EQ(top->done, 0);

    // Start while running counts again from the full duration.
    Call(*timer, "Start");
    Advance(60000);
    Call(*timer, "Start");
    EXPECT_EQ(String(*timer, "TimeLeft"), "01:30");
    Advance(60000);
    EXPECT_EQ(top->done, 0);
    Advance(30000);
    EXPECT_EQ(top->done, 1);

    // A timer that is dropped, one without a functor and one whose functor the
    // menu lacks end silently.
    for (const char* name : {"OnDone", "", "Missing"}) {
        tm::shared_ptr<TimerProvider> other(new TimerProvider(1, name));
        Call(*other, "Start");
        if (*name == 'O') other = nullptr;
        Advance(2000);
        if (other) {
            EXPECT_EQ(Int(*other, "IsStarted"), 0) << name;
        }
    }
    EXPECT_EQ(top->done, 1);
    EXPECT_FALSE(timer->GetFunctor("Pause"));
}

// ---- Time period ----

float Progress(TimePeriodProvider& period) {
    float value = -1.0f;
    EXPECT_TRUE(period.GetReal("Time", value));
    return value;
}

TEST_F(TimeProvidersTest, PeriodMovesThroughItsStatesAndTellsSubscribers) {
    const tm::shared_ptr<TimePeriodProvider> period(new TimePeriodProvider(kNow + 10, kNow + 30));
    EXPECT_EQ(A(period->GetType()), "BeforePeriod");
    EXPECT_EQ(Progress(*period), 0.0f);
    EXPECT_EQ(Int(*period, "BeginTime"), int32_t(kNow + 10));
    EXPECT_EQ(Int(*period, "EndTime"), int32_t(kNow + 30));
    EventCounter changed(period->GetEvent(""));
    ASSERT_TRUE(changed.future);
    EXPECT_FALSE(period->GetEvent("Other"));

    Advance(10000);  // at begin: the state changes one second later
    EXPECT_EQ(A(period->GetType()), "BeforePeriod");
    EXPECT_EQ(changed.count, 0);
    Advance(1000);
    EXPECT_EQ(A(period->GetType()), "CurrentPeriod");
    EXPECT_EQ(changed.count, 1);
    EXPECT_EQ(changed.last.get(), period.get());
    EXPECT_FLOAT_EQ(Progress(*period), 0.05f);
    Advance(9000);
    EXPECT_FLOAT_EQ(Progress(*period), 0.5f);

    Advance(11000);  // one second past the end
    EXPECT_EQ(A(period->GetType()), "AfterPeriod");
    EXPECT_EQ(changed.count, 2);
    EXPECT_EQ(Progress(*period), 0.0f);
    EXPECT_FALSE(period->GetEvent(""));
    EXPECT_FALSE(period->IsWaiting());
}

TEST_F(TimeProvidersTest, PeriodEdges) {
    // Begin equal to end: no progress at any time.
    const tm::shared_ptr<TimePeriodProvider> empty(new TimePeriodProvider(kNow + 2, kNow + 2));
    for (int step = 0; step < 4; ++step) {
        EXPECT_EQ(Progress(*empty), 0.0f) << step;
        Advance(1000);
    }
    EXPECT_EQ(A(empty->GetType()), "AfterPeriod");

    // A period that is over at creation waits for nothing.
    const tm::shared_ptr<TimePeriodProvider> over(new TimePeriodProvider(kNow - 20, kNow - 10));
    EXPECT_EQ(A(over->GetType()), "AfterPeriod");
    EXPECT_FALSE(over->GetEvent(""));

    // A dropped period hears nothing more.
    tm::shared_ptr<TimePeriodProvider> dropped(new TimePeriodProvider(kNow + 1, kNow + 100));
    EventCounter changed(dropped->GetEvent(""));
    dropped = nullptr;
    Advance(5000);
    EXPECT_EQ(changed.count, 0);
}

TEST_F(TimeProvidersTest, FarPeriodWaitsInStepsThe32BitTimerCanHold) {
    // Sixty days: more milliseconds than 32 bits hold.
    constexpr int64_t kDays60 = 60 * 86400;
    const tm::shared_ptr<TimePeriodProvider> period(new TimePeriodProvider(kNow + kDays60, kNow + kDays60 + 60));
    EventCounter changed(period->GetEvent(""));
    // Move up to one second before the begin, in steps no timer can skip.
    uint64_t left = uint64_t(kDays60) * 1000 - 1000;
    while (left > 0) {
        const uint32_t step = left > 0x40000000u ? 0x40000000u : uint32_t(left);
        Advance(step);
        left -= step;
        EXPECT_EQ(A(period->GetType()), "BeforePeriod");
        EXPECT_TRUE(period->IsWaiting());
    }
    // About a second past the begin: the steps' wall clock reads whole seconds.
    Advance(3000);
    EXPECT_EQ(A(period->GetType()), "CurrentPeriod");
    EXPECT_GE(changed.count, 1);
    EXPECT_EQ(changed.last.get(), period.get());
}

}  // namespace
}  // namespace mirel
