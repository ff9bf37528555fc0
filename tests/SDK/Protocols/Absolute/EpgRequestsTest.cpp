#include "EpgServiceFixture.h"
#include "Periphery/NetworkRequest.h"
#include "Protocols/Absolute/EpgRequests.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/LogFolderEnvironment.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace mirel {
namespace {

const ::testing::Environment* const g_LogFolder = ::testing::AddGlobalTestEnvironment(new LogFolderEnvironment);

class EpgRequestsTest : public EpgServiceFixture {
protected:
    void SetUp() override {
        EpgServiceFixture::SetUp();
        Create({MakeChannel("ch1")});
    }
    tm::shared_ptr<orb::CastsFutureData> ByTime(int64_t begin, int64_t end, std::vector<std::string>& answers) {
        auto future = service->GetCastsByTime("ch1", tm::UtcTime(begin), tm::UtcTime(end));
        future->Request(Recorder(answers));
        return future;
    }
    // "I: " lines of the requests only.
    static std::vector<std::string> RequestLines(const LogCapture& log) {
        std::vector<std::string> lines;
        for (const std::string& line : log.Lines()) {
            if (line.find("Request") != std::string::npos) lines.push_back(line);
        }
        return lines;
    }
};

TEST_F(EpgRequestsTest, SameDayRequestsShareOneProviderCall) {
    std::vector<std::string> first, second;
    auto a = ByTime(kDay0 + kHour, kDay0 + 3 * kHour, first);
    auto b = ByTime(kDay0 + 2 * kHour, kDay0 + 4 * kHour, second);
    ASSERT_EQ(provider->calls.size(), 1u);
    provider->Answer(0, Hours({0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(first, std::vector<std::string>{"h1 h2"});
    EXPECT_EQ(second, std::vector<std::string>{"h2 h3"});

    // Finished: the next request for that day asks again.
    std::vector<std::string> third;
    auto c = ByTime(kDay0 + 20 * kHour, kDay0 + 21 * kHour, third);
    EXPECT_EQ(provider->calls.size(), 2u);
}

TEST_F(EpgRequestsTest, DayWalk) {
    struct Case {
        const char* name;
        std::vector<int> answer;  // hour offsets of the first answer
        size_t calls;             // provider calls it leads to
    } cases[] = {
        {"later date before the window end", {20, 21, 22, 23, 24}, 2},
        {"same date ends the walk", {20, 21}, 1},
        {"empty answer ends the walk", {}, 1},
        {"earlier date: walk forward only", {-3}, 1},  // mended: no step back
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        provider->calls.clear();
        service->UpdateChannels({});
        service->UpdateChannels({MakeChannel("ch1")});
        std::vector<std::string> answers;
        auto future = ByTime(kDay0 + 20 * kHour, kDay0 + 30 * kHour, answers);
        ASSERT_EQ(provider->calls.size(), 1u);
        EXPECT_EQ(provider->calls[0].pivotDate, "2024-03-01");
        provider->Answer(0, Hours(c.answer));
        ASSERT_EQ(provider->calls.size(), c.calls);
        if (c.calls == 2) {
            EXPECT_EQ(provider->calls[1].pivotDate, "2024-03-02");
            // The day asked for: the provider keeps the events of the day it is given.
            EXPECT_EQ(provider->calls[1].day.seconds, kDay0 + 24 * kHour);
            EXPECT_TRUE(answers.empty());
            provider->Answer(1, Hours({25, 26, 27, 28, 29, 30}));
        }
        EXPECT_EQ(answers.size(), 1u);
    }
}

// A walk that reaches a day another request is fetching hands it every
// caller it holds, those that joined its first day too: each gets one answer.
TEST_F(EpgRequestsTest, AWalkJoiningARunningDayHandsOverEveryCaller) {
    std::vector<std::string> walker, later, joiner, after;
    auto a = ByTime(kDay0 + 20 * kHour, kDay0 + 30 * kHour, walker);  // day 1, walks on to day 2
    auto c = ByTime(kDay0 + 26 * kHour, kDay0 + 28 * kHour, later);   // day 2, its own call
    auto b = ByTime(kDay0 + 21 * kHour, kDay0 + 22 * kHour, joiner);  // day 1: joins the walker
    ASSERT_EQ(provider->calls.size(), 2u);
    provider->Answer(0, Hours({20, 21, 22, 23, 24}));  // ends on day 2: the walker joins the day-2 request
    ASSERT_EQ(provider->calls.size(), 2u);
    EXPECT_TRUE(walker.empty() && joiner.empty());
    provider->Answer(1, Hours({24, 25, 26, 27, 28, 29, 30}));
    EXPECT_EQ(later.size(), 1u);
    EXPECT_EQ(walker.size(), 1u);
    EXPECT_EQ(joiner, std::vector<std::string>{"h21"});

    // Both days are free again: a new caller of day 1 asks the provider and is answered.
    auto d = ByTime(kDay0 + 2 * kHour, kDay0 + 3 * kHour, after);
    ASSERT_EQ(provider->calls.size(), 3u);
    provider->Answer(2, Hours({2}));
    EXPECT_EQ(after.size(), 1u);
    EXPECT_EQ(walker.size() + later.size() + joiner.size(), 3u);
}

TEST_F(EpgRequestsTest, LogLinesInOrder) {
    LogCapture log;
    {
        std::vector<std::string> answers;
        auto future = ByTime(kDay0, kDay0 + kHour, answers);
        provider->Answer(0, Hours({0}));
    }
    EXPECT_EQ(RequestLines(log), (std::vector<std::string>{
                                     "I: ChunkTimeRequest", "I: ChunkTimeRequest::Fire", "I: TimeRequest",
                                     "I: TimeRequest::Fire for date 2024-03-01", "I: TimeRequest was finished",
                                     "I: ChunkTimeRequest was finished", "I: ~ChunkTimeRequest", "I: ~TimeRequest"}));
}

TEST_F(EpgRequestsTest, ProviderFailuresAreLogged) {
    LogCapture log;
    std::vector<std::string> answers;
    Cache("ch1")->AddCasts(tm::UtcTime(kDay0), tm::UtcTime(kDay0 + kHour), Hours({0}));
    auto future = ByTime(kDay0, kDay0 + 2 * kHour, answers);
    provider->Fail(0, tm::ErrorReason{u"boom", u"", 7});
    EXPECT_TRUE(log.Contains("W: Cast can't be loaded for: 'ch1', message: ErrorReason, error: boom, code: 7"));
    // Mended: the cache holds part of the window only; a failure, not that part.
    EXPECT_EQ(answers, std::vector<std::string>{""});
    EXPECT_TRUE(future->Failed);

    auto single = service->GetCastById("c1");
    std::vector<std::string> singleAnswers;
    single->Request(Recorder(singleAnswers));
    provider->Fail(1, tm::ErrorReason{u"gone", u"", 404});
    EXPECT_TRUE(log.Contains("W: Cast can't be loaded for: 'c1', message: ErrorReason, error: gone, code: 404"));
    EXPECT_EQ(singleAnswers, std::vector<std::string>{""});
}

// A refused day fails every request that waits on it: a range request and a
// number request that joined it, and a number request whose later step
// failed after a first one brought casts. Asked again, each is answered, also
// when the caller that started the running request has let go of it.
TEST_F(EpgRequestsTest, ARefusedDayFailsEveryRequestWaitingOnIt) {
    std::vector<std::string> answers;
    const auto recorder = [&answers](const char* name, const tm::shared_ptr<orb::CastsFutureData>& future) {
        const orb::CastsFutureData* seen = future.get();
        return tm::MakeStaticFunction<void, const CastList&>([&answers, name, seen](const CastList& casts) {
            answers.push_back(std::string(name) + ":" + (seen->Failed ? "failed" : Ids(casts)));
        });
    };
    service->UpdateChannels({MakeChannel("ch1"), MakeChannel("ch2")});
    auto range = service->GetCastsByTime("ch1", tm::UtcTime(kDay0 + kHour), tm::UtcTime(kDay0 + 3 * kHour));
    auto number = service->GetCastsByNumber("ch1", 2, tm::UtcTime(kDay0 + 2 * kHour));
    auto walker = service->GetCastsByNumber("ch2", 12, tm::UtcTime(kDay0));
    range->Request(recorder("range", range));
    number->Request(recorder("number", number));  // joins the range's day
    walker->Request(recorder("walker", walker));
    ASSERT_EQ(provider->calls.size(), 2u);
    // The walker's first step brings six hours; the second is refused.
    provider->Answer(1, Hours({0, 1, 2, 3, 4, 5}, "ch2"));
    ASSERT_EQ(provider->calls.size(), 3u);
    provider->Fail(2, tm::ErrorReason{u"Curl error", u"", -7});
    provider->Fail(0, tm::ErrorReason{u"Curl error", u"", -7});
    EXPECT_EQ(answers, (std::vector<std::string>{"walker:failed", "range:failed", "number:failed"}));

    answers.clear();
    range->Request(recorder("range", range));
    number->Request(recorder("number", number));
    walker->Request(recorder("walker", walker));
    ASSERT_EQ(provider->calls.size(), 5u);
    range.reset();  // the running request lives on for the caller that joined it
    EXPECT_FALSE(provider->Cancelled(3));
    provider->Answer(3, Hours({0, 1, 2, 3, 4, 5}));
    provider->Answer(4, Hours({0, 1, 2, 3, 4, 5}, "ch2"));
    ASSERT_EQ(provider->calls.size(), 6u);
    provider->Answer(5, Hours({6, 7, 8, 9, 10, 11}, "ch2"));
    EXPECT_EQ(answers, (std::vector<std::string>{"number:h2 h3", "walker:h0 h1 h2 h3 h4 h5 h6 h7 h8 h9 h10 h11"}));
}

TEST_F(EpgRequestsTest, NullCallbackIsReported) {
    LogCapture log;
    tm::shared_ptr<orb::TimeRequest> request(
        new orb::TimeRequest(service, "ch1", tm::UtcTime(kDay0), tm::UtcTime(kDay0 + kHour), tm::Functor()));
    ASSERT_TRUE(request->Fire());
    provider->Answer(0, {});
    EXPECT_TRUE(log.Contains("E: TimeRequest lost callback"));
}

TEST_F(EpgRequestsTest, ServiceGoneFireAnswersFalse) {
    const tm::weak_ptr<orb::AbsoluteEpgService> weak(service);
    service.reset();
    LogCapture log;
    tm::shared_ptr<orb::SingleCastRequest> single(new orb::SingleCastRequest(weak, "c1", nullptr));
    tm::shared_ptr<orb::TimeRequest> day(
        new orb::TimeRequest(weak, "ch1", tm::UtcTime(kDay0), tm::UtcTime(kDay0 + kHour), tm::Functor()));
    tm::shared_ptr<orb::ChunkTimeRequest> range(
        new orb::ChunkTimeRequest(weak, "ch1", tm::UtcTime(kDay0), tm::UtcTime(kDay0 + kHour), nullptr));
    tm::shared_ptr<orb::ChunkNumberRequest> number(
        new orb::ChunkNumberRequest(weak, "ch1", false, {tm::UtcTime(kDay0), 3}, tm::UtcTime(kDay0), nullptr));
    EXPECT_FALSE(single->Fire());
    EXPECT_FALSE(day->Fire());
    EXPECT_FALSE(range->Fire());
    EXPECT_FALSE(number->Fire());
    EXPECT_TRUE(provider->calls.empty());
    EXPECT_FALSE(log.Contains("I: ChunkNumberRequest"));  // only while the service exists
    EXPECT_TRUE(log.Contains("I: ChunkNumberRequest::Fire"));
    EXPECT_TRUE(log.Contains("I: SingleCastRequest"));
}

// A number request walks on step by step until the count is covered, the
// provider has no more or the guide's period (six days from today) ends, and
// answers with what there is, without an error line.
TEST_F(EpgRequestsTest, ANumberRequestWalksOnUntilTheCountIsCovered) {
    // Each day the provider answers with casts of `hours` hours from 00:00
    // ("d<day>h<hour>", day 0 = kDay0); 0: nothing.
    struct Case {
        const char* name;
        int hours;
        int64_t time;  // from kDay0
        int32_t count;
        size_t casts;           // in the answer
        const char* first;      // its first and last cast
        const char* last;
        size_t calls;           // provider calls
    } cases[] = {
        {"two-hour programmes, five from 18:00", 2, 18 * kHour, 5, 5, "d0h18", "d1h2", 2},
        {"two-hour programmes, twenty up to 12:00", 2, 12 * kHour, -20, 20, "d-2h22", "d0h12", 3},
        {"to the guide's end and no further", 2, 12 * kHour, 100, 66, "d0h12", "d5h22", 6},
        {"a provider with none", 0, 12 * kHour, 5, 0, "", "", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        provider->calls.clear();
        service->UpdateChannels({});
        service->UpdateChannels({MakeChannel("ch1")});
        LogCapture log;
        std::vector<CastList> answers;
        auto future = service->GetCastsByNumber("ch1", c.count, tm::UtcTime(kDay0 + c.time));
        future->Request(tm::MakeStaticFunction<void, const CastList&>(
            [&answers](const CastList& casts) { answers.push_back(casts); }));
        for (size_t i = 0; i < provider->calls.size() && i < 20; ++i) {
            const int64_t day = (tm::UtcTime::StartOfDayUtc(provider->calls[i].day) - tm::UtcTime(kDay0)) / 86400;
            CastList casts;
            for (int hour = 0; c.hours > 0 && hour < 24; hour += c.hours) {
                const std::string id = "d" + std::to_string(day) + "h" + std::to_string(hour);
                const int64_t begin = kDay0 + day * 86400 + hour * kHour;
                casts.push_back(MakeCast(id.c_str(), begin, begin + c.hours * kHour));
            }
            provider->Answer(i, casts);
        }
        EXPECT_EQ(provider->calls.size(), c.calls);
        ASSERT_EQ(answers.size(), 1u);
        const CastList& answer = answers[0];
        ASSERT_EQ(answer.size(), c.casts);
        if (c.casts > 0) {
            EXPECT_EQ(Ids({answer.front()}), c.first);
            EXPECT_EQ(Ids({answer.back()}), c.last);
        }
        EXPECT_FALSE(log.ContainsText("E: "));
        EXPECT_FALSE(log.ContainsText("ChunkNumberRequest not ready"));
    }
}

TEST_F(EpgRequestsTest, ReleasingTheFutureCancelsTheProviderCall) {
    std::vector<std::string> answers;
    auto future = ByTime(kDay0, kDay0 + kHour, answers);
    EXPECT_FALSE(provider->Cancelled(0));
    future.reset();
    EXPECT_TRUE(provider->Cancelled(0));
    // The day is no longer taken: a new request asks the provider again.
    auto again = ByTime(kDay0, kDay0 + kHour, answers);
    EXPECT_EQ(provider->calls.size(), 2u);
}

}  // namespace
}  // namespace mirel
