/*
 * Checks how HaldenService gets out of a rejected access token. Requests to v1/x that fail with
 * 401 wait on one shared refresh grant; its tokens are put into the repeated requests on the next
 * tick, and if the grant fails a sign-in is tried before the waiters are failed. The tests play
 * the back end through AnswerPath and then read the kit's list of sent requests through Grants,
 * GrantTypes and Resources. State carries over inside a service: its tokens, a pending refresh and
 * the time of the last one, since a failure within six seconds reuses the tokens it brought. Tests
 * therefore restore tokens and move the clock between rounds.
 */
#include "DataProvider/JsonProvider.h"
#include "Periphery/ErrorReasonProvider.h"
#include "Protocols/Halden/HaldenService.h"
#include "Protocols/Halden/HaldenSettings.h"
#include "TestSupport/HaldenServiceKit.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/RequestOutcome.h"

#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace mirel {
namespace {

// A complete argument without separators, so the expected bodies can be joined from pieces. The
// bodies are compared as whole strings with their arguments in alphabetical order.
const std::string kClient = "client_id=7d1c0b9a-3e6f-4a21-9c5d-81b0e2f46a93";
const std::string kIptvClient = "client_id=0e9f2a7c-b41d-4c38-8e5a-f73b61d0c2a8";
// The old and the new access token as they go on the wire.
const char* const kOldToken = "old+/=";
// The token is made of characters that need escaping: + becomes %2B, / becomes %2F and = becomes
// %3D. An unescaped + would be read as a space in a form body.
const char* const kOldOnWire = "access_token=old%2B%2F%3D";
const char* const kNewOnWire = "access_token=new%2F%2B";

std::string Str(const tm::TDesC8& text) { return std::string(text.Ptr(), size_t(text.Length())); }

class TokenRefreshTest : public ::testing::Test {
protected:
    // Also called from inside a test to replace the service with a new one, so it has to work more
    // than once on the same kit.
    void SetUp() override {
        kit.settings.Write("HaldenSettings.xml", R"(<Settings ConnectionServer="https://api.test"/>)");
        service = kit.Create();
        SetTokens();
        // The name and password are what the fallback sign-in sends when a refresh fails.
        service->SetUsername("ann");
        service->SetPassword("pw");
        // A server different from the ConnectionServer, so the address of a grant shows which of
        // the two was chosen.
        service->SetMulticastAuthServer("https://auth.test");
        service->GetSettings().ClientSecret = "cs";
        service->GetSettings().IptvClientSecret = "ics";
    }
    // Separate from SetUp because refreshes replace the tokens and a refused sign-in forgets them,
    // so tests that loop must put them back.
    void SetTokens() {
        service->SetAccessToken(kOldToken);
        service->SetRefreshToken("r1");
    }

    // "v1/x" with the token; a POST when `post`.
    tm::shared_ptr<orb::HaldenRequestHandle> Send(RequestOutcome& outcome, bool post = false) {
        // Left empty, so the arguments seen on the wire are those the service adds itself.
        tm::RequestArguments arguments;
        return service->SetCommonRequestArgumentsWithToken(
            "v1/x", arguments, post ? service->GetOptionsForPost() : service->GetOptionsForGet(), outcome.Success(),
            outcome.Failure(), true, "");
    }
    // The grants sent so far, by body.
    std::vector<std::string> Grants() const {
        // Matched by path alone, so grants to either server are included, in the order they were
        // sent and with resends counted.
        std::vector<std::string> bodies;
        for (const auto& sent : kit.network->sent)
            if (sent.url.find("/oauth/token") != std::string::npos) bodies.push_back(sent.body);
        return bodies;
    }
    // The grant_type of each grant sent so far.
    std::vector<std::string> GrantTypes() const {
        std::vector<std::string> types;
        for (const std::string& body : Grants()) {
            // 11 is the length of "grant_type=", so the position lands on the value: from
            // "&grant_type=refresh_token&locale=en" the text up to the next & is "refresh_token".
            // The argument must be present in the body.
            const size_t at = body.find("grant_type=") + 11;
            types.push_back(body.substr(at, body.find('&', at) - at));
        }
        return types;
    }
    // The requests to "v1/x" sent so far: their address and body together.
    std::vector<std::string> Resources() const {
        // Address and body are joined with a space, so a search finds the token in either place,
        // in the address of a GET or the body of a POST.
        std::vector<std::string> sent;
        for (const auto& s : kit.network->sent)
            if (s.url.find("/v1/x") != std::string::npos) sent.push_back(s.url + " " + s.body);
        return sent;
    }
    // Answers the oldest waiting request to `path`.
    void AnswerPath(const std::string& path, int status, const std::string& body) {
        for (const auto& request : kit.network->pending)
            if (RecordingNetworkManager::Text(request->GetUrl()).find(path) != std::string::npos) {
                // Returns directly after answering. The answer changes the pending list, and going
                // on with the loop over it would use invalid iterators.
                kit.network->Answer(request, status, body);
                return;
            }
        ADD_FAILURE() << "nothing waits for " << path;
    }
    void AnswerAll(const std::string& path, int status, const std::string& body) {
        // The number of rounds is fixed before the first answer. With two requests waiting, the
        // first 401 may add a grant to the list, yet exactly two answers are given. Everything
        // waiting at the start must match the path, or a round finds nothing and fails the test.
        for (size_t n = kit.network->pending.size(); n > 0; --n) AnswerPath(path, status, body);
    }

    HaldenServiceKit kit;
    tm::shared_ptr<orb::HaldenService> service;
};

TEST_F(TokenRefreshTest, GrantsSendTheirArgumentsInAPostBody) {
    const std::string tail = "&client_version=1.4.2";
    // The multicast setting chooses the server, the client id and the secret together: 0 goes to
    // api.test, 1 and 2 go to auth.test. The password grant carries no client secret, while the
    // others do. An empty name or password is still sent as an argument with nothing after the
    // equals sign, and the & in "p&w" travels as %26 so that it does not split the body.
    const struct {
        const char* name;
        int32_t multicast;
        std::function<tm::shared_ptr<orb::HaldenRequestHandle>(orb::HaldenService&)> send;
        std::string url;
        std::string body;
    } rows[] = {
        {"password", 0, [](orb::HaldenService& s) { return s.RequestToken("a b", "p&w", nullptr, nullptr); },
         "https://api.test/oauth/token",
         kClient + tail + "&grant_type=password&locale=en&password=p%26w&timezone=0&username=a%20b"},
        {"empty password", 0, [](orb::HaldenService& s) { return s.RequestToken("", "", nullptr, nullptr); },
         "https://api.test/oauth/token",
         kClient + tail + "&grant_type=password&locale=en&password=&timezone=0&username="},
        {"multicast", 1, [](orb::HaldenService& s) { return s.RequestAutoAuthMulticast(nullptr, nullptr); },
         "https://auth.test/oauth/token",
         "assertion_type=external_uid&" + kIptvClient + "&client_secret=ics" + tail +
             "&grant_type=assertion&locale=en&timezone=0"},
        {"refresh", 0, [](orb::HaldenService& s) { return s.RequestRefreshToken(nullptr, nullptr); },
         "https://api.test/oauth/token",
         kClient + "&client_secret=cs" + tail + "&grant_type=refresh_token&locale=en&refresh_token=r1&timezone=0"},
        {"refresh, multicast", 2, [](orb::HaldenService& s) { return s.RequestRefreshToken(nullptr, nullptr); },
         "https://auth.test/oauth/token",
         kIptvClient + "&client_secret=ics" + tail + "&grant_type=refresh_token&locale=en&refresh_token=r1&timezone=0"},
        {"same account", 0, [](orb::HaldenService& s) { return s.RequestSameAccountToken("u2", nullptr, nullptr); },
         "https://api.test/oauth/token",
         "assertion=old%2B%2F%3D&assertion_type=same_account&" + kClient + "&client_secret=cs" + tail +
             "&grant_type=assertion&locale=en&timezone=0&user_id=u2"},
    };
    for (const auto& row : rows) {
        service->GetSettings().SetMulticastSupported(row.multicast);
        SetTokens();
        LogCapture log;
        // Held until the end of the round, then released, so a grant does not stay on for the next
        // row.
        auto handle = row.send(*service);
        ASSERT_TRUE(handle) << row.name;
        // The newest entry is this row's grant, as the list is not cleared between rows.
        const auto& sent = kit.network->sent.back();
        EXPECT_EQ(sent.method, "POST") << row.name;
        EXPECT_EQ(sent.url, row.url) << row.name;
        EXPECT_EQ(sent.body, row.body) << row.name;
        // The line belongs to the multicast sign-in alone; the refresh with setting 2 uses the
        // same server and must not log it.
        EXPECT_EQ(log.Contains("I: HaldenService::RequestAuthMulticast"), row.multicast == 1) << row.name;
        // The grant's body must not remain in the options handed out for other POST requests,
        // which would then carry someone else's arguments.
        EXPECT_FALSE(service->GetOptionsForPost()->FindString(tm::OptBody)) << row.name;
    }
}

TEST_F(TokenRefreshTest, RequestsFailingTogetherShareOneRefresh) {
    RequestOutcome outcomes[3];
    auto get = Send(outcomes[0]);
    auto post = Send(outcomes[1], true);
    auto other = Send(outcomes[2]);
    LogCapture log;
    // Three forms of the same refusal: two different codes in an errors list and a plain error
    // string. The first starts the grant, and the other two find it pending and join it.
    AnswerPath("/v1/x", 401, R"({"errors":[{"code":"invalid_access_token"}]})");
    AnswerPath("/v1/x", 401, R"({"errors":[{"code":"user_authentication_required"}]})");
    AnswerPath("/v1/x", 401, R"({"error":"invalid_access_token"})");
    EXPECT_EQ(GrantTypes(), std::vector<std::string>{"refresh_token"});
    EXPECT_TRUE(service->IsRefreshPending());
    AnswerPath("/oauth/token", 200, R"({"access_token":"new/+","refresh_token":"r2"})");
    EXPECT_FALSE(service->IsRefreshPending());
    EXPECT_EQ(Str(service->GetSettings().AccessToken), "new/+");
    EXPECT_EQ(Str(service->GetSettings().RefreshToken), "r2");
    // The replaced token is kept beside the new one.
    EXPECT_EQ(Str(service->GetSettings().PreviousAccessToken), kOldToken);
    EXPECT_EQ(Resources().size(), 3u);  // the resends wait for the next tick
    kit.time.Tick();
    const std::vector<std::string> sent = Resources();
    ASSERT_EQ(sent.size(), 6u);
    // Entries 0 to 2 are the first sends, 3 to 5 the repeats in the same order. That makes 4 the
    // repeat of the POST, which was sent second.
    for (size_t i = 3; i < 6; ++i) {
        EXPECT_EQ(sent[i].find(kOldOnWire), std::string::npos) << sent[i];
        EXPECT_NE(sent[i].find(kNewOnWire), std::string::npos) << sent[i];
    }
    // The POST carries the token in its body, not in the address.
    EXPECT_EQ(sent[4].rfind("https://api.test/v1/x access_token=new%2F%2B&", 0), 0u) << sent[4];
    AnswerAll("/v1/x", 200, R"({"v":1})");
    for (const RequestOutcome& outcome : outcomes) {
        EXPECT_EQ(outcome.successes, 1);
        EXPECT_EQ(outcome.failures, 0);
    }
    for (const char* line : {"I: HaldenService::RefreshToken", "I: HaldenService::OnTokenRefreshSuccess",
                             "I: HaldenService::CallTokenRefreshed"})
        EXPECT_TRUE(log.Contains(line)) << line;
    // Logged once for each of the three failing requests, though one grant was sent; the waiters
    // are then informed in a single pass.
    EXPECT_EQ(log.Count("I: HaldenService::RefreshToken"), 3u);
    EXPECT_EQ(log.Count("I: HaldenService::CallTokenRefreshed"), 1u);
}

TEST_F(TokenRefreshTest, WithinSixSecondsOfARefreshTheTokensAreReusedAfter100Ms) {
    RequestOutcome first;
    RequestOutcome late;
    auto a = Send(first);
    // Both requests have the same path, so the objects are kept to answer them individually, the
    // second one long after the first.
    const tm::shared_ptr<tm::NetworkRequest> firstRequest = kit.network->sent.back().request;
    auto b = Send(late);  // carries the old token too
    const tm::shared_ptr<tm::NetworkRequest> lateRequest = kit.network->sent.back().request;
    kit.network->Answer(firstRequest, 401, R"({"error":"invalid_access_token"})");
    AnswerPath("/oauth/token", 200, R"({"access_token":"new/+"})");
    // The repeat goes out on this tick as the same request object, which is why the saved pointer
    // can be answered a second time.
    kit.time.Tick();
    kit.network->Answer(firstRequest, 200, "{}");
    EXPECT_EQ(first.successes, 1);
    // The refresh answer had no refresh token: the stored one stays.
    EXPECT_EQ(Str(service->GetSettings().RefreshToken), "r1");
    // 5000 ms is inside the six seconds, so the late refusal falls into the time in which the last
    // tokens are reused.
    kit.time.Advance(5000);
    kit.network->Answer(lateRequest, 401, R"({"error":"invalid_access_token"})");
    // Pending although no grant was sent: the reply with the known tokens is itself delayed.
    EXPECT_TRUE(service->IsRefreshPending());
    kit.time.Advance(99);
    kit.time.Tick();
    // Two first sends and the repeat of the first request. At 99 ms the late one has not been
    // repeated.
    EXPECT_EQ(Resources().size(), 3u);
    kit.time.Advance(1);  // the 100 ms answer: the tokens of the last refresh
    kit.time.Tick();
    ASSERT_EQ(Resources().size(), 4u);
    EXPECT_NE(Resources().back().find(kNewOnWire), std::string::npos) << Resources().back();
    // Still one grant, so the late request was served from the earlier refresh.
    EXPECT_EQ(GrantTypes(), std::vector<std::string>{"refresh_token"});
    EXPECT_FALSE(service->IsRefreshPending());
    kit.network->Answer(lateRequest, 200, "{}");
    EXPECT_EQ(late.successes, 1);
    // Six seconds after the refresh a failure asks for a new grant.
    kit.time.Advance(1000);
    RequestOutcome third;
    // At least 5000 + 100 + 1000 = 6100 ms have passed since the refresh, so its tokens are no
    // longer reused and the failure leads to a second grant.
    auto c = Send(third);
    AnswerPath("/v1/x", 401, R"({"error":"invalid_access_token"})");
    EXPECT_EQ(GrantTypes(), (std::vector<std::string>{"refresh_token", "refresh_token"}));
}

TEST_F(TokenRefreshTest, FailedRefreshFallsBackToASignIn) {
    // The grant in each row is the second one sent, after the refused refresh. A multicast setting
    // of -1 takes the password path, just as 0 does.
    const struct {
        const char* name;
        int32_t multicast;
        std::string grant;  // the fallback's body
    } rows[] = {
        {"password", 0,
         kClient + "&client_version=1.4.2&grant_type=password&locale=en&password=pw&timezone=0&username=ann"},
        {"not yet known", -1,
         kClient + "&client_version=1.4.2&grant_type=password&locale=en&password=pw&timezone=0&username=ann"},
        {"multicast", 1,
         "assertion_type=external_uid&" + kIptvClient +
             "&client_secret=ics&client_version=1.4.2&grant_type=assertion&locale=en&timezone=0"},
    };
    for (const auto& row : rows) {
        // The rows share one kit, so a new service is needed; the old one would remember the last
        // refresh and reuse its tokens instead of asking.
        SetUp();  // a service without refresh state
        service->GetSettings().SetMulticastSupported(row.multicast);
        SetTokens();
        kit.network->sent.clear();
        RequestOutcome outcome;
        auto handle = Send(outcome);
        AnswerPath("/v1/x", 401, R"({"error":"invalid_access_token"})");
        // A 400 ends the refresh at once without resends, and the sign-in is sent from within this
        // answer.
        AnswerPath("/oauth/token", 400, R"({"error":"invalid_grant"})");
        const std::vector<std::string> grants = Grants();
        ASSERT_EQ(grants.size(), 2u) << row.name;
        EXPECT_EQ(grants[1], row.grant) << row.name;
        AnswerPath("/oauth/token", 200, R"({"access_token":"new/+","refresh_token":"r2"})");
        kit.time.Tick();
        // The waiting request does not notice which grant succeeded: the sign-in's token goes into
        // its repeat as a refreshed one would.
        EXPECT_NE(Resources().back().find(kNewOnWire), std::string::npos) << row.name;
        AnswerPath("/v1/x", 200, "{}");
        EXPECT_EQ(outcome.successes, 1) << row.name;
    }
}

// Whatever the back end answers the fallback sign-in, the waiters fail and the
// viewer is sent to the sign-in screen, the refused session forgotten (also in
// the stored file) and the reason logged; a transfer failure is left to the
// application's outage report and keeps the session.
TEST_F(TokenRefreshTest, FailedSignInFailsEveryWaiter) {
    // The status decides what happens to the session. Any answer here from the back end counts as
    // a refusal, whereas a transfer that fails, marked 0, leaves the session stored and runs no
    // command.
    const struct {
        const char* name;
        int status;  // 0: the transfer fails
        const char* body;
        const char* error;
        std::vector<std::string> commands;
    } rows[] = {
        {"refused", 403, R"({"errors":[{"code":"forbidden","title":"No"}]})", "forbidden", {"$css:RunSignInForceAuth"}},
        {"invalid credentials",
         401,
         R"({"error":"invalid_credentials"})",
         "invalid_credentials",
         {"$css:RunSignInForceAuth"}},
        {"transfer failed", 0, "", "Curl error", {}},
    };
    for (const auto& row : rows) {
        SetTokens();
        // Puts the tokens into the file first, so that their absence after a refusal means
        // something.
        service->SaveSettings();
        kit.application->source->calls.clear();
        kit.network->sent.clear();
        RequestOutcome outcomes[2];
        auto a = Send(outcomes[0]);
        auto b = Send(outcomes[1], true);
        AnswerAll("/v1/x", 401, R"({"error":"invalid_access_token"})");
        // Opened after the 401 answers, so the first line captured is the failure of the refresh.
        LogCapture log;
        AnswerPath("/oauth/token", 400, R"({"error":"invalid_grant"})");
        if (row.status == 0) {
            // The grant's five resends fail too.
            for (int transfer = 0; transfer < 6; ++transfer) {
                // Lets the wait before the next resend pass. One send and five resends make the
                // six failures of this loop, and only the last of them reaches the waiters.
                kit.time.Run(8000, 1000);
                ASSERT_TRUE(kit.network->Fail(tm::ErrorReason{u"Curl error", {}, -7})) << transfer;
            }
        } else {
            AnswerPath("/oauth/token", row.status, row.body);
        }
        for (const RequestOutcome& outcome : outcomes) {
            EXPECT_EQ(outcome.failures, 1) << row.name;
            EXPECT_EQ(outcome.successes, 0) << row.name;
            // A transfer error keeps its own negative code, while a refusal carries the HTTP
            // status.
            EXPECT_EQ(outcome.error.code, row.status == 0 ? -7 : row.status) << row.name;
            EXPECT_EQ(outcome.ErrorText(), row.error) << row.name;
        }
        EXPECT_EQ(kit.application->source->calls, row.commands) << row.name;
        const std::vector<std::string> lines = log.Lines();
        // Guards the iterator arithmetic below, which takes three lines from the front and up to
        // three from the end.
        ASSERT_GE(lines.size(), 4u) << row.name;
        // The password is written to the log as ***, while the body that is sent holds the real
        // one.
        EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 3),
                  (std::vector<std::string>{"I: HaldenService::OnTokenRefreshFailed",
                                            "I: ORBTVRequest: url = https://api.test/oauth/token",
                                            "I: ORBTVRequest: postArgs = " + kClient +
                                                "&client_version=1.4.2&grant_type=password&locale=en"
                                                "&password=***&timezone=0&username=ann"}))
            << row.name;
        const bool refused = row.status != 0;
        std::vector<std::string> last = {"I: HaldenService::OnAuthFail"};
        if (refused) {
            last.push_back("W: HaldenService::OnAuthFail: the back end refused the session, sign-in asked (ErrorReason, "
                           "error: " + std::string(row.error) + ", code: " + std::to_string(row.status) + ")");
            last.push_back("I: HaldenService::SaveSettings");
        }
        // Only the beginning and the end of the log are compared, because resends may add lines
        // between them.
        EXPECT_EQ(std::vector<std::string>(lines.end() - std::ptrdiff_t(last.size()), lines.end()), last) << row.name;
        int32_t stored = -1;
        // Starts at -1, a value neither outcome expects, so an unset result cannot pass for 0.
        ASSERT_TRUE(service->GetInt("IsSessionStored", stored)) << row.name;
        EXPECT_EQ(stored, refused ? 0 : 1) << row.name;
        EXPECT_EQ(kit.settings.Read("HaldenSettings.xml").find("AccessToken=") != std::string::npos, !refused)
            << row.name;
        EXPECT_FALSE(service->IsRefreshPending()) << row.name;
        EXPECT_EQ(Resources().size(), 2u) << row.name;  // nothing sent again
        // A later failure starts a refresh again.
        RequestOutcome later;
        auto c = Send(later);
        AnswerPath("/v1/x", 401, R"({"error":"invalid_access_token"})");
        std::vector<std::string> grants{"refresh_token"};
        // Six password grants when the transfer failed, one when the back end answered, each set
        // standing between the first refresh and the one just started.
        grants.insert(grants.end(), row.status == 0 ? 6 : 1, "password");  // with its resends
        grants.push_back("refresh_token");
        EXPECT_EQ(GrantTypes(), grants) << row.name;
        AnswerPath("/oauth/token", 200, R"({"access_token":"t"})");
        kit.time.Tick();
        AnswerPath("/v1/x", 200, "{}");
        EXPECT_EQ(later.successes, 1) << row.name;
        // Moves past the six seconds. Otherwise the next row's 401 would be served with this row's
        // token and no refresh grant would be sent.
        kit.time.Advance(6000);
    }
}

