/*
 * Runs the player stream through text commands such as "Request:channels:42" and checks the query
 * it sends, the events it raises, the metrics calls and the values read back by name. In the
 * fixture the Halden service works over a recorded network, so a request stays pending until the
 * test supplies its reply. The dispatcher's listener and the two event subscriptions write to one
 * journal, which therefore keeps the order between them. One test uses a curl manager and a
 * loopback server instead, to count the requests that really go out. Both setups replace the wall
 * clock with a variable and must remove it at the end.
 */
#include "Core/Function.h"
#include "Core/ServiceProvider.h"
#include "Core/Time.h"
#include "DataProvider/Future.h"
#include "ORB_ZEMO/ApplicationVariables.h"
#include "ORB_ZEMO/Player/AnalyticsDispatcher.h"
#include "ORB_ZEMO/Player/PlayerPlugin.h"
#include "Periphery/ErrorReasonProvider.h"
#include "Periphery/NetworkManager.h"
#include "Protocols/Halden/HaldenService.h"
#include "Protocols/Interfaces/Stream.h"
#include "TestSupport/HaldenServiceKit.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/LoopbackServer.h"
#include "TestSupport/NetworkPump.h"
#include "Video/DummyMediaPlayer.h"
#include "Video/StreamInfo.h"
#include "ZEMO/ORB_ZEMO/PlayerKit.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace mirel {
namespace {

using zemo::PlayerStream;

// Copies by pointer and length, so the text needs no terminating zero and the result outlives the
// descriptor.
std::string Str(const tm::TDesC8& text) { return std::string(text.Ptr(), size_t(text.Length())); }

// Counted in seconds. Tests only move it forward and nothing resets it, so a test may rely on
// differences but not on the starting value.
int64_t g_Now = 1700000000;
int64_t Now() { return g_Now; }

// Hears the streams the dispatcher hands on.
class StreamHeard final : public orb::IAnalyticsService {
public:
    explicit StreamHeard(std::vector<std::string>& journal) : m_Journal(journal) {}
    void OnStream(tm::shared_ptr<orb::Stream> stream) override { m_Journal.push_back("OnStream:" + Str(stream->url)); }

private:
    // Borrowed from the fixture, not owned; the vector must outlive the listener.
    std::vector<std::string>& m_Journal;
};

// The application's services around the player stream: the dummy media
// player, the Halden stream service, the metrics, the analytics dispatcher
// and the application variables as the application's data source.
class StreamServices final : public tm::IPermanentServiceProvider {
public:
    // The void* loses the type, so each pointer is first converted to exactly the type asked for;
    // casting back from another base could give a wrong address. The stream service and the
    // dispatcher answer null until they are filled in, and in the HTTP test the dispatcher stays
    // null.
    void* GetService(const tm::TypeDesc* type) override {
        if (type == tm::TypeOf<tm::IMediaPlayer*>()) return static_cast<tm::IMediaPlayer*>(player.get());
        if (type == tm::TypeOf<orb::IStreamService*>()) return static_cast<orb::IStreamService*>(streams.get());
        if (type == tm::TypeOf<orb::IMetricsService*>()) return static_cast<orb::IMetricsService*>(&metrics);
        if (type == tm::TypeOf<zemo::AnalyticsDispatcher*>()) return dispatcher.get();
        if (type == tm::TypeOf<tm::DataSource*>()) return static_cast<tm::DataSource*>(variables.get());
        return nullptr;
    }

