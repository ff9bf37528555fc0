#include "Engine/Input/KeyRepeater.h"

#include "Core/CyclicTimer.h"
#include "Core/Functor.h"
#include "Core/Logger.h"
#include "Core/Tick.h"

namespace mirel::tm {

namespace {

// Tick of the last OnKeyPress, for the too-fast warning. Main thread only.
uint32_t g_LastKeyPressTick = 0;

}  // namespace

KeyRepeater::KeyRepeater(IKeyable* target, const shared_ptr<ITimerManager>& timerManager, int32_t firstDelay,
                         int32_t longTapLength, int32_t repeatPeriod)
    : m_Target(target),
      m_TimerManager(timerManager),
      m_FirstDelay(firstDelay),
      m_LongTapLength(longTapLength),
      m_RepeatPeriod(repeatPeriod) {}

KeyRepeater::~KeyRepeater() {
    m_LongTapTimer.reset();
    if (m_RepeatingTarget) m_RepeatingTarget->OnRepeatEnd();
    m_RepeatTimer.reset();
    m_TimerManager.reset();
}

void KeyRepeater::ArmRepeatTimer(int32_t interval) {
    if (m_RepeatTimer && m_RepeatInterval == interval) return;
    // The new handle replaces the old one, which stops the old timer.
    m_RepeatTimer = m_TimerManager->AddTimer(MakeMemberFunctor(this, &KeyRepeater::OnRepeatTick), uint32_t(interval));
    m_RepeatInterval = interval;
}

EEventResult KeyRepeater::OnKeyDown(EKeyCode key) {
    m_HeldKey = key;
    ArmRepeatTimer(m_FirstDelay);
    if (key == KeyEnter)
        m_LongTapTimer =
            m_TimerManager->AddTimer(MakeMemberFunctor(this, &KeyRepeater::OnLongTapStartTick), uint32_t(m_FirstDelay));
    return m_Target->OnRepeaterKeyDown(key);
}

EEventResult KeyRepeater::OnKeyPress(EKeyCode key) {
    const uint32_t now = GetTickCount();
    const uint32_t elapsed = now - g_LastKeyPressTick;
    // Typing and pasting press keys this close: no fault, so only at the lowest level.
    if (elapsed < kWarningThreshold) TMLOG(LogDebug, "KeyRepeater::OnKeyPress: too small time before events: ", elapsed);
    g_LastKeyPressTick = now;
    return m_Target->OnRepeaterKeyPress(key);
}

EEventResult KeyRepeater::OnKeyUp(EKeyCode key) {
    if (m_RepeatingTarget) {
        m_RepeatingTarget->OnRepeatEnd();
        m_RepeatingTarget = nullptr;
    }
    m_RepeatTimer.reset();
    if (m_LongTapTimer) {
        m_Target->OnLongTapCancel();
        m_LongTapTimer.reset();
    }
    m_HeldKey = KeyZero;
    if (m_SwallowKeyUp) {
        m_SwallowKeyUp = false;
        return EventHandled;
    }
    return m_Target->OnRepeaterKeyUp(key);
}

void KeyRepeater::StopRepeat() {
    m_RepeatTimer.reset();
    m_SwallowKeyUp = true;
}

void KeyRepeater::OnRepeatTick() {
    if (!m_RepeatingTarget) {
        m_RepeatingTarget = m_Target;
        m_Target->OnRepeatBegin();
    }
    m_Target->OnRepeaterKeyPress(m_HeldKey);
    // A target that stopped the repeat or released the key meanwhile is not overridden.
    if (m_RepeatTimer) ArmRepeatTimer(m_RepeatPeriod);
}

void KeyRepeater::OnLongTapStartTick() {
    // A target that takes the long tap stops the key repeating.
    if (m_Target->OnLongTapStart() == EventHandled) m_RepeatTimer.reset();
    // The key may have gone up meanwhile, cancelling the long tap.
    if (m_LongTapTimer)
        m_LongTapTimer =
        m_TimerManager->AddTimer(MakeMemberFunctor(this, &KeyRepeater::OnLongTapEndTick), uint32_t(m_LongTapLength));
}

void KeyRepeater::OnLongTapEndTick() {
    m_Target->OnLongTapEnd();
    m_LongTapTimer.reset();
    m_SwallowKeyUp = true;
}

}  // namespace mirel::tm
