#pragma once
// Small data sources that wrap or combine others:
// - tm::ProxyProvider<H>: forwards everything to a target (GetVec4 excepted);
//   tm::ProxyProviderWithType<H> answers its own type name; tm::EmptyEventDataProvider<H>
//   answers no events. H is the target's holder: tm::shared_ptr<tm::SceneDataProvider>
//   (held strongly) or tm::weak_ptr<tm::DataSource> (answers nothing once it is gone).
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

#include <cstdint>

#include "Core/Referenced.h"
#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "Core/Types.h"
#include "DataProvider/DataSource.h"
#include "DataProvider/Future.h"
#include "DataProvider/SceneDataProvider.h"

namespace mirel::tm {

namespace tm_private {

// The data source behind a proxy's holder, or null.
inline DataSource* ProxyTarget(const shared_ptr<SceneDataProvider>& holder) noexcept { return holder.get(); }
inline DataSource* ProxyTarget(const weak_ptr<DataSource>& holder) noexcept { return holder.get(); }

}  // namespace tm_private

template <class H>
class ProxyProvider : public SceneDataProvider {
public:
    ProxyProvider() = default;
    explicit ProxyProvider(H target) : m_Target(std::move(target)) {}
    // A copy shares the target.
    ProxyProvider(const ProxyProvider&) = default;

    TDesC8 GetClassName() const override { return "ProxyProvider"; }
    const TypeDesc* GetType() const override { return TypeOf<ProxyProvider>(); }

    TDesC8 GetType() override {
        DataSource* target = Target();
        return target ? target->GetType() : TDesC8();
    }
    shared_ptr<SceneDataProvider> GetItem(const TDesC8& name) override {
        DataSource* target = Target();
        return target ? target->GetItem(name) : nullptr;
    }
    Functor GetFunctor(const TDesC8& name) override {
        DataSource* target = Target();
        return target ? target->GetFunctor(name) : nullptr;
    }
    ProviderFunction GetFunction(const TDesC8& name) override {
        DataSource* target = Target();
        return target ? target->GetFunction(name) : nullptr;
    }
    shared_ptr<Future> GetEvent(const TDesC8& name) override {
        DataSource* target = Target();
        return target ? target->GetEvent(name) : nullptr;
    }
    shared_ptr<SceneDataIterator> GetItemsIterator(const TDesC8& name) override {
        DataSource* target = Target();
        return target ? target->GetItemsIterator(name) : nullptr;
    }
    shared_ptr<SceneDataWindow> CreateDataWindow(const TDesC8& name) override {
        DataSource* target = Target();
        return target ? target->CreateDataWindow(name) : nullptr;
    }
    shared_ptr<Referenced> GetObject(const TDesC8& name, IServiceProvider* services, const TypeDesc* type) override {
        DataSource* target = Target();
        return target ? target->GetObject(name, services, type) : nullptr;
    }
    bool GetStringId(const TDesC8& name, CStringA& value) override {
        return Forward(&DataSource::GetStringId, name, value);
    }
    bool GetString(const TDesC8& name, CString& value) override { return Forward(&DataSource::GetString, name, value); }
    bool GetInt(const TDesC8& name, int32_t& value) override { return Forward(&DataSource::GetInt, name, value); }
    bool GetReal(const TDesC8& name, float& value) override { return Forward(&DataSource::GetReal, name, value); }
    bool GetVec2(const TDesC8& name, TVec2<float>& value) override {
        return Forward(&DataSource::GetVec2, name, value);
    }
    bool GetVec3(const TDesC8& name, TVec3<float>& value) override {
        return Forward(&DataSource::GetVec3, name, value);
    }
    // Not forwarded: a proxy answers no 4-component vectors.
    bool GetVec4(const TDesC8&, TVec4<float>&) override { return false; }
    bool GetRect(const TDesC8& name, TBox2D<int32_t>& value) override {
        return Forward(&DataSource::GetRect, name, value);
    }
    bool GetMatrix(const TDesC8& name, TMatrix4<float>& value) override {
        return Forward(&DataSource::GetMatrix, name, value);
    }
    bool GetColor(const TDesC8& name, Color& value) override { return Forward(&DataSource::GetColor, name, value); }
    bool GetValue(const TDesC8& name, variant& value) override { return Forward(&DataSource::GetValue, name, value); }
    using DataSource::GetInt;
    using DataSource::GetReal;
    using DataSource::GetString;
    using DataSource::GetStringId;
    using DataSource::GetValue;
    using DataSource::GetVec4;

