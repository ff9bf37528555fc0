/*
 * Registers both image sequence tracks with the object factory under their class names, as kinds
 * of IAnimaTrack.
 */
#include "ImageSequences/ImageSequenceClasses.h"

#include "Engine/App/ObjectFactory.h"
#include "ImageSequences/ImageSequence.h"
#include "ImageSequences/LiveImageSequence.h"

namespace mirel::tm {

void RegisterImageSequenceClasses() {
    RegisterObjectClass<IAnimaTrack, ImageSequence>("ImageSequence");
    RegisterObjectClass<IAnimaTrack, LiveImageSequence>("LiveImageSequence");
}

}  // namespace mirel::tm
