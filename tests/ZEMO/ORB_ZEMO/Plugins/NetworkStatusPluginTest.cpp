// The network-status plug-in in the application over the test skin: outages
// seen through the HTTP manager's listeners, the service message in the real
// notification pane, the analytics report, a signed-in user who keeps the
// session, the start-up quiet time and the suppression count, the connection
// events and constants by name; and once against a real HTTP manager, whose
// transfers to a refused port and to the loopback server report to it.

#include "Core/ServiceProvider.h"
#include "DataProvider/Future.h"
#include "DataProvider/JsonProvider.h"
#include "ORB_ZEMO/Controls/NotificationPane.h"
#include "ORB_ZEMO/Player/AnalyticsDispatcher.h"
#include "ORB_ZEMO/Plugins/NetworkStatusPlugin.h"
#include "ORB_ZEMO/ZEMO.h"
#include "Periphery/HttpOptions.h"
#include "Periphery/NetworkManager.h"
#include "Protocols/OrbWebRequest.h"
#include "TestSupport/AnalyticsKit.h"
#include "TestSupport/ClosedPort.h"
#include "TestSupport/LogFolderEnvironment.h"
#include "TestSupport/LoopbackServer.h"
#include "TestSupport/NetworkPump.h"
#include "TestSupport/ZEMOAppKit.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace mirel::zemo {
namespace {

using tm::shared_ptr;
using tm::TDesC8;
using zemo_kit::AppKit;
using zemo_kit::Text;

const ::testing::Environment* const g_LogFolder = ::testing::AddGlobalTestEnvironment(new LogFolderEnvironment);

// Keeps the analytics errors the dispatcher hands on.
class ErrorRecorder final : public orb::IAnalyticsService {
public:
    void OnError(const tm::CStringA& first, const tm::CStringA& second, const tm::CStringA& third) override {
        errors.push_back(Text(first) + "|" + Text(second) + "|" + Text(third));
    }
    std::vector<std::string> errors;
};

const std::string kOutageReport = "No internet connection|Network Disconnected|Connection Error";

// Answers "IsLoggedIn" while signed in, and notes "Login" in the kit's journal.
class LoginState final : public tm::ITmPlugin {
public:
    explicit LoginState(std::vector<std::string>& journal) : m_Journal(journal) {}
    TDesC8 GetName() override { return "LoginState"; }
    void* GetService(const tm::TypeDesc*) override { return nullptr; }
    bool GetInt(const TDesC8& name, int32_t& value) override {
        if (Text(name) != "IsLoggedIn" || !signedIn) return false;
        value = 1;
        return true;
    }
    tm::Functor GetFunctor(const TDesC8& name) override {
        if (Text(name) != "Login") return nullptr;
        return tm::MakeStaticFunctor([this] { m_Journal.push_back("LoginState:Login"); });
    }
    using tm::DataSource::GetFunctor;
    using tm::DataSource::GetInt;

    bool signedIn = false;

private:
    std::vector<std::string>& m_Journal;
};

// The initialised application; the clock stands where the plug-in was made.
class NetworkStatusTest : public ::testing::Test {
protected:
    explicit NetworkStatusTest(const std::string& readOnly = zemo_kit::kDefaultRO) : kit(readOnly) {
        app = kit.Make();
        login = tm::make_shared<LoginState>(kit.journal);
        app->AddPlugin(login);
        // The style sheet binds "RunLoginMenu" to "Login" as it loads: again, now that a plug-in answers it.
        app->LoadCssSection("Initial");
        if (!app->Init()) throw std::runtime_error("ZEMO::Init failed");
        recorder = tm::make_shared<ErrorRecorder>();
        app->GetAnalyticsDispatcher()->AddListener(recorder);
        plugin = tm::FindService<NetworkStatusPlugin>(app.get());
        pane = app->GetNotificationPane().get();
        kit.journal.clear();
    }

    void Fail(int32_t code = -7) {
        kit.network->OnRequestError(nullptr, tm::ErrorReason{tm::CString(u"Curl error"), tm::CString(), code});
    }
    void Succeed() { kit.network->successListener(tm::NetworkSuccessfulDescription{}); }
    void PassQuietTime() { kit.time.Advance(NetworkStatusPlugin::kStartupQuietMs); }
    // The service message is what the pane shows.
    bool MessageShown(const char* text = "Service unavailable") const {
        const auto* message = dynamic_cast<const MessageProvider*>(pane->GetProvider().get());
        return message && message->m_Kind == 4 && Text(message->m_Text) == text;
    }
    bool Call(const char* name) {
        const tm::Functor functor = app->FindFunctor(name);
        if (functor) functor();
        return bool(functor);
    }

