#pragma once
// orb::CachedWebRequest: what a registry lookup of a cached template gives
// when the kept provider already holds its answer. It answers everything from
// that provider and, instead of sending anything, fires its unnamed event on
// the next timer tick, so a menu sees the same events as for a fresh request:
//
//     tm::shared_ptr<tm::SceneDataProvider> hit(new orb::CachedWebRequest(cached, timers));
//     auto future = tm::SubscribeProviderEvent(hit, onLoaded, "");  // onLoaded runs on the next tick
//
// "Failed" and "NotChanged" never fire. Main thread only.

#include "Core/CyclicTimer.h"
#include "Core/Referenced.h"
#include "Core/TypeDesc.h"
#include "DataProvider/Future.h"
#include "DataProvider/ProxyProviders.h"
#include "DataProvider/SceneDataProvider.h"

#include <cstdint>

namespace mirel::orb {

class CachedWebRequest : public tm::ProxyProvider<tm::shared_ptr<tm::SceneDataProvider>> {
public:
    // Takes the cached provider's name.
    CachedWebRequest(tm::shared_ptr<tm::SceneDataProvider> cached, tm::shared_ptr<tm::ITimerManager> timers);
    ~CachedWebRequest() override;

    const tm::TypeDesc* GetType() const override;
    using ProxyProvider::GetType;

    // "": a subscription fired once on the next tick (the first one arms a
    // timer of period 0); "Failed" and "NotChanged": a future that never
    // fires; other names: none.
    tm::shared_ptr<tm::Future> GetEvent(const tm::TDesC8& name) override;
    // The cached provider's list once loaded; none before.
    tm::shared_ptr<tm::SceneDataIterator> GetItemsIterator(const tm::TDesC8& name) override;

    // The timer's callback: loaded, the timer stopped, the subscribers fired with this wrapper.
    void OnReady();

    bool IsLoaded() const noexcept { return m_Loaded != 0; }

private:
    tm::shared_ptr<tm::ITimerManager> m_Timers;
    tm::EventsHolder m_LoadedEvent;
    tm::shared_ptr<tm::CyclicTimer> m_Timer;
    int32_t m_Loaded = 0;
};
TM_TYPE_NAME("class orb::CachedWebRequest", CachedWebRequest)

}  // namespace mirel::orb
