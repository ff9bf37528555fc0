/*
 * Checks how a request's URL, body and options are formed, and how its answer comes back to the
 * caller. Two tests call orb::FormRESTfullUrl directly; the others go through a service made by
 * HaldenServiceKit, whose network records what is sent and answers when a test tells it to. Common
 * arguments, server choice and form body are compared as literal text, so a change in argument
 * order or escaping shows up here. The log is compared too, since it prints the same URLs and
 * bodies with the secret values masked. A returned handle must be kept for as long as an answer is
 * wanted, because releasing it cancels the request.
 */
#include "DataProvider/JsonProvider.h"
#include "Protocols/Halden/HaldenService.h"
#include "Protocols/Halden/HaldenSettings.h"
#include "Protocols/OrbWebRequest.h"
#include "TestSupport/HaldenServiceKit.h"
#include "TestSupport/LogCapture.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace mirel {
namespace {

using tm::data_provider::JsonProvider;

// Copies by length instead of stopping at a zero byte, so a comparison sees the whole descriptor.
std::string Str(const tm::TDesC8& text) { return std::string(text.Ptr(), size_t(text.Length())); }

// Builds the argument map from literals. One name may carry several values, which later become
// repeated pairs such as id=1&id=2.
tm::RequestArguments Arguments(std::initializer_list<std::pair<const char*, std::vector<const char*>>> pairs) {
    tm::RequestArguments arguments;
    for (const auto& [name, values] : pairs) {
        // Indexing creates the entry even when the value list is empty. The row "a name without
        // values" depends on that: the map is then not empty, and a bare "?" ends its URL.
        std::vector<tm::CStringA>& list = arguments[tm::CStringA(name)];
        for (const char* value : values) list.emplace_back(value);
    }
    return arguments;
}

// ---- orb::FormRESTfullUrl ----

TEST(FormRESTfullUrlTest, QueryOrFormBody) {
    tm::HttpOptions http;
    // The expected strings list names in byte order, whatever order a row writes them in: "q" is
    // written before "id", yet the URL reads id=1&id=2&q=a%20b%26c. Repeated values keep their own
    // order.
    const struct {
        const char* name;
        tm::shared_ptr<tm::NetworkOptions> options;
        const char* path;
        tm::RequestArguments arguments;
        const char* url;
        const char* body;  // null: no option 16 afterwards
        // True where the call has to replace the caller's pointer with a new option set, which
        // happens when the arguments become a form body.
        bool cloned;
        std::vector<std::string> log;
    } rows[] = {
        {"GET, no arguments", http.GetOptionsForGet(), "v1/channels.json", {}, "https://s/v1/channels.json", nullptr,
         false, {"I: ORBTVRequest: url= https://s/v1/channels.json"}},
        {"GET, a name without values", http.GetOptionsForGet(), "v1/x", Arguments({{"a", {}}}), "https://s/v1/x?",
         nullptr, false, {"I: ORBTVRequest: url= https://s/v1/x?"}},
        {"GET, escaped and repeated values", http.GetOptionsForGet(), "v1/x",
         Arguments({{"q", {"a b&c"}}, {"id", {"1", "2"}}}), "https://s/v1/x?id=1&id=2&q=a%20b%26c", nullptr, false,
         {"I: ORBTVRequest: url= https://s/v1/x?id=1&id=2&q=a%20b%26c"}},
        {"DELETE, empty path", http.GetOptionsForDelete(), "", Arguments({{"k", {"v"}}}), "https://s?k=v", nullptr,
         false, {"I: ORBTVRequest: url= https://s?k=v"}},
        {"POST", http.GetOptionsForPost(), "oauth/token", Arguments({{"grant_type", {"password"}}, {"a", {"1 2"}}}),
         "https://s/oauth/token", "a=1%202&grant_type=password", true,
         {"I: ORBTVRequest: url = https://s/oauth/token", "I: ORBTVRequest: postArgs = a=1%202&grant_type=password"}},
        {"POST, no arguments", http.GetOptionsForPost(), "v1/x", {}, "https://s/v1/x", "", true,
         {"I: ORBTVRequest: url = https://s/v1/x", "I: ORBTVRequest: postArgs = "}},
        {"no options", nullptr, "v1/x", Arguments({{"k", {"v"}}}), "https://s/v1/x?k=v", nullptr, false,
         {"I: ORBTVRequest: url= https://s/v1/x?k=v"}},
    };
    for (const auto& row : rows) {
        // The function changes the pointer it is given, so it gets a copy; row.options keeps
        // naming the set that was passed in and can be compared afterwards.
        tm::shared_ptr<tm::NetworkOptions> options = row.options;
        // Counted before the call, because the later check is that the passed set has neither
        // gained nor lost an entry. The row without options has nothing to count.
        const size_t entries = options ? options->GetEntries().size() : 0;
        // Created anew for each row, so the exact comparison of lines below sees one call's output
        // and nothing from earlier rows.
        LogCapture log;
        EXPECT_EQ(Str(orb::FormRESTfullUrl("https://s", row.path, row.arguments, options)), row.url) << row.name;
        EXPECT_EQ(options != row.options, row.cloned) << row.name;
        const tm::CStringA* body = options ? options->FindString(tm::OptBody) : nullptr;
        EXPECT_EQ(body ? Str(*body) : std::string("<none>"), row.body ? row.body : "<none>") << row.name;
        if (row.options) {
            EXPECT_EQ(row.options->GetEntries().size(), entries) << row.name;  // the shared set is untouched
            EXPECT_FALSE(row.options->FindString(tm::OptBody)) << row.name;
        }
        EXPECT_EQ(log.Lines(), row.log) << row.name;
    }
}

// A POST whose options already hold a body cannot take the arguments as a form, so they move to
// the query and the body stays as the caller set it.
TEST(FormRESTfullUrlTest, PostThatCarriesABodyKeepsItsOptionsAndUsesTheQuery) {
    tm::HttpOptions http;
    // Cloned first, because the next line writes a body and the set handed out by http is shared
    // by whoever asks for POST options.
    tm::shared_ptr<tm::NetworkOptions> options = http.GetOptionsForPost()->Clone();
    options->Set(tm::OptBody, tm::CStringA(R"({"refresh_token":"r1"})"));
    const tm::shared_ptr<tm::NetworkOptions> before = options;
    LogCapture log;
    EXPECT_EQ(Str(orb::FormRESTfullUrl("https://s", "v1/x", Arguments({{"access_token", {"t"}}}), options)),
              "https://s/v1/x?access_token=t");
    // The pointer is unchanged: with no form body to write, no copy of the options is needed.
    EXPECT_EQ(options, before);
    // A JSON body is not a form: only form pairs are masked.
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{"I: ORBTVRequest: url= https://s/v1/x?access_token=***",
                                                     R"(I: ORBTVRequest: postArgs= {"refresh_token":"r1"})"}));
}

