// The host loop's idle pass over the application on its test skin: the order
// of its steps, HTTP delivery held back by transitions, pacing without an
// application, and failures logged without ending the loop.
#include "Core/CyclicTimer.h"
#include "Core/Functor.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/ZEMOAppKit.h"
#include "ZEMOHost/IdleLoop.h"

#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <vector>

namespace mirel {
namespace {

class IdleLoopTest : public ::testing::Test {
protected:
    IdleLoopTest()
        : idle(kit.time.timers, [this] { journal.push_back("http"); },
               [this](uint32_t ms) {
                   journal.push_back("sleep " + std::to_string(ms));
                   return false;
               }) {
        timer = kit.time.timers->AddTimer(tm::MakeStaticFunctor([this] { journal.push_back("timer"); }), 0);
        idle.tickHook = [this](zemo::ZEMO&) { journal.push_back("tick"); };
    }

    zemo_kit::AppKit kit;
    std::vector<std::string> journal;
    zemo::IdleLoop idle;
    tm::shared_ptr<tm::CyclicTimer> timer;
};

TEST_F(IdleLoopTest, TimersHttpTickThenPacing) {
    tm::shared_ptr<zemo::ZEMO> app = kit.MakeAndInit();
    journal.clear();
    idle.Tick(app.get());
    idle.Tick(app.get());  // the clock stood still: the second pass waits a whole frame
    EXPECT_EQ(journal, (std::vector<std::string>{"timer", "http", "tick", "timer", "http", "tick", "sleep 25"}));
}

TEST_F(IdleLoopTest, BusyTransitionsHoldHttpBack) {
    tm::shared_ptr<zemo::ZEMO> app = kit.MakeAndInit();
    app->BeginBusy();
    journal.clear();
    idle.Tick(app.get());
    EXPECT_EQ(journal, (std::vector<std::string>{"timer", "tick"}));
    app->EndBusy();
    journal.clear();
    idle.Tick(app.get());
    EXPECT_EQ(journal, (std::vector<std::string>{"timer", "http", "tick", "sleep 25"}));
}

TEST_F(IdleLoopTest, WithoutApplicationTimersAndPacingOnly) {
    idle.Tick(nullptr);
    idle.Tick(nullptr);
    EXPECT_EQ(journal, (std::vector<std::string>{"timer", "timer", "sleep 25"}));
}

TEST_F(IdleLoopTest, AThrowingTickIsLoggedOnceASecondAndTheLoopGoesOn) {
    tm::shared_ptr<zemo::ZEMO> app = kit.MakeAndInit();
    idle.tickHook = [](zemo::ZEMO&) { throw std::runtime_error("scene broken"); };
    LogCapture log;
    for (int i = 0; i < 3; ++i) idle.Tick(app.get());
    EXPECT_EQ(log.Count("E: idle tick failed: scene broken"), 1u);
    kit.time.Advance(1500);
    idle.Tick(app.get());
    EXPECT_EQ(log.Count("E: idle tick failed: scene broken"), 2u);
    // The loop still runs: timers fire and pacing waits.
    journal.clear();
    idle.Tick(app.get());
    EXPECT_EQ(journal, (std::vector<std::string>{"timer", "http", "sleep 25"}));
}

}  // namespace
}  // namespace mirel
