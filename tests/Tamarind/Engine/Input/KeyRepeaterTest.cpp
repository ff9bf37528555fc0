/*
 * These tests run the key repeater on a simulated clock and compare, with their times, the calls
 * it makes on its target. Key events go in through the fixture, RunUntil advances the clock and
 * ticks the timer manager, and the target logs what comes out. The sequences cover the first
 * press, the repeat after 500 ms and then every 125 ms, and the long tap of Enter from 500 to 2000
 * ms. They also pin down which key-ups are swallowed and that a begun repeat is closed with
 * RepeatEnd. The clock is process-wide, so the fixture installs it before and removes it after a
 * test.
 */
#include "Core/CyclicTimer.h"
#include "Core/Tick.h"
#include "Engine/Input/KeyRepeater.h"
#include "TestSupport/LogCapture.h"

#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace mirel {
namespace {

using tm::EEventResult;
using tm::EKeyCode;

// A global, because the tick source is a plain function and has nowhere else to keep state.
uint32_t g_Now = 0;
uint32_t FakeTick() { return g_Now; }

// Records every call as "<ms since the test's start> <operation>[ <key>]".
class RecordingTarget : public tm::IKeyable {
public:
    // Holds a reference, not a copy: the target is constructed before SetUp picks the start time,
    // and must see the later value.
    explicit RecordingTarget(const uint32_t& base) : m_Base(base) {}

    EEventResult OnKeyDown(EKeyCode key) override { return Record("KeyDown", key); }
    EEventResult OnKeyPress(EKeyCode key) override { return Record("KeyPress", key); }
    EEventResult OnKeyUp(EKeyCode key) override { return Record("KeyUp", key); }
    EEventResult OnChar(char16_t) override { return Record("Char"); }
    // The result is set by the test, since it decides whether the repeat goes on beside the long
    // tap.
    EEventResult OnLongTapStart() override {
        Record("LongTapStart");
        return longTapStartResult;
    }
    EEventResult OnLongTapEnd() override { return Record("LongTapEnd"); }
    void OnLongTapCancel() override { Record("LongTapCancel"); }
    EEventResult OnRepeaterKeyUp(EKeyCode key) override { return Record("RepeaterKeyUp", key); }
    EEventResult OnRepeaterKeyDown(EKeyCode key) override { return Record("RepeaterKeyDown", key); }
    EEventResult OnRepeaterKeyPress(EKeyCode key) override {
        Record("RepeaterKeyPress", key);
        // Runs after the press has been logged and may call back into the repeater, which is then
        // still in the middle of delivering that press.
        if (onPress) onPress();
        return tm::EventHandled;
    }
    void OnRepeatBegin() override { Record("RepeatBegin"); }
    void OnRepeatEnd() override { Record("RepeatEnd"); }

    tm::EEventResult longTapStartResult = tm::EventNotHandled;
    std::function<void()> onPress;
    std::vector<std::string> calls;

private:
    // The default of -1 stands for "no key". The 64-bit type keeps large key codes from turning
    // negative and being dropped from the line.
    EEventResult Record(const char* what, int64_t key = -1) {
        std::string line = std::to_string(g_Now - m_Base) + " " + what;
        if (key >= 0) line.append(" ").append(std::to_string(key));
        calls.push_back(line);
        return tm::EventHandled;
    }
    const uint32_t& m_Base;
};

class KeyRepeaterTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Each test starts far from the previous one's presses (the last-press
        // time is process-wide).
        s_NextBase += 100000;
        m_Base = s_NextBase;
        g_Now = m_Base;
        tm::SetTickSource(&FakeTick);
        m_Repeater = tm::shared_ptr<tm::KeyRepeater>(new tm::KeyRepeater(&m_Target, m_Timers));
    }
    void TearDown() override {
        // The repeater goes first, while the target and the fake clock are still there, because
        // destroying it during a repeat calls the target once more.
        m_Repeater.reset();
        tm::SetTickSource(nullptr);
    }

    // As the application does: key-down, then a press.
    void KeyDown(EKeyCode key) {
        m_Repeater->OnKeyDown(key);
        m_Repeater->OnKeyPress(key);
    }
    EEventResult KeyUp(EKeyCode key) { return m_Repeater->OnKeyUp(key); }
    // Runs the timer step at every millisecond up to `ms` after the start.
    void RunUntil(uint32_t ms) {
        // Single milliseconds let a timer run at its due time, so logged times are exact. The tick
        // at `ms` itself is included, and a time already passed does nothing.
        while (g_Now - m_Base < ms) {
            ++g_Now;
            m_Timers->Tick();
        }
    }
    const std::vector<std::string>& Calls() const { return m_Target.calls; }

    static inline uint32_t s_NextBase = 0;
    uint32_t m_Base = 0;
    // m_Base must be declared above this member, and the target above the repeater that points to
    // it.
    RecordingTarget m_Target{m_Base};
    tm::shared_ptr<tm::CyclicTimerManager> m_Timers{new tm::CyclicTimerManager()};
    tm::shared_ptr<tm::KeyRepeater> m_Repeater;
};

