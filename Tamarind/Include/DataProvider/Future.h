#pragma once
// Events of data sources. A subscriber asks a data source for an event by name
// (GetEvent) and receives a tm::Future, which it keeps to stay subscribed and
// into which it puts its callback. The publisher keeps only weak pointers to
// its futures in a tm::EventsHolder and fires the event by calling every live
// future's callback, newest first. Dropping a tracked future removes it from
// its holder at once; the holder can run a functor when its last tracked
// subscriber has gone (a provider uses that to stop loading). A
// tm::TripleRequestHandle keeps a request provider together with its failure
// and success subscriptions.
//
//     m_Loaded = tm::SubscribeProviderEvent(provider,
//         tm::MakeWeakMemberFunction<void, tm::shared_ptr<tm::SceneDataProvider>>(this, &List::OnLoaded), "");
//
// Main thread only: counts are plain.

#include "Core/Function.h"
#include "Core/Functor.h"
#include "Core/Referenced.h"
#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "DataProvider/DataSource.h"

#include <list>

namespace mirel::tm {

class SceneDataProvider;
class EventsHolder;

// One subscription. Its callback is called on the main thread by the
// publisher's Fire, with the provider the event is about.
class Future : public Referenced {
public:
    Future() = default;
    Future(const Future&) = delete;
    Future& operator=(const Future&) = delete;
    // Ends the subscription: a tracked future leaves its holder's list.
    ~Future() override;

    WeakSelfHolder& GetWeakSelfHolder() const { return m_WeakSelf; }

    void SetCallback(ProviderFunction callback) { m_Callback = std::move(callback); }
    const ProviderFunction& GetCallback() const { return m_Callback; }
    bool IsTracked() const { return bool(m_Release); }

private:
    friend class EventsHolder;

    mutable WeakSelfHolder m_WeakSelf;
    ProviderFunction m_Callback;
    Functor m_Release;  // removes the future from its holder; null for an untracked future
};
TM_TYPE_NAME("class tm::Future", Future)

// The publisher's side: weak pointers to its futures, newest first. Providers
// embed holders as members; a holder is never kept alive by its futures.
class EventsHolder : public Referenced {
public:
    EventsHolder() = default;
    // The copy reaches the same futures and shares the on-empty functor.
    EventsHolder(const EventsHolder& other);
    EventsHolder& operator=(const EventsHolder&) = delete;
    ~EventsHolder() override;

    WeakSelfHolder& GetWeakSelfHolder() const { return m_WeakSelf; }

    // A new future for the caller (no callback), inserted at the front.
    shared_ptr<Future> CreateFuture();
    // The same; dropping it removes its entry at once and, when it was the
    // last entry, runs the on-empty functor.
    shared_ptr<Future> CreateTrackedFuture();

    // Calls the callback of every live future, newest first, with the
    // argument; futures that died are swept out first. Futures subscribed by
    // a callback are not called by this Fire. A subscriber may drop its own or
    // other futures, or the holder itself, from inside its callback. An
    // exception from a callback passes out, leaving the rest uncalled.
    void Fire(shared_ptr<SceneDataProvider> argument);

    // Runs on the main thread, from inside the last tracked future's destructor.
    void SetOnEmpty(Functor onEmpty) { m_OnEmpty = std::move(onEmpty); }
    const Functor& GetOnEmpty() const { return m_OnEmpty; }

    // Entries in the list, dead ones not yet swept included.
    int32_t GetCount() const { return int32_t(m_Futures.size()); }

    using Position = std::list<weak_ptr<Future>>::iterator;
    // Unlinks the entry; when that empties the list, runs the on-empty functor.
    void RemoveFuture(Position position);

private:
    mutable WeakSelfHolder m_WeakSelf;
    std::list<weak_ptr<Future>> m_Futures;
    Functor m_OnEmpty;
};
TM_TYPE_NAME("class tm::EventsHolder", EventsHolder)

// Subscribes `callback` to the event at `path` (DataSource::FindEvent) and
// returns the future; null when there is no such event, or the callback or the
// source is null.
shared_ptr<Future> SubscribeEvent(DataSource* source, ProviderFunction callback, const TDesC8& path);

// The same on a provider (null gives null). When that gives no future and the
// callback is not null, the callback is called once, at once, with the
// provider: a provider without that event counts as already finished.
shared_ptr<Future> SubscribeProviderEvent(const shared_ptr<SceneDataProvider>& provider, ProviderFunction callback,
                                          const TDesC8& path);

// One shared future that belongs to no holder and never fires, for data
// sources that must hand out a future for an event that never comes.
shared_ptr<Future> DummyFuture();

// A request as one handle: a provider (or request) and its two
// subscriptions. Releasing the handle ends both subscriptions, then releases
// the provider; a process nobody else holds goes with it, cancelling what it
// had pending. Callers keep it in a member and release it in the callback:
//
//     m_Pending = tm::TripleRequestHandle::Create(process, onDone, onFailed);
//
// Main thread only.
class TripleRequestHandle : public Referenced {
public:
    using ConstProviderFunction = Function<void, const shared_ptr<SceneDataProvider>&>;

    TripleRequestHandle(shared_ptr<Referenced> request, shared_ptr<Referenced> first, shared_ptr<Referenced> second);
    // The subscriptions go before the request.
    ~TripleRequestHandle() override;

    // Subscribes `failure` (`success` when it is null) to the provider's
    // "Failed", then `success` to its unnamed event, which starts an idle
    // request provider: a provider that fails at once is still heard. Both
    // go through SubscribeProviderEvent, so a provider lacking an event has
    // that function called at once with it. Null when neither subscription
    // was made.
    static shared_ptr<TripleRequestHandle> Create(shared_ptr<SceneDataProvider> provider, ProviderFunction success,
                                                  ProviderFunction failure);
    // The same for functions that take the provider by constant reference.
    static shared_ptr<TripleRequestHandle> Create(const shared_ptr<SceneDataProvider>& provider,
                                                  const ConstProviderFunction& success,
                                                  const ConstProviderFunction& failure);

    const shared_ptr<Referenced>& GetRequest() const noexcept { return m_Request; }

private:
    shared_ptr<Referenced> m_Request;
    shared_ptr<Referenced> m_First;
    shared_ptr<Referenced> m_Second;
};
TM_TYPE_NAME("class tm::TripleRequestHandle", TripleRequestHandle)

// A handle that keeps the three objects alive until it is released.
shared_ptr<TripleRequestHandle> MakeTripleRequestHandle(shared_ptr<Referenced> request, shared_ptr<Referenced> first,
                                                        shared_ptr<Referenced> second);

}  // namespace mirel::tm