    tm::shared_ptr<tm::DummyMediaPlayer> player = tm::make_shared<tm::DummyMediaPlayer>(nullptr, "dummy");
    tm::shared_ptr<orb::HaldenService> streams;
    RecordingMetrics metrics;
    tm::shared_ptr<zemo::AnalyticsDispatcher> dispatcher;
    tm::shared_ptr<zemo::ApplicationVariables> variables{new zemo::ApplicationVariables()};
};

constexpr const char* kStreamPath = "https://api.test/v1/channels/42/stream.json";

class PlayerStreamTest : public ::testing::Test {
protected:
    // The settings are written before the service is created, and the service and dispatcher are
    // in place before the stream is built, so whatever the stream looks up in its constructor is
    // already there.
    PlayerStreamTest() : services(tm::make_shared<StreamServices>()) {
        tm::SetWallClock(&Now);
        kit.settings.Write("HaldenSettings.xml", R"(<Settings ConnectionServer="https://api.test"/>)");
        services->streams = kit.Create();
        services->streams->SetAccessToken("tok");
        services->dispatcher = tm::make_shared<zemo::AnalyticsDispatcher>(services);
        services->dispatcher->AddListener(tm::make_shared<StreamHeard>(journal));
        stream = tm::make_shared<PlayerStream>(services);
        stream->SetScreenSize(1280, 720);
        ready = tm::SubscribeEvent(stream.get(), tm::MakeStaticFunction<void, tm::shared_ptr<tm::SceneDataProvider>>(
                                                     [this](tm::shared_ptr<tm::SceneDataProvider>) { journal.push_back("OnReady"); }),
                                   "OnReady");
        failed = tm::SubscribeEvent(stream.get(), tm::MakeStaticFunction<void, tm::shared_ptr<tm::SceneDataProvider>>(
                                                      [this](tm::shared_ptr<tm::SceneDataProvider> error) {
                                                          journal.push_back("OnError");
                                                          // Kept so that a test can compare it with the
                                                          // stream's own "Error" item.
                                                          lastError = error;
                                                      }),
                                    "OnError");
    }
    ~PlayerStreamTest() override {
        // The stream goes first, while its services are still complete. Resetting the dispatcher
        // then breaks the ring in which it and the services keep each other alive.
        stream.reset();
        services->dispatcher.reset();  // it holds the services
        tm::SetWallClock(nullptr);
    }

    // The whole text, name and colon-separated arguments together, is the lookup key. A failed
    // ASSERT only leaves this helper: the test is marked failed but carries on after the call.
    void Call(const char* name) {
        tm::Functor functor = stream->GetFunctor(name);
        ASSERT_TRUE(functor) << name;
        functor();
    }
    // Requests sent to `path` so far.
    int Sent(const std::string& path) const {
        int count = 0;
        // rfind from position 0 can match only at the very start, which makes this a prefix test;
        // the query after the path does not matter.
        for (const auto& sent : kit.network->sent)
            if (sent.url.rfind(path, 0) == 0) ++count;
        return count;
    }
    // At least one request must have been sent, since back() needs an element. Without a '?' the
    // npos + 1 wraps to 0 and the whole URL is returned.
    std::string LastQuery() const {
        const std::string& url = kit.network->sent.back().url;
        return url.substr(url.find('?') + 1);
    }
    // Both arguments are pasted into the JSON unescaped, so they must hold no quotes or
    // backslashes.
    void Answer(const std::string& url, const std::string& protocol = "hls") {
        ASSERT_TRUE(kit.network->Answer(200, R"({"data":{"url":")" + url + R"(","protocol":")" + protocol +
                                                  R"(","latest_video_offset":7,)" +
                                                  R"("drm":{"license_server":"http://lic"}}})"));
    }
    // Hands over the journal and leaves it empty, so each call returns only the events since the
    // previous one.
    std::vector<std::string> Take() {
        std::vector<std::string> out;
        out.swap(journal);
        return out;
    }
    std::string Text(const char* name) { return Str(stream->GetStringId(name)); }

    // Members are destroyed in reverse order, so the kit outlives the services created from it.
    HaldenServiceKit kit;
    tm::shared_ptr<StreamServices> services;
    tm::shared_ptr<PlayerStream> stream;
    std::vector<std::string> journal;
    tm::shared_ptr<tm::Future> ready;
    tm::shared_ptr<tm::Future> failed;
    tm::shared_ptr<tm::SceneDataProvider> lastError;
};

using Calls = std::vector<std::string>;

TEST_F(PlayerStreamTest, AnswerCarriesTheRecordAndFillsTheValues) {
    EXPECT_EQ(Text("LicenseServer"), "");
    EXPECT_EQ(Text("NetworkType"), "");
    // Parameters are stored ahead of the request and show up in the stream info after the answer.
    // A key that is not checked later, "other", must at least do no harm.
    Call("StoreParam:title:Новости");
    Call("StoreParam:name:News");
    Call("StoreParam:other:x");
    Call("Request:channels:42");
    EXPECT_EQ(Sent(kStreamPath), 1);
    const std::string query = LastQuery();
    // The request names no DRM, so this is the default; the width comes from the fixture's
    // SetScreenSize.
    EXPECT_NE(query.find("drm=orbtvcas"), std::string::npos) << query;
    EXPECT_NE(query.find("screen_width=1280"), std::string::npos) << query;
    // A request clears the old stream first, even when there was none.
    EXPECT_EQ(services->metrics.calls, (Calls{"OnStreamCleared", "OnStreamRequested"}));
    Answer("http://cdn/live.m3u8");
    // The dispatcher's listeners hear of the stream before the OnReady subscribers do.
    EXPECT_EQ(Take(), (Calls{"OnStream:http://cdn/live.m3u8", "OnReady"}));
    EXPECT_EQ(services->metrics.calls, (Calls{"OnStreamCleared", "OnStreamRequested", "Configure", "SetState:0"}));
    EXPECT_EQ(Str(stream->GetStreamInfo().name), "News");
    EXPECT_EQ(Str(tm::CStringA::FromWide(stream->GetStreamInfo().title.Des())), "Новости");
    EXPECT_EQ(stream->GetStreamInfo().allowMulticast, 1);
    EXPECT_EQ(Text("StreamUrl"), "http://cdn/live.m3u8");
    EXPECT_EQ(Text("LicenseServer"), "http://lic");
    // An "hls" answer reads as "OTT", while the "multicast" answer further down keeps its own
    // name.
    EXPECT_EQ(Text("NetworkType"), "OTT");
    // The answer's offset is multiplied by a thousand: 7 becomes 7000.
    EXPECT_EQ(stream->GetInt("LatestOffset"), 7000);
    EXPECT_TRUE(stream->GetItem("StreamData"));

    // A new request may follow a loaded stream with no Clear in between.
    Call("Request:channels:43");
    Answer("udp://@239.1.1.1:1234", "multicast");
    EXPECT_EQ(Text("NetworkType"), "multicast");
    Call("Clear");
    EXPECT_EQ(Text("StreamUrl"), "");
    EXPECT_EQ(Str(stream->GetStreamInfo().name), "");
}

// The three-hour rule through the real HTTP manager and the loopback server.
TEST(PlayerStreamOverHttpTest, AnswerIsReusedForThreeHours) {
    tm::SetWallClock(&Now);
    LoopbackServer server;
    HaldenServiceKit kit;
    const tm::shared_ptr<tm::CurlManager> manager(new tm::CurlManager());
    // Must be replaced before kit.Create(), so that the service is built on this manager.
    kit.dependencies.networkManager = manager;
    tm::shared_ptr<StreamServices> services = tm::make_shared<StreamServices>();
    services->streams = kit.Create();
    services->streams->SetConnectionServer(server.Url("/script").c_str());
    services->streams->SetAccessToken("tok");
    const std::string answer = R"({"data":{"url":"http://cdn/live.m3u8","protocol":"hls"}})";
    // Three answers serve four requests, because one request must be met without asking the
    // server.
    server.Script("v1/channels/42/stream.json", {{200, answer}, {200, answer}, {200, answer}});
    tm::shared_ptr<PlayerStream> stream = tm::make_shared<PlayerStream>(services);
    int readies = 0;
    const tm::shared_ptr<tm::Future> ready = tm::SubscribeEvent(
        stream.get(),
        tm::MakeStaticFunction<void, tm::shared_ptr<tm::SceneDataProvider>>([&](tm::shared_ptr<tm::SceneDataProvider>) { ++readies; }),
        "OnReady");
    const auto asked = [&] { return server.Seen().size(); };
    // The count is taken before the functor runs, so an OnReady raised inside the call is noticed
    // as well as one that arrives while pumping.
    const auto request = [&](const char* name) {
        const int before = readies;
        stream->GetFunctor(name)();
        ASSERT_TRUE(PumpUntil(*manager, [&] { return readies > before; }, kit.time.timers.get())) << name;
    };

    request("Request:channels:42");
    EXPECT_EQ(asked(), 1u);
    // The limit is inclusive: an answer exactly 3 * 3600 = 10800 seconds old is still reused.
    g_Now += 10800;
    request("Request:channels:42");
    EXPECT_EQ(asked(), 1u);
    // The age is now 10801. Asking again also shows that the reuse did not renew the answer's age;
    // otherwise it would be only one second old.
    g_Now += 1;
    request("Request:channels:42");
    EXPECT_EQ(asked(), 2u);
    // The empty field is the DRM's place, left at its default. The clock has not moved, so age
    // cannot be the cause of this request.
    request("Request:channels:42::0");  // another multicast choice asks again
    EXPECT_EQ(asked(), 3u);
    for (const SeenRequest& seen : server.Seen()) EXPECT_EQ(seen.path, "/script/v1/channels/42/stream.json");
    stream.reset();
    tm::SetWallClock(nullptr);
}

TEST_F(PlayerStreamTest, RefusedDrmFailsWithoutAsking) {
    LogCapture log;
    // The DRM name is the third argument. The refusal comes before anything is sent, so OnError
    // fires inside Call and no answer is needed.
    Call("Request:channels:42:playready");
    EXPECT_EQ(Sent(kStreamPath), 0);
    EXPECT_EQ(Take(), (Calls{"OnError"}));
    ASSERT_TRUE(lastError);
    EXPECT_EQ(lastError->GetInt("Code"), 403);
    EXPECT_EQ(Str(tm::CStringA::FromWide(lastError->GetString("Error").Des())), "unsupported_drm");
    // The event's argument and the "Error" item are the same object, not two equal ones.
    EXPECT_EQ(stream->GetItem("Error"), lastError);
    EXPECT_TRUE(log.Contains("W: PlayerStreamDataSource::OnError unsupported_drm"));
    EXPECT_EQ(services->metrics.calls.back(), "OnStreamError");
}

TEST_F(PlayerStreamTest, FailedRequestResetsAndReports) {
    LogCapture log;
    Call("Request:channels:42");
    ASSERT_TRUE(kit.network->Answer(404, "{}"));
    EXPECT_EQ(Take(), (Calls{"OnError"}));
    // A failure leaves no half-filled stream behind: the item is gone and the id is empty.
    EXPECT_FALSE(stream->GetItem("StreamData"));
    EXPECT_EQ(stream->GetStreamInfo().id.Length(), 0);
    // Only the start of the line is matched; the reason that follows is left open.
    EXPECT_TRUE(log.ContainsText("W: PlayerStreamDataSource::OnError "));
    EXPECT_EQ(services->metrics.calls.back(), "OnStreamError");
}

TEST_F(PlayerStreamTest, RadioAsksForRawAndStopRequestCancels) {
    Call("Request:radio_stations:9");
    ASSERT_EQ(kit.network->sent.size(), 1u);
    EXPECT_NE(LastQuery().find("protocol=raw"), std::string::npos) << LastQuery();
    Call("StopRequest");
    // The request is withdrawn from the network, and a cancel counts as neither success nor error,
    // so the journal stays empty.
    EXPECT_EQ(kit.network->pending.size(), 0u);
    EXPECT_TRUE(Take().empty());
}

TEST_F(PlayerStreamTest, MulticastGoesThroughTheConfiguredProxy) {
    LogCapture log;
    // The proxy settings go in through the application variables, which the services hand out as
    // the data source.
    services->variables->FindFunctor("$StoreInt:proxy_enabled:1")();
    services->variables->FindFunctor("$StoreStringId:proxy_host:10.0.0.1")();
    struct Row {
        const char* port;
        const char* url;
        const char* played;
    };
    const Row rows[] = {
        {"4022", "udp://@239.1.1.1:1234", "http://10.0.0.1:4022/udp/239.1.1.1:1234"},
        {"4022", "udp://@239.1.1.1:1234?token=s3cret", "http://10.0.0.1:4022/udp/239.1.1.1:1234?token=s3cret"},
        {"", "udp://@239.1.1.1:1234", "udp://@239.1.1.1:1234"},
        {"4022", "http://cdn/x?src=udp://@239.1.1.1:1", "http://cdn/x?src=udp://@239.1.1.1:1"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.url);
        // An empty argument stores an empty port; the third row would otherwise still see 4022.
        services->variables->FindFunctor(tm::TDesC8((std::string("$StoreStringId:proxy_port:") + row.port).c_str()))();
        // Each row asks for the same channel while the clock stands still, so an earlier answer
        // could be reused and leave Answer with no request to reply to.
        Call("Clear");
        Call("Request:channels:42");
        Answer(row.url, "multicast");
        EXPECT_EQ(Text("StreamUrl"), row.played);
    }
    EXPECT_TRUE(log.Contains("I: UDP Proxy URL: http://10.0.0.1:4022/udp/239.1.1.1:1234"));
    // The player gets the token in full, but the log line shows it masked.
    EXPECT_TRUE(log.Contains("I: UDP Proxy URL: http://10.0.0.1:4022/udp/239.1.1.1:1234?token=***"));
    EXPECT_FALSE(log.ContainsText("s3cret"));
}

}  // namespace
}  // namespace mirel
