// The connecting chain through the real HTTP manager against the stand-in back end.
#include "DataProvider/Future.h"
#include "Engine/App/GuiApplication.h"
#include "Protocols/Halden/HaldenService.h"
#include "Protocols/Halden/HaldenSettings.h"
#include "Protocols/Halden/Profiles.h"
#include "Protocols/Model/ZEMOModel.h"
#include "Serialization/DataProtection.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/StandInBackEnd.h"

#include <algorithm>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace mirel {
namespace {

// Goes by length, not by a terminating zero.
std::string Str(const tm::TDesC8& text) { return std::string(text.Ptr(), size_t(text.Length())); }

// Binary mode keeps the bytes as they are. A file that cannot be opened gives an empty string, not
// an error.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The stand-in, a service signed in to it as the application would hold it,
// and one chain.
struct ChainRun {
    ::testing::AssertionResult Start() {
        // The templates, the timers, the model and the global provider are all in place before
        // backEnd.Start runs.
        const std::string templates = ReadFile(std::string(MIREL_STANDIN_DATA) + "/halden_requests.xml");
        backEnd.kit.skins.Write("halden_requests.xml", templates);
        backEnd.kit.application->Offer<tm::ITimerManager>(backEnd.kit.time.timers.get());
        backEnd.kit.application->Offer<orb::ZEMOModel>(&model);
        tm::SetApplicationServiceProvider(backEnd.kit.application.get());
        const ::testing::AssertionResult started = backEnd.Start();
        // Handed on as it is, so that the caller's ASSERT_TRUE prints why the back end did not
        // start.
        if (!started) return started;
        // Possible only now, since the profiles come from the service that is used here after the
        // start.
        backEnd.kit.application->Offer<orb::Profiles>(backEnd.service->GetProfiles().get());
        // Forgets the requests made while starting, among them that of the first sign-in. Paths
        // and Grants then count the test's own requests only.
        backEnd.server->ClearRequests();
        return ::testing::AssertionSuccess();
    }
    ~ChainRun() {
        // The chain is released while the global provider is still installed; the members
        // themselves are destroyed after this body.
        chain.reset();
        tm::ClearApplicationServiceProvider();
    }

    orb::HaldenSettings& Settings() { return backEnd.service->GetSettings(); }
    // A first start: no tokens, the demo account's user name and password.
    void ForgetTokens() {
        Settings().AccessToken = tm::CStringA();
        Settings().RefreshToken = tm::CStringA();
        Settings().Username = backEnd.server->Username().c_str();
        Settings().Pwd = backEnd.server->Password().c_str();
    }
    // Keeps the tokens of the sign-in through the network status: as on a
    // later connection of the run, the network kind is known already.
    void KeepTokens() {
        // Both tokens are copied out first, because a change of the flag empties them; they are
        // put back afterwards.
        const tm::CStringA access = Settings().AccessToken;
        const tm::CStringA refresh = Settings().RefreshToken;
        Settings().SetMulticastSupported(0);
        Settings().AccessToken = access;
        Settings().RefreshToken = refresh;
    }
    // Runs until the condition holds; the result tells whether it did, so callers assert it.
    bool Pump(const std::function<bool()>& done) { return backEnd.RunUntil(done); }
    // Connects and waits for either callback.
    bool Connect() {
        // Replaces the chain of an earlier call. The counters are not reset here: whoever connects
        // twice in one test has to clear them, or the wait below ends at once.
        chain = backEnd.service->Connect(tm::MakeStaticFunctor([this] { ++successes; }), failure.Failure());
        return Pump([&] { return successes + failure.failures > 0; });
    }
    // In order of arrival and with repeats, so that a test can count how often a path was asked
    // for. The paths have no leading slash.
    std::vector<std::string> Paths() const {
        std::vector<std::string> paths;
        for (const standin::LoggedRequest& request : backEnd.server->Requests()) paths.push_back(request.path);
        return paths;
    }
    // Counts the requests, not the successes: a refused grant is in the number too.
    size_t Grants(const char* type) const {
        size_t count = 0;
        for (const standin::LoggedRequest& request : backEnd.server->Requests())
            if (request.path == "oauth/token" && request.Param("grant_type") == type) ++count;
        return count;
    }
    // No line holds a token or the password.
    void ExpectNoSecretIn(const LogCapture& log) {
        // Collects the secrets as they stand at the time of the call; a token replaced earlier in
        // the run is not among them.
        std::set<std::string> secrets = {backEnd.server->Password()};
        // Empty tokens are left out because an empty string is found at position 0 of each line,
        // which would fail the check below.
        for (const tm::CStringA* token : {&Settings().AccessToken, &Settings().RefreshToken})
            if (!token->IsEmpty()) secrets.insert(std::string(token->Ptr(), size_t(token->Length())));
        for (const std::string& line : log.Lines())
            for (const std::string& secret : secrets) EXPECT_EQ(line.find(secret), std::string::npos) << line;
    }

