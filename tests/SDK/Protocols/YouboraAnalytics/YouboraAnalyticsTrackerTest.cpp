/*
 * Drives the analytics tracker through sessions and compares the exact addresses it requests with
 * expected ones. A stream notification leads to a data request; its answer supplies the view host,
 * view code and ping period, and only then does the start call go out, followed by calls for
 * player events. One test sends these over real HTTP to a loopback server, while the others answer
 * recorded requests by hand. Time comes from the kit's test clock throughout, so 30 s ping periods
 * pass without waiting. The client configuration is answered before a stream is given wherever an
 * account code is needed, because the data request carries that code.
 */
#include "Periphery/DeviceInfo.h"
#include "Periphery/HttpOptions.h"
#include "Periphery/NetworkManager.h"
#include "Periphery/TransferLimits.h"
#include "Protocols/Halden/HaldenService.h"
#include "Protocols/YouboraAnalytics/YouboraAnalyticsTracker.h"
#include "TestSupport/AnalyticsKit.h"
#include "TestSupport/HaldenServiceKit.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/LoopbackServer.h"
#include "TestSupport/NetworkPump.h"
#include "TestSupport/RecordingNetworkManager.h"
#include "Video/StreamInfo.h"

#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

namespace mirel {

namespace zemo {
// The application's network-status plug-in, named as the application names it.
class NetworkStatusPlugin;
// The class is only declared, since its pointer type serves merely as a lookup key for the entries
// of services->extra.
TM_TYPE_NAME("class zemo::NetworkStatusPlugin", NetworkStatusPlugin)
}  // namespace zemo

namespace {

using Query = std::vector<std::pair<std::string, std::string>>;

// The scheme is not part of the data answer, whose h holds just host and port. The tracker puts it
// in front, and the port must survive that step.
constexpr const char* kView = "https://view.test:8443";
// With pt 30 the first ping is due 30 s of test time after the ping timer starts, which the clock
// runs below rely on.
constexpr const char* kDataAnswer = R"({"q":{"h":"view.test:8443","c":"V1","pt":"30"}})";

// The length is passed explicitly, so the result does not depend on a terminating zero.
std::string Str(const tm::TDesC8& text) { return std::string(text.Ptr(), size_t(text.Length())); }

// The query of an address as (key, unescaped value) pairs in order.
Query QueryOf(const std::string& url) {
    // Pairs are split before values are unescaped, so an escaped '&' stays inside its value:
    // "?code=V%261&playhead=1" gives (code, V&1) and (playhead, 1). An address without '?' gives
    // an empty query. A pair without '=' yields its whole text as both key and value, because npos
    // + 1 wraps to 0.
    Query query;
    size_t at = url.find('?');
    while (at != std::string::npos) {
        const size_t next = url.find('&', at + 1);
        const std::string pair = url.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1);
        const size_t equals = pair.find('=');
        query.emplace_back(pair.substr(0, equals), PercentDecode(pair.substr(equals + 1)));
        at = next;
    }
    return query;
}

// The fixed hardware address makes deviceId predictable. The start call is expected to carry
// 00a1b2c3d4e5: the same six bytes in order, with the two hex digits of each swapped, so 1A
// becomes a1.
std::vector<tm::NetworkAdapter> Adapters() { return {{"eth0", false, {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}}}; }

// Holds everything a tracker needs but does not build one, so that a test can still change
// settings, services or the configuration answer before it calls Make or Ready.
class YouboraTrackerTest : public ::testing::Test {
protected:
    YouboraTrackerTest() {
        // The id npaw here, in HaldenClientConfigId and in the address that LoadConfig looks for
        // must agree, or no configuration request is found to answer.
        kit.settings.Write("HaldenSettings.xml", "<Settings ConnectionServer=\"https://api.test\">"
                                                 "<ClientConfig>npaw</ClientConfig></Settings>");
        backEnd = kit.Create();
        services = tm::make_shared<PlayerServices>(kit.time.timers);
        // The pointer is converted to the interface type named by the key before it is stored, so
        // that the stored address is that of the interface even if it differs from the service
        // object's own.
        services->extra[tm::TypeOf<orb::ITVService*>()] = static_cast<orb::ITVService*>(backEnd.get());
        // This is a plain pointer to a fixture member, so info has to outlive services and the
        // tracker.
        services->extra[tm::TypeOf<tm::StreamInfo*>()] = &info;
        info.name = "News & Weather";
        info.title = tm::CString::FromUtf8("Новости 24");
        // Without a scheme the tracker uses https, both for this host and for the view host.
        settings.InitialHost = "config.test";
        settings.PluginVersion = "6.7.0";
        settings.HaldenClientConfigId = "npaw";
        settings.PingTimeout = 5;
        // The override is set through a free function and not on an object of this fixture, so the
        // destructor has to clear it or it would reach tests that run later in the same process.
        tm::SetAdapterListerOverride(&Adapters);
    }
    ~YouboraTrackerTest() override { tm::SetAdapterListerOverride(nullptr); }

