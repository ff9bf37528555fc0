/*
 * Supplies the factory entry for star particles, which creates nothing yet.
 */
#include "ORB_ZEMO/StarParticles.h"

namespace mirel::zemo {

tm::shared_ptr<tm::Referenced> CreateStarParticles(const tm::TDesC8&, tm::IServiceProvider*) { return nullptr; }

}  // namespace mirel::zemo
