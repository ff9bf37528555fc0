#pragma once
// The member definitions of tm::MixRequestProvider<Base>. ProxyProviders.cpp
// instantiates it over tm::SceneDataProvider; a library whose request
// providers derive from another provider class includes this file in one .cpp
// and instantiates it there:
//
//     template class mirel::tm::MixRequestProvider<mirel::orb::WebServiceRequestProvider>;

#include "DataProvider/ProxyProviders.h"

namespace mirel::tm {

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
    const auto self = share<MixRequestProvider>(this);
    m_Failed.Fire(provider);
}

}  // namespace mirel::tm