constexpr uint32_t kEnter = tm::KeyEnter;
constexpr uint32_t kRight = tm::KeyRight;

TEST_F(KeyRepeaterTest, HeldKeyRepeatsAfterDelayThenEveryPeriod) {
    const std::string right = std::to_string(kRight);
    KeyDown(tm::KeyRight);
    // The tick at 1000 still belongs to the hold, so the press due then (500 plus four times 125)
    // comes before the key-up at the same time.
    RunUntil(1000);
    EXPECT_EQ(KeyUp(tm::KeyRight), tm::EventHandled);
    EXPECT_EQ(Calls(), (std::vector<std::string>{
                           "0 RepeaterKeyDown " + right,
                           "0 RepeaterKeyPress " + right,
                           "500 RepeatBegin",
                           "500 RepeaterKeyPress " + right,
                           "625 RepeaterKeyPress " + right,
                           "750 RepeaterKeyPress " + right,
                           "875 RepeaterKeyPress " + right,
                           "1000 RepeaterKeyPress " + right,
                           "1000 RepeatEnd",
                           "1000 RepeaterKeyUp " + right,
                       }));
    // Released: nothing more comes, and the timers are gone.
    RunUntil(2000);
    // Two calls at the start, RepeatBegin, five presses and two calls at the end: the second after
    // the release added none.
    EXPECT_EQ(Calls().size(), 10u);
    EXPECT_EQ(m_Timers->GetTimerCount(), 0u);
}

TEST_F(KeyRepeaterTest, ShortEnterCancelsTheLongTap) {
    const std::string enter = std::to_string(kEnter);
    KeyDown(tm::KeyEnter);
    // At 300 ms neither the repeat nor the long tap has started, yet the target is told of the
    // cancelled long tap, ahead of the key-up.
    RunUntil(300);
    KeyUp(tm::KeyEnter);
    RunUntil(3000);
    EXPECT_EQ(Calls(), (std::vector<std::string>{
                           "0 RepeaterKeyDown " + enter,
                           "0 RepeaterKeyPress " + enter,
                           "300 LongTapCancel",
                           "300 RepeaterKeyUp " + enter,
                       }));
}

TEST_F(KeyRepeaterTest, HandledLongTapStopsTheRepeat) {
    const std::string enter = std::to_string(kEnter);
    // A handled LongTapStart takes the key over: no RepeatBegin follows at 500, and LongTapEnd
    // comes 1500 ms later.
    m_Target.longTapStartResult = tm::EventHandled;
    KeyDown(tm::KeyEnter);
    RunUntil(3000);
    // The completed long tap swallows the key-up.
    EXPECT_EQ(KeyUp(tm::KeyEnter), tm::EventHandled);
    EXPECT_EQ(Calls(), (std::vector<std::string>{
                           "0 RepeaterKeyDown " + enter,
                           "0 RepeaterKeyPress " + enter,
                           "500 LongTapStart",
                           "2000 LongTapEnd",
                       }));
    // The swallow holds for one key-up only.
    KeyDown(tm::KeyRight);
    KeyUp(tm::KeyRight);
    EXPECT_EQ(Calls().back(), "3000 RepeaterKeyUp " + std::to_string(kRight));
}

TEST_F(KeyRepeaterTest, UnhandledLongTapKeepsRepeating) {
    const std::string enter = std::to_string(kEnter);
    KeyDown(tm::KeyEnter);
    RunUntil(3000);
    KeyUp(tm::KeyEnter);

    std::vector<std::string> expected = {
        "0 RepeaterKeyDown " + enter,
        "0 RepeaterKeyPress " + enter,
        "500 LongTapStart",
        "500 RepeatBegin",
    };
    // At 2000 the repeat timer, added after the completion timer, stands before it.
    for (uint32_t t = 500; t <= 3000; t += 125) {
        // Gives 21 presses from 500 to 3000. The one at 2000 is the thirteenth (500 plus 12 times
        // 125) and meets the end of the long tap.
        expected.push_back(std::to_string(t) + " RepeaterKeyPress " + enter);
        if (t == 2000) expected.push_back("2000 LongTapEnd");
    }
    // No RepeaterKeyUp follows: the completed long tap swallows the key-up here too, but the open
    // repeat must still be closed.
    expected.push_back("3000 RepeatEnd");
    EXPECT_EQ(Calls(), expected);
}

