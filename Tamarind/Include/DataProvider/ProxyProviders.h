#pragma once
// Small data sources that wrap or combine others:
// - tm::ProxyProvider<H>: forwards everything to a target (GetVec4 excepted);
//   tm::ProxyProviderWithType<H> answers its own type name; tm::EmptyEventDataProvider<H>
//   answers no events. H is the target's holder: tm::shared_ptr<tm::SceneDataProvider>
//   or another counted data source such as tm::shared_ptr<tm::Component> (held
//   strongly), or tm::weak_ptr<tm::DataSource> (answers nothing once it is gone).
// - tm::MixProvider: asks a primary, then a secondary provider; "primary" and
//   "secondary" name the two.
// - tm::PairDataSources: a plain data source over two weakly held ones, first then second.
// - tm::MixDataSource: a plain data source that sends names beginning with its
//   prefix and ':' to one data source and every other name to another.
// - tm::MixRequestProvider<tm::SceneDataProvider>: the base of providers that
//   load on the first subscription to their unnamed event and stop when the
//   last subscriber leaves.
//
// A member that is null or gone counts as absent: it is never asked.
// Main thread only.

#include "Core/Referenced.h"
#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "Core/Types.h"
#include "DataProvider/DataSource.h"
#include "DataProvider/ForwardingDataSource.h"
#include "DataProvider/Future.h"
#include "DataProvider/SceneDataProvider.h"

#include <cstdint>
#include <type_traits>

namespace mirel::tm {

namespace tm_private {

// The data source behind a proxy's holder, or null.
inline DataSource* ProxyTarget(const shared_ptr<SceneDataProvider>& holder) noexcept { return holder.get(); }
inline DataSource* ProxyTarget(const weak_ptr<DataSource>& holder) noexcept { return holder.get(); }
// Any other data source held strongly (a component).
template <class T>
    requires std::is_base_of_v<DataSource, T>
DataSource* ProxyTarget(const shared_ptr<T>& holder) noexcept {
    return holder.get();
}

}  // namespace tm_private

template <class H>
class ProxyProvider : public ForwardingDataSource<SceneDataProvider> {
public:
    ProxyProvider() = default;
    explicit ProxyProvider(H target) : m_Target(std::move(target)) {}
    // A copy shares the target.
    ProxyProvider(const ProxyProvider&) = default;

    TDesC8 GetClassName() const override { return "ProxyProvider"; }
    const TypeDesc* GetType() const override { return TypeOf<ProxyProvider>(); }
    using ForwardingDataSource::GetType;

    // Not forwarded: a proxy answers no 4-component vectors.
    bool GetVec4(const TDesC8&, TVec4<float>&) override { return false; }
    using DataSource::GetVec4;

    const H& GetTarget() const { return m_Target; }
    void SetTarget(H target) { m_Target = std::move(target); }

protected:
    DataSource* Target() const { return tm_private::ProxyTarget(m_Target); }
    Sources PickSources(TDesC8&) override { return {Target()}; }

    H m_Target{};
};

template <NamedType H>
const char* TmTypeName(TypeTag<ProxyProvider<H>>*) {
    return tm_private::TemplateTypeName("class tm::ProxyProvider", tm_private::TypeNameOf<H>());
}

// A proxy that answers its own type name.
template <class H>
class ProxyProviderWithType : public ProxyProvider<H> {
public:
    ProxyProviderWithType() = default;
    ProxyProviderWithType(H target, const TDesC8& type) : ProxyProvider<H>(std::move(target)), m_TypeName(type) {}

    // Its own record, so that a copy made through it keeps the type name.
    const TypeDesc* GetType() const override { return TypeOf<ProxyProviderWithType>(); }
    TDesC8 GetType() override { return m_TypeName; }

    CStringA m_TypeName;
};

template <NamedType H>
const char* TmTypeName(TypeTag<ProxyProviderWithType<H>>*) {
    return tm_private::TemplateTypeName("class tm::ProxyProviderWithType", tm_private::TypeNameOf<H>());
}

// A proxy that answers no events.
template <class H>
class EmptyEventDataProvider : public ProxyProvider<H> {
public:
    EmptyEventDataProvider() = default;
    explicit EmptyEventDataProvider(H target) : ProxyProvider<H>(std::move(target)) {}

    const TypeDesc* GetType() const override { return TypeOf<EmptyEventDataProvider>(); }
    using ProxyProvider<H>::GetType;
    shared_ptr<Future> GetEvent(const TDesC8&) override { return nullptr; }
};

template <NamedType H>
const char* TmTypeName(TypeTag<EmptyEventDataProvider<H>>*) {
    return tm_private::TemplateTypeName("class tm::EmptyEventDataProvider", tm_private::TypeNameOf<H>());
}

// Asks the primary, then the secondary provider; a null one is passed over.
class MixProvider : public ForwardingDataSource<SceneDataProvider> {
public:
    MixProvider() = default;
    MixProvider(shared_ptr<SceneDataProvider> primary, shared_ptr<SceneDataProvider> secondary)
        : m_Primary(std::move(primary)), m_Secondary(std::move(secondary)) {}
    MixProvider(const MixProvider&) = default;
    ~MixProvider() override;

