// The speed test: a run over recorded transfers with the transfer times the
// test gives, the quality words at their bounds, the empty list, time-outs,
// failures and retries, the refused second start and late answers, the
// request's reports to the HTTP manager's listeners, the plug-in in the
// application, and runs against the loopback server (whole files, and a file
// cut short) and a refused port.

#include "DataProvider/Future.h"
#include "ORB_ZEMO/Plugins/NetworkSettingsPlugin.h"
#include "ORB_ZEMO/Settings/ZEMOSettings.h"
#include "ORB_ZEMO/ZEMO.h"
#include "Periphery/NetworkManager.h"
#include "TestSupport/AnalyticsKit.h"
#include "TestSupport/ClosedPort.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/LogFolderEnvironment.h"
#include "TestSupport/LoopbackServer.h"
#include "TestSupport/NetworkPump.h"
#include "TestSupport/RecordingNetworkManager.h"
#include "TestSupport/ZEMOAppKit.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace mirel::zemo {
namespace {

using tm::shared_ptr;
using tm::TDesC8;
using zemo_kit::Text;

// Registered while statics are initialised, before the tests run, so the log folder is set up
// ahead of the first test. GoogleTest owns the environment and deletes it.
const ::testing::Environment* const g_LogFolder = ::testing::AddGlobalTestEnvironment(new LogFolderEnvironment);

// The listener test depends on this code not being -60, the one it uses for a certificate failure.
const tm::ErrorReason kRefused{tm::CString(u"Curl error"), tm::CString(), -7};

std::string Quality(NetworkTestProvider& provider) {
    tm::CStringA quality("<none>");
    provider.GetStringId("NetworkQuality", quality);
    return Text(quality);
}

// A provider over the files, with virtual timers and a manager of the test's choice.
class SpeedTestBase : public ::testing::Test {
protected:
    SpeedTestBase() : services(tm::make_shared<PlayerServices>(time.timers, false)) {}

    // Starts the count of finish events afresh, so a test may call it once per row of a table. The
    // services get only a raw pointer to the manager, which the derived fixture owns; the provider
    // is local to the test body and is gone before that manager.
    shared_ptr<NetworkTestProvider> Make(tm::NetworkManager* network, const std::vector<SpeedTestFile>& files) {
        services->extra[tm::TypeOf<tm::NetworkManager*>()] = network;
        shared_ptr<NetworkTestProvider> provider = tm::make_shared<NetworkTestProvider>(services, files);
        finished = 0;
        // The handler counts into the fixture, and the raw pointer serves only to check that the
        // event hands over the very provider that was started.
        subscription = tm::SubscribeEvent(provider.get(),
                                          tm::MakeStaticFunction<void, shared_ptr<tm::SceneDataProvider>>(
                                              [this, raw = provider.get()](shared_ptr<tm::SceneDataProvider> argument) {
                                                  EXPECT_EQ(argument.get(), raw);
                                                  ++finished;
                                              }),
                                          "NetworkTestFinished");
        return provider;
    }

    // Must stay declared before the services: members are initialised in this order, and the
    // constructor builds the services from these timers.
    AnalyticsTime time;
    shared_ptr<PlayerServices> services;
    shared_ptr<tm::Future> subscription;
    // A count rather than a flag, so that a run reporting its end twice fails the test.
    int finished = 0;
};

// Transfers the test finishes, each with the transfer time it gives.
class SpeedTest : public SpeedTestBase {
protected:
    SpeedTest() : network(tm::make_shared<RecordingNetworkManager>()) {}

    shared_ptr<NetworkTestProvider> Make(const std::vector<SpeedTestFile>& files) {
        // Needs the qualified name, as the one-argument Make of this class hides the base's.
        return SpeedTestBase::Make(network.get(), files);
    }
    // The oldest waiting download takes `seconds`.
    void Answer(double seconds) {
        // A failed assertion here leaves only this helper; the calling test goes on.
        ASSERT_FALSE(network->pending.empty());
        // The time must be set before the answer goes out, because the provider adds it up while
        // it handles the success. The speed rests on the listed file sizes, not on the two 1s.
        network->pending.front()->SetStatistics(1, 1, seconds);
        network->Answer(200);
    }

