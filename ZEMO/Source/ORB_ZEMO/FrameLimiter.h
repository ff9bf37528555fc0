#pragma once
// Paces a loop to a frame rate on the millisecond tick and keeps a smoothed
// rate. The host's main loop runs at 40 frames a second, the audio spectrum's
// worker at 20:
//
//     zemo::FrameLimiter limiter;
//     while (running) { limiter.Sleep(40); Frame(); }

#include <cstdint>
#include <functional>

namespace mirel::zemo {

class FrameLimiter {
public:
    // Waits about `ms` milliseconds; false ends the wait early (a loop being stopped).
    using SleepFunction = std::function<bool(uint32_t ms)>;

    // Null: a steady-clock sleep.
    explicit FrameLimiter(SleepFunction sleep = nullptr);

    // Waits until 1000 / fps milliseconds have passed since the previous
    // return, folds the frame's rate into the smoothed rate and returns the
    // tick. A rate of 0 or below does not wait.
    uint32_t Sleep(int32_t fps);

    double GetSmoothedRate() const noexcept { return m_SmoothedRate; }
    uint32_t GetLastTick() const noexcept { return m_LastTick; }

private:
    SleepFunction m_Sleep;
    double m_SmoothedRate = 0.0;
    uint32_t m_LastTick = 0;
};

}  // namespace mirel::zemo
