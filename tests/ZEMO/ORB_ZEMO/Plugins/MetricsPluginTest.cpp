// The metrics plug-in: the stream answer's "analytics_v2" section, the posted
// document with its device fields, extra members and time spent per state,
// the send period on virtual time, and the paths that leave it silent.

#include "DataProvider/JsonProvider.h"
#include "ORB_ZEMO/Plugins/MetricsPlugin.h"
#include "ORB_ZEMO/Plugins/NetworkStatusPlugin.h"
#include "Periphery/DeviceInfo.h"
#include "Periphery/HttpOptions.h"
#include "Periphery/TransferLimits.h"
#include "Protocols/Interfaces/Stream.h"
#include "Serialization/Json.h"
#include "TestSupport/AnalyticsKit.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/LogFolderEnvironment.h"
#include "TestSupport/RecordingNetworkManager.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace mirel::zemo {
namespace {

using tm::shared_ptr;
using tm::TDesC8;

// Registered during static initialisation, because googletest must know its environments before
// the tests run. It takes ownership of the object, so nothing here deletes it.
const ::testing::Environment* const g_LogFolder = ::testing::AddGlobalTestEnvironment(new LogFolderEnvironment);

std::string Str(const TDesC8& text) { return std::string(text.Ptr(), size_t(text.Length())); }

// One fixed adapter makes the device id predictable. The id in kHead writes each byte's low hex
// digit first: 0x1A gives "a1" and 0x2B gives "b2", so the six bytes become "00a1b2c3d4e5".
std::vector<tm::NetworkAdapter> OneAdapter() { return {{"eth0", false, {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}}}; }

// The stream answer over its "data" object.
shared_ptr<orb::Stream> MakeStream(const std::string& data) {
    json::JsonParser parser;
    parser.Parse(TDesC8(data.data(), int32_t(data.size())));
    return tm::make_shared<orb::Stream>(tm::make_shared<tm::data_provider::JsonProvider>(parser.GetRoot()));
}

// The argument is pasted in as raw JSON, so it must be a complete JSON value by itself.
std::string Section(const std::string& analytics) { return R"({"url":"http://cdn.test/live","analytics_v2":)" + analytics + "}"; }

// The extra parameters hold a value of each JSON kind, to show that each is copied with its type.
// The text value carries an escaped quote and an escaped newline, so it must be escaped again on
// output.
const std::string kConfigured = Section(
    R"({"url":"http://metrics.test/v2","interval":30,)"
    R"("additional_parameters":{"user_id":"u\"1\n","count":5,"ads":true,"off":false,"none":null,"list":[1,"a"]}})");

const std::string kHead =
    R"({"application_version":"1.0.132","device_id":"00a1b2c3d4e5","device_os":"windows","device_type":"stb",)"
    R"("user_id":"u\"1\u000a","count":5,"ads":true,"off":false,"none":null,"list":[1,"a"])";

class MetricsPluginTest : public ::testing::Test {
protected:
    // The members are built in declaration order: the services need the timers in time, and the
    // plug-in needs the services, so time comes first and plugin last. Destruction runs the other
    // way, so the plug-in goes while what it uses still exists.
    explicit MetricsPluginTest(bool withPlayer = true)
        : services(tm::make_shared<PlayerServices>(time.timers, withPlayer)),
          network(tm::make_shared<RecordingNetworkManager>()),
          plugin(new MetricsPlugin(services)) {
        // The override is global to the process, so the destructor has to take it back.
        tm::SetAdapterListerOverride(&OneAdapter);
        services->extra[tm::TypeOf<tm::HttpOptions*>()] = &options;
        services->extra[tm::TypeOf<tm::NetworkManager*>()] = network.get();
        // This entry decides the reported network type: with it the document says "ethernet", and
        // the test that erases it gets "unknown".
        services->extra[tm::TypeOf<NetworkStatusPlugin*>()] = services.get();
        plugin->Stop();  // the counter is one per process
    }
    ~MetricsPluginTest() override { tm::SetAdapterListerOverride(nullptr); }

    AnalyticsTime time;
    shared_ptr<PlayerServices> services;
    tm::HttpOptions options;
    shared_ptr<RecordingNetworkManager> network;
    shared_ptr<MetricsPlugin> plugin;
};

