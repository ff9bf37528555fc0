// The host loop's idle work and its failure log.
#include "ZEMOHost/IdleLoop.h"

#include "Core/CyclicTimer.h"
#include "Core/Exception.h"
#include "Core/Logger.h"
#include "Core/Tick.h"
#include "Engine/Transitions/TransitionEffect.h"
#include "ORB_ZEMO/ZEMO.h"
#include "Periphery/NetworkManager.h"
#include "Video/MediaPlayer.h"

#include <exception>

namespace mirel::zemo {

// m_LastTick stays at the last written line, not the last repeat, so a steady failure still shows
// up once a second: reported every 25 ms, it is written at 0 ms, counted 39 times, then written
// again at 1000 ms after the count.
void FailureLog::Report(const std::string& where, const std::string& what) {
    const std::string text = where + " failed: " + what;
    const uint32_t now = tm::GetTickCount();
    // Unsigned subtraction keeps the age right when the tick counter wraps: 0x100 - 0xFFFFFF00 is
    // 512 ms.
    if (text == m_Last && now - m_LastTick < 1000) {
        ++m_Repeats;
        return;
    }
    if (m_Repeats > 0) TMLOG(tm::LogError, m_Last, " (", m_Repeats, " more times)");
    m_Last = text;
    m_LastTick = now;
    m_Repeats = 0;
    TMLOG(tm::LogError, text);
}

IdleLoop::IdleLoop(const tm::shared_ptr<tm::CyclicTimerManager>& timers, std::function<void()> deliverHttp,
                   FrameLimiter::SleepFunction sleep)
    : m_Timers(timers), m_DeliverHttp(std::move(deliverHttp)), m_Limiter(std::move(sleep)) {}

std::function<void()> IdleLoop::CurlDelivery(const tm::shared_ptr<tm::CurlManager>& manager) {
    // The copy of the pointer keeps the manager alive as long as the function; the session is
    // asked for anew on each call.
    return [manager] {
        tm::CurlMultiSession* session = manager ? manager->GetMultiSession() : nullptr;
        if (!session) return;
        session->FireRequests();
        session->Signal();
    };
}

void IdleLoop::Guard(const char* where, const std::function<void()>& work) {
    try {
        work();
    } catch (const tm::Exception& error) {
        m_Failures.Report(where, error.Message());
    } catch (const std::exception& error) {
        m_Failures.Report(where, error.what());
    } catch (...) {
        m_Failures.Report(where, "unknown exception");
    }
}

// A throw ends the pass where it happens: the steps after it wait for the next Tick.
void IdleLoop::Work(ZEMO* app) {
    if (m_Timers) m_Timers->Tick();
    if (!app) return;
    const tm::shared_ptr<tm::TransitionEffect>& effect = app->GetRunningEffect();
    const bool blocked = app->GetBusyCount() != 0 || (effect && !effect->IsNonBlocking());
    if (!blocked && m_DeliverHttp) m_DeliverHttp();
    if (tm::shared_ptr<tm::IMediaPlayer> player = app->GetMediaPlayer()) player->ProcessEvents();
    if (tickHook)
        tickHook(*app);
    else
        app->Tick();
}

void IdleLoop::Tick(ZEMO* app) {
    Guard("idle tick", [&] { Work(app); });
    // Outside the guard, so a pass that failed is paced too and a lasting failure cannot spin the
    // loop.
    m_Limiter.Sleep(kFrameRate);
}

}  // namespace mirel::zemo