    shared_ptr<RecordingNetworkManager> network;
};

const std::vector<SpeedTestFile> kTwoFiles = {{1000, "http://speed.test/1.bin"}, {1000, "http://speed.test/2.bin"}};

// Files are fetched one after the other: the second request appears only once the first is
// answered. The speed is total size * 1024 / total seconds, here (1000 + 1000) * 1024 / (2 + 2) =
// 512000, far above the 500 where "High" begins.
TEST_F(SpeedTest, TwoFilesOfTwoSecondsGiveTheSpeedAndHigh) {
    const shared_ptr<NetworkTestProvider> test = Make(kTwoFiles);
    EXPECT_EQ(Quality(*test), "");
    LogCapture log;
    // Started by name, so the functor lookup is covered too; most other tests call Start directly.
    tm::CallProviderFunctor(test, "Start");
    ASSERT_EQ(network->sent.size(), 1u);
    const RecordingNetworkManager::Sent& first = network->sent[0];
    EXPECT_EQ(first.method, "GET");
    EXPECT_EQ(first.url, "http://speed.test/1.bin");
    EXPECT_EQ(first.request->GetDeliveryMode(), 2);
    ASSERT_TRUE(first.request->GetOptions()->FindLong(tm::OptTotalTimeout));
    // The whole run limit, since no time has passed yet; a retry gets less.
    EXPECT_EQ(*first.request->GetOptions()->FindLong(tm::OptTotalTimeout), 30000);
    EXPECT_TRUE(first.request->GetOptions()->FindLong(tm::OptVerbose));

    Answer(2.0);
    ASSERT_EQ(network->sent.size(), 2u);
    EXPECT_EQ(network->sent[1].url, "http://speed.test/2.bin");
    EXPECT_EQ(finished, 0);
    Answer(2.0);
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(test->GetSpeed(), 512000.0);
    EXPECT_EQ(Quality(*test), "High");
    EXPECT_FALSE(test->IsRunning());
    // Compares the complete log, so an extra or reordered line fails as well.
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{
                               "I: NetworkTestRequest: http://speed.test/1.bin",
                               "I: NetworkTestRequest: http://speed.test/2.bin",
                               "I: NetworkDiagnosis: all tests passed",
                               "I: NetworkDiagnosis: total size: 2000 total time: 4",
                               "I: NetworkDiagnosis: result speed 512000",
                           }));

    // A success after the run ended changes nothing.
    network->sent[1].request->Finished();
    EXPECT_EQ(finished, 1);
    // Counting the late success would have made this 3000.
    EXPECT_EQ(test->GetTotalSize(), 2000);
}

// With 1024 s the formula size * 1024 / seconds returns the size itself, so the rows read as
// speeds: 0 is "No", 1 to 150 "Low", 151 to 499 "Middle", 500 and up "High". A time of zero or
// below gives "No" whatever the size.
TEST_F(SpeedTest, QualityWordsAtTheirBounds) {
    // One file; 1024 s makes the speed equal the size.
    const struct {
        int32_t size;
        double seconds;
        const char* quality;
    } cases[] = {{0, 1024, "No"}, {1, 0, "No"}, {1, -1, "No"}, {1, 1024, "Low"}, {150, 1024, "Low"},
                 {151, 1024, "Middle"}, {499, 1024, "Middle"}, {500, 1024, "High"}};
    for (const auto& row : cases) {
        const shared_ptr<NetworkTestProvider> test = Make({{row.size, "http://speed.test/f"}});
        test->Start();
        Answer(row.seconds);
        EXPECT_EQ(Quality(*test), row.quality) << row.size << " in " << row.seconds;
    }
}

TEST_F(SpeedTest, AnEmptyListFinishesOnTheNextTurnWithoutQuality) {
    const shared_ptr<NetworkTestProvider> test = Make({});
    LogCapture log;
    test->Start();
    EXPECT_TRUE(log.Contains("W: NetworkDiagnosis: test file list is empty"));
    // The end must not be reported from inside Start, so a caller sees Start return before the
    // event arrives.
    EXPECT_EQ(finished, 0);
    time.Tick();
    EXPECT_EQ(finished, 1);
    // Empty rather than "No": nothing was measured, but nothing failed either.
    EXPECT_EQ(Quality(*test), "");
    // Goes well past the retry pause and the run deadline, to show that neither is left armed to
    // finish the run again.
    time.Advance(60000);
    EXPECT_EQ(finished, 1);
    EXPECT_TRUE(network->sent.empty());
}

