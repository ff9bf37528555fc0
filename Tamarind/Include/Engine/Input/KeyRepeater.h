#pragma once
// Turns a held key into a stream of presses (the first after the first delay,
// then one every repeat period), a held Enter into a long tap (started after
// the first delay, completed one long-tap length later), and swallows the
// key-up that ends a completed long tap. The host sends one key-down and one
// key-up per physical press; the application routes its key-down, key-press
// and key-up into the repeater, whose calls go to the target. Timers fire in
// the main loop's timer step, so everything runs on the main thread.

#include "Core/Referenced.h"
#include "Engine/Input/Keys.h"

#include <cstdint>

namespace mirel::tm {

class CyclicTimer;
class ITimerManager;

class KeyRepeater : public Referenced, public IKeyable {
public:
    static constexpr int32_t kFirstDelay = 500;
    static constexpr int32_t kLongTapLength = 1500;
    static constexpr int32_t kRepeatPeriod = 125;
    // Presses closer together than this are logged (level 4).
    static constexpr uint32_t kWarningThreshold = 150;

    // `target` is not owned and must outlive the repeater.
    KeyRepeater(IKeyable* target, const shared_ptr<ITimerManager>& timerManager, int32_t firstDelay = kFirstDelay,
                int32_t longTapLength = kLongTapLength, int32_t repeatPeriod = kRepeatPeriod);
    ~KeyRepeater() override;

    KeyRepeater(const KeyRepeater&) = delete;
    KeyRepeater& operator=(const KeyRepeater&) = delete;

    // Main thread.
    EEventResult OnKeyDown(EKeyCode key) override;
    EEventResult OnKeyPress(EKeyCode key) override;
    EEventResult OnKeyUp(EKeyCode key) override;
    EEventResult OnChar(char16_t) override { return EventNotHandled; }
    EEventResult OnLongTapStart() override { return EventNotHandled; }
    EEventResult OnLongTapEnd() override { return EventNotHandled; }
    void OnLongTapCancel() override {}
    EEventResult OnRepeaterKeyUp(EKeyCode) override { return EventNotHandled; }
    EEventResult OnRepeaterKeyDown(EKeyCode) override { return EventNotHandled; }
    EEventResult OnRepeaterKeyPress(EKeyCode) override { return EventNotHandled; }
    void OnRepeatBegin() override {}
    void OnRepeatEnd() override {}

    // Stops repeating and swallows the next key-up. OnRepeatEnd still comes
    // with that key-up when repeating had begun.
    void StopRepeat();

private:
    void ArmRepeatTimer(int32_t interval);
    // Timer callbacks, main thread (the main loop's timer step).
    void OnRepeatTick();
    void OnLongTapStartTick();
    void OnLongTapEndTick();

    IKeyable* m_Target;
    shared_ptr<ITimerManager> m_TimerManager;
    shared_ptr<CyclicTimer> m_RepeatTimer;
    IKeyable* m_RepeatingTarget = nullptr;  // set once OnRepeatBegin was sent
    EKeyCode m_HeldKey = KeyZero;
    int32_t m_FirstDelay;
    int32_t m_LongTapLength;
    int32_t m_RepeatPeriod;
    int32_t m_RepeatInterval = 0;
    shared_ptr<CyclicTimer> m_LongTapTimer;
    bool m_SwallowKeyUp = false;
};

}  // namespace mirel::tm