    const H& GetTarget() const { return m_Target; }
    void SetTarget(H target) { m_Target = std::move(target); }

protected:
    DataSource* Target() const { return tm_private::ProxyTarget(m_Target); }

    H m_Target{};

private:
    template <class V>
    bool Forward(bool (DataSource::*get)(const TDesC8&, V&), const TDesC8& name, V& value) {
        DataSource* target = Target();
        return target && (target->*get)(name, value);
    }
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
class MixProvider : public SceneDataProvider {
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
    Functor GetFunctor(const TDesC8& name) override;
    ProviderFunction GetFunction(const TDesC8& name) override;
    shared_ptr<Future> GetEvent(const TDesC8& name) override;
    shared_ptr<SceneDataIterator> GetItemsIterator(const TDesC8& name) override;
    // Windows are not mixed.
    shared_ptr<SceneDataWindow> CreateDataWindow(const TDesC8& name) override;
    shared_ptr<Referenced> GetObject(const TDesC8& name, IServiceProvider* services, const TypeDesc* type) override;
    bool GetStringId(const TDesC8& name, CStringA& value) override;
    bool GetString(const TDesC8& name, CString& value) override;
    bool GetInt(const TDesC8& name, int32_t& value) override;
    bool GetReal(const TDesC8& name, float& value) override;
    bool GetVec2(const TDesC8& name, TVec2<float>& value) override;
    bool GetVec3(const TDesC8& name, TVec3<float>& value) override;
    bool GetVec4(const TDesC8& name, TVec4<float>& value) override;
    bool GetRect(const TDesC8& name, TBox2D<int32_t>& value) override;
    bool GetMatrix(const TDesC8& name, TMatrix4<float>& value) override;
    bool GetColor(const TDesC8& name, Color& value) override;
    bool GetValue(const TDesC8& name, variant& value) override;
    using DataSource::GetInt;
    using DataSource::GetReal;
    using DataSource::GetString;
    using DataSource::GetStringId;
    using DataSource::GetValue;
    using DataSource::GetVec4;

    shared_ptr<SceneDataProvider> m_Primary;
    shared_ptr<SceneDataProvider> m_Secondary;
    CStringA m_TypeName;
};
TM_TYPE_NAME("class tm::MixProvider", MixProvider)

// A plain data source (not counted: a member or a local) over two weakly held
// data sources: every lookup asks the first while it lives and, when that
// finds nothing, the second.
class PairDataSources : public DataSource {
public:
    PairDataSources() = default;
    PairDataSources(weak_ptr<DataSource> first, weak_ptr<DataSource> second)
        : m_First(std::move(first)), m_Second(std::move(second)) {}
    ~PairDataSources() override;

    void Set(weak_ptr<DataSource> first, weak_ptr<DataSource> second) {
        m_First = std::move(first);
        m_Second = std::move(second);
    }

