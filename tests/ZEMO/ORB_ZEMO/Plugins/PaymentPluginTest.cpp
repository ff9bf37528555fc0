// The payment plug-in in the application: the payment page and the commands
// that act only on it, the status polled through the back end's template until
// it is final, failed and malformed answers, unsafe ids, a pending repeat that
// is cancelled, a skin without the template, and one payment answered by the
// loopback server.

#include "Core/DispatchQueue.h"
#include "DataProvider/Future.h"
#include "Engine/Menus/MenuInfo.h"
#include "Engine/Menus/MenuStack.h"
#include "ORB_ZEMO/Plugins/PaymentPlugin.h"
#include "Periphery/NetworkManager.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/LogFolderEnvironment.h"
#include "TestSupport/LoopbackServer.h"
#include "TestSupport/NetworkPump.h"
#include "ZEMO/ORB_ZEMO/WebPageKit.h"

#include <chrono>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace mirel::zemo {
namespace {

using tm::shared_ptr;
using web_kit::Lines;
using zemo_kit::Text;

// Drives the payment plug-in through text commands and checks what it sends, logs, records and
// fires. One command opens the payment page, and the dispatch queue then brings the browser's word
// on it; another asks for the status, and the answer either schedules a repeat or ends the payment
// with an event. The fixture collects both events and by default uses a recording network and a
// hand-stepped clock, so a request stays open until the test answers it. The HTTP test at the end
// swaps in a real network manager and a local server.
const ::testing::Environment* const g_LogFolder = ::testing::AddGlobalTestEnvironment(new LogFolderEnvironment);

// The uniform and the parameter share one placeholder name, which is how the payment id reaches
// the request path: "p-7" gives v1/payments/p-7.json.
constexpr const char* kTemplates = R"(<Requests>
  <WebServiceRequest Name="PaymentStatusRequest" RequestId="v1/payments/{payment_id}.json" MessageType="get">
    <Native><Parameter Name="placeholder:{payment_id}" Value=""/></Native>
    <Uniform Name="payment_id" Value="" Dst="placeholder:{payment_id}"/>
  </WebServiceRequest>
</Requests>)";

// Puts a successful record of another payment first, so code that took the first record instead of
// matching the id would report success in every test.
std::string Answer(const std::string& record) { return R"({"data":[{"id":"other","status":"success"},)" + record + "]}"; }
std::string Status(const char* status) { return Answer(std::string(R"({"id":"p-7","status":")") + status + "\"}"); }

// The lines the plug-in logs, in order.
Lines PaymentLines(const LogCapture& log) {
    Lines lines;
    // A match at position 0 means the line starts with the prefix; warnings and unrelated lines
    // drop out, so whole sequences can be compared.
    for (const std::string& line : log.Lines())
        if (line.rfind("I: payment", 0) == 0 || line.rfind("I: close", 0) == 0 || line.rfind("I: open", 0) == 0)
            lines.push_back(line);
    return lines;
}

// Holds the application, the events it fired and a plain pointer to its payment plug-in. Tests
// read the outcome from the fired events, the requests sent and the current payment record.
class PaymentTest : public ::testing::Test {
protected:
    explicit PaymentTest(const tm::shared_ptr<tm::NetworkManager>& network = nullptr,
                         const std::string& server = "https://api.test")
        : env(kTemplates, network, server) {
        // The name is captured by value because the loop variable is gone when the event fires;
        // the literal it points to lives on.
        for (const char* name : {"OnPaymentSuccess", "OnPaymentError"})
            events.push_back(tm::SubscribeEvent(
                static_cast<tm::DataSource*>(env.app.get()),
                tm::MakeStaticFunction<void, shared_ptr<tm::SceneDataProvider>>(
                    [this, name](shared_ptr<tm::SceneDataProvider>) { fired.push_back(name); }),
                name));
        // The application's list owns the plug-in. The pointer stays null if no entry has this
        // type, which the first test asserts against.
        for (const auto& plugin : env.app->GetPlugins())
            if (auto* payment = dynamic_cast<PaymentPlugin*>(plugin.get())) this->plugin = payment;
    }

