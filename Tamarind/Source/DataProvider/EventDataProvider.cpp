/*
 * Keeps a map of named events, each with its own holder of futures. Subscribers take a tracked
 * future through GetEvent, and FireEvent hands an argument to the futures under that name. Names
 * must be added beforehand, since neither call creates an entry.
 */
#include "DataProvider/EventDataProvider.h"

namespace mirel::tm::data_provider {

EventDataProvider::EventDataProvider(std::initializer_list<TDesC8> names) {
    for (const TDesC8& name : names) AddEvent(name);
}

EventDataProvider::~EventDataProvider() = default;

void EventDataProvider::AddEvent(const TDesC8& name) {
    // Adding a known name again keeps its holder, and so its subscribers.
    if (m_Events.find(name) == m_Events.end()) m_Events.try_emplace(CStringA(name));
}

bool EventDataProvider::HasEvent(const TDesC8& name) const { return m_Events.find(name) != m_Events.end(); }

void EventDataProvider::FireEvent(const TDesC8& name, shared_ptr<SceneDataProvider> argument) {
    const auto it = m_Events.find(name);
    if (it == m_Events.end() || it->second.GetCount() == 0) return;
    it->second.Fire(std::move(argument));
}

shared_ptr<Future> EventDataProvider::GetEvent(const TDesC8& name) {
    const auto it = m_Events.find(name);
    return it == m_Events.end() ? nullptr : it->second.CreateTrackedFuture();
}

const TypeDesc* EventDataProvider::GetType() const { return TypeOf<EventDataProvider>(); }

}  // namespace mirel::tm::data_provider
