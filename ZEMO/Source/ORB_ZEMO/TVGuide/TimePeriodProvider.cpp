/*
 * Works out whether now lies before, inside or after a period and keeps that answer current with a
 * timer. Evaluate sets the state and arms m_Timer for the next boundary; OnTimer runs it again and
 * then tells the subscribers. After the end no timer is left, and GetEvent gives null.
 */
#include "ORB_ZEMO/TVGuide/TimePeriodProvider.h"

#include "Core/Time.h"
#include "Engine/App/GuiApplication.h"
#include "ORB_ZEMO/Plugins/TimePlugin.h"

namespace mirel::zemo {

TimePeriodProvider::TimePeriodProvider(int64_t begin, int64_t end) : m_Begin(begin), m_End(end) { Evaluate(); }

TimePeriodProvider::~TimePeriodProvider() = default;

const tm::TypeDesc* TimePeriodProvider::GetType() const { return tm::TypeOf<TimePeriodProvider>(); }

bool TimePeriodProvider::GetInt(const tm::TDesC8& name, int32_t& value) {
    if (name == tm::TDesC8("BeginTime")) {
        value = int32_t(uint32_t(uint64_t(m_Begin)));
        return true;
    }
    if (name == tm::TDesC8("EndTime")) {
        value = int32_t(uint32_t(uint64_t(m_End)));
        return true;
    }
    return false;
}

bool TimePeriodProvider::GetReal(const tm::TDesC8& name, float& value) {
    if (!(name == tm::TDesC8("Time"))) return false;
    const int64_t now = tm::UnixTimeNow();
    // A period of length 0 or less is not inside at any time, which also keeps the division below
    // from dividing by 0.
    const bool inside = m_End > m_Begin && m_Begin <= now && now <= m_End;
    // Unsigned differences: both are at least 0 inside, whatever the range of the ends.
    value = inside ? float(uint64_t(now) - uint64_t(m_Begin)) / float(uint64_t(m_End) - uint64_t(m_Begin)) : 0.0f;
    return true;
}

tm::shared_ptr<tm::Future> TimePeriodProvider::GetEvent(const tm::TDesC8& name) {
    if (!name.IsEmpty() || !m_Timer) return nullptr;
    return m_Changed.CreateFuture();
}

void TimePeriodProvider::Evaluate() {
    const int64_t now = tm::UnixTimeNow();
    int64_t target = 0;
    // If the end is not after the begin, the state goes from "BeforePeriod" straight to
    // "AfterPeriod".
    if (m_Begin > now) {
        m_State = "BeforePeriod";
        target = m_Begin;
    } else if (m_End > now) {
        m_State = "CurrentPeriod";
        target = m_End;
    } else {
        m_State = "AfterPeriod";
        m_Timer = nullptr;
        return;
    }
    // One second past the change. A farther change is waited for in steps:
    // each firing works the state out again.
    const uint64_t ahead = uint64_t(target) - uint64_t(now);
    // A change 100 seconds ahead waits 101000 ms. From 2147483 seconds on, the cap applies.
    const uint64_t delayMs = ahead < uint64_t(kMaxDelayMs / 1000) ? (ahead + 1) * 1000 : uint64_t(kMaxDelayMs);
    tm::IGuiApplication* application = RunningGuiApplication();
    const tm::shared_ptr<tm::ITimerManager> timers = application ? application->GetTimerManager() : nullptr;
    // Without a timer manager m_Timer stays null, so GetEvent gives null even before the end.
    m_Timer = timers ? timers->AddTimer(tm::MakeWeakMemberFunctor(this, &TimePeriodProvider::OnTimer),
                                        uint32_t(delayMs))
                     : nullptr;
}

void TimePeriodProvider::OnTimer() {
    const auto self = tm::share<TimePeriodProvider>(this);
    m_Timer = nullptr;
    Evaluate();
    // Fires after Evaluate so that subscribers read the new state. The intermediate steps of a
    // long wait fire too.
    m_Changed.Fire(self);
}

}  // namespace mirel::zemo
