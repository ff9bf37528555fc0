#pragma once
// zemo::TimePlugin: dates and times for the skin. It registers 24 expression
// functions (clock and date texts, parsing, field breakdown, durations, day
// and step rounding, a progress fraction, setting the system clock), answers
// the current local time and date under "$Time", and makes the date-time
// picker, the count-down timer and the time-period provider by name.
//
//     plugins.push_back(tm::shared_ptr<tm::ITmPlugin>(new zemo::TimePlugin(application)));
//     // skin: "$Time:CurrentTime:24_HMS", "FormatDate(StartTime, 'SHORT_TEXT')",
//     //       "$Time:TimerProvider:90:OnTimeout"
//
// Clock and date texts, the current values and RoundByDayLocal use the local
// time zone (TZ); parsing and the Get... field functions use UTC. Main thread only.

#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "Engine/App/Plugin.h"

#include <cstdint>
#include <ctime>

namespace mirel::tm {
class IGuiApplication;
class IServiceProvider;
}  // namespace mirel::tm

namespace mirel::zemo {

class TimePlugin final : public tm::ITmPlugin {
public:
    // Registers the functions in the calculator that `services` (the
    // application's; may be null) offers; without one nothing is registered.
    explicit TimePlugin(tm::IServiceProvider* services);
    ~TimePlugin() override;

    tm::TDesC8 GetName() override { return "TimePlugin"; }
    void* GetService(const tm::TypeDesc*) override { return nullptr; }

    // "Time" (a weak proxy of this plug-in), "DateTimePicker:<text>",
    // "TimerProvider:<seconds>:<functor>", "TimePeriodProvider:<begin>:<end>".
    tm::shared_ptr<tm::SceneDataProvider> GetItem(const tm::TDesC8& name) override;
    // "CurrentTime[:<clock format>]", "CurrentDate[:<date format>]".
    bool GetString(const tm::TDesC8& name, tm::CString& value) override;
    // "CurrentDay", "CurrentMonth" (0 for January), "CurrentYear",
    // "CurrentHour", "CurrentMinute"; anything after a ':' is ignored.
    bool GetInt(const tm::TDesC8& name, int32_t& value) override;
    using tm::DataSource::GetInt;
    using tm::DataSource::GetString;
};
TM_TYPE_NAME("class zemo::TimePlugin", TimePlugin)

// The wall clock's present moment broken down in the local time zone.
std::tm LocalTimeNow();

// The running application's face (through the process-wide service pointer),
// or null; the time providers find its timers and top menu through it.
tm::IGuiApplication* RunningGuiApplication();

}  // namespace mirel::zemo
