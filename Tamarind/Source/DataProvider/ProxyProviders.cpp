#include "DataProvider/ProxyProviders.h"

#include "Core/TextView.h"
#include "Core/Variant.h"

namespace mirel::tm {

namespace {

// The first answer of the two sources that gives one; a null source is passed over.
template <class V>
bool FirstAnswer(DataSource* first, DataSource* second, bool (DataSource::*get)(const TDesC8&, V&), const TDesC8& name,
                 V& value) {
    if (first && (first->*get)(name, value)) return true;
    return second && (second->*get)(name, value);
}

template <class R, class... A>
R FirstAnswer(DataSource* first, DataSource* second, R (DataSource::*get)(const TDesC8&, A...), const TDesC8& name,
              A... args) {
    if (first) {
        R result = (first->*get)(name, args...);
        if (result) return result;
    }
    if (second) return (second->*get)(name, args...);
    return R();
}

constexpr TDesC8 kPrimary("primary", 7);
constexpr TDesC8 kSecondary("secondary", 9);

}  // namespace

// ---- MixProvider ----

MixProvider::~MixProvider() = default;

const TypeDesc* MixProvider::GetType() const { return TypeOf<MixProvider>(); }

TDesC8 MixProvider::GetType() {
    if (!m_TypeName.IsEmpty()) return m_TypeName;
    if (m_Primary) return m_Primary->GetType();
    if (m_Secondary) return m_Secondary->GetType();
    return TDesC8();
}

shared_ptr<SceneDataProvider> MixProvider::GetItem(const TDesC8& name) {
    if (name == kPrimary) return m_Primary;
    if (name == kSecondary) return m_Secondary;
    return FirstAnswer(m_Primary.get(), m_Secondary.get(), &DataSource::GetItem, name);
}

Functor MixProvider::GetFunctor(const TDesC8& name) {
    return FirstAnswer(m_Primary.get(), m_Secondary.get(), &DataSource::GetFunctor, name);
}

ProviderFunction MixProvider::GetFunction(const TDesC8& name) {
    return FirstAnswer(m_Primary.get(), m_Secondary.get(), &DataSource::GetFunction, name);
}

shared_ptr<Future> MixProvider::GetEvent(const TDesC8& name) {
    return FirstAnswer(m_Primary.get(), m_Secondary.get(), &DataSource::GetEvent, name);
}

shared_ptr<SceneDataIterator> MixProvider::GetItemsIterator(const TDesC8& name) {
    return FirstAnswer(m_Primary.get(), m_Secondary.get(), &DataSource::GetItemsIterator, name);
}

shared_ptr<SceneDataWindow> MixProvider::CreateDataWindow(const TDesC8&) { return nullptr; }

shared_ptr<Referenced> MixProvider::GetObject(const TDesC8& name, IServiceProvider* services, const TypeDesc* type) {
    return FirstAnswer<shared_ptr<Referenced>, IServiceProvider*, const TypeDesc*>(
        m_Primary.get(), m_Secondary.get(), &DataSource::GetObject, name, services, type);
}

#define MIREL_MIX_GETTER(Name, Type)                                                            \
    bool MixProvider::Name(const TDesC8& name, Type& value) {                                   \
        return FirstAnswer(m_Primary.get(), m_Secondary.get(), &DataSource::Name, name, value); \
    }
MIREL_MIX_GETTER(GetStringId, CStringA)
MIREL_MIX_GETTER(GetString, CString)
MIREL_MIX_GETTER(GetInt, int32_t)
MIREL_MIX_GETTER(GetReal, float)
MIREL_MIX_GETTER(GetVec2, TVec2<float>)
MIREL_MIX_GETTER(GetVec3, TVec3<float>)
MIREL_MIX_GETTER(GetVec4, TVec4<float>)
MIREL_MIX_GETTER(GetRect, TBox2D<int32_t>)
MIREL_MIX_GETTER(GetMatrix, TMatrix4<float>)
MIREL_MIX_GETTER(GetColor, Color)
MIREL_MIX_GETTER(GetValue, variant)
#undef MIREL_MIX_GETTER

// ---- PairDataSources ----

PairDataSources::~PairDataSources() = default;

TDesC8 PairDataSources::GetType() {
    if (DataSource* first = m_First.get()) return first->GetType();
    if (DataSource* second = m_Second.get()) return second->GetType();
    return TDesC8();
}

shared_ptr<SceneDataProvider> PairDataSources::GetItem(const TDesC8& name) {
    return FirstAnswer(m_First.get(), m_Second.get(), &DataSource::GetItem, name);
}

Functor PairDataSources::GetFunctor(const TDesC8& name) {
    return FirstAnswer(m_First.get(), m_Second.get(), &DataSource::GetFunctor, name);
}

ProviderFunction PairDataSources::GetFunction(const TDesC8& name) {
    return FirstAnswer(m_First.get(), m_Second.get(), &DataSource::GetFunction, name);
}

shared_ptr<Future> PairDataSources::GetEvent(const TDesC8& name) {
    return FirstAnswer(m_First.get(), m_Second.get(), &DataSource::GetEvent, name);
}

shared_ptr<SceneDataIterator> PairDataSources::GetItemsIterator(const TDesC8& name) {
    return FirstAnswer(m_First.get(), m_Second.get(), &DataSource::GetItemsIterator, name);
}

shared_ptr<SceneDataWindow> PairDataSources::CreateDataWindow(const TDesC8& name) {
    return FirstAnswer(m_First.get(), m_Second.get(), &DataSource::CreateDataWindow, name);
}

shared_ptr<Referenced> PairDataSources::GetObject(const TDesC8& name, IServiceProvider* services,
                                                  const TypeDesc* type) {
    return FirstAnswer<shared_ptr<Referenced>, IServiceProvider*, const TypeDesc*>(
        m_First.get(), m_Second.get(), &DataSource::GetObject, name, services, type);
}

#define MIREL_PAIR_GETTER(Name, Type)                                                      \
    bool PairDataSources::Name(const TDesC8& name, Type& value) {                          \
        return FirstAnswer(m_First.get(), m_Second.get(), &DataSource::Name, name, value); \
    }
MIREL_PAIR_GETTER(GetStringId, CStringA)
MIREL_PAIR_GETTER(GetString, CString)
MIREL_PAIR_GETTER(GetInt, int32_t)
MIREL_PAIR_GETTER(GetReal, float)
MIREL_PAIR_GETTER(GetVec2, TVec2<float>)
MIREL_PAIR_GETTER(GetVec3, TVec3<float>)
MIREL_PAIR_GETTER(GetVec4, TVec4<float>)
MIREL_PAIR_GETTER(GetRect, TBox2D<int32_t>)
MIREL_PAIR_GETTER(GetMatrix, TMatrix4<float>)
MIREL_PAIR_GETTER(GetColor, Color)
MIREL_PAIR_GETTER(GetValue, variant)
#undef MIREL_PAIR_GETTER

// ---- MixDataSource ----

MixDataSource::~MixDataSource() = default;

DataSource* MixDataSource::Route(const TDesC8& name, TDesC8& asked) const {
    const SplitResult parts = Split(name, ':');
    if (parts.head == m_Prefix.Des()) {
        asked = parts.tail;
        return m_Prefixed.get();
    }
    asked = name;
    return m_Default.get();
}

TDesC8 MixDataSource::GetType() { return TDesC8(); }

shared_ptr<SceneDataProvider> MixDataSource::GetItem(const TDesC8& name) {
    TDesC8 asked;
    DataSource* source = Route(name, asked);
    return source ? source->GetItem(asked) : nullptr;
}

Functor MixDataSource::GetFunctor(const TDesC8& name) {
    TDesC8 asked;
    DataSource* source = Route(name, asked);
    return source ? source->GetFunctor(asked) : nullptr;
}

ProviderFunction MixDataSource::GetFunction(const TDesC8& name) {
    TDesC8 asked;
    DataSource* source = Route(name, asked);
    return source ? source->GetFunction(asked) : nullptr;
}

shared_ptr<Future> MixDataSource::GetEvent(const TDesC8& name) {
    TDesC8 asked;
    DataSource* source = Route(name, asked);
    return source ? source->GetEvent(asked) : nullptr;
}

shared_ptr<SceneDataIterator> MixDataSource::GetItemsIterator(const TDesC8&) { return nullptr; }

shared_ptr<SceneDataWindow> MixDataSource::CreateDataWindow(const TDesC8&) { return nullptr; }

shared_ptr<Referenced> MixDataSource::GetObject(const TDesC8& name, IServiceProvider* services, const TypeDesc* type) {
    TDesC8 asked;
    DataSource* source = Route(name, asked);
    return source ? source->GetObject(asked, services, type) : nullptr;
}

#define MIREL_PREFIX_GETTER(Name, Type)                         \
    bool MixDataSource::Name(const TDesC8& name, Type& value) { \
        TDesC8 asked;                                           \
        DataSource* source = Route(name, asked);                \
        return source && source->Name(asked, value);            \
    }
MIREL_PREFIX_GETTER(GetStringId, CStringA)
MIREL_PREFIX_GETTER(GetString, CString)
MIREL_PREFIX_GETTER(GetInt, int32_t)
MIREL_PREFIX_GETTER(GetReal, float)
MIREL_PREFIX_GETTER(GetVec2, TVec2<float>)
MIREL_PREFIX_GETTER(GetVec3, TVec3<float>)
MIREL_PREFIX_GETTER(GetVec4, TVec4<float>)
MIREL_PREFIX_GETTER(GetRect, TBox2D<int32_t>)
MIREL_PREFIX_GETTER(GetMatrix, TMatrix4<float>)
MIREL_PREFIX_GETTER(GetColor, Color)
MIREL_PREFIX_GETTER(GetValue, variant)
#undef MIREL_PREFIX_GETTER

// ---- MixRequestProvider ----

template <class Base>
MixRequestProvider<Base>::MixRequestProvider() {
    m_Changed.SetOnEmpty(MakeMemberFunctor(this, &MixRequestProvider::CancelRequest));
}

template <class Base>
MixRequestProvider<Base>::MixRequestProvider(const TDesC8& readyType, const TDesC8& loadingType)
    : m_ReadyType(readyType), m_LoadingType(loadingType) {
    m_Changed.SetOnEmpty(MakeMemberFunctor(this, &MixRequestProvider::CancelRequest));
}

template <class Base>
MixRequestProvider<Base>::MixRequestProvider(const MixRequestProvider& other)
    : Base(other),
      m_ReadyType(other.m_ReadyType),
      m_LoadingType(other.m_LoadingType),
      m_RequestState(other.m_RequestState),
      m_Changed(other.m_Changed),
      m_Failed(other.m_Failed) {
    m_Changed.SetOnEmpty(MakeMemberFunctor(this, &MixRequestProvider::CancelRequest));
}

template <class Base>
MixRequestProvider<Base>::~MixRequestProvider() = default;

template <class Base>
TDesC8 MixRequestProvider<Base>::GetType() {
    return m_RequestState == kReady ? m_ReadyType.Des() : m_LoadingType.Des();
}

template <class Base>
shared_ptr<Future> MixRequestProvider<Base>::GetEvent(const TDesC8& name) {
    static constexpr TDesC8 kFailed("Failed", 6);
    if (name.IsEmpty()) {
        if (m_RequestState == kNotRequested) {
            // The state moves first, so that a request that completes (or
            // subscribes again) inside StartRequest keeps its state.
            m_RequestState = kRequested;
            StartRequest();
        }
        return m_Changed.CreateTrackedFuture();
    }
    if (name == kFailed) return m_Failed.CreateFuture();
    return nullptr;
}

template class MixRequestProvider<SceneDataProvider>;

}  // namespace mirel::tm
