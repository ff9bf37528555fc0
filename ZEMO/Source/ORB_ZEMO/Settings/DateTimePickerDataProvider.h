#pragma once
// zemo::DateTimePickerDataProvider: the model behind a date-and-time picker
// screen. Five lists ("Years", "Months", "Days", "Hours", "Minutes") that
// list controls show and scroll, and the selected values, which the skin sets
// through functors ("SetYear:2024") and reads back ("SelectedYear"). The
// days list ends at the length of the selected month and fires its changed
// event whenever that is worked out again; a selected day past that length
// becomes the month's last day. Each list answers "SelectedItem", the index of
// the picker's selected value, so that a list control opens on it.
//
//     tm::shared_ptr<zemo::DateTimePickerDataProvider> picker(new zemo::DateTimePickerDataProvider(
//         "(Years:(max_year:2030):(count_years:20)):(Months:(current_month:0))"));
//     picker->GetFunctor("SetMonth:1")();   // February: the days list ends at 28 or 29
//     picker->GetFunctor("ReadClock")();    // as its screen opens: the rest is now
//
// Argument groups: "Years" (max_year, count_years, current_year), "Months"
// (current_month), "Days" (current_day); defaults from the local date and
// time at construction, years up to 2037. The selected values that neither
// the text nor a setter gave follow the local clock: "ReadClock" reads them
// all again from one moment, so that a picker held from the skin's load
// offers the present date and time whenever its screen opens (and calls it).
// Main thread only.

#include "Core/Functor.h"
#include "Core/Referenced.h"
#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "DataProvider/Future.h"
#include "DataProvider/SceneDataProvider.h"

#include <cstdint>

namespace mirel::zemo {

class DateTimePickerDataProvider : public tm::SceneDataProvider {
public:
    // One list of consecutive values. It is its own iterator; its functor
    // sets the picker's value through a weak pointer, so it does nothing
    // once the picker is gone.
    class ValueList : public tm::SceneDataIterator {
    public:
        using Setter = void (DateTimePickerDataProvider::*)(int32_t);
        using Selected = int32_t (DateTimePickerDataProvider::*)() const;

        ValueList(tm::weak_ptr<DateTimePickerDataProvider> picker, int32_t first, int32_t last, int32_t position,
                  const char* setterName, Setter setter, Selected selected);
        ~ValueList() override;

        bool IsValid() override { return m_Position <= m_Last; }
        void Next() override { ++m_Position; }
        // Always moves: to first + index.
        bool Seek(int32_t index) override;
        int32_t Size() override { return m_Last - m_First + 1; }

        // The empty name: a new item for the current position.
        tm::shared_ptr<tm::SceneDataProvider> GetItem(const tm::TDesC8& name) override;
        tm::shared_ptr<tm::SceneDataIterator> GetItemsIterator(const tm::TDesC8& name) override;
        // The list's setter name with ":" and a decimal value.
        tm::Functor GetFunctor(const tm::TDesC8& name) override;
        using tm::DataSource::GetFunctor;
        // "SelectedItem": the index of the picker's selected value; not
        // answered without the picker or when the value is not in the list.
        bool GetInt(const tm::TDesC8& name, int32_t& value) override;
        using tm::DataSource::GetInt;

        int32_t GetFirst() const noexcept { return m_First; }
        int32_t GetLast() const noexcept { return m_Last; }
        int32_t GetPosition() const noexcept { return m_Position; }

    protected:
        virtual tm::shared_ptr<tm::SceneDataProvider> MakeItem(int32_t value) = 0;

        tm::weak_ptr<DateTimePickerDataProvider> m_Picker;
        int32_t m_Position;
        int32_t m_First;
        int32_t m_Last;

    private:
        const char* m_SetterName;
        Setter m_Setter;
        Selected m_Selected;
    };

    // One value of a list, answered under its key, which is also its type.
    class ValueItem : public tm::SceneDataProvider {
    public:
        explicit ValueItem(int32_t value) : m_Value(value) {}
        ~ValueItem() override;

        tm::TDesC8 GetType() override { return Key(); }
        using tm::SceneDataProvider::GetType;
        bool GetString(const tm::TDesC8& name, tm::CString& value) override;
        bool GetInt(const tm::TDesC8& name, int32_t& value) override;
        using tm::DataSource::GetInt;
        using tm::DataSource::GetString;

    protected:
        virtual tm::TDesC8 Key() const = 0;
        // Decimal without padding unless a class says otherwise.
        virtual tm::CString Text() const;

        int32_t m_Value;
    };

    class YearsDataProvider final : public ValueList {
    public:
        class YearDataProvider final : public ValueItem {
        public:
            using ValueItem::ValueItem;
            tm::TDesC8 GetClassName() const override { return "YearDataProvider"; }
            const tm::TypeDesc* GetType() const override;
            using ValueItem::GetType;
            bool GetStringId(const tm::TDesC8& name, tm::CStringA& value) override;
            using tm::DataSource::GetStringId;