// ---- The service's request entry ----

class RequestFormingTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Written before the service is created, so that the server address is there for it to
        // load. Every URL expected below that names no other server starts with this one.
        kit.settings.Write("HaldenSettings.xml", R"(<Settings ConnectionServer="https://api.test"/>)");
        service = kit.Create();
    }

    // Sends through the entry and answers the recorded request as it was sent.
    RecordingNetworkManager::Sent Send(const char* path, tm::RequestArguments arguments,
                                              tm::shared_ptr<tm::NetworkOptions> options, bool withToken = true,
                                              const char* server = "") {
        // Remembered so that the check after the call proves that exactly one request went out,
        // which also makes the last recorded one the right one to return.
        const size_t before = kit.network->sent.size();
        // The handle goes into the fixture, not into a local variable: if it were released on
        // return, the request would be cancelled before a test could look at it as pending.
        handles.push_back(service->SetCommonRequestArgumentsWithToken(path, arguments, std::move(options), nullptr,
                                                                      nullptr, withToken, server));
        EXPECT_TRUE(handles.back());
        EXPECT_EQ(kit.network->sent.size(), before + 1);
        return kit.network->sent.back();
    }

    // Declared before the service and the handles. Members are destroyed in reverse order, so
    // handles cancel and the service goes away while the kit's network still exists.
    HaldenServiceKit kit;
    tm::shared_ptr<orb::HaldenService> service;
    std::vector<tm::shared_ptr<orb::HaldenRequestHandle>> handles;
};