TEST_F(TokenRefreshTest, RefreshResultsReachSubscribers) {
    std::vector<tm::shared_ptr<tm::SceneDataProvider>> results;
    // Subscribes to the refresh directly, without a request behind it. The returned future is the
    // subscription, so the caller has to keep it.
    const auto subscribe = [&] {
        return service->RefreshToken(tm::MakeStaticFunction<void, tm::shared_ptr<tm::SceneDataProvider>>(
            [&](tm::shared_ptr<tm::SceneDataProvider> result) { results.push_back(result); }));
    };
    auto first = subscribe();
    auto dropped = subscribe();
    // A released future is no longer called: one result arrives, not two.
    dropped.reset();
    AnswerPath("/oauth/token", 200, R"({"access_token":"new/+"})");
    ASSERT_EQ(results.size(), 1u);
    tm::CStringA oldToken;
    tm::CStringA newToken;
    // A success carries both tokens, so a subscriber can tell which one was replaced.
    ASSERT_TRUE(results[0]->GetStringId("old_token", oldToken));
    ASSERT_TRUE(results[0]->GetStringId("new_token", newToken));
    EXPECT_EQ(Str(oldToken), kOldToken);
    EXPECT_EQ(Str(newToken), "new/+");
    // A failure: an error provider over the sign-in's error.
    kit.time.Advance(6000);
    auto second = subscribe();
    // A 500 is repeated, unlike the 400 in the other tests: this answer and the five in the loop
    // use up the refresh, and only then is the sign-in sent.
    AnswerPath("/oauth/token", 500, "");
    for (int retry = 0; retry < 5; ++retry) {
        kit.time.Run(8000, 1000);
        AnswerPath("/oauth/token", 500, "");
    }
    AnswerPath("/oauth/token", 404, R"({"error":"no_user"})");
    // One result from the success, and two from the failure, for the first and second subscribers.
    // Asserted because index 2 is read next.
    ASSERT_EQ(results.size(), 3u);  // the first future is still subscribed
    // The kind of provider tells failure from success; the cast gives null for a result that
    // carries tokens.
    const auto* error = dynamic_cast<tm::ErrorReasonProvider*>(results[2].get());
    ASSERT_TRUE(error);
    // The reason is that of the sign-in, 404, and not the 500 that ended the refresh.
    EXPECT_EQ(error->GetReason().code, 404);
    EXPECT_EQ(RequestOutcome::Utf8(error->GetReason().error), "no_user");
}

