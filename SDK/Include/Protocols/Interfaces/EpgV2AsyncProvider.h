#pragma once
// orb::IEpgV2AsyncProvider: the source of programme events that the back-end
// client hands out under TypeOf<orb::IEpgV2AsyncProvider*>(). The application
// sets it on the service after creating the service; the EPG requests join
// this interface with the EPG service.

#include "Core/Referenced.h"
#include "Core/TypeDesc.h"

namespace mirel::orb {

class IEpgV2AsyncProvider : public tm::Referenced {};
TM_TYPE_NAME("class orb::IEpgV2AsyncProvider", IEpgV2AsyncProvider)

}  // namespace mirel::orb
