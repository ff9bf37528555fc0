#pragma once
// Main-loop turns for tests that run requests through a real CurlManager: the
// test thread plays the main thread.
//
//     ASSERT_TRUE(PumpUntil(*manager, [&] { return done; }, timers.get()));
//     // Virtual time that moves only while no transfer or job is under way:
//     ASSERT_TRUE(RunClockUntil(*manager, time, [&] { return answered; }, 60000));

#include "Core/CyclicTimer.h"
#include "Core/DispatchQueue.h"
#include "Core/Worker.h"
#include "Periphery/NetworkManager.h"
#include "TestSupport/VirtualTime.h"

#include <chrono>
#include <cstdint>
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

// Whether nothing the client handed to another thread is under way: the
// transfer group holds nothing (no transfer, nothing waiting to start, to be
// delivered or to be withdrawn), no RunAsync job of the manager waits for its
// completion and `worker`, when given, has no job waiting or running.
inline bool IsSettled(tm::CurlManager& manager, tm::Worker* worker = nullptr) {
    const tm::CurlMultiSession::Counts c = manager.GetMultiSession()->GetCounts();
    return c.transfers + c.added + c.finished + c.removed + c.chunks == 0 && manager.GetAsyncJobCount() == 0 &&
           (!worker || worker->GetPendingCount() == 0);
}

// Turns until the manager is settled (IsSettled without a worker).
inline bool PumpUntilIdle(tm::CurlManager& manager, tm::CyclicTimerManager* timers = nullptr) {
    return PumpUntil(
        manager, [&manager] { return IsSettled(manager); }, timers);
}

// Turns until the condition holds, the virtual clock moving `stepMs` after
// each turn that found the client settled (IsSettled) before and after it:
// however slow the machine, a transfer or a job under way ends, and what it
// gives the main thread is delivered, before the clock moves on, so the
// client's timers see it as on a fast machine. The condition is looked at
// after every turn and every step of the clock. False once the clock moved
// `limitMs` without it, or after 30 s without the client settling.
inline bool RunClockUntil(tm::CurlManager& manager, VirtualTime& time, const std::function<bool()>& done,
                          uint32_t limitMs, uint32_t stepMs = 20, tm::Worker* worker = nullptr) {
    using Clock = std::chrono::steady_clock;
    constexpr auto kLongestUnsettled = std::chrono::seconds(30);
    if (done()) return true;
    auto deadline = Clock::now() + kLongestUnsettled;
    for (uint32_t moved = 0;;) {
        // Settled before the turn: a worker's finished job posted its result
        // already, and the turn's queue run delivers it.
        const bool settledBefore = IsSettled(manager, worker);
        PumpOnce(manager);
        if (done()) return true;
        if (!settledBefore || !IsSettled(manager, worker)) {
            if (Clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        if (moved >= limitMs) return false;
        time.Advance(stepMs);
        moved += stepMs;
        deadline = Clock::now() + kLongestUnsettled;
        if (done()) return true;
    }
}

}  // namespace mirel
