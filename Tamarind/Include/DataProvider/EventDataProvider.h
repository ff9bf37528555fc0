#pragma once
// tm::data_provider::EventDataProvider: a set of named events that a provider
// embeds to offer them by name. Each declared name has its own event holder;
// GetEvent subscribes to a declared name only, and FireEvent tells the
// subscribers of one event.
//
//     tm::data_provider::EventDataProvider events{"OnTimeout", "OnFound"};
//     tm::shared_ptr<tm::Future> f = events.GetEvent("OnTimeout");  // null for an undeclared name
//     events.FireEvent("OnTimeout", self);
//
// Main thread only.

#include "Core/Referenced.h"
#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "DataProvider/Future.h"
#include "DataProvider/SceneDataProvider.h"

#include <initializer_list>
#include <map>

namespace mirel::tm::data_provider {

class EventDataProvider : public SceneDataProvider {
public:
    EventDataProvider() = default;
    // One event per name; a repeated name declares it once.
    EventDataProvider(std::initializer_list<TDesC8> names);
    // The copy's holders reach the same subscribers as the original's.
    EventDataProvider(const EventDataProvider& other) = default;
    ~EventDataProvider() override;

    // Declares an event; a declared one keeps its subscribers.
    void AddEvent(const TDesC8& name);
    bool HasEvent(const TDesC8& name) const;

    // Fires the named event with `argument` (may be null) when it is declared
    // and has subscribers; otherwise nothing happens.
    void FireEvent(const TDesC8& name, shared_ptr<SceneDataProvider> argument);

    // A new subscription to a declared event; null for any other name.
    shared_ptr<Future> GetEvent(const TDesC8& name) override;

    TDesC8 GetClassName() const override { return "EventDataProvider"; }
    const TypeDesc* GetType() const override;
    using DataSource::GetType;

private:
    struct Less {
        using is_transparent = void;
        bool operator()(const TDesC8& a, const TDesC8& b) const noexcept { return a < b; }
    };
    std::map<CStringA, EventsHolder, Less> m_Events;
};
TM_TYPE_NAME("class tm::data_provider::EventDataProvider", EventDataProvider)

}  // namespace mirel::tm::data_provider
