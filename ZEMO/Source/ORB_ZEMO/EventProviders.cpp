#include "ORB_ZEMO/EventProviders.h"

#include "Core/TextView.h"

namespace mirel::zemo {

MultyEventHandler::~MultyEventHandler() = default;

const tm::TypeDesc* MultyEventHandler::GetType() const {
    return tm::TypeOf<MultyEventHandler>();
}

tm::Functor MultyEventHandler::GetFunctor(const tm::TDesC8& name) {
    if (name == tm::TDesC8("OnEvent")) return tm::MakeWeakMemberFunctor(this, &MultyEventHandler::CountDown);
    if (name == tm::TDesC8("OneMore")) return tm::MakeWeakMemberFunctor(this, &MultyEventHandler::OneMore);
    return tm::Functor();
}

tm::shared_ptr<tm::Future> MultyEventHandler::GetEvent(const tm::TDesC8&) {
    return m_Event.CreateFuture();
}

void MultyEventHandler::CountDown() {
    m_Count = int32_t(uint32_t(m_Count) - 1u);  // wraps as the platform's int does, without overflow
    if (m_Count != 0) return;
    // A subscriber may drop the last outside reference while the event fires.
    auto self = tm::share<MultyEventHandler>(this);
    m_Event.Fire(self);
}

TimeProcess::~TimeProcess() = default;

const tm::TypeDesc* TimeProcess::GetType() const {
    return tm::TypeOf<TimeProcess>();
}

tm::Functor TimeProcess::GetFunctor(const tm::TDesC8& name) {
    const tm::SplitResult parts = tm::Split(name, ':');
    if (!(parts.head == tm::TDesC8("After"))) return tm::Functor();
    return tm::MakeWeakMemberFunctor(this, &TimeProcess::Start, tm::ParseInt(parts.tail));
}

tm::shared_ptr<tm::Future> TimeProcess::GetEvent(const tm::TDesC8&) {
    return m_Event.CreateFuture();
}

void TimeProcess::Start(int32_t periodMs) {
    if (!m_Timers) return;
    // The earlier handle goes after the new one is in: that cancels the earlier delay.
    m_Pending = m_Timers->AddTimer(tm::MakeWeakMemberFunctor(this, &TimeProcess::Expire), uint32_t(periodMs));
}

void TimeProcess::Expire() {
    auto self = tm::share<TimeProcess>(this);
    m_Pending.reset();  // one-shot: the manager drops the timer at its next tick
    m_Event.Fire(self);
}

}  // namespace mirel::zemo
