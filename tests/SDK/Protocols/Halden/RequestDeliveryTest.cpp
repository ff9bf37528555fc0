/*
 * Tests how a request of the service ends: after transfer errors, unreadable answers, refused
 * tokens, error bodies or a released handle. The fixture builds a service on a kit whose network
 * records what was sent and answers when told, and whose clock moves when the test moves it, so
 * waits and resends can be counted exactly. A test typically sends through Send, keeps the handle,
 * feeds answers through the fake network and reads the result from RequestOutcome. The device
 * repair tests add a stored device token, and the last tests check argument replacement, the
 * request kind and the retryable codes directly.
 */
#include "Core/CyclicTimer.h"
#include "DataProvider/JsonProvider.h"
#include "Periphery/NetworkManager.h"
#include "Periphery/TransferLimits.h"
#include "Protocols/Halden/HaldenService.h"
#include "Protocols/Halden/HaldenSettings.h"
#include "Protocols/OrbWebRequest.h"
#include "Serialization/Json.h"
#include "TestSupport/HaldenServiceKit.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/LoopbackServer.h"
#include "TestSupport/RequestOutcome.h"

#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace mirel {
namespace {

using tm::data_provider::JsonProvider;

std::string Str(const tm::TDesC8& text) { return std::string(text.Ptr(), size_t(text.Length())); }

// Each test gets a new service whose address comes from the settings file, plus listeners that
// note what the network manager is told. The listeners are a second channel beside the request's
// own functions: some failures reach the request and not the error listener.
class RequestDeliveryTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Has to be written before Create: the service takes its server from here, and Sent looks
        // for this address.
        kit.settings.Write("HaldenSettings.xml", R"(<Settings ConnectionServer="https://api.test"/>)");
        service = kit.Create();
        kit.network->errorListener = tm::MakeStaticFunction<void, tm::NetworkErrorDescription>(
            [this](tm::NetworkErrorDescription told) { listened.push_back(told.error.code); });
        kit.network->successListener = tm::MakeStaticFunction<void, tm::NetworkSuccessfulDescription>(
            [this](tm::NetworkSuccessfulDescription) { ++successesListened; });
    }

    // A GET of "v1/x" (with `arguments`) whose functions report to `outcome`.
    tm::shared_ptr<orb::HaldenRequestHandle> Send(RequestOutcome& outcome, tm::RequestArguments arguments = {},
                                                  const char* path = "v1/x") {
        auto handle = service->SetCommonRequestArgumentsWithToken(path, arguments, service->GetOptionsForGet(),
                                                                  outcome.Success(), outcome.Failure(), false, "");
        // The caller has to keep the handle for as long as it wants an answer; releasing it
        // withdraws the request, and then neither function of the outcome is called.
        EXPECT_TRUE(handle);
        return handle;
    }
    // Counts transfers, so a resend of the same request counts again. The path is compared as a
    // prefix, which lets a query follow it.
    size_t Sent(const std::string& path) const {
        size_t count = 0;
        for (const auto& sent : kit.network->sent)
            if (sent.url.find("https://api.test/" + path) == 0) ++count;
        return count;
    }

    // Declared before the service, so it is destroyed after the fixture has let go of the service.
    HaldenServiceKit kit;
    tm::shared_ptr<orb::HaldenService> service;
    std::vector<int32_t> listened;  // codes told to the manager's error listener
    int successesListened = 0;
};

// ---- Retries ----

