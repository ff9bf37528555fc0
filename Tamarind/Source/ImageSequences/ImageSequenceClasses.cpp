#include "ImageSequences/ImageSequenceClasses.h"

#include "Engine/ObjectFactory.h"
#include "ImageSequences/ImageSequence.h"
#include "ImageSequences/LiveImageSequence.h"

namespace mirel::tm {

void RegisterImageSequenceClasses() {
    RegisterObjectClass<IAnimaTrack, ImageSequence>("ImageSequence");
    RegisterObjectClass<IAnimaTrack, LiveImageSequence>("LiveImageSequence");
}

}  // namespace mirel::tm
