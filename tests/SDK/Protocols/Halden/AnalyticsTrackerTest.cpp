/*
 * Moves a clock by hand under the analytics tracker, feeds it player events and compares the
 * addresses of the requests it sends, record by record. OnStream gives the address and the period,
 * OnPlayerStart opens the session with a first send, timer steps add state samples, and a stop or
 * completion sends what is left with an end record. Most tests read the sends from a recording
 * network manager; one goes through curl to a loopback server. Expected times are offsets from the
 * clock at the moment the text is built, so those texts have to be made after the clock moves they
 * describe.
 */
#include "Core/Random.h"
#include "Periphery/HttpOptions.h"
#include "Periphery/NetworkManager.h"
#include "Periphery/Url.h"
#include "Periphery/TransferLimits.h"
#include "Protocols/Halden/AnalyticsTracker.h"
#include "TestSupport/AnalyticsKit.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/LoopbackServer.h"
#include "TestSupport/NetworkPump.h"
#include "TestSupport/RecordingNetworkManager.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace mirel {
namespace {

// The descriptor carries its own length, so the copy does not look for a terminating zero.
std::string Str(const tm::TDesC8& text) { return std::string(text.Ptr(), size_t(text.Length())); }

// "p" of a sent address, unescaped.
std::string Records(const std::string& url) {
    // Takes everything after the marker, which works because p is the last parameter of the
    // address.
    const size_t at = url.find("&p=");
    // Without this check npos + 3 would wrap round to 2 and the address itself would be decoded as
    // records.
    if (at == std::string::npos) return "<no p>";
    return PercentDecode(url.substr(at + 3));
}

// A state sample at `offset` seconds showing `letter`.
std::string Sample(int64_t offset, const std::string& letter) {
    // The offset counts from the clock at the time of the call, so a sample already taken has a
    // negative one. The closing ';' lets samples be joined by plain concatenation.
    return "c:" + AnalyticsTime::Seconds(offset) + "::::0:0:0:1920x1080:l:" + letter + "::w:;";
}

class AnalyticsTrackerTest : public ::testing::Test {
protected:
    // The tracker is made in the body because it needs the network and the timers, which are
    // members initialized before it runs.
    AnalyticsTrackerTest() {
        tracker = tm::make_shared<orb::AnalyticsTracker>(network, tm::make_shared<tm::HttpOptions>(), time.timers);
    }

    void StartSession(const std::string& address = "http://stats.test/c?id=7", int32_t period = 10) {
        // The stream has to come first: OnPlayerStart sends at once, to the address that OnStream
        // left.
        tracker->OnStream(MakeAnalyticsStream(address, period, "", 0));
        tracker->OnPlayerStart("News", "en", true);
    }
    // The records of the last send; T is the wall clock then.
    std::string LastRecords() const { return network->sent.empty() ? "<none>" : Records(network->sent.back().url); }

