/*
 * Forwards service lookups: the mixin asks its owner first and its parent when that yields null,
 * the proxy asks one target or returns null.
 */
#include "Core/ServiceProvider.h"

namespace mirel::tm {

void* ServiceProviderMixinWeak::GetService(const TypeDesc* type) {
    if (IServiceProvider* owner = m_Owner.get()) {
        if (void* service = owner->GetService(type)) return service;
    }
    return m_Parent ? m_Parent->GetService(type) : nullptr;
}

void* ServiceProviderProxy::GetService(const TypeDesc* type) {
    IServiceProvider* target = m_Target.get();
    return target ? target->GetService(type) : nullptr;
}

}  // namespace mirel::tm