    // The back end's answer to the client configuration's load.
    void LoadConfig(const std::string& data = R"({"data":{"npaw_account_code":"acc&1"}})") {
        // Searches the kit's own network, not views, because the back end sends its requests
        // there. The rfind call with position 0 is a prefix test, which leaves the query after '?'
        // open.
        for (const RecordingNetworkManager::Sent& sent : kit.network->sent)
            if (sent.url.rfind("https://api.test/v1/client_configs/npaw?", 0) == 0) {
                // Returning right after the answer also ends the walk over sent, which an answer
                // could lengthen by causing another request.
                kit.network->Answer(sent.request, 200, data);
                return;
            }
        // FAIL leaves only this function; the calling test goes on and will then usually fail on
        // the absent account code as well.
        FAIL() << "the client configuration was not asked for";
    }
    void Make(tm::shared_ptr<tm::NetworkManager> network) {
        // Replaces an earlier tracker, while views keeps the requests recorded so far. Tests that
        // call this more than once therefore count from a saved size or look at the last request.
        tracker = tm::make_shared<orb::YouboraAnalyticsTracker>(services, std::move(network),
                                                                tm::make_shared<tm::HttpOptions>(), kit.time.timers,
                                                                settings);
    }
    tm::shared_ptr<orb::Stream> StreamOf(const char* type) {
        tm::shared_ptr<orb::Stream> stream = tm::make_shared<orb::Stream>();
        // The '?' and '&' in the stream address and the space in userId would break the start
        // call's query if they were not escaped.
        stream->url = "http://cdn.test/live.m3u8?token=a&b";
        stream->resourceType = type;
        stream->resourceUid = "uid-9";
        stream->userId = "user 5";
        stream->userType = "premium";
        stream->protocol = "hls";
        return stream;
    }
    // Config loaded, stream, data answer and start call answered.
    void Ready(const char* type = "channel") {
        // The order matters: the account code must be known before OnStream, and the start call
        // exists only once the data call has been answered. Afterwards sent[0] is the data call
        // and sent[1] the start call. A failed ASSERT leaves only this function, not the test.
        LoadConfig();
        Make(views);
        tracker->OnStream(StreamOf(type));
        ASSERT_TRUE(views->Answer(200, kDataAnswer));
        ASSERT_TRUE(views->Answer(200, "ok"));
    }
    // Needs at least one recorded request. The ping timer starts only when the joinTime or resume
    // call has been answered, so tests call this before they run the clock.
    void AnswerLast(int status = 200) { views->Answer(views->sent.back().request, status, "ok"); }
    std::vector<std::string> UrlsFrom(size_t first) const {
        // Tests pass the size saved before their first event, which leaves the data and start
        // calls out of the list.
        std::vector<std::string> urls;
        for (size_t i = first; i < views->sent.size(); ++i) urls.push_back(views->sent[i].url);
        return urls;
    }
    std::string View(const std::string& call) const { return kView + call; }

