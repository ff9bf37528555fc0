#pragma once
// Main-loop turns for tests that run requests through a real CurlManager: the
// test thread plays the main thread.
//
//     ASSERT_TRUE(PumpUntil(*manager, [&] { return done; }, timers.get()));

#include "Core/CyclicTimer.h"
#include "Core/DispatchQueue.h"
#include "Periphery/NetworkManager.h"

#include <chrono>
#include <functional>
#include <thread>

namespace mirel {

// One turn: delivers finished transfers, wakes the transfer thread, runs this
// thread's dispatch queue and, when given, the due timers.
inline void PumpOnce(tm::CurlManager& manager, tm::CyclicTimerManager* timers = nullptr) {
    manager.GetMultiSession()->FireRequests();
    manager.GetMultiSession()->Signal();
    tm::DispatchQueue::GetCurrent()->Process();
    if (timers) timers->Tick();
}

// Turns until the condition holds, a millisecond apart; false after 20 s.
inline bool PumpUntil(tm::CurlManager& manager, const std::function<bool()>& done,
                      tm::CyclicTimerManager* timers = nullptr) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        PumpOnce(manager, timers);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Turns until the transfer group holds nothing: no transfer, nothing waiting to
// start, to be delivered or to be withdrawn.
inline bool PumpUntilIdle(tm::CurlManager& manager, tm::CyclicTimerManager* timers = nullptr) {
    return PumpUntil(
        manager,
        [&manager] {
            const tm::CurlMultiSession::Counts c = manager.GetMultiSession()->GetCounts();
            return c.transfers + c.added + c.finished + c.removed + c.chunks == 0;
        },
        timers);
}

}  // namespace mirel
