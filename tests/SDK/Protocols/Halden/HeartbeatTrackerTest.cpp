/*
 * Checks the heartbeat calls sent for a playing stream: one at the start, one per period while
 * watching, one at the end. A test hands the tracker a stream, then starts the player; the watch
 * timer begins only when the start call has finished, whether well or badly. Time moves only
 * through time.Run, given a span and a step in milliseconds, so periods pass without waiting. All
 * but the first test record the requests in memory and answer them by hand; the first sends them
 * over real HTTP to a local server.
 */
#include "Periphery/HttpOptions.h"
#include "Periphery/NetworkManager.h"
#include "Periphery/TransferLimits.h"
#include "Protocols/Halden/HeartbeatTracker.h"
#include "TestSupport/AnalyticsKit.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/LoopbackServer.h"
#include "TestSupport/NetworkPump.h"
#include "TestSupport/RecordingNetworkManager.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace mirel {
namespace {

// The address already carries a query, so the tracker's own parameters are expected after an "&".
constexpr const char* kAddress = "http://hb.test/beat?token=t1";

std::string Str(const tm::TDesC8& text) { return std::string(text.Ptr(), size_t(text.Length())); }

class HeartbeatTrackerTest : public ::testing::Test {
protected:
    // Makes a new tracker and new services, but keeps the network. A test that calls this more
    // than once has to clear the recorded requests itself.
    void Make(bool withPlayer = true) {
        services = tm::make_shared<PlayerServices>(time.timers, withPlayer);
        tracker = tm::make_shared<orb::HeartbeatTracker>(services, network, tm::make_shared<tm::HttpOptions>(),
                                                         time.timers);
    }
    // The period is in seconds, while time.Run takes milliseconds: a period of 30 gives one watch
    // call per time.Run(30000, ...).
    void Stream(const std::string& address = kAddress, int32_t period = 30) {
        tracker->OnStream(MakeAnalyticsStream("", 0, address, period));
    }
    void Start() { tracker->OnPlayerStart("News", "en", true); }
    // The addresses are in the order of sending and include calls that were cancelled or never
    // answered.
    std::vector<std::string> Urls() const {
        std::vector<std::string> urls;
        for (const RecordingNetworkManager::Sent& sent : network->sent) urls.push_back(sent.url);
        return urls;
    }

