/*
 * Runs the processes that switch, refresh and create profiles against a service whose network
 * answers are scripted. A test sets the answers and the stored user, starts a process through Run,
 * then pumps the back end so that requests are answered and follow-up requests go out. It then
 * compares the recorded outcome, the requests sent, the current profile and the settings.
 * Refreshing can start a switch, and creating ends with a refresh, so a change to one process can
 * break the tests of another.
 */
#include "DataProvider/Future.h"
#include "Engine/App/GuiApplication.h"
#include "Protocols/Absolute/AbsoluteWebService.h"
#include "Protocols/Halden/HaldenProfileProcesses.h"
#include "Protocols/Halden/HaldenService.h"
#include "Protocols/Halden/HaldenSettings.h"
#include "Protocols/Halden/Profiles.h"
#include "Protocols/Model/ZEMOModel.h"
#include "TestSupport/HaldenServiceKit.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/ProcessHeard.h"
#include "TestSupport/ScriptedHaldenAnswers.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace mirel {
namespace {

using Provider = tm::shared_ptr<tm::SceneDataProvider>;

// Copies by pointer and length, so the text needs no terminating zero.
std::string Str(const tm::TDesC8& text) { return std::string(text.Ptr(), size_t(text.Length())); }

constexpr const char* kTemplates = R"(<Requests>
  <WebServiceRequest Name="ListProfiles" RequestId="v1/account/users.json" MessageType="get"/>
  <WebServiceRequest Name="ListAvatars" RequestId="v1/avatars.json" MessageType="get"/>
  <WebServiceRequest Name="UserSubscriptionsRequest" RequestId="v1/user/subscriptions.json" MessageType="get"
                     ResponseType="subscriptions"/>
</Requests>)";

// The addresses below are keys for the scripted answers and for counting requests, so they must
// match what the service sends. The creation of a profile goes to this same address as the list.
constexpr const char* kUsers = "https://api.test/v1/account/users.json";
constexpr const char* kAvatars = "https://api.test/v1/avatars.json";
constexpr const char* kToken = "https://api.test/oauth/token";
constexpr const char* kChannels = "https://api.test/v1/channels.json";
constexpr const char* kFavoriteChannels = "https://api.test/v1/favorites/channels";
constexpr const char* kFavoriteMovies = "https://api.test/v1/favorites/movies";
constexpr const char* kFavoriteRadio = "https://api.test/v1/favorites/radio_stations";

// u1 is the main profile (the only one with a user name).
constexpr const char* kTwoUsers =
    R"({"data":[{"id":"u1","username":"main@test","name":"Main","metadata":{"creation_time":"1"}},)"
    R"({"id":"u2","name":"Kid","kids":true,"metadata":{"creation_time":"2"}}]})";
// A favourites page that is complete at once: no items and a total of 0.
constexpr const char* kEmptyPage = R"({"data":[],"meta":{"pagination":{"offset":0,"count":0,"total":0}}})";

