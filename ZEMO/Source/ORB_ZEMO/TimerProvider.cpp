/*
 * Counts a duration down once, with a tick stamp to measure it and a timer handle to signal its
 * end. The skin reaches it by name through GetFunctor, GetInt and GetString, and the time left is
 * worked out from the tick counter at each query, not stored. The start tick doubles as the
 * running flag: Start sets it with the handle, Stop clears both, and Expire goes through Stop
 * before it calls the menu.
 */
#include "ORB_ZEMO/TimerProvider.h"

#include "Core/Tick.h"
#include "Core/Time.h"
#include "Engine/App/GuiApplication.h"
#include "Engine/Menus/Menu.h"
#include "ORB_ZEMO/Plugins/TimePlugin.h"

#include <ctime>

namespace mirel::zemo {

namespace {

int32_t DurationMs(int32_t seconds) {
    // Multiplied in 64 bits because the product can pass 32: 3,000,000 s gives 3,000,000,000 ms,
    // which is cut to 2,147,483,647.
    const int64_t ms = int64_t(seconds) * 1000;
    return ms < 0 ? 0 : ms > INT32_MAX ? INT32_MAX : int32_t(ms);
}

}  // namespace

TimerProvider::TimerProvider(int32_t seconds, const tm::TDesC8& functorName)
    : m_Duration(DurationMs(seconds)), m_FunctorName(functorName) {}

TimerProvider::~TimerProvider() = default;

const tm::TypeDesc* TimerProvider::GetType() const { return tm::TypeOf<TimerProvider>(); }

tm::Functor TimerProvider::GetFunctor(const tm::TDesC8& name) {
    if (name == tm::TDesC8("Start")) return tm::MakeWeakMemberFunctor(this, &TimerProvider::Start);
    if (name == tm::TDesC8("Stop")) return tm::MakeWeakMemberFunctor(this, &TimerProvider::Stop);
    return tm::Functor();
}

bool TimerProvider::GetInt(const tm::TDesC8& name, int32_t& value) {
    if (name == tm::TDesC8("IsStarted")) {
        value = IsStarted() ? 1 : 0;
        return true;
    }
    if (name == tm::TDesC8("TimeLeftSec")) {
        value = TimeLeftSeconds();
        return true;
    }
    return false;
}

// Minutes and seconds of the time left itself (its UTC breakdown), so the
// local zone's offset does not enter.
bool TimerProvider::GetString(const tm::TDesC8& name, tm::CString& value) {
    if (!(name == tm::TDesC8("TimeLeft"))) return false;
    std::tm left{};
    tm::UnixTimeToTm(TimeLeftSeconds(), left);
    value = tm::FormatClockTime(left, 4);
    return true;
}

void TimerProvider::Start() {
    m_StartTick = tm::GetTickCount();
    tm::IGuiApplication* application = RunningGuiApplication();
    const tm::shared_ptr<tm::ITimerManager> timers = application ? application->GetTimerManager() : nullptr;
    // The new handle replaces the old one, which stops the earlier count-down.
    m_Timer = timers ? timers->AddTimer(tm::MakeWeakMemberFunctor(this, &TimerProvider::Expire), uint32_t(m_Duration))
                     : nullptr;
}

void TimerProvider::Stop() {
    m_StartTick = 0;
    m_Timer = nullptr;
}

int32_t TimerProvider::TimeLeftSeconds() const {
    if (!IsStarted()) return 0;
    // Unsigned subtraction survives a wrap of the counter: a start at 0xFFFFFF00 read at 0x100
    // gives 0x200, so 512 ms.
    const uint32_t passed = tm::GetTickCount() - m_StartTick;
    if (passed >= uint32_t(m_Duration)) return 0;
    // Rounds down: 90,000 ms with 500 passed gives 89.
    return int32_t((uint32_t(m_Duration) - passed) / 1000);
}

void TimerProvider::Expire() {
    // Keeps the object alive to the end of the method, even if the menu's functor releases the
    // provider.
    const auto self = tm::share<TimerProvider>(this);
    // Stopping first lets the functor call Start again without its new count-down being cleared
    // here.
    Stop();
    if (m_FunctorName.IsEmpty()) return;
    tm::IGuiApplication* application = RunningGuiApplication();
    const tm::shared_ptr<tm::Menu> top = application ? application->GetTopMenu() : nullptr;
    if (!top) return;
    if (tm::Functor functor = top->GetFunctor(m_FunctorName)) functor();
}

}  // namespace mirel::zemo
