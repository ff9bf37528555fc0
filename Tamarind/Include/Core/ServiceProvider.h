#pragma once
// The service lookup: a service is found by the type record of its interface
// pointer type, for instance tm::TypeOf<tm::ITimerManager*>(). FindService
// asks for one and casts the answer, so the key and the cast name one type:
//
//     if (auto* timers = tm::FindService<tm::ITimerManager>(services))
//         m_Poll = timers->AddTimer(functor, 1000);
//     if (const auto* mode = tm::FindService<const tm::Resolution>(services))  // key: Resolution*
//         m_Screen = mode->LogicalSize;

#include "Core/Referenced.h"
#include "Core/TypeDesc.h"

#include <type_traits>

namespace mirel::tm {

class IServiceProvider {
public:
    virtual ~IServiceProvider() = default;
    // The interface registered under `type` (for the key of T*, a T* passed
    // as void*), or null. Main thread.
    virtual void* GetService(const TypeDesc* type) = 0;
};

// The service registered under TypeOf<T*>() as a T*; null for a null
// provider or an unregistered type. A const T is looked up under the key of
// the plain T*.
template <class T>
T* FindService(IServiceProvider* provider) {
    return provider ? static_cast<T*>(provider->GetService(TypeOf<std::remove_const_t<T>*>())) : nullptr;
}

// A counted service provider, for holders that keep one beyond a call (script
// engines, generators, menus); asked for under TypeOf<IPermanentServiceProvider*>().
class IPermanentServiceProvider : public Referenced, public IServiceProvider {};
TM_TYPE_NAME("class tm::IPermanentServiceProvider", IPermanentServiceProvider)

// A service chain of two links: the owner (held weakly, asked while it lives),
// then the parent. Menus, generators and list controls make one so that
// services asked of them reach their owner first.
class ServiceProviderMixinWeak : public IPermanentServiceProvider {
public:
    ServiceProviderMixinWeak(weak_ptr<IServiceProvider> owner, shared_ptr<IPermanentServiceProvider> parent)
        : m_Owner(std::move(owner)), m_Parent(std::move(parent)) {}

    // The first non-null answer of the living owner and the parent, else null.
    void* GetService(const TypeDesc* type) override;

    weak_ptr<IServiceProvider> m_Owner;
    shared_ptr<IPermanentServiceProvider> m_Parent;
};

// Forwards every lookup to a target held weakly; answers null once the
// target is gone. Lets a long-lived holder (a style sheet's script runtime)
// reach services without keeping their owner alive.
class ServiceProviderProxy : public IPermanentServiceProvider {
public:
    explicit ServiceProviderProxy(weak_ptr<IServiceProvider> target) : m_Target(std::move(target)) {}

    void* GetService(const TypeDesc* type) override;

    weak_ptr<IServiceProvider> m_Target;
};

}  // namespace mirel::tm
