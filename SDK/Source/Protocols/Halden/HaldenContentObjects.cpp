#include "Protocols/Halden/HaldenService.h"

namespace mirel::orb {

// The search history, the favourites lists, the profile list and the client
// configurations are made here by the back-end content.
void HaldenService::CreateContentObjects() {}

}  // namespace mirel::orb
