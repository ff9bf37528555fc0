#pragma once
// zemo::IdleLoop: the host loop's work between window events, in this order:
// timers, HTTP delivery (unless a transition is busy or a blocking one runs),
// player events, the application's Tick, then 25 ms frame pacing, which also
// runs without an application. An exception is logged at level 1 and the
// loop goes on; the same text again within a second is only counted.
//
//     zemo::IdleLoop idle(timers, zemo::IdleLoop::CurlDelivery(curl));
//     idle.Tick(app.get());          // once per pass without a window event
//
// Main thread only.

#include "Core/Referenced.h"
#include "ORB_ZEMO/FrameLimiter.h"

#include <cstdint>
#include <functional>
#include <string>

namespace mirel::tm {
class CurlManager;
class CyclicTimerManager;
}  // namespace mirel::tm

namespace mirel::zemo {

class ZEMO;

// Logs failures of the loop; a repeat of the last text within a second is counted, not written.
class FailureLog {
public:
    void Report(const std::string& where, const std::string& what);
    int32_t GetRepeats() const noexcept { return m_Repeats; }

private:
    std::string m_Last;
    uint32_t m_LastTick = 0;
    int32_t m_Repeats = 0;
};

class IdleLoop {
public:
    // `deliverHttp` hands finished HTTP work to the main thread; `sleep`
    // replaces the pacing wait (tests); null: a real sleep.
    IdleLoop(const tm::shared_ptr<tm::CyclicTimerManager>& timers, std::function<void()> deliverHttp,
             FrameLimiter::SleepFunction sleep = nullptr);

    // FireRequests, then Signal of the manager's transfer session.
    static std::function<void()> CurlDelivery(const tm::shared_ptr<tm::CurlManager>& manager);

    void Tick(ZEMO* app);
    double GetFrameRate() const noexcept { return m_Limiter.GetSmoothedRate(); }
    // Runs `work`, logging what it throws.
    void Guard(const char* where, const std::function<void()>& work);

    // Replaces the application's Tick (tests record the order).
    std::function<void(ZEMO&)> tickHook;

    static constexpr int32_t kFrameRate = 40;  // 25 ms a frame

private:
    void Work(ZEMO* app);

    tm::shared_ptr<tm::CyclicTimerManager> m_Timers;
    std::function<void()> m_DeliverHttp;
    FrameLimiter m_Limiter;
    FailureLog m_Failures;
};

}  // namespace mirel::zemo
