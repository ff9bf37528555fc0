#pragma once
// The service lookup: a service is found by the type record of its interface
// pointer type, for instance tm::TypeOf<tm::ITimerManager*>().

#include "Core/Referenced.h"
#include "Core/TypeDesc.h"

namespace mirel::tm {

class IServiceProvider {
public:
    virtual ~IServiceProvider() = default;
    // The interface registered under `type` (for the key of T*, a T* passed
    // as void*), or null. Main thread.
    virtual void* GetService(const TypeDesc* type) = 0;
};

// A counted service provider, for holders that keep one beyond a call (script
// engines, generators, menus); asked for under TypeOf<IPermanentServiceProvider*>().
class IPermanentServiceProvider : public Referenced, public IServiceProvider {};
TM_TYPE_NAME("class tm::IPermanentServiceProvider", IPermanentServiceProvider)

}  // namespace mirel::tm
