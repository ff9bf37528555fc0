#pragma once
// The service lookup: a service is found by the type record of its interface
// pointer type, for instance tm::TypeOf<tm::ITimerManager*>().

#include "Core/TypeDesc.h"

namespace mirel::tm {

class IServiceProvider {
public:
    virtual ~IServiceProvider() = default;
    // The interface registered under `type` (for the key of T*, a T* passed
    // as void*), or null. Main thread.
    virtual void* GetService(const TypeDesc* type) = 0;
};

}  // namespace mirel::tm
