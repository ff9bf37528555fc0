// The usage examples of the DataProvider headers, copied from their comments
// as written. Each sits in a function whose parameters stand for the
// example's placeholders (a member of a stand-in class where the example uses
// "this"). The test build compiles them, so an example that drifts from the
// code fails the build; they never run.

#include "Core/CyclicTimer.h"
#include "DataProvider/CalculatorService.h"
#include "DataProvider/DataProviderCache.h"
#include "DataProvider/DataSource.h"
#include "DataProvider/EventDataProvider.h"
#include "DataProvider/ForwardingDataSource.h"
#include "DataProvider/Future.h"
#include "DataProvider/GroupingArray.h"
#include "DataProvider/JsonProvider.h"
#include "DataProvider/MixRequestProviderImpl.h"
#include "DataProvider/ProviderComparators.h"
#include "DataProvider/SceneDataProvider.h"
#include "DataProvider/ValueProvider.h"
#include "Protocols/Absolute/WebServiceRequestProvider.h"
#include "Serialization/Json.h"

namespace mirel::examples {

// DataProvider/CalculatorService.h
tm::variant& PhoneParse(tm::variant& result, const tm::variant* arguments, int count);

void CalculatorServiceExample(tm::CalculatorService* service) {
    service->RegisterValueFunction("PhoneParse", &PhoneParse);
}

// DataProvider/DataProviderCache.h
void DataProviderCacheExample(tm::shared_ptr<tm::ITimerManager> timers, const tm::TDesC8& url,
                              tm::shared_ptr<tm::SceneDataProvider> provider,
                              tm::shared_ptr<tm::CacheParameters> parameters) {
    tm::shared_ptr<tm::DataProviderCache> cache(new tm::DataProviderCache(timers));
    cache->Put(url, tm::shared_ptr<tm::CacheItem>(new tm::CacheItem(provider, parameters)));
    if (tm::shared_ptr<tm::SceneDataProvider> hit = cache->Get(url)) {
        // the provider cached under url
    }
}

// DataProvider/DataSource.h
void DataSourceExample(tm::DataSource& menu) {
    int32_t size = 0;
    if (menu.FindInt("$top:List:Size", size)) {
        // size is the list's size
    }
}

// DataProvider/EventDataProvider.h
void EventDataProviderExample(tm::shared_ptr<tm::SceneDataProvider> self) {
    tm::data_provider::EventDataProvider events{"OnTimeout", "OnFound"};
    tm::shared_ptr<tm::Future> f = events.GetEvent("OnTimeout");  // null for an undeclared name
    events.FireEvent("OnTimeout", self);
}

// DataProvider/ForwardingDataSource.h
class Fallback : public tm::ForwardingDataSource<tm::DataSource> {
    Sources PickSources(tm::TDesC8&) override { return {m_First.get(), m_Second.get()}; }
    tm::shared_ptr<tm::DataSource> m_First, m_Second;
};

// DataProvider/Future.h
class List : public tm::WeakReferenced {
public:
    void OnLoaded(tm::shared_ptr<tm::SceneDataProvider> provider);
    void FutureExample(const tm::shared_ptr<tm::SceneDataProvider>& provider);

private:
    tm::shared_ptr<tm::Future> m_Loaded;
};

void List::FutureExample(const tm::shared_ptr<tm::SceneDataProvider>& provider) {
    m_Loaded = tm::SubscribeProviderEvent(provider,
        tm::MakeWeakMemberFunction<void, tm::shared_ptr<tm::SceneDataProvider>>(this, &List::OnLoaded), "");
}

class Request : public tm::WeakReferenced {
public:
    void TripleRequestHandleExample(const tm::shared_ptr<tm::SceneDataProvider>& process, tm::ProviderFunction onDone,
                                    tm::ProviderFunction onFailed) {
        m_Pending = tm::TripleRequestHandle::Create(process, onDone, onFailed);
    }

private:
    tm::shared_ptr<tm::TripleRequestHandle> m_Pending;
};

// DataProvider/GroupingArray.h
void GroupingArrayExample(tm::shared_ptr<tm::SceneDataProvider> monday9am,
                          tm::shared_ptr<tm::SceneDataProvider> monday8pm) {
    tm::shared_ptr<tm::data_provider::GroupingArray> days = tm::data_provider::GroupingArray::Create();
    days->m_Elements.push_back(tm::data_provider::GroupingArray::MakeFirstGroupElement(monday9am));  // "Cast.First"
    days->m_Elements.push_back(monday8pm);  // "Cast"
    days->RemoveByIndex(0);  // monday8pm now reads "Cast.First"
}

// DataProvider/JsonProvider.h
void JsonProviderExample(tm::shared_ptr<json::JsonParser> parser, tm::CStringA& name, int32_t& number,
                         tm::shared_ptr<tm::SceneDataProvider> images) {
    tm::shared_ptr<tm::data_provider::JsonProvider> channel(new tm::data_provider::JsonProvider(parser->GetRoot()));
    channel->GetType();                     // "TvChannel" for "object": "tv_channel"
    channel->FindStringId("name", name);    // a string member
    channel->FindInt("number", number);     // an integer, true (1), false or null (0)
    channel->FindItemsIterator("images");   // an array member
    images->GetItemsIterator("type.logo");  // the items whose "type" is "logo"
}

// DataProvider/ValueProvider.h
void ValueProviderExample() {
    auto day = tm::make_shared<tm::data_provider::ValueProvider>(tm::variant(int64_t(1700000000)));
    tm::CStringA text;
    day->GetStringId("Value", text);  // "1700000000"
}

// DataProvider/ProviderComparators.h
void ProviderComparatorsExample(const tm::shared_ptr<tm::SceneDataProvider>& shown,
                                const tm::shared_ptr<tm::SceneDataProvider>& loaded) {
    tm::shared_ptr<tm::IProviderComparator> same = tm::CreateProviderComparator("id");
    if (same && same->Compare(shown, loaded, "Items")) {
        // nothing to redraw
    }
}

// DataProvider/SceneDataProvider.h
class Counter : public tm::SerializableToDataSource<Counter> {
public:
    Counter* GetSerializedObject() override { return this; }
    tm::TDesC8 GetClassName() const override { return "Counter"; }
    const tm::TypeDesc* GetType() const override;  // tm::TypeOf<Counter>()
    void Serialize(tm::ISerializator& s) override;  // "Name", "Number"
    using tm::DataSource::GetType;
    tm::CStringA m_Name;
    int32_t m_Number = 0;
};
TM_TYPE_NAME("class Counter", Counter)

}  // namespace mirel::examples

// DataProvider/MixRequestProviderImpl.h
// At file scope, as an explicit instantiation must be; it repeats the request
// providers' own, which is harmless only because this object is never linked.
template class mirel::tm::MixRequestProvider<mirel::orb::WebServiceRequestProvider>;
