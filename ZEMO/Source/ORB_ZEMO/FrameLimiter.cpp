/*
 * Holds a loop to a frame rate by sleeping until a target tick computed from m_LastTick, the tick
 * of the previous return. The same interval feeds the smoothed rate.
 */
#include "ORB_ZEMO/FrameLimiter.h"

#include "Core/Tick.h"

#include <chrono>
#include <thread>

namespace mirel::zemo {

namespace {

bool SteadySleep(uint32_t ms) {
    std::this_thread::sleep_until(std::chrono::steady_clock::now() + std::chrono::milliseconds(ms));
    return true;
}

}  // namespace

FrameLimiter::FrameLimiter(SleepFunction sleep) : m_Sleep(sleep ? std::move(sleep) : SleepFunction(&SteadySleep)) {}

uint32_t FrameLimiter::Sleep(int32_t fps) {
    uint32_t now = tm::GetTickCount();
    if (fps > 0) {
        // Whole milliseconds: 40 fps gives 25, 60 fps gives 16.
        const uint32_t target = m_LastTick + uint32_t(1000 / fps);
        // Loops because a sleep may end short of the target.
        while (now < target) {
            if (!m_Sleep(target - now)) {
                now = tm::GetTickCount();
                break;
            }
            now = tm::GetTickCount();
        }
    }
    const uint32_t elapsed = now - m_LastTick;
    // A frame of 0 ms has no rate: it adds nothing rather than infinity.
    const double rate = (m_LastTick != 0 && elapsed != 0) ? 1000.0 / double(elapsed) : 0.0;
    // Weighs the old value 15/16 and the new 1/16: from 0, one 25 ms frame gives 40 / 16 = 2.5.
    m_SmoothedRate = (m_SmoothedRate * 15.0 + rate) * 0.0625;
    m_LastTick = now;
    return now;
}

}  // namespace mirel::zemo