    TDesC8 GetClassName() const override { return "MixProvider"; }
    const TypeDesc* GetType() const override;

    // The own type name when set, else the primary's.
    TDesC8 GetType() override;
    // "primary" and "secondary" name the two; any other name asks both.
    shared_ptr<SceneDataProvider> GetItem(const TDesC8& name) override;
    // Windows are not mixed.
    shared_ptr<SceneDataWindow> CreateDataWindow(const TDesC8& name) override;

    shared_ptr<SceneDataProvider> m_Primary;
    shared_ptr<SceneDataProvider> m_Secondary;
    CStringA m_TypeName;

protected:
    Sources PickSources(TDesC8& name) override;
};
TM_TYPE_NAME("class tm::MixProvider", MixProvider)

// A plain data source (not counted: a member or a local) over two weakly held
// data sources: every lookup asks the first while it lives and, when that
// finds nothing, the second. Its type is the first's while the first lives.
class PairDataSources : public ForwardingDataSource<DataSource> {
public:
    PairDataSources() = default;
    PairDataSources(weak_ptr<DataSource> first, weak_ptr<DataSource> second)
        : m_First(std::move(first)), m_Second(std::move(second)) {}
    ~PairDataSources() override;

    void Set(weak_ptr<DataSource> first, weak_ptr<DataSource> second) {
        m_First = std::move(first);
        m_Second = std::move(second);
    }

    weak_ptr<DataSource> m_First;
    weak_ptr<DataSource> m_Second;

protected:
    Sources PickSources(TDesC8& name) override;
};

// A plain data source that dispatches on a name prefix: a name whose part
// before its first ':' equals the prefix goes, without that part, to the
// prefixed data source; every other name goes whole to the default one. A
// data source that is gone answers nothing. Iterators and windows are not
// answered.
class MixDataSource : public ForwardingDataSource<DataSource> {
public:
    MixDataSource() = default;
    MixDataSource(const TDesC8& prefix, weak_ptr<DataSource> prefixed, weak_ptr<DataSource> fallback)
        : m_Prefix(prefix), m_Prefixed(std::move(prefixed)), m_Default(std::move(fallback)) {}
    ~MixDataSource() override;

    TDesC8 GetType() override;
    shared_ptr<SceneDataIterator> GetItemsIterator(const TDesC8& name) override;
    shared_ptr<SceneDataWindow> CreateDataWindow(const TDesC8& name) override;

    CStringA m_Prefix;
    weak_ptr<DataSource> m_Prefixed;
    weak_ptr<DataSource> m_Default;

protected:
    // The data source that answers `name`, narrowed to what it is asked.
    Sources PickSources(TDesC8& name) override;
};

// The base of providers that load their data on demand. The first
// subscription to the unnamed event starts the request; dropping the last
// such subscription cancels it. A derived class fires m_Changed with itself
// when its data are ready (moving the state to kReady) and m_Failed when
// loading failed.
template <class Base>
class MixRequestProvider : public Base {
public:
    enum RequestState : int32_t { kNotRequested = 0, kRequested = 1, kReady = 2 };

    MixRequestProvider();
    MixRequestProvider(const TDesC8& readyType, const TDesC8& loadingType);
    // The copy reaches the same subscribers, in the same state, and cancels its own request.
    MixRequestProvider(const MixRequestProvider& other);
    ~MixRequestProvider() override;

    // Called on the main thread: by the first subscription to the unnamed
    // event, and from inside the destructor of the last such subscription.
    virtual void StartRequest() = 0;
    virtual void CancelRequest() = 0;

    // The ready type name in state kReady, else the loading type name.
    TDesC8 GetType() override;
    using Base::GetType;
    // "" subscribes to the change (starting the request on first use);
    // "Failed" to the failure; any other name gives null.
    shared_ptr<Future> GetEvent(const TDesC8& name) override;

    // Fires "Failed" with `provider`, holding this provider and the argument
    // for the call: a subscriber may drop the last reference to either.
    void FireFailed(shared_ptr<SceneDataProvider> provider);

    CStringA m_ReadyType;
    CStringA m_LoadingType;
    int32_t m_RequestState = kNotRequested;
    EventsHolder m_Changed;
    EventsHolder m_Failed;
};

extern template class MixRequestProvider<SceneDataProvider>;

}  // namespace mirel::tm
