/*
 * Keeps the five lists of a date and time picker in step with one set of selected values. The
 * argument text is parsed once, over defaults from the local clock, and settles the lists'
 * starting positions and the range of years. The picker holds the lists strongly and they point
 * back weakly; a list's setter functor and its "SelectedItem" both go through the picker, which
 * alone stores the selection. A list's position is separate from that selection, so scrolling
 * selects nothing. Setting the year or month, or reading the clock, ends in UpdateDayCount, which
 * shortens the day if needed and notifies the days list. Months are held from 0, days from 1.
 */
#include "ORB_ZEMO/Settings/DateTimePickerDataProvider.h"

#include "Core/Logger.h"
#include "Core/TextView.h"
#include "Core/Time.h"
#include "ORB_ZEMO/Plugins/TimePlugin.h"

#include <cstdio>

namespace mirel::zemo {

namespace {

using Picker = DateTimePickerDataProvider;

// Serves twice: as the default end of the years list and as the base of the default year count.
constexpr int32_t kLastYear = 2037;

// Strips one outer pair of parentheses: "(max_year:2030)" becomes "max_year:2030", and "()"
// becomes empty. Text without both is returned unchanged. The length test comes first so that an
// empty text is never indexed.
tm::TDesC8 Unwrapped(const tm::TDesC8& text) {
    const int32_t n = text.Length();
    return n >= 2 && text[0] == '(' && text[n - 1] == ')' ? text.Mid(1, n - 2) : text;
}

// The fields without an initialiser hold nothing usable until ReadSettings has filled them from
// today's date.
struct PickerSettings {
    int32_t currentYear;
    int32_t currentMonth;
    int32_t currentDay;
    int32_t maxYear = kLastYear;
    int32_t countYears;
    uint32_t given = 0;  // the Picker::k... bits of the current values the text gives
};

// The settings of one group ("max_year:2030"), each part "(name:value)".
void ReadGroup(const tm::TDesC8& key, const tm::TDesC8& settings, PickerSettings& out) {
    // One row per known setting: where it belongs, which field it fills, and which selected value
    // it fixes. The last is 0 for settings that only shape the years list, so giving max_year does
    // not stop the year from following the clock.
    struct Setting {
        const char* group;
        const char* name;
        int32_t PickerSettings::*field;
        uint32_t current;
    };
    static constexpr Setting kSettings[] = {
        {"Years", "max_year", &PickerSettings::maxYear, 0},
        {"Years", "count_years", &PickerSettings::countYears, 0},
        {"Years", "current_year", &PickerSettings::currentYear, Picker::kYear},
        {"Months", "current_month", &PickerSettings::currentMonth, Picker::kMonth},
        {"Days", "current_day", &PickerSettings::currentDay, Picker::kDay},
    };
    tm::Tokenizer parts(settings, ':');
    while (parts.Next()) {
        const tm::SplitResult setting = tm::Split(Unwrapped(parts.Token()), ':');
        // Group and name must both match, so current_year inside "Months" is ignored, as are
        // unknown names. A setting given twice keeps its later value.
        for (const Setting& entry : kSettings) {
            if (key == tm::TDesC8(entry.group) && setting.head == tm::TDesC8(entry.name)) {
                out.*entry.field = tm::ParseInt(setting.tail);
                out.given |= entry.current;
            }
        }
    }
}

// The argument text over the defaults of `today` (local).
PickerSettings ReadSettings(const tm::TDesC8& arguments, const std::tm& today) {
    PickerSettings settings;
    // std::tm counts years from 1900 but months from 0, and the month is kept that way:
    // current_month:0 in the text means January too.
    settings.currentYear = today.tm_year + 1900;
    settings.currentMonth = today.tm_mon;
    settings.currentDay = today.tm_mday;
    // From today's year, whatever current_year the text gives.
    settings.countYears = kLastYear - settings.currentYear;
    // The defaults must be in place by now, since the text overwrites only what it names.
    // "(Years:(max_year:2030):(count_years:20))" unwraps and splits into the head "Years" and the
    // tail "(max_year:2030):(count_years:20)", which ReadGroup takes apart in the same way.
    tm::Tokenizer groups(arguments, ':');
    while (groups.Next()) {
        const tm::SplitResult group = tm::Split(Unwrapped(groups.Token()), ':');
        ReadGroup(group.head, group.tail, settings);
    }
    return settings;
}

// 7 becomes "07". The width is a minimum, so longer numbers are not cut, and the buffer has room
// for any int32_t with its sign.
tm::CString TwoDigits(int32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d", value);
    return tm::CString::FromAscii(tm::TDesC8(text));
}

}  // namespace

// ---- Lists ----

Picker::ValueList::ValueList(tm::weak_ptr<Picker> picker, int32_t first, int32_t last, int32_t position,
                             const char* setterName, Setter setter, Selected selected)
    : m_Picker(std::move(picker)),
      m_Position(position),
      m_First(first),
      m_Last(last),
      m_SetterName(setterName),
      m_Setter(setter),
      m_Selected(selected) {}

Picker::ValueList::~ValueList() = default;

// Added as unsigned so that an extreme index wraps instead of overflowing a signed integer. In the
// days list, which starts at 1, index 4 gives position 5. True is returned even for a position
// outside the list; IsValid is the test for that.
bool Picker::ValueList::Seek(int32_t index) {
    m_Position = int32_t(uint32_t(m_First) + uint32_t(index));
    return true;
}

// Makes an item for whatever the position is, without consulting IsValid.
tm::shared_ptr<tm::SceneDataProvider> Picker::ValueList::GetItem(const tm::TDesC8& name) {
    return name.IsEmpty() ? MakeItem(m_Position) : nullptr;
}

// Hands out the list itself without rewinding. Everyone who iterates therefore shares one
// position, which starts at the value given to the constructor and not at the first entry; seek to
// 0 to walk the whole list.
tm::shared_ptr<tm::SceneDataIterator> Picker::ValueList::GetItemsIterator(const tm::TDesC8&) {
    return tm::share<tm::SceneDataIterator>(this);
}

// The number is parsed here and bound into the functor, so calling it later needs no text. Another
// setter's name gives an empty functor.
tm::Functor Picker::ValueList::GetFunctor(const tm::TDesC8& name) {
    const tm::SplitResult parts = tm::Split(name, ':');
    if (!(parts.head == tm::TDesC8(m_SetterName))) return tm::Functor();
    return tm::MakeWeakMemberFunctor(m_Picker, m_Setter, tm::ParseInt(parts.tail));
}

// Asks the picker at each call, so the answer follows setters and ReadClock. With years from 2010
// to 2030 and 2024 selected the index is 14. When it returns false, `value` is left untouched.
bool Picker::ValueList::GetInt(const tm::TDesC8& name, int32_t& value) {
    if (!(name == tm::TDesC8("SelectedItem"))) return false;
    const Picker* picker = m_Picker.get();
    if (!picker) return false;
    const int32_t selected = (picker->*m_Selected)();
    if (selected < m_First || selected > m_Last) return false;
    value = selected - m_First;
    return true;
}

// The only list whose range comes from the caller. The current year may lie before `first`, which
// is why this list's IsValid tests the lower end as well.
Picker::YearsDataProvider::YearsDataProvider(tm::weak_ptr<Picker> picker, int32_t first, int32_t last, int32_t position)
    : ValueList(std::move(picker), first, last, position, "SetYear", &Picker::SetYear, &Picker::GetSelectedYear) {}

const tm::TypeDesc* Picker::YearsDataProvider::GetType() const { return tm::TypeOf<YearsDataProvider>(); }

tm::shared_ptr<tm::SceneDataProvider> Picker::YearsDataProvider::MakeItem(int32_t value) {
    return tm::shared_ptr<tm::SceneDataProvider>(new YearDataProvider(value));
}

Picker::MonthsDataProvider::MonthsDataProvider(tm::weak_ptr<Picker> picker, int32_t position)
    : ValueList(std::move(picker), 0, 11, position, "SetMonth", &Picker::SetMonth, &Picker::GetSelectedMonth) {
    // GetMonthName is asked with 1 to 12, while the list's values and this array run from 0 to 11.
    for (int32_t month = 0; month < 12; ++month) m_Names[month] = tm::GetMonthName(month + 1);
}

const tm::TypeDesc* Picker::MonthsDataProvider::GetType() const { return tm::TypeOf<MonthsDataProvider>(); }

// The item carries both forms: its integer is the month counted from 0, its string the name.
tm::shared_ptr<tm::SceneDataProvider> Picker::MonthsDataProvider::MakeItem(int32_t value) {
    // A position before the first month (Seek with a negative index) has no name.
    const tm::CString name = value >= 0 && value < 12 ? m_Names[value] : tm::CString();
    return tm::shared_ptr<tm::SceneDataProvider>(new MonthDataProvider(value, name));
}

// 31 is only a starting length; the picker's constructor ends by setting the real one.
Picker::DaysDataProvider::DaysDataProvider(tm::weak_ptr<Picker> picker, int32_t position)
    : ValueList(std::move(picker), 1, 31, position, "SetDay", &Picker::SetDay, &Picker::GetSelectedDay) {}

const tm::TypeDesc* Picker::DaysDataProvider::GetType() const { return tm::TypeOf<DaysDataProvider>(); }

tm::shared_ptr<tm::Future> Picker::DaysDataProvider::GetEvent(const tm::TDesC8& name) {
    if (name.IsEmpty()) return m_Changed.CreateTrackedFuture();
    if (name == tm::TDesC8("Failed")) return m_Failed.CreateFuture();
    return nullptr;
}

// The new end is stored before the event fires, so a subscriber that asks for the size gets the
// new one. The event also fires when the length is unchanged, as from July to August. A position
// past the new end stays there and is invalid until the next seek.
void Picker::DaysDataProvider::SetLastDay(int32_t last) {
    m_Last = last;
    m_Changed.Fire(nullptr);
}

tm::shared_ptr<tm::SceneDataProvider> Picker::DaysDataProvider::MakeItem(int32_t value) {
    return tm::shared_ptr<tm::SceneDataProvider>(new DayDataProvider(value));
}

Picker::HoursDataProvider::HoursDataProvider(tm::weak_ptr<Picker> picker, int32_t position)
    : ValueList(std::move(picker), 0, 23, position, "SetHour", &Picker::SetHour, &Picker::GetSelectedHour) {}

const tm::TypeDesc* Picker::HoursDataProvider::GetType() const { return tm::TypeOf<HoursDataProvider>(); }

tm::shared_ptr<tm::SceneDataProvider> Picker::HoursDataProvider::MakeItem(int32_t value) {
    return tm::shared_ptr<tm::SceneDataProvider>(new HourDataProvider(value));
}

Picker::MinutesDataProvider::MinutesDataProvider(tm::weak_ptr<Picker> picker, int32_t position)
    : ValueList(std::move(picker), 0, 59, position, "SetMinute", &Picker::SetMinute, &Picker::GetSelectedMinute) {}

const tm::TypeDesc* Picker::MinutesDataProvider::GetType() const { return tm::TypeOf<MinutesDataProvider>(); }

tm::shared_ptr<tm::SceneDataProvider> Picker::MinutesDataProvider::MakeItem(int32_t value) {
    return tm::shared_ptr<tm::SceneDataProvider>(new MinuteDataProvider(value));
}

// ---- Items ----

Picker::ValueItem::~ValueItem() = default;

// String and integer answer to the same key but may differ: the hour 7 is "07" here and 7 from
// GetInt.
bool Picker::ValueItem::GetString(const tm::TDesC8& name, tm::CString& value) {
    if (!(name == Key())) return false;
    value = Text();
    return true;
}

bool Picker::ValueItem::GetInt(const tm::TDesC8& name, int32_t& value) {
    if (!(name == Key())) return false;
    value = m_Value;
    return true;
}

tm::CString Picker::ValueItem::Text() const { return tm::CString::FromAscii(tm::CStringA::FromInt64(m_Value)); }

const tm::TypeDesc* Picker::YearsDataProvider::YearDataProvider::GetType() const {
    return tm::TypeOf<YearDataProvider>();
}

// The same digits as the item's string, as a CStringA.
bool Picker::YearsDataProvider::YearDataProvider::GetStringId(const tm::TDesC8& name, tm::CStringA& value) {
    if (!(name == Key())) return false;
    value = tm::CStringA::FromInt64(m_Value);
    return true;
}

const tm::TypeDesc* Picker::MonthsDataProvider::MonthDataProvider::GetType() const {
    return tm::TypeOf<MonthDataProvider>();
}

const tm::TypeDesc* Picker::DaysDataProvider::DayDataProvider::GetType() const {
    return tm::TypeOf<DayDataProvider>();
}

const tm::TypeDesc* Picker::HoursDataProvider::HourDataProvider::GetType() const {
    return tm::TypeOf<HourDataProvider>();
}

tm::CString Picker::HoursDataProvider::HourDataProvider::Text() const { return TwoDigits(m_Value); }

const tm::TypeDesc* Picker::MinutesDataProvider::MinuteDataProvider::GetType() const {
    return tm::TypeOf<MinuteDataProvider>();
}

tm::CString Picker::MinutesDataProvider::MinuteDataProvider::Text() const { return TwoDigits(m_Value); }

// ---- The picker ----

Picker::DateTimePickerDataProvider(const tm::TDesC8& arguments) {
    // Every default from one reading of the clock.
    const std::tm now = LocalTimeNow();
    const PickerSettings settings = ReadSettings(arguments, now);
    m_SelectedDay = settings.currentDay;
    m_SelectedMonth = settings.currentMonth;
    m_SelectedYear = settings.currentYear;
    m_SelectedHour = now.tm_hour;
    m_SelectedMinute = now.tm_min;
    // Only year, month and day can come from the text, so hour and minute start out following the
    // clock. With current_month alone given, the mask is 31 without 2, that is 29.
    m_FromClock = kAll & ~settings.given;
    // Weak because the picker owns the lists: strong pointers back would form a cycle and neither
    // side would be freed.
    const tm::weak_ptr<Picker> self(this);
    // The first year is the last minus the count, so 2030 and 20 give 2010 to 2030, which is 21
    // entries. Without arguments the subtraction gives the current year. Unsigned arithmetic lets
    // extreme numbers from the text wrap.
    m_Years = tm::shared_ptr<YearsDataProvider>(new YearsDataProvider(
        self, int32_t(uint32_t(settings.maxYear) - uint32_t(settings.countYears)), settings.maxYear,
        settings.currentYear));
    m_Months = tm::shared_ptr<MonthsDataProvider>(new MonthsDataProvider(self, settings.currentMonth));
    m_Days = tm::shared_ptr<DaysDataProvider>(new DaysDataProvider(self, settings.currentDay));
    m_Hours = tm::shared_ptr<HoursDataProvider>(new HoursDataProvider(self, m_SelectedHour));
    m_Minutes = tm::shared_ptr<MinutesDataProvider>(new MinutesDataProvider(self, m_SelectedMinute));
    // Must follow the creation of the days list, which it calls. It also corrects a day from the
    // text that the month lacks, such as 31 with current_month:1.
    UpdateDayCount();
}

Picker::~DateTimePickerDataProvider() = default;

const tm::TypeDesc* Picker::GetType() const { return tm::TypeOf<DateTimePickerDataProvider>(); }

// Returns the same list object each time, so a position moved by one user is seen by the next.
tm::shared_ptr<tm::SceneDataProvider> Picker::GetItem(const tm::TDesC8& name) {
    if (name == tm::TDesC8("Years")) return m_Years;
    if (name == tm::TDesC8("Months")) return m_Months;
    if (name == tm::TDesC8("Days")) return m_Days;
    if (name == tm::TDesC8("Hours")) return m_Hours;
    if (name == tm::TDesC8("Minutes")) return m_Minutes;
    return nullptr;
}

bool Picker::GetInt(const tm::TDesC8& name, int32_t& value) {
    // Built at each call because it copies the current members; the setter table in GetFunctor is
    // constant and can be static.
    const struct {
        const char* name;
        int32_t value;
    } selected[] = {{"SelectedYear", m_SelectedYear},
                    {"SelectedMonth", m_SelectedMonth},
                    {"SelectedDay", m_SelectedDay},
                    {"SelectedHour", m_SelectedHour},
                    {"SelectedMinute", m_SelectedMinute}};
    for (const auto& entry : selected) {
        if (name == tm::TDesC8(entry.name)) {
            value = entry.value;
            return true;
        }
    }
    return false;
}

tm::Functor Picker::GetFunctor(const tm::TDesC8& name) {
    static constexpr struct {
        const char* name;
        ValueList::Setter setter;
    } kSetters[] = {{"SetYear", &Picker::SetYear},
                    {"SetMonth", &Picker::SetMonth},
                    {"SetDay", &Picker::SetDay},
                    {"SetHour", &Picker::SetHour},
                    {"SetMinute", &Picker::SetMinute}};
    // Takes no value, so the whole name is compared before the rest is split at the colon.
    if (name == tm::TDesC8("ReadClock")) return tm::MakeWeakMemberFunctor(this, &Picker::ReadClock);
    const tm::SplitResult parts = tm::Split(name, ':');
    for (const auto& entry : kSetters)
        if (parts.head == tm::TDesC8(entry.name))
            return tm::MakeWeakMemberFunctor(this, entry.setter, tm::ParseInt(parts.tail));
    return tm::Functor();
}

// Clearing the bit makes the year stick: later ReadClock calls pass over it. The day count is
// worked out again because the year decides February's length, so 29 February 2024 changed to 2023
// becomes the 28th.
void Picker::SetYear(int32_t year) {
    m_SelectedYear = year;
    m_FromClock &= ~kYear;
    UpdateDayCount();
}

// Shortening is one-way: from 31 January to month 1 and back to 0, the day stays 28 or 29.
void Picker::SetMonth(int32_t month) {
    m_SelectedMonth = month;
    m_FromClock &= ~kMonth;
    UpdateDayCount();
}

// Stored as given, without a look at the month's length; the next UpdateDayCount applies that
// limit.
void Picker::SetDay(int32_t day) {
    m_SelectedDay = day;
    m_FromClock &= ~kDay;
}

void Picker::SetHour(int32_t hour) {
    m_SelectedHour = hour;
    m_FromClock &= ~kHour;
}

void Picker::SetMinute(int32_t minute) {
    m_SelectedMinute = minute;
    m_FromClock &= ~kMinute;
}

// All from one reading: a day read before midnight and a time read after it
// would name a moment a day off.
void Picker::ReadClock() {
    const std::tm now = LocalTimeNow();
    // The bits are tested but not cleared, so these values are refreshed again at each later call.
    if (m_FromClock & kYear) m_SelectedYear = now.tm_year + 1900;
    if (m_FromClock & kMonth) m_SelectedMonth = now.tm_mon;
    if (m_FromClock & kDay) m_SelectedDay = now.tm_mday;
    if (m_FromClock & kHour) m_SelectedHour = now.tm_hour;
    if (m_FromClock & kMinute) m_SelectedMinute = now.tm_min;
    // A clock day can meet a month that was set by hand: on the 31st with April chosen, the day
    // becomes 30. The log text is built afterwards and shows the corrected day.
    UpdateDayCount();
    char offered[64];
    std::snprintf(offered, sizeof offered, "%02d.%02d.%04d %02d:%02d", m_SelectedDay, m_SelectedMonth + 1,
                  m_SelectedYear, m_SelectedHour, m_SelectedMinute);
    TMLOG(tm::LogInfo, "DateTimePicker: offers ", offered);
}

int32_t Picker::DaysInMonth(int32_t month, int32_t year) {
    switch (month) {
        case 1: {
            // Every fourth year, except full centuries not divisible by 400: 2000 has a 29
            // February, 2100 does not.
            const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
            return leap ? 29 : 28;
        }
        // Counted from 0, these are April, June, September and November.
        case 3:
        case 5:
        case 8:
        case 10: return 30;
        default: return 31;
    }
}

// A selected day that the month lacks (31 January, then February) becomes its
// last day before the lists hear of the change, so that the days list reopens
// on an existing date. The list's position stays: list controls seek.
void Picker::UpdateDayCount() {
    const int32_t length = DaysInMonth(m_SelectedMonth, m_SelectedYear);
    // m_FromClock is left alone, so a shortened day that follows the clock is read afresh by the
    // next ReadClock.
    if (m_SelectedDay > length) m_SelectedDay = length;
    // A subscriber may drop the last reference to the picker.
    const tm::shared_ptr<DaysDataProvider> days = m_Days;
    // Comes last because subscribers run inside this call; after it the function touches no
    // member, and the local pointer keeps the list alive until the event is done.
    days->SetLastDay(length);
}

}  // namespace mirel::zemo
