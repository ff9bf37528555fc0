#include "Protocols/Halden/HaldenService.h"

namespace mirel::orb {

// The service's expression functions are entered into the application's
// calculator service here by the back-end content.
void HaldenService::RegisterCalculatorFunctions() {}

}  // namespace mirel::orb
