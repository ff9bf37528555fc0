/*
 * Wraps a cached request provider so that it behaves like a live one: asking for the load event
 * starts a zero-delay timer, and items stay hidden until that timer has fired the event.
 */
#include "Protocols/Absolute/CachedWebRequest.h"

#include "Core/Functor.h"

#include <utility>

namespace mirel::orb {

CachedWebRequest::CachedWebRequest(tm::shared_ptr<tm::SceneDataProvider> cached,
                                   tm::shared_ptr<tm::ITimerManager> timers)
    : ProxyProvider(std::move(cached)), m_Timers(std::move(timers)) {
    if (m_Target) m_Name = m_Target->m_Name;
}

CachedWebRequest::~CachedWebRequest() = default;

const tm::TypeDesc* CachedWebRequest::GetType() const { return tm::TypeOf<CachedWebRequest>(); }

tm::shared_ptr<tm::Future> CachedWebRequest::GetEvent(const tm::TDesC8& name) {
    if (name.IsEmpty()) {
        // A second call before the tick replaces m_Timer, whose release ends the earlier timer.
        if (!m_Loaded && m_Timers)
            m_Timer = m_Timers->AddTimer(tm::MakeWeakMemberFunctor(this, &CachedWebRequest::OnReady), 0);
        return m_LoadedEvent.CreateFuture();
    }
    if (name == tm::TDesC8("Failed") || name == tm::TDesC8("NotChanged")) return tm::DummyFuture();
    return nullptr;
}

tm::shared_ptr<tm::SceneDataIterator> CachedWebRequest::GetItemsIterator(const tm::TDesC8& name) {
    if (!m_Loaded || !m_Target) return nullptr;
    return m_Target->GetItemsIterator(name);
}

void CachedWebRequest::OnReady() {
    // Set before the event fires, so that a listener can read the items from within its callback.
    m_Loaded = 1;
    // Releasing the handle makes this the timer's only call.
    m_Timer = nullptr;
    m_LoadedEvent.Fire(tm::share<tm::SceneDataProvider>(this));
}

}  // namespace mirel::orb
