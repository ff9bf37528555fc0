// A back-end conversation through the real HTTP manager and a loopback server.
#include "DataProvider/JsonProvider.h"
#include "Periphery/NetworkManager.h"
#include "Protocols/Halden/HaldenService.h"
#include "Protocols/Halden/HaldenSettings.h"
#include "TestSupport/HaldenServiceKit.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/LoopbackServer.h"
#include "TestSupport/NetworkPump.h"
#include "TestSupport/RequestOutcome.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace mirel {
namespace {

std::string Str(const tm::TDesC8& text) { return std::string(text.Ptr(), size_t(text.Length())); }

std::string Id(const RequestOutcome& outcome) {
    tm::CStringA id;
    if (outcome.answer) outcome.answer->FindStringId("data:id", id);
    return Str(id);
}

// A service over the real HTTP manager; the manager goes before the server.
class BackEndOverHttpTest : public ::testing::Test {
protected:
    BackEndOverHttpTest() {
        kit.dependencies.networkManager = manager;
        service = kit.Create();
    }

    LoopbackServer server;
    HaldenServiceKit kit;
    const tm::shared_ptr<tm::CurlManager> manager{new tm::CurlManager()};
    tm::shared_ptr<orb::HaldenService> service;
};

TEST_F(BackEndOverHttpTest, GzipAnswerThenExpiredTokenIsRefreshedAndSentAgain) {
    service->SetConnectionServer(server.Url("/script").c_str());
    service->SetAccessToken("ACCESS-old+/=");
    service->SetRefreshToken("REFRESH-old");
    server.Script("v1/channels.json",
                  {{200, R"({"data":{"id":"c1"}})"},
                   {401, R"({"meta":{"status":401},"errors":[{"code":"invalid_access_token","title":"Expired"}]})"},
                   {200, R"({"data":{"id":"c2"}})"}});
    server.Script("oauth/token", {{200, R"({"access_token":"ACCESS-new","refresh_token":"REFRESH-new"})"}});

    LogCapture log;
    RequestOutcome outcomes[2];
    std::vector<std::string> encodings;
    for (RequestOutcome& outcome : outcomes) {
        tm::RequestArguments arguments;
        auto handle = service->SetCommonRequestArgumentsWithToken(
            "v1/channels.json", arguments, service->GetOptionsForGet(), outcome.Success(), outcome.Failure(), true, "");
        ASSERT_TRUE(PumpUntil(
            *manager, [&] { return outcome.Calls() > 0; }, kit.time.timers.get()));
        encodings.push_back(Str(handle->GetRequest()->GetHeader("Content-Encoding")));
    }
    // The server compresses every JSON answer (the 401 too): the client accepts gzip.
    EXPECT_EQ(encodings, (std::vector<std::string>{"gzip", "gzip"}));
    EXPECT_EQ(outcomes[0].successes, 1);
    EXPECT_EQ(Id(outcomes[0]), "c1");
    EXPECT_EQ(outcomes[1].successes, 1);
    EXPECT_EQ(outcomes[1].failures, 0);
    EXPECT_EQ(Id(outcomes[1]), "c2");
    EXPECT_EQ(Str(service->GetSettings().AccessToken), "ACCESS-new");
    EXPECT_EQ(Str(service->GetSettings().RefreshToken), "REFRESH-new");

    const std::vector<SeenRequest> seen = server.Seen();
    ASSERT_EQ(seen.size(), 4u);
    const struct {
        const char* method;
        const char* path;
        const char* carries;  // in the query or the body
    } expected[] = {
        {"GET", "/script/v1/channels.json", "access_token=ACCESS-old%2B%2F%3D"},
        {"GET", "/script/v1/channels.json", "access_token=ACCESS-old%2B%2F%3D"},
        {"POST", "/script/oauth/token", "refresh_token=REFRESH-old"},
        {"GET", "/script/v1/channels.json", "access_token=ACCESS-new"},
    };
    for (size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].method, expected[i].method) << i;
        EXPECT_EQ(seen[i].path, expected[i].path) << i;
        EXPECT_NE((seen[i].target + " " + seen[i].body).find(expected[i].carries), std::string::npos)
            << i << ": " << seen[i].target << " " << seen[i].body;
    }
    EXPECT_TRUE(log.Contains("I: HaldenService::CallTokenRefreshed")) << log.Text();
    for (const std::string& line : log.Lines()) {
        EXPECT_EQ(line.find("ACCESS-"), std::string::npos) << line;
        EXPECT_EQ(line.find("REFRESH-"), std::string::npos) << line;
    }
}