TEST_F(SpeedTest, AFailureIsTriedAgainAfterAPauseUntilThreeAttemptsAreUsedUp) {
    const shared_ptr<NetworkTestProvider> test = Make(kTwoFiles);
    test->Start();
    Answer(2.0);
    LogCapture log;
    network->Fail(kRefused);  // file 2
    EXPECT_TRUE(log.Contains("I: NetworkDiagnosis: Error - Curl error"));
    // Three attempts in all, and the failure of any file uses one up: 3 - 1 = 2.
    EXPECT_EQ(test->GetAttemptsLeft(), 2);
    // The 1000 already counted for file 1 is dropped, since the retry downloads it again and would
    // count it twice.
    EXPECT_EQ(test->GetTotalSize(), 0);

    // 599 ms and then 1 more pin the pause to exactly 600 ms.
    time.Advance(599);
    EXPECT_EQ(network->sent.size(), 2u);
    time.Advance(1);  // the whole list again
    ASSERT_EQ(network->sent.size(), 3u);
    EXPECT_EQ(network->sent[2].url, "http://speed.test/1.bin");

    network->Fail(kRefused);
    time.Advance(600);
    ASSERT_EQ(network->sent.size(), 4u);
    EXPECT_EQ(finished, 0);
    network->Fail(kRefused);
    // The third failure ends the run at once, with no further pause.
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(Quality(*test), "No");
    EXPECT_FALSE(test->IsRunning());

    // The budget is not refilled: the next run ends at its first failure.
    test->Start();
    network->Fail(kRefused);
    EXPECT_EQ(finished, 2);
    EXPECT_EQ(Quality(*test), "No");
}

// A run ends 30 s after its start whatever its server does, failed: a
// download that never ends is withdrawn then (its own late failure does not
// count again), a retry gets what is left as its time-out, and none starts
// once less than its pause is left.
TEST_F(SpeedTest, ARunEndsThirtySecondsAfterItsStartWhateverItsServerDoes) {
    const struct {
        const char* name;
        uint32_t firstFailsAfter;  // 0: the first download never ends
        uint32_t retryTimeout;     // the retry's time-out, 0: no retry
    } rows[] = {{"silent", 0, 0}, {"failed at 10 s", 10000, 19400}, {"failed at 29.5 s", 29500, 0}};
    // The retry time-out is what remains after the failure and the pause: 30000 - 10000 - 600 =
    // 19400. After 29500 ms only 500 are left, less than the pause, so that row gets no retry.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The rows share one manager, so its records of the row before must go or the counts below
        // would include them.
        network->sent.clear();
        network->cancelled.clear();
        const shared_ptr<NetworkTestProvider> test = Make({{1000, "http://speed.test/1.bin"}});
        LogCapture log;
        test->Start();
        ASSERT_EQ(network->sent.size(), 1u);
        EXPECT_EQ(*network->sent[0].request->GetOptions()->FindLong(tm::OptTotalTimeout), 30000);
        // Virtual milliseconds since Start, from which the remaining time to the deadline is
        // worked out.
        uint32_t passed = 0;
        if (row.firstFailsAfter > 0) {
            time.Advance(row.firstFailsAfter);
            passed = row.firstFailsAfter;
            network->Fail(kRefused);
            if (row.retryTimeout > 0) {
                time.Advance(NetworkTestProvider::kRetryPauseMs);
                passed += NetworkTestProvider::kRetryPauseMs;
                ASSERT_EQ(network->sent.size(), 2u);
                EXPECT_EQ(*network->sent[1].request->GetOptions()->FindLong(tm::OptTotalTimeout),
                          long(row.retryTimeout));
            }
        }
        if (passed < NetworkTestProvider::kRunDeadlineMs) {
            // Stops 1 ms short of the deadline. For the retried row: 10000 + 600 have passed,
            // 19399 more make 29999.
            time.Advance(NetworkTestProvider::kRunDeadlineMs - passed - 1);
            // Only the row that failed too late for a retry has finished by now; it ended at the
            // failure itself, without waiting for the deadline.
            EXPECT_EQ(finished, row.firstFailsAfter > 0 && row.retryTimeout == 0 ? 1 : 0);
            time.Advance(1);
        }
        EXPECT_EQ(finished, 1);
        EXPECT_EQ(Quality(*test), "No");
        EXPECT_FALSE(test->IsRunning());
        EXPECT_EQ(network->sent.size(), row.retryTimeout > 0 ? 2u : 1u);
        // Only these rows still have a download under way when the deadline comes, and so
        // something to withdraw.
        if (row.firstFailsAfter == 0 || row.retryTimeout > 0) {
            EXPECT_TRUE(log.Contains("I: NetworkDiagnosis: Error - timeout has expired"));
            // The download the deadline ended is withdrawn; its own failure changes nothing.
            ASSERT_FALSE(network->cancelled.empty());
            const shared_ptr<tm::NetworkRequest> late = network->cancelled.back();
            EXPECT_EQ(late.get(), network->sent.back().request.get());
            network->Fail(late, kRefused);
            EXPECT_EQ(finished, 1);
        }
        time.Advance(60000);
        EXPECT_EQ(finished, 1);
    }
}