    // Members are destroyed in reverse order: the tracker goes first, then services, then the info
    // and back end that services points to, and the kit with its timers last.
    HaldenServiceKit kit;
    tm::shared_ptr<orb::HaldenService> backEnd;
    tm::StreamInfo info;
    tm::shared_ptr<PlayerServices> services;
    orb::YouboraTrackerSettings settings;
    tm::shared_ptr<RecordingNetworkManager> views = tm::make_shared<RecordingNetworkManager>();
    tm::shared_ptr<orb::YouboraAnalyticsTracker> tracker;
};

TEST_F(YouboraTrackerTest, WholeSessionOverRealHttp) {
    LogCapture log;
    LoopbackServer server;
    // The data answer names this same server as the view host, so the data call and all view calls
    // arrive in one list.
    const std::string host = "127.0.0.1:" + std::to_string(server.Port());
    // "\u0026" is the service's '&'.
    server.Script("data", {{200, R"({"q":{"h":")" + host + R"(","c":"V\u00261","pt":"30"}})"}});
    // Declared after the server so that it is released before it. The tracker shares ownership,
    // which is why it is reset at the end of the test.
    const tm::shared_ptr<tm::CurlManager> curl(new tm::CurlManager());
    settings.InitialHost = tm::CStringA(server.Url("").c_str());
    // An entry under this key makes the start call report connectionType ethernet; without one it
    // reports unknown, as the next test checks. The pointer stored is that of services itself, not
    // an object of the plug-in's class.
    services->extra[tm::TypeOf<zemo::NetworkStatusPlugin*>()] = services.get();
    LoadConfig();
    Make(curl);
    // The playhead is sent in whole seconds, rounded down, so 1999 ms appears as playhead=1.
    services->player->Seek(1999);

    tracker->OnStream(StreamOf("radio_station"));
    ASSERT_TRUE(PumpUntil(*curl, [&] { return server.Seen().size() >= 2; }));
    EXPECT_TRUE(tracker->IsDataReady());
    EXPECT_TRUE(log.Contains("I: YouboraAnalyticsTracker: data initial success!"));
    std::vector<SeenRequest> seen = server.Seen();
    EXPECT_EQ(seen[0].target, "/data?system=acc%261&pluginVersion=6.7.0&outputformat=json");
    EXPECT_EQ(seen[1].path, "/start");
    // The OS version and model differ between machines, so the expected text is built from the
    // same functions at run time.
    const std::string device = R"({"deviceType":"stb","deviceCode":"STB","osName":"windows","osVersion":")" +
                               Str(tm::GetOSVersion()) + R"(","model":")" + Str(tm::GetModelName()) + "\"}";
    // Query is a vector, so the comparison checks the order of the parameters as well as their
    // values.
    const Query start{{"code", "V&1"},
                      {"mediaResource", "http://cdn.test/live.m3u8?token=a&b"},
                      {"accountCode", "acc&1"},
                      {"live", "true"},
                      {"pluginVersion", "6.7.0"},
                      {"username", "user 5"},
                      {"userType", "premium"},
                      {"deviceId", "00a1b2c3d4e5"},
                      {"connectionType", "ethernet"},
                      {"streamingProtocol", "hls"},
                      {"param1", "1.0.132"},
                      {"properties",
                       R"({"content_id":"uid-9","content_type":"radio_station","device":{"type":"stb"}})"},
                      {"deviceInfo", device},
                      {"title", "News & Weather"},
                      {"title2", "Новости 24"},
                      {"contentType", "radio_station"}};
    EXPECT_EQ(QueryOf(seen[1].target), start);
    // Every value is escaped once: the JSON texts and titles add no parameter.
    EXPECT_EQ(seen[1].target.find_first_of("\"{} "), std::string::npos);

    const tm::shared_ptr<tm::PlayerTimedEventsManager> events = services->player->GetTimedEventsManager();
    // The buffering event is measured on the test clock: 1500 ms between Begin and End become
    // joinDuration=1500.
    events->GetEvent(tm::PlayerTimedEventsManager::Buffering)->Begin();
    kit.time.Advance(1500);
    events->GetEvent(tm::PlayerTimedEventsManager::Buffering)->End();
    tracker->OnPlayerStart("News", "", false);
    // The timer appears only after the joinTime answer has come over the real connection. Running
    // the test clock before that would pass time the timer never sees.
    ASSERT_TRUE(PumpUntil(*curl, [&] { return tracker->HasPingTimer(); }));
    kit.time.Run(30000, 1000);
    ASSERT_TRUE(PumpUntil(*curl, [&] { return server.Seen().size() >= 4; }));
    // The first ping reports diffTime=0 as it has no predecessor; this second one reports the
    // 30000 ms since the first.
    kit.time.Run(30000, 1000);
    ASSERT_TRUE(PumpUntil(*curl, [&] { return server.Seen().size() >= 5; }));
    // Type 9 has no name of its own, so the call carries errorCode=9 with errorMsg=Other.
    tracker->OnPlayerError(tm::IMediaPlayerListener::ErrorType(9), 0);
    ASSERT_TRUE(PumpUntil(*curl, [&] { return server.Seen().size() >= 6; }));
    tracker->OnPlayerStop();
    ASSERT_TRUE(PumpUntil(*curl, [&] { return server.Seen().size() >= 7; }));
    ASSERT_TRUE(PumpUntilIdle(*curl));

