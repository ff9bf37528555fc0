// Clock synchronisation against the loopback server. The system clock is
// never moved: the clock setter is replaced, and it moves the injected wall clock.

#include "Core/Time.h"
#include "Periphery/ClockSync.h"
#include "Periphery/HttpOptions.h"
#include "Periphery/NetworkManager.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/LoopbackServer.h"
#include "TestSupport/NetworkPump.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <string>
#include <time.h>
#include <vector>

namespace mirel {
namespace {

using tm::CStringA;
using tm::shared_ptr;

// The wall clock of these tests. It is global because TestNow and RecordClock are plain functions
// that have no fixture to reach, and it outlives a test, so the constructor sets it afresh.
int64_t g_Now = 1700000000;
std::vector<int64_t> g_Settings;

int64_t TestNow() { return g_Now; }
// Moves the injected clock as well as noting the call, so a read after the setting sees the new
// time. That is why the last expected log line below says now = 784111777.
void RecordClock(int64_t seconds) {
    g_Settings.push_back(seconds);
    g_Now = seconds;
}

class ClockSyncTest : public ::testing::Test {
protected:
    ClockSyncTest() {
        ::setenv("TZ", "UTC", 1);
        ::tzset();
        g_Now = 1700000000;
        g_Settings.clear();
        tm::SetWallClock(&TestNow);
        tm::SetSystemClockOverride(&RecordClock);
        manager = shared_ptr<tm::CurlManager>(new tm::CurlManager());
    }
    ~ClockSyncTest() override {
        // The order matters. The gate opens first so that a held answer can end, the manager goes
        // while the server still lives, and the clock hooks are taken away last, when no manager
        // is left to call them.
        server.GetGate().OpenAll();
        manager.reset();
        tm::SetSystemClockOverride(nullptr);
        tm::SetWallClock(nullptr);
    }

    shared_ptr<tm::RequestHandleImpl<tm::NetworkRequest>> Fire(const std::string& url) {
        // The completion captures the fixture and counts into it. The returned handle must be kept
        // for as long as the completion is wanted, since releasing it silences the request.
        return tm::FireSyncTimeRequest(manager.get(), CStringA(url.c_str()), options.GetOptionsForGet(),
                                       tm::MakeStaticFunctor([this] { ++completions; }));
    }

    // The lines of this feature, in order.
    static std::vector<std::string> SyncLines(const LogCapture& log) {
        // Other parts of the manager may log too, so the tests compare just the lines picked here,
        // in their original order.
        std::vector<std::string> lines;
        for (const std::string& line : log.Lines())
            if (line.find("SyncTimeRequest") != std::string::npos ||
                line.find("Cannot parse time") != std::string::npos)
                lines.push_back(line);
        return lines;
    }

    LoopbackServer server;
    tm::HttpOptions options;
    shared_ptr<tm::CurlManager> manager;
    int completions = 0;
};

TEST_F(ClockSyncTest, DateOfAnyAnswerSetsTheClockThenTheCompletionRuns) {
    server.SetDate("Sun, 06 Nov 1994 08:49:37 GMT");
    for (const char* route : {"/echo", "/status/404"}) {
        SCOPED_TRACE(route);
        // The first round moved the clock to 1994. Without this reset the second round would log
        // that time as its "now" instead of 1700000000.
        g_Now = 1700000000;
        g_Settings.clear();
        completions = 0;
        LogCapture log;
        auto handle = Fire(server.Url(route));
        ASSERT_TRUE(handle);
        ASSERT_TRUE(PumpUntil(*manager, [&] { return completions > 0; }));
        EXPECT_EQ(completions, 1);
        // The date is 9075 days after the start of 1970, or 784080000 s, plus 31777 s for
        // 08:49:37, which makes 784111777. A 404 carries the header just as well, so the status
        // plays no part.
        EXPECT_EQ(g_Settings, (std::vector<int64_t>{784111777}));
        EXPECT_EQ(SyncLines(log), (std::vector<std::string>{
                                      "I: FireSyncTimeRequest " + server.Url(route),
                                      "I: SyncTimeRequest Date Header: Sun, 06 Nov 1994 08:49:37 GMT",
                                      "I: SyncTimeRequest time: 784111777",
                                      "I: SyncTimeRequest: SetSystemTime: now = 1700000000, set time 784111777",
                                      "I: SyncTimeRequest: before SetSystemTime : now = 784111777",
                                  }));
    }
}

TEST_F(ClockSyncTest, AnswerWithoutADateLeavesTheClockAndStillCompletes) {
    // An answer without the header, and a transfer that fails without any answer.
    for (const std::string& url : {server.Url("/echo"), std::string("http://127.0.0.1:1/")}) {
        SCOPED_TRACE(url);
        completions = 0;
        LogCapture log;
        auto handle = Fire(url);
        ASSERT_TRUE(PumpUntil(*manager, [&] { return completions > 0; }));
        EXPECT_EQ(completions, 1);
        EXPECT_TRUE(g_Settings.empty());
        // Both cases take the same path: the empty header does not parse, the time becomes 0, and
        // 0 is refused, so the setter is not called. The completion runs all the same.
        EXPECT_EQ(SyncLines(log), (std::vector<std::string>{
                                      "I: FireSyncTimeRequest " + url,
                                      "I: SyncTimeRequest Date Header: ",
                                      "E: Cannot parse time. Value is: ",
                                      "I: SyncTimeRequest time: 0",
                                      "E: SyncTimeRequest: Invalid time",
                                  }));
    }
}

TEST_F(ClockSyncTest, ReleasedHandleNeverCompletes) {
    server.SetDate("Sun, 06 Nov 1994 08:49:37 GMT");
    auto handle = Fire(server.Url("/hold"));
    // Waits until the server has the request, so that the handle is released during a running
    // transfer and not while the request is still queued.
    ASSERT_TRUE(server.GetGate().WaitArrivals(1));
    handle.reset();
    server.GetGate().OpenAll();
    ASSERT_TRUE(PumpUntilIdle(*manager));
    // Further rounds after the manager is idle, to give a completion that comes late the chance to
    // show itself.
    for (int i = 0; i < 20; ++i) PumpOnce(*manager);
    EXPECT_EQ(completions, 0);
    EXPECT_TRUE(g_Settings.empty());
}

TEST_F(ClockSyncTest, SharesTheCallersOptionsAndLogsTheAddressMasked) {
    LogCapture log;
    const shared_ptr<tm::NetworkOptions> callers = options.GetOptionsForGet();
    auto handle = tm::FireSyncTimeRequest(manager.get(), CStringA(server.Url("/echo?access_token=secret&n=1").c_str()),
                                          callers, tm::Functor());
    ASSERT_TRUE(handle);
    // The same pointer, not an equal set: the request uses the caller's options without cloning
    // them.
    EXPECT_EQ(handle->GetRequest()->GetOptions(), callers);
    EXPECT_TRUE(log.Contains("I: FireSyncTimeRequest " + server.Url("/echo?access_token=***&n=1")));
    EXPECT_FALSE(log.ContainsText("secret"));
    ASSERT_TRUE(PumpUntilIdle(*manager));  // an empty completion is fine

    // Without a manager there is nothing to run the request, and the answer is an empty handle,
    // which a caller has to check for.
    EXPECT_FALSE(tm::FireSyncTimeRequest(nullptr, "http://h/", callers, tm::Functor()));
}

}  // namespace
}  // namespace mirel
