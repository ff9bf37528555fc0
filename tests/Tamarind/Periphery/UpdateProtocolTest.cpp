// The update check against the loopback server. Retry timers run on virtual
// time; the system clock is never moved (its setter is replaced).

#include "Core/Time.h"
#include "Periphery/HttpOptions.h"
#include "Periphery/NetworkManager.h"
#include "Periphery/UpdateProtocol.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/LoopbackServer.h"
#include "TestSupport/NetworkPump.h"
#include "TestSupport/VirtualTime.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <string>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace mirel {
namespace {

using tm::CStringA;
using tm::shared_ptr;
using tm::update::UpdateInfo;
using tm::update::Updates;

// Copies by pointer and length, so a zero byte inside the text is kept and takes part in the
// comparison instead of cutting it short.
std::string Str(const tm::TDesC8& text) { return std::string(text.Ptr(), size_t(text.Length())); }

// Global because RecordClock is a plain function with no fixture to write to. It outlives each
// test, so the fixture's constructor empties it.
std::vector<int64_t> g_ClockSettings;
void RecordClock(int64_t seconds) { g_ClockSettings.push_back(seconds); }
// A constant time: whatever reads the wall clock during a request gets the same value on each run.
int64_t FixedNow() { return 1700000000; }

// An address on 127.0.0.1 where nothing listens: connections are refused (-7).
std::string RefusingUrl() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // Zero-initialised, so the port is 0 and bind picks a free one. getsockname then reads back
    // which port that was, and closing the socket leaves nobody listening on it.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // getsockname reads this as the size of the buffer and overwrites it with the size of the
    // address, so it must be set beforehand.
    socklen_t length = sizeof(address);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
}