    seen = server.Seen();
    // An exact count shows that no extra call was sent, and it guards the indexing below, where i
    // + 2 skips the data and start calls.
    ASSERT_EQ(seen.size(), 7u);
    const std::vector<std::string> expected{
        "/joinTime?code=V%261&joinDuration=1500&playhead=1",
        "/ping?code=V%261&bitrate=0&diffTime=0&playhead=1",
        "/ping?code=V%261&bitrate=0&diffTime=30000&playhead=1",
        "/error?code=V%261&errorCode=9&errorMsg=Other&live=false&pluginVersion=6.7.0",
        "/stop?code=V%261&bitrate=0&pauseDuration=0&playhead=1",
    };
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(seen[i + 2].method, "GET");
        EXPECT_EQ(seen[i + 2].target, expected[i]);
    }
    EXPECT_TRUE(log.Contains("I: YouboraAnalyticsTracker:: Ping request: http://" + host +
                             "/ping?code=V%261&bitrate=0&diffTime=0&playhead=1"));
    EXPECT_FALSE(tracker->HasPingTimer());
    // The HTTP manager (and its kept-alive connections) goes before the server.
    tracker.reset();
}

TEST_F(YouboraTrackerTest, CallsGoOverHttpsUnlessTheConfigurationHostNamesItsScheme) {
    Ready();
    EXPECT_EQ(views->sent[0].url, "https://config.test/data?system=acc%261&pluginVersion=6.7.0&outputformat=json");
    EXPECT_EQ(views->sent[1].url.rfind(View("/start?code=V1&mediaResource=http%3A%2F%2Fcdn.test"), 0), 0u);
    EXPECT_EQ(views->sent[1].method, "GET");
    // The view calls' answers are not read: they go as pings; the data call's is read.
    EXPECT_EQ(tm::GetRequestKind(*views->sent[1].request->GetOptions()), tm::RequestKind::Ping);
    EXPECT_EQ(tm::GetRequestKind(*views->sent[0].request->GetOptions()), tm::RequestKind::Other);
    // Index 8 is the position of connectionType in the start call, counted from 0 after code,
    // mediaResource, accountCode, live, pluginVersion, username, userType and deviceId.
    EXPECT_EQ(QueryOf(views->sent[1].url)[8], (std::pair<std::string, std::string>{"connectionType", "unknown"}));

    // The scheme is recognised in capitals and kept as written, and it then applies to the view
    // host too, although the data answer names none.
    settings.InitialHost = "HTTP://config.test:8080";
    Make(views);
    tracker->OnStream(StreamOf("channel"));
    EXPECT_EQ(views->sent.back().url,
              "HTTP://config.test:8080/data?system=acc%261&pluginVersion=6.7.0&outputformat=json");
    views->Answer(views->sent.back().request, 200, kDataAnswer);
    EXPECT_EQ(views->sent.back().url.rfind("HTTP://view.test:8443/start?code=V1&", 0), 0u);
}

TEST_F(YouboraTrackerTest, LiveFlagOfTheStartAndTheErrorCalls) {
    struct Row {
        const char* type;
        const char* startLive;
        const char* errorLive;
    };
    // The two calls judge differently: a radio station is live in the start call but not in the
    // error call, while a channel is live in both.
    const Row rows[] = {{"channel", "true", "true"}, {"radio_station", "true", "false"}, {"movie", "false", "false"},
                        {"", "false", "false"}};
    LoadConfig();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.type);
        Make(views);
        const size_t first = views->sent.size();
        tracker->OnStream(StreamOf(row.type));
        views->Answer(views->sent.back().request, 200, kDataAnswer);
        // The start call is still unanswered here, yet the error call goes out at once, which
        // gives three requests: data, start and error.
        tracker->OnPlayerError(tm::IMediaPlayerListener::ErrorType(3), 0);
        ASSERT_EQ(views->sent.size(), first + 3);
        // Index 3 is the live parameter, after code, mediaResource and accountCode.
        EXPECT_EQ(QueryOf(views->sent[first + 1].url)[3].second, row.startLive);
        EXPECT_EQ(views->sent[first + 2].url, View("/error?code=V1&errorCode=3&errorMsg=NetworkError&live=") +
                                                  row.errorLive + "&pluginVersion=6.7.0");
    }
}