TEST_F(RequestDeliveryTest, TransientFailuresAreSentAgainAfterGrowingDelaysThenFailOnce) {
    const struct {
        const char* name;
        tm::ErrorReason error;  // a transfer error, or "HTTP error" with the status
        size_t transfers;
    } rows[] = {
        {"500", {u"HTTP error", {}, 500}, 6},       {"503", {u"HTTP error", {}, 503}, 6},
        {"429", {u"HTTP error", {}, 429}, 6},       {"transport", {u"Curl error", {}, -7}, 6},
        {"no status", {u"HTTP error", {}, 418}, 1}, {"404", {u"HTTP error", {}, 404}, 1},
        {"499", {u"HTTP error", {}, 499}, 1},
        // An answer past its largest size would come again as large: failed at once.
        {"too large", {u"Curl error CURLE_FILESIZE_EXCEEDED: max_size=67108864, url=https://s/p", {}, -63}, 1},
    };
    // The wait in milliseconds before each resend, indexed by the number of the failed transfer
    // less one. It grows by 2 s: nothing after the first failure, 8 s after the fifth.
    const uint32_t delays[] = {0, 2000, 4000, 6000, 8000};
    for (const auto& row : rows) {
        listened.clear();
        const size_t before = kit.network->sent.size();
        RequestOutcome outcome;
        auto handle = Send(outcome);
        for (size_t transfer = 1; transfer <= row.transfers; ++transfer) {
            ASSERT_EQ(kit.network->sent.size() - before, transfer) << row.name;
            ASSERT_TRUE(kit.network->Fail(row.error));
            if (transfer == row.transfers) break;
            // The resend waits exactly its delay.
            EXPECT_EQ(outcome.Calls(), 0) << row.name;
            // Stops one millisecond short of the delay and finds nothing sent, then takes the last
            // step. After the second failure that is 1999 ms, then 1 ms. With a delay of 0 the
            // check still shows that the resend is left to the timer and not made inside Fail.
            if (delays[transfer - 1] > 0) kit.time.Advance(delays[transfer - 1] - 1);
            EXPECT_EQ(kit.network->sent.size() - before, transfer) << row.name << " " << transfer;
            kit.time.Advance(1);
        }
        kit.time.Run(20000, 1000);
        EXPECT_EQ(kit.network->sent.size() - before, row.transfers) << row.name;
        EXPECT_EQ(outcome.failures, 1) << row.name;
        EXPECT_EQ(outcome.successes, 0) << row.name;
        EXPECT_EQ(outcome.error.code, row.error.code) << row.name;
        // The error listener hears of the failure once for the request, not once for each try.
        EXPECT_EQ(listened, std::vector<int32_t>{row.error.code}) << row.name;
    }
}

