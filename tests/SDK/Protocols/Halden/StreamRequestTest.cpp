/*
 * Drives HaldenService::RequestStream through its whole course without a real network, from the
 * first request to a stream or an error. A test starts a request with Request, then plays the back
 * end with Answer, which checks the waiting address before it replies, so the order of the Answer
 * calls spells out the expected order of requests. Results land in the fixture's StreamOutcome,
 * and resends that are delayed need kit.time to move before they can be answered. The handle has
 * to be held for as long as an answer is wanted, because releasing it cancels the work.
 */
#include "Protocols/Halden/HaldenService.h"
#include "Protocols/Interfaces/Stream.h"
#include "TestSupport/HaldenServiceKit.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/RequestOutcome.h"
#include "Video/StreamInfo.h"

#include <gtest/gtest.h>
#include <string>

namespace mirel {
namespace {

// Built from pointer and length, so the text needs no terminating zero.
std::string Str(const tm::TDesC8& text) { return std::string(text.Ptr(), size_t(text.Length())); }

// How a stream request ended.
struct StreamOutcome {
    // Counters instead of flags, so a callback that runs twice, or a success followed by a
    // failure, shows up in the checks.
    int successes = 0;
    int failures = 0;
    // Null until a success arrives; tests assert on successes before they dereference it.
    tm::shared_ptr<orb::Stream> stream;
    tm::ErrorReason error;