TEST_F(YouboraTrackerTest, ErrorTypesAreNamed) {
    // Numbers outside the named range, above or below, share the name Other with type 5, while
    // errorCode still carries the number as given.
    const std::pair<int32_t, const char*> rows[] = {
        {0, "NoError"},      {1, "PlayerError"},   {2, "CodecError"},      {3, "NetworkError"},
        {4, "ContentError"}, {5, "Other"},         {6, "DRMNotAllowed"},   {7, "BadgatewayError"},
        {8, "GatewayTimeoutError"},                {9, "Other"},           {-1, "Other"}};
    Ready();
    for (const auto& [type, name] : rows) {
        tracker->OnPlayerError(tm::IMediaPlayerListener::ErrorType(type), 0);
        EXPECT_EQ(views->sent.back().url, View("/error?code=V1&errorCode=") + std::to_string(type) +
                                              "&errorMsg=" + name + "&live=true&pluginVersion=6.7.0");
    }
}

TEST_F(YouboraTrackerTest, DataAnswers) {
    struct Row {
        const char* name;
        int status;
        const char* body;
        bool ready;
        const char* line;  // a line logged, or empty
        const char* code;  // the view code when ready
    };
    // The period is accepted as text or as a number, and 0 is raised to 1 s. A missing field, a
    // malformed period or an h that is more than host and port rejects the whole answer. An empty
    // line means that the log is not checked for that row.
    const Row rows[] = {
        {"text period", 200, kDataAnswer, true, "I: YouboraAnalyticsTracker: data initial success!", "V1"},
        {"number period", 200, R"({"q":{"h":"view.test:8443","c":"V1","pt":30}})", true, "", "V1"},
        {"bare u0026", 200, R"({"q":{"h":"view.test:8443","c":"au0026b","pt":"30"}})", true, "", "a&b"},
        {"period 0", 200, R"({"q":{"h":"view.test:8443","c":"V1","pt":"0"}})", true,
         "W: YouboraAnalyticsTracker: ping period 0 s is below 1 s, using 1 s", "V1"},
        {"no h", 200, R"({"q":{"c":"V1","pt":"30"}})", false,
         "E: YouboraAnalyticsTracker: data answer rejected: TMCHECKM: CStringA value not found: h", ""},
        {"no c", 200, R"({"q":{"h":"view.test","pt":"30"}})", false,
         "E: YouboraAnalyticsTracker: data answer rejected: TMCHECKM: CStringA value not found: c", ""},
        {"no pt", 200, R"({"q":{"h":"view.test","c":"V1"}})", false,
         "E: YouboraAnalyticsTracker: data answer rejected: TMCHECKM: CStringA value not found: pt", ""},
        {"pt not a number", 200, R"({"q":{"h":"view.test","c":"V1","pt":"30s"}})", false,
         "E: YouboraAnalyticsTracker: data answer rejected: pt is not a decimal integer", ""},
        {"h with a path", 200, R"({"q":{"h":"evil.test/x?y=","c":"V1","pt":"30"}})", false,
         "E: YouboraAnalyticsTracker: data answer rejected: h is not a host name with an optional port", ""},
        {"h with a user", 200, R"({"q":{"h":"me@evil.test","c":"V1","pt":"30"}})", false,
         "E: YouboraAnalyticsTracker: data answer rejected: h is not a host name with an optional port", ""},
        {"empty h", 200, R"({"q":{"h":"","c":"V1","pt":"30"}})", false,
         "E: YouboraAnalyticsTracker: data answer rejected: h is not a host name with an optional port", ""},
        {"no q", 200, R"({"p":{}})", false, "", ""},
        {"not JSON", 200, R"({"q":{"h" "x"}})", false, "E: failed to parse WebFile to Json", ""},
        {"server error", 500, "", false, "", ""},
    };
    LoadConfig();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new capture for each row keeps a message logged by an earlier row from satisfying this
        // one.
        LogCapture log;
        Make(views);
        const size_t first = views->sent.size();
        tracker->OnStream(StreamOf("channel"));
        views->Answer(views->sent.back().request, row.status, row.body);
        EXPECT_EQ(tracker->IsDataReady(), row.ready);
        // An accepted answer adds the start call to the data call, making 2; a rejected one leaves
        // just the data call, making 1.
        EXPECT_EQ(views->sent.size(), first + (row.ready ? 2 : 1));
        if (*row.line) {
            EXPECT_TRUE(log.Contains(row.line)) << log.Text();
        }
        if (std::string(row.line) == "E: failed to parse WebFile to Json") {
            EXPECT_FALSE(log.ContainsText("Assert:")) << log.Text();  // a bad answer is no broken invariant
        }
        if (row.ready) {
            EXPECT_EQ(Str(tracker->GetViewCode()), row.code);
        }
    }
}