    AppKit kit;
    shared_ptr<ZEMO> app;
    shared_ptr<LoginState> login;
    shared_ptr<ErrorRecorder> recorder;
    NetworkStatusPlugin* plugin = nullptr;
    NotificationPane* pane = nullptr;
};

TEST_F(NetworkStatusTest, AnOutageIsReportedAndShownOnceUntilARequestSucceeds) {
    ASSERT_NE(plugin, nullptr);
    PassQuietTime();
    Fail();
    kit.time.Advance(1000);
    Fail();  // the delay runs from the first failure
    kit.time.Advance(1499);
    EXPECT_FALSE(MessageShown());
    kit.time.Advance(1);
    EXPECT_TRUE(MessageShown());
    EXPECT_FALSE(plugin->IsServiceAvailable());
    EXPECT_EQ(recorder->errors, std::vector<std::string>{kOutageReport});
    kit.time.Advance(10000);  // shown until hidden
    EXPECT_TRUE(MessageShown());

    // More failures in the same outage report nothing more.
    Fail();
    kit.time.Advance(2500);
    EXPECT_EQ(recorder->errors.size(), 1u);

    Succeed();
    EXPECT_FALSE(pane->GetProvider());
    EXPECT_TRUE(plugin->IsServiceAvailable());
    Fail();
    kit.time.Advance(2500);
    EXPECT_TRUE(MessageShown());
    EXPECT_EQ(recorder->errors.size(), 2u);
    EXPECT_EQ(kit.CountEnding(":Login"), 0u);
}

TEST_F(NetworkStatusTest, FailuresThatShowNothing) {
    PassQuietTime();
    // A success within the delay ends the outage before it is noticed.
    Fail();
    kit.time.Advance(2000);
    Succeed();
    kit.time.Advance(1000);
    // Answers with an error status, or too large to take (-63), mean the service is reachable.
    for (int32_t code : {0, 404, 500, -63}) {
        Fail(code);
        kit.time.Advance(2500);
    }
    EXPECT_FALSE(MessageShown());
    EXPECT_TRUE(recorder->errors.empty());
    EXPECT_TRUE(plugin->IsServiceAvailable());
}

TEST_F(NetworkStatusTest, InTheQuietTimeTheOutageCountsButNoMessageComes) {
    login->signedIn = true;
    Fail();
    kit.time.Advance(2500);
    EXPECT_FALSE(plugin->IsServiceAvailable());
    EXPECT_EQ(recorder->errors, std::vector<std::string>{kOutageReport});
    EXPECT_EQ(kit.CountEnding(":Login"), 0u);
    login->signedIn = false;
    Succeed();
    Fail();
    kit.time.Advance(2500);
    EXPECT_FALSE(MessageShown());
    EXPECT_EQ(recorder->errors.size(), 2u);
    kit.time.Advance(NetworkStatusPlugin::kStartupQuietMs);  // the quiet time ends: still nothing
    EXPECT_FALSE(MessageShown());
    EXPECT_EQ(plugin->GetSuppressionCount(), 0);
}

// An outage is no refusal: the session stays, and the viewer is told as one who is not signed in.
TEST_F(NetworkStatusTest, ASignedInUserKeepsTheSessionAndGetsTheMessage) {
    PassQuietTime();
    login->signedIn = true;
    Fail();
    kit.time.Advance(2500);
    EXPECT_EQ(kit.CountEnding(":Login"), 0u);
    EXPECT_EQ(recorder->errors, std::vector<std::string>{kOutageReport});
    EXPECT_TRUE(MessageShown());
}

TEST_F(NetworkStatusTest, MenusSuppressMessagesByCount) {
    PassQuietTime();
    Fail();
    kit.time.Advance(2500);
    ASSERT_TRUE(MessageShown());
    // The first suppression hides what is shown.
    ASSERT_TRUE(Call("NetworkStatus:DisableNetworkStatusMessages"));
    EXPECT_FALSE(MessageShown());
    Call("NetworkStatus:DisableNetworkStatusMessages");
    Call("NetworkStatus:EnableNetworkStatusMessages");
    EXPECT_EQ(plugin->GetSuppressionCount(), 1);
    Succeed();
    Fail();
    kit.time.Advance(2500);
    EXPECT_FALSE(MessageShown());
    EXPECT_EQ(recorder->errors.size(), 2u);

    // Enabling shows nothing by itself; the next outage shows again.
    Call("NetworkStatus:EnableNetworkStatusMessages");
    Call("NetworkStatus:EnableNetworkStatusMessages");
    EXPECT_EQ(plugin->GetSuppressionCount(), 0);
    EXPECT_FALSE(MessageShown());
    Succeed();
    Fail();
    kit.time.Advance(2500);
    EXPECT_TRUE(MessageShown());
    ASSERT_TRUE(Call("NetworkStatus:HideServiceStatus"));
    EXPECT_FALSE(pane->GetProvider());
}

// What hides the service message (a request that succeeds, the first
// suppression, the skin's "HideServiceStatus") takes no other notice away: a
// reminder's stays while the player's stream is asked for again.
TEST_F(NetworkStatusTest, OnlyTheServiceMessageIsHidden) {
    PassQuietTime();
    ASSERT_TRUE(pane->ShowMessage(1, "Another notice", -1));
    Succeed();
    Call("NetworkStatus:DisableNetworkStatusMessages");
    Call("NetworkStatus:HideServiceStatus");
    Call("NetworkStatus:EnableNetworkStatusMessages");
    const auto* other = dynamic_cast<const MessageProvider*>(pane->GetProvider().get());
    ASSERT_TRUE(other);
    EXPECT_EQ(Text(other->m_Text), "Another notice");

    // The service message replaces it, and goes itself.
    Fail();
    kit.time.Advance(2500);
    ASSERT_TRUE(MessageShown());
    Succeed();
    EXPECT_FALSE(pane->GetProvider());
}

// A skin that sends a signed-in viewer to sign in again shows the message
// itself: also while messages are suppressed, and it is no outage.
TEST_F(NetworkStatusTest, TheSkinShowsTheServiceMessageWhenItAsks) {
    login->signedIn = true;
    ASSERT_EQ(plugin->GetSuppressionCount(), 1);  // the quiet time
    ASSERT_TRUE(Call("NetworkStatus:ShowServiceStatus"));
    EXPECT_TRUE(MessageShown());
    EXPECT_TRUE(plugin->IsServiceAvailable());
    EXPECT_TRUE(recorder->errors.empty());
    EXPECT_EQ(kit.CountEnding(":Login"), 0u);
    kit.time.Advance(10000);
    EXPECT_TRUE(MessageShown());
    Succeed();
    EXPECT_FALSE(pane->GetProvider());
    // With a text of its own, that text as the error; an empty text names nothing.
    ASSERT_TRUE(Call("NetworkStatus:ShowServiceStatus:Please sign in again"));
    EXPECT_TRUE(MessageShown("Please sign in again"));
    EXPECT_FALSE(plugin->GetFunctor("ShowServiceStatus:"));
    Succeed();
    EXPECT_FALSE(pane->GetProvider());
}

TEST_F(NetworkStatusTest, EnablingDuringAnOutageDropsTheWaitingFailure) {
    PassQuietTime();
    Fail();
    kit.time.Advance(2500);
    Call("NetworkStatus:DisableNetworkStatusMessages");
    Fail();  // the service is down already: this failure waits for nothing
    Call("NetworkStatus:EnableNetworkStatusMessages");
    kit.time.Advance(2500);
    EXPECT_FALSE(MessageShown());
    EXPECT_EQ(recorder->errors.size(), 1u);
}

class NoDisconnectionLabelTest : public NetworkStatusTest {
protected:
    NoDisconnectionLabelTest()
        : NetworkStatusTest(R"(<Settings ServerProtocol="halden"><ShowDisconnectionLbl>0</ShowDisconnectionLbl></Settings>)") {}
};

TEST_F(NoDisconnectionLabelTest, TransportFailuresAreIgnored) {
    PassQuietTime();
    Fail();
    kit.time.Advance(2500);
    EXPECT_FALSE(MessageShown());
    EXPECT_TRUE(recorder->errors.empty());
    EXPECT_TRUE(plugin->IsServiceAvailable());
}

TEST_F(NetworkStatusTest, ConnectionChangesFireTheirEventsInOrder) {
    const struct {
        int32_t type;
        int32_t state;
        const char* second;
    } cases[] = {{16, 4, "OnEthernetConnected"}, {16, 0, "OnEthernetDisconnected"}, {2, 4, "OnWifiConnected"},
                 {2, 0, "OnWifiDisconnected"}};
    std::vector<std::string> fired;
    std::vector<shared_ptr<tm::Future>> subscriptions;
    for (const char* event : {"OnConnectionChanged", "OnEthernetConnected", "OnEthernetDisconnected", "OnWifiConnected",
                              "OnWifiDisconnected"}) {
        const std::string name = event;
        subscriptions.push_back(tm::SubscribeEvent(
            app.get(), tm::MakeStaticFunction<void, shared_ptr<tm::SceneDataProvider>>(
                           [&fired, name](shared_ptr<tm::SceneDataProvider> argument) {
                               fired.push_back(argument ? name + " with data" : name);
                           }),
            TDesC8(("NetworkStatus:" + name).c_str())));
        ASSERT_TRUE(subscriptions.back()) << name;
    }
    PassQuietTime();
    for (const auto& row : cases) {
        Fail();
        kit.time.Advance(2500);
        ASSERT_TRUE(MessageShown());
        fired.clear();
        plugin->OnConnectionChanged(row.type, row.state);
        EXPECT_EQ(fired, (std::vector<std::string>{"OnConnectionChanged", row.second})) << row.second;
        EXPECT_FALSE(pane->GetProvider()) << row.second;
        Succeed();
    }
}

TEST_F(NetworkStatusTest, ConstantsAndServiceKey) {
    int32_t value = -1;
    for (const auto& [name, expected] : {std::pair{"CheckEthernet", 1}, {"CheckWifi", 0}, {"Connected", 1}}) {
        ASSERT_TRUE(app->FindInt(TDesC8((std::string("NetworkStatus:") + name).c_str()), value)) << name;
        EXPECT_EQ(value, expected) << name;
    }
    tm::CStringA type;
    ASSERT_TRUE(app->FindStringId("NetworkStatus:NetworkType", type));
    EXPECT_EQ(Text(type), "Ethernet");
    EXPECT_FALSE(plugin->GetInt("NetworkType", value));
    EXPECT_FALSE(plugin->GetFunctor("Connected"));
    EXPECT_FALSE(plugin->GetEvent("OnConnectionChanged:x"));
    EXPECT_EQ(Text(plugin->GetName()), "NetworkStatusViewPlugin");
    // The key the SDK's trackers look the plug-in up by.
    EXPECT_STREQ(tm::TypeOf<NetworkStatusPlugin*>()->name, "class zemo::NetworkStatusPlugin *");
    EXPECT_EQ(plugin->GetService(tm::TypeOf<tm::ITmPlugin*>()), nullptr);
}

// ---- A real HTTP manager ----

// Offers a real HTTP manager, virtual timers and the analytics dispatcher.
class CurlStatusTest : public ::testing::Test {
protected:
    CurlStatusTest()
        : services(tm::make_shared<PlayerServices>(time.timers, false)),
          network(tm::make_shared<tm::CurlManager>()),
          recorder(tm::make_shared<ErrorRecorder>()),
          dispatcher(tm::make_shared<AnalyticsDispatcher>(services, std::vector<shared_ptr<orb::IAnalyticsService>>{recorder})) {
        services->extra[tm::TypeOf<tm::NetworkManager*>()] = network.get();
        services->extra[tm::TypeOf<AnalyticsDispatcher*>()] = dispatcher.get();
        plugin = tm::make_shared<NetworkStatusPlugin>(services.get());
    }