    // The functor captures this object by address, so the outcome has to stay in place while a
    // request can still answer. Assigning a fresh StreamOutcome to it resets the values and keeps
    // the address.
    orb::IStreamService::StreamFunction Success() {
        return tm::MakeStaticFunction<void, tm::shared_ptr<orb::Stream>>([this](tm::shared_ptr<orb::Stream> value) {
            ++successes;
            stream = value;
        });
    }
    orb::ErrorFunction Failure() {
        return tm::MakeStaticFunction<void, tm::ErrorReason>([this](tm::ErrorReason value) {
            ++failures;
            error = value;
        });
    }
    // An error that was never set reads as an empty string, so check failures too when an empty
    // text is expected.
    std::string ErrorText() const { return RequestOutcome::Utf8(error.error); }
};

// The least that makes a playable answer: an address and a protocol. Everything else in the stream
// then shows its default.
constexpr const char* kStream = R"({"data":{"url":"http://cdn/x.m3u8","protocol":"hls"}})";
// The token given here is looked for later as device_token=new in the repeated request.
constexpr const char* kRegistered = R"({"data":{"device_token":"new"}})";

class StreamRequestTest : public ::testing::Test {
protected:
    // The settings are written before the service is created; the ConnectionServer in them is the
    // start of the addresses that Answer expects. The type and id set at the end make up the path
    // v1/channels/42/stream.json.
    void SetUp() override {
        kit.settings.Write("HaldenSettings.xml", R"(<Settings ConnectionServer="https://api.test"/>)");
        service = kit.Create();
        service->SetAccessToken("tok");
        info.type = "channels";
        info.id = "42";
    }

    // Callers keep the returned handle in a local even where they do not use it again, since
    // dropping it would cancel the request before its answer.
    tm::shared_ptr<tm::Referenced> Request() {
        tm::shared_ptr<tm::Referenced> handle = service->RequestStream(info, outcome.Success(), outcome.Failure());
        EXPECT_TRUE(handle);
        return handle;
    }
    // The address (without query) of the request waiting for an answer.
    std::string Waiting() const {
        // The word none cannot equal an address, so an Answer with nothing waiting fails its check
        // instead of reading the front of an empty list.
        if (kit.network->pending.empty()) return "none";
        const std::string url = RecordingNetworkManager::Text(kit.network->pending.front()->GetUrl());
        // Without a question mark find gives npos and substr returns the whole address.
        return url.substr(0, url.find('?'));
    }
    // Checks what waits, then answers it.
    void Answer(const char* path, int status, const std::string& body) {
        // A mismatch is reported but the answer is still delivered, so later failures in the same
        // test may only be its consequence.
        EXPECT_EQ(Waiting(), std::string("https://api.test/") + path);
        kit.network->Answer(status, body);
    }
    // Compares the start of the address, so query arguments do not matter. Every send counts,
    // repeats included, until a test clears the sent list.
    int Count(const std::string& path) const {
        int count = 0;
        for (const auto& sent : kit.network->sent)
            if (sent.url.rfind("https://api.test/" + path, 0) == 0) ++count;
        return count;
    }

    // Declared before the service and so destroyed after it: the fixture lets go of the service
    // while the kit still exists.
    HaldenServiceKit kit;
    tm::shared_ptr<orb::HaldenService> service;
    tm::StreamInfo info;
    StreamOutcome outcome;
};

constexpr const char* kStreamPath = "v1/channels/42/stream.json";
constexpr const char* kDevicesPath = "v1/devices";
constexpr const char* kLinkPath = "/v1/user/devices";

TEST_F(StreamRequestTest, AnswerBecomesTheStream) {
    auto handle = Request();
    Answer(kStreamPath, 200, R"({"data":{
        "url":"http://cdn/live.m3u8", "protocol":"hls", "latest_video_offset":12, "extra":"kept",
        "heartbeat":{"url":"http://hb","interval":30}, "analytics":{"url":"http://an","interval":60},
        "analytics_v2":{"url":"http://a2","interval":5,"additional_parameters":{"application_id":"app",
            "watch_session_id":"ws","resource_type":"channel","resource_uid":"ru","user_id":"u1","user_type":"adult"}},
        "ads":{"enabled":true,"pre_roll_count":3,"url_template":"http://ads/{x}"},
        "drm":{"type":"widevine","license_server":"http://lic"}}})");
    // Asserted, because the stream is dereferenced just below.
    ASSERT_EQ(outcome.successes, 1);
    EXPECT_EQ(outcome.failures, 0);
    const orb::Stream& s = *outcome.stream;
    EXPECT_EQ(Str(s.url), "http://cdn/live.m3u8");
    EXPECT_EQ(Str(s.protocol), "hls");
    // The offset is multiplied by 1000 on the way in, 12 becoming 12000, while the intervals below
    // are taken over as they are.
    EXPECT_EQ(s.latestVideoOffset, 12000);
    EXPECT_EQ(Str(s.heartbeatUrl), "http://hb");
    EXPECT_EQ(s.heartbeatInterval, 30);
    EXPECT_EQ(Str(s.analyticsUrl), "http://an");
    // Comes from "analytics", not from "analytics_v2", whose interval is 5.
    EXPECT_EQ(s.analyticsInterval, 60);
    // This member and the five after it come from the additional_parameters nested in
    // "analytics_v2".
    EXPECT_EQ(Str(s.applicationId), "app");
    EXPECT_EQ(Str(s.watchSessionId), "ws");
    EXPECT_EQ(Str(s.resourceType), "channel");
    EXPECT_EQ(Str(s.resourceUid), "ru");
    EXPECT_EQ(Str(s.userId), "u1");
    EXPECT_EQ(Str(s.userType), "adult");
    EXPECT_EQ(s.adsEnabled, 1);
    EXPECT_EQ(s.preRollCount, 3);
    EXPECT_EQ(Str(s.adsUrlTemplate), "http://ads/{x}");
    EXPECT_EQ(Str(s.drmType), "widevine");
    EXPECT_EQ(Str(s.drmLicenseServer), "http://lic");
    // Every member of "data" stays readable by name.
    tm::CStringA extra;
    EXPECT_TRUE(outcome.stream->GetStringId("extra", extra));
    EXPECT_EQ(Str(extra), "kept");
    int32_t interval = 0;
    // A colon steps into a nested object, here to "interval" inside "analytics_v2".
    EXPECT_TRUE(outcome.stream->FindInt("analytics_v2:interval", interval));
    EXPECT_EQ(interval, 5);
}

TEST_F(StreamRequestTest, AbsentMembersKeepTheirDefaults) {
    // An absent pre-roll count means 1, even when "ads" is there but empty, whereas an explicit 0
    // stays 0. The huge offset shows why the product needs a limit: 3000000 times 1000 is
    // 3000000000, above the 2147483647 that an int32_t can hold.
    const struct {
        const char* name;
        const char* body;
        int32_t offset;
        int32_t preRoll;
    } rows[] = {
        {"bare", kStream, 0, 1},
        {"zero offset, no pre-roll count",
         R"({"data":{"url":"http://u","protocol":"p","latest_video_offset":0,"ads":{}}})", 0, 1},
        {"huge offset is clamped", R"({"data":{"url":"http://u","protocol":"p","latest_video_offset":3000000}})",
         2147483647, 1},
        {"no pre-roll", R"({"data":{"url":"http://u","protocol":"p","ads":{"pre_roll_count":0}}})", 0, 0},
    };
    for (const auto& row : rows) {
        // Without the reset the counts of the previous row would carry over and the check for
        // exactly one success would fail from the second row on.
        outcome = StreamOutcome();
        auto handle = Request();
        Answer(kStreamPath, 200, row.body);
        ASSERT_EQ(outcome.successes, 1) << row.name;
        EXPECT_EQ(outcome.stream->latestVideoOffset, row.offset) << row.name;
        EXPECT_EQ(outcome.stream->preRollCount, row.preRoll) << row.name;
        EXPECT_EQ(outcome.stream->heartbeatInterval, 0) << row.name;
        EXPECT_EQ(Str(outcome.stream->drmType), "") << row.name;
    }
}

TEST_F(StreamRequestTest, AnswerWithoutPlayableDataFailsWithAnEmptyReason) {
    // These answers arrive with status 200, so the failure comes from the content. A numeric url
    // counts as missing; it is not turned into the text "5".
    const struct {
        const char* name;
        const char* body;
    } rows[] = {
        {"no data", R"({"meta":{}})"},
        {"no url", R"({"data":{"protocol":"hls"}})"},
        {"no protocol", R"({"data":{"url":"http://x"}})"},
        {"url not a text", R"({"data":{"url":5,"protocol":"hls"}})"},
    };
    for (const auto& row : rows) {
        outcome = StreamOutcome();
        auto handle = Request();
        Answer(kStreamPath, 200, row.body);
        EXPECT_EQ(outcome.successes, 0) << row.name;
        ASSERT_EQ(outcome.failures, 1) << row.name;
        // Code 0 and empty texts mean there was neither an HTTP error nor a named reason for the
        // caller to show.
        EXPECT_EQ(outcome.error.code, 0) << row.name;
        EXPECT_EQ(outcome.ErrorText(), "") << row.name;
        EXPECT_EQ(RequestOutcome::Utf8(outcome.error.errorMessage), "") << row.name;
    }
}

// Only the schemes of this service's streams reach the player: a file, a
// screen or a device the back end names is a stream that cannot be played.
TEST_F(StreamRequestTest, AddressesOfOtherSchemesAreRefused) {
    // The scheme is compared without regard to case and as a whole, so HTTPS passes and httpx does
    // not. What is allowed depends on the protocol too: the same udp address plays as multicast
    // and is refused as hls, while multicast opens nothing for a file address. "http:" with
    // nothing behind it is refused, and so is a bare path.
    const struct {
        const char* url;
        const char* protocol;
        bool played;
    } rows[] = {
        {"http://cdn/live.m3u8", "hls", true},
        {"HTTPS://cdn/live.m3u8", "hls", true},
        {"udp://@239.1.1.1:1234", "multicast", true},
        {"rtp://239.1.1.1:5004", "multicast", true},
        {"udp://@239.1.1.1:1234", "hls", false},
        {"file:///home/viewer/secret.mp4", "mp4", false},
        {"file:///home/viewer/secret.mp4", "multicast", false},
        {"/home/viewer/secret.mp4", "mp4", false},
        {"screen://", "hls", false},
        {"v4l2:///dev/video0", "hls", false},
        {"http:", "hls", false},
        {"httpx://cdn/live.m3u8", "hls", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.url);
        // A new capture for each row, so a refusal logged for an earlier address cannot satisfy
        // this row's check.
        LogCapture log;
        outcome = StreamOutcome();
        auto handle = Request();
        // The row's values are pasted into the JSON without escaping, so a new row must not
        // contain quotes or backslashes.
        Answer(kStreamPath, 200,
               std::string(R"({"data":{"url":")") + row.url + R"(","protocol":")" + row.protocol + R"("}})");
        EXPECT_EQ(outcome.successes, row.played ? 1 : 0);
        ASSERT_EQ(outcome.failures, row.played ? 0 : 1);
        // The remaining checks concern the error, which a played stream does not have.
        if (row.played) continue;
        EXPECT_EQ(outcome.error.code, 0);
        // Unlike an answer without an address or protocol, a refused scheme gives the caller a
        // text, still with code 0.
        EXPECT_EQ(outcome.ErrorText(), "unsupported_stream_address");
        EXPECT_TRUE(log.Contains(std::string("W: HaldenStreamRequest: refused the ") + row.protocol +
                                 " stream address " + row.url +
                                 ": only http and https (udp and rtp for multicast) are played"))
            << log.Text();
    }
}

// An error that no repair covers goes straight to the caller: the code is the HTTP status and the
// text is the code from the errors list. The empty pending list shows that no registration or link
// was tried.
TEST_F(StreamRequestTest, OtherErrorsReachTheCallerUnchanged) {
    auto handle = Request();
    Answer(kStreamPath, 404, R"({"errors":[{"code":"not_found"}]})");
    EXPECT_EQ(outcome.failures, 1);
    EXPECT_EQ(outcome.error.code, 404);
    EXPECT_EQ(outcome.ErrorText(), "not_found");
    EXPECT_TRUE(kit.network->pending.empty());
}

TEST_F(StreamRequestTest, UnregisteredDeviceIsRegisteredOnceByTheRequestThenAskedAgain) {
    auto handle = Request();
    Answer(kStreamPath, 401, R"({"errors":[{"code":"device_authentication_required"}]})");
    Answer(kDevicesPath, 200, kRegistered);
    // The repeat is not sent from inside the registration's answer but on the next tick; without
    // this line nothing would be waiting.
    kit.time.Tick();
    // Looked at before Answer, because Waiting cuts the query off and the new token is in the
    // query.
    EXPECT_NE(RecordingNetworkManager::Text(kit.network->pending.front()->GetUrl()).find("device_token=new"),
              std::string::npos);
    Answer(kStreamPath, 200, kStream);
    EXPECT_EQ(outcome.successes, 1);
    EXPECT_EQ(outcome.failures, 0);
    EXPECT_EQ(Count(kDevicesPath), 1);
    EXPECT_EQ(Count(kStreamPath), 2);
}

// Two layers repair a missing registration. The underlying request registers twice by itself, and
// after its third 401 the stream request registers once more and starts over, which makes three
// registrations in a row that succeeds.
TEST_F(StreamRequestTest, WhenTheRequestGivesUpTheStreamRequestRegistersAndAsksAnew) {
    const struct {
        const char* name;
        const char* registration;  // the answer to the stream request's own registration
        int successes;
        int32_t code;
        const char* error;
    } rows[] = {
        {"registered", kRegistered, 1, 0, ""},
        // A registration without a token ends the request instead of leaving it waiting.
        {"no token", R"({"data":{}})", 0, -1, "Fail to parse response"},
    };
    const char* unregistered = R"({"errors":[{"code":"device_authentication_required"}]})";
    for (const auto& row : rows) {
        outcome = StreamOutcome();
        // Count works on everything sent, so the list is emptied to keep the expected 3 a number
        // for one row.
        kit.network->sent.clear();
        auto handle = Request();
        // The request's own two repairs.
        Answer(kStreamPath, 401, unregistered);
        Answer(kDevicesPath, 200, kRegistered);
        kit.time.Tick();
        Answer(kStreamPath, 401, unregistered);
        Answer(kDevicesPath, 200, kRegistered);
        // A single tick was enough before the first repeat; before the second the clock is run on
        // for 2000 ms.
        kit.time.Run(2000);
        Answer(kStreamPath, 401, unregistered);
        // The third refusal is held back from the caller while the stream request's own
        // registration is under way.
        EXPECT_EQ(outcome.failures, 0) << row.name;
        // Then the stream request's: a registration and a new stream request.
        Answer(kDevicesPath, 200, row.registration);
        // The new stream request goes out directly from the registration's answer, with no tick
        // needed. In the row without a token nothing is sent, and answering here would fail.
        if (row.successes) Answer(kStreamPath, 200, kStream);
        EXPECT_EQ(outcome.successes, row.successes) << row.name;
        // Exactly one of the two callbacks runs: one success gives 0 failures, no success gives 1.
        EXPECT_EQ(outcome.failures, 1 - row.successes) << row.name;
        EXPECT_EQ(outcome.error.code, row.code) << row.name;
        EXPECT_EQ(outcome.ErrorText(), row.error) << row.name;
        EXPECT_EQ(Count(kDevicesPath), 3) << row.name;
        EXPECT_TRUE(kit.network->pending.empty()) << row.name;
    }
}

TEST_F(StreamRequestTest, UnlinkedDeviceIsLinkedThenAskedAgainAtMostTwice) {
    const char* unlinked = R"({"errors":[{"code":"device_not_linked"}]})";
    auto handle = Request();
    Answer(kStreamPath, 403, unlinked);
    Answer(kLinkPath, 200, "{}");
    // Linking is followed by the repeat at once, without moving the clock.
    EXPECT_EQ(Count(kStreamPath), 2);
    Answer(kStreamPath, 200, kStream);
    EXPECT_EQ(outcome.successes, 1);
    EXPECT_EQ(Count(kLinkPath), 1);

    // A back end that keeps answering "not linked" gets two links, then its error passed on.
    outcome = StreamOutcome();
    kit.network->sent.clear();
    handle = Request();
    // The limit holds for one request: the link used by the request above does not count, and this
    // one gets its full two.
    for (int link = 0; link < 2; ++link) {
        Answer(kStreamPath, 403, unlinked);
        Answer(kLinkPath, 200, "{}");
    }
    // The third refusal finds both links used up, so its own status and code become the caller's
    // error.
    Answer(kStreamPath, 403, unlinked);
    EXPECT_EQ(outcome.successes, 0);
    EXPECT_EQ(outcome.failures, 1);
    EXPECT_EQ(outcome.error.code, 403);
    EXPECT_EQ(outcome.ErrorText(), "device_not_linked");
    EXPECT_EQ(Count(kLinkPath), 2);
    EXPECT_TRUE(kit.network->pending.empty());

    // A failed link ends the request with the link's error.
    outcome = StreamOutcome();
    handle = Request();
    Answer(kStreamPath, 403, unlinked);
    Answer(kLinkPath, 404, R"({"errors":[{"code":"no_user"}]})");
    EXPECT_EQ(outcome.failures, 1);
    // The caller sees why linking failed, not the device_not_linked that led to it.
    EXPECT_EQ(outcome.ErrorText(), "no_user");
}

TEST_F(StreamRequestTest, ReleasedDuringARepairCancelsItAndCallsNothing) {
    const struct {
        const char* name;
        int status;
        const char* code;
        const char* repairPath;
    } rows[] = {
        {"link", 403, "device_not_linked", kLinkPath},
        {"registration", 401, "device_authentication_required", kDevicesPath},
    };
    for (const auto& row : rows) {
        outcome = StreamOutcome();
        auto handle = Request();
        // A registration repair by the stream request starts only after the underlying request has
        // used up its two, so those are played through first. The link row needs no such lead-in.
        if (row.status == 401) {
            // The request's own repairs first, so that the stream request's repair runs.
            for (int repair = 0; repair < 2; ++repair) {
                Answer(kStreamPath, 401, std::string(R"({"errors":[{"code":")") + row.code + R"("}]})");
                Answer(kDevicesPath, 200, kRegistered);
                kit.time.Run(2000);
            }
        }
        Answer(kStreamPath, row.status, std::string(R"({"errors":[{"code":")") + row.code + R"("}]})");
        ASSERT_EQ(Waiting(), std::string("https://api.test/") + row.repairPath) << row.name;
        // Held as a shared pointer, so the object outlives its cancellation and the comparison
        // below is between live requests.
        const tm::shared_ptr<tm::NetworkRequest> repair = kit.network->pending.front();
        // Emptied just before the release, so the single entry checked afterwards can come only
        // from dropping the handle.
        kit.network->cancelled.clear();
        handle.reset();
        EXPECT_TRUE(kit.network->pending.empty()) << row.name;
        ASSERT_EQ(kit.network->cancelled.size(), 1u) << row.name;
        EXPECT_EQ(kit.network->cancelled[0], repair) << row.name;
        // Gives any delayed repeat the time to run. A callback reached from here would write into
        // the outcome of a caller that has already let go.
        kit.time.Run(10000);
        EXPECT_EQ(outcome.successes + outcome.failures, 0) << row.name;
    }
}

}  // namespace
}  // namespace mirel