    // The first's type while the first lives, else the second's.
    TDesC8 GetType() override;
    shared_ptr<SceneDataProvider> GetItem(const TDesC8& name) override;
    Functor GetFunctor(const TDesC8& name) override;
    ProviderFunction GetFunction(const TDesC8& name) override;
    shared_ptr<Future> GetEvent(const TDesC8& name) override;
    shared_ptr<SceneDataIterator> GetItemsIterator(const TDesC8& name) override;
    shared_ptr<SceneDataWindow> CreateDataWindow(const TDesC8& name) override;
    shared_ptr<Referenced> GetObject(const TDesC8& name, IServiceProvider* services, const TypeDesc* type) override;
    bool GetStringId(const TDesC8& name, CStringA& value) override;
    bool GetString(const TDesC8& name, CString& value) override;
    bool GetInt(const TDesC8& name, int32_t& value) override;
    bool GetReal(const TDesC8& name, float& value) override;
    bool GetVec2(const TDesC8& name, TVec2<float>& value) override;
    bool GetVec3(const TDesC8& name, TVec3<float>& value) override;
    bool GetVec4(const TDesC8& name, TVec4<float>& value) override;
    bool GetRect(const TDesC8& name, TBox2D<int32_t>& value) override;
    bool GetMatrix(const TDesC8& name, TMatrix4<float>& value) override;
    bool GetColor(const TDesC8& name, Color& value) override;
    bool GetValue(const TDesC8& name, variant& value) override;
    using DataSource::GetInt;
    using DataSource::GetReal;
    using DataSource::GetString;
    using DataSource::GetStringId;
    using DataSource::GetValue;
    using DataSource::GetVec4;

    weak_ptr<DataSource> m_First;
    weak_ptr<DataSource> m_Second;
};

// A plain data source that dispatches on a name prefix: a name whose part
// before its first ':' equals the prefix goes, without that part, to the
// prefixed data source; every other name goes whole to the default one. A
// data source that is gone answers nothing. Iterators and windows are not
// answered.
class MixDataSource : public DataSource {
public:
    MixDataSource() = default;
    MixDataSource(const TDesC8& prefix, weak_ptr<DataSource> prefixed, weak_ptr<DataSource> fallback)
        : m_Prefix(prefix), m_Prefixed(std::move(prefixed)), m_Default(std::move(fallback)) {}
    ~MixDataSource() override;

    TDesC8 GetType() override;
    shared_ptr<SceneDataProvider> GetItem(const TDesC8& name) override;
    Functor GetFunctor(const TDesC8& name) override;
    ProviderFunction GetFunction(const TDesC8& name) override;
    shared_ptr<Future> GetEvent(const TDesC8& name) override;
    shared_ptr<SceneDataIterator> GetItemsIterator(const TDesC8& name) override;
    shared_ptr<SceneDataWindow> CreateDataWindow(const TDesC8& name) override;
    shared_ptr<Referenced> GetObject(const TDesC8& name, IServiceProvider* services, const TypeDesc* type) override;
    bool GetStringId(const TDesC8& name, CStringA& value) override;
    bool GetString(const TDesC8& name, CString& value) override;
    bool GetInt(const TDesC8& name, int32_t& value) override;
    bool GetReal(const TDesC8& name, float& value) override;
    bool GetVec2(const TDesC8& name, TVec2<float>& value) override;
    bool GetVec3(const TDesC8& name, TVec3<float>& value) override;
    bool GetVec4(const TDesC8& name, TVec4<float>& value) override;
    bool GetRect(const TDesC8& name, TBox2D<int32_t>& value) override;
    bool GetMatrix(const TDesC8& name, TMatrix4<float>& value) override;
    bool GetColor(const TDesC8& name, Color& value) override;
    bool GetValue(const TDesC8& name, variant& value) override;
    using DataSource::GetInt;
    using DataSource::GetReal;
    using DataSource::GetString;
    using DataSource::GetStringId;
    using DataSource::GetValue;
    using DataSource::GetVec4;

    CStringA m_Prefix;
    weak_ptr<DataSource> m_Prefixed;
    weak_ptr<DataSource> m_Default;

private:
    // The data source that answers `name` and the name it is asked with; null when it is gone.
    DataSource* Route(const TDesC8& name, TDesC8& asked) const;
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

    CStringA m_ReadyType;
    CStringA m_LoadingType;
    int32_t m_RequestState = kNotRequested;
    EventsHolder m_Changed;
    EventsHolder m_Failed;
};

extern template class MixRequestProvider<SceneDataProvider>;

}  // namespace mirel::tm
