// Fault switches through the C++ interface and the control route: each acts
// on exactly the requests it names, then clears. The request log and its
// printed form.

#include "StandInTestKit.h"

#include <arpa/inet.h>
#include <chrono>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace mirel::standin {
namespace {

// Starts each test with a running server that prints its log into this class, and with a signed-in
// token. Tests arm a switch, through the server object or a control route, then send requests and
// check that the switch acts as often as armed and that the next answer is normal again.
class FaultSwitchesTest : public StandInTest {
protected:
    void SetUp() override {
        StandInTest::SetUp();
        // The callback runs on the server's threads while the test reads the same list, hence the
        // lock on both sides.
        StartServer({.log = [this](const std::string& line) {
            std::lock_guard<std::mutex> lock(printedMutex);
            printed.push_back(line);
        }});
        // Needs the running server, so it comes after StartServer. This sign-in is itself a
        // request, which is why tests that count log entries call ClearRequests first.
        token = SignIn();
    }

    // The server's threads print into members of this class: stop them first.
    void TearDown() override { server.reset(); }

    // The usual probe of this file: a request that answers 200 when no switch is in the way. It
    // sends whatever token holds at that moment.
    Answer Channels() { return Get("/v1/channels.json", {{"access_token", token}}); }

    // A test that expires the tokens and wants to go on must sign in again and store the result
    // here, as Channels reads this member.
    std::string token;
    std::mutex printedMutex;
    // Filled by the server's threads under printedMutex. It is destroyed before the base class's
    // members, so the server has to be stopped in TearDown while this list still exists.
    std::vector<std::string> printed;
};

TEST_F(FaultSwitchesTest, StatusFaultsActOnTheNamedRequestsOnly) {
    // An empty code lets the server choose the one that belongs to the status, such as
    // too_many_requests for 429. A code that is given comes back unchanged, so that the four 401
    // rows can be told apart.
    const struct {
        int status;
        const char* code;
        const char* expected;
    } rows[] = {
        {500, "", "internal_server_error"},
        {429, "", "too_many_requests"},
        {410, "outdated_api", "outdated_api"},
        {400, "obsolete_client", "obsolete_client"},
        {401, "invalid_access_token", "invalid_access_token"},
        {401, "user_authentication_required", "user_authentication_required"},
        {401, "invalid_device_token", "invalid_device_token"},
        {401, "device_authentication_required", "device_authentication_required"},
        {406, "", "not_acceptable"},
    };
    for (const auto& row : rows) {
        // Armed for two requests. The request to another path must not use one up, the next two to
        // this path fail, and the one after them succeeds, which also leaves nothing armed for the
        // next row.
        server->FailNext("v1/channels.json", row.status, row.code, 2);
        EXPECT_EQ(Get("/v1/networks.json").status, 200) << row.status;  // another path is left alone
        for (int i = 0; i < 2; ++i) {
            const Answer failed = Channels();
            EXPECT_EQ(failed.status, row.status);
            EXPECT_EQ(failed.ErrorCode(), row.expected);
            // The status stands in the body as well as in the HTTP header, and both have to agree.
            EXPECT_EQ(failed.json["meta"]["status"], row.status);
        }
        EXPECT_EQ(Channels().status, 200) << row.status << " " << row.code;
    }
}

TEST_F(FaultSwitchesTest, AStarNamesEveryPathWithItsPrefix) {
    // The count of 2 is shared by all paths under the prefix: the list uses one, the single event
    // the other, and the third request is answered normally.
    server->FailNext("v2/epg/*", 503, "", 2);
    EXPECT_EQ(Get("/v2/epg/program_events.json", {{"channel_id", "101"}, {"pivot_date", "2024-05-01"}}).status, 503);
    EXPECT_EQ(Get("/v2/epg/program_events/101-20240501-0.json").status, 503);
    EXPECT_EQ(Get("/v2/epg/program_events/101-20240501-0.json").status, 200);
}

TEST_F(FaultSwitchesTest, BodyAndConnectionFaults) {
    server->HtmlNext("v1/channels.json", 502);
    const Answer html = Channels();
    EXPECT_EQ(html.status, 502);
    EXPECT_TRUE(html.body.starts_with("<html")) << html.body;
    EXPECT_EQ(html.contentType, "text/html");

    // The normal answer, kept for the comparisons below. They rely on the server giving the same
    // bytes each time for this request.
    const std::string whole = Channels().body;
    server->TruncateNext("v1/channels.json");
    const Answer truncated = Channels();
    EXPECT_EQ(truncated.status, 200);
    // The cut comes at half the length, rounded down: 1001 bytes would leave 500. The status stays
    // 200, so only the body tells the client that something is wrong.
    EXPECT_EQ(truncated.body, whole.substr(0, whole.size() / 2));
    // Half a document does not parse, and Answer then holds a null json.
    EXPECT_TRUE(truncated.json.is_null());

    // Corrupt: the first half whole, every 97th byte of the second inverted.
    ASSERT_EQ(Post("/standin/faults", {{"path", "v1/channels.json"}, {"kind", "corrupt"}}).status, 200);
    const Answer corrupt = Channels();
    EXPECT_EQ(corrupt.status, 200);
    ASSERT_EQ(corrupt.body.size(), whole.size());
    for (size_t i = 0; i < whole.size(); ++i) {
        // With a body of 1000 bytes, numbers 500, 597, 694 and so on are inverted. The length
        // stays the same, so a client cannot notice the damage by counting bytes.
        const bool inverted = i >= whole.size() / 2 && (i - whole.size() / 2) % 97 == 0;
        // The ~ operator works on int, so the result is cast back to char before it is compared.
        ASSERT_EQ(corrupt.body[i], inverted ? char(~whole[i]) : whole[i]) << i;
    }
    EXPECT_EQ(Channels().body, whole);

    server->DropNext("v1/channels.json");
    const httplib::Result dropped = client->Get(("/v1/channels.json?access_token=" + token).c_str());
    // The result is empty when the connection closes without an answer. The message reads
    // dropped->status only if the check fails, that is, when there is an answer to read.
    EXPECT_FALSE(dropped) << "an answer came: " << dropped->status;
    EXPECT_EQ(Channels().status, 200);

    // A delay longer than the client waits: the client gives up, the next request is answered.
    server->DelayNext("v1/channels.json", 5000);
    // The arguments are seconds and microseconds, so this is 300 ms against a delay of 5000 ms.
    // The client is shared with Channels, so the longer timeout must be set again before the next
    // normal request.
    client->set_read_timeout(0, 300000);
    EXPECT_FALSE(client->Get(("/v1/channels.json?access_token=" + token).c_str()));
    client->set_read_timeout(20, 0);
    EXPECT_EQ(Channels().status, 200);
}

// Answers without bound: a drip of the normal answer, an oversized answer
// announced or chunked. The client lets go when it has seen enough.
TEST_F(FaultSwitchesTest, AnswersWithoutBoundDripOrOverflow) {
    // The raw client is used here because the test has to see headers and pieces as they arrive
    // and stop in the middle, which Get does not offer.
    const std::string path = "/v1/channels.json?access_token=" + token;
    const std::string whole = Channels().body;
    ASSERT_EQ(Post("/standin/faults", {{"path", "v1/channels.json"}, {"kind", "drip"}, {"every_ms", "30"}}).status, 200);
    std::string dripped;
    std::vector<std::chrono::steady_clock::time_point> arrivals;
    std::string encoding;
    client->Get(
        path.c_str(),
        [&](const httplib::Response& response) {
            encoding = response.get_header_value("Transfer-Encoding");
            return true;
        },
        [&](const char* data, size_t length) {
            dripped.append(data, length);
            arrivals.push_back(std::chrono::steady_clock::now());
            // Returning false makes the client drop the connection, here after the fourth byte.
            // Without it the test would wait for the whole answer at 30 ms a byte.
            return dripped.size() < 4;
        });
    EXPECT_EQ(encoding, "chunked");
    EXPECT_EQ(dripped, whole.substr(0, 4));  // one byte a chunk, of the normal answer
    // Four arrivals for four bytes: each chunk carried just one.
    ASSERT_EQ(arrivals.size(), 4u);
    // From the second byte to the fourth there are two gaps of 30 ms, about 60 ms in all; 50
    // leaves room for uneven timing. The first gap is left out.
    EXPECT_GE(arrivals[3] - arrivals[1], std::chrono::milliseconds(50));
    EXPECT_EQ(Channels().body, whole);  // used up

    // The length is announced in full, but the client stops once it has 65536 bytes, so the 100
    // million are not all sent through the test.
    server->OversizeNext("v1/channels.json", 100000000);
    std::string length;
    size_t received = 0;
    client->Get(
        path.c_str(),
        [&](const httplib::Response& response) {
            length = response.get_header_value("Content-Length");
            return true;
        },
        [&](const char*, size_t n) {
            received += n;
            return received < 65536;
        });
    EXPECT_EQ(length, "100000000");
    EXPECT_GE(received, 65536u);
    // Fewer bytes than announced: the client did let go early and did not read to the end.
    EXPECT_LT(received, 100000000u);

    // The third argument selects chunked sending without a Content-Length, so the client cannot
    // know the size beforehand. This answer is small enough to be read whole: 200000 zero bytes.
    server->OversizeNext("v1/channels.json", 200000, true);
    const httplib::Result chunked = client->Get(path.c_str());
    ASSERT_TRUE(chunked);
    EXPECT_EQ(chunked->body, std::string(200000, '\0'));
    EXPECT_FALSE(chunked->has_header("Content-Length"));
    EXPECT_EQ(Channels().body, whole);

    // Zero is refused for both the interval and the size, and chunked does not take 2. The path
    // "x" is one that no test requests.
    for (const Args& bad : std::vector<Args>{{{"path", "x"}, {"kind", "drip"}, {"every_ms", "0"}},
                                             {{"path", "x"}, {"kind", "oversize"}, {"size", "0"}},
                                             {{"path", "x"}, {"kind", "oversize"}, {"chunked", "2"}}})
        EXPECT_EQ(Post("/standin/faults", bad).status, 400) << Query(bad);
    std::vector<std::string> acted;
    for (const LoggedRequest& request : server->Requests())
        if (!request.fault.empty()) acted.push_back(request.fault.substr(0, request.fault.find(' ')));
    // One entry for each fault that acted, even where the client broke off. The refused forms
    // above armed nothing and so do not appear.
    EXPECT_EQ(acted, (std::vector<std::string>{"drip", "oversize", "oversize"}));
}

TEST_F(FaultSwitchesTest, AnyFaultWaitsItsDelayFirst) {
    // A status after 5 s: a client that waits 300 ms has no answer yet; the fault is used up.
    ASSERT_EQ(Post("/standin/faults", {{"path", "v1/channels.json"}, {"status", "503"}, {"delay_ms", "5000"}}).status,
              200);
    client->set_read_timeout(0, 300000);
    EXPECT_FALSE(client->Get(("/v1/channels.json?access_token=" + token).c_str()));
    client->set_read_timeout(20, 0);
    // The fault counts as used from the moment it takes a request, not when its answer goes out,
    // so the request after the abandoned one is answered normally.
    EXPECT_EQ(Channels().status, 200);
    // Filled by position: path, count 1, kind, status 503, two empty fields, then the delay of 50.
    // A change in the order of Fault's fields would shift these values, so this line must follow
    // it.
    server->AddFault(Fault{"v1/channels.json", 1, FaultKind::Status, 503, {}, {}, 50});
    EXPECT_EQ(Channels().status, 503);
    EXPECT_EQ(Channels().status, 200);
}

TEST_F(FaultSwitchesTest, SettledPaymentsAnswerTheirLastStatusUntilCleared) {
    ASSERT_EQ(Post("/standin/payments/settle").status, 200);
    // Read twice, since without the switch the first reading would be "pending", as the check
    // after ClearFaults shows.
    for (int i = 0; i < 2; ++i) EXPECT_EQ(Get("/v1/payments/demo-pay-1.json").json["data"][0]["status"], "success");
    // The answers given meanwhile did not move the payment on.
    server->ClearFaults();
    for (const char* status : {"pending", "success"})
        EXPECT_EQ(Get("/v1/payments/demo-pay-1.json").json["data"][0]["status"], status);
    // The same switch as the control route above, this time through the C++ interface.
    server->SettlePayments();
    EXPECT_EQ(Get("/v1/payments/demo-pay-1.json").json["data"][0]["status"], "success");
}

TEST_F(FaultSwitchesTest, PaginationFaults) {
    server->PageFaultNext("v1/channels.json", FaultKind::PageCountZero);
    const Answer empty = Get("/v1/channels.json", {{"access_token", token}, {"page[limit]", "5"}});
    EXPECT_EQ(empty.json["data"].size(), 0u);
    // The total still says 12 while the page is empty, so a client that reads on until it has all
    // items would never get there.
    EXPECT_EQ(empty.json["meta"]["pagination"], (Json{{"offset", 0}, {"count", 0}, {"total", 12}}));

    server->PageFaultNext("v1/blackouts.json", FaultKind::PageNoTotal);
    // This request goes to a paged path other than the named one, so it keeps its total and the
    // fault stays armed for the blackouts.
    EXPECT_EQ(Channels().json["meta"]["pagination"]["total"], 12);  // not the named path
    const Answer noTotal = Get("/v1/blackouts.json", {{"access_token", token}});
    EXPECT_FALSE(noTotal.json["meta"]["pagination"].contains("total"));
    EXPECT_EQ(noTotal.json["meta"]["pagination"]["count"], 3);
    EXPECT_TRUE(Get("/v1/blackouts.json", {{"access_token", token}}).json["meta"]["pagination"].contains("total"));

    // Stuck: the first five items at offset 0, whatever offset was asked, as many times as armed.
    const Json first = Channels().json["data"][0]["id"];
    server->PageFaultNext("v1/channels.json", FaultKind::PageStuck, 2);
    for (const char* offset : {"0", "5"}) {
        const Answer stuck = Get("/v1/channels.json", {{"access_token", token}, {"page[offset]", offset}});
        // Asked for offset 5, the answer still says offset 0 and brings the first five items. A
        // client that goes on by its own count would take them for new ones.
        EXPECT_EQ(stuck.json["meta"]["pagination"], (Json{{"offset", 0}, {"count", 5}, {"total", 12}})) << offset;
        ASSERT_EQ(stuck.json["data"].size(), 5u);
        EXPECT_EQ(stuck.json["data"][0]["id"], first);
    }
    // With both uses spent the offset counts again: 12 items less the 5 skipped leaves 7, as no
    // limit was given.
    EXPECT_EQ(Get("/v1/channels.json", {{"access_token", token}, {"page[offset]", "5"}}).json["meta"]["pagination"],
              (Json{{"offset", 5}, {"count", 7}, {"total", 12}}));

    // A page fault on a path that is never paged waits there: it does not act on other kinds of answer.
    server->PageFaultNext("v1/networks.json", FaultKind::PageCountZero);
    // The value 0 is the normal answer of this route; the armed fault has no page here to act on.
    EXPECT_EQ(Get("/v1/networks.json").json["data"]["iptv_supported"], 0);
}

TEST_F(FaultSwitchesTest, RefusedGrantsAndForgottenState) {
    const Answer first = Post("/oauth/token", PasswordGrant());
    // The same form is sent four times below. That works because neither a refusal nor a
    // successful refresh makes this refresh token invalid.
    const Args refresh = {{"grant_type", "refresh_token"},
                          {"refresh_token", first.json["refresh_token"]},
                          {"client_id", server->ClientId(false)},
                          {"client_secret", server->ClientSecret(false)}};
    // Without a second argument the refusal is a 400 with invalid_grant. ExpiredToken, used
    // further down, gives a 401 with invalid_access_token, so a client can be tested against
    // either form.
    server->RefuseRefreshGrant(1);
    const Answer refused = Post("/oauth/token", refresh);
    EXPECT_EQ(refused.status, 400);
    EXPECT_EQ(refused.ErrorCode(), "invalid_grant");
    EXPECT_EQ(Post("/oauth/token", refresh).status, 200);
    server->RefuseRefreshGrant(1, RefusedGrant::ExpiredToken);
    const Answer expired = Post("/oauth/token", refresh);
    EXPECT_EQ(expired.status, 401);
    EXPECT_EQ(expired.ErrorCode(), "invalid_access_token");
    EXPECT_EQ(Post("/oauth/token", refresh).status, 200);

    server->RefusePassword(2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(Post("/oauth/token", PasswordGrant())
                      .ErrorCode(),
                  "invalid_credentials");
    }
    // The third attempt gets through, as both refusals are used up.
    EXPECT_FALSE(SignIn().empty());

    // Three failures are armed and none is used; ClearFaults must remove all of them, not just the
    // next.
    server->FailNext("v1/channels.json", 500, "", 3);
    server->ClearFaults();
    EXPECT_EQ(Channels().status, 200);
}

TEST_F(FaultSwitchesTest, ControlRouteSetsTheSameSwitches) {
    const Answer set = Post("/standin/faults", {{"path", "v1/channels.json"},
                                                {"kind", "status"},
                                                {"status", "410"},
                                                {"code", "outdated_api"},
                                                {"count", "1"}});
    ASSERT_EQ(set.status, 200) << set.body;
    EXPECT_EQ(Channels().ErrorCode(), "outdated_api");
    EXPECT_EQ(Channels().status, 200);

    // Makes the token from SetUp invalid as well. It has to be replaced before the requests
    // further down that still send it.
    EXPECT_EQ(Post("/standin/tokens/expire").status, 200);
    EXPECT_EQ(Channels().ErrorCode(), "invalid_access_token");
    token = SignIn();

    EXPECT_EQ(Post("/standin/network", {{"mode", "iptv"}}).status, 200);
    // The value is 0 without this switch, so the 1 comes from the mode just set.
    EXPECT_EQ(Get("/v1/networks.json").json["data"]["iptv_supported"], 1);
    EXPECT_EQ(Post("/standin/refresh/refuse", {{"count", "1"}, {"answer", "invalid_access_token"}}).status, 200);
    // The refresh token is made up, but the refusal chosen above decides the answer. A status or
    // code for an unknown token does not come into it.
    EXPECT_EQ(Post("/oauth/token", {{"grant_type", "refresh_token"},
                                     {"refresh_token", "whatever"},
                                     {"client_id", server->ClientId(false)},
                                     {"client_secret", server->ClientSecret(false)}})
                  .ErrorCode(),
              "invalid_access_token");
    // The count of 1 covers just the one password grant that follows.
    EXPECT_EQ(Post("/standin/password/refuse", {{"count", "1"}}).status, 200);
    EXPECT_EQ(Post("/oauth/token", PasswordGrant())
                  .ErrorCode(),
              "invalid_credentials");
    EXPECT_EQ(Post("/standin/faults", {{"path", "v1/blackouts.json"}, {"kind", "no_total"}}).status, 200);
    EXPECT_FALSE(
        Get("/v1/blackouts.json", {{"access_token", token}}).json["meta"]["pagination"].contains("total"));

    // One wrong or absent field in each row: no path, an unknown kind, a status outside the HTTP
    // range, a count of 0, a negative delay, an unknown mode, a count that is no number, an
    // unknown answer. Each has to be refused with the same code.
    const struct {
        const char* path;
        Args form;
    } bad[] = {
        {"/standin/faults", {{"kind", "status"}}},
        {"/standin/faults", {{"path", "x"}, {"kind", "explode"}}},
        {"/standin/faults", {{"path", "x"}, {"status", "700"}}},
        {"/standin/faults", {{"path", "x"}, {"count", "0"}}},
        {"/standin/faults", {{"path", "x"}, {"kind", "delay"}, {"delay_ms", "-5"}}},
        {"/standin/network", {{"mode", "moon"}}},
        {"/standin/refresh/refuse", {{"count", "many"}}},
        {"/standin/refresh/refuse", {{"answer", "maybe"}}},
    };
    for (const auto& row : bad) {
        const Answer answer = Post(row.path, row.form);
        EXPECT_EQ(answer.status, 400) << row.path << " " << Query(row.form);
        EXPECT_EQ(answer.ErrorCode(), "invalid_parameters");
    }
    // An unknown control path is a 404, which sets it apart from a known route with wrong values.
    EXPECT_EQ(Post("/standin/nothing").status, 404);

    // Control requests stay out of the log.
    for (const LoggedRequest& request : server->Requests()) EXPECT_FALSE(request.path.starts_with("standin")) << request.path;
}

// A control POST without a body and without "Content-Length" (curl -X POST)
// is taken at once, not after the HTTP library's read timeout (5 s).
TEST_F(FaultSwitchesTest, AControlPostWithoutABodyIsTaken) {
    // Armed so that the last check can tell whether the clear request was really carried out and
    // not just answered.
    server->FailNext("v1/channels.json", 500);
    // A plain socket, because an HTTP client library may add a Content-Length of its own and the
    // case under test would be lost.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // Port and address go into the structure in network byte order, hence htons and htonl.
    address.sin_port = htons(uint16_t(server->Port()));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    // Two seconds is well below the 5 s of the read timeout. A server that waits for a body would
    // leave recv without data, and got would not be positive.
    const timeval wait{2, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    // The empty line ends the header. Neither a length nor a body follows, so the server has to
    // decide from the header alone.
    const std::string request = "POST /standin/faults/clear HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    ASSERT_EQ(::send(fd, request.data(), request.size(), 0), ssize_t(request.size()));
    char answer[512];
    const ssize_t got = ::recv(fd, answer, sizeof answer, 0);
    ::close(fd);
    // Has to come before the next line: got is -1 on a timeout, and as a size_t that would be an
    // enormous length.
    ASSERT_GT(got, 0) << "no answer within 2 s";
    EXPECT_TRUE(std::string(answer, size_t(got)).starts_with("HTTP/1.1 200")) << std::string(answer, size_t(got));
    EXPECT_EQ(Channels().status, 200);  // the fault was cleared
}

TEST_F(FaultSwitchesTest, RefusingLeavesEveryRequestUnansweredButTheControlRoutes) {
    // Armed before the refusal starts, to show later that refused requests do not use up a fault.
    server->FailNext("v1/channels.json", 500);
    // Leaves only what follows in the log: four GET requests and one POST, the five entries
    // counted below.
    server->ClearRequests();
    ASSERT_EQ(Post("/standin/connections/refuse").status, 200);
    for (const char* path : {"/v1/channels.json", "/v1/networks.json", "/media/logos/101.png", "/ads/inline"}) {
        const httplib::Result refused = client->Get(path);
        EXPECT_FALSE(refused) << path << ": an answer came: " << refused->status;
    }
    EXPECT_FALSE(client->Post("/oauth/token", Query(PasswordGrant()), "application/x-www-form-urlencoded"));
    // The control routes still answer, and the refused requests are logged as dropped.
    const Answer log = Get("/standin/requests");
    ASSERT_EQ(log.status, 200);
    ASSERT_EQ(log.json["data"].size(), 5u) << log.body;
    // Entry 4 is the fifth and last, the POST. Its form fields are printed after the question
    // mark, as a query would be.
    const std::string last = log.json["data"][4];
    EXPECT_TRUE(last.starts_with("POST /oauth/token?") && last.ends_with(" -> dropped [refused]")) << last;

    ASSERT_EQ(Post("/standin/connections/accept").status, 200);
    // The fault set before was not used up by the refused requests.
    EXPECT_EQ(Channels().status, 500);
    EXPECT_EQ(Channels().status, 200);
    server->RefuseConnections(true);
    // The kit's Answer gives status 0 when no response came at all.
    EXPECT_EQ(Channels().status, 0);
    server->RefuseConnections(false);
    EXPECT_EQ(Channels().status, 200);
}

// Each logged request names the switch that acted on it, so that a failure
// can be put down to its own switch.
TEST_F(FaultSwitchesTest, LogNamesTheSwitchThatActedOnEachRequest) {
    // These three get the numbers 1 to 3 and are cleared before any acts. Numbers are not given
    // out again, so the fault armed through the control route is number 4.
    server->FailNext("v1/channels.json", 500);
    server->TruncateNext("v1/channels.json");
    server->PageFaultNext("v1/channels.json", FaultKind::PageNoTotal);
    ASSERT_EQ(Post("/standin/faults/clear").status, 200);
    const Answer armed = Post("/standin/faults", {{"path", "v1/channels.json"}, {"status", "503"}});
    EXPECT_EQ(armed.json["data"]["fault"], 4) << armed.body;
    server->TruncateNext("v1/channels.json");
    // Empties the log only. Faults 4 and 5 stay armed and act on the requests below.
    server->ClearRequests();
    // Faults on one path act one at a time in the order they were armed: the first call meets the
    // status, the second the truncation, the third nothing.
    Channels();
    Channels();
    Channels();
    server->PageFaultNext("v1/channels.json", FaultKind::PageCountZero);
    Channels();
    server->RefuseConnections(true);
    Channels();
    server->RefuseConnections(false);
    // The token held here was valid until this call, so the log names the switch. The request
    // after it sends a token that was never given: also a 401, but with no switch named, as none
    // caused it.
    server->ExpireTokens();
    Channels();
    Get("/v1/channels.json", {{"access_token", "never-given"}});
    server->RefuseRefreshGrant(1, RefusedGrant::InvalidGrant);
    Post("/oauth/token", {{"grant_type", "refresh_token"},
                          {"refresh_token", "x"},
                          {"client_id", server->ClientId(false)},
                          {"client_secret", server->ClientSecret(false)}});
    // Logged under the same words as the refused refresh; the two differ in status, 401 for the
    // password and 400 for the refresh.
    server->RefusePassword(1);
    Post("/oauth/token", PasswordGrant());

    std::vector<std::string> lines;
    for (const LoggedRequest& request : server->Requests()) {
        const std::string line = request.Printable();
        // Keeps only the status and the switch, so the expected lines do not depend on ids or
        // other parameters.
        lines.push_back(line.substr(line.find(" -> ")));
    }
    // Faults are numbered as they are armed, the cleared ones too.
    EXPECT_EQ(lines, (std::vector<std::string>{" -> 503 [status 4]", " -> 200 [truncate 5]", " -> 200",
                                               " -> 200 [count0 6]", " -> dropped [refused]",
                                               " -> 401 [expired token]", " -> 401", " -> 400 [refused grant]",
                                               " -> 401 [refused grant]"}));
}

TEST_F(FaultSwitchesTest, LogKeepsRequestsInOrderAndPrintsThemMasked) {
    // Removes the sign-in made by SetUp, so the three requests below are entries 0 to 2.
    server->ClearRequests();
    // This grant carries the access token under a different name, "assertion", so masking has to
    // cover that field too.
    const Answer assertion = Post("/oauth/token", {{"grant_type", "assertion"},
                                                   {"assertion_type", "same_account"},
                                                   {"assertion", token},
                                                   {"user_id", "u2"},
                                                   {"client_id", server->ClientId(false)},
                                                   {"client_secret", server->ClientSecret(false)}});
    // Taken from the answer, not from a request. It is among the secrets below because it must not
    // get into a printed line either.
    const std::string refresh = assertion.json["refresh_token"];
    Get("/v1/channels.json", {{"access_token", token}, {"page[offset]", "0"}});
    Post("/oauth/token", PasswordGrant());

    const std::vector<LoggedRequest> log = server->Requests();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].method, "POST");
    EXPECT_EQ(log[0].path, "oauth/token");
    EXPECT_EQ(log[0].Param("assertion"), token);  // the in-process log keeps what came
    EXPECT_EQ(log[0].status, 200);
    EXPECT_EQ(log[1].path, "v1/channels.json");
    // The parameters are kept in the order they were sent, with names readable as "page[offset]".
    EXPECT_EQ(log[1].params, (std::vector<std::pair<std::string, std::string>>{{"access_token", token},
                                                                               {"page[offset]", "0"}}));
    EXPECT_LT(log[0].sequence, log[1].sequence);

