/*
 * Checks the processes that the service makes by name: small data providers that run one task and
 * report success or failure through events. In general, subscribing to success sends the request,
 * and releasing the last holder cancels it; sign-in differs, as it starts only through its "Start"
 * functor. The fixture's service has a Connect that merely keeps the callbacks, so a test decides
 * when and how a sign-in ends. Other answers come from the kit's network, and what they change is
 * read back from the settings, the events heard and the log.
 */
#include "DataProvider/Future.h"
#include "Periphery/NetworkSettingsListener.h"
#include "Protocols/Halden/HaldenProcesses.h"
#include "Protocols/Halden/HaldenService.h"
#include "Protocols/Halden/HaldenSettings.h"
#include "TestSupport/HaldenServiceKit.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/ProcessHeard.h"
#include "TestSupport/RequestOutcome.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace mirel {
namespace {

using Provider = tm::shared_ptr<tm::SceneDataProvider>;

std::string Str(const tm::TDesC8& text) { return std::string(text.Ptr(), size_t(text.Length())); }

// Both addresses consist of the server that SetUp writes to the settings file and a fixed path, so
// they have to change together with it.
constexpr const char* kNetworks = "https://api.test/v1/networks.json";
constexpr const char* kDevices = "https://api.test/v1/devices";

// The connecting chain as the sign-in process sees it: it keeps the callbacks.
class ConnectingService final : public orb::HaldenService {
public:
    using HaldenService::HaldenService;

    // Nothing is connected here. The returned object stands for the running chain, and the caller
    // is its only owner, since this class keeps just a weak pointer. When the sign-in process
    // drops it, chain expires, and the tests read that as the chain having been given up.
    tm::shared_ptr<tm::Referenced> Connect(tm::Functor success, orb::ErrorFunction failure) override {
        ++connects;
        onConnected = std::move(success);
        onFailed = std::move(failure);
        const tm::shared_ptr<tm::WeakReferenced> running = tm::make_shared<tm::WeakReferenced>();
        chain = running;
        return running;
    }

