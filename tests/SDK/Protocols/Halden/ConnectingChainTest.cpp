/*
 * Runs the chain that HaldenService::Connect starts against answers scripted by URL: network
 * status, sign-in, device registration and link, then the account, channel, favourite and blackout
 * loads. Fixture scripts a back end on which the chain succeeds, and each case changes the stored
 * credentials or single answers before connecting. Connect starts the chain, Pump delivers the
 * answers, and Outcome folds the two callbacks into one string to compare. Two further tests hold
 * answers back, to show that success waits for the last branch and that releasing the chain
 * cancels it without calling back.
 */
#include "DataProvider/ElementsArray.h"
#include "Engine/App/GuiApplication.h"
#include "Protocols/Halden/HaldenChannel.h"
#include "Protocols/Halden/HaldenConnectingRequest.h"
#include "Protocols/Halden/HaldenService.h"
#include "Protocols/Halden/HaldenSettings.h"
#include "Protocols/Halden/Profiles.h"
#include "Protocols/Model/ZEMOModel.h"
#include "TestSupport/HaldenServiceKit.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/RequestOutcome.h"
#include "TestSupport/ScriptedHaldenAnswers.h"

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace mirel {
namespace {

// Each RequestId is a path below the connection server: "v1/account/users.json" is the request
// that the fixture answers under kUsers.
constexpr const char* kTemplates = R"(<Requests>
  <WebServiceRequest Name="ListProfiles" RequestId="v1/account/users.json" MessageType="get"/>
  <WebServiceRequest Name="ListAvatars" RequestId="v1/avatars.json" MessageType="get"/>
  <WebServiceRequest Name="UserSubscriptionsRequest" RequestId="v1/user/subscriptions.json" MessageType="get"
                     ResponseType="subscriptions"/>
</Requests>)";

constexpr const char* kNetworks = "https://api.test/v1/networks.json";
constexpr const char* kToken = "https://api.test/oauth/token";
// On a host of its own, so that counting requests by URL tells the multicast sign-in from the
// password grant at kToken.
constexpr const char* kAutoToken = "https://auth.test/oauth/token";
constexpr const char* kDevices = "https://api.test/v1/devices";
constexpr const char* kLink = "https://api.test//v1/user/devices";  // the path begins with '/'
constexpr const char* kBlackouts = "https://api.test/v1/blackouts.json";
constexpr const char* kUsers = "https://api.test/v1/account/users.json";
constexpr const char* kAvatars = "https://api.test/v1/avatars.json";
constexpr const char* kChannels = "https://api.test/v1/channels.json";
// A complete list with nothing in it: with a total of 0 there is no further page to ask for.
constexpr const char* kEmptyPage = R"({"data":[],"meta":{"pagination":{"offset":0,"count":0,"total":0}}})";

// One application, service and back end for a single connection. The constructor scripts the
// answers of a successful run; a case overrides what it needs before calling Connect, since the
// chain starts there.
struct Fixture {
    Fixture() {
        // The timers and the model are offered, and the application installed as the global
        // provider, before the service is made.
        kit.application->Offer<tm::ITimerManager>(kit.time.timers.get());
        kit.application->Offer<orb::ZEMOModel>(&model);
        tm::SetApplicationServiceProvider(kit.application.get());
        kit.skins.Write("halden_requests.xml", kTemplates);
        kit.settings.Write("HaldenSettings.xml", R"(<Settings ConnectionServer="https://api.test")"
                                                 R"( MulticastAuthServer="https://auth.test"/>)");
        service = kit.Create();
        // Offered after Create because the profiles belong to the service.
        kit.application->Offer<orb::Profiles>(service->GetProfiles().get());
        // iptv_supported 0 agrees with the flag that StoreTokens sets, so on this answer stored
        // tokens survive the network status.
        backEnd.Set(kNetworks, 200, R"({"data":{"iptv_supported":0,"region_uid":"r1","ip":"10.0.0.2"}})");
        backEnd.Set(kToken, 200, R"({"access_token":"access-2","refresh_token":"refresh-2"})");
        backEnd.Set(kAutoToken, 200, R"({"access_token":"access-3","refresh_token":"refresh-3"})");
        backEnd.Set(kDevices, 200, R"({"data":{"device_token":"device-1"}})");
        backEnd.Set(kLink, 200, "{}");
        // One blackout, for channel c0 alone. That channel is first in the list below, where
        // Connect's success callback counts its blackouts.
        backEnd.Set(kBlackouts, 200,
                    R"({"data":[{"channel":{"id":"c0"},"start_at":"2027-01-15T09:00:00Z",)"
                    R"("end_at":"2027-01-15T10:00:00Z",)"
                    R"("live_available":false,"catchup_available":true}],)"
                    R"("meta":{"pagination":{"offset":0,"count":1,"total":1}}})");
        backEnd.Set(kUsers, 200, R"({"data":[{"id":"u1","username":"main@test","name":"Main"}]})");
        backEnd.Set(kAvatars, 200, R"({"data":[]})");
        backEnd.Set(kChannels, 200,
                    R"({"data":[{"id":"c0","slug":"s","name":"N","description":"","position":0,"free":0,)"
                    R"("distribution":"free"},{"id":"c1","slug":"s","name":"M","description":"","position":1,)"
                    R"("free":0,"distribution":"free"}]})");
        backEnd.Set("https://api.test/v1/user/subscriptions.json", 200, R"({"data":[]})");
        // The favourites are loaded by kind, each from its own URL; each gets an empty page.
        for (const char* kind : {"channels", "movies", "radio_stations"})
            backEnd.Set(std::string("https://api.test/v1/favorites/") + kind, 200, kEmptyPage);
    }
    // Runs before the members are destroyed, so the global provider is gone before the application
    // it points to.
    ~Fixture() { tm::ClearApplicationServiceProvider(); }

    orb::HaldenSettings& Settings() { return service->GetSettings(); }
    // Tokens of an earlier connection of this run: the network kind is known
    // already, so the network status keeps them.
    void StoreTokens() {
        // Has to come before the tokens: a change of this flag empties both of them.
        Settings().SetMulticastSupported(0);
        Settings().AccessToken = "access-1";
        Settings().RefreshToken = "refresh-1";
    }
    void StorePassword() {
        Settings().Username = "user@test";
        // A string that no log line holds by chance, since Branches searches the log for it.
        Settings().Pwd = "pw-7Qz";
    }

    // Starts the chain and returns; the callbacks run as the answers are delivered, unless
    // something is held back.
    void Connect() {
        const tm::Functor success = tm::MakeStaticFunctor([this] {
            ++successes;
            // The blackouts are applied just before this call.
            const auto& list = service->GetChannelList();
            // Without a list, or with an empty one, the count stays 0 rather than reading a first
            // element that is not there.
            if (list && !list->m_Elements.empty())
                blackoutsAtSuccess =
                    static_cast<orb::HaldenChannel*>(list->m_Elements[0].get())->GetBlackouts().size();
        });
        // The returned object keeps the chain going: releasing it cancels the requests still under
        // way.
        chain = service->Connect(success, failure.Failure());
    }
    // Counts are part of the text, so a callback that ran twice shows as "x2" and fails the
    // comparison. "none" covers a chain still waiting as well as one that ended by asking for a
    // sign-in. An empty error text leaves the space after the code, as in "failure x1: 0 ".
    std::string Outcome() const {
        if (successes && failure.failures) return "both";
        if (successes) return "success x" + std::to_string(successes);
        if (failure.failures)
            return "failure x" + std::to_string(failure.failures) + ": " + std::to_string(failure.error.code) + " " +
                   failure.ErrorText();
        return "none";
    }
    // The sign-in screen is asked for through a call on the application's source, which records
    // what it was asked; other calls are filtered out.
    std::vector<std::string> SignInScreens() const {
        std::vector<std::string> calls;
        for (const std::string& call : kit.application->source->calls)
            if (call == "$css:RunSignInForceAuth") calls.push_back(call);
        return calls;
    }

    // Comes before the service and the back end, which are built on it, and so outlives them.
    HaldenServiceKit kit;
    orb::ZEMOModel model;
    tm::shared_ptr<orb::HaldenService> service;
    ScriptedHaldenAnswers backEnd{kit};
    // Declared after the model, the service and the back end, so a chain still running is released
    // before they go.
    tm::shared_ptr<tm::Referenced> chain;
    int successes = 0;
    size_t blackoutsAtSuccess = 0;
    RequestOutcome failure;
};

// One row for each way through the chain: what is stored and answered, the expected Outcome, and
// what else must have happened or must not have.
TEST(ConnectingChainTest, Branches) {
    const struct {
        const char* name;
        std::function<void(Fixture&)> setUp;
        const char* outcome;
        // Gets the log as well, since some branches leave no trace but a log line: a failed link,
        // for one, still ends in success.
        std::function<void(Fixture&, const LogCapture&)> check;
    } cases[] = {
        {"first start with user and password",
         [](Fixture& f) {
             f.StorePassword();
         },
         "success x1",
         [](Fixture& f, const LogCapture& log) {
             // No tokens were stored, so exactly one password grant is needed.
             EXPECT_EQ(f.backEnd.SentTo(kToken), 1u);
             // Set by a granted password; a connection on stored tokens leaves it at 0, as the
             // "both tokens stored" row shows.
             EXPECT_EQ(f.Settings().LoggedIn, 1);
             EXPECT_EQ(f.Settings().AccessToken, tm::CStringA("access-2"));
             EXPECT_EQ(f.service->GetDeviceToken(), tm::CStringA("device-1"));
             EXPECT_EQ(f.backEnd.SentTo(kLink), 1u);
             EXPECT_EQ(f.backEnd.SentTo(kUsers), 1u);
             EXPECT_EQ(f.model.Channels.size(), 2u);
             // Not 0: the blackouts were already on the first channel when success was called.
             EXPECT_EQ(f.blackoutsAtSuccess, 1u);
             EXPECT_TRUE(log.Contains("I: OnSucc"));
             EXPECT_TRUE(log.Contains("I: HaldenConnectingRequest::ContentCacheLoading"));
         }},
        {"multicast sign-in fails, password grant follows",
         [](Fixture& f) {
             // Turns the flag from the stored 0 to 1, which both empties the tokens and sends the
             // chain to the multicast sign-in.
             f.backEnd.Set(kNetworks, 200, R"({"data":{"iptv_supported":1}})");
             f.backEnd.Set(kAutoToken, 400, R"({"error":"invalid_grant"})");
             f.StoreTokens();
             f.StorePassword();
         },
         "success x1",
         [](Fixture& f, const LogCapture& log) {
             EXPECT_EQ(f.backEnd.SentTo(kAutoToken), 1u);
             EXPECT_EQ(f.backEnd.SentTo(kToken), 1u);
             // The refused multicast sign-in puts the flag back to 0 before the chain goes on with
             // the password.
             EXPECT_EQ(f.Settings().GetMulticastSupported(), 0);
             // Third request in order: 0 is the network status, 1 the refused multicast grant, 2
             // the password grant.
             EXPECT_NE(f.kit.network->sent[2].body.find("grant_type=password"), std::string::npos);
             EXPECT_TRUE(log.Contains(
                 "W: HaldenConnectingRequest:OnMulticastFail: ErrorReason, error: invalid_grant, code: 400"));
         }},
        {"multicast sign-in fails without a password",
         [](Fixture& f) {
             f.backEnd.Set(kNetworks, 200, R"({"data":{"iptv_supported":1}})");
             f.backEnd.Set(kAutoToken, 400, R"({"error":"invalid_grant"})");
             // Tokens but no password: once the flag change has emptied them, nothing is left to
             // sign in with.
             f.StoreTokens();
         },
         "none",
         [](Fixture& f, const LogCapture&) {
             // The flag change emptied the stored tokens.
             EXPECT_TRUE(f.Settings().AccessToken.IsEmpty());
             EXPECT_TRUE(f.Settings().RefreshToken.IsEmpty());
             // The chain ends by asking for a sign-in. That is neither success nor failure, hence
             // the outcome "none".
             EXPECT_EQ(f.SignInScreens().size(), 1u);
             EXPECT_EQ(f.backEnd.SentTo(kDevices), 0u);
         }},
        {"no credentials",
         [](Fixture&) {},
         "none",
         [](Fixture& f, const LogCapture& log) {
             EXPECT_EQ(f.SignInScreens().size(), 1u);
             EXPECT_TRUE(log.Contains("W: HaldenConnectingRequest: no stored sign-in, sign-in asked"));
             EXPECT_EQ(f.kit.network->sent.size(), 1u);  // the network status only
         }},
        {"one token and no password",
         [](Fixture& f) { f.Settings().AccessToken = "access-1"; },
         "none",
         [](Fixture& f, const LogCapture&) { EXPECT_EQ(f.SignInScreens().size(), 1u); }},
        {"both tokens stored",
         [](Fixture& f) {
             // With both tokens the password is not needed: the check wants no grant at all,
             // although one could be made.
             f.StoreTokens();
             f.StorePassword();
         },
         "success x1",
         [](Fixture& f, const LogCapture&) {
             EXPECT_EQ(f.backEnd.SentTo(kToken), 0u);
             EXPECT_EQ(f.Settings().LoggedIn, 0);
             EXPECT_EQ(f.backEnd.SentTo(kDevices), 1u);
         }},
        {"profiles present",
         [](Fixture& f) {
             f.StoreTokens();
             tm::shared_ptr<orb::Profile> main(new orb::Profile());
             main->Id = "u1";
             // The profiles are there before the chain starts, so it has no reason to request the
             // list.
             f.service->GetProfiles()->SetProfiles({main});
         },
         "success x1",
         [](Fixture& f, const LogCapture&) { EXPECT_EQ(f.backEnd.SentTo(kUsers), 0u); }},
        {"no profiles service",
         [](Fixture& f) {
             f.StoreTokens();
             // Offering null withdraws the service. The chain logs the error once, skips the
             // profile request and still succeeds.
             f.kit.application->Offer<orb::Profiles>(nullptr);
         },
         "success x1",
         [](Fixture& f, const LogCapture& log) {
             EXPECT_EQ(log.Count("E: HaldenConnectingRequest:: ProfilesService is expired"), 1u);
             EXPECT_EQ(f.backEnd.SentTo(kUsers), 0u);
         }},
        {"failed link",
         [](Fixture& f) {
             f.StoreTokens();
             // Linking the device is not essential: a refusal is logged and the chain goes on.
             f.backEnd.Set(kLink, 403, R"({"error":"forbidden"})");
         },
         "success x1",
         [](Fixture&, const LogCapture& log) {
             EXPECT_TRUE(log.Contains("I: HaldenConnectingRequest::OnFailedDeviceLinked"));
         }},
        {"failed blackouts",
         [](Fixture& f) {
             f.StoreTokens();
             // Blackouts are optional as well; the channels are then simply without any, so the
             // count at success is 0.
             f.backEnd.Set(kBlackouts, 403, R"({"error":"forbidden"})");
         },
         "success x1",
         [](Fixture& f, const LogCapture&) { EXPECT_EQ(f.blackoutsAtSuccess, 0u); }},
        {"failed channel load",
         [](Fixture& f) {
             f.StoreTokens();
             // Unlike the link and the blackouts, the channel list is essential: its error reaches
             // the failure callback with code and text.
             f.backEnd.Set(kChannels, 404, R"({"error":"not_found"})");
         },
         "failure x1: 404 not_found",
         [](Fixture&, const LogCapture& log) {
             EXPECT_TRUE(log.Contains("W: HaldenConnectingRequest:OnFail: ErrorReason, error: not_found, code: 404"));
         }},
        {"failed password grant",
         [](Fixture& f) {
             f.StorePassword();
             // A refused grant ends the chain before the device is registered.
             f.backEnd.Set(kToken, 400, R"({"error":"invalid_grant"})");
         },
         "failure x1: 400 invalid_grant",
         [](Fixture& f, const LogCapture&) { EXPECT_EQ(f.backEnd.SentTo(kDevices), 0u); }},
        {"failed network status",
         [](Fixture& f) { f.backEnd.Set(kNetworks, 403, R"({"error":"forbidden"})"); },
         "failure x1: 403 forbidden",
         [](Fixture&, const LogCapture&) {}},
        // Mended: an answer that makes the step throw ends the chain.
        {"registration without a device token",
         [](Fixture& f) {
             f.StoreTokens();
             // A 200 whose data lacks device_token. The parse error has no HTTP status to report,
             // so the code is -1.
             f.backEnd.Set(kDevices, 200, R"({"data":{}})");
         },
         "failure x1: -1 Fail to parse response",
         [](Fixture&, const LogCapture&) {}},
        {"channel page with a broken pagination record",
         [](Fixture& f) {
             f.StoreTokens();
             // The pagination record has an offset but neither count nor total, so reading it
             // fails even though the data itself is a valid empty list.
             f.backEnd.Set(kChannels, 200, R"({"data":[],"meta":{"pagination":{"offset":0}}})");
         },
         "failure x1: -1 Fail to parse response",
         [](Fixture&, const LogCapture&) {}},
        // Mended: an empty failure provider gives an empty reason.
        {"profile answer without profiles",
         [](Fixture& f) {
             f.StoreTokens();
             // The only record has no id, so no profile comes out of an answer that is otherwise
             // well formed.
             f.backEnd.Set(kUsers, 200, R"({"data":[{"name":"x"}]})");
         },
         "failure x1: 0 ",
         [](Fixture&, const LogCapture& log) {
             EXPECT_TRUE(log.Contains("W: HaldenConnectingRequest:OnFailDataProvider"));
         }},
    };
    // Each row gets a new fixture, so no token, answer or recorded request carries over.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        c.setUp(f);
        // Starts after setUp, so the log holds what the connection wrote and not the preparation.
        LogCapture log;
        f.Connect();
        f.backEnd.Pump();
        // Compared before the row's own check, with the whole log as the message, since the log
        // tells which step went wrong.
        EXPECT_EQ(f.Outcome(), c.outcome) << log.Text();
        c.check(f, log);
        // Holds for all rows, failed ones included: neither the password nor an access token may
        // reach the log. "access-" is the common start of access-1, access-2 and access-3.
        for (const std::string& line : log.Lines()) {
            EXPECT_EQ(line.find("pw-7Qz"), std::string::npos) << line;
            EXPECT_EQ(line.find("access-"), std::string::npos) << line;
        }
    }
}

// The chain's last steps run side by side, so success must come from whichever of them ends last,
// and once.
TEST(ConnectingChainTest, SuccessWaitsForTheLastBranch) {
    Fixture f;
    f.StoreTokens();
    // A held URL is left unanswered by Pump, so the test can choose when and in which order the
    // answers arrive.
    f.backEnd.Hold(kLink);
    f.backEnd.Hold(kBlackouts);
    f.Connect();
    f.backEnd.Pump();
    // Channels and favourites are in; the link and the blackouts are not.
    EXPECT_EQ(f.model.Channels.size(), 2u);
    // Having the channels is not enough while two branches are open.
    EXPECT_EQ(f.Outcome(), "none");
    const tm::shared_ptr<tm::NetworkRequest> link = f.backEnd.Waiting(kLink);
    ASSERT_TRUE(link);
    // Answered straight through the network, so nothing but this branch moves on.
    f.kit.network->Answer(link, 200, "{}");
    EXPECT_EQ(f.Outcome(), "none");
    const tm::shared_ptr<tm::NetworkRequest> blackouts = f.backEnd.Waiting(kBlackouts);
    ASSERT_TRUE(blackouts);
    // An empty page will do: success waits for the load to end, not for a blackout to be found.
    f.kit.network->Answer(blackouts, 200, kEmptyPage);
    f.backEnd.Pump();
    EXPECT_EQ(f.Outcome(), "success x1");
}

// Letting go of the chain is the way to cancel it, and the owner must hear nothing afterwards.
TEST(ConnectingChainTest, ReleasingTheChainCancelsSilently) {
    Fixture f;
    f.StoreTokens();
    // Keeps one request under way, so that there is something to cancel.
    f.backEnd.Hold(kChannels);
    f.Connect();
    f.backEnd.Pump();
    const tm::shared_ptr<tm::NetworkRequest> channels = f.backEnd.Waiting(kChannels);
    ASSERT_TRUE(channels);
    f.chain.reset();
    // Looked up by identity: the very request that was waiting must be among the cancelled ones.
    EXPECT_NE(std::find(f.kit.network->cancelled.begin(), f.kit.network->cancelled.end(), channels),
              f.kit.network->cancelled.end());
    // Now the back end would answer. Pumping again shows that neither callback runs once the chain
    // is released.
    f.backEnd.Set(kChannels, 200, R"({"data":[]})");
    f.backEnd.Pump();
    EXPECT_EQ(f.Outcome(), "none");
}

}  // namespace
}  // namespace mirel