// Each test gets a fresh service, back end and event record. Answers set here are the successful
// ones; a test overrides just those it wants to fail or delay.
class ProfileProcessesTest : public ::testing::Test {
protected:
    // The timers and the model are offered, and the request, skin and settings files written,
    // before the service is created. The profile list belongs to the service, so it can be offered
    // only afterwards.
    void SetUp() override {
        kit.application->Offer<tm::ITimerManager>(kit.time.timers.get());
        kit.application->Offer<orb::ZEMOModel>(&model);
        tm::SetApplicationServiceProvider(kit.application.get());
        kit.skins.Write("halden_requests.xml", kTemplates);
        kit.skins.Write("skins_list.xml", "<Skins><Skin>Adult</Skin><Skin>Kids</Skin></Skins>");
        kit.settings.Write("HaldenSettings.xml", R"(<Settings ConnectionServer="https://api.test"/>)");
        service = kit.Create();
        kit.application->Offer<orb::Profiles>(service->GetProfiles().get());
        service->SetAccessToken("access-1");
        service->SetRefreshToken("refresh-1");
        // Counts ProfileReset events, which lets tests tell one change of profile from a change
        // that was taken back.
        resets = tm::SubscribeEvent(service->GetProfiles().get(),
                                    tm::MakeStaticFunction<void, Provider>([this](Provider) { ++resetCount; }),
                                    "ProfileReset");
        backEnd.Set(kUsers, 200, kTwoUsers);
        backEnd.Set(kAvatars, 200, R"({"data":[{"id":"a1","image":{"url_template":"http://img/a1"}},{"id":"a2"}]})");
        backEnd.Set(kToken, 200, R"({"access_token":"access-2","refresh_token":"refresh-2"})");
        // One channel, so that a reload is visible as a single entry in model.Channels.
        backEnd.Set(kChannels, 200,
                    R"({"data":[{"id":"c0","slug":"s","name":"N","description":"","position":0,"free":0,)"
                    R"("distribution":"free"}]})");
        backEnd.Set("https://api.test/v1/user/subscriptions.json", 200, R"({"data":[]})");
        for (const char* favorites : {kFavoriteChannels, kFavoriteMovies, kFavoriteRadio})
            backEnd.Set(favorites, 200, kEmptyPage);
    }
    // Runs before the fixture's members are destroyed, so the global provider no longer points at
    // kit.application when that goes away.
    void TearDown() override { tm::ClearApplicationServiceProvider(); }

    orb::Profiles& Profiles() { return *service->GetProfiles(); }
    std::string Current() { return Str(Profiles().GetCurrentProfileId().Des()); }
    // The processes receive the service as a weak_ptr; the owning reference is the fixture's
    // service member.
    tm::weak_ptr<orb::HaldenService> Weak() { return tm::weak_ptr<orb::HaldenService>(service.get()); }

    // Loads the two users into the profile list with u1 current, without requests.
    void LoadTwoUsers() {
        // Only u1 gets a user name, which marks it as the main profile. The list is set before u1
        // is selected, and the reset count is cleared last, so tests count only the resets they
        // cause themselves.
        std::vector<tm::shared_ptr<orb::Profile>> list;
        for (const char* id : {"u1", "u2"}) {
            tm::shared_ptr<orb::Profile> profile(new orb::Profile());
            profile->Id = id;
            if (std::string(id) == "u1") profile->Username = "main@test";
            list.push_back(profile);
        }
        Profiles().SetProfiles(std::move(list));
        Profiles().SelectProfile("u1");
        resetCount = 0;
    }

    // Starts the process and records its end in heard.events, as "done:" with the process name or
    // "failed:" with code and reason, such as "failed:403:forbidden". Callers keep the returned
    // handle in a local variable until their checks are done.
    tm::shared_ptr<tm::TripleRequestHandle> Run(const Provider& process) {
        return tm::TripleRequestHandle::Create(process, heard.Done(), heard.Failed());
    }

    HaldenServiceKit kit;
    orb::ZEMOModel model;
    tm::shared_ptr<orb::HaldenService> service;
    // Built from kit, so kit has to be declared first.
    ScriptedHaldenAnswers backEnd{kit};
    ProcessHeard heard;
    // Declared after service, so it is released before the service when the fixture is destroyed.
    tm::shared_ptr<tm::Future> resets;
    int resetCount = 0;
};

// ---- Switch ----

TEST_F(ProfileProcessesTest, SwitchToAnUnknownIdFailsBeforeAnyRequest) {
    LoadTwoUsers();
    LogCapture log;
    // There is no Pump here: the failure arrives while the process is being started. Its code is 0
    // because no HTTP answer is involved.
    const auto handle = Run(tm::make_shared<orb::SwitchProfileProcess>(Weak(), "zz"));
    EXPECT_EQ(heard.events, (std::vector<std::string>{"failed:0:can't find profile zz"}));
    EXPECT_TRUE(kit.network->sent.empty());
    EXPECT_EQ(Current(), "u1");
    EXPECT_TRUE(log.Contains("W: SwitchProfileProcess:OnFail: ErrorReason, error: can't find profile zz, code: 0"));
}

TEST_F(ProfileProcessesTest, SwitchExchangesTokensDropsCachedAnswersAndReloadsBeforeOneSuccess) {
    LoadTwoUsers();
    // Holding back one favourites answer keeps the switch unfinished after everything else has
    // loaded, which shows that success waits for the last list.
    backEnd.Hold(kFavoriteRadio);
    // Only the address is kept, to see later that the switch put a different cache object in
    // place.
    const tm::DataProviderCache* oldCache = &service->GetRequestTemplates()->GetCache();
    const auto handle = Run(tm::make_shared<orb::SwitchProfileProcess>(Weak(), "u2"));
    // Current at once, before the grant answers.
    EXPECT_EQ(Current(), "u2");
    EXPECT_EQ(resetCount, 1);
    // Only the grant is out at this point; the channels and favourites wait for its answer.
    ASSERT_EQ(kit.network->sent.size(), 1u);
    const std::string grant = kit.network->sent[0].body;
    EXPECT_NE(grant.find("assertion_type=same_account"), std::string::npos) << grant;
    // The grant proves the account with the access token still in use, access-1 from SetUp, while
    // user_id names the profile to switch to.
    EXPECT_NE(grant.find("assertion=access-1"), std::string::npos) << grant;
    EXPECT_NE(grant.find("user_id=u2"), std::string::npos) << grant;

    backEnd.Pump();
    // Both tokens come from the scripted grant answer and replace access-1 and refresh-1.
    EXPECT_EQ(service->GetSettings().AccessToken, tm::CStringA("access-2"));
    EXPECT_EQ(service->GetSettings().RefreshToken, tm::CStringA("refresh-2"));
    EXPECT_NE(&service->GetRequestTemplates()->GetCache(), oldCache);
    // The new user must be stored both in the settings in memory and in the settings file.
    EXPECT_EQ(service->GetSettings().CurrentUser, tm::CStringA("u2"));
    EXPECT_NE(kit.SettingsFile().find("CurrentUser=\"u2\""), std::string::npos);
    EXPECT_EQ(backEnd.SentTo(kChannels), 1u);
    ASSERT_EQ(model.Channels.size(), 1u);
    // The channels are in; one favourites list still loads.
    EXPECT_TRUE(heard.events.empty());

    backEnd.Set(kFavoriteRadio, 200, kEmptyPage);
    backEnd.Pump();
    // Comparing the whole list also shows that success was reported exactly once and no failure
    // came with it.
    EXPECT_EQ(heard.events, (std::vector<std::string>{"done:SwitchProfileProcess"}));
}

// The two cases fail at different depths: the grant is the first request, while the channels are
// asked for after new tokens have arrived. In both, the earlier profile must be current again and
// one failure reported.
TEST_F(ProfileProcessesTest, FailedSwitchBringsBackThePreviousProfile) {
    const struct {
        const char* name;
        const char* failing;
        int status;
        const char* log;
    } cases[] = {
        {"grant", kToken, 400, "W: SwitchProfileProcess:OnFail: ErrorReason, error: invalid_grant, code: 400"},
        {"channels", kChannels, 404, "W: SwitchProfileProcess:OnFail: ErrorReason, error: not_found, code: 404"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoadTwoUsers();
        heard.events.clear();
        // Builds a body such as {"error":"invalid_grant"}; its error text is the reason expected
        // in the log line.
        backEnd.Set(c.failing, c.status,
                    std::string(R"({"error":")") + (c.status == 400 ? "invalid_grant" : "not_found") + "\"}");
        LogCapture log;
        const auto handle = Run(tm::make_shared<orb::SwitchProfileProcess>(Weak(), "u2"));
        backEnd.Pump();
        EXPECT_EQ(Current(), "u1");
        EXPECT_EQ(resetCount, 2);  // to u2, then back
        ASSERT_EQ(heard.events.size(), 1u) << log.Text();
        // rfind with position 0 matches only at the start, so this checks the prefix, for example
        // "failed:400", and leaves the reason to the log check.
        EXPECT_EQ(heard.events[0].rfind("failed:" + std::to_string(c.status), 0), 0u) << heard.events[0];
        EXPECT_TRUE(log.Contains(c.log)) << log.Text();
        // Puts a successful answer back for the next case. The channels case depends on it, since
        // its grant has to succeed before the channels can fail.
        backEnd.Set(c.failing, 200, c.failing == kToken ? R"({"access_token":"access-2"})" : R"({"data":[]})");
    }
}

// ---- Refresh ----

TEST_F(ProfileProcessesTest, RefreshSelectsTheCurrentProfile) {
    // Each row gives the state before the refresh and what must come of it: the profile selected,
    // the number of token grants, which shows whether a switch ran, and the number of resets. Even
    // the row with a switch expects a single reset.
    const struct {
        const char* name;
        const char* current;      // made current before; "" none
        const char* currentUser;  // the settings' CurrentUser
        const char* selected;
        size_t grants;
        int resets;
    } cases[] = {
        // No current profile, CurrentUser listed: a switch runs before success.
        {"stored user", "", "u2", "u2", 1, 1},
        // Not listed: the main profile, and CurrentUser overwritten.
        {"stored user gone", "", "u9", "u1", 0, 1},
        {"nothing stored", "", "", "u1", 0, 1},
        // A current profile still listed is selected again; no switch.
        {"current kept", "u2", "u1", "u2", 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Empties the list left by the previous row, so rows with an empty current column start
        // without a current profile.
        Profiles().SetProfiles({});
        if (*c.current) {
            LoadTwoUsers();
            Profiles().SelectProfile(c.current);
            resetCount = 0;
        }
        // Set after the selection above, so the refresh finds the row's own value. In the last row
        // u2 is current while the setting says u1, and the current profile wins.
        service->GetSettings().CurrentUser = c.currentUser;
        resetCount = 0;
        heard.events.clear();
        // Makes the grant count apply to one row: the first expects 1, the later ones 0.
        kit.network->sent.clear();
        const auto handle = Run(tm::make_shared<orb::RefreshProfileProcess>(Weak()));
        backEnd.Pump();
        EXPECT_EQ(heard.events, (std::vector<std::string>{"done:RefreshProfileProcess"}));
        EXPECT_EQ(Current(), c.selected);
        EXPECT_EQ(Profiles().GetProfileList().size(), 2u);
        EXPECT_EQ(backEnd.SentTo(kToken), c.grants);
        EXPECT_EQ(resetCount, c.resets);
        // Whatever was stored before, the setting ends up equal to the selected profile: "u9"
        // becomes "u1", and so does an empty value.
        EXPECT_EQ(service->GetSettings().CurrentUser, tm::CStringA(c.selected));
        EXPECT_NE(kit.SettingsFile().find("CurrentUser=\"" + std::string(c.selected) + "\""), std::string::npos);
    }
}

// The first refresh starts with no avatars and fetches them. The second asks for the users again
// but finds one avatar loaded, so the avatar address stays at one request.
TEST_F(ProfileProcessesTest, RefreshAsksForAvatarsOnlyWhileNoneAreLoaded) {
    auto first = Run(tm::make_shared<orb::RefreshProfileProcess>(Weak()));
    backEnd.Pump();
    ASSERT_EQ(Profiles().Avatars.size(), 1u);  // a2 has no template
    EXPECT_EQ(Str(Profiles().Avatars[0].first.Des()), "a1");
    auto second = Run(tm::make_shared<orb::RefreshProfileProcess>(Weak()));
    backEnd.Pump();
    EXPECT_EQ(backEnd.SentTo(kUsers), 2u);
    EXPECT_EQ(backEnd.SentTo(kAvatars), 1u);
    EXPECT_EQ(heard.events, (std::vector<std::string>{"done:RefreshProfileProcess", "done:RefreshProfileProcess"}));
}

// The three blocks share one service and build on each other: the answers set in one stay in force
// in the next, and the list checked in the second block is the one loaded before it.
TEST_F(ProfileProcessesTest, RefreshFailuresAndWhatTheyKeep) {
    LoadTwoUsers();
    {
        // Failed avatars do not fail it.
        backEnd.Set(kAvatars, 404, R"({"error":"boom"})");
        LogCapture log;
        const auto handle = Run(tm::make_shared<orb::RefreshProfileProcess>(Weak()));
        backEnd.Pump();
        EXPECT_EQ(heard.events, (std::vector<std::string>{"done:RefreshProfileProcess"}));
        EXPECT_TRUE(log.Contains("W: RefreshProfileProcess:OnAvatarsFailed"));
    }
    {
        // Items without "id" only: an empty reason, the old list kept.
        heard.events.clear();
        // The request itself succeeds with 200, but neither item yields a profile. That counts as
        // a failure with code 0 and nothing after the second colon, and must not empty the list or
        // change the current profile.
        backEnd.Set(kUsers, 200, R"({"data":[{"name":"x"},{"id":""}]})");
        LogCapture log;
        const auto handle = Run(tm::make_shared<orb::RefreshProfileProcess>(Weak()));
        backEnd.Pump();
        EXPECT_EQ(heard.events, (std::vector<std::string>{"failed:0:"}));
        EXPECT_EQ(Profiles().GetProfileList().size(), 2u);
        EXPECT_EQ(Current(), "u1");
        EXPECT_TRUE(log.Contains("W: RefreshProfileProcess:OnFailDataProvider"));
    }
    {
        heard.events.clear();
        // Here the HTTP status becomes the code and the "error" text of the body the reason.
        backEnd.Set(kUsers, 403, R"({"error":"forbidden"})");
        const auto handle = Run(tm::make_shared<orb::RefreshProfileProcess>(Weak()));
        backEnd.Pump();
        EXPECT_EQ(heard.events, (std::vector<std::string>{"failed:403:forbidden"}));
    }
}

TEST_F(ProfileProcessesTest, RefreshWhoseSwitchFailsEndsOnTheMainProfile) {
    // No profile is current, and u2 is in the scripted list, so the refresh tries to switch to it.
    // The refused grant does not fail the refresh: it falls back to the main profile u1 and
    // overwrites the stored user.
    service->GetSettings().CurrentUser = "u2";
    backEnd.Set(kToken, 400, R"({"error":"invalid_grant"})");
    const auto handle = Run(tm::make_shared<orb::RefreshProfileProcess>(Weak()));
    backEnd.Pump();
    EXPECT_EQ(heard.events, (std::vector<std::string>{"done:RefreshProfileProcess"}));
    EXPECT_EQ(Current(), "u1");
    EXPECT_EQ(service->GetSettings().CurrentUser, tm::CStringA("u1"));
}

// ---- Creation ----

TEST_F(ProfileProcessesTest, CreateThenRefresh) {
    const auto process = tm::make_shared<orb::CreateProfileProcess>(Weak(), "Kid");
    const auto handle = Run(process);
    // Starts as "x" so the check can tell that the call wrote an empty id. Before the creation is
    // answered the call still returns true.
    tm::CStringA id("x");
    EXPECT_TRUE(process->GetStringId("CreatedProfileId", id));
    EXPECT_TRUE(id.IsEmpty());
    ASSERT_EQ(kit.network->sent.size(), 1u);
    EXPECT_EQ(kit.network->sent[0].method, "POST");
    // Address and body are joined, so the name may travel in either.
    EXPECT_NE((kit.network->sent[0].url + kit.network->sent[0].body).find("name=Kid"), std::string::npos);

    LogCapture log;
    // Answered by hand because creation and list share one address, for which the back end holds
    // the list answer. The later Pump then serves the refresh.
    kit.network->Answer(200, R"({"data":{"id":"u3","name":"Kid"}})");
    EXPECT_TRUE(heard.events.empty());  // the refresh runs
    backEnd.Pump();
    EXPECT_EQ(heard.events, (std::vector<std::string>{"done:CreateProfileProcess"}));
    EXPECT_TRUE(process->GetStringId("CreatedProfileId", id));
    // The id comes from the creation answer; the scripted list holds only u1 and u2, and the
    // process succeeds even though u3 is not in it.
    EXPECT_EQ(id, tm::CStringA("u3"));
    EXPECT_EQ(backEnd.SentTo(kUsers), 2u);  // the creation, then the list
    EXPECT_TRUE(log.Contains("I: CreateProfileProcess:OnProfileCreated"));
}

// The creation can fail at its own request or at the refresh behind it. The first ends the process
// at once, without a Pump; the second still leaves the new id readable.
TEST_F(ProfileProcessesTest, CreateFailures) {
    {
        LogCapture log;
        const auto process = tm::make_shared<orb::CreateProfileProcess>(Weak(), "Kid");
        const auto handle = Run(process);
        kit.network->Answer(422, R"({"error":"name_taken"})");
        EXPECT_EQ(heard.events, (std::vector<std::string>{"failed:422:name_taken"}));
        EXPECT_TRUE(log.Contains("W: CreateProfileProcess:OnFail: ErrorReason, error: name_taken, code: 422"))
            << log.Text();
    }
    {
        // A failed refresh fails the creation; the profile stays created.
        heard.events.clear();
        // Affects only the list request of the refresh, as the creation is again answered by hand
        // with 200.
        backEnd.Set(kUsers, 403, R"({"error":"boom"})");
        const auto process = tm::make_shared<orb::CreateProfileProcess>(Weak(), "Kid");
        const auto handle = Run(process);
        kit.network->Answer(200, R"({"data":{"id":"u3"}})");
        backEnd.Pump();
        ASSERT_EQ(heard.events.size(), 1u);
        EXPECT_EQ(heard.events[0], "failed:403:boom");
        tm::CStringA id;
        process->GetStringId("CreatedProfileId", id);
        // The id was taken from the creation answer before the refresh failed, so a caller can
        // still learn which profile now exists.
        EXPECT_EQ(id, tm::CStringA("u3"));
    }
}

}  // namespace
}  // namespace mirel
