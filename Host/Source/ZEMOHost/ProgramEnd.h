#pragma once
// The end of the program, once the application and the window are gone: the
// media library may still be stopping a released playback on a thread of its
// own, and a stop whose stream read never returns never ends. The stops are
// waited for a short time; when one is left the process ends at once with the
// exit code (the log's lines are on disk as they come), so that no static the
// library's thread still reaches is destroyed under it. Otherwise the program
// returns from main as usual (and a leak checker runs):
//
//     return zemo::EndProgram(exitCode, &tm::VlcPlayer::WaitForStoppingPlaybacks);
//
// Main thread.

#include <cstdint>

namespace mirel::zemo {

// How long the end waits for the library's stops.
inline constexpr uint32_t kStopsWaitMs = 3000;

// `waitForStops`(ms) waits up to ms and answers whether no stop is left.
// Answers `exitCode`, or ends the process with it.
int EndProgram(int exitCode, bool (*waitForStops)(uint32_t ms), uint32_t waitMs = kStopsWaitMs);

}  // namespace mirel::zemo