// "IsAskingAgain" holds from a try that went unanswered (the no-answer event's)
// while the request asks again, until a try is answered (a success, a refusal,
// 429) or the request fails, is withdrawn or goes; it counts requests: one
// that stops leaves another that asks.
TEST_F(RequestDeliveryTest, ARequestAsksAgainFromItsUnansweredTryUntilAnAnswerOrItsEnd) {
    // Gives -1 when the service does not answer the name, so that cannot be mistaken for zero
    // requests asking.
    const auto asking = [this] {
        int32_t value = -1;
        return service->GetInt("IsAskingAgain", value) ? value : -1;
    };
    int noAnswers = 0;
    const tm::shared_ptr<tm::Future> watch = service->GetEvent("protocol:OnNoAnswer");
    ASSERT_TRUE(watch);
    watch->SetCallback(
        tm::MakeStaticFunction<void, tm::shared_ptr<tm::SceneDataProvider>>([&](tm::shared_ptr<tm::SceneDataProvider>) {
            // The count has to be updated before the event goes out, so a listener that asks at
            // once gets the right answer.
            EXPECT_EQ(asking(), 1) << "as the event fires";
            ++noAnswers;
        }));
    const struct {
        const char* name;
        std::function<void(tm::shared_ptr<orb::HaldenRequestHandle>&)> end;
    } rows[] = {
        {"answered", [this](auto&) { kit.network->Answer(200, "{}"); }},
        {"refused", [this](auto&) { kit.network->Answer(404); }},
        {"429", [this](auto&) { kit.network->Answer(429); }},
        {"withdrawn", [](auto& handle) { handle.reset(); }},
        {"out of tries",
         [this](auto&) {
             // The first try had its 503 and the second is already out, so five failures use up
             // tries two to six. Each 8 s run is long enough for the longest wait between them.
             for (int i = 0; i < 5; ++i) {
                 kit.time.Run(8000, 1000);
                 kit.network->Fail({u"Curl error", {}, -7});
             }
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        kit.network->pending.clear();
        RequestOutcome outcome;
        auto handle = Send(outcome);
        EXPECT_EQ(asking(), 0);
        noAnswers = 0;
        // A 503 counts as no answer although a status came back; a 404 or 429 in the rows above
        // counts as one.
        kit.network->Answer(503);
        EXPECT_EQ(noAnswers, 1);
        EXPECT_EQ(asking(), 1);
        kit.time.Run(100);  // sent again
        RequestOutcome other;
        auto second = Send(other);
        // Failed by its own request object, since the first request has a transfer pending at the
        // same time.
        kit.network->Fail(second->GetRequest(), {u"Curl error", {}, -7});
        second.reset();  // another that asked, gone: the first still asks
        EXPECT_EQ(asking(), 1);
        row.end(handle);
        EXPECT_EQ(asking(), 0);
        handle.reset();  // a 429 asks on
    }
}

TEST_F(RequestDeliveryTest, ResendCarriesOnlyTheNewAnswersHeaderLines) {
    RequestOutcome outcome;
    auto handle = Send(outcome);
    const tm::shared_ptr<tm::NetworkRequest> request = kit.network->pending.front();
    kit.network->Answer(500, "", {"Content-Encoding: gzip"});
    kit.time.Tick();
    kit.network->Answer(200, "{}", {"X-Second: yes"});
    EXPECT_EQ(outcome.successes, 1);
    // The gzip line came with the 500. Left in place it would wrongly describe the body of the
    // second answer, which is plain.
    EXPECT_EQ(Str(request->GetHeader("Content-Encoding")), "");
    EXPECT_EQ(Str(request->GetHeader("X-Second")), "yes");
}

TEST_F(RequestDeliveryTest, WithoutATimerManagerTheResendGoesAtOnce) {
    kit.dependencies.timerManager = nullptr;
    // Made anew because the service from the fixture's setup was created with the timer manager.
    service = kit.Create();
    RequestOutcome outcome;
    auto handle = Send(outcome);
    for (int transfer = 1; transfer <= 6; ++transfer) {
        // No time passes in this loop, so the resend must have gone out within Answer. The sixth
        // 503 uses up the tries.
        ASSERT_EQ(Sent("v1/x"), size_t(transfer));
        kit.network->Answer(503);
    }
    EXPECT_EQ(Sent("v1/x"), 6u);
    EXPECT_EQ(outcome.failures, 1);
    EXPECT_EQ(outcome.error.code, 503);
}

// ---- Parsing ----

TEST_F(RequestDeliveryTest, BodiesParseOnTheMainThreadUpTo16KiBAndOnTheWorkerAbove) {
    // Trailing spaces change the size and not the JSON value. The size must be at least that of
    // the head, or the subtraction wraps around.
    const auto padded = [](const std::string& head, size_t size) {
        return head + std::string(size - head.size(), ' ');
    };
    const struct {
        const char* name;
        std::string body;
        // The limit is inclusive: 16384 bytes, 16 * 1024, are parsed inside Answer, and one byte
        // more goes to the worker.
        bool async;
        bool byQueue;   // the worker's completion delivers (else the next timer tick)
        int32_t code;   // 0: success
        int32_t value;  // the answer's "v"; -1 when it has none
        bool empty;     // the answer holds no value
    } rows[] = {
        {"small", R"({"v":7})", false, false, 0, 7, false},
        {"exactly 16384", padded(R"({"v":8})", 16384), false, false, 0, 8, false},
        {"empty", "", false, false, 0, -1, true},
        {"16385 by tick", padded(R"({"v":9})", 16385), true, false, 0, 9, false},
        {"200 KB by queue", padded(R"({"v":10})", 200000), true, true, 0, 10, false},
        {"large malformed", padded(R"({"a" 1})", 20000), true, false, -1, -1, false},
        {"large no value", padded("hello", 20000), true, true, -1, -1, true},
    };
    for (const auto& row : rows) {
        successesListened = 0;
        RequestOutcome outcome;
        auto handle = Send(outcome);
        kit.network->Answer(200, row.body);
        // The transfer's success is reported before a large body is parsed, and also for bodies
        // that turn out to be malformed.
        EXPECT_EQ(successesListened, 1) << row.name;
        EXPECT_EQ(kit.network->AsyncJobCount(), row.async ? 1u : 0u) << row.name;
        if (row.async) {
            EXPECT_EQ(outcome.Calls(), 0) << row.name;
            kit.time.Tick();  // the worker has not run yet
            EXPECT_EQ(outcome.Calls(), 0) << row.name;
            // Runs the parse but does not deliver it. The result goes out by the main queue or by
            // the timer tick, whichever comes first, and the other must not deliver it again.
            kit.network->RunAsyncJobs();
            if (row.byQueue)
                kit.time.RunMainQueue();
            else
                kit.time.Tick();
            EXPECT_EQ(outcome.Calls(), row.code == 0 ? 1 : 0) << row.name;
            // The other route finds nothing left to deliver.
            kit.time.RunMainQueue();
            kit.time.Tick();
        }
        if (row.code != 0) {
            // A failed parse waits for its resend; the next tick sends it.
            EXPECT_EQ(outcome.Calls(), 0) << row.name;
            kit.time.Tick();
            EXPECT_EQ(Sent("v1/x"), 2u) << row.name;
            // Cleared so that the next row counts its own transfers. Leaving the loop body
            // releases the handle, which withdraws the resend still pending.
            kit.network->sent.clear();
            continue;
        }
        EXPECT_EQ(outcome.Calls(), 1) << row.name;
        EXPECT_EQ(outcome.error.code, 0) << row.name;
        ASSERT_TRUE(outcome.answer) << row.name;
        EXPECT_EQ(outcome.AnswerInt("v"), row.value) << row.name;
        EXPECT_EQ(!outcome.answer->GetJson(), row.empty) << row.name;
        EXPECT_EQ(Sent("v1/x"), 1u) << row.name;
        kit.network->sent.clear();
    }
}

// An answer that does not parse is sent again like a transfer error, after 0,
// 2, 4, 6 and 8 s, then fails once. Each is a level-2 line naming the request,
// never an assertion; the error listener is not told, the transfer went well.
TEST_F(RequestDeliveryTest, AnswersThatDoNotParseAreSentAgainThenFailOnce) {
    const std::string padding(20000, ' ');
    const struct {
        const char* name;
        std::string body;
        const char* reason;
        bool async;
    } rows[] = {
        {"malformed", R"({"a" 1})", "Json: incorrect format of object", false},
        {"truncated", R"({"data":{"url":"http://a/b","proto)", "Json: incorrect format of object", false},
        {"truncated list", R"([{"id":1},{"id":2})", "Json: no value", false},
        {"not JSON", "hello", "Json: no value", false},
        {"large malformed", R"({"a" 1})" + padding, "Json: incorrect format of object", true},
        {"large not JSON", "hello" + padding, "Json: no value", true},
    };
    for (const auto& row : rows) {
        listened.clear();
        kit.network->sent.clear();
        RequestOutcome outcome;
        LogCapture log;
        auto handle = Send(outcome);
        const std::string url = kit.network->sent.back().url;
        for (size_t transfer = 1; transfer <= 6; ++transfer) {
            ASSERT_EQ(Sent("v1/x"), transfer) << row.name;
            kit.network->Answer(200, row.body);
            // After the worker has parsed, it takes a tick for the failure to be delivered; small
            // bodies fail inside Answer.
            if (row.async) {
                kit.network->RunAsyncJobs();
                kit.time.Tick();
            }
            if (transfer < 6) EXPECT_EQ(outcome.Calls(), 0) << row.name << " " << transfer;
            // Covers any of the waits, the longest being 8 s, so exactly one resend is out when
            // the next turn counts.
            kit.time.Run(8000, 1000);
        }
        kit.time.Run(20000, 1000);
        EXPECT_EQ(Sent("v1/x"), 6u) << row.name;
        EXPECT_EQ(outcome.failures, 1) << row.name;
        EXPECT_EQ(outcome.successes, 0) << row.name;
        EXPECT_EQ(outcome.error.code, -1) << row.name;
        EXPECT_EQ(outcome.ErrorText(), "Fail to parse response") << row.name;
        EXPECT_TRUE(listened.empty()) << row.name;
        // One warning for each try, the last one included, with the address and the parser's
        // reason.
        EXPECT_EQ(log.Count("W: OrbNetworkRequestImpl: Fail to parse response of " + url + ": " + row.reason), 6u)
            << row.name << "\n"
            << log.Text();
        for (const std::string& line : log.Lines()) EXPECT_NE(line.rfind("E: ", 0), 0u) << row.name << ": " << line;
    }
    // A resend that parses ends in the success function alone.
    RequestOutcome outcome;
    auto handle = Send(outcome);
    kit.network->Answer(200, R"({"data":{"url":"http://a/b","pro)");
    kit.time.Tick();
    kit.network->Answer(200, R"({"v":5})");
    EXPECT_EQ(outcome.successes, 1);
    EXPECT_EQ(outcome.failures, 0);
    EXPECT_EQ(outcome.AnswerInt("v"), 5);
}

TEST_F(RequestDeliveryTest, EscapedAmpersandIsKeptByTheParser) {
    RequestOutcome outcome;
    auto handle = Send(outcome);
    // In the raw string the backslash stays, so the parser receives the escape and has to turn it
    // into one character.
    kit.network->Answer(200, R"({"title":"Tom \u0026 Jerry"})");
    tm::CStringA title;
    ASSERT_TRUE(outcome.answer && outcome.answer->FindStringId("title", title));
    EXPECT_EQ(Str(title), "Tom & Jerry");
}

TEST_F(RequestDeliveryTest, WithoutAWorkerThreadTheLargeBodyIsParsedHere) {
    // The fake refuses the job, so the request has to fall back to parsing on the spot: the
    // success is there when Answer returns, without a tick.
    kit.network->failRunAsync = true;
    RequestOutcome outcome;
    auto handle = Send(outcome);
    LogCapture log;
    kit.network->Answer(200, R"({"v":3})" + std::string(20000, ' '));
    EXPECT_EQ(outcome.successes, 1);
    EXPECT_EQ(outcome.AnswerInt("v"), 3);
    EXPECT_TRUE(log.Contains("W: OrbNetworkRequestImpl: no worker thread, the answer is parsed on the main thread"))
        << log.Text();
}

// ---- Cancelling ----

TEST_F(RequestDeliveryTest, HandleReleasedWhileSomethingWaitsGetsNoCall) {
    // Each row stops the request at a different kind of wait, then the handle is released and the
    // awaited thing happens. A repair sends a request of its own, whose answer may still arrive
    // after the release; it must neither call the outcome nor send the original again.
    const struct {
        const char* name;
        std::function<void(HaldenServiceKit&)> wait;    // leaves the request waiting
        std::function<void(HaldenServiceKit&)> finish;  // what would have ended it
    } rows[] = {
        {"retry", [](HaldenServiceKit& k) { k.network->Answer(500); },
         [](HaldenServiceKit& k) {
             k.time.Run(3000);
             k.network->Answer(200, "{}");
         }},
        {"device repair", [](HaldenServiceKit& k) { k.network->Answer(401, R"({"error":"invalid_device_token"})"); },
         [](HaldenServiceKit& k) {
             k.network->Answer(200, R"({"data":{"device_token":"d"}})");
             k.time.Run(100);
             k.network->Answer(200, "{}");
         }},
        {"token repair", [](HaldenServiceKit& k) { k.network->Answer(401, R"({"error":"invalid_access_token"})"); },
         [](HaldenServiceKit& k) {
             k.network->Answer(200, R"({"access_token":"t2"})");
             k.time.Run(100);
             k.network->Answer(200, "{}");
         }},
        {"parse", [](HaldenServiceKit& k) { k.network->Answer(200, std::string(20000, ' ')); },
         [](HaldenServiceKit& k) {
             k.network->RunAsyncJobs();
             k.time.Tick();
             k.time.RunMainQueue();
         }},
    };
    for (const auto& row : rows) {
        RequestOutcome outcome;
        auto handle = Send(outcome);
        // Held by the test so that the object lives on and the pointer comparison below cannot
        // match a new request at the same address.
        const tm::shared_ptr<tm::NetworkRequest> request = kit.network->pending.front();
        row.wait(kit);
        // Taken after the wait began, so the first send and a repair already under way are not
        // counted.
        const size_t sent = kit.network->sent.size();
        handle.reset();
        row.finish(kit);
        EXPECT_EQ(outcome.Calls(), 0) << row.name;
        for (size_t i = sent; i < kit.network->sent.size(); ++i)
            EXPECT_NE(kit.network->sent[i].request, request) << row.name << ": sent again";
        kit.network->pending.clear();
        service = kit.Create();  // no refresh state left over
    }
}

// ---- Error bodies ----

TEST_F(RequestDeliveryTest, ErrorBodyGivesCodeAndTexts) {
    // The error text is the code of the first errors item, else the top-level error, else "HTTP
    // error". An empty list beside "error":"fallback" gives "fallback"; a page of HTML, or a body
    // that does not parse as a whole, gives "HTTP error" even if it contains an error key. The
    // message comes from the item's title.
    const struct {
        const char* name;
        int status;
        std::string body;
        const char* error;
        const char* message;
        int32_t code;
        // Lets a row announce gzip. A packed body is unpacked before it is read, and a plain one
        // under the same header is read as it stands.
        std::vector<std::string> headers = {};
    } rows[] = {
        {"errors item", 404, R"({"errors":[{"code":"not_found","title":"No such thing"},{"code":"x"}]})", "not_found",
         "No such thing", 404},
        {"meta status wins", 401, R"({"meta":{"status":403},"errors":[{"code":"invalid_access_token","title":"T"}]})",
         "invalid_access_token", "T", 403},
        {"top-level error", 404, R"({"error":"gone"})", "gone", "", 404},
        {"empty errors list", 404, R"({"errors":[],"error":"fallback"})", "fallback", "", 404},
        {"html page", 404, R"(<html>{"error":"x"}</html>)", "HTTP error", "", 404},
        {"five bytes", 404, R"({"a"})", "HTTP error", "", 404},
        {"malformed", 404, R"({"error":"x",)", "HTTP error", "", 404},
        {"no body", 404, "", "HTTP error", "", 404},
        {"compressed", 404, Gzip(R"({"error":"zipped"})"), "zipped", "", 404, {"Content-Encoding: gzip"}},
        {"claims gzip", 404, R"({"error":"plain"})", "plain", "", 404, {"Content-Encoding: gzip"}},
    };
    for (const auto& row : rows) {
        listened.clear();
        RequestOutcome outcome;
        auto handle = Send(outcome);
        kit.network->Answer(row.status, row.body, row.headers);
        EXPECT_EQ(outcome.failures, 1) << row.name;
        EXPECT_EQ(outcome.ErrorText(), row.error) << row.name;
        EXPECT_EQ(outcome.ErrorMessage(), row.message) << row.name;
        EXPECT_EQ(outcome.error.code, row.code) << row.name;
        EXPECT_EQ(listened, std::vector<int32_t>{row.code}) << row.name;
        // The second row carries the text that starts a token repair on a 401, but the status in
        // the body makes it a 403, so no token is fetched.
        EXPECT_EQ(Sent("oauth/token"), 0u) << row.name;
    }
}

TEST_F(RequestDeliveryTest, CertificateFailureIsToldBeforeTheRetries) {
    RequestOutcome outcome;
    auto handle = Send(outcome);
    // Unlike -7, which reaches the listener after the last try, this code is told at the first
    // failure, and the request is still tried again.
    kit.network->Fail({u"Curl error", {}, -60});
    EXPECT_EQ(listened, std::vector<int32_t>{-60});
    kit.time.Tick();
    kit.network->Answer(200, "{}");
    EXPECT_EQ(outcome.successes, 1);
}

// ---- The error table ----

TEST_F(RequestDeliveryTest, ErrorTable) {
    // A 406 with an empty error text is a success and its body is the answer; with no error text
    // at all it is a failure. The software update command is tied to pairs of status and text:
    // obsolete_client starts it with 400 but not with 410. Where the command runs, the listener is
    // not told.
    const struct {
        const char* name;
        int status;
        const char* body;
        int successes;
        int32_t code;  // of the failure
        const char* error;
        std::vector<std::string> commands;
        bool listened;
    } rows[] = {
        {"406 empty code", 406, R"({"errors":[{"code":""}],"v":4})", 1, 0, "", {}, false},
        {"406 empty error", 406, R"({"error":"","v":4})", 1, 0, "", {}, false},
        {"406 no error text", 406, R"({"v":4})", 0, 406, "HTTP error", {}, true},
        {"410 outdated_api",
         410,
         R"({"errors":[{"code":"outdated_api"}]})",
         0,
         410,
         "outdated_api",
         {"$css:RunSoftwareUpdateMenu"},
         false},
        {"400 obsolete_client",
         400,
         R"({"error":"obsolete_client"})",
         0,
         400,
         "obsolete_client",
         {"$css:RunSoftwareUpdateMenu"},
         false},
        {"410 obsolete_client", 410, R"({"error":"obsolete_client"})", 0, 410, "obsolete_client", {}, true},
        {"401 wrong case", 401, R"({"error":"Invalid_access_token"})", 0, 401, "Invalid_access_token", {}, true},
    };
    for (const auto& row : rows) {
        listened.clear();
        kit.application->source->calls.clear();
        RequestOutcome outcome;
        auto handle = Send(outcome);
        kit.network->Answer(row.status, row.body);
        EXPECT_EQ(outcome.Calls(), 1) << row.name;
        EXPECT_EQ(outcome.successes, row.successes) << row.name;
        if (row.successes) {
            EXPECT_EQ(outcome.AnswerInt("v"), 4) << row.name;
        }
        EXPECT_EQ(outcome.error.code, row.code) << row.name;
        EXPECT_EQ(outcome.ErrorText(), row.error) << row.name;
        EXPECT_EQ(kit.application->source->calls, row.commands) << row.name;
        EXPECT_EQ(listened.size(), row.listened ? 1u : 0u) << row.name;
        // The wrong-case row is a 401, but its text matches no repair, so neither a token nor a
        // device request may go out.
        EXPECT_EQ(Sent("oauth/token") + Sent("v1/devices"), 0u) << row.name;
    }
}

// The device token with characters that are escaped on the wire.
class DeviceRepairTest : public RequestDeliveryTest {
protected:
    void SetUp() override {
        // The base has to run first, as it creates the service. The token is then stored from JSON
        // shaped like a registration's answer, with no request sent.
        RequestDeliveryTest::SetUp();
        service->StoreDeviceToken(JsonAnswer(R"({"data":{"device_token":"d/1+"}})"));
    }
    tm::shared_ptr<orb::HaldenRequestHandle> SendWithDeviceToken(RequestOutcome& outcome) {
        tm::RequestArguments arguments;
        arguments[tm::CStringA("device_token")] = {service->GetDeviceToken()};
        return Send(outcome, arguments);
    }
};

TEST_F(DeviceRepairTest, RegistersAgainReplacesTheTokenAndSendsAgain) {
    for (const char* code : {"invalid_device_token", "device_authentication_required"}) {
        // The round before left "n=2/" as the token, so the first one is put back for the address
        // check below.
        service->StoreDeviceToken(JsonAnswer(R"({"data":{"device_token":"d/1+"}})"));
        kit.network->sent.clear();
        RequestOutcome outcome;
        auto handle = SendWithDeviceToken(outcome);
        EXPECT_NE(kit.network->sent[0].url.find("device_token=d%2F1%2B"), std::string::npos);
        kit.network->Answer(401, std::string(R"({"errors":[{"code":")") + code + R"("}]})");
        ASSERT_EQ(kit.network->sent.size(), 2u) << code;
        const auto& registration = kit.network->sent[1];
        EXPECT_EQ(registration.method, "POST") << code;
        EXPECT_EQ(registration.url, "https://api.test/v1/devices") << code;
        EXPECT_EQ(registration.body.find("access_token"), std::string::npos) << code;
        // The ampersands on both sides show a whole argument with neighbours, so a longer name or
        // value cannot match by accident.
        EXPECT_NE(registration.body.find("&market=orbtv&"), std::string::npos) << registration.body;
        EXPECT_NE(registration.body.find("&remote_supported=true&"), std::string::npos) << registration.body;
        EXPECT_NE(registration.body.find("&type=stb"), std::string::npos) << registration.body;
        kit.network->Answer(200, R"({"data":{"device_token":"n=2/"}})");
        EXPECT_EQ(Str(service->GetDeviceToken()), "n=2/");
        kit.time.Tick();
        ASSERT_EQ(kit.network->sent.size(), 3u) << code;
        // The same request object is sent again, with the token replaced in its address: "n=2/"
        // arrives as n%3D2%2F.
        EXPECT_EQ(kit.network->sent[2].request, kit.network->sent[0].request);
        EXPECT_NE(kit.network->sent[2].url.find("device_token=n%3D2%2F"), std::string::npos)
            << kit.network->sent[2].url;
        EXPECT_EQ(kit.network->sent[2].url.find("d%2F1"), std::string::npos);
        kit.network->Answer(200, R"({"v":5})");
        EXPECT_EQ(outcome.successes, 1) << code;
        EXPECT_EQ(outcome.failures, 0) << code;
        EXPECT_EQ(outcome.AnswerInt("v"), 5);
    }
}

TEST_F(DeviceRepairTest, FailedRepairEndsTheRequest) {
    // A refused registration passes its own error on to the request; an answer without a token
    // ends it with -1. For a request's own unreadable answer -1 leads to a resend, but here it is
    // final.
    const struct {
        const char* name;
        int status;
        const char* body;
        const char* error;
        int32_t code;
    } rows[] = {
        {"no device token", 200, R"({"data":{}})", "Fail to parse response", -1},
        {"no data", 200, R"({"meta":{}})", "Fail to parse response", -1},
        {"registration refused", 403, R"({"errors":[{"code":"forbidden"}]})", "forbidden", 403},
    };
    for (const auto& row : rows) {
        kit.network->sent.clear();
        RequestOutcome outcome;
        auto handle = SendWithDeviceToken(outcome);
        kit.network->Answer(401, R"({"error":"invalid_device_token"})");
        kit.network->Answer(row.status, row.body);
        kit.time.Run(100);
        EXPECT_EQ(outcome.failures, 1) << row.name;
        EXPECT_EQ(outcome.successes, 0) << row.name;
        EXPECT_EQ(outcome.ErrorText(), row.error) << row.name;
        EXPECT_EQ(outcome.error.code, row.code) << row.name;
        EXPECT_EQ(kit.network->sent.size(), 2u) << row.name;  // no resend
        EXPECT_TRUE(kit.network->pending.empty()) << row.name;
    }
}

TEST_F(DeviceRepairTest, AtMostTwoRepairsPerRequest) {
    RequestOutcome outcome;
    auto handle = SendWithDeviceToken(outcome);
    for (int repair = 1; repair <= 2; ++repair) {
        kit.network->Answer(401, R"({"error":"invalid_device_token"})");
        kit.network->Answer(200, R"({"data":{"device_token":"d)" + std::to_string(repair) + R"("}})");
        kit.time.Run(2000);  // a resend after a repair waits like a retry: 0 ms, then 2000 ms
    }
    ASSERT_EQ(kit.network->sent.size(), 5u);  // request, registration, request, registration, request
    // The third 401 would call for another repair, but the limit is used up, so the request fails
    // with the server's own error and no registration follows.
    kit.network->Answer(401, R"({"error":"invalid_device_token"})");
    EXPECT_EQ(kit.network->sent.size(), 5u);
    EXPECT_EQ(outcome.failures, 1);
    EXPECT_EQ(outcome.ErrorText(), "invalid_device_token");
    EXPECT_EQ(outcome.error.code, 401);
}

// ---- Replacing an argument ----

TEST(ReplaceArgumentTest, WholeEscapedArgumentsInTheAddressAndAPostBody) {
    tm::HttpOptions http;
    // The old value is matched in its escaped form and as a whole argument. For "a+b/=" the match
    // is access_token=a%2Bb%2F%3D, and "c d" goes in as c%20d. Neither my_access_token=ab nor
    // access_token=abc matches "ab". An empty old value matches an argument with nothing after the
    // equals sign. The body is rewritten for a POST and left alone for a GET.
    const struct {
        const char* name;
        tm::shared_ptr<tm::NetworkOptions> options;
        const char* body;  // option 16 before
        const char* url;
        const char* oldValue;
        const char* newValue;
        const char* urlAfter;
        const char* bodyAfter;
    } rows[] = {
        {"query", http.GetOptionsForGet(), nullptr, "https://s/x?access_token=a%2Bb%2F%3D&k=1", "a+b/=", "c d",
         "https://s/x?access_token=c%20d&k=1", nullptr},
        {"only whole arguments", http.GetOptionsForGet(), nullptr,
         "https://s/x?my_access_token=ab&access_token=abc&access_token=ab", "ab", "N",
         "https://s/x?my_access_token=ab&access_token=abc&access_token=N", nullptr},
        {"raw form not replaced", http.GetOptionsForGet(), nullptr, "https://s/x?access_token=a+b", "a+b", "N",
         "https://s/x?access_token=a+b", nullptr},
        {"empty old value", http.GetOptionsForGet(), nullptr, "https://s/x?access_token=t&access_token=", "", "N",
         "https://s/x?access_token=t&access_token=N", nullptr},
        {"post body", http.GetOptionsForPost(), "a=1&access_token=o%2B&b=2", "https://s/x", "o+", "n/", "https://s/x",
         "a=1&access_token=n%2F&b=2"},
        {"body of a GET stays", http.GetOptionsForGet(), "access_token=o", "https://s/x", "o", "n", "https://s/x",
         "access_token=o"},
    };
    for (const auto& row : rows) {
        // Works on a copy, so the body set for one row does not end up in the set HttpOptions gave
        // out.
        tm::shared_ptr<tm::NetworkOptions> options = row.options->Clone();
        if (row.body) options->Set(tm::OptBody, tm::CStringA(row.body));
        // Points to the very set the request is given, so the last check sees any write to it; the
        // request has to change a copy of its own.
        const tm::shared_ptr<tm::NetworkOptions> before = options;
        tm::shared_ptr<orb::HaldenRequestImpl> request(
            new orb::HaldenRequestImpl(nullptr, nullptr, row.url, nullptr, nullptr, options, nullptr));
        request->ReplaceArgument("access_token", row.oldValue, row.newValue);
        EXPECT_EQ(Str(request->GetUrl()), row.urlAfter) << row.name;
        const tm::CStringA* body = request->GetOptions()->FindString(tm::OptBody);
        EXPECT_EQ(body ? Str(*body) : "", row.bodyAfter ? row.bodyAfter : "") << row.name;
        // The set it was built with is never written.
        const tm::CStringA* original = before->FindString(tm::OptBody);
        EXPECT_EQ(original ? Str(*original) : "", row.body ? row.body : "") << row.name;
    }
}

TEST_F(RequestDeliveryTest, EveryRequestOfTheServiceIsTheBackEndsKind) {
    // Its own sets, and a request that brings none, take the back end's slots and limits.
    for (const auto* options : {&service->GetOptionsForGet(), &service->GetOptionsForPost(), &service->GetOptionsForPut(),
                                &service->GetOptionsForDelete(), &service->GetOptionsForPatch()})
        EXPECT_EQ(tm::GetRequestKind(**options), tm::RequestKind::BackEnd);
    RequestOutcome outcome;
    tm::RequestArguments arguments;
    // With null options the service has to supply a set that carries the back end's kind.
    auto handle = service->SetCommonRequestArgumentsWithToken("v1/y", arguments, nullptr, outcome.Success(),
                                                              outcome.Failure(), false, "");
    ASSERT_TRUE(handle);
    EXPECT_EQ(tm::GetRequestKind(*kit.network->sent.back().request->GetOptions()), tm::RequestKind::BackEnd);
}

TEST(RetryableTest, Codes) {
    tm::shared_ptr<orb::OrbNetworkRequestImpl> request(
        new orb::OrbNetworkRequestImpl(nullptr, nullptr, "https://s", nullptr, nullptr, nullptr));
    // 429 and the codes tried from 500 up are retried, as are -60 and -1. The second list holds
    // the nearest neighbours 428, 430 and 499, and also -63, the code of an answer that is too
    // large.
    for (const int32_t code : {-60, -1, 429, 500, 599, 1000}) EXPECT_TRUE(request->IsRetryable({{}, {}, code})) << code;
    for (const int32_t code : {0, 200, 400, 404, 418, 428, 430, 499, -63})
        EXPECT_FALSE(request->IsRetryable({{}, {}, code})) << code;
}

}  // namespace
}  // namespace mirel