    // Members are destroyed in reverse order, so the fixture lets go of the tracker before the
    // services, the network and the timers it was made with.
    AnalyticsTime time;
    tm::shared_ptr<RecordingNetworkManager> network = tm::make_shared<RecordingNetworkManager>();
    tm::shared_ptr<PlayerServices> services;
    tm::shared_ptr<orb::HeartbeatTracker> tracker;
};

TEST_F(HeartbeatTrackerTest, StartWatchAndEndOverRealHttp) {
    LoopbackServer server;
    // As a local declared after the server, this is destroyed before it. The tracker shares the
    // manager, however, so it has to be released by hand at the end of the test.
    tm::shared_ptr<tm::CurlManager> curl(new tm::CurlManager());
    services = tm::make_shared<PlayerServices>(time.timers);
    tracker = tm::make_shared<orb::HeartbeatTracker>(services, curl, tm::make_shared<tm::HttpOptions>(), time.timers);
    tracker->OnStream(MakeAnalyticsStream("", 0, server.Url("/echo?token=t1"), 30));
    // The watch calls report the player's position: 4000 here, then 34000 after the second seek.
    services->player->Seek(4000);
    Start();
    // The watch timer starts when the start call has finished.
    ASSERT_TRUE(PumpUntil(*curl, [&] { return tracker->HasWatchTimer(); }));
    // Each call reaches the server before the next one replaces (and so cancels) its handle.
    time.Run(30000, 1000);
    // Two requests are due by now, the start call and the first watch call.
    ASSERT_TRUE(PumpUntil(*curl, [&] { return server.Seen().size() >= 2; }));
    services->player->Seek(34000);
    time.Run(30000, 1000);
    ASSERT_TRUE(PumpUntil(*curl, [&] { return server.Seen().size() >= 3; }));
    tracker->OnPlayerStop();
    // The second stop must send nothing. Waiting until the network is idle and then asking for
    // exactly four requests would reveal a fifth.
    tracker->OnPlayerStop();
    ASSERT_TRUE(PumpUntil(*curl, [&] { return server.Seen().size() >= 4; }));
    ASSERT_TRUE(PumpUntilIdle(*curl));

    const std::vector<SeenRequest> seen = server.Seen();
    ASSERT_EQ(seen.size(), 4u);
    // Only watch calls carry a timestamp, and the end call has neither timestamp nor duration.
    const std::vector<std::string> expected{
        "/echo?token=t1&action=start&duration=10000&v=1",
        "/echo?token=t1&action=watch&timestamp=4000&duration=10000&v=1",
        "/echo?token=t1&action=watch&timestamp=34000&duration=10000&v=1",
        "/echo?token=t1&action=end&v=1",
    };
    for (size_t i = 0; i < seen.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(seen[i].method, "POST");
        EXPECT_EQ(seen[i].body, "");
        EXPECT_EQ(seen[i].target, expected[i]);
    }
    EXPECT_TRUE(tracker->GetAddress().IsEmpty());
    // The HTTP manager (and its kept-alive connections) goes before the server.
    tracker.reset();
}

TEST_F(HeartbeatTrackerTest, FailedStartStartsTheWatchTimerAllTheSame) {
    Make();
    Stream();
    Start();
    // The start call is still open, so the watch timer must not be running yet.
    EXPECT_FALSE(tracker->HasWatchTimer());
    // The answers are not read: the calls go as pings.
    EXPECT_EQ(tm::GetRequestKind(*network->sent.back().request->GetOptions()), tm::RequestKind::Ping);
    // An error status finishes the start call as well. If only success counted, one failed start
    // would silence the whole session.
    network->Answer(503, "");
    EXPECT_TRUE(tracker->HasWatchTimer());
    time.Run(30000, 1000);
    EXPECT_EQ(Urls().back(), std::string(kAddress) + "&action=watch&timestamp=0&duration=10000&v=1");
}

TEST_F(HeartbeatTrackerTest, StreamWithoutAddressSendsNothingButTheWatchTimerRuns) {
    Make();
    Stream("", 30);
    Start();
    time.Run(100, 10);  // the start call's stand-in timer
    EXPECT_TRUE(tracker->HasWatchTimer());
    // This covers three periods of 30 s. The timer keeps running, but with no address its steps
    // send nothing.
    time.Run(90000, 1000);
    tracker->OnPlayerStop();
    EXPECT_TRUE(network->sent.empty());
    EXPECT_FALSE(tracker->HasWatchTimer());
}

TEST_F(HeartbeatTrackerTest, WithoutPlayerTheStartBecomesATimerAndTheEndIsStillSent) {
    Make(false);
    Stream();
    Start();
    // The timer that takes the place of the start call runs for 100 ms: after 90 ms it is still
    // waiting, and 10 ms later the watch timer begins.
    time.Run(90, 10);
    EXPECT_FALSE(tracker->HasWatchTimer());
    time.Run(10, 10);
    EXPECT_TRUE(tracker->HasWatchTimer());
    time.Run(60000, 1000);  // watch calls need the player
    tracker->OnPlayerStop();
    // Two watch periods have passed without a request, so the end call is the only one in the
    // list.
    EXPECT_EQ(Urls(), std::vector<std::string>{std::string(kAddress) + "&action=end&v=1"});
}

TEST_F(HeartbeatTrackerTest, EndIsSentOncePerSession) {
    struct Row {
        const char* name;
        void (*end)(orb::HeartbeatTracker&);
    };
    const Row rows[] = {
        {"two stops", [](orb::HeartbeatTracker& t) { t.OnPlayerStop(); t.OnPlayerStop(); }},
        {"completion, then stop", [](orb::HeartbeatTracker& t) { t.OnPlayerCompletion(); t.OnPlayerStop(); }},
        {"two completions", [](orb::HeartbeatTracker& t) { t.OnPlayerCompletion(); t.OnPlayerCompletion(); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Make();
        // The network outlives the tracker made for the row before, so its list has to be emptied
        // for the exact comparison below.
        network->sent.clear();
        Stream();
        Start();
        // With the start call answered, the session is in its normal watching state when the row
        // ends it.
        network->Answer(200, "");
        row.end(*tracker);
        const std::vector<std::string> expected{std::string(kAddress) + "&action=start&duration=10000&v=1",
                                                std::string(kAddress) + "&action=end&v=1"};
        EXPECT_EQ(Urls(), expected);
        // Finishes the end call, so that the next row begins with no request pending.
        network->Answer(200, "");
    }
}

TEST_F(HeartbeatTrackerTest, NewStreamEndsTheRunningSessionFirst) {
    Make();
    Stream("http://one.test/b?s=1");
    Start();
    // There is no stop in between: the new stream itself has to close the old session, with the
    // old address, before its own address takes over.
    tracker->OnStream(MakeAnalyticsStream("", 0, "http://two.test/b?s=2", 30));
    EXPECT_EQ(Urls().back(), "http://one.test/b?s=1&action=end&v=1");
    EXPECT_EQ(Str(tracker->GetAddress()), "http://two.test/b?s=2");
    // The start call of the ended session was cancelled with its handle.
    ASSERT_EQ(network->cancelled.size(), 1u);
    EXPECT_EQ(network->cancelled[0].get(), network->sent[0].request.get());
    Start();
    EXPECT_EQ(Urls().back(), "http://two.test/b?s=2&action=start&duration=10000&v=1");
}

TEST_F(HeartbeatTrackerTest, WatchCallStillRunningIsCancelledByTheNext) {
    Make();
    Stream(kAddress, 5);
    Start();
    network->Answer(200, "");
    time.Run(5000, 1000);
    ASSERT_EQ(network->sent.size(), 2u);
    // The first watch call has had no answer when the next is due. The tracker runs one call at a
    // time, so the older one is cancelled and only the newest stays pending.
    time.Run(5000, 1000);
    ASSERT_EQ(network->sent.size(), 3u);
    ASSERT_FALSE(network->cancelled.empty());
    EXPECT_EQ(network->cancelled.back().get(), network->sent[1].request.get());
    ASSERT_EQ(network->pending.size(), 1u);
    EXPECT_EQ(network->pending.front().get(), network->sent[2].request.get());
}

TEST_F(HeartbeatTrackerTest, UnusableAddressOrPeriodIsLogged) {
    Make();
    {
        // The inner block gives the unusable address a log of its own, so that the count of one
        // line below is not disturbed by the second half.
        LogCapture log;
        Stream("javascript:alert(1)", 30);
        EXPECT_TRUE(tracker->GetAddress().IsEmpty());
        EXPECT_TRUE(log.Contains(
            "W: HeartbeatTracker: the heartbeat address is not an http or https address; nothing is sent"))
            << log.Text();
        EXPECT_EQ(log.Size(), 1u);
    }
    LogCapture log;
    Stream(kAddress, 0);  // mended: a period below 1 s runs as 1 s
    Start();
    network->Answer(200, "");
    EXPECT_TRUE(log.Contains("W: HeartbeatTracker: period 0 s is below 1 s, using 1 s")) << log.Text();
    time.Run(3000, 10);
    // At the mended period of 1 s, three seconds bring three watch calls, which with the start
    // call makes four.
    EXPECT_EQ(network->sent.size(), 4u);
}

TEST_F(HeartbeatTrackerTest, DropsTheSenderAtOnceAndATimerStepAfterItWentDoesNothing) {
    Make();
    EXPECT_TRUE(DropsSenderAtOnce(*tracker));

    Stream();
    Start();
    network->Answer(200, "");
    // The tracker goes while its watch timer is running. Two periods later there must be no
    // further request, and no timer may be left registered.
    tracker.reset();
    time.Run(60000, 1000);
    EXPECT_EQ(network->sent.size(), 1u);
    EXPECT_EQ(time.timers->GetTimerCount(), 0u);
}

}  // namespace
}  // namespace mirel