// The states follow each other at 0, 2, 5, 14 and 20 s of a 30 s period. The numbers map to names
// as 0 initializing_player, 1 initializing_buffer, 2 playing, 3 buffering and 4 paused, so the
// order in the document is not the numeric one.
TEST_F(MetricsPluginTest, PostsTheDocumentEachIntervalWithTheTimeOfEachState) {
    plugin->Configure(MakeStream(kConfigured));
    EXPECT_EQ(Str(plugin->GetUrl()), "http://metrics.test/v2");
    EXPECT_EQ(plugin->GetInterval(), 30);
    EXPECT_EQ(Str(plugin->GetHead()), kHead);

    plugin->Start();
    plugin->SetState(0);
    time.Advance(2000);
    plugin->SetState(1);
    time.Advance(3000);
    plugin->SetState(2);
    time.Advance(5000);
    plugin->SetState(2);  // the same state: timing goes on
    time.Advance(4000);
    plugin->SetState(4);
    time.Advance(6000);
    plugin->SetState(3);
    LogCapture log;
    // 2 + 3 + 5 + 4 + 6 s have passed, so this stops at 29.999 s, one millisecond before the send
    // is due.
    time.Advance(9999);
    EXPECT_TRUE(network->sent.empty());
    time.Advance(1);  // 30 s after Start

    // Times are milliseconds written as strings. Playing is 5000 + 4000 because repeating state 2
    // does not restart it, and buffering takes the last 10000 up to the send. Together they make
    // the full 30000.
    const std::string spent =
        R"({"initializing_player":"2000","initializing_buffer":"3000","playing":"9000","paused":"6000","buffering":"10000"})";
    ASSERT_EQ(network->sent.size(), 1u);
    EXPECT_EQ(network->sent[0].method, "POST");
    EXPECT_EQ(tm::GetRequestKind(*network->sent[0].request->GetOptions()), tm::RequestKind::Ping);
    EXPECT_EQ(network->sent[0].url, "http://metrics.test/v2");
    // The final brace here closes the object that the head opened.
    EXPECT_EQ(network->sent[0].body, kHead + R"(,"bandwidth":"0","buffered_duration":"0","time_spent":)" + spent +
                                         R"(,"network_type":"ethernet"})");
    EXPECT_TRUE(log.Contains("I: MetricsPlugin::TimeSpent json: " + spent));
    // The whole document reads back, the escaped value included.
    json::JsonParser parser;
    ASSERT_TRUE(parser.Parse(TDesC8(network->sent[0].body.data(), int32_t(network->sent[0].body.size()))));
    EXPECT_EQ(Str(parser.GetRoot()->Get("user_id")->GetText()), "u\"1\n");
    EXPECT_EQ(Str(parser.GetRoot()->Get("time_spent")->Get("playing")->GetText()), "9000");

    // The next period counts from the send, in the state still running; the
    // request still in flight is cancelled by the new one.
    time.Advance(30000);
    // The send resets all five times but keeps the current state, so without another SetState the
    // whole second period goes to buffering.
    ASSERT_EQ(network->sent.size(), 2u);
    EXPECT_NE(network->sent[1].body.find(
                  R"("time_spent":{"initializing_player":"0","initializing_buffer":"0","playing":"0","paused":"0","buffering":"30000"})"),
              std::string::npos)
        << network->sent[1].body;
    EXPECT_EQ(network->cancelled.size(), 1u);
}

