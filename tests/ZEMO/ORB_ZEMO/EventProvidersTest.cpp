/*
 * Exercises two event sources: a countdown that fires when its count lands on zero, and a delay
 * that fires once its period has passed on the timer manager. Each test asks the object for
 * functors by name, calls them directly and reads the result from a callback set on the future
 * that GetEvent returns. The callback has to be set before the functors run, since a log holds
 * only what reached it. Time is a static tick value moved by hand, so no test waits on a real
 * clock.
 */
#include "Core/TextView.h"
#include "Core/Tick.h"
#include "ORB_ZEMO/EventProviders.h"

#include <gtest/gtest.h>
#include <vector>

namespace mirel {
namespace {

// Subscribes to a provider's event and records the providers it fires with.
struct EventLog {
    // Raw pointers, compared for identity only, so the log cannot keep a provider alive after a
    // test releases it.
    std::vector<tm::SceneDataProvider*> fired;
    tm::shared_ptr<tm::Future> future;

    void Subscribe(tm::DataSource& source, const tm::TDesC8& name) {
        future = source.GetEvent(name);
        // A failed ASSERT here leaves Subscribe only; the calling test carries on.
        ASSERT_TRUE(future);
        // The callback captures this, so the log must stay at its address and outlive any later
        // firing.
        future->SetCallback(tm::MakeStaticFunction<void, tm::shared_ptr<tm::SceneDataProvider>>(
            [this](tm::shared_ptr<tm::SceneDataProvider> provider) { fired.push_back(provider.get()); }));
    }
};

// What the application's item lookup does with "MultyEventHandler" and its tail.
tm::shared_ptr<zemo::MultyEventHandler> LookUpHandler(const char* name) {
    return tm::make_shared<zemo::MultyEventHandler>(tm::ParseInt(tm::Split(name, ':').tail));
}

TEST(MultyEventHandlerTest, CountFromLookupName) {
    // A space before the number is accepted and the sign is kept; a tail without digits, or no
    // tail, gives 0.
    const struct {
        const char* name;
        int32_t count;
    } rows[] = {{"MultyEventHandler:2", 2}, {"MultyEventHandler: -3", -3}, {"MultyEventHandler:abc", 0},
                {"MultyEventHandler", 0},   {"MultyEventHandler:", 0}};
    for (const auto& row : rows) EXPECT_EQ(LookUpHandler(row.name)->GetCount(), row.count) << row.name;
}

TEST(MultyEventHandlerTest, FiresOnceWhenCountReachesZero) {
    tm::shared_ptr<zemo::MultyEventHandler> handler = LookUpHandler("MultyEventHandler:2");
    EventLog log;
    log.Subscribe(*handler, "");
    const tm::Functor onEvent = handler->GetFunctor("OnEvent");
    const tm::Functor oneMore = handler->GetFunctor("OneMore");
    ASSERT_TRUE(onEvent && oneMore);

    // The count goes 2 to 3, then two events bring it to 1, so only the third event reaches 0 and
    // fires.
    oneMore();
    onEvent();
    onEvent();
    EXPECT_TRUE(log.fired.empty());
    onEvent();
    EXPECT_EQ(log.fired, std::vector<tm::SceneDataProvider*>{handler.get()});
    // Takes the count to -1, so that the next call reaches 0 from below.
    onEvent();
    oneMore();  // back to 0 by adding: no second firing
    EXPECT_EQ(handler->GetCount(), 0);
    EXPECT_EQ(log.fired.size(), 1u);
}

TEST(MultyEventHandlerTest, ZeroCountGoesNegativeAndNeverFires) {
    tm::shared_ptr<zemo::MultyEventHandler> handler = LookUpHandler("MultyEventHandler:0");
    EventLog log;
    log.Subscribe(*handler, "Done");
    // Steps from 0 to -1 without landing on 0, which is why nothing fires.
    handler->GetFunctor("OnEvent")();
    EXPECT_EQ(handler->GetCount(), -1);
    EXPECT_TRUE(log.fired.empty());
}

TEST(MultyEventHandlerTest, FunctorNamesAreExact) {
    zemo::MultyEventHandler handler(1);
    for (const char* name : {"onevent", "OnEvent:1", "oneMore", "", "OnEvent "})
        EXPECT_FALSE(handler.GetFunctor(name)) << name;
}

TEST(MultyEventHandlerTest, EveryEventNameIsTheOneEvent) {
    tm::shared_ptr<zemo::MultyEventHandler> handler = LookUpHandler("MultyEventHandler:1");
    EventLog empty, named, other;
    empty.Subscribe(*handler, "");
    named.Subscribe(*handler, "OnFinished");
    other.Subscribe(*handler, "x:y");
    handler->GetFunctor("OnEvent")();
    for (EventLog* log : {&empty, &named, &other}) EXPECT_EQ(log->fired.size(), 1u);
}

TEST(MultyEventHandlerTest, SubscriberMayDropLastReferenceWhileFiring) {
    tm::shared_ptr<zemo::MultyEventHandler> handler = LookUpHandler("MultyEventHandler:1");
    tm::weak_ptr<zemo::MultyEventHandler> weak(handler);
    tm::shared_ptr<tm::Future> future = handler->GetEvent("");
    // Captures the test's own pointer by reference, so the reset happens while the handler is
    // still firing.
    future->SetCallback(tm::MakeStaticFunction<void, tm::shared_ptr<tm::SceneDataProvider>>(
        [&handler](tm::shared_ptr<tm::SceneDataProvider>) { handler.reset(); }));
    // This functor stays in scope to the end, so weak could not expire if it owned the handler.
    const tm::Functor onEvent = handler->GetFunctor("OnEvent");
    onEvent();
    EXPECT_TRUE(weak.expired());
    onEvent();  // the handler is gone: the functor does nothing
}

class TimeProcessTest : public ::testing::Test {
protected:
    static uint32_t Now() { return now; }
    void SetUp() override {
        // The value is static and outlives each fixture, so every test has to start it again.
        now = 1000;
        tm::SetTickSource(&Now);
        timers = tm::make_shared<tm::CyclicTimerManager>();
    }
    void TearDown() override { tm::SetTickSource(nullptr); }
    // Moves the clock to `at` and runs one main-loop timer step.
    void TickAt(uint32_t at) {
        now = at;
        timers->Tick();
    }

