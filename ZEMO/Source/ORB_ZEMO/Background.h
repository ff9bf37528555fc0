#pragma once
// The background's scene behaviour as the application's objects factory knows
// it. Only the factory entry exists in this build; the background manager,
// its styles and the behaviour's members come with the application screens.

#include "Core/Referenced.h"
#include "Core/String.h"
#include "Core/TypeDesc.h"

namespace mirel::tm {
class IServiceProvider;
}  // namespace mirel::tm

namespace mirel::zemo {

class BackgroundStyle {
public:
    // A new "BackgroundStyle" behaviour when the services yield the background
    // manager; null for any other name and, in this build, always.
    static tm::shared_ptr<tm::Referenced> Create(const tm::TypeDesc* type, const tm::TDesC8& className,
                                                 tm::IServiceProvider* services);
};

}  // namespace mirel::zemo