TEST_F(YouboraTrackerTest, AnEmptyAccountCodeSendsNothingForTheStream) {
    // The code can be empty because the configuration lacks it or because there is no service to
    // ask. The case with the service comes first, since the other removes the service from the
    // fixture for good.
    for (const bool withService : {true, false}) {
        SCOPED_TRACE(withService);
        LogCapture log;
        if (withService)
            LoadConfig(R"({"data":{"other":"x"}})");
        else
            services->extra.erase(tm::TypeOf<orb::ITVService*>());
        Make(views);
        tracker->OnStream(StreamOf("channel"));
        EXPECT_TRUE(log.Contains("E: npaw_account_code is empty"));
        tracker->OnPlayerStart("News", "", true);
        tracker->OnPlayerPaused(false);
        tracker->OnPlayerSeekCompletion();
        tracker->OnPlayerInfo(tm::IMediaPlayerListener::InfoType(1), 0);
        tracker->OnPlayerError(tm::IMediaPlayerListener::ErrorType(1), 0);
        tracker->OnPlayerStop();
        // Each of the six events above logs this once, and the capture is new in each round, so
        // the count does not add up to 12.
        EXPECT_EQ(log.Count("I: YouboraAnalyticsTracker - no actual params"), 6u);
        EXPECT_TRUE(views->sent.empty());
    }
}

TEST_F(YouboraTrackerTest, PlayerEventsOfAPlayback) {
    Ready();
    tm::DummyMediaPlayer& player = *services->player;
    player.Seek(1999);
    const tm::shared_ptr<tm::PlayerTimedEventsManager> events = player.GetTimedEventsManager();
    // Different lengths show which event each parameter is taken from: buffering gives
    // joinDuration and bufferDuration, pause gives pauseDuration, and seek gives seekDuration.
    const std::pair<int32_t, uint32_t> durations[] = {{tm::PlayerTimedEventsManager::Buffering, 700},
                                                      {tm::PlayerTimedEventsManager::Pause, 2000},
                                                      {tm::PlayerTimedEventsManager::Seek, 300}};
    for (const auto& [kind, ms] : durations) {
        events->GetEvent(kind)->Begin();
        kit.time.Advance(ms);
        events->GetEvent(kind)->End();
    }
    const size_t first = views->sent.size();

    tracker->OnPlayerStart("News", "", true);
    AnswerLast();
    kit.time.Run(30000, 1000);  // ping, diffTime 0
    // The argument is false for a pause and true for a resume: this call sends /pause and the
    // later one with true sends /resume.
    tracker->OnPlayerPaused(false);
    AnswerLast();
    kit.time.Run(30000, 1000);  // pings go on while paused
    tracker->OnPlayerPaused(true);
    AnswerLast();  // the pings start over
    kit.time.Run(29000, 1000);
    // Taken 29 s after the resume call was answered, so the next second must bring exactly one
    // ping. That ping falls due 30 s after the restart, and its diffTime is 0 again.
    const size_t beforeRestartedPing = views->sent.size();
    kit.time.Run(1000, 1000);
    EXPECT_EQ(views->sent.size(), beforeRestartedPing + 1);
    tracker->OnPlayerSeekCompletion();
    tracker->OnPlayerInfo(tm::IMediaPlayerListener::InfoType(1), 0);  // not playing: nothing
    // A bufferUnderrun call is sent only while the player is playing. Starting at 1999 ms keeps
    // the playhead at 1.
    player.Start(1999);
    player.Resume();
    tracker->OnPlayerInfo(tm::IMediaPlayerListener::InfoType(0), 0);  // buffering starts: nothing
    tracker->OnPlayerInfo(tm::IMediaPlayerListener::InfoType(1), 0);
    tracker->OnPlayerCompletion();
    EXPECT_FALSE(tracker->HasPingTimer());
    AnswerLast();
    // Two full periods pass after the stop call; a timer still running would add pings to the list
    // compared below.
    kit.time.Run(60000, 1000);

    const std::vector<std::string> expected{
        View("/joinTime?code=V1&joinDuration=700&playhead=1"),
        View("/ping?code=V1&bitrate=0&diffTime=0&playhead=1"),
        View("/pause?code=V1&playhead=1"),
        View("/ping?code=V1&bitrate=0&diffTime=30000&playhead=1"),
        View("/resume?code=V1&pauseDuration=2000&playhead=1"),
        View("/ping?code=V1&bitrate=0&diffTime=0&playhead=1"),
        View("/seek?code=V1&playhead=1&seekDuration=300"),
        View("/bufferUnderrun?code=V1&playhead=1&bufferDuration=700"),
        View("/stop?code=V1&bitrate=0&pauseDuration=2000&playhead=1"),
    };
    EXPECT_EQ(UrlsFrom(first), expected);
}