// A common argument replaces the caller's whole value list instead of adding to it: timezone "5"
// and "6" become the single timezone=0, and client_id "mine" disappears. Names that are not
// common, such as page[limit], pass through.
TEST_F(RequestFormingTest, CommonArgumentsInByteOrderReplacingTheCallers) {
    service->SetAccessToken("tok");
    const auto sent = Send("v1/channels.json",
                            Arguments({{"timezone", {"5", "6"}},
                                       {"page[offset]", {"20"}},
                                       {"client_id", {"mine"}},
                                       {"page[limit]", {"10"}}}),
                            service->GetOptionsForGet());
    EXPECT_EQ(sent.method, "GET");
    // Names are sorted by bytes, so page[limit] comes before page[offset]. The brackets in the
    // names are sent unescaped.
    EXPECT_EQ(sent.url,
              "https://api.test/v1/channels.json?access_token=tok&client_id=7d1c0b9a-3e6f-4a21-9c5d-81b0e2f46a93"
              "&client_version=1.4.2&locale=en&page[limit]=10&page[offset]=20&timezone=0");
    EXPECT_EQ(sent.body, "");
}

// Zero and the negative value give one id, 1 and 3 give the other, so the choice turns on the
// value being above zero and not on its being exactly 1.
TEST_F(RequestFormingTest, ClientIdFollowsTheMulticastValue) {
    const struct {
        int32_t multicast;
        const char* clientId;
    } rows[] = {{-1, "7d1c0b9a-3e6f-4a21-9c5d-81b0e2f46a93"},
                {0, "7d1c0b9a-3e6f-4a21-9c5d-81b0e2f46a93"},
                {1, "0e9f2a7c-b41d-4c38-8e5a-f73b61d0c2a8"},
                {3, "0e9f2a7c-b41d-4c38-8e5a-f73b61d0c2a8"}};
    for (const auto& row : rows) {
        service->GetSettings().SetMulticastSupported(row.multicast);
        tm::RequestArguments arguments;
        service->SetCommonRequestArguments(arguments);
        // A fresh map holds just the common arguments: client_id, client_version, locale and
        // timezone. The access token is not among them, because this call does not add it.
        ASSERT_EQ(arguments.size(), 4u);
        EXPECT_EQ(Str(arguments["client_id"].at(0)), row.clientId) << row.multicast;
        // The stored number is answered as it was set: 3 stays 3 and is not reduced to a yes or
        // no.
        EXPECT_EQ(service->GetMulticastState(), row.multicast);
    }
}

TEST_F(RequestFormingTest, LocaleAndTimezoneFromTheirSources) {
    // This local pointer decides how long the fake lives; resetting it further down is what takes
    // the languages service away.
    tm::shared_ptr<FakeLanguages> languages(new FakeLanguages("fa"));
    kit.dependencies.languageSettings = languages;
    kit.dependencies.timeZoneSource = tm::make_shared<FakeTimeZone>(-180);
    kit.dependencies.applicationVersion = "2.0 beta";
    // SetUp has already created a service with the old dependencies, so a new one is created after
    // they are changed.
    service = kit.Create();
    // Set to differ from the fake's "fa", so that the two checks show which source answered: the
    // languages service first, this preference when it is gone.
    service->GetSettings().Locale = "de";
    tm::RequestArguments arguments = Arguments({{"timezone", {"1"}}});
    service->SetCommonRequestArguments(arguments);
    EXPECT_EQ(Str(tm::FormQuery(arguments)),
              "client_id=7d1c0b9a-3e6f-4a21-9c5d-81b0e2f46a93&client_version=2.0%20beta&locale=fa&timezone=-180");
    // The languages service is gone: the stored preference.
    languages.reset();
    // The same map is filled again. It still holds "fa" from the first call, so reading "de" also
    // proves that an existing common value is replaced.
    service->SetCommonRequestArguments(arguments);
    EXPECT_EQ(Str(arguments["locale"].at(0)), "de");
}