TEST_F(SpeedTest, ASecondStartWhileRunningIsRefused) {
    const shared_ptr<NetworkTestProvider> test = Make(kTwoFiles);
    test->Start();
    LogCapture log;
    test->Start();
    // The refused call logs this single line and sends no request; the running test is left as it
    // was.
    EXPECT_EQ(log.Lines(), std::vector<std::string>{"E: NetworkDiagnosis: test is already running"});
    EXPECT_EQ(network->sent.size(), 1u);
    // During the retry pause too.
    network->Fail(kRefused);
    test->Start();
    // Only the last line is compared, because the failure above has logged too. No download is
    // under way during the pause, yet the run still counts as running.
    EXPECT_EQ(log.Lines().back(), "E: NetworkDiagnosis: test is already running");
    EXPECT_EQ(network->sent.size(), 1u);
}

TEST_F(SpeedTest, DownloadsReportToTheManagersListeners) {
    std::vector<std::string> heard;
    network->successListener = tm::MakeStaticFunction<void, tm::NetworkSuccessfulDescription>(
        [&heard](tm::NetworkSuccessfulDescription d) { heard.push_back("ok " + Text(d.request->GetUrl())); });
    network->errorListener = tm::MakeStaticFunction<void, tm::NetworkErrorDescription>(
        [&heard](tm::NetworkErrorDescription d) { heard.push_back("error " + std::to_string(d.error.code)); });
    const shared_ptr<NetworkTestProvider> test = Make(kTwoFiles);
    test->Start();
    // The success is reported per download, while the run itself is still going on.
    Answer(1.0);
    network->Fail(kRefused);  // not a certificate failure: the listener does not hear it
    time.Advance(600);
    network->Fail(tm::ErrorReason{tm::CString(u"Curl error"), tm::CString(), -60});
    EXPECT_EQ(heard, (std::vector<std::string>{"ok http://speed.test/1.bin", "error -60"}));
    // Both failures used up an attempt, whether the listener heard them or not: 3 - 2 = 1.
    EXPECT_EQ(test->GetAttemptsLeft(), 1);
}

TEST(NetworkSettingsPluginTest, EachLookupMakesANewTestOverTheSettingsFiles) {
    zemo_kit::AppKit kit(R"(<Settings ServerProtocol="halden"><SpeedTestFiles>)"
                         R"(<File Size="10" Url="http://a.test/x"/><File Size="20" Url="http://b.test/y"/>)"
                         R"(</SpeedTestFiles></Settings>)");
    const shared_ptr<ZEMO> app = kit.MakeAndInit();
    const shared_ptr<tm::SceneDataProvider> first = app->FindItem("NetworkSettings:NetworkTest");
    const shared_ptr<tm::SceneDataProvider> second = app->FindItem("NetworkSettings:NetworkTest");
    ASSERT_TRUE(first);
    ASSERT_TRUE(second);
    // Separate objects, so one caller's run and its result do not show up in another's.
    EXPECT_NE(first.get(), second.get());
    EXPECT_EQ(Text(first->GetClassName()), "NetworkTestProvider");
    EXPECT_FALSE(app->FindItem("NetworkSettings:Other"));

    // Drops whatever was requested up to here, so that the count below covers the speed test
    // alone.
    kit.network->sent.clear();
    tm::CallProviderFunctor(first, "Start");
    ASSERT_EQ(kit.network->sent.size(), 1u);
    EXPECT_EQ(kit.network->sent[0].url, "http://a.test/x");
}

// ---- Real transfers ----

class CurlSpeedTest : public SpeedTestBase {
protected:
    // Transfers here take real time while the provider's timers stay virtual: the retry pause and
    // the deadline pass only when a test moves the clock.
    CurlSpeedTest() : network(tm::make_shared<tm::CurlManager>()) {}
    shared_ptr<tm::CurlManager> network;
};