TEST(UpdateProtocol, AddressDropsTrailingSlashesAndEscapesTheValues) {
    struct Row {
        const char* server;
        const char* app;
        const char* mac;
        tm::update::CurrentVersion version;
        const char* url;
    } rows[] = {
        {"http://h/x//", "A", "m", {1, 2, 3}, "http://h/x/v1/updates?app=A&mac_addr=m&from_version=1.2.3"},
        {"https://h", "Player", "00a1b2c3d4e5", {1, 0, 132},
         "https://h/v1/updates?app=Player&mac_addr=00a1b2c3d4e5&from_version=1.0.132"},
        {"http://h/", "My App&x=1", "", {-1, 0, 7}, "http://h/v1/updates?app=My%20App%26x%3D1&mac_addr=&from_version=-1.0.7"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(Str(tm::update::FormUpdateInfoUrl(row.server, row.app, row.mac, row.version)), row.url);
}

TEST(UpdateProtocol, VersionReadsThreeLeadingNumbers) {
    struct Row {
        const char* text;
        bool ok;
        uint32_t major, minor, build;
    } rows[] = {
        {"1.2.3", true, 1, 2, 3},
        {"1.0.132.7", true, 1, 0, 132},
        {"10.20.30-beta", true, 10, 20, 30},
        {"4294967295.0.1", true, 4294967295u, 0, 1},
        {"1.0", false, 0, 0, 0},
        {"2.x.1", false, 0, 0, 0},
        {"1..3", false, 0, 0, 0},
        {"1.2.", false, 0, 0, 0},
        {" 1.2.3", false, 0, 0, 0},
        {"", false, 0, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        tm::update::Version version;
        EXPECT_EQ(tm::update::Version::FromString(row.text, version), row.ok);
        // The zeros in the refused rows are fillers. What a failed parse leaves in the version is
        // not checked, so callers cannot rely on it from here.
        if (!row.ok) continue;
        EXPECT_EQ(version.major, row.major);
        EXPECT_EQ(version.minor, row.minor);
        EXPECT_EQ(version.build, row.build);
    }
}

// An entry moves ahead of another where none of its three numbers is lower, which is not the usual
// version order. 2.0.0 passes 1.0.0, but 1.1.2 stays behind 1.0.140 because 2 is below 140. Equal
// versions satisfy the rule too, so the later one ends up in front.
TEST(UpdateProtocol, OneInsertionPassOrdersNewestFirstPlaceByPlace) {
    // Each entry is "version/tag"; equal versions differ by tag.
    struct Row {
        std::vector<std::string> in;
        std::vector<std::string> out;
    } rows[] = {
        {{}, {}},
        {{"1.0.0/a"}, {"1.0.0/a"}},
        {{"1.0.140/a", "1.1.2/b"}, {"1.0.140/a", "1.1.2/b"}},  // not lexicographic
        {{"1.0.0/a", "1.0.0/b"}, {"1.0.0/b", "1.0.0/a"}},      // the later of two equal ones first
        {{"1.0.0/a", "2.0.0/b", "1.5.0/c"}, {"2.0.0/b", "1.5.0/c", "1.0.0/a"}},
        {{"3.0.0/a", "2.0.0/b", "1.0.0/c"}, {"3.0.0/a", "2.0.0/b", "1.0.0/c"}},
        // Not below the front one in any place: to the front, past 1.2.0 it does not exceed.
        {{"1.0.5/a", "1.2.0/b", "1.1.5/c"}, {"1.1.5/c", "1.0.5/a", "1.2.0/b"}},
        // Walks forward past what it equals or exceeds, stops behind 2.0.9.
        {{"2.0.9/a", "1.0.0/b", "1.0.1/c"}, {"2.0.9/a", "1.0.1/c", "1.0.0/b"}},
    };
    for (const Row& row : rows) {
        std::vector<shared_ptr<UpdateInfo>> updates;
        for (const std::string& entry : row.in) {
            shared_ptr<UpdateInfo> update(new UpdateInfo());
            // "1.0.140/a" yields the version "1.0.140", while the name keeps the whole entry.
            // After the ordering the names show which of two equal versions came first.
            const std::string version = entry.substr(0, entry.find('/'));
            update->m_VersionStr = version.c_str();
            update->m_Name = entry.c_str();
            ASSERT_TRUE(tm::update::Version::FromString(update->m_VersionStr, update->m_Version));
            updates.push_back(update);
        }
        tm::update::OrderNewestFirst(updates);
        std::vector<std::string> order;
        for (const shared_ptr<UpdateInfo>& update : updates) order.push_back(Str(update->m_Name));
        EXPECT_EQ(order, row.out);
    }
}

// Fire starts a request whose callbacks fill answers or errors; the test then pumps the network
// and moves virtual time by hand until Done. Retry timers run on that virtual time, so a test
// decides exactly when a retry happens.
class UpdateInfoRequestTest : public ::testing::Test {
protected:
    UpdateInfoRequestTest() {
        ::setenv("TZ", "UTC", 1);
        ::tzset();
        g_ClockSettings.clear();
        tm::SetWallClock(&FixedNow);
        // Requests that set the system clock end up in RecordClock, so the machine's clock stays
        // as it is and the tests can read which seconds were asked for.
        tm::SetSystemClockOverride(&RecordClock);
        manager = shared_ptr<tm::CurlManager>(new tm::CurlManager());
    }
    // The request goes before the manager that carries its transfer. The queue is cleared after
    // both, so that no task they left behind runs in a later test, and the two clock overrides are
    // lifted last.
    ~UpdateInfoRequestTest() override {
        handle.reset();
        manager.reset();
        tm::DispatchQueue::GetCurrent()->Clear();
        tm::SetSystemClockOverride(nullptr);
        tm::SetWallClock(nullptr);
    }

    // May be called repeatedly in one test. It forgets the earlier outcome, and assigning the new
    // handle drops the previous one, which ends that request. The callbacks capture the fixture,
    // so the handle must not outlive it.
    void Fire(const std::string& server, int32_t attempts) {
        answers.clear();
        errors.clear();
        handle = tm::update::FireUpdateInfoRequest(
            manager.get(), time.timers, CStringA(server.c_str()), "A", "m", {1, 0, 132}, options.GetOptionsForGet(),
            attempts,
            tm::MakeStaticFunction<void, shared_ptr<Updates>>([this](shared_ptr<Updates> u) { answers.push_back(u); }),
            tm::MakeStaticFunction<void, tm::ErrorReason>([this](tm::ErrorReason e) { errors.push_back(e); }));
        // Inside a helper a failed ASSERT only returns from the helper; the calling test goes on.
        ASSERT_TRUE(handle);
    }
    // Counts entries and does not look at their values, because an answer that cannot be parsed
    // arrives as a null pointer and is an outcome as well.
    bool Done() const { return !answers.empty() || !errors.empty(); }
    // Turns until the request has an outcome or waits for a retry timer.
    bool Settle() { return PumpUntilIdle(*manager, time.timers.get()); }
    // Settles, then moves time by one retry delay at a time until an outcome arrives.
    bool RunToOutcome() {
        // The limit makes a request that retries without end fail the test instead of hanging it.
        // Settling comes before the time step because the retry timer has to be running already
        // when the time moves; otherwise the step would be lost on it.
        for (int turn = 0; turn < 50; ++turn) {
            if (!Settle()) return false;
            if (Done()) return true;
            time.Advance(tm::update::UpdateInfoRequest::kRetryDelayMs);
        }
        return false;
    }
    // Valid only while the handle is held; after handle.reset() this would dereference null. The
    // request can still be queried once its outcome has arrived.
    tm::update::UpdateInfoRequest& Request() { return *handle->GetRequest(); }

    LoopbackServer server;
    VirtualTime time;
    tm::HttpOptions options;
    shared_ptr<tm::CurlManager> manager;
    shared_ptr<tm::RequestHandleImpl<tm::update::UpdateInfoRequest>> handle;
    std::vector<shared_ptr<Updates>> answers;
    std::vector<tm::ErrorReason> errors;
};

TEST_F(UpdateInfoRequestTest, AnswerIsReadAndOrderedNewestFirst) {
    server.SetUpdateAnswer(200, R"({"updates": [
        {"version": "1.0.140", "type": "app", "signature": "s1", "uri": "http://p/a.zip", "name": "a.zip", "user_can_ignore": 1, "size": 5000000000},
        {"version": "2.0.1", "type": "app", "signature": "s2", "uri": "http://p/b.zip", "user_can_ignore": "x"},
        {"version": "1.1.2.9", "type": "skin", "uri": "http://p/c.zip", "user_can_ignore": "7 days"}],
        "from_version": "1.0.132"})");
    Fire(server.Url("/x//"), 3);
    ASSERT_TRUE(PumpUntil(*manager, [&] { return Done(); }));
    ASSERT_EQ(server.SeenUpdateChecks().size(), 1u);
    EXPECT_EQ(server.SeenUpdateChecks()[0].target, "/x/v1/updates?app=A&mac_addr=m&from_version=1.0.132");
    ASSERT_EQ(answers.size(), 1u);
    ASSERT_TRUE(answers[0]);
    // Compares pointers: the request keeps the very object it hands to the callback, not a copy.
    EXPECT_EQ(Request().GetUpdates(), answers[0]);
    const Updates& got = *answers[0];
    EXPECT_EQ(Str(got.m_FromVersion), "1.0.132");
    ASSERT_EQ(got.m_Updates.size(), 3u);
    // Place by place neither 2.0.1 nor 1.1.2 reaches 1.0.140's build: the answer's order stays.
    const UpdateInfo& first = *got.m_Updates[0];
    EXPECT_EQ(Str(first.m_VersionStr), "1.0.140");
    EXPECT_EQ(Str(first.m_Type), "app");
    EXPECT_EQ(Str(first.m_Signature), "s1");
    EXPECT_EQ(Str(first.m_Uri), "http://p/a.zip");
    EXPECT_EQ(Str(first.m_Name), "a.zip");
    EXPECT_EQ(first.m_UserCanIgnore, 1);
    EXPECT_EQ(first.m_Size, 5000000000);  // 64-bit: no wrap past 4 GB
    EXPECT_EQ(got.m_Updates[1]->m_Size, 0);  // named none
    EXPECT_TRUE(first.m_LocalPath.IsEmpty());
    std::vector<std::string> rest;
    for (size_t i = 1; i < got.m_Updates.size(); ++i) {
        const UpdateInfo& u = *got.m_Updates[i];
        rest.push_back(Str(u.m_VersionStr) + " " + std::to_string(u.m_Version.major) + "." +
                       std::to_string(u.m_Version.minor) + "." + std::to_string(u.m_Version.build) + " " +
                       std::to_string(u.m_UserCanIgnore) + " '" + Str(u.m_Name) + "' '" + Str(u.m_Signature) + "'");
    }
    EXPECT_EQ(rest, (std::vector<std::string>{"2.0.1 2.0.1 0 '' 's2'", "1.1.2.9 1.1.2 7 '' ''"}));
    EXPECT_TRUE(errors.empty());
}

// A 200 answer goes to the success callback even if its body is useless, with null in place of the
// updates, and is not retried. One package with a bad or absent version voids the whole answer,
// whereas an answer without a package list parses to an empty one.
TEST_F(UpdateInfoRequestTest, UnparsableAnswersAreHandedOverAsNull) {
    struct Row {
        const char* body;
        bool parses;
    } rows[] = {
        {"", false},  // 200 without a body
        {"not json", false},
        {R"({"updates": [{"version": "1.0"}]})", false},
        {R"({"updates": [{"version": "2.x.1"}]})", false},
        {R"({"updates": [{"type": "app"}]})", false},  // no version at all
        {R"({"updates": {"version": "1.2.3"}})", true},  // not an array: no packages
        {"{}", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.body);
        // Created anew for each row, so a parse error logged for one body cannot satisfy or spoil
        // the check of the next.
        LogCapture log;
        server.SetUpdateAnswer(200, row.body);
        Fire(server.Url(""), 3);
        ASSERT_TRUE(PumpUntil(*manager, [&] { return Done(); }));
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_TRUE(errors.empty());
        EXPECT_EQ(log.Contains("E: UpdateInfoRequest::Finished: failed to parse response"), !row.parses);
        EXPECT_FALSE(log.ContainsText("Assert:")) << log.Text();  // outside input is no broken invariant
        if (row.parses) {
            ASSERT_TRUE(answers[0]);
            EXPECT_TRUE(answers[0]->m_Updates.empty());
        } else {
            EXPECT_FALSE(answers[0]);
            EXPECT_FALSE(Request().GetUpdates());
        }
    }
}

// Eight attempts are the first try and seven retries. After the first failure GetAttemptsLeft is
// 7, and after the seventh it is 1; the eighth failure has no attempt left and is reported through
// the error callback.
TEST_F(UpdateInfoRequestTest, TransferFailuresAreRetriedAFixedDelayApartUpToTheAttempts) {
    LogCapture log;
    Fire(RefusingUrl(), 8);
    for (int retry = 1; retry <= 7; ++retry) {
        SCOPED_TRACE(retry);
        ASSERT_TRUE(Settle());
        EXPECT_EQ(Request().GetAttemptsLeft(), 8 - retry);
        // Stops one millisecond short of the delay to show that the timer does not fire early; the
        // single millisecond below then sets it off.
        time.Advance(tm::update::UpdateInfoRequest::kRetryDelayMs - 1);
        EXPECT_EQ(log.Count("I: UpdateInfoRequest::Retry"), size_t(retry - 1));
        time.Advance(1);
        EXPECT_EQ(log.Count("I: UpdateInfoRequest::Retry"), size_t(retry));
        EXPECT_FALSE(Done());
    }
    ASSERT_TRUE(PumpUntil(*manager, [&] { return Done(); }));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].code, -7);
    EXPECT_TRUE(answers.empty());
    // Five more delays pass to show that no timer was left running after the final failure.
    time.Run(5 * tm::update::UpdateInfoRequest::kRetryDelayMs, 500);
    EXPECT_EQ(log.Count("I: UpdateInfoRequest::Retry"), 7u);
}