TEST_F(TokenRefreshTest, WaiterThatAsksAgainWhileBeingAnsweredIsAnsweredToo) {
    // A waiter leaves after its answer, as a request does; the first one asks again from inside it.
    tm::shared_ptr<tm::Future> first;
    tm::shared_ptr<tm::Future> again;
    int results = 0;
    // Built outside the first callback, which passes it on when it subscribes again.
    const tm::ProviderFunction answerAgain =
        tm::MakeStaticFunction<void, tm::shared_ptr<tm::SceneDataProvider>>([&](tm::shared_ptr<tm::SceneDataProvider>) {
            ++results;
            again.reset();
        });
    // The callback changes the set of waiters twice while they are being answered, removing itself
    // and adding another. The futures live outside the lambdas, which reach them by reference, so
    // each can be released from within its own callback.
    first = service->RefreshToken(
        tm::MakeStaticFunction<void, tm::shared_ptr<tm::SceneDataProvider>>([&](tm::shared_ptr<tm::SceneDataProvider>) {
            ++results;
            first.reset();
            again = service->RefreshToken(answerAgain);
        }));
    AnswerPath("/oauth/token", 200, R"({"access_token":"new/+"})");
    // The new waiter is not served in the pass that is still running; it waits for its own reply.
    EXPECT_EQ(results, 1);
    // Asked within six seconds of the refresh: the tokens come after 100 ms.
    kit.time.Advance(100);
    EXPECT_EQ(results, 2);
    // The second waiter received the tokens of the first grant, so no other grant was sent, and
    // nothing stays pending afterwards.
    EXPECT_EQ(GrantTypes(), std::vector<std::string>{"refresh_token"});
    EXPECT_FALSE(service->IsRefreshPending());
}

}  // namespace
}  // namespace mirel