TEST_F(RequestFormingTest, PostCarriesEveryArgumentInTheBodyOfAClone) {
    service->SetAccessToken("tok");
    const auto sent = Send("v1/user/favorites", Arguments({{"id", {"7"}}}), service->GetOptionsForPost());
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.url, "https://api.test/v1/user/favorites");
    // The caller's id is sorted in among the common arguments, between client_version and locale,
    // and even the access token travels in the body, which leaves the URL without a query.
    EXPECT_EQ(sent.body,
              "access_token=tok&client_id=7d1c0b9a-3e6f-4a21-9c5d-81b0e2f46a93&client_version=1.4.2&id=7&locale=en"
              "&timezone=0");
    // The request must hold its own copy of the options. A body written into the set the service
    // hands out would turn up in later POST requests, which the next check rules out.
    EXPECT_NE(sent.request->GetOptions(), service->GetOptionsForPost());
    EXPECT_FALSE(service->GetOptionsForPost()->FindString(tm::OptBody));
}

TEST_F(RequestFormingTest, PathWithLeadingSlashGivesTwoSlashes) {
    const auto sent = Send("/v1/user/devices", {}, service->GetOptionsForGet(), false);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // Server and path are joined with "/" without looking for one already in the path.
    EXPECT_EQ(sent.url.rfind("https://api.test//v1/user/devices?client_id=", 0), 0u) << sent.url;
}

TEST_F(RequestFormingTest, EmptyTokenIsLoggedOnceAndTheRequestStillGoes) {
    LogCapture log;
    const auto sent = Send("v1/x", {}, service->GetOptionsForGet());
    EXPECT_EQ(log.Count("E: access_token empty!!"), 1u);
    EXPECT_EQ(log.Entries().at(0).level, 1);
    // With an empty token the argument is left out altogether; it is not sent as a name with an
    // empty value.
    EXPECT_EQ(sent.url.find("access_token"), std::string::npos);
    EXPECT_EQ(kit.network->pending.size(), 1u);
    // Without the flag nothing is logged.
    log.Clear();
    Send("v1/x", {}, service->GetOptionsForGet(), false);
    EXPECT_FALSE(log.ContainsText("access_token empty"));
}

TEST_F(RequestFormingTest, OAuthPathsChooseTheServer) {
    const struct {
        const char* path;
        int32_t multicast;
        const char* authServer;
        const char* callerServer;
        const char* base;
    } rows[] = {
        {"oauth/token", 1, "https://auth.local", "", "https://auth.local/oauth/token"},
        {"oauth/token", 2, "https://auth.local", "https://other", "https://auth.local/oauth/token"},
        {"oauth/token", 1, "", "", "https://api.test/oauth/token"},
        {"oauth/token", 0, "https://auth.local", "", "https://api.test/oauth/token"},
        {"oauth/token", -1, "https://auth.local", "https://other", "https://api.test/oauth/token"},
        {"oauth/", 1, "https://auth.local", "", "https://auth.local/oauth/"},
        {"oauth", 1, "https://auth.local", "", "https://api.test/oauth"},
        {"OAuth/token", 1, "https://auth.local", "", "https://api.test/OAuth/token"},
        {"v1/oauth/token", 1, "https://auth.local", "", "https://api.test/v1/oauth/token"},
        {"v1/x", 1, "https://auth.local", "https://other", "https://other/v1/x"},
    };
    for (const auto& row : rows) {
        // Both settings are written for each row before sending, so no row inherits a value from
        // the one before it.
        service->GetSettings().SetMulticastSupported(row.multicast);
        service->SetMulticastAuthServer(row.authServer);
        const auto sent = Send(row.path, {}, service->GetOptionsForGet(), false, row.callerServer);
        // Cuts off the query, since the common arguments are of no interest here and only the
        // server and path are compared.
        EXPECT_EQ(sent.url.substr(0, sent.url.find('?')), row.base) << row.path << " " << row.multicast;
    }
}

