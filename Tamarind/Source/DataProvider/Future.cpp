#include "DataProvider/Future.h"

#include "DataProvider/SceneDataProvider.h"

#include <utility>
#include <vector>

namespace mirel::tm {

namespace {

// The release functor of a tracked future: removes the future's entry from
// its holder while the holder lives. Holders are embedded in providers and
// carry no count of their own, so the holder is reached through its weak
// record without being counted.
class RemoveFutureFunctor final : public FunctorImpl {
public:
    RemoveFutureFunctor(EventsHolder* holder, EventsHolder::Position position)
        : m_Holder(holder), m_Position(position) {}

    void Call() override {
        if (EventsHolder* holder = m_Holder.get()) holder->RemoveFuture(m_Position);
    }
    bool IsValid() const override { return !m_Holder.expired(); }

private:
    weak_ptr<EventsHolder> m_Holder;
    EventsHolder::Position m_Position;
};

}  // namespace

Future::~Future() {
    // Weak pointers read null from here on, so that nothing the release
    // functor sets off (the holder's on-empty functor) reaches this future.
    if (tm_private::weak_ptr_data* record = m_WeakSelf.Peek()) record->target = nullptr;
    if (m_Release) {
        const Functor release = std::move(m_Release);
        release();
    }
}

EventsHolder::EventsHolder(const EventsHolder& other)
    : Referenced(other), m_Futures(other.m_Futures), m_OnEmpty(other.m_OnEmpty) {}

EventsHolder::~EventsHolder() {
    // Futures dropped while the members go (by whatever the on-empty functor
    // holds) must not reach this holder any more.
    if (tm_private::weak_ptr_data* record = m_WeakSelf.Peek()) record->target = nullptr;
}

shared_ptr<Future> EventsHolder::CreateFuture() {
    shared_ptr<Future> future(new Future());
    m_Futures.emplace_front(future);
    return future;
}

shared_ptr<Future> EventsHolder::CreateTrackedFuture() {
    shared_ptr<Future> future = CreateFuture();
    future->m_Release = Functor(new RemoveFutureFunctor(this, m_Futures.begin()));
    return future;
}

void EventsHolder::RemoveFuture(Position position) {
    m_Futures.erase(position);
    if (m_Futures.empty() && m_OnEmpty) {
        // A copy: the functor may drop the provider that embeds this holder.
        const Functor onEmpty = m_OnEmpty;
        onEmpty();
    }
}

void EventsHolder::Fire(shared_ptr<SceneDataProvider> argument) {
    // Dead entries go first; the callbacks then walk a snapshot, since they
    // may subscribe, drop futures (a tracked one unlinks its entry at once)
    // or destroy the holder.
    std::vector<weak_ptr<Future>> live;
    live.reserve(m_Futures.size());
    for (auto it = m_Futures.begin(); it != m_Futures.end();) {
        if (it->expired()) {
            it = m_Futures.erase(it);
        } else {
            live.push_back(*it);
            ++it;
        }
    }
    const weak_ptr<EventsHolder> self(this);
    for (const weak_ptr<Future>& entry : live) {
        // Once the holder is gone its futures are never called again.
        if (self.expired()) return;
        // Counted for the step: a callback may drop its own subscription.
        const shared_ptr<Future> future = entry.lock();
        if (!future) continue;
        const ProviderFunction callback = future->m_Callback;
        if (callback) callback(argument);
    }
}

shared_ptr<Future> SubscribeEvent(DataSource* source, ProviderFunction callback, const TDesC8& path) {
    if (!source) return nullptr;
    shared_ptr<Future> future = source->FindEvent(path);
    if (!future || !callback) return nullptr;
    future->SetCallback(std::move(callback));
    return future;
}

shared_ptr<Future> SubscribeProviderEvent(const shared_ptr<SceneDataProvider>& provider, ProviderFunction callback,
                                          const TDesC8& path) {
    shared_ptr<Future> future;
    if (provider) future = SubscribeEvent(provider.get(), callback, path);
    if (!future && callback) callback(provider);
    return future;
}

shared_ptr<Future> DummyFuture() {
    // One count that is never released: the future lives until the program ends.
    static Future* const s_Dummy = [] {
        Future* future = new Future();
        future->AddRef();
        return future;
    }();
    return share(s_Dummy);
}

TripleRequestHandle::TripleRequestHandle(shared_ptr<Referenced> request, shared_ptr<Referenced> first,
                                         shared_ptr<Referenced> second)
    : m_Request(std::move(request)), m_First(std::move(first)), m_Second(std::move(second)) {}

TripleRequestHandle::~TripleRequestHandle() {
    // Unsubscribed first, so that a provider going with the handle fires to nobody.
    m_Second.reset();
    m_First.reset();
}

shared_ptr<TripleRequestHandle> TripleRequestHandle::Create(shared_ptr<SceneDataProvider> provider,
                                                            ProviderFunction success, ProviderFunction failure) {
    // "Failed" first: subscribing to the unnamed event may start the request,
    // and a request that fails at once must find its listener in place.
    shared_ptr<Future> failed = SubscribeProviderEvent(provider, failure ? failure : success, "Failed");
    shared_ptr<Future> done = SubscribeProviderEvent(provider, success, TDesC8());
    if (!failed && !done) return nullptr;
    return MakeTripleRequestHandle(std::move(provider), std::move(failed), std::move(done));
}

shared_ptr<TripleRequestHandle> TripleRequestHandle::Create(const shared_ptr<SceneDataProvider>& provider,
                                                            const ConstProviderFunction& success,
                                                            const ConstProviderFunction& failure) {
    const auto byValue = [](const ConstProviderFunction& function) -> ProviderFunction {
        if (!function) return nullptr;
        return MakeStaticFunction<void, shared_ptr<SceneDataProvider>>(
            [function](shared_ptr<SceneDataProvider> argument) { function(argument); });
    };
    return Create(provider, byValue(success), byValue(failure));
}

shared_ptr<TripleRequestHandle> MakeTripleRequestHandle(shared_ptr<Referenced> request, shared_ptr<Referenced> first,
                                                        shared_ptr<Referenced> second) {
    return shared_ptr<TripleRequestHandle>(
        new TripleRequestHandle(std::move(request), std::move(first), std::move(second)));
}

}  // namespace mirel::tm
