#pragma once
// zemo::TimerProvider: a one-shot count-down for the skin. "Start" runs it
// (again from the full duration when it runs already), "Stop" ends it; when
// it runs out it calls the named functor of the menu on top. "TimeLeft"
// shows the rest as "MM:SS", "TimeLeftSec" in whole seconds.
//
//     tm::shared_ptr<zemo::TimerProvider> timer(new zemo::TimerProvider(90, "OnTimeout"));
//     timer->GetFunctor("Start")();   // the top menu's "OnTimeout" runs 90 s later
//
// The timer runs on the application's timer manager and the tick counter.
// Main thread only.

#include "Core/CyclicTimer.h"
#include "Core/Functor.h"
#include "Core/Referenced.h"
#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "DataProvider/SceneDataProvider.h"

#include <cstdint>

namespace mirel::zemo {

class TimerProvider : public tm::SceneDataProvider {
public:
    // A negative duration counts as 0; one beyond the 32-bit millisecond
    // range is cut to it.
    TimerProvider(int32_t seconds, const tm::TDesC8& functorName);
    // Drops the timer: no callback reaches a provider that is gone.
    ~TimerProvider() override;

    tm::TDesC8 GetClassName() const override { return "TimerProvider"; }
    const tm::TypeDesc* GetType() const override;
    using tm::DataSource::GetType;

    // "Start" and "Stop"; they hold the provider weakly.
    tm::Functor GetFunctor(const tm::TDesC8& name) override;
    // "IsStarted" (1 or 0) and "TimeLeftSec".
    bool GetInt(const tm::TDesC8& name, int32_t& value) override;
    // "TimeLeft": minutes and seconds left, "00:00" when not running.
    bool GetString(const tm::TDesC8& name, tm::CString& value) override;
    using tm::DataSource::GetFunctor;
    using tm::DataSource::GetInt;
    using tm::DataSource::GetString;

    void Start();
    void Stop();
    bool IsStarted() const noexcept { return m_StartTick != 0; }
    // Whole seconds left; 0 when not running or when the time has passed.
    int32_t TimeLeftSeconds() const;

private:
    // Main thread, from the timer manager's tick: the first firing ends the count-down.
    void Expire();

    int32_t m_Duration;        // milliseconds
    uint32_t m_StartTick = 0;  // 0: not running
    tm::CStringA m_FunctorName;
    tm::shared_ptr<tm::CyclicTimer> m_Timer;
};
TM_TYPE_NAME("class zemo::TimerProvider", TimerProvider)

}  // namespace mirel::zemo