// A back-end answer that drips ends by the low-speed rule (here a short one
// the set gives: ten bytes a second against 1000 over one second) as a
// network failure: each try is sent again, and the last one's failure names
// the rule.
TEST_F(BackEndOverHttpTest, ADrippingAnswerEndsByTheLowSpeedRuleAndIsSentAgain) {
    service->SetConnectionServer(server.Url("").c_str());
    service->SetAccessToken("ACCESS-1");
    const tm::shared_ptr<tm::NetworkOptions> options = service->GetOptionsForGet()->Clone();
    options->Set(tm::OptLowSpeedLimit, 1000L);
    options->Set(tm::OptLowSpeedTime, 1000L);

    // A JSON drip comes compressed: what arrived before the cut is no answer to inflate.
    tm::RequestArguments arguments;
    arguments[tm::CStringA("json")] = {tm::CStringA("1")};
    LogCapture log;
    RequestOutcome outcome;
    auto handle = service->SetCommonRequestArgumentsWithToken("drip", arguments, options, outcome.Success(),
                                                              outcome.Failure(), true, "");
    ASSERT_TRUE(RunClockUntil(
        *manager, kit.time, [&] { return outcome.Calls() > 0; }, 60000, 50));
    EXPECT_EQ(outcome.failures, 1);
    EXPECT_EQ(outcome.error.code, -28);
    const std::string prefix = "Curl error CURLE_OPERATION_TIMEDOUT: low_speed_limit=1000 low_speed_time=1000 duration=";
    EXPECT_EQ(outcome.ErrorText().substr(0, prefix.size()), prefix);
    EXPECT_EQ(server.Seen().size(), 6u);  // the first try and five resends
    EXPECT_FALSE(log.ContainsText("E: ")) << log.Text();
}

// Answers cut short or malformed on the wire are sent again like transfer
// errors; six that never parse fail the request once. None is an assertion.
TEST_F(BackEndOverHttpTest, AnswersThatDoNotParseAreSentAgain) {
    service->SetConnectionServer(server.Url("/script").c_str());
    service->SetAccessToken("ACCESS-1");
    const std::string stream = R"({"data":{"id":"s1","url":"http://cdn.test/live.m3u8","protocol":"hls"}})";
    const std::string truncated = stream.substr(0, stream.size() / 2);
    const std::string malformed = R"({"data" {"id":"s1"}})";
    const char* const path = "v1/channels/101/stream.json";
    // Pumps with time moving on while no transfer runs, so the resends' delays pass.
    const auto run = [&](RequestOutcome& outcome) {
        tm::RequestArguments arguments;
        auto handle = service->SetCommonRequestArgumentsWithToken(path, arguments, service->GetOptionsForGet(),
                                                                  outcome.Success(), outcome.Failure(), true, "");
        return RunClockUntil(
            *manager, kit.time, [&] { return outcome.Calls() > 0; }, 60000, 50);
    };

    LogCapture log;
    server.Script(path, {{200, truncated}, {200, malformed}, {200, stream}});
    RequestOutcome recovered;
    ASSERT_TRUE(run(recovered));
    EXPECT_EQ(recovered.successes, 1);
    EXPECT_EQ(recovered.failures, 0);
    EXPECT_EQ(Id(recovered), "s1");
    EXPECT_EQ(server.Seen().size(), 3u);

    server.Script(path, std::vector<ScriptedAnswer>(6, ScriptedAnswer{200, malformed}));
    RequestOutcome failed;
    ASSERT_TRUE(run(failed));
    EXPECT_EQ(failed.failures, 1);
    EXPECT_EQ(failed.successes, 0);
    EXPECT_EQ(failed.error.code, -1);
    EXPECT_EQ(failed.ErrorText(), "Fail to parse response");
    EXPECT_EQ(server.Seen().size(), 9u);
    kit.time.Run(20000, 1000);
    EXPECT_EQ(failed.Calls(), 1);

    // One level-2 line per answer that did not parse, naming the request; no assertion.
    size_t warnings = 0;
    for (const std::string& line : log.Lines()) {
        EXPECT_NE(line.rfind("E: ", 0), 0u) << line;
        if (line.rfind("W: OrbNetworkRequestImpl: Fail to parse response of ", 0) != 0) continue;
        ++warnings;
        EXPECT_NE(line.find("/script/v1/channels/101/stream.json?"), std::string::npos) << line;
        EXPECT_NE(line.find(": Json: incorrect format of object"), std::string::npos) << line;
        EXPECT_EQ(line.find("ACCESS-1"), std::string::npos) << line;
    }
    EXPECT_EQ(warnings, 8u) << log.Text();
}

}  // namespace
}  // namespace mirel