    // The payment page, handed on to the browser (the word comes through the queue).
    void OpenPage() {
        env.Call("WebPayment:https://pay.test/checkout");
        // Without this step the plug-in would still be waiting for the page and would hold back a
        // status request.
        tm::DispatchQueue::GetCurrent()->Process();
    }
    // Runs the queue until the browser's word on the page came: an event fired
    // or no watch waits any more.
    void AwaitPageWord() {
        // Uses real time, not the test clock, since the browser's word comes from outside the
        // test. On timeout the loop just ends and the caller's expectations report the failure.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (fired.empty() && plugin->IsWaitingForPage() && std::chrono::steady_clock::now() < deadline) {
            tm::DispatchQueue::GetCurrent()->Process();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    RecordingNetworkManager& Network() { return *env.kit.network; }
    // Counts over the whole test, so tests that loop over cases compare with a count taken at the
    // start of the round.
    size_t Sent() { return Network().sent.size(); }
    std::string StatusOfRecord() {
        const shared_ptr<tm::SceneDataProvider> record = env.app->GetItem("CurrentPaymentProvider");
        tm::CStringA status("<none>");
        if (record) record->GetStringId("status", status);
        return record ? Text(status) : "<no record>";
    }

    // Declared first, so the application exists before the constructor subscribes to it and
    // outlives the futures below.
    web_kit::WebPageApp env;
    std::vector<shared_ptr<tm::Future>> events;
    Lines fired;
    PaymentPlugin* plugin = nullptr;
};

TEST_F(PaymentTest, ThePaymentPageOpensOnceAndTheCommandsActOnlyOnIt) {
    ASSERT_TRUE(plugin);
    LogCapture log;
    // The token in the query must reach the log only as "***"; both the masked line and the
    // absence of the value are checked below.
    env.Call("WebPayment:https://pay.test/checkout?session_token=s3cret");
    const shared_ptr<tm::Menu> page = env.app->GetTopMenu();
    ASSERT_TRUE(page);
    EXPECT_EQ(Text(page->GetTypeName()), "WebPayment");
    EXPECT_EQ(Text(page->GetSource()), "WebPayment.xml");
    // A second open command with another address leaves the first page in place and logs no
    // further "open" line.
    env.Call("WebPayment:https://pay.test/other");
    EXPECT_EQ(env.app->GetTopMenu(), page);
    EXPECT_EQ(PaymentLines(log), Lines{"I: open web payment: https://pay.test/checkout?session_token=***"});
    EXPECT_FALSE(log.ContainsText("s3cret"));

    // Another menu on top: the page's commands do nothing.
    shared_ptr<tm::Menu> dialog(new tm::Menu("PlainDialog.xml"));
    ASSERT_TRUE(dialog->PushDialog(nullptr));
    env.Call("WebPaymentResetOnBack");
    env.Call("WebPaymentClose");
    EXPECT_EQ(env.app->GetTopMenu(), dialog);
    // The handler is still set, so the reset did not reach past the dialog to the page below it.
    EXPECT_TRUE(page->GetMenuInfo()->m_OnBack);
    env.app->CloseTop();

    env.Call("WebPaymentResetOnBack");
    EXPECT_FALSE(page->GetMenuInfo()->m_OnBack);
    env.Call("WebPaymentClose");
    EXPECT_EQ(env.TopType(), "");
    // The log has run since the start of the test, so a count of one also shows that the close
    // command given under the dialog logged nothing.
    EXPECT_EQ(log.Count("I: close web payment"), 1u);

    // Only web pages open.
    env.Call("WebPayment:javascript:pay()");
    EXPECT_EQ(env.TopType(), "");
    EXPECT_EQ(log.Count("W: WebViewMenu: not an http or https address, not opened: javascript:pay()"), 1u);
}

TEST_F(PaymentTest, PendingTwiceThenSuccessPollsThreeSecondsApartAndClosesThePage) {
    OpenPage();
    LogCapture log;
    env.Call("PaymentStatusPending:p-7");
    ASSERT_EQ(Sent(), 1u);
    EXPECT_EQ(Network().sent[0].url.rfind("https://api.test/v1/payments/p-7.json", 0), 0u) << Network().sent[0].url;
    Network().Answer(200, Status("pending"));
    // Checks the edge of the interval: nothing is sent after 2999 ms, and the second request goes
    // at 3000.
    env.kit.time.Advance(2999);
    EXPECT_EQ(Sent(), 1u);
    env.kit.time.Advance(1);
    ASSERT_EQ(Sent(), 2u);
    Network().Answer(200, Status("pending"));
    env.kit.time.Advance(3000);
    ASSERT_EQ(Sent(), 3u);
    EXPECT_EQ(env.TopType(), "WebPayment");
    EXPECT_TRUE(fired.empty());

    Network().Answer(200, Status("success"));
    EXPECT_EQ(env.TopType(), "");
    EXPECT_EQ(fired, Lines{"OnPaymentSuccess"});
    EXPECT_EQ(StatusOfRecord(), "success");
    // Ten more intervals pass without a request, so the final status left no repeat behind.
    env.kit.time.Advance(30000);
    EXPECT_EQ(Sent(), 3u);
    // Each poll logs its request and its answer; the payment is closed before the web page is.
    EXPECT_EQ(PaymentLines(log), (Lines{"I: payment status pending: id = p-7",
                                        "I: payment status response: id = p-7, status = pending",
                                        "I: payment status pending: id = p-7",
                                        "I: payment status response: id = p-7, status = pending",
                                        "I: payment status pending: id = p-7",
                                        "I: payment status response: id = p-7, status = success",
                                        "I: close payment: id = p-7, status = success", "I: close web payment"}));
}

TEST_F(PaymentTest, ErrorsFailuresAndRecordsWithoutStatusEndInTheErrorEvent) {
    // The order of the rows matters because the record carries over between rounds. The failed
    // request leaves it as it was, here absent; the error answer sets it; an answer without p-7
    // removes it. In the last row the log says "error" while the record itself still has no
    // status.
    const struct {
        const char* name;
        int code;
        std::string body;
        const char* closeLine;
        const char* record;
    } cases[] = {
        // First: a failure keeps the last record, and there is none yet.
        {"failed request", 404, "{}", "I: close payment with error: id = p-7, status = ", "<no record>"},
        {"error", 200, Status("error"), "I: close payment with error: id = p-7, status = error", "error"},
        {"no record of the payment", 200, Answer(R"({"id":"p-8","status":"success"})"),
         "I: close payment with error: id = p-7, status = ", "<no record>"},
        {"record without status", 200, Answer(R"({"id":"p-7"})"), "I: close payment with error: id = p-7, status = error",
         "<none>"},
    };
    for (const auto& row : cases) {
        // The round before closed its page, so each round needs a new one.
        OpenPage();
        fired.clear();
        const size_t before = Sent();
        LogCapture log;
        env.Call("PaymentStatusPending:p-7");
        ASSERT_EQ(Sent(), before + 1) << row.name;
        Network().Answer(row.code, row.body);
        EXPECT_EQ(fired, Lines{"OnPaymentError"}) << row.name;
        EXPECT_EQ(log.Count(row.closeLine), 1u) << row.name << "\n" << log.Text();
        EXPECT_EQ(env.TopType(), "") << row.name;
        EXPECT_EQ(StatusOfRecord(), row.record) << row.name;
        // Two full intervals, enough to show that an error is not polled again.
        env.kit.time.Advance(6000);
        EXPECT_EQ(Sent(), before + 1) << row.name;
    }
}

TEST_F(PaymentTest, IdsThatCouldChangeTheRequestNameEndInErrorWithoutARequest) {
    // Brackets, colons, blanks and an empty id are refused before a request is made. The log line
    // shows an empty id, so the refused text is not repeated there.
    for (const char* id : {"a)b", "a:b", "7 8", "(x)", ""}) {
        fired.clear();
        LogCapture log;
        env.Call(std::string("PaymentStatusPending:") + id);
        EXPECT_EQ(Sent(), 0u) << id;
        EXPECT_EQ(fired, Lines{"OnPaymentError"}) << id;
        EXPECT_EQ(log.Count("I: close payment with error: id = , status = "), 1u) << id;
    }
}

TEST_F(PaymentTest, ClosePaymentCancelsThePendingRepeatAndTheRecordStays) {
    env.Call("PaymentStatusPending:p-7");
    Network().Answer(200, Status("pending"));
    // The pending answer has scheduled a repeat; this is the state that the close command has to
    // undo.
    EXPECT_TRUE(plugin->IsPolling());
    LogCapture log;
    env.Call("ClosePayment");
    EXPECT_FALSE(plugin->IsPolling());
    env.kit.time.Advance(9000);
    EXPECT_EQ(Sent(), 1u);
    // Closing by command ends the watch without a success or error event, unlike a final status.
    EXPECT_TRUE(fired.empty());
    EXPECT_EQ(log.Count("I: close payment: id = p-7, status = pending"), 1u);
    EXPECT_EQ(StatusOfRecord(), "pending");
}

// The watch of a payment waits while its page opens: the status request goes
// only once the browser has the page, and a status asked for before is not
// taken.
TEST_F(PaymentTest, TheWatchStartsOnceThePageIsOpen) {
    env.Call("PaymentStatusPending:p-7");  // no page yet: asked at once
    ASSERT_EQ(Sent(), 1u);
    // Opening the page puts the running watch on hold, so the answer to the earlier request no
    // longer counts, even if it says "success".
    env.Call("WebPayment:https://pay.test/checkout");
    EXPECT_TRUE(plugin->IsWaitingForPage());
    Network().Answer(200, Status("success"));  // came while the page opens
    EXPECT_TRUE(fired.empty());
    LogCapture log;
    tm::DispatchQueue::GetCurrent()->Process();
    EXPECT_FALSE(plugin->IsWaitingForPage());
    // One request from before the page and a new one sent when the page was reported open; the
    // answer to the new one decides.
    ASSERT_EQ(Sent(), 2u);
    EXPECT_EQ(log.Count("I: payment page opened: id = p-7"), 1u) << log.Text();
    Network().Answer(200, Status("success"));
    EXPECT_EQ(fired, Lines{"OnPaymentSuccess"});
}

// A payment page the browser could not open ends the payment as failed,
// whether the status was asked for before the page or after it, and even when
// that status said "success" at once: no request after the page, no record,
// "OnPaymentError" once, and the page stays with its message until Back.
TEST_F(PaymentTest, APaymentWhosePageNeverOpenedIsNeverPaid) {
    // The opener is a command that fails, so the browser's word on the page is a refusal.
    env.app->GetBrowserService()->SetOpener("false");
    for (const bool askedFirst : {true, false}) {
        SCOPED_TRACE(askedFirst ? "status asked before the page" : "status asked after the page");
        fired.clear();
        const size_t before = Sent();
        if (askedFirst) env.Call("PaymentStatusPending:p-7");
        env.Call("WebPayment:https://pay.test/checkout");
        if (askedFirst)
            Network().Answer(200, Status("success"));
        else
            env.Call("PaymentStatusPending:p-7");
        // Asked first, the request had already gone; asked after the page, it is held back until
        // the browser's word and so is not sent.
        EXPECT_EQ(Sent(), before + (askedFirst ? 1u : 0u));
        EXPECT_TRUE(fired.empty());
        // Starts here so that the log covers just what the browser's word sets off.
        LogCapture log;
        AwaitPageWord();
        EXPECT_EQ(fired, Lines{"OnPaymentError"});
        EXPECT_EQ(log.Count("I: payment page not opened: id = p-7"), 1u) << log.Text();
        EXPECT_FALSE(plugin->IsPolling());
        // The "success" answered in the first round must not survive as a record.
        EXPECT_EQ(StatusOfRecord(), "<no record>");
        EXPECT_EQ(env.TopType(), "WebPayment");
        EXPECT_EQ(Network().pending.size(), 0u);
        // Asked again (Screens coming back), it stays failed without a request.
        env.Call("PaymentStatusPending:p-7");
        env.kit.time.Advance(9000);
        EXPECT_EQ(Sent(), before + (askedFirst ? 1u : 0u));
        EXPECT_EQ(fired, (Lines{"OnPaymentError", "OnPaymentError"}));
        // The failed page is still open and would keep the next round's page from opening.
        env.app->CloseTop();
    }
}

TEST_F(PaymentTest, WithoutTheTemplateOnlyTheLogAndTheDroppedRepeatRemain) {
    // Leaves a repeat waiting for p-7, so that the test can see it dropped.
    env.Call("PaymentStatusPending:p-7");
    Network().Answer(200, Status("pending"));
    env.kit.skin.folder.Write("halden_requests.xml", "<Requests/>");
    env.app->GetTVService()->ReloadRequestTemplates();
    LogCapture log;
    // The command is logged, but with no template no request can be made. The waiting repeat goes
    // too, no event fires, and the payment id remains that of the last request sent.
    env.Call("PaymentStatusPending:p-9");
    EXPECT_EQ(PaymentLines(log), Lines{"I: payment status pending: id = p-9"});
    EXPECT_FALSE(plugin->IsPolling());
    env.kit.time.Advance(9000);
    EXPECT_EQ(Sent(), 1u);
    EXPECT_TRUE(fired.empty());
    EXPECT_EQ(Text(plugin->GetPaymentId()), "p-7");
}

// The real HTTP manager and the loopback server, made before the application.
struct HttpParts {
    LoopbackServer server;
    tm::shared_ptr<tm::CurlManager> manager{new tm::CurlManager()};
};

// The parts are a base class, not members, because bases are built in the order written: the
// server's address and the manager must exist when the payment fixture's constructor receives
// them. They are also destroyed after the application.
class PaymentOverHttpTest : protected HttpParts, public PaymentTest {
protected:
    PaymentOverHttpTest() : PaymentTest(manager, server.Url("/script")) {}
};

TEST_F(PaymentOverHttpTest, TheStatusRequestGoesThroughTheTemplateToTheServer) {
    server.Script("v1/payments/p-7.json", {{200, Status("pending")}, {200, Status("success")}});
    OpenPage();
    env.Call("PaymentStatusPending:p-7");
    // Real traffic runs until the first answer has scheduled a repeat; the three seconds are then
    // stepped on the test clock, without a real wait.
    ASSERT_TRUE(PumpUntil(*manager, [&] { return plugin->IsPolling(); }, env.kit.time.timers.get()));
    env.kit.time.Advance(3000);
    ASSERT_TRUE(PumpUntil(*manager, [&] { return !fired.empty(); }, env.kit.time.timers.get()));
    EXPECT_EQ(fired, Lines{"OnPaymentSuccess"});
    EXPECT_EQ(env.TopType(), "");
    Lines paths;
    for (const SeenRequest& seen : server.Seen()) paths.push_back(seen.method + " " + seen.path);
    // The server's base path stays in front of the template's path, and two requests match the two
    // scripted answers.
    EXPECT_EQ(paths, (Lines{"GET /script/v1/payments/p-7.json", "GET /script/v1/payments/p-7.json"}));
    ASSERT_TRUE(PumpUntilIdle(*manager, env.kit.time.timers.get()));
}

}  // namespace
}  // namespace mirel::zemo
