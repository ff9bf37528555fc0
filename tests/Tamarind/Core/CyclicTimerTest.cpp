/*
 * Steps a timer manager through hand-set tick values and checks at which ticks its timers fire.
 * The fixture installs a fake tick source, timers made by its helper append the current tick and
 * their id to one list, and Run moves the clock and filters that list by id. A timer lasts only
 * while its caller keeps the handle, so tests hold the returned pointer even when they never read
 * it.
 */
#include "Core/CyclicTimer.h"
#include "Core/Tick.h"

#include <gtest/gtest.h>
#include <vector>

namespace mirel {
namespace {

uint32_t g_Now = 0;
uint32_t FakeTick() { return g_Now; }

// Drives the manager with an explicit tick counter and records firings.
class CyclicTimerTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_Now = 0;
        tm::SetTickSource(&FakeTick);
    }
    // Later tests in the same process must not go on reading g_Now.
    void TearDown() override { tm::SetTickSource(nullptr); }

    tm::shared_ptr<tm::CyclicTimer> Add(uint32_t period, int id) {
        return m_Manager->AddTimer(tm::MakeStaticFunctor([this, id]() { m_Fired.push_back({g_Now, id}); }), period);
    }
    // Ticks at each of `ticks` and gives the ticks at which timer `id` fired.
    std::vector<uint32_t> Run(std::initializer_list<uint32_t> ticks, int id = 0) {
        // An empty list ticks nothing and only reads the record. The record is not cleared between
        // calls, so a result includes earlier firings.
        for (uint32_t t : ticks) {
            g_Now = t;
            m_Manager->Tick();
        }
        std::vector<uint32_t> at;
        for (const auto& f : m_Fired)
            if (f.id == id) at.push_back(f.tick);
        return at;
    }

    struct Firing {
        uint32_t tick;
        int id;
    };
    tm::shared_ptr<tm::CyclicTimerManager> m_Manager = tm::make_shared<tm::CyclicTimerManager>();
    std::vector<Firing> m_Fired;
};

TEST_F(CyclicTimerTest, FiresOnePeriodAfterItWasAdded) {
    g_Now = 5000;
    auto timer = Add(1000, 0);
    // One reference is the handle here, the other is the manager's.
    EXPECT_EQ(timer->GetRefCount(), 2);
    EXPECT_EQ(Run({5000, 5999, 6000, 6500, 6999, 7000, 7001}), (std::vector<uint32_t>{6000, 7000}));
}

TEST_F(CyclicTimerTest, StallsOfTwoPeriodsRestartFromNow) {
    g_Now = 1000;
    auto stalled = Add(1000, 0);
    // Fires once at 4500; the next period is measured from 4500.
    EXPECT_EQ(Run({4500, 5499, 5500}), (std::vector<uint32_t>{4500, 5500}));
    // At 4500 the timer was 3500 past its start of 1000, at least two periods, so the start jumped
    // to 4500 instead of 2000.
    EXPECT_EQ(stalled->start, 5500u);
}

TEST_F(CyclicTimerTest, HalfAPeriodLateKeepsTheRhythm) {
    g_Now = 1000;
    auto timer = Add(1000, 0);
    EXPECT_EQ(Run({2500}), (std::vector<uint32_t>{2500}));
    // 2500 is 1500 after the start, less than two periods, so the start moves by one period to
    // 2000 and the next firing is due at 3000, not 3500.
    EXPECT_EQ(timer->start, 2000u);
    EXPECT_EQ(Run({3000}), (std::vector<uint32_t>{2500, 3000}));
}

TEST_F(CyclicTimerTest, TheTickCounterMayWrap) {
    g_Now = 0xFFFFFF00u;
    auto timer = Add(1000, 0);
    // 0xFFFFFF00 + 1000 wraps to 0x2E8. At 0x2E7 the unsigned difference is 999, one tick short.
    EXPECT_EQ(Run({0xFFFFFFFFu, 0x2E7u, 0x2E8u}), (std::vector<uint32_t>{0x2E8u}));
}

TEST_F(CyclicTimerTest, PeriodZeroFiresOnEveryTick) {
    auto timer = Add(0, 0);
    EXPECT_EQ(Run({0, 0, 7}), (std::vector<uint32_t>{0, 0, 7}));
}

TEST_F(CyclicTimerTest, ReleasingTheHandleCancels) {
    auto kept = Add(100, 1);
    auto released = Add(100, 2);
    released = nullptr;
    // Releasing the handle does not remove the timer at once: the manager drops it during the next
    // Tick.
    EXPECT_EQ(m_Manager->GetTimerCount(), 2u);
    Run({100});
    EXPECT_EQ(m_Manager->GetTimerCount(), 1u);
    EXPECT_EQ(Run({200}, 2), std::vector<uint32_t>{});
    EXPECT_EQ(Run({}, 1), (std::vector<uint32_t>{100, 200}));
}

TEST_F(CyclicTimerTest, ACallbackMayReleaseItsOwnHandle) {
    tm::shared_ptr<tm::CyclicTimer> once;
    int calls = 0;
    once = m_Manager->AddTimer(tm::MakeStaticFunctor([&]() {
                                   ++calls;
                                   // This gives up the outside reference while the callback is
                                   // still running, so the manager's own reference has to keep the
                                   // timer alive until the call returns.
                                   once = nullptr;
                               }),
                               10);
    Run({10, 20, 30});
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(m_Manager->GetTimerCount(), 0u);
}

TEST_F(CyclicTimerTest, TimersAddedDuringATickWaitTheirPeriod) {
    tm::shared_ptr<tm::CyclicTimer> inner;
    auto outer = m_Manager->AddTimer(tm::MakeStaticFunctor([&]() {
                                         // Added at tick 10 with period 50, so it is due at 60.
                                         // The null check stops the outer timer from replacing it
                                         // when it fires again at 59.
                                         if (!inner) inner = Add(50, 7);
                                     }),
                                     10);
    EXPECT_EQ(Run({10, 59, 60}, 7), (std::vector<uint32_t>{60}));
}

TEST_F(CyclicTimerTest, NullFunctorIsSkipped) {
    auto timer = m_Manager->AddTimer(tm::Functor(), 10);
    auto other = Add(10, 1);
    EXPECT_EQ(Run({10}, 1), (std::vector<uint32_t>{10}));
    // The start still advances by a period although there was nothing to call.
    EXPECT_EQ(timer->start, 10u);
}

TEST(TickTest, HostCounterIsMonotonic) {
    const uint32_t a = tm::GetTickCount();
    const uint32_t b = tm::GetTickCount();
    // The unsigned difference stays small across a wrap, while a step backwards would give a huge
    // value.
    EXPECT_LT(b - a, 1000u);
}

}  // namespace
}  // namespace mirel