TEST_F(YouboraTrackerTest, WithoutAPlayerOnlyTheErrorCallIsSent) {
    Ready();
    // The player is removed after the start call, so each event below finds a ready view but no
    // playhead or durations to report. The error call uses neither and is still sent.
    services->player.reset();
    const size_t first = views->sent.size();
    tracker->OnPlayerStart("News", "", true);
    tracker->OnPlayerPaused(false);
    tracker->OnPlayerPaused(true);
    tracker->OnPlayerSeekCompletion();
    tracker->OnPlayerInfo(tm::IMediaPlayerListener::InfoType(1), 0);
    tracker->OnPlayerError(tm::IMediaPlayerListener::ErrorType(2), 0);
    tracker->OnPlayerStop();
    const std::string error = View("/error?code=V1&errorCode=2&errorMsg=CodecError&live=true&pluginVersion=6.7.0");
    EXPECT_EQ(UrlsFrom(first), std::vector<std::string>{error});
}

TEST_F(YouboraTrackerTest, ANewStreamWithoutAccountCodeStopsThePings) {
    Ready();
    tracker->OnPlayerStart("News", "", true);
    AnswerLast();
    ASSERT_TRUE(tracker->HasPingTimer());
    // Removing the service takes away the source of the account code, so the next OnStream finds
    // it empty while the ping timer of the first stream is still running.
    services->extra.erase(tm::TypeOf<orb::ITVService*>());
    LogCapture log;
    tracker->OnStream(StreamOf("channel"));
    // Saved after OnStream, so the comparison covers only what happens while a full ping period
    // passes.
    const size_t sent = views->sent.size();
    kit.time.Run(30000, 1000);
    EXPECT_FALSE(tracker->HasPingTimer());
    EXPECT_EQ(views->sent.size(), sent);
    EXPECT_EQ(log.Count("I: YouboraAnalyticsTracker - no actual params"), 1u);
}

TEST_F(YouboraTrackerTest, ANewStreamDropsTheDataAnswerOfThePreviousOne) {
    LoadConfig();
    Make(views);
    tracker->OnStream(StreamOf("channel"));
    // Holding the request keeps it alive, so comparing pointers after the cancellation is certain
    // to identify this very request.
    const tm::shared_ptr<tm::NetworkRequest> previous = views->sent.back().request;
    tracker->OnStream(StreamOf("movie"));
    ASSERT_EQ(views->cancelled.size(), 1u);
    EXPECT_EQ(views->cancelled[0], previous);
    views->Answer(views->sent.back().request, 200, kDataAnswer);
    // The last parameter of the start call is contentType, which shows that the call describes the
    // second stream and not the first.
    EXPECT_EQ(QueryOf(views->sent.back().url).back().second, "movie");
}

TEST_F(YouboraTrackerTest, DropsTheSenderAtOnce) {
    Make(views);
    EXPECT_TRUE(DropsSenderAtOnce(*tracker));
}

}  // namespace
}  // namespace mirel