// The bound is strict: 501 and 503 use up all their attempts, while 500 is reported after a single
// request, just like 404 and 400. The callback receives the HTTP status itself as its code.
TEST_F(UpdateInfoRequestTest, ServerErrorsAboveFiveHundredAreRetriedOthersFailAtOnce) {
    struct Row {
        int status;
        int32_t attempts;
        size_t asked;
    } rows[] = {{503, 4, 4}, {501, 2, 2}, {500, 4, 1}, {404, 4, 1}, {400, 4, 1}};
    // The server's list grows over all rows, so each row is judged by the difference from the
    // count before it.
    size_t seen = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.status);
        server.SetUpdateAnswer(row.status, "");
        Fire(server.Url(""), row.attempts);
        ASSERT_TRUE(RunToOutcome());
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].code, row.status);
        EXPECT_TRUE(answers.empty());
        EXPECT_EQ(server.SeenUpdateChecks().size() - seen, row.asked);
        seen = server.SeenUpdateChecks().size();
    }
}

// The first TLS failure is not charged: after it three attempts are still left. The total is
// therefore four TLS errors, one free and three counted, with three retries between them. The
// clock is set once, and the single request the server sees is the plain-HTTP one.
TEST_F(UpdateInfoRequestTest, FirstTlsFailureSetsTheClockOverPlainHttpThenLaterOnesCountAsAttempts) {
    LogCapture log;
    server.SetDate("Sun, 06 Nov 1994 08:49:37 GMT");
    const std::string secure = server.TlsFailureUrl("/u/");
    Fire(secure, 3);
    // The first failure: the clock is set from the plain-HTTP copy, the same address is tried again.
    ASSERT_TRUE(PumpUntil(*manager, [&] { return log.Count("I: UpdateInfoRequest::Retry") == 1; }));
    EXPECT_TRUE(Request().TriedClockSync());
    EXPECT_EQ(Request().GetAttemptsLeft(), 3);
    // The server's Date header, 1994-11-06 08:49:37 GMT, in Unix seconds.
    EXPECT_EQ(g_ClockSettings, (std::vector<int64_t>{784111777}));
    ASSERT_EQ(server.SeenUpdateChecks().size(), 1u);
    EXPECT_EQ(server.SeenUpdateChecks()[0].target, "/u/v1/updates?app=A&mac_addr=m&from_version=1.0.132");
    EXPECT_TRUE(log.Contains("I: FireSyncTimeRequest http://127.0.0.1:" + std::to_string(server.Port()) +
                             "/u/v1/updates?app=A&mac_addr=m&from_version=1.0.132"));

    // Later failures never switch to plain HTTP: three counted attempts, then the failure callback.
    ASSERT_TRUE(RunToOutcome());
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].code, -35);
    EXPECT_EQ(log.Count("E: CURLE SSL ERROR"), 4u);
    EXPECT_EQ(log.Count("I: UpdateInfoRequest::Retry"), 3u);
    // The switch to plain HTTP was for the clock only: the request still holds its https address
    // after the failures.
    EXPECT_EQ(Str(Request().GetUrl()), secure + "v1/updates?app=A&mac_addr=m&from_version=1.0.132");
    EXPECT_EQ(server.SeenUpdateChecks().size(), 1u);
    EXPECT_EQ(g_ClockSettings.size(), 1u);
    time.Run(2000, 100);
    EXPECT_EQ(log.Count("I: UpdateInfoRequest::Retry"), 3u);
}