        protected:
            tm::TDesC8 Key() const override { return "Year"; }
        };

        YearsDataProvider(tm::weak_ptr<DateTimePickerDataProvider> picker, int32_t first, int32_t last,
                          int32_t position);
        tm::TDesC8 GetClassName() const override { return "YearsDataProvider"; }
        const tm::TypeDesc* GetType() const override;
        using tm::DataSource::GetType;
        bool IsValid() override { return m_First <= m_Position && m_Position <= m_Last; }

    protected:
        tm::shared_ptr<tm::SceneDataProvider> MakeItem(int32_t value) override;
    };

    class MonthsDataProvider final : public ValueList {
    public:
        class MonthDataProvider final : public ValueItem {
        public:
            MonthDataProvider(int32_t value, const tm::CString& name) : ValueItem(value), m_MonthName(name) {}
            tm::TDesC8 GetClassName() const override { return "MonthDataProvider"; }
            const tm::TypeDesc* GetType() const override;
            using ValueItem::GetType;

        protected:
            tm::TDesC8 Key() const override { return "Month"; }
            tm::CString Text() const override { return m_MonthName; }

        private:
            tm::CString m_MonthName;
        };

        // The twelve names are taken now, in the interface language.
        MonthsDataProvider(tm::weak_ptr<DateTimePickerDataProvider> picker, int32_t position);
        tm::TDesC8 GetClassName() const override { return "MonthsDataProvider"; }
        const tm::TypeDesc* GetType() const override;
        using tm::DataSource::GetType;

    protected:
        tm::shared_ptr<tm::SceneDataProvider> MakeItem(int32_t value) override;

    private:
        tm::CString m_Names[12];
    };

    class DaysDataProvider final : public ValueList {
    public:
        class DayDataProvider final : public ValueItem {
        public:
            using ValueItem::ValueItem;
            tm::TDesC8 GetClassName() const override { return "DayDataProvider"; }
            const tm::TypeDesc* GetType() const override;
            using ValueItem::GetType;

        protected:
            tm::TDesC8 Key() const override { return "Day"; }
        };

        DaysDataProvider(tm::weak_ptr<DateTimePickerDataProvider> picker, int32_t position);
        tm::TDesC8 GetClassName() const override { return "DaysDataProvider"; }
        const tm::TypeDesc* GetType() const override;
        using tm::DataSource::GetType;
        // "" a tracked subscription to the changed event; "Failed" one to the
        // failure event, which never fires.
        tm::shared_ptr<tm::Future> GetEvent(const tm::TDesC8& name) override;

        // Sets the last day and fires the changed event with no provider.
        void SetLastDay(int32_t last);

    protected:
        tm::shared_ptr<tm::SceneDataProvider> MakeItem(int32_t value) override;

    private:
        tm::EventsHolder m_Changed;
        tm::EventsHolder m_Failed;
    };

    class HoursDataProvider final : public ValueList {
    public:
        class HourDataProvider final : public ValueItem {
        public:
            using ValueItem::ValueItem;
            tm::TDesC8 GetClassName() const override { return "HourDataProvider"; }
            const tm::TypeDesc* GetType() const override;
            using ValueItem::GetType;

        protected:
            tm::TDesC8 Key() const override { return "Hour"; }
            tm::CString Text() const override;
        };

        HoursDataProvider(tm::weak_ptr<DateTimePickerDataProvider> picker, int32_t position);
        tm::TDesC8 GetClassName() const override { return "HoursDataProvider"; }
        const tm::TypeDesc* GetType() const override;
        using tm::DataSource::GetType;

    protected:
        tm::shared_ptr<tm::SceneDataProvider> MakeItem(int32_t value) override;
    };

    class MinutesDataProvider final : public ValueList {
    public:
        class MinuteDataProvider final : public ValueItem {
        public:
            using ValueItem::ValueItem;
            tm::TDesC8 GetClassName() const override { return "MinuteDataProvider"; }
            const tm::TypeDesc* GetType() const override;
            using ValueItem::GetType;

        protected:
            tm::TDesC8 Key() const override { return "Minute"; }
            tm::CString Text() const override;
        };

        MinutesDataProvider(tm::weak_ptr<DateTimePickerDataProvider> picker, int32_t position);
        tm::TDesC8 GetClassName() const override { return "MinutesDataProvider"; }
        const tm::TypeDesc* GetType() const override;
        using tm::DataSource::GetType;

    protected:
        tm::shared_ptr<tm::SceneDataProvider> MakeItem(int32_t value) override;
    };

    explicit DateTimePickerDataProvider(const tm::TDesC8& arguments);
    ~DateTimePickerDataProvider() override;

