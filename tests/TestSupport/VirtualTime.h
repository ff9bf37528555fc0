#pragma once
// Virtual time for tests: the framework's millisecond tick comes from a
// counter the test moves, and a real tm::CyclicTimerManager runs on it. Time
// moves only through Advance and Run; nothing sleeps.
//
//     VirtualTime time;                        // the tick reads 1000
//     service.Retry(time.timers);              // timers added at 1000
//     time.Advance(2000);                      // the tick reads 3000, due timers fire once
//     time.Run(8000);                          // 10 ms steps: every due timer fires on time
//
// One at a time: it installs the tick source and restores the host's when it goes.
// The tick is atomic: transfer and player threads read it while the test moves it.

#include "Core/CyclicTimer.h"
#include "Core/DispatchQueue.h"
#include "Core/Referenced.h"
#include "Core/Tick.h"

#include <atomic>
#include <cstdint>

namespace mirel {

class VirtualTime {
public:
    explicit VirtualTime(uint32_t start = 1000) : timers(tm::make_shared<tm::CyclicTimerManager>()) {
        s_Now = start;
        tm::SetTickSource(&Now);
    }
    ~VirtualTime() { tm::SetTickSource(nullptr); }
    VirtualTime(const VirtualTime&) = delete;
    VirtualTime& operator=(const VirtualTime&) = delete;

    static uint32_t Now() { return s_Now.load(); }

    // Moves the tick by `ms`, then one main-loop timer step.
    void Advance(uint32_t ms) {
        s_Now += ms;
        timers->Tick();
    }
    // Moves the tick by `ms` in steps of `step`, a timer step after each.
    void Run(uint32_t ms, uint32_t step = 10) {
        for (uint32_t passed = 0; passed < ms;) {
            const uint32_t move = ms - passed < step ? ms - passed : step;
            Advance(move);
            passed += move;
        }
    }
    // One timer step without moving the tick.
    void Tick() { timers->Tick(); }
    // Runs this thread's dispatch queue, as the main loop does after a frame.
    static void RunMainQueue() { tm::DispatchQueue::GetCurrent()->Process(); }

    tm::shared_ptr<tm::CyclicTimerManager> timers;

private:
    static inline std::atomic<uint32_t> s_Now{0};
};

}  // namespace mirel