TEST_F(CurlSpeedTest, SlowedFilesFromTheLoopbackServerGiveASpeedAndAQuality) {
    LoopbackServer server;
    server.PutFile("a.bin", std::string(4000, 'x'));
    // 4000 bytes at 20000 a second.
    const std::string url = server.Url("/files/a.bin?rate=20000");  // 0.2 s each
    const shared_ptr<NetworkTestProvider> test =
        Make(network.get(), {{4, tm::CStringA(url.c_str())}, {4, tm::CStringA(url.c_str())}});
    test->Start();
    ASSERT_TRUE(PumpUntil(*network, [this] { return finished == 1; }, time.timers.get()));
    // Two files of about 0.2 s should take about 0.4 s together; a bound of half that shows both
    // were added and leaves room for timing.
    EXPECT_GT(test->GetTotalTime(), 0.2);
    EXPECT_GT(test->GetSpeed(), 0.0);
    const std::string quality = Quality(*test);
    // The listed sizes give about 8 * 1024 / 0.4 = 20480, which is "High", but a slow machine may
    // lower it, so any word for a measured speed passes.
    EXPECT_TRUE(quality == "Low" || quality == "Middle" || quality == "High") << quality;
    int gets = 0;
    for (const SeenRequest& seen : server.Seen()) gets += seen.method == "GET" && seen.path == "/files/a.bin";
    EXPECT_EQ(gets, 2);
}

TEST_F(CurlSpeedTest, ARefusedPortFailsThreeTimesAndGivesNo) {
    ClosedPort closed;
    const shared_ptr<NetworkTestProvider> test = Make(network.get(), {{4, tm::CStringA(closed.Url("/f").c_str())}});
    test->Start();
    for (int attempts = 2; attempts >= 1; --attempts) {
        // The failure has to arrive before the clock moves: the pause begins only then, and time
        // advanced earlier would not count towards it.
        ASSERT_TRUE(PumpUntil(*network, [&] { return test->GetAttemptsLeft() == attempts; }));
        time.Advance(NetworkTestProvider::kRetryPauseMs);
    }
    ASSERT_TRUE(PumpUntil(*network, [this] { return finished == 1; }));
    EXPECT_EQ(Quality(*test), "No");
}

// A server that drips its file (a byte every 100 ms, far below any rule of
// the transfer) ends the run at its deadline, failed, the download let go.
TEST_F(CurlSpeedTest, ADrippingServerEndsTheRunAtItsDeadline) {
    LoopbackServer server;
    const shared_ptr<NetworkTestProvider> test =
        Make(network.get(), {{4, tm::CStringA(server.Url("/drip?every=100").c_str())}});
    test->Start();
    // Waits until the request has reached the server, so that the deadline meets a real transfer
    // under way.
    ASSERT_TRUE(WaitUntil([&] { return !server.Seen().empty(); }));
    time.Advance(NetworkTestProvider::kRunDeadlineMs - 1);
    EXPECT_EQ(finished, 0);
    time.Advance(1);
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(Quality(*test), "No");
    // The deadline uses up one attempt like any failure, but no retry follows although two are
    // left.
    EXPECT_EQ(test->GetAttemptsLeft(), NetworkTestProvider::kAttempts - 1);
    // Withdrawing must also free the real transfer, which the manager does as it is pumped; the
    // event count afterwards shows that this reports no second end.
    ASSERT_TRUE(PumpUntil(*network, [&] { return network->GetMultiSession()->GetCounts().transfers == 0; }));
    EXPECT_EQ(finished, 1);
}

// A download the server cuts short is a failed attempt, not a measured one:
// the first file whole and the second cut each time end the run with "No".
TEST_F(CurlSpeedTest, AFileCutShortFailsEveryAttemptAndGivesNo) {
    LoopbackServer server;
    server.PutFile("a.bin", std::string(4000, 'x'));
    const std::string whole = server.Url("/files/a.bin");
    const std::string cut = server.Url("/files/a.bin?cut=1000");
    const shared_ptr<NetworkTestProvider> test =
        Make(network.get(), {{4, tm::CStringA(whole.c_str())}, {4, tm::CStringA(cut.c_str())}});
    LogCapture log;
    test->Start();
    for (int attempts = 2; attempts >= 1; --attempts) {
        ASSERT_TRUE(PumpUntil(*network, [&] { return test->GetAttemptsLeft() == attempts; }));
        // The whole first file had been counted before the second failed; each failure throws that
        // away.
        EXPECT_EQ(test->GetTotalSize(), 0);
        time.Advance(NetworkTestProvider::kRetryPauseMs);
    }
    ASSERT_TRUE(PumpUntil(*network, [this] { return finished == 1; }));
    EXPECT_EQ(Quality(*test), "No");
    EXPECT_FALSE(log.Contains("I: NetworkDiagnosis: all tests passed"));
    int gets = 0;
    for (const SeenRequest& seen : server.Seen()) gets += seen.method == "GET" && seen.path == "/files/a.bin";
    // Three attempts of two files each. Both addresses count, as the recorded path does not
    // include the query.
    EXPECT_EQ(gets, 6);
}

}  // namespace
}  // namespace mirel::zemo
