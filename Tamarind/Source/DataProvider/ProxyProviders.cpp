#include "DataProvider/ProxyProviders.h"

#include "Core/TextView.h"

namespace mirel::tm {

namespace {

constexpr TDesC8 kPrimary("primary", 7);
constexpr TDesC8 kSecondary("secondary", 9);

}  // namespace

// ---- MixProvider ----

MixProvider::~MixProvider() = default;

const TypeDesc* MixProvider::GetType() const { return TypeOf<MixProvider>(); }

MixProvider::Sources MixProvider::PickSources(TDesC8&) { return {m_Primary.get(), m_Secondary.get()}; }

TDesC8 MixProvider::GetType() {
    if (!m_TypeName.IsEmpty()) return m_TypeName;
    return ForwardingDataSource::GetType();
}

shared_ptr<SceneDataProvider> MixProvider::GetItem(const TDesC8& name) {
    if (name == kPrimary) return m_Primary;
    if (name == kSecondary) return m_Secondary;
    return ForwardingDataSource::GetItem(name);
}

shared_ptr<SceneDataWindow> MixProvider::CreateDataWindow(const TDesC8&) { return nullptr; }

// ---- PairDataSources ----

PairDataSources::~PairDataSources() = default;

PairDataSources::Sources PairDataSources::PickSources(TDesC8&) { return {m_First.get(), m_Second.get()}; }

// ---- MixDataSource ----

MixDataSource::~MixDataSource() = default;

MixDataSource::Sources MixDataSource::PickSources(TDesC8& name) {
    const SplitResult parts = Split(name, ':');
    if (parts.head == m_Prefix.Des()) {
        name = parts.tail;
        return {m_Prefixed.get()};
    }
    return {m_Default.get()};
}

TDesC8 MixDataSource::GetType() { return TDesC8(); }

shared_ptr<SceneDataIterator> MixDataSource::GetItemsIterator(const TDesC8&) { return nullptr; }

shared_ptr<SceneDataWindow> MixDataSource::CreateDataWindow(const TDesC8&) { return nullptr; }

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

template <class Base>
void MixRequestProvider<Base>::FireFailed(shared_ptr<SceneDataProvider> provider) {
    const shared_ptr<MixRequestProvider> self(this);
    m_Failed.Fire(provider);
}

template class MixRequestProvider<SceneDataProvider>;

}  // namespace mirel::tm