    int connects = 0;
    tm::Functor onConnected;
    orb::ErrorFunction onFailed;
    // This must stay weak: a strong pointer would keep the chain alive and hide whether the
    // process released it.
    tm::weak_ptr<tm::WeakReferenced> chain;
};

using Heard = ProcessHeard;

class ProcessesTest : public ::testing::Test {
protected:
    // The settings file has to be written before the service is built, since the server address is
    // read then. The tokens are set afterwards, so that tests can see whether a process empties
    // them.
    void SetUp() override {
        kit.settings.Write("HaldenSettings.xml", R"(<Settings ConnectionServer="https://api.test"/>)");
        // Built by hand from the kit's dependencies, because the tests need the Connect of the
        // derived class.
        service = tm::shared_ptr<ConnectingService>(new ConnectingService(kit.dependencies));
        service->SetAccessToken("tok");
        service->SetRefreshToken("ref");
    }

    // Returns null for a name the registry does not know. The process is given the service as a
    // weak pointer, so the fixture has to keep the service alive.
    Provider Make(const char* processName) {
        return orb::HaldenService::CreateProcess(tm::weak_ptr<orb::HaldenService>(service.get()), processName);
    }
    size_t SentTo(const std::string& address) const {
        size_t count = 0;
        // The query is cut off before comparing, so requests that differ only in their parameters
        // count together. Without a "?" find returns npos, and substr then yields the whole
        // address.
        for (const auto& sent : kit.network->sent)
            if (sent.url.substr(0, sent.url.find('?')) == address) ++count;
        return count;
    }
    orb::HaldenSettings& Settings() { return service->GetSettings(); }

    HaldenServiceKit kit;
    // Declared after the kit whose dependencies it uses, so it is released first.
    tm::shared_ptr<ConnectingService> service;
    Heard heard;
};

// ---- Registry ----

TEST_F(ProcessesTest, RegistryMakesANewProcessForEachLookup) {
    // A name either stands whole or takes an argument after a colon. Whole names refuse even an
    // empty argument, and case counts. The class name need not equal the process name, as
    // LoginProcess shows.
    const struct {
        const char* processName;
        const char* className;  // null: nothing made
    } rows[] = {
        {"NetworkStatusProcess", "NetworkStatusProcess"},
        {"LoginProcess", "HaldenLoginProcess"},
        {"RegisterDeviceProcess", "RegisterDeviceProcess"},
        {"RefreshProfileProcess", "RefreshProfileProcess"},
        {"SwitchProfileProcess:u2", "SwitchProfileProcess"},
        {"CreateProfileProcess:(Kid)", "CreateProfileProcess"},
        {"NetworkStatusProcess:x", nullptr},  // whole names take no argument
        {"NetworkStatusProcess:", nullptr},
        {"networkstatusprocess", nullptr},
        {"NetworkStatus", nullptr},
        {"", nullptr},
        {"Unknown:1", nullptr},
    };
    for (const auto& row : rows) {
        const Provider first = Make(row.processName);
        if (!row.className) {
            EXPECT_FALSE(first) << row.processName;
            continue;
        }
        ASSERT_TRUE(first) << row.processName;
        EXPECT_EQ(Str(first->GetClassName()), row.className);
        EXPECT_EQ(std::string(static_cast<const tm::ISerializable&>(*first).GetType()->name), "class orb::" + std::string(row.className));
        // The first process is still held here. If it were gone, the second could be given the
        // same address and the comparison would prove nothing.
        const Provider second = Make(row.processName);
        EXPECT_NE(first.get(), second.get()) << row.processName;
    }

    // Two network-status processes run two requests.
    const Provider a = Make("NetworkStatusProcess");
    const Provider b = Make("NetworkStatusProcess");
    // Creating a handle subscribes and so starts the process. Both handles are kept in variables
    // because releasing one would cancel its request.
    auto ha = tm::TripleRequestHandle::Create(a, heard.Done(), heard.Failed());
    auto hb = tm::TripleRequestHandle::Create(b, heard.Done(), heard.Failed());
    EXPECT_EQ(SentTo(kNetworks), 2u);
}

TEST(ProcessNameTest, SplitsAtTheFirstColonOutsideALeadingGroup) {
    // A colon inside a leading group in brackets does not count: "(a:b):c" splits after the
    // closing bracket, and "(a:b)" not at all. When the name does not begin with a group, the
    // first colon decides, and later colons stay in the argument.
    const struct {
        const char* processName;
        bool split;
        const char* name;
        const char* argument;
    } rows[] = {
        {"SwitchProfileProcess", false, "", ""},
        {"SwitchProfileProcess:", true, "SwitchProfileProcess", ""},
        {"SwitchProfileProcess:p1", true, "SwitchProfileProcess", "p1"},
        {"CreateProfileProcess:a:b", true, "CreateProfileProcess", "a:b"},
        {"FAQ:(web:stb):(a:b)", true, "FAQ", "(web:stb):(a:b)"},
        {"(a:b):c", true, "(a:b)", "c"},
        {"(a:b)", false, "", ""},
    };
    for (const auto& row : rows) {
        tm::TDesC8 name;
        tm::TDesC8 argument;
        EXPECT_EQ(orb::SplitProcessName(row.processName, name, argument), row.split) << row.processName;
        // After a refused split, the test makes no claim about what the two output texts hold.
        if (!row.split) continue;
        EXPECT_EQ(Str(name), row.name) << row.processName;
        EXPECT_EQ(Str(argument), row.argument) << row.processName;
    }
}

// ---- Common shape ----

TEST_F(ProcessesTest, OnlyTheFirstSuccessSubscriptionStartsAProcess) {
    const Provider process = Make("NetworkStatusProcess");
    // Listening for failure must not start anything, so a caller can attach its failure handler
    // first and miss nothing.
    const tm::shared_ptr<tm::Future> failed = tm::SubscribeEvent(process.get(), heard.Failed(), "Failed");
    ASSERT_TRUE(failed);
    EXPECT_FALSE(process->GetEvent("Other"));
    EXPECT_EQ(SentTo(kNetworks), 0u);

    // The empty event name stands for success. The first such subscription sends the request; the
    // second joins the same run, and the one answer reaches both.
    const tm::shared_ptr<tm::Future> done = tm::SubscribeEvent(process.get(), heard.Done(), "");
    const tm::shared_ptr<tm::Future> again = tm::SubscribeEvent(process.get(), heard.Done(), "");
    EXPECT_EQ(SentTo(kNetworks), 1u);
    kit.network->Answer(200, R"({"data":{}})");
    EXPECT_EQ(heard.events, (std::vector<std::string>{"done:NetworkStatusProcess", "done:NetworkStatusProcess"}));

    // Done once: a new subscription starts nothing and hears nothing.
    const tm::shared_ptr<tm::Future> late = tm::SubscribeEvent(process.get(), heard.Done(), "");
    EXPECT_EQ(SentTo(kNetworks), 1u);
    EXPECT_EQ(heard.events.size(), 2u);
}

TEST_F(ProcessesTest, ReleasingTheLastHandleCancelsTheRequest) {
    Provider process = Make("NetworkStatusProcess");
    const tm::weak_ptr<tm::SceneDataProvider> alive(process);
    auto handle = tm::TripleRequestHandle::Create(process, heard.Done(), heard.Failed());
    // From here the handle alone keeps the process alive, so releasing it has to end both the
    // process and its request.
    process.reset();
    ASSERT_EQ(kit.network->pending.size(), 1u);
    const tm::shared_ptr<tm::NetworkRequest> request = kit.network->pending.front();
    handle.reset();
    EXPECT_TRUE(alive.expired());
    ASSERT_EQ(kit.network->cancelled.size(), 1u);
    EXPECT_EQ(kit.network->cancelled[0], request);
    EXPECT_TRUE(kit.network->pending.empty());
    // Cancelling is silent: neither success nor failure is reported to a caller who has let go.
    EXPECT_TRUE(heard.events.empty());
}

TEST_F(ProcessesTest, AnotherHolderKeepsTheProcessGoing) {
    const Provider process = Make("RegisterDeviceProcess");
    Heard other;
    const tm::shared_ptr<tm::Future> stays = tm::SubscribeEvent(process.get(), other.Done(), "");
    auto handle = tm::TripleRequestHandle::Create(process, heard.Done(), heard.Failed());
    EXPECT_EQ(SentTo(kDevices), 1u);
    // The process is still held and another success subscription is still open, so the request
    // goes on. Only the released handle stops hearing about it.
    handle.reset();
    EXPECT_TRUE(kit.network->cancelled.empty());
    kit.network->Answer(200, R"({"data":{"device_token":"d1"}})");
    EXPECT_EQ(other.events, (std::vector<std::string>{"done:RegisterDeviceProcess"}));
    EXPECT_TRUE(heard.events.empty());
    // It never starts again.
    auto again = tm::TripleRequestHandle::Create(process, heard.Done(), heard.Failed());
    EXPECT_EQ(SentTo(kDevices), 1u);
}

// ---- Network status ----

TEST_F(ProcessesTest, NetworkStatusKeepsWhatTheBackEndSays) {
    // Multicast needs both the back end's word and a configured auth server. With iptv_supported 1
    // but no server, the setting becomes 0, while the log still shows the 1 that was answered. A
    // success without data empties region and address; a failure leaves both as they were and only
    // turns multicast off.
    const struct {
        const char* name;
        int status;
        const char* body;
        const char* authServer;  // MulticastAuthServer
        int32_t multicast;
        const char* region;
        const char* address;
        const char* logged;  // the value in the log line; null: no line
        const char* event;
    } rows[] = {
        {"multicast network", 200, R"({"data":{"iptv_supported":1,"region_uid":"r1","ip":"10.0.0.7"}})",
         "https://mas.test", 1, "r1", "10.0.0.7", "1", "done:NetworkStatusProcess"},
        {"no auth server", 200, R"({"data":{"iptv_supported":1,"region_uid":"r1","ip":"10.0.0.7"}})", "", 0, "r1",
         "10.0.0.7", "1", "done:NetworkStatusProcess"},
        {"open internet", 200, R"({"data":{"iptv_supported":false,"region_uid":"r2"}})", "https://mas.test", 0,
         "r2", "", "0", "done:NetworkStatusProcess"},
        {"no data", 200, R"({"meta":{}})", "https://mas.test", 0, "", "", "0", "done:NetworkStatusProcess"},
        {"failure", 404, R"({"errors":[{"code":"not_found"}]})", "https://mas.test", 0, "old", "old-ip", nullptr,
         "failed:404:not_found"},
    };
    for (const auto& row : rows) {
        heard.events.clear();
        // The rows share one service, so all that a process may change is put back before each
        // run.
        Settings().SetMulticastSupported(-1);  // not known, as at every start
        Settings().MulticastAuthServer = row.authServer;
        Settings().RegionUid = "old";
        Settings().ClientAddress = "old-ip";
        service->SetAccessToken("tok");
        service->SetRefreshToken("ref");
        LogCapture log;
        // The handle lives until the end of the loop body, which keeps the process alive until the
        // answer below has been handled.
        auto handle = tm::TripleRequestHandle::Create(Make("NetworkStatusProcess"), heard.Done(), heard.Failed());
        kit.network->Answer(row.status, row.body);
        EXPECT_EQ(heard.events, (std::vector<std::string>{row.event})) << row.name;
        EXPECT_EQ(Settings().GetMulticastSupported(), row.multicast) << row.name;
        EXPECT_EQ(Str(Settings().RegionUid), row.region) << row.name;
        EXPECT_EQ(Str(Settings().ClientAddress), row.address) << row.name;
        if (row.logged)
            EXPECT_TRUE(log.Contains(std::string("I: NetworkStatusProcess::OnNetworkLoaded: multicast_supported = ") +
                                     row.logged))
                << row.name << "\n" << log.Text();
        else
            EXPECT_FALSE(log.ContainsText("NetworkStatusProcess")) << row.name;
        // The first outcome of a run always differs from "not known": both tokens go.
        EXPECT_EQ(Str(Settings().AccessToken), "") << row.name;
        EXPECT_EQ(Str(Settings().RefreshToken), "") << row.name;
    }
}

TEST_F(ProcessesTest, OnlyAChangeOfNetworkKindEmptiesTheTokens) {
    Settings().MulticastAuthServer = "https://mas.test";
    const char* answers[] = {R"({"data":{"iptv_supported":1,"region_uid":"r-first"}})",
                             R"({"data":{"iptv_supported":1}})", R"({"data":{"iptv_supported":0}})"};
    // Starting from "not known", the runs go from -1 to 1, from 1 to 1 and from 1 to 0. Only the
    // middle one is no change, so only there do the tokens stay.
    const bool emptied[] = {true, false, true};
    for (int run = 0; run < 3; ++run) {
        // The tokens are filled again for each run; otherwise those emptied by the first run would
        // still look emptied in the second.
        service->SetAccessToken("tok");
        service->SetRefreshToken("ref");
        auto handle = tm::TripleRequestHandle::Create(Make("NetworkStatusProcess"), heard.Done(), heard.Failed());
        kit.network->Answer(200, answers[run]);
        EXPECT_EQ(Settings().AccessToken.IsEmpty(), emptied[run]) << run;
        EXPECT_EQ(Settings().RefreshToken.IsEmpty(), emptied[run]) << run;
    }
    // The settings are not saved by the process.
    EXPECT_EQ(kit.SettingsFile().find("r-first"), std::string::npos);
}

// ---- Device registration ----

TEST_F(ProcessesTest, RegisterDeviceKeepsTheTokenOrFails) {
    // On failure, the device token stored before the run has to remain. An answer of 200 that
    // lacks the token counts as a failure too, with code -1.
    const struct {
        const char* name;
        int status;
        const char* body;
        const char* event;
        const char* token;
        bool warned;
    } rows[] = {
        {"registered", 200, R"({"data":{"device_token":"d-new"}})", "done:RegisterDeviceProcess", "d-new", false},
        {"refused", 403, R"({"errors":[{"code":"forbidden"}]})", "failed:403:forbidden", "d-old", true},
        // The answer lacks the token: the process fails instead of never ending.
        {"no token", 200, R"({"data":{}})", "failed:-1:Fail to parse response", "d-old", true},
    };
    for (const auto& row : rows) {
        heard.events.clear();
        // Puts the old token back for each row, since the first row replaces it.
        service->StoreDeviceToken(JsonAnswer(R"({"data":{"device_token":"d-old"}})"));
        LogCapture log;
        auto handle = tm::TripleRequestHandle::Create(Make("RegisterDeviceProcess"), heard.Done(), heard.Failed());
        ASSERT_EQ(kit.network->pending.size(), 1u) << row.name;
        kit.network->Answer(row.status, row.body);
        EXPECT_EQ(heard.events, (std::vector<std::string>{row.event})) << row.name;
        EXPECT_EQ(Str(service->GetDeviceToken()), row.token) << row.name;
        EXPECT_EQ(log.Contains("W: RegisterDeviceProcess:OnFail"), row.warned) << row.name << "\n" << log.Text();
        EXPECT_TRUE(kit.network->pending.empty()) << row.name;
    }
}

// ---- Sign-in ----

TEST_F(ProcessesTest, SignInStartsOnlyThroughItsFunctorAndReportsTheChain) {
    const Provider login = Make("LoginProcess");
    // Unlike the other processes, sign-in does not start on a success subscription; the count of
    // connects stays 0 until the functor is called.
    const tm::shared_ptr<tm::Future> done = tm::SubscribeEvent(login.get(), heard.Done(), "");
    // Sign-in names its failure event "OnError". The name "Failed", which the network status
    // process answers to, gives nothing here.
    const tm::shared_ptr<tm::Future> failed = tm::SubscribeEvent(login.get(), heard.Failed(), "OnError");
    ASSERT_TRUE(done);
    ASSERT_TRUE(failed);
    EXPECT_FALSE(login->GetEvent("Failed"));
    EXPECT_FALSE(login->GetFunctor("Stop"));
    EXPECT_EQ(service->connects, 0);

    LogCapture log;
    const tm::Functor start = login->GetFunctor("Start");
    ASSERT_TRUE(start);
    start();
    EXPECT_EQ(service->connects, 1);
    EXPECT_FALSE(service->chain.expired());
    // A second start drops the running chain.
    const tm::weak_ptr<tm::WeakReferenced> first = service->chain;
    start();
    EXPECT_EQ(service->connects, 2);
    EXPECT_TRUE(first.expired());

    // Plays the end of a successful sign-in. The process has to release the chain as well as
    // report, or the finished chain would be kept alive.
    service->onConnected();
    EXPECT_TRUE(service->chain.expired());
    EXPECT_EQ(heard.events, (std::vector<std::string>{"done:HaldenLoginProcess"}));

    // Sign-in can be started again after it has finished, while a network status process runs only
    // once.
    start();
    service->onFailed(tm::ErrorReason{u"invalid_credentials", u"Wrong password", 401});
    EXPECT_TRUE(service->chain.expired());
    EXPECT_EQ(heard.events, (std::vector<std::string>{"done:HaldenLoginProcess", "failed:401:invalid_credentials"}));
    // The whole log is compared, so order and number count: the second start, which replaced the
    // first chain, has its own line, and the dropped chain has none.
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{
                               "I: LoginProvider::Start",
                               "I: LoginProvider::Start",
                               "I: LoginProvider::OnTVServiceConnected",
                               "I: LoginProvider::Start",
                               "I: LoginProvider::OnError: ErrorReason, error: invalid_credentials, code: 401",
                           }));
}