TEST_F(UpdateInfoRequestTest, ReleasingTheHandleEndsAPendingRetry) {
    LogCapture log;
    // Waiting on the retry timer.
    Fire(RefusingUrl(), 5);
    ASSERT_TRUE(Settle());
    // The refused connection used one of the five attempts, so the request is now waiting for its
    // retry timer, the state in which it is to be released.
    EXPECT_EQ(Request().GetAttemptsLeft(), 4);
    handle.reset();
    time.Run(3 * tm::update::UpdateInfoRequest::kRetryDelayMs, 500);
    EXPECT_TRUE(Settle());
    // Waiting on the clock synchronisation.
    Fire(server.TlsFailureUrl(""), 5);
    // Stops at the first TLS error, before any retry is logged, so the release below falls into
    // the clock synchronisation.
    ASSERT_TRUE(PumpUntil(*manager, [&] { return log.Contains("E: CURLE SSL ERROR"); }));
    handle.reset();
    EXPECT_TRUE(Settle());
    time.Run(3 * tm::update::UpdateInfoRequest::kRetryDelayMs, 500);
    EXPECT_TRUE(Settle());
    // The log spans both halves of the test, so this count covers both releases. Done speaks for
    // the second request alone, since Fire emptied the lists before it.
    EXPECT_EQ(log.Count("I: UpdateInfoRequest::Retry"), 0u);
    EXPECT_FALSE(Done());
}

}  // namespace
}  // namespace mirel
