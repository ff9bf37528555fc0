#pragma once
// Event join and delay providers that skins get by name to coordinate
// asynchronous work:
// - MultyEventHandler counts awaited events down ("OnEvent", "OneMore") and
//   fires its event once when the count reaches zero;
// - TimeProcess fires its event once a delay ("After:<ms>") has run out on the
//   application's timer manager; calling "After" again restarts the delay.
// Both answer every event name with a subscription to their one event. Main thread only.

#include "Core/CyclicTimer.h"
#include "DataProvider/Future.h"
#include "DataProvider/SceneDataProvider.h"

#include <cstdint>

namespace mirel::zemo {

class MultyEventHandler : public tm::SceneDataProvider {
public:
    explicit MultyEventHandler(int32_t count = 0) : m_Count(count) {}
    ~MultyEventHandler() override;

    tm::TDesC8 GetClassName() const override { return "MultyEventHandler"; }
    const tm::TypeDesc* GetType() const override;
    using DataSource::GetType;

    // "OnEvent" counts one down, "OneMore" adds one; exact names only. The
    // functors hold the handler weakly: a call after it is gone does nothing.
    tm::Functor GetFunctor(const tm::TDesC8& name) override;
    // Any name: a new subscription to the one event.
    tm::shared_ptr<tm::Future> GetEvent(const tm::TDesC8& name) override;

    int32_t GetCount() const noexcept { return m_Count; }

private:
    // Main thread, from the "OnEvent" functor.
    void CountDown();
    // Main thread, from the "OneMore" functor.
    void OneMore() { m_Count = int32_t(uint32_t(m_Count) + 1u); }

    int32_t m_Count;
    tm::EventsHolder m_Event;
};
TM_TYPE_NAME("class zemo::MultyEventHandler", MultyEventHandler)

class TimeProcess : public tm::SceneDataProvider {
public:
    explicit TimeProcess(const tm::shared_ptr<tm::ITimerManager>& timers) : m_Timers(timers) {}
    // Releasing the pending timer cancels it: the event never fires then.
    ~TimeProcess() override;

    tm::TDesC8 GetClassName() const override { return "TimeProcess"; }
    const tm::TypeDesc* GetType() const override;
    using DataSource::GetType;

    // "After" or "After:<milliseconds>" (tm::ParseInt of the rest, fixed now):
    // a functor that starts or restarts the delay; other names give none. The
    // functor holds the provider weakly.
    tm::Functor GetFunctor(const tm::TDesC8& name) override;
    tm::shared_ptr<tm::Future> GetEvent(const tm::TDesC8& name) override;

    bool IsWaiting() const noexcept { return bool(m_Pending); }

private:
    // Main thread, from the "After" functor.
    void Start(int32_t periodMs);
    // Main thread, from the timer manager's tick.
    void Expire();

    tm::shared_ptr<tm::ITimerManager> m_Timers;
    tm::shared_ptr<tm::CyclicTimer> m_Pending;
    tm::EventsHolder m_Event;
};
TM_TYPE_NAME("class zemo::TimeProcess", TimeProcess)

}  // namespace mirel::zemo