    tm::TDesC8 GetClassName() const override { return "DateTimePickerDataProvider"; }
    const tm::TypeDesc* GetType() const override;
    using tm::DataSource::GetType;

    // "Years", "Months", "Days", "Hours", "Minutes".
    tm::shared_ptr<tm::SceneDataProvider> GetItem(const tm::TDesC8& name) override;
    // "SelectedYear", "SelectedMonth", "SelectedDay", "SelectedHour", "SelectedMinute".
    bool GetInt(const tm::TDesC8& name, int32_t& value) override;
    // "SetYear:<n>", "SetMonth:<n>", "SetDay:<n>", "SetHour:<n>", "SetMinute:<n>";
    // no range test; "ReadClock". The functors hold the picker weakly.
    tm::Functor GetFunctor(const tm::TDesC8& name) override;
    using tm::DataSource::GetFunctor;
    using tm::DataSource::GetInt;

    // The year and month setters work the day count out again and move a
    // selected day past the month's end to its last day.
    void SetYear(int32_t year);
    void SetMonth(int32_t month);
    void SetDay(int32_t day);
    void SetHour(int32_t hour);
    void SetMinute(int32_t minute);
    // The selected values no setter and no argument gave: the local clock's
    // date and time now, read once (the day count follows).
    void ReadClock();

    // The selected values, as bits.
    static constexpr uint32_t kYear = 1, kMonth = 2, kDay = 4, kHour = 8, kMinute = 16;
    static constexpr uint32_t kAll = kYear | kMonth | kDay | kHour | kMinute;

    // Days in the month (0 January .. 11) of the year; 31 for a month outside 0..11.
    static int32_t DaysInMonth(int32_t month, int32_t year);

    int32_t GetSelectedYear() const noexcept { return m_SelectedYear; }
    int32_t GetSelectedMonth() const noexcept { return m_SelectedMonth; }
    int32_t GetSelectedDay() const noexcept { return m_SelectedDay; }
    int32_t GetSelectedHour() const noexcept { return m_SelectedHour; }
    int32_t GetSelectedMinute() const noexcept { return m_SelectedMinute; }

private:
    void UpdateDayCount();

    tm::shared_ptr<MinutesDataProvider> m_Minutes;
    tm::shared_ptr<HoursDataProvider> m_Hours;
    tm::shared_ptr<DaysDataProvider> m_Days;
    tm::shared_ptr<MonthsDataProvider> m_Months;
    tm::shared_ptr<YearsDataProvider> m_Years;
    int32_t m_SelectedDay = 1;
    int32_t m_SelectedMonth = 0;
    int32_t m_SelectedYear = 1970;
    int32_t m_SelectedHour = 0;
    int32_t m_SelectedMinute = 0;
    uint32_t m_FromClock = 0;  // the values ReadClock sets
};
TM_TYPE_NAME("class zemo::DateTimePickerDataProvider", DateTimePickerDataProvider)
TM_TYPE_NAME("class zemo::DateTimePickerDataProvider::YearsDataProvider", DateTimePickerDataProvider::YearsDataProvider)
TM_TYPE_NAME("class zemo::DateTimePickerDataProvider::MonthsDataProvider",
             DateTimePickerDataProvider::MonthsDataProvider)
TM_TYPE_NAME("class zemo::DateTimePickerDataProvider::DaysDataProvider", DateTimePickerDataProvider::DaysDataProvider)
TM_TYPE_NAME("class zemo::DateTimePickerDataProvider::HoursDataProvider", DateTimePickerDataProvider::HoursDataProvider)
TM_TYPE_NAME("class zemo::DateTimePickerDataProvider::MinutesDataProvider",
             DateTimePickerDataProvider::MinutesDataProvider)
TM_TYPE_NAME("class zemo::DateTimePickerDataProvider::YearsDataProvider::YearDataProvider",
             DateTimePickerDataProvider::YearsDataProvider::YearDataProvider)
TM_TYPE_NAME("class zemo::DateTimePickerDataProvider::MonthsDataProvider::MonthDataProvider",
             DateTimePickerDataProvider::MonthsDataProvider::MonthDataProvider)
TM_TYPE_NAME("class zemo::DateTimePickerDataProvider::DaysDataProvider::DayDataProvider",
             DateTimePickerDataProvider::DaysDataProvider::DayDataProvider)
TM_TYPE_NAME("class zemo::DateTimePickerDataProvider::HoursDataProvider::HourDataProvider",
             DateTimePickerDataProvider::HoursDataProvider::HourDataProvider)
TM_TYPE_NAME("class zemo::DateTimePickerDataProvider::MinutesDataProvider::MinuteDataProvider",
             DateTimePickerDataProvider::MinutesDataProvider::MinuteDataProvider)

}  // namespace mirel::zemo