    // The value of the token is replaced, its name stays. Harmless parameters are printed as they
    // are, which keeps the line useful for finding a request.
    EXPECT_EQ(log[1].Printable(), "GET /v1/channels.json?access_token=***&page[offset]=0 -> 200");
    std::vector<std::string> lines;
    {
        std::lock_guard<std::mutex> lock(printedMutex);
        // Copied under the lock, as the server is still running; the checks then work on the copy
        // without holding up its threads.
        lines = printed;
    }
    const std::string secrets[] = {token, refresh, server->Password(), server->ClientSecret(false)};
    for (const std::string& line : lines)
        for (const std::string& secret : secrets) EXPECT_EQ(line.find(secret), std::string::npos) << line;
    // Compared as a whole line: the user name appears percent-encoded, the password as ***, and
    // nothing stands between the client id and the status, so no client secret is shown even in
    // masked form.
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "POST /oauth/token?grant_type=password&username=demo%40mirel.test&password=***&client_id=" +
                            server->ClientId(false) + " -> 200"),
              lines.end());

    // The control route prints the same lines.
    const Answer served = Get("/standin/requests");
    // Still three: reading the log through the control route does not add an entry.
    ASSERT_EQ(served.json["data"].size(), 3u);
    EXPECT_EQ(served.json["data"][1], log[1].Printable());
    // The route has to mask as well, since its lines leave the process just as the printed ones
    // do.
    for (const Json& line : served.json["data"])
        for (const std::string& secret : secrets) EXPECT_EQ(line.get<std::string>().find(secret), std::string::npos);
}

}  // namespace
}  // namespace mirel::standin