    AnalyticsTime time;
    tm::shared_ptr<RecordingNetworkManager> network = tm::make_shared<RecordingNetworkManager>();
    // Declared last and so destroyed first, while the clock and the network it was given still
    // exist.
    tm::shared_ptr<orb::AnalyticsTracker> tracker;
};

TEST_F(AnalyticsTrackerTest, ClientIdIsTheFixedPrefixAndTheNextRandomWord) {
    tm::SeedRandomState(77);
    // The word is drawn from a copy, so the shared state stays where the seed put it and the
    // tracker draws the same word.
    tm::RandomState copy = tm::GetRandomState();
    const uint32_t word = tm::NextRandomWord(copy);
    // The fixture's tracker was made before the seeding, so its id cannot be predicted; a new one
    // is needed here.
    tracker = tm::make_shared<orb::AnalyticsTracker>(network, tm::make_shared<tm::HttpOptions>(), time.timers);

    char hex[16];
    // The word has at most eight hex digits and is padded to ten: 26 characters of prefix and
    // these ten make the 36 checked below.
    std::snprintf(hex, sizeof hex, "%010x", word);
    EXPECT_EQ(Str(tracker->GetClientId()), std::string("3c5e7a02-b1d6-4f3e-9e20-68") + hex);
    EXPECT_EQ(tracker->GetClientId().Length(), 36);
}

TEST_F(AnalyticsTrackerTest, SessionOverRealHttpSendsThreeRequestsInOneAndAHalfPeriods) {
    LoopbackServer server;
    // Declared after the server, so curl goes first at the end of the test.
    tm::shared_ptr<tm::CurlManager> curl(new tm::CurlManager());
    tracker = tm::make_shared<orb::AnalyticsTracker>(curl, tm::make_shared<tm::HttpOptions>(), time.timers);
    tracker->OnStream(MakeAnalyticsStream(server.Url("/echo?id=7"), 10, "", 0));
    // Taken before the clock moves: both the time of the first send and its "s:" record hold this
    // value.
    const std::string start = AnalyticsTime::Seconds();
    tracker->OnPlayerStart("News", "en", true);
    tracker->OnPlayerPrepared(1);
    // Each send reaches the server before the next one replaces (and so cancels) its handle.
    ASSERT_TRUE(PumpUntil(*curl, [&] { return server.Seen().size() >= 1; }));
    // Ten steps of one second give ten samples and bring the periodic send of second 10.
    time.Run(10000, 1000);
    ASSERT_TRUE(PumpUntil(*curl, [&] { return server.Seen().size() >= 2; }));
    // Five more samples gather without reaching the next period, so the third request comes from
    // the stop.
    time.Run(5000, 1000);
    tracker->OnPlayerStop();
    ASSERT_TRUE(PumpUntil(*curl, [&] { return server.Seen().size() >= 3; }));

    const std::vector<SeenRequest> seen = server.Seen();
    ASSERT_EQ(seen.size(), 3u);
    const std::string base = "/echo?id=7&do=android&dp=default&s=" + Str(tracker->GetClientId()) + "&v=1";
    // The clock now reads 15 s after the start. The timer added last fires first,
    // so the sample of second 10 goes out before the send of second 10.
    std::string later;
    // Second 1 is now 14 s ago and second 10 is 5 s ago, which is also the time of the second
    // send.
    for (int s = 1; s <= 10; ++s) later += Sample(s - 15, "p");
    std::string last;
    for (int s = 11; s <= 15; ++s) last += Sample(s - 15, "p");
    // Each pair holds the "ts" value and the unescaped records. The first sample shows "i" because
    // the start sends before the player is prepared; the later ones show "p".
    const std::vector<std::pair<std::string, std::string>> expected{
        {start, "s:" + start + ":;" + Sample(-15, "i")},
        {AnalyticsTime::Seconds(-5), later},
        {AnalyticsTime::Seconds(), last + "t:" + AnalyticsTime::Seconds() + "::u;"},
    };
    for (size_t n = 0; n < 3; ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(seen[n].method, "GET");
        // The sends are numbered from 0, and the number stands in the address just before the
        // records.
        const std::string head = base + "&ts=" + expected[n].first + "&n=" + std::to_string(n) + "&p=";
        EXPECT_EQ(seen[n].target.substr(0, head.size()), head);
        EXPECT_EQ(Records(seen[n].target), expected[n].second);
    }
    // The escaped records: ':' and ';' travel as %3A and %3B.
    EXPECT_NE(seen[0].target.find("&p=s%3A" + start + "%3A%3Bc%3A"), std::string::npos);
    // A request seen by the server may still have its transfer open. Letting the tracker go and
    // pumping until idle leaves nothing running when curl and the server are destroyed.
    tracker.reset();
    ASSERT_TRUE(PumpUntilIdle(*curl));
}

TEST_F(AnalyticsTrackerTest, EventsWriteTheirRecords) {
    struct Row {
        const char* name;
        void (*events)(orb::AnalyticsTracker&, AnalyticsTime&);
        // A function and not a text, because its times depend on where the events have left the
        // clock.
        std::string (*records)();  // what the stop's send holds, before the end record
    };
    const Row rows[] = {
        {"buffering of three seconds",
         [](orb::AnalyticsTracker& t, AnalyticsTime& clock) {
             t.OnPlayerInfo(tm::IMediaPlayerListener::BufferingStarted, 0);
             clock.Advance(3000);  // one timer step: one sample, showing "b"
             t.OnPlayerInfo(tm::IMediaPlayerListener::BufferingFinished, 0);
         },
         [] {
             // Called when the clock stands three seconds past the start of buffering: the start
             // is at -3, the end at 0, and the trailing 3 is the length in seconds.
             return "fs:" + AnalyticsTime::Seconds(-3) + "::b;" + Sample(0, "b") + "fe:" + AnalyticsTime::Seconds() +
                    "::b:3;";
         }},
        {"other info types write nothing",
         [](orb::AnalyticsTracker& t, AnalyticsTime&) { t.OnPlayerInfo(tm::IMediaPlayerListener::Playing, 0); },
         [] { return std::string(); }},
        {"pause and resume",
         [](orb::AnalyticsTracker& t, AnalyticsTime&) {
             // The flag tells whether playback goes on: false writes "pp" and true writes "pr".
             t.OnPlayerPaused(false);
             t.OnPlayerPaused(true);
         },
         [] { return "pp:" + AnalyticsTime::Seconds() + ":;pr:" + AnalyticsTime::Seconds() + ":;"; }},
        {"error kinds",
         [](orb::AnalyticsTracker& t, AnalyticsTime&) {
             // Type 2 is written as "d" and 3 as "n"; 5, 0 and 9 all come out as "c".
             for (int type : {2, 3, 5, 0, 9}) t.OnPlayerError(tm::IMediaPlayerListener::ErrorType(type), 1);
         },
         [] {
             const std::string t = AnalyticsTime::Seconds();
             return "e:" + t + "::d:;e:" + t + "::n:;e:" + t + "::c:;e:" + t + "::c:;e:" + t + "::c:;";
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row reuses the tracker that the previous row stopped; a new stream wakes it. The
        // start's send takes the "s:" record and the first sample with it, so the stop's send
        // holds just the row's own records.
        StartSession();
        row.events(*tracker, time);
        tracker->OnPlayerStop();
        EXPECT_EQ(LastRecords(), row.records() + "t:" + AnalyticsTime::Seconds() + "::u;");
    }
}

TEST_F(AnalyticsTrackerTest, SamplesShowTheStateAndCompletionEndsWithE) {
    StartSession();
    EXPECT_EQ(LastRecords(), "s:" + AnalyticsTime::Seconds() + ":;" + Sample(0, "i"));
    time.Advance(1000);
    tracker->OnPlayerPrepared(1);
    time.Advance(1000);
    tracker->OnPlayerPaused(false);
    time.Advance(1000);
    tracker->OnPlayerCompletion();
    // The clock stands at second 3. Second 1 came before the player was prepared and shows "i",
    // second 2 shows "p", the pause follows that sample within the same second, and second 3 shows
    // "pd". A completion closes with "e" where a stop writes "u".
    EXPECT_EQ(LastRecords(), Sample(-2, "i") + Sample(-1, "p") + "pp:" + AnalyticsTime::Seconds(-1) + ":;" +
                                 Sample(0, "pd") + "t:" + AnalyticsTime::Seconds() + "::e;");
    EXPECT_EQ(tracker->GetState(), orb::AnalyticsTracker::NoState);
    EXPECT_TRUE(tracker->IsDisabled());

    // The session's timers went with its end, and later events are no-ops.
    const size_t sends = network->sent.size();
    time.Run(30000, 1000);
    tracker->OnPlayerStop();
    // A start alone does not reopen the session; that takes a new stream with a usable address.
    tracker->OnPlayerStart("News", "en", true);
    EXPECT_EQ(network->sent.size(), sends);
}

TEST_F(AnalyticsTrackerTest, StreamWithoutUsableAddressLeavesTheTrackerSilent) {
    struct Row {
        const char* address;
        const char* line;  // logged at level 2, without the address
    };
    const Row rows[] = {
        {"", nullptr},
        {"file:///etc/passwd?x=1",
         "W: AnalyticsTracker: the analytics address is not an http or https address; nothing is sent"},
        {"ftp://stats.test/c", "W: AnalyticsTracker: the analytics address is not an http or https address; nothing is sent"},
        {"http://", "W: AnalyticsTracker: the analytics address is not an http or https address; nothing is sent"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.address);
        // Made anew for each row, so the count below covers one stream and the events after it.
        LogCapture log;
        tracker->OnStream(MakeAnalyticsStream(row.address, 10, "", 0));
        EXPECT_TRUE(tracker->IsDisabled());
        tracker->OnPlayerStart("News", "en", true);
        tracker->OnPlayerPrepared(1);
        tracker->OnPlayerInfo(tm::IMediaPlayerListener::BufferingStarted, 0);
        tracker->OnPlayerPaused(false);
        tracker->OnPlayerError(tm::IMediaPlayerListener::ErrorType(2), 0);
        // Two periods long, so a send timer left running would show up in the checks below.
        time.Run(20000, 1000);
        tracker->OnPlayerCompletion();
        tracker->OnPlayerStop();
        EXPECT_TRUE(network->sent.empty());
        EXPECT_EQ(time.timers->GetTimerCount(), 0u);
        // The refusal is logged once, by the stream; the events that follow add no lines.
        EXPECT_EQ(log.Size(), row.line ? 1u : 0u);
        if (row.line) {
            EXPECT_TRUE(log.Contains(row.line)) << log.Text();
        }
    }
    // Upper-case schemes are schemes all the same; the next stream with an address wakes it.
    StartSession("HTTPS://stats.test/c?id=1");
    EXPECT_EQ(network->sent.size(), 1u);
}

// Mended: a stream without address during a session stops the session's
// timers, so nothing of the new playback reaches the previous address.
TEST_F(AnalyticsTrackerTest, StreamWithoutAddressDuringASessionStopsItsSends) {
    StartSession();
    time.Run(3000, 1000);
    tracker->OnStream(MakeAnalyticsStream("", 0, "", 0));
    // Thirty seconds hold three periods of 10 s, so a surviving timer would raise the count above
    // the one send of the start.
    time.Run(30000, 1000);
    EXPECT_EQ(network->sent.size(), 1u);
    EXPECT_EQ(time.timers->GetTimerCount(), 0u);
    // A stream with an address during a session keeps the timers and sends there.
    StartSession("http://one.test/c?id=1");
    tracker->OnStream(MakeAnalyticsStream("http://two.test/c?id=2", 10, "", 0));
    time.Run(10000, 1000);
    // One send from the first session, one from the start at one.test, and one at second 10 to
    // two.test.
    ASSERT_EQ(network->sent.size(), 3u);
    EXPECT_EQ(network->sent[2].url.rfind("http://two.test/c?id=2&do=android", 0), 0u);
    // The number goes on from the start's 0, so changing the stream does not restart it, while the
    // earlier session's send is not counted.
    EXPECT_NE(network->sent[2].url.find("&n=1&"), std::string::npos);
}

// Mended: a period below one second would send at every main-loop turn.
TEST_F(AnalyticsTrackerTest, PeriodBelowOneSecondRunsAsOneSecond) {
    LogCapture log;
    StartSession("http://stats.test/c?id=7", 0);
    EXPECT_TRUE(log.Contains("W: AnalyticsTracker: period 0 s is below 1 s, using 1 s")) << log.Text();
    // Fifty turns of 10 ms stay below one second, so nothing may follow the start's send yet.
    time.Run(500, 10);
    EXPECT_EQ(network->sent.size(), 1u);
    // The clock is now at 3.5 s: the sends of seconds 1, 2 and 3 join the first one.
    time.Run(3000, 10);
    EXPECT_EQ(network->sent.size(), 4u);
}

TEST_F(AnalyticsTrackerTest, ANewSendCancelsTheRunningOneAndFailuresAreDropped) {
    StartSession();
    time.Run(10000, 1000);
    ASSERT_EQ(network->sent.size(), 2u);
    ASSERT_EQ(network->cancelled.size(), 1u);
    // Compares the request objects themselves: the one cancelled is the start's, which was still
    // unanswered when second 10 came.
    EXPECT_EQ(network->cancelled[0].get(), network->sent[0].request.get());
    // The answers are not read: the sends go as pings.
    EXPECT_EQ(tm::GetRequestKind(*network->sent[1].request->GetOptions()), tm::RequestKind::Ping);
    LogCapture log;
    network->Answer(500, "");
    // One more period brings one more send: the failed request is not repeated, and its failure
    // leaves no line in the log.
    time.Run(10000, 1000);
    EXPECT_EQ(network->sent.size(), 3u);
    EXPECT_EQ(log.Size(), 0u) << log.Text();
}

TEST_F(AnalyticsTrackerTest, DropsTheSenderAtOnce) { EXPECT_TRUE(DropsSenderAtOnce(*tracker)); }

TEST_F(AnalyticsTrackerTest, TimersGoWithTheTracker) {
    StartSession();
    tracker.reset();
    // The timers belong to the fixture and outlive the tracker, so a callback left behind would
    // run on a destroyed object.
    time.Run(20000, 1000);
    EXPECT_EQ(network->sent.size(), 1u);
    EXPECT_EQ(time.timers->GetTimerCount(), 0u);
}

}  // namespace
}  // namespace mirel