// All the secret values contain the word SECRET, so one search of the log covers them, whichever
// argument carried them.
TEST_F(RequestFormingTest, SecretsNeverReachTheLogButGoOnTheWire) {
    service->SetAccessToken("acc.SECRET1");
    LogCapture log;
    const auto get = Send("v1/user/devices",
                           Arguments({{"device_token", {"SECRET2"}}, {"refresh_token", {"SECRET3"}}}),
                           service->GetOptionsForGet());
    const auto post = Send("oauth/token",
                            Arguments({{"password", {"SECRET4"}},
                                       {"client_secret", {"SECRET5"}},
                                       {"assertion", {"SECRET6"}},
                                       {"grant_type", {"password"}}}),
                            service->GetOptionsForPost());
    EXPECT_FALSE(log.ContainsText("SECRET")) << log.Text();
    EXPECT_TRUE(log.Contains("I: ORBTVRequest: url= https://api.test/v1/user/devices?access_token=***"
                             "&client_id=7d1c0b9a-3e6f-4a21-9c5d-81b0e2f46a93&client_version=1.4.2"
                             "&device_token=***&locale=en&refresh_token=***&timezone=0"))
        << log.Text();
    // Masking goes by the argument's name: password=*** hides its value, while grant_type=password
    // stays readable although the value is the same word as a masked name.
    EXPECT_TRUE(log.Contains("I: ORBTVRequest: postArgs = access_token=***&assertion=***&client_id="
                             "7d1c0b9a-3e6f-4a21-9c5d-81b0e2f46a93&client_secret=***&client_version=1.4.2"
                             "&grant_type=password&locale=en&password=***&timezone=0"))
        << log.Text();
    // The opposite check: the masking must touch the log text alone, and the server still has to
    // receive the real values.
    for (const char* secret : {"acc.SECRET1", "SECRET2", "SECRET3"})
        EXPECT_NE(get.url.find(secret), std::string::npos) << secret;
    for (const char* secret : {"acc.SECRET1", "SECRET4", "SECRET5", "SECRET6"})
        EXPECT_NE(post.body.find(secret), std::string::npos) << secret;
}

// ---- Delivery ----

TEST_F(RequestFormingTest, AnswersReachExactlyOneFunction) {
    // Both functions add to the same counter, so a call of each, or two calls of one, gives 2 and
    // fails the check for exactly one.
    struct Outcome {
        std::string answer;
        std::string error;
        int32_t code = 0;
        int calls = 0;
    };
    const struct {
        int status;
        const char* body;  // null: no body at all
        const char* answer;
        const char* error;
        int32_t code;
    } rows[] = {
        {200, R"({"data":{"name":"n1"}})", "n1", "", 0},
        {204, "", "", "", 0},
        {200, nullptr, "", "", 0},
        {200, R"({"a" 1})", "", "Fail to parse response", -1},
        {404, R"({"message":"x"})", "", "HTTP error", 404},
    };
    for (const auto& row : rows) {
        Outcome outcome;
        tm::RequestArguments arguments;
        // Declared after the outcome and so destroyed before it. The functions hold a reference to
        // the outcome, and releasing the handle cancels the request while that reference is still
        // valid.
        auto handle = service->SetCommonRequestArgumentsWithToken(
            "v1/x", arguments, service->GetOptionsForGet(),
            tm::MakeStaticFunction<void, tm::shared_ptr<JsonProvider>>([&](tm::shared_ptr<JsonProvider> answer) {
                // Counted before the assertion, which would leave the function early on a null
                // answer; the call is then still recorded.
                ++outcome.calls;
                ASSERT_TRUE(answer);
                tm::CStringA name;
                // The colon steps into a nested object: for {"data":{"name":"n1"}} the path
                // "data:name" gives "n1". An answer without it leaves the text empty.
                if (answer->FindStringId("data:name", name)) outcome.answer = Str(name);
            }),
            tm::MakeStaticFunction<void, tm::ErrorReason>([&](tm::ErrorReason error) {
                ++outcome.calls;
                outcome.error = Str(tm::CStringA::FromWide(error.error));
                outcome.code = error.code;
            }),
            false, "");
        LogCapture log;
        // An answer that does not parse is sent for again: the same answer each time.
        for (int transfer = 0; transfer < 6 && outcome.calls == 0; ++transfer) {
            kit.network->Answer(row.status, row.body ? row.body : "");
            // Moves the kit's time on so that a request waiting to be repeated is sent again. It
            // also runs after the final answer, where a second delivery would raise the counter to
            // 2.
            kit.time.Run(8000, 1000);
        }
        EXPECT_EQ(outcome.calls, 1) << row.status;
        EXPECT_EQ(outcome.answer, row.answer) << row.status;
        EXPECT_EQ(outcome.error, row.error) << row.status;
        // Failures to parse carry -1, HTTP failures the status itself, and successful rows keep
        // the initial 0.
        EXPECT_EQ(outcome.code, row.code) << row.status;
    }
}

