/*
 * Waits for the pending stops, then either returns the exit code or ends the process on the spot.
 */
#include "ZEMOHost/ProgramEnd.h"

#include "Core/Logger.h"

#include <cstdio>
#include <unistd.h>

namespace mirel::zemo {

int EndProgram(int exitCode, bool (*waitForStops)(uint32_t ms), uint32_t waitMs) {
    if (!waitForStops || waitForStops(waitMs)) {
        TMLOG(tm::LogInfo, "exit");
        return exitCode;
    }
    TMLOG(tm::LogWarning, "exit: the media library has not stopped a playback in ", waitMs,
          " ms; it is not waited for");
    TMLOG(tm::LogInfo, "exit");
    // _exit skips static destructors and does not flush stdio, so the buffers are written out
    // first.
    std::fflush(nullptr);
    ::_exit(exitCode);
}

}  // namespace mirel::zemo
