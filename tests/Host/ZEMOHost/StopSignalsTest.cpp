// SIGTERM and SIGINT through the self-pipe: taken once each, and the pacing's
// wait ends early while one is waiting.
#include "ZEMOHost/StopSignals.h"

#include <gtest/gtest.h>
#include <signal.h>

namespace mirel {
namespace {

TEST(StopSignalsTest, ASignalEndsTheWaitAndIsTakenOnce) {
    EXPECT_FALSE(zemo::StopSignals::Take());  // nothing before Install
    ASSERT_TRUE(zemo::StopSignals::Install());
    ASSERT_TRUE(zemo::StopSignals::Install());  // once is enough
    EXPECT_TRUE(zemo::StopSignals::Wait(1));
    EXPECT_FALSE(zemo::StopSignals::Take());
    for (const int signal : {SIGTERM, SIGINT}) {
        ASSERT_EQ(::raise(signal), 0);
        ASSERT_EQ(::raise(signal), 0);
        EXPECT_FALSE(zemo::StopSignals::Wait(600000)) << signal;  // returns at once
        EXPECT_TRUE(zemo::StopSignals::Take()) << signal;
        EXPECT_FALSE(zemo::StopSignals::Take()) << signal;  // two signals, one stop
        EXPECT_TRUE(zemo::StopSignals::Wait(1)) << signal;
    }
}

}  // namespace
}  // namespace mirel
