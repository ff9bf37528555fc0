#pragma once
// SIGTERM and SIGINT as a stop request of the main loop: the handler only
// writes a byte to a pipe (a self-pipe), the loop takes it between passes and
// closes as the window's close does; the frame pacing waits on the pipe, so a
// signal ends the wait at once:
//
//     zemo::StopSignals::Install();                        // first thing in main
//     zemo::IdleLoop idle(timers, delivery, &zemo::StopSignals::Wait);
//     if (zemo::StopSignals::Take()) stopping = true;     // once per pass
//
// Take and Wait: main thread; the handler runs on any thread.

#include <cstdint>

namespace mirel::zemo {

class StopSignals {
public:
    // Makes the pipe and installs the handler for both signals; true when
    // done (also when done before). A signal that came before is kept.
    static bool Install();
    // True when a stop signal came since the last call (the pipe is drained).
    static bool Take();
    // Waits up to `ms` milliseconds (the pacing's sleep); false when a stop
    // signal is waiting, which ends the wait early. Without Install, a plain sleep.
    static bool Wait(uint32_t ms);
};

}  // namespace mirel::zemo