    // First member, so the server and the service outlive the model, the chain and the outcome.
    StandInBackEnd backEnd;
    orb::ZEMOModel model;
    tm::shared_ptr<tm::Referenced> chain;
    int successes = 0;
    RequestOutcome failure;
};

TEST(ConnectingStandInTest, FirstStartThroughTheSignInProcess) {
    ChainRun t;
    ASSERT_TRUE(t.Start());
    auto& backEnd = t.backEnd;
    t.ForgetTokens();
    LogCapture log;
    // The sign-in process is reached by a path on the service, and not through the Connect helper,
    // so the chain here is started by the process itself.
    const tm::shared_ptr<tm::SceneDataProvider> login = backEnd.service->GetItem("protocol:LoginProcess");
    ASSERT_TRUE(login);
    int connected = 0;
    // The event with the empty name is the one that fires when the sign-in has connected.
    const tm::shared_ptr<tm::Future> event = login->GetEvent("");
    event->SetCallback(tm::MakeStaticFunction<void, tm::shared_ptr<tm::SceneDataProvider>>(
        [&](tm::shared_ptr<tm::SceneDataProvider>) { ++connected; }));
    // Started only after the callback is set, so the event cannot be missed.
    login->GetFunctor("Start")();
    ASSERT_TRUE(t.Pump([&] { return connected > 0; })) << log.Text();
    EXPECT_EQ(connected, 1);
    EXPECT_EQ(backEnd.service->GetInt("IsLoggedIn"), 1);
    // The tokens were forgotten, so the password is sent, and one grant serves the whole chain.
    EXPECT_EQ(t.Grants("password"), 1u);
    const std::vector<std::string> paths = t.Paths();
    // Only presence is checked: several of these loads run side by side, so their order is not
    // part of the contract.
    for (const char* path : {"v1/networks.json", "v1/devices", "v1/user/devices", "v1/account/users.json",
                             "v1/avatars.json", "v1/channels.json", "v1/favorites/channels", "v1/favorites/movies",
                             "v1/favorites/radio_stations", "v1/blackouts.json"})
        EXPECT_NE(std::find(paths.begin(), paths.end(), path), paths.end()) << path;
    // The list is complete: as many channels in the model as the server holds.
    EXPECT_EQ(t.model.Channels.size(), backEnd.server->ChannelIds().size());
    EXPECT_FALSE(backEnd.service->GetProfiles()->GetCurrentProfileId().IsEmpty());
    t.ExpectNoSecretIn(log);
}

// A channel list that drips (ended by a short low-speed rule) or answers 503:
// the sign-in process says once, from the chain's first try that went
// unanswered, that it had no answer, with that try's code, while the request
// asks again; the resend is answered and it signs in. A chain whose tries are
// all answered says nothing of the kind.
TEST(ConnectingStandInTest, TheSignInProcessSaysWhenATryGoesUnansweredAndSignsInOnTheResend) {
    const struct {
        const char* name;
        std::function<void(standin::StandInServer&)> fault;
        // The events in the order they must be heard. 503 is the HTTP status; -28 is curl's
        // timeout error, 28, with its sign turned.
        std::vector<std::string> heard;
    } cases[] = {
        {"drip",
         [](standin::StandInServer& server) { server.DripNext("v1/channels.json", 2000); },
         {"no answer -28", "connected"}},
        {"503",
         [](standin::StandInServer& server) { server.FailNext("v1/channels.json", 503); },
         {"no answer 503", "connected"}},
        // A refusal for now is an answer: sent again without a word.
        {"429",
         [](standin::StandInServer& server) { server.FailNext("v1/channels.json", 429); },
         {"connected"}},
        {"none", [](standin::StandInServer&) {}, {"connected"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ChainRun t;
        ASSERT_TRUE(t.Start());
        auto& backEnd = t.backEnd;
        // Slower than 64 bytes a second for 1 s ends a transfer (the service's rule waits 20 s).
        backEnd.service->GetOptionsForGet()->Set(tm::OptLowSpeedLimit, 64L);
        // In milliseconds: 1000 is the one second named above.
        backEnd.service->GetOptionsForGet()->Set(tm::OptLowSpeedTime, 1000L);
        t.ForgetTokens();
        // Set after Start, so the next request for the path, the one that the fault meets, is made
        // by the chain under test.
        c.fault(*backEnd.server);
        const tm::shared_ptr<tm::SceneDataProvider> login = backEnd.service->GetItem("protocol:LoginProcess");
        ASSERT_TRUE(login);
        std::vector<std::string> heard;
        // Makes a callback that turns the event's data into text and appends it to the one shared
        // list, so the order between different events is kept. The text maker is captured by
        // value, since the parameter is gone by the time the event fires; the list is captured by
        // reference and has to outlive the wait.
        const auto hear = [&heard](std::function<std::string(const tm::shared_ptr<tm::SceneDataProvider>&)> what) {
            return tm::MakeStaticFunction<void, tm::shared_ptr<tm::SceneDataProvider>>(
                [&heard, what](tm::shared_ptr<tm::SceneDataProvider> data) { heard.push_back(what(data)); });
        };
        // "none" stands both for missing data and for data without a Code, so either shows up in
        // the comparison instead of crashing.
        const auto code = [](const tm::shared_ptr<tm::SceneDataProvider>& data) {
            int32_t value = 0;
            return data && data->GetInt("Code", value) ? std::to_string(value) : std::string("none");
        };
        const tm::shared_ptr<tm::Future> connected = login->GetEvent("");
        connected->SetCallback(hear([](const auto&) { return std::string("connected"); }));
        const tm::shared_ptr<tm::Future> noAnswer = login->GetEvent("OnNoAnswer");
        ASSERT_TRUE(noAnswer);
        noAnswer->SetCallback(hear([&code](const auto& data) { return "no answer " + code(data); }));
        const tm::shared_ptr<tm::Future> failed = login->GetEvent("OnError");
        failed->SetCallback(hear([&code](const auto& data) { return "failed " + code(data); }));
        LogCapture log;
        login->GetFunctor("Start")();
        // Connecting or failing ends the run. A "no answer" entry does not, since the request is
        // sent again after it.
        const auto ended = [&heard] {
            return std::any_of(heard.begin(), heard.end(), [](const std::string& event) {
                return event == "connected" || event.rfind("failed", 0) == 0;
            });
        };
        ASSERT_TRUE(t.Pump(ended)) << log.Text();
        // Compares the whole list, so a second "no answer", a failure in between or a wrong order
        // all fail.
        EXPECT_EQ(heard, c.heard) << log.Text();
        EXPECT_EQ(backEnd.service->GetInt("IsLoggedIn"), 1);
        const std::vector<std::string> paths = t.Paths();
        // Twice where the first try went wrong, once otherwise. Two heard entries mean an
        // unanswered try and its resend; the 429 row needs naming because its resend leaves only
        // "connected" in the list.
        EXPECT_EQ(std::count(paths.begin(), paths.end(), "v1/channels.json"),
                  c.heard.size() == 2 || std::string(c.name) == "429" ? 2 : 1);
        // The reason names the limits set above, 64 and 1000, so the log shows which rule ended
        // the transfer.
        if (std::string(c.name) == "drip")
            EXPECT_TRUE(
                log.ContainsText("I: LoginProvider::OnNoAnswer: ErrorReason, error: Curl error "
                                 "CURLE_OPERATION_TIMEDOUT: low_speed_limit=64 low_speed_time=1000"))
                << log.Text();
    }
}

// A password given for a sign-in takes the stored one's place only once the
// back end granted it: refused, it is gone (the next chain signs in with the
// stored one) and never reaches the settings file.
TEST(ConnectingStandInTest, ARefusedPasswordIsNeverStored) {
    ChainRun t;
    ASSERT_TRUE(t.Start());
    auto& backEnd = t.backEnd;
    const std::string right = backEnd.server->Password();
    // Reads the password back from the settings file itself, not from the settings in memory.
    const auto storedInFile = [&] {
        const std::string file = backEnd.kit.SettingsFile();
        // The leading space and the quote make this match the whole attribute name and not the end
        // of a longer one.
        const size_t from = file.find(" Pwd=\"");
        if (from == std::string::npos) return std::string("<absent>");
        // 6 is the length of the searched text: the space, Pwd, the equals sign and the opening
        // quote.
        const size_t start = from + 6;
        const std::string hex = file.substr(start, file.find('"', start) - start);
        // The file holds the protected form as hex text, so it is turned back before it is
        // compared.
        return Str(tm::UnprotectString(tm::TDesC8(hex.c_str())));
    };
    // One complete sign-in by password. A null argument means that nothing was typed, so the chain
    // falls back on the stored password.
    const auto signIn = [&](const char* typed) {
        t.ForgetTokens();
        // The typed text is the last part of the path, as in "protocol:SetUserPassword:wrong", and
        // the functor found there is called without arguments.
        if (typed) backEnd.service->GetFunctor(tm::CStringA("protocol:SetUserPassword:") + typed)();
        // Both counters start again from zero; otherwise Connect would see the earlier result and
        // return before this chain has ended.
        t.successes = 0;
        t.failure = RequestOutcome();
        EXPECT_TRUE(t.Connect());
    };

    signIn("wrong");
    EXPECT_EQ(t.failure.failures, 1);
    EXPECT_EQ(Str(t.Settings().Pwd), right);
    // Only the refused text is ruled out: at this point the file may hold the right password or
    // none at all.
    EXPECT_NE(storedInFile(), "wrong");
    signIn(nullptr);  // the emptied field: the stored password
    EXPECT_EQ(t.successes, 1);
    // After a granted sign-in the file has to hold the password.
    EXPECT_EQ(storedInFile(), right);

    // A granted password is stored from then on.
    t.Settings().Pwd = "stale";
    signIn(right.c_str());
    EXPECT_EQ(t.successes, 1);
    EXPECT_EQ(Str(t.Settings().Pwd), right);
    EXPECT_EQ(storedInFile(), right);
    // One grant for each of the three sign-ins, the refused one included.
    EXPECT_EQ(t.Grants("password"), 3u);
}

// Faults in the middle of a chain: those it must get through end in one success, the others in one
// failure with the server's own code and text.
TEST(ConnectingStandInTest, FaultSwitches) {
    const struct {
        const char* name;
        std::function<void(ChainRun&)> fault;
        // 1 for a chain that gets through; the failure count is derived from it as 1 minus this,
        // so exactly one callback has to run.
        int successes;
        int code;
        const char* error;
    } cases[] = {
        {"tokens expired mid-chain",
         [](ChainRun& t) {
             // The tokens stay in the settings while the server stops accepting them, so the chain
             // sets out with tokens and finds them expired on the way.
             t.KeepTokens();
             t.backEnd.server->ExpireTokens();
         },
         1, 0, ""},
        {"500 on a channel page",
         [](ChainRun& t) {
             t.ForgetTokens();
             t.backEnd.server->FailNext("v1/channels.json", 500);
         },
         1, 0, ""},
        {"refused password",
         [](ChainRun& t) {
             t.ForgetTokens();
             t.backEnd.server->RefusePassword();
         },
         0, 401, "invalid_credentials"},
        // Pages that do not move on: the first five channels, twice.
        {"channel pages that do not move on",
         [](ChainRun& t) {
             t.ForgetTokens();
             t.backEnd.server->PageFaultNext("v1/channels.json", standin::FaultKind::PageStuck, 2);
         },
         1, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ChainRun t;
        ASSERT_TRUE(t.Start());
        // Prepares the tokens too, since the rows differ in whether the chain starts with tokens
        // or with a password.
        c.fault(t);
        LogCapture log;
        ASSERT_TRUE(t.Connect()) << log.Text();
        EXPECT_EQ(t.successes, c.successes) << log.Text();
        EXPECT_EQ(t.failure.failures, 1 - c.successes);
        // On success the failure callback has not run, so the code is still 0 and the text empty.
        EXPECT_EQ(t.failure.error.code, c.code);
        EXPECT_EQ(t.failure.ErrorText(), c.error);
        const std::vector<std::string> paths = t.Paths();
        if (std::string(c.name) == "tokens expired mid-chain") {
            // One refresh serves the whole chain, although several of its requests use the same
            // tokens.
            EXPECT_EQ(t.Grants("refresh_token"), 1u);
        }
        if (std::string(c.name) == "500 on a channel page") {
            // The failed try and at least one more; the number of resends is left open.
            EXPECT_GE(std::count(paths.begin(), paths.end(), "v1/channels.json"), 2);
        }
        if (std::string(c.name) == "channel pages that do not move on") {
            // The first page gives offset 0, count 5, so the next is asked for at 5. It answers
            // with offset 0 again, and loading stops there instead of asking for the same page
            // without end.
            EXPECT_EQ(std::count(paths.begin(), paths.end(), "v1/channels.json"), 2);
            // The repeated page is not added a second time: 5 channels, not 10.
            EXPECT_EQ(t.model.Channels.size(), 5u);
            EXPECT_TRUE(
                log.Contains("W: Channel list: the page asked at offset 5 answered offset 0, count 5 of 12: "
                             "loading ends with 5 items"))
                << log.Text();
        }
        t.ExpectNoSecretIn(log);
    }
}

// A token grant answered "invalid_access_token" must not wait for a refresh:
// the refresh grant is the refresh. It fails into the sign-in fallback once.
TEST(ConnectingStandInTest, ATokenGrantAnsweredWithAnExpiredTokenNeverWaitsOnItself) {
    // Both rows begin with expired tokens and a password in the settings; they differ in whether
    // the sign-in that follows the refused refresh is answered.
    const struct {
        const char* name;
        std::function<void(standin::StandInServer&)> fault;
        int successes;
    } cases[] = {
        {"refresh grant refused, sign-in fallback answers",
         [](standin::StandInServer& s) { s.RefuseRefreshGrant(1, standin::RefusedGrant::ExpiredToken); }, 1},
        {"refresh grant and sign-in fallback refused",
         [](standin::StandInServer& s) { s.FailNext("oauth/token", 401, "invalid_access_token", 2); }, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ChainRun t;
        ASSERT_TRUE(t.Start());
        // The fallback signs in with these, so they have to be stored before the refresh is
        // refused.
        t.Settings().Username = t.backEnd.server->Username().c_str();
        t.Settings().Pwd = t.backEnd.server->Password().c_str();
        t.KeepTokens();
        // Makes the channel request below meet an expired token, which is what starts the refresh.
        t.backEnd.server->ExpireTokens();
        c.fault(*t.backEnd.server);
        RequestOutcome page;
        // One channel page is asked for instead of a whole chain, so the grants counted below all
        // come from a single request.
        const auto handle = t.backEnd.service->RequestChannels("relevance", 0, page.Success(), page.Failure());
        ASSERT_TRUE(t.Pump([&] { return page.Calls() > 0; }));
        // The condition is false throughout, so this runs for the full span; a late second
        // callback or a further grant would show in the counts below.
        t.backEnd.RunUntil([] { return false; }, 5000);  // nothing further arrives
        EXPECT_EQ(page.successes, c.successes);
        EXPECT_EQ(page.failures, 1 - c.successes);
        if (c.successes == 0) {
            // The caller gets the answer of the refused grant itself, not an error about waiting.
            EXPECT_EQ(page.error.code, 401);
            EXPECT_EQ(page.ErrorText(), "invalid_access_token");
        }
        // A refresh that answered its own refusal with another refresh would make this 2 or more.
        EXPECT_EQ(t.Grants("refresh_token"), 1u);
        // The fallback is tried once in both rows, whether it is granted or refused.
        EXPECT_EQ(t.Grants("password"), 1u);
    }
}

}  // namespace
}  // namespace mirel