TEST_F(KeyRepeaterTest, SecondKeyWithinTheDelayKeepsTheRunningTimer) {
    KeyDown(tm::KeyRight);
    RunUntil(300);
    KeyDown(tm::KeyLeft);  // no key-up in between
    // The timer started by the first key fires at 500, not at 800, and presses the key that is
    // down by then. The next press follows at 625.
    RunUntil(625);
    KeyUp(tm::KeyLeft);
    const std::string left = std::to_string(uint32_t(tm::KeyLeft));
    // Leaves out the first key's down and press at 0, which other tests check.
    EXPECT_EQ(std::vector<std::string>(Calls().begin() + 2, Calls().end()),
              (std::vector<std::string>{
                  "300 RepeaterKeyDown " + left,
                  "300 RepeaterKeyPress " + left,
                  "500 RepeatBegin",
                  "500 RepeaterKeyPress " + left,
                  "625 RepeaterKeyPress " + left,
                  "625 RepeatEnd",
                  "625 RepeaterKeyUp " + left,
              }));
}

TEST_F(KeyRepeaterTest, StopRepeatSwallowsTheKeyUpButEndsTheRepeat) {
    KeyDown(tm::KeyRight);
    RunUntil(700);
    // The presses due from 750 on stay away at once, while RepeatEnd waits for the key-up at 1500,
    // which is otherwise swallowed.
    m_Repeater->StopRepeat();
    RunUntil(1500);
    EXPECT_EQ(KeyUp(tm::KeyRight), tm::EventHandled);
    const std::string right = std::to_string(kRight);
    EXPECT_EQ(std::vector<std::string>(Calls().begin() + 2, Calls().end()),
              (std::vector<std::string>{
                  "500 RepeatBegin",
                  "500 RepeaterKeyPress " + right,
                  "625 RepeaterKeyPress " + right,
                  "1500 RepeatEnd",
              }));
}

TEST_F(KeyRepeaterTest, StopRepeatFromThePressItselfIsNotUndone) {
    m_Target.onPress = [this] {
        // The time check spares the initial press at 0 and stops at the first repeated one. If the
        // repeater armed its period again after delivering that press, another would show at 625.
        if (g_Now - m_Base == 500) m_Repeater->StopRepeat();
    };
    KeyDown(tm::KeyRight);
    RunUntil(1500);
    KeyUp(tm::KeyRight);
    const std::string right = std::to_string(kRight);
    EXPECT_EQ(std::vector<std::string>(Calls().begin() + 2, Calls().end()),
              (std::vector<std::string>{"500 RepeatBegin", "500 RepeaterKeyPress " + right, "1500 RepeatEnd"}));
}

TEST_F(KeyRepeaterTest, FastPressesAreLoggedAndDelivered) {
    LogCapture log;
    KeyDown(tm::KeyRight);
    KeyUp(tm::KeyRight);
    g_Now += 100;
    KeyDown(tm::KeyLeft);
    KeyUp(tm::KeyLeft);
    g_Now += 150;
    KeyDown(tm::KeyUp);
    // Only the gap of 100 ms between the first two presses is reported; the next gap, 150 ms, is
    // long enough.
    EXPECT_EQ(log.Lines(), std::vector<std::string>{"D: KeyRepeater::OnKeyPress: too small time before events: 100"});
    // A complete key stroke logs three calls (down, press, up), so index 4 is the second key's
    // press and index 7 the third's.
    EXPECT_EQ(Calls()[4], "100 RepeaterKeyPress " + std::to_string(uint32_t(tm::KeyLeft)));
    EXPECT_EQ(Calls()[7], "250 RepeaterKeyPress " + std::to_string(uint32_t(tm::KeyUp)));
}

TEST_F(KeyRepeaterTest, FastPressAcrossTheTickWrap) {
    LogCapture log;
    g_Now = 0xFFFFFFF0u;
    m_Repeater->OnKeyPress(tm::KeyRight);
    // The unsigned difference survives the wrap: 16 ticks up to zero plus 48 after it make 64.
    g_Now = 0x30u;
    m_Repeater->OnKeyPress(tm::KeyRight);
    EXPECT_EQ(log.Lines(), std::vector<std::string>{"D: KeyRepeater::OnKeyPress: too small time before events: 64"});
}

TEST_F(KeyRepeaterTest, DestroyingARepeatingRepeaterEndsTheRepeat) {
    KeyDown(tm::KeyEnter);
    RunUntil(600);
    m_Repeater.reset();
    RunUntil(3000);
    // Enter had an open long tap as well. Destruction at 600 closes the repeat but sends neither
    // LongTapCancel nor a key-up, and the 2000 ms timer is gone with the repeater.
    const std::vector<std::string> expected = {"500 LongTapStart", "500 RepeatBegin",
                                               "500 RepeaterKeyPress " + std::to_string(kEnter), "600 RepeatEnd"};
    EXPECT_EQ(std::vector<std::string>(Calls().begin() + 2, Calls().end()), expected);
    EXPECT_EQ(m_Timers->GetTimerCount(), 0u);
}

}  // namespace
}  // namespace mirel