    static inline uint32_t now = 0;
    tm::shared_ptr<tm::CyclicTimerManager> timers;
};

TEST_F(TimeProcessTest, AfterRestartsDelayAndFiresOnce) {
    tm::shared_ptr<zemo::TimeProcess> delay = tm::make_shared<zemo::TimeProcess>(timers);
    EventLog log;
    log.Subscribe(*delay, "");
    const tm::Functor after = delay->GetFunctor("After:500");
    ASSERT_TRUE(after);

    after();  // at 1000
    TickAt(1300);
    after();  // restart at 1300: due at 1800
    EXPECT_TRUE(delay->IsWaiting());
    // 1500 is when the first call would have been due (1000 + 500); silence there shows that the
    // restart replaced it.
    for (uint32_t at : {1500u, 1600u, 1799u}) {
        TickAt(at);
        EXPECT_TRUE(log.fired.empty()) << at;
    }
    TickAt(1800);
    EXPECT_EQ(log.fired, std::vector<tm::SceneDataProvider*>{delay.get()});
    EXPECT_FALSE(delay->IsWaiting());
    // 2300 and 2800 are one and two periods after the firing, where a repeating timer would fire
    // again.
    for (uint32_t at : {2300u, 2800u, 5000u}) TickAt(at);
    EXPECT_EQ(log.fired.size(), 1u);
    EXPECT_EQ(timers->GetTimerCount(), 0u);
}

TEST_F(TimeProcessTest, PeriodZeroForms) {
    // A missing or unreadable period counts as 0, whereas an unknown name yields no functor at
    // all.
    for (const char* name : {"After", "After:", "After:abc"}) {
        SCOPED_TRACE(name);
        tm::shared_ptr<zemo::TimeProcess> delay = tm::make_shared<zemo::TimeProcess>(timers);
        EventLog log;
        log.Subscribe(*delay, "Expired");
        const tm::Functor after = delay->GetFunctor(name);
        ASSERT_TRUE(after);
        after();
        TickAt(now);  // the next tick, no time passed
        EXPECT_EQ(log.fired.size(), 1u);
    }
}

TEST_F(TimeProcessTest, OtherNamesGiveNoFunctor) {
    zemo::TimeProcess delay(timers);
    for (const char* name : {"Later:5", "after:5", "After5", "", ":500"}) EXPECT_FALSE(delay.GetFunctor(name)) << name;
}

TEST_F(TimeProcessTest, PeriodIsFixedWhenFunctorIsMade) {
    tm::shared_ptr<zemo::TimeProcess> delay = tm::make_shared<zemo::TimeProcess>(timers);
    EventLog log;
    log.Subscribe(*delay, "");
    const tm::Functor shortDelay = delay->GetFunctor("After:100");
    const tm::Functor longDelay = delay->GetFunctor("After:900");
    // Both functors drive one delay: the long call is due at 1900, the short one at 1100, and the
    // later call wins.
    longDelay();
    shortDelay();  // replaces the long delay
    TickAt(1100);
    EXPECT_EQ(log.fired.size(), 1u);
    TickAt(1900);
    EXPECT_EQ(log.fired.size(), 1u);
}

TEST_F(TimeProcessTest, ReleasingWaitingProviderCancelsItsTimer) {
    tm::shared_ptr<zemo::TimeProcess> delay = tm::make_shared<zemo::TimeProcess>(timers);
    EventLog log;
    log.Subscribe(*delay, "");
    const tm::Functor after = delay->GetFunctor("After:200");
    after();
    EXPECT_EQ(timers->GetTimerCount(), 1u);
    delay.reset();
    // The delay was due at 1200, so this tick would have fired it had the provider's release not
    // cancelled it.
    TickAt(1500);
    EXPECT_EQ(timers->GetTimerCount(), 0u);
    EXPECT_TRUE(log.fired.empty());
    after();  // the provider is gone: nothing starts
    EXPECT_EQ(timers->GetTimerCount(), 0u);
}

}  // namespace
}  // namespace mirel
