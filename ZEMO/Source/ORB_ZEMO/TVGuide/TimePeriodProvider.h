#pragma once
// zemo::TimePeriodProvider: places now against a period given in seconds
// since 1970 UTC. Its type is "BeforePeriod", "CurrentPeriod" or
// "AfterPeriod"; "Time" is the progress through the period. A timer wakes it
// one second after the begin and after the end, and its subscribers hear of
// each change.
//
//     tm::shared_ptr<zemo::TimePeriodProvider> period(new zemo::TimePeriodProvider(begin, end));
//     tm::shared_ptr<tm::Future> changed = period->GetEvent("");   // null once the period is over
//
// The state is only worked out at creation and when its own timer fires, so
// a change of the system clock is noticed then. Main thread only.

#include "Core/CyclicTimer.h"
#include "Core/Referenced.h"
#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "DataProvider/Future.h"
#include "DataProvider/SceneDataProvider.h"

#include <cstdint>

namespace mirel::zemo {

class TimePeriodProvider : public tm::SceneDataProvider {
public:
    // Works the state out at once.
    TimePeriodProvider(int64_t begin, int64_t end);
    // Drops the timer: no callback reaches a provider that is gone.
    ~TimePeriodProvider() override;

    tm::TDesC8 GetClassName() const override { return "TimePeriodProvider"; }
    const tm::TypeDesc* GetType() const override;

    // The state name.
    tm::TDesC8 GetType() override { return m_State; }
    // "BeginTime" and "EndTime": their low 32 bits.
    bool GetInt(const tm::TDesC8& name, int32_t& value) override;
    // "Time": (now - begin) / (end - begin) inside a period longer than 0, else 0.
    bool GetReal(const tm::TDesC8& name, float& value) override;
    // The empty name while a change is still to come; null after the end.
    tm::shared_ptr<tm::Future> GetEvent(const tm::TDesC8& name) override;
    using tm::DataSource::GetInt;
    using tm::DataSource::GetReal;

    bool IsWaiting() const noexcept { return bool(m_Timer); }

    // The longest wait of one timer; a farther change is waited for in steps.
    static constexpr int64_t kMaxDelayMs = 0x7FFFFFFF;

private:
    void Evaluate();
    // Main thread, from the timer manager's tick.
    void OnTimer();

    tm::CStringA m_State;
    int64_t m_Begin;
    int64_t m_End;
    tm::shared_ptr<tm::CyclicTimer> m_Timer;
    tm::EventsHolder m_Changed;
};
TM_TYPE_NAME("class zemo::TimePeriodProvider", TimePeriodProvider)

}  // namespace mirel::zemo