// ---- Network listener ----

TEST_F(ProcessesTest, ListenerRunsTheNetworkStatusWhenTheConnectionReturns) {
    tm::network::ISettingsListener* listener = service->GetNetworkListener();
    ASSERT_TRUE(listener);
    Settings().RegionUid = "r0";
    // None of these states may touch the region or send a request; only the return of the
    // connection does.
    for (int32_t state : {0, 1, 2, 3, 5}) listener->OnConnectionChanged(16, state);
    EXPECT_EQ(Str(Settings().RegionUid), "r0");
    EXPECT_TRUE(kit.network->sent.empty());

    // Whatever the connection type; the second change replaces the first process.
    listener->OnConnectionChanged(16, tm::network::kConnected);
    // The region is emptied as soon as the connection returns, before any answer, since it may no
    // longer hold on the new network.
    EXPECT_EQ(Str(Settings().RegionUid), "");
    Settings().RegionUid = "r0";
    listener->OnConnectionChanged(2, tm::network::kConnected);
    EXPECT_EQ(Str(Settings().RegionUid), "");
    ASSERT_EQ(SentTo(kNetworks), 2u);
    // The second change came while the first request was open. Only one network status process is
    // kept, so the earlier request is cancelled.
    ASSERT_EQ(kit.network->cancelled.size(), 1u);
    EXPECT_EQ(kit.network->cancelled[0], kit.network->sent[0].request);
    ASSERT_EQ(kit.network->pending.size(), 1u);

    kit.network->Answer(200, R"({"data":{"iptv_supported":0,"region_uid":"r9"}})");
    EXPECT_EQ(Str(Settings().RegionUid), "r9");
    EXPECT_EQ(Settings().GetMulticastSupported(), 0);

    // A failure leaves the region empty and multicast off; the listener goes on.
    Settings().MulticastAuthServer = "https://mas.test";
    // Multicast is switched on first, so that the 0 expected after the failure is a visible
    // change.
    Settings().SetMulticastSupported(1);
    listener->OnConnectionChanged(16, tm::network::kConnected);
    kit.network->Answer(404, "");
    EXPECT_EQ(Str(Settings().RegionUid), "");
    EXPECT_EQ(Settings().GetMulticastSupported(), 0);
    listener->OnConnectionChanged(16, tm::network::kConnected);
    // Two requests came from the first pair of changes, one from the change that failed and one
    // from this last change. Only the last is still waiting for its answer.
    EXPECT_EQ(SentTo(kNetworks), 4u);
    EXPECT_EQ(kit.network->pending.size(), 1u);
}

}  // namespace
}  // namespace mirel