    // A back-end request without retry pauses: its failure reaches the listener after its resends.
    bool Fetch(const std::string& url) {
        bool done = false;
        shared_ptr<orb::OrbNetworkRequestImpl> request(new orb::OrbNetworkRequestImpl(
            network.get(), nullptr, tm::CStringA(url.c_str()),
            tm::MakeStaticFunction<void, tm::shared_ptr<tm::data_provider::JsonProvider>>(
                [&done](tm::shared_ptr<tm::data_provider::JsonProvider>) { done = true; }),
            tm::MakeStaticFunction<void, tm::ErrorReason>([&done](tm::ErrorReason) { done = true; }),
            options.GetOptionsForGet()));
        network->AddRequest(request);
        return PumpUntil(*network, [&done] { return done; });
    }

    AnalyticsTime time;
    shared_ptr<PlayerServices> services;
    shared_ptr<tm::CurlManager> network;
    tm::HttpOptions options;
    shared_ptr<ErrorRecorder> recorder;
    shared_ptr<AnalyticsDispatcher> dispatcher;
    shared_ptr<NetworkStatusPlugin> plugin;
};

TEST_F(CurlStatusTest, ARefusedPortIsAnOutageAndAnAnswerEndsIt) {
    time.Advance(NetworkStatusPlugin::kStartupQuietMs);
    ClosedPort closed;
    ASSERT_TRUE(Fetch(closed.Url("/v1/x")));
    time.Advance(NetworkStatusPlugin::kFailureDelayMs);
    EXPECT_FALSE(plugin->IsServiceAvailable());
    EXPECT_EQ(recorder->errors, std::vector<std::string>{kOutageReport});

    LoopbackServer server;
    ASSERT_TRUE(Fetch(server.Url("/echo")));
    EXPECT_TRUE(plugin->IsServiceAvailable());
}

}  // namespace
}  // namespace mirel::zemo
