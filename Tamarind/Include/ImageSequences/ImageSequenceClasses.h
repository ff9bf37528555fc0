#pragma once
// Enters "ImageSequence" and "LiveImageSequence" into the engine's
// create-by-class-name list of tracks (base tm::IAnimaTrack). The application
// calls it once at start, before scenes are read; calling it again changes nothing.

namespace mirel::tm {

void RegisterImageSequenceClasses();

}  // namespace mirel::tm
