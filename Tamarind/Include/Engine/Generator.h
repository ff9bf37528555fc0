#pragma once
// tm::Generator: the scene generator element. Here it owns its change events
// (the "OnChanged" items of its "Events" list): Start binds each event with
// the generator's data-source chain and the scene's services, Update checks
// each bound event once per frame, and the value lookup "Event:<name>"
// (GetEventValue) answers an event's last recorded value. Main thread only.

#include <cstdint>
#include <vector>

#include "Core/Referenced.h"
#include "Core/ServiceProvider.h"
#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "Core/Variant.h"
#include "DataProvider/PropertyChangeEvents.h"
#include "DataProvider/ProxyProviders.h"
#include "SceneGraph/BaseSGElement.h"
#include "Serialization/StdContainers.h"

namespace mirel::tm {

class Generator : public Behavior, public DataSource {
public:
    using Events = std::vector<shared_ptr<OnChangedEvent>>;

    // The chain asks the generator's own data-source face first, then the
    // scene's data source (set by Start).
    Generator() : m_Chain(weak_ptr<DataSource>(static_cast<DataSource*>(this)), weak_ptr<DataSource>()) {}
    // Shares the events; the copy's chain begins with the copy.
    Generator(const Generator& other)
        : Behavior(other),
          DataSource(other),
          m_Events(other.m_Events),
          m_Chain(weak_ptr<DataSource>(static_cast<DataSource*>(this)), other.m_Chain.m_Second) {}

    // Weak references to the generator go through the element's holder.
    WeakSelfHolder& GetWeakSelfHolder() const { return BaseSGElement::GetWeakSelfHolder(); }

    TDesC8 GetClassName() const override { return "Generator"; }
    const TypeDesc* GetType() const override;
    using DataSource::GetType;

    void Serialize(ISerializator& serializator) override {
        BaseSGElement::Serialize(serializator);
        ISerializator::StdContainer<Events> events(m_Events);
        serializator.ProcessArray(MakeDescriptor("Events", 0, "OnChanged"), events);
    }

    shared_ptr<BaseSGElement> Copy() override { return shared_ptr<BaseSGElement>(new Generator(*this)); }

    // Binds every event, in list order, with the chain and `services` (the
    // scene's service provider, which also gives the parent data source).
    void Start(IServiceProvider* services) override {
        DataSource* parent = services ? static_cast<DataSource*>(services->GetService(TypeOf<DataSource*>())) : nullptr;
        m_Chain.m_Second = weak_ptr<DataSource>(parent);
        for (const shared_ptr<OnChangedEvent>& event : Events(m_Events))
            if (event) event->Bind(&m_Chain, services);
    }

    // Checks every bound event with its "FirstCall". Always false.
    bool Update(PredrawParams&) override {
        for (const shared_ptr<OnChangedEvent>& event : Events(m_Events)) {
            if (!event) continue;
            if (const shared_ptr<tm_private::IOnChangedImpl> watcher = event->m_Watcher)
                watcher->Check(event->m_FirstCall != 0);
        }
        return false;
    }

    // "Event:" and an event's name: the value GetEventValue gives.
    bool GetValue(const TDesC8& name, variant& value) override {
        static constexpr TDesC8 kEvent("Event:", 6);
        return name.StartsWith(kEvent) && GetEventValue(name.Mid(kEvent.Length()), value);
    }
    using DataSource::GetValue;

    // The value the watcher of the first event of that name recorded last;
    // false when there is no such event or it is not bound.
    bool GetEventValue(const TDesC8& name, variant& value) const {
        for (const shared_ptr<OnChangedEvent>& event : m_Events) {
            if (!event || event->m_Name != name) continue;
            if (!event->m_Watcher) return false;
            value = event->m_Watcher->m_Recorded;
            return true;
        }
        return false;
    }

    Events m_Events;
    PairDataSources m_Chain;
};
TM_TYPE_NAME("class tm::Generator", Generator)

inline const TypeDesc* Generator::GetType() const { return TypeOf<Generator>(); }

}  // namespace mirel::tm
