#pragma once
// orb::AbsoluteEpgService: the programme guide's entry point for programme
// events, answered from one programme cache per channel
// (orb::AbsoluteEpgService::ProgramCache, "Protocols/Absolute/ProgramCache.h").

#include "Core/Referenced.h"

namespace mirel::orb {

class AbsoluteEpgService : public tm::WeakReferenced {
public:
    class ProgramCache;
};

}  // namespace mirel::orb
