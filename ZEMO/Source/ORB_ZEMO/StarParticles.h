#pragma once
// The star-particle field as the application's objects factory knows it.
// Only the factory entry exists in this build; the particle element comes
// with the application screens.

#include "Core/Referenced.h"
#include "Core/String.h"

namespace mirel::tm {
class IServiceProvider;
}  // namespace mirel::tm

namespace mirel::zemo {

// A new star element for the class name "StarParticles"; null for any other
// name and, until the element is built, always.
tm::shared_ptr<tm::Referenced> CreateStarParticles(const tm::TDesC8& className, tm::IServiceProvider* services);

}  // namespace mirel::zemo