// The 5 s spent in state 2 before Stop must not appear: playing is "0" and the full 10 s belong to
// state 1. Stop keeps the configuration, since the post still goes out without a second Configure.
TEST_F(MetricsPluginTest, AfterStopTheFirstStateOnlyStartsTimingAndTheNetworkTypeFollowsThePlugin) {
    services->extra.erase(tm::TypeOf<NetworkStatusPlugin*>());
    plugin->Configure(MakeStream(Section(R"({"url":"http://m.test","interval":10,"additional_parameters":{"k":"v"}})")));
    plugin->SetState(2);
    time.Advance(5000);
    plugin->Stop();
    plugin->Start();
    plugin->SetState(1);
    time.Advance(10000);
    ASSERT_EQ(network->sent.size(), 1u);
    EXPECT_NE(network->sent[0].body.find(
                  R"({"initializing_player":"0","initializing_buffer":"10000","playing":"0","paused":"0","buffering":"0"})"),
              std::string::npos)
        << network->sent[0].body;
    EXPECT_NE(network->sent[0].body.find(R"("device_type":"stb","k":"v","bandwidth")"), std::string::npos);
    EXPECT_NE(network->sent[0].body.find(R"("network_type":"unknown"})"), std::string::npos);
}

TEST_F(MetricsPluginTest, SectionsThatLeaveItSilent) {
    // The url column is what GetUrl gives right after Configure. An address can be read although
    // the section is unusable for want of parameters; it is then dropped when the period ends.
    const struct {
        const char* name;
        std::string data;
        const char* url;
    } cases[] = {
        {"no section", R"({"url":"http://cdn.test/live"})", ""},
        {"no parameters", Section(R"({"url":"http://m.test","interval":5})"), "http://m.test"},
        {"parameters not an object", Section(R"({"url":"http://m.test","interval":5,"additional_parameters":"x"})"),
         "http://m.test"},
        {"no url", Section(R"({"interval":5,"additional_parameters":{"k":1}})"), ""},
    };
    for (const auto& row : cases) {
        // A complete configuration goes in first, so the row's own answer has to replace it.
        // Values left over from it would show up as a wrong address or a post.
        plugin->Configure(MakeStream(kConfigured));
        plugin->Configure(MakeStream(row.data));
        EXPECT_EQ(Str(plugin->GetUrl()), row.url) << row.name;
        plugin->Start();
        time.Advance(5000);
        EXPECT_TRUE(network->sent.empty()) << row.name;
        // A period without address or head clears what was read.
        EXPECT_TRUE(plugin->GetUrl().IsEmpty()) << row.name;
        plugin->Stop();
    }
}

// Configure accepts such an interval and still builds the head; the refusal comes in Start, which
// clears both address and head and leaves the timer off.
TEST_F(MetricsPluginTest, AnIntervalOfZeroOrLessClearsAtStart) {
    for (const char* interval : {"0", "-5"}) {
        plugin->Configure(MakeStream(Section(std::string(R"({"url":"http://m.test","interval":)") + interval +
                                             R"(,"additional_parameters":{"k":1}})")));
        EXPECT_FALSE(plugin->GetHead().IsEmpty()) << interval;
        plugin->Start();
        EXPECT_FALSE(plugin->IsTimerRunning()) << interval;
        EXPECT_TRUE(plugin->GetUrl().IsEmpty()) << interval;
        EXPECT_TRUE(plugin->GetHead().IsEmpty()) << interval;
    }
}

// Start is called once, and its timer runs on while the configuration is emptied three times: by
// an error, a new request and a clear.
TEST_F(MetricsPluginTest, StreamEventsClearTheConfigurationButNotTheTimer) {
    plugin->Configure(MakeStream(kConfigured));
    plugin->Start();
    plugin->OnStreamError(tm::ErrorReason{});
    EXPECT_TRUE(plugin->GetUrl().IsEmpty());
    EXPECT_TRUE(plugin->IsTimerRunning());
    // Both handlers take no arguments, so one loop can call them through member pointers.
    // Configuring anew each time makes the emptied head the handler's doing.
    for (void (MetricsPlugin::*clear)() : {&MetricsPlugin::OnStreamRequested, &MetricsPlugin::OnStreamCleared}) {
        plugin->Configure(MakeStream(kConfigured));
        (plugin.get()->*clear)();
        EXPECT_TRUE(plugin->GetHead().IsEmpty());
    }
    // A whole interval has now passed since Start, so the period does end, but it finds nothing to
    // send.
    time.Advance(30000);
    EXPECT_TRUE(network->sent.empty());
}

TEST_F(MetricsPluginTest, AFailedPostIsLoggedAndNotRetried) {
    plugin->Configure(MakeStream(kConfigured));
    plugin->Start();
    time.Advance(30000);
    ASSERT_EQ(network->sent.size(), 1u);
    // Capturing starts after the send, because the send logs its own time-spent line and the check
    // below compares the complete list of lines.
    LogCapture log;
    network->Fail(tm::ErrorReason{tm::CString(u"Curl error"), tm::CString(), -7});
    EXPECT_EQ(log.Lines(), std::vector<std::string>{"E: MetricsPlugin::RequestFinishedWithError -7 Curl error"});
    EXPECT_EQ(network->sent.size(), 1u);
}

// The plug-in is found by its interface and not by its own class. The expected pointer is cast to
// the interface because a base's address can differ from that of the whole object.
TEST_F(MetricsPluginTest, AnswersOnlyTheMetricsService) {
    EXPECT_EQ(plugin->GetService(tm::TypeOf<orb::IMetricsService*>()), static_cast<orb::IMetricsService*>(plugin.get()));
    EXPECT_EQ(plugin->GetService(tm::TypeOf<MetricsPlugin*>()), nullptr);
    EXPECT_EQ(Str(plugin->GetName()), "MetricsPlugin");
    EXPECT_TRUE(plugin->GetDataSourceName().IsEmpty());
}

// Runs the same setup with services built without a player.
class MetricsWithoutPlayerTest : public MetricsPluginTest {
protected:
    MetricsWithoutPlayerTest() : MetricsPluginTest(false) {}
};

// The configuration is the complete one that posts in the first test, so the absent player alone
// accounts for the silence. The end of the period then clears address and head, as it does for an
// unusable section.
TEST_F(MetricsWithoutPlayerTest, NothingIsSentAndTheConfigurationIsCleared) {
    plugin->Configure(MakeStream(kConfigured));
    plugin->Start();
    time.Advance(30000);
    EXPECT_TRUE(network->sent.empty());
    EXPECT_TRUE(plugin->GetUrl().IsEmpty());
    EXPECT_TRUE(plugin->GetHead().IsEmpty());
}

}  // namespace
}  // namespace mirel::zemo