TEST_F(RequestFormingTest, MissingBodyIsLoggedMasked) {
    service->SetAccessToken("SECRET");
    int calls = 0;
    tm::RequestArguments arguments;
    auto handle = service->SetCommonRequestArgumentsWithToken(
        "v1/x", arguments, service->GetOptionsForGet(),
        tm::MakeStaticFunction<void, tm::shared_ptr<JsonProvider>>([&](tm::shared_ptr<JsonProvider>) { ++calls; }),
        nullptr, true, "");
    LogCapture log;
    kit.network->Answer(200);
    // A successful status without a body is still a success: the caller is called once, and the
    // absence is only logged.
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(log.Contains("I: OrbNetworkRequestImpl: blob not found: https://api.test/v1/x?access_token=***"
                             "&client_id=7d1c0b9a-3e6f-4a21-9c5d-81b0e2f46a93&client_version=1.4.2&locale=en"
                             "&timezone=0"))
        << log.Text();
}

TEST_F(RequestFormingTest, ReleasedHandleCancelsSilently) {
    int calls = 0;
    tm::RequestArguments arguments;
    auto handle = service->SetCommonRequestArgumentsWithToken(
        "v1/x", arguments, service->GetOptionsForGet(),
        tm::MakeStaticFunction<void, tm::shared_ptr<JsonProvider>>([&](tm::shared_ptr<JsonProvider>) { ++calls; }),
        tm::MakeStaticFunction<void, tm::ErrorReason>([&](tm::ErrorReason) { ++calls; }), false, "");
    // Kept separately, because the release below empties the pending list and the late delivery
    // needs the request.
    const tm::shared_ptr<tm::NetworkRequest> request = kit.network->pending.front();
    handle.reset();
    ASSERT_EQ(kit.network->cancelled.size(), 1u);
    EXPECT_EQ(kit.network->cancelled[0], request);
    EXPECT_TRUE(kit.network->pending.empty());
    kit.network->Answer(request, 200, "{}");  // a late delivery finds no function
    // Both functions count into this variable, so zero shows that cancelling reports neither
    // success nor failure.
    EXPECT_EQ(calls, 0);
}

TEST_F(RequestFormingTest, ThrowingCallerIsLoggedAndContained) {
    tm::RequestArguments arguments;
    auto handle = service->SetCommonRequestArgumentsWithToken(
        "v1/x", arguments, service->GetOptionsForGet(),
        tm::MakeStaticFunction<void, tm::shared_ptr<JsonProvider>>(
            [](tm::shared_ptr<JsonProvider>) { throw std::runtime_error("caller"); }),
        tm::MakeStaticFunction<void, tm::ErrorReason>([](tm::ErrorReason) { throw std::runtime_error("caller"); }),
        false, "");
    // Has no success function, so a line about OnSuccessful can only come from the first request.
    // The answers below reach the two requests in the order they were sent.
    auto second = service->SetCommonRequestArgumentsWithToken(
        "v1/y", arguments, service->GetOptionsForGet(), nullptr,
        tm::MakeStaticFunction<void, tm::ErrorReason>([](tm::ErrorReason) { throw std::runtime_error("caller"); }),
        false, "");
    LogCapture log;
    kit.network->Answer(200, "{}");
    kit.network->Answer(404);
    // Exactly two lines: an exception in the success function is logged and does not lead to the
    // failure function of the same request, which would throw as well and add a third line.
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{"E: OrbNetworkRequestImpl: OnSuccessful was broken",
                                                     "E: OrbNetworkRequestImpl: OnFailed was broken"}));
}

TEST_F(RequestFormingTest, NothingIsSentOnceTheServiceIsGone) {
    // Does not keep the service alive, so the reset on the next line destroys it and StartRequest
    // finds nothing to send through. The result is an empty handle.
    const tm::weak_ptr<orb::HaldenService> weak(service);
    service.reset();
    EXPECT_FALSE(orb::HaldenService::StartRequest(weak, "v1/x", {}, nullptr, nullptr, nullptr, ""));
    EXPECT_TRUE(kit.network->sent.empty());
}

}  // namespace
}  // namespace mirel
