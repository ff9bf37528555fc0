/*
 * Exercises the programme guide service against a fake provider that records each call and answers
 * or fails only when told, by the call's index. A query returns a future whose Casts hold what the
 * cache has at once, and StartB tells whether more has to be fetched. Request then hands the
 * answer to a callback, once the provider has answered where one is needed. What is fetched stays
 * in per-channel caches, which shrink when the channel list, the byte budget or the day changes.
 * Call indexes run on through a test unless it clears the list, so the order of requests matters.
 */
#include "EpgServiceFixture.h"
#include "FIO/VFS.h"
#include "Periphery/NetworkRequest.h"
#include "Protocols/Absolute/AbsoluteEpgService.h"
#include "Protocols/Absolute/ProgramCache.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/LogFolderEnvironment.h"

#include <climits>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string>
#include <vector>

namespace mirel {
namespace {

// GoogleTest takes ownership of the environment. Registering it from a namespace-scope initializer
// gets it in before main runs the tests.
const ::testing::Environment* const g_LogFolder = ::testing::AddGlobalTestEnvironment(new LogFolderEnvironment);

using AbsoluteEpgServiceTest = EpgServiceFixture;

TEST_F(AbsoluteEpgServiceTest, CachesFollowTheChannelList) {
    // Three channels but two ids, hence two caches. The period 0 of ch2 falls back to 604800
    // seconds, seven days, which an unknown id gets as well.
    Create({MakeChannel("ch1", 3600), MakeChannel("ch1", 7200), MakeChannel("ch2", 0)});
    EXPECT_EQ(service->GetCaches().size(), 2u);
    EXPECT_EQ(service->GetCatchupPeriod("ch1"), 3600);  // the first channel of a repeated EPGId
    EXPECT_EQ(service->GetCatchupPeriod("ch2"), 604800);
    EXPECT_EQ(service->GetCatchupPeriod("none"), 604800);

    // Counts only calls that bring an empty list, so a callback given any casts would leave the
    // number short.
    int kept = 0;
    std::vector<std::string> dropped;
    // The returned handle is the registration: it has to be held for as long as the calls are
    // wanted.
    auto keptCallback = service->CreateCacheCallback(
        "ch2", tm::UtcTime(0), tm::UtcTime(1),
        tm::MakeStaticFunction<void, const CastList&>([&kept](const CastList& casts) { kept += casts.empty(); }));
    auto droppedCallback = service->CreateCacheCallback("ch1", tm::UtcTime(0), tm::UtcTime(1), Recorder(dropped));

    // Drops ch1, adds ch3 and changes the period of ch2. The callback of ch2 fires too, although
    // its channel stays in the list.
    service->UpdateChannels({MakeChannel("ch2", 100), MakeChannel("ch3", 200)});
    EXPECT_EQ(service->GetCatchupPeriod("ch2"), 100);
    EXPECT_EQ(service->GetCatchupPeriod("ch3"), 200);
    EXPECT_FALSE(Cache("ch1"));
    // A channel without a cache gives an empty future with StartB false: there is nothing to wait
    // for.
    auto gone = service->GetCastsByTime("ch1", tm::UtcTime(kDay0), tm::UtcTime(kDay0 + kHour));
    EXPECT_TRUE(gone->Casts.empty());
    EXPECT_FALSE(gone->StartB);
    EXPECT_EQ(kept, 1);
    EXPECT_EQ(dropped, std::vector<std::string>{""});  // every callback, with an empty list

    // Released before the next update, so that update raises kept to 2 while dropped stays at one
    // entry.
    droppedCallback.reset();  // unregisters itself
    service->UpdateChannels({MakeChannel("ch2", 100)});
    EXPECT_EQ(kept, 2);
    EXPECT_EQ(dropped.size(), 1u);
    // The service goes first on purpose of the check: releasing the handle afterwards has to cope
    // with a service that no longer exists.
    service.reset();
    keptCallback.reset();  // outlives the service without harm
}

TEST_F(AbsoluteEpgServiceTest, CastsByNumberBackward) {
    Create({MakeChannel("ch1")});
    Cache("ch1")->AddCasts(tm::UtcTime(kDay0), tm::UtcTime(kDay0 + 4 * kHour), Hours({0, 1, 2, 3}));
    // 02:30, in the middle of h2. The running cast counts as one of those up to this time, so -3
    // gives h0, h1 and h2, and h3 stays out.
    const tm::UtcTime t(kDay0 + 2 * kHour + 1800);

    auto three = service->GetCastsByNumber("ch1", -3, t);
    EXPECT_EQ(Ids(three->Casts), "h0 h1 h2");
    EXPECT_FALSE(three->StartB);

    // INT_MIN asks for every cast up to T (the count computed in 64 bits).
    auto all = service->GetCastsByNumber("ch1", INT_MIN, t);
    EXPECT_EQ(Ids(all->Casts), "h0 h1 h2");
    // The cache can't meet such a count, so the three casts come at once and the future still
    // wants a fetch.
    EXPECT_TRUE(all->StartB);

    // Two cached: those now, and one 6-hour step back from the first cached begin.
    service->UpdateChannels({});
    // The empty list before this one discarded the cache of ch1. An update that still names the
    // channel would keep its casts.
    service->UpdateChannels({MakeChannel("ch1")});
    Cache("ch1")->AddCasts(tm::UtcTime(kDay0 + kHour), tm::UtcTime(kDay0 + 4 * kHour), Hours({1, 2, 3}));
    LogCapture log;
    std::vector<std::string> answers;
    auto two = service->GetCastsByNumber("ch1", -3, t);
    EXPECT_EQ(Ids(two->Casts), "h1 h2");
    two->Request(Recorder(answers));
    ASSERT_EQ(provider->calls.size(), 1u);
    EXPECT_EQ(provider->calls[0].kind, "eventsAsync");
    // The cached chunk begins at 01:00, and six hours (21600 seconds) earlier is 19:00 of the day
    // before, which is why the pivot date is 29 February.
    EXPECT_EQ(provider->calls[0].day.seconds, kDay0 + kHour - 21600);
    EXPECT_EQ(provider->calls[0].pivotDate, "2024-02-29");
    // The step brings a cast that does not join the cached ones: no further
    // step can help; the answer is what the cache holds.
    provider->Answer(0, {MakeCast("early", kDay0 - 4 * kHour, kDay0 - 3 * kHour)});
    EXPECT_EQ(provider->calls.size(), 1u);
    EXPECT_EQ(answers, std::vector<std::string>{"h1 h2"});
    // The answer is one cast short of the three asked for, and the early cast leaves a hole from
    // 21:00 to 01:00, so the shortfall is logged.
    EXPECT_TRUE(log.Contains("W: ChunkNumberRequest not ready"));
}

TEST_F(AbsoluteEpgServiceTest, CastsByNumberForwardStepAnswers) {
    Create({MakeChannel("ch1")});
    Cache("ch1")->AddCasts(tm::UtcTime(kDay0), tm::UtcTime(kDay0 + 2 * kHour), Hours({0, 1}));
    std::vector<std::string> answers;
    // Two of the three casts are cached, and their chunk ends at 02:00. The step therefore starts
    // there and not at the time asked about.
    auto future = service->GetCastsByNumber("ch1", 3, tm::UtcTime(kDay0));
    future->Request(Recorder(answers));
    ASSERT_EQ(provider->calls.size(), 1u);
    EXPECT_EQ(provider->calls[0].day.seconds, kDay0 + 2 * kHour);
    LogCapture log;
    provider->Answer(0, Hours({2, 3, 4, 5, 6, 7}));
    // The step brought six casts, but the answer is cut to the count. The rest stay cached, which
    // the next query relies on.
    EXPECT_EQ(answers, std::vector<std::string>{"h0 h1 h2"});

    // A step that brings nothing: the provider has no more; the answer is
    // what there is, without a line.
    answers.clear();
    auto more = service->GetCastsByNumber("ch1", 10, tm::UtcTime(kDay0));
    more->Request(Recorder(answers));
    ASSERT_EQ(provider->calls.size(), 2u);
    // Eight casts are cached by now, h0 to h7, so the chunk ends at 08:00 and the search for the
    // ninth begins there.
    EXPECT_EQ(provider->calls[1].day.seconds, kDay0 + 8 * kHour);
    provider->Answer(1, {});
    EXPECT_EQ(answers, std::vector<std::string>{"h0 h1 h2 h3 h4 h5 h6 h7"});
    EXPECT_FALSE(log.ContainsText("ChunkNumberRequest not ready"));
}

TEST_F(AbsoluteEpgServiceTest, CastsByTimeRequestsOnlyPastTheChunk) {
    Create({MakeChannel("ch1")});
    Cache("ch1")->AddCasts(tm::UtcTime(kDay0), tm::UtcTime(kDay0 + 4 * kHour), Hours({0, 1, 2, 3}));
    auto inside = service->GetCastsByTime("ch1", tm::UtcTime(kDay0 + kHour), tm::UtcTime(kDay0 + 3 * kHour));
    // The window is half-open: h3 begins exactly at its end and is left out.
    EXPECT_EQ(Ids(inside->Casts), "h1 h2");
    EXPECT_FALSE(inside->StartB);
    // With the window fully cached there is nothing to fetch, and a null callback is accepted
    // here.
    inside->Request(nullptr);
    EXPECT_TRUE(provider->calls.empty());

    std::vector<std::string> answers;
    auto past = service->GetCastsByTime("ch1", tm::UtcTime(kDay0 + 3 * kHour), tm::UtcTime(kDay0 + 6 * kHour));
    EXPECT_EQ(Ids(past->Casts), "h3");
    past->Request(Recorder(answers));
    ASSERT_EQ(provider->calls.size(), 1u);
    EXPECT_EQ(provider->calls[0].id, "ch1");
    EXPECT_EQ(provider->calls[0].day.seconds, kDay0 + 3 * kHour);  // the whole window
    EXPECT_EQ(provider->calls[0].pivotDate, "2024-03-01");
    provider->Answer(0, Hours({4, 5, 6}));
    // h3 comes from the cache and h4 and h5 from the provider. h6 begins at the window's end, so
    // it is not in the answer.
    EXPECT_EQ(answers, std::vector<std::string>{"h3 h4 h5"});
    // h6 was stored all the same: the cache keeps what the provider sends, beyond the window that
    // was asked for.
    EXPECT_TRUE(service->GetCastsByTime("ch1", tm::UtcTime(kDay0), tm::UtcTime(kDay0 + 7 * kHour))->Casts.size() == 7);
}

// Past the budget, the chunks stored longest ago go, then the casts of the
// new chunk farthest outside the window just stored; a dropped day is asked
// for again when it is wanted.
TEST_F(AbsoluteEpgServiceTest, StoredCastsStayWithinTheBudget) {
    Create({MakeChannel("ch1"), MakeChannel("ch2"), MakeChannel("ch3")});
    // The budget is counted in casts of one size, so the sums below hold whatever that size is.
    // They rely on the casts of this test all weighing the same.
    const size_t one = orb::AbsoluteEpgService::ProgramCache::ApproximateBytes(*Hours({0}).front());
    service->SetCacheBudget(7 * one);
    const std::string warning =
        "W: AbsoluteEpgService: programme caches past their budget of " + std::to_string(7 * one) + " bytes: ";
    LogCapture log;
    std::vector<std::string> answers;
    std::vector<tm::shared_ptr<orb::CastsFutureData>> futures;
    // Asks for three hours from the given one and answers the newest call. A failed ASSERT leaves
    // only this lambda, not the test, but it does keep size() - 1 from wrapping round on an empty
    // list.
    const auto fetch = [&](const char* channel, int from, const std::vector<int>& hours) {
        auto future = service->GetCastsByTime(channel, tm::UtcTime(kDay0 + from * kHour),
                                              tm::UtcTime(kDay0 + (from + 3) * kHour));
        future->Request(Recorder(answers));
        futures.push_back(future);
        ASSERT_FALSE(provider->calls.empty());
        provider->Answer(provider->calls.size() - 1, Hours(hours, channel));
    };
    // Reads the cache directly, so looking at what is held sends no request.
    const auto held = [&](const char* channel) {
        CastList casts;
        Cache(channel)->CollectRange(tm::UtcTime(kDay0), tm::UtcTime(kDay0 + 24 * kHour), casts);
        return Ids(casts);
    };

    fetch("ch1", 0, {0, 1, 2});
    fetch("ch2", 0, {0, 1, 2});
    EXPECT_EQ(log.Count(warning + "3 programmes dropped"), 0u);
    // Two channels hold six casts, within the budget of seven. The third makes nine, so the three
    // of ch1, stored first, go and six remain.
    fetch("ch3", 0, {0, 1, 2});
    EXPECT_EQ(log.Count(warning + "3 programmes dropped"), 1u);
    EXPECT_EQ(held("ch1"), "");
    EXPECT_EQ(held("ch2"), "h0 h1 h2");
    EXPECT_EQ(answers, (std::vector<std::string>{"h0 h1 h2", "h0 h1 h2", "h0 h1 h2"}));

    // ch1's morning is asked for again; now ch2's goes.
    const size_t calls = provider->calls.size();
    fetch("ch1", 0, {0, 1, 2});
    EXPECT_EQ(provider->calls.size(), calls + 1);
    EXPECT_EQ(held("ch2"), "");
    EXPECT_EQ(log.Count(warning + "3 programmes dropped"), 2u);

    // ch3's day grows to nine casts: ch1's go, then its own earliest two.
    fetch("ch3", 3, {3, 4, 5});
    // The fetch before this one left ch3 alone with six casts, h0 to h5. Three more make nine, two
    // over the budget, and h0 and h1 lie farthest from the window 06:00 to 09:00.
    fetch("ch3", 6, {6, 7, 8});
    EXPECT_EQ(held("ch1"), "");
    EXPECT_EQ(held("ch3"), "h2 h3 h4 h5 h6 h7 h8");
    EXPECT_TRUE(Cache("ch3")->CheckRange(tm::UtcTime(kDay0 + 2 * kHour), tm::UtcTime(kDay0 + 9 * kHour)));
    // The covered range shrinks along with the dropped casts. If it still began at 00:00, the lost
    // hours would pass for an empty programme and would not be fetched again.
    EXPECT_FALSE(Cache("ch3")->CheckRange(tm::UtcTime(kDay0 + kHour), tm::UtcTime(kDay0 + 9 * kHour)));
    EXPECT_EQ(log.Count(warning + "2 programmes dropped"), 1u);
    EXPECT_EQ(service->GetCachedBytes(), 7 * one);
    EXPECT_EQ(answers.back(), "h6 h7 h8");
}

// A refused fetch reaches the future as an error (its Failed flag, an empty
// list), not as an empty programme; asked again, the answer comes. When the
// cache covers the question by the time the fetch fails, the cache answers.
TEST_F(AbsoluteEpgServiceTest, AFailedFetchIsAnErrorUnlessTheCacheCoversTheQuestion) {
    Create({MakeChannel("ch1")});
    // The query is a function because each case asks twice, each time against a fresh cache.
    // answer is what the provider sends, answered the ids the caller should get: for two casts
    // back from 03:00, h0 to h2 become h1 and h2.
    struct Case {
        const char* name;
        std::function<tm::shared_ptr<orb::CastsFutureData>()> query;
        CastList answer;
        std::string answered;
    } cases[] = {
        {"by time", [this] { return service->GetCastsByTime("ch1", tm::UtcTime(kDay0), tm::UtcTime(kDay0 + 2 * kHour)); },
         Hours({0, 1}), "h0 h1"},
        {"by number", [this] { return service->GetCastsByNumber("ch1", 2, tm::UtcTime(kDay0)); }, Hours({0, 1, 2}),
         "h0 h1"},
        {"by number backward", [this] { return service->GetCastsByNumber("ch1", -2, tm::UtcTime(kDay0 + 3 * kHour)); },
         Hours({0, 1, 2}), "h1 h2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts the call indexes at 0 again, so 0, 1 and 2 below mean the same requests in each
        // case.
        provider->calls.clear();
        service->UpdateChannels({});
        service->UpdateChannels({MakeChannel("ch1")});
        std::vector<std::string> answers;
        const auto future = c.query();
        ASSERT_TRUE(future->StartB);
        // A raw pointer, so the callback does not own the future it is passed to. Failed is read
        // inside the callback, so it has to be set before the callback runs.
        const orb::CastsFutureData* seen = future.get();
        const auto listener = tm::MakeStaticFunction<void, const CastList&>(
            [&answers, seen](const CastList& casts) { answers.push_back(seen->Failed ? "failed" : Ids(casts)); });
        future->Request(listener);
        ASSERT_EQ(provider->calls.size(), 1u);
        provider->Fail(0, tm::ErrorReason{u"Curl error", u"", -7});
        EXPECT_EQ(answers, std::vector<std::string>{"failed"});
        EXPECT_TRUE(future->Casts.empty());

        // The same future may be asked again after a failure. It sends a new call, and success
        // clears the flag.
        future->Request(listener);
        ASSERT_EQ(provider->calls.size(), 2u);
        provider->Answer(1, c.answer);
        EXPECT_EQ(answers, (std::vector<std::string>{"failed", c.answered}));
        EXPECT_FALSE(future->Failed);

        // The cache filled meanwhile (another request): the failure does not matter.
        service->UpdateChannels({});
        service->UpdateChannels({MakeChannel("ch1")});
        answers.clear();
        const auto late = c.query();
        // Filled after the query but before Request. The provider is still called, as the count of
        // three shows, and the cache is consulted when that call fails.
        Cache("ch1")->AddCasts(tm::UtcTime(kDay0), tm::UtcTime(kDay0 + 3 * kHour), Hours({0, 1, 2}));
        late->Request(Recorder(answers));
        ASSERT_EQ(provider->calls.size(), 3u);
        provider->Fail(2, tm::ErrorReason{u"Curl error", u"", -7});
        EXPECT_EQ(answers, std::vector<std::string>{c.answered});
        EXPECT_FALSE(late->Failed);
    }
}

TEST_F(AbsoluteEpgServiceTest, CastByIdStoresOnlySingleAnswers) {
    Create({});
    auto nullCast = service->GetCastById("");
    // An empty id is answered at once with a list of one null cast, which is not the same as an
    // empty list.
    ASSERT_EQ(nullCast->Casts.size(), 1u);
    EXPECT_FALSE(nullCast->Casts[0]);

    std::vector<std::string> answers;
    auto one = service->GetCastById("c9");
    one->Request(Recorder(answers));
    ASSERT_EQ(provider->calls.size(), 1u);
    EXPECT_EQ(provider->calls[0].kind, "event");
    EXPECT_EQ(provider->calls[0].id, "c9");
    auto cast = MakeCast("c9", kDay0, kDay0 + kHour, "chX");
    cast->CatchupPeriod = 7200;
    provider->Answer(0, {cast});
    EXPECT_EQ(answers, std::vector<std::string>{"c9"});
    // chX is not in the channel list. Storing the single cast creates its cache and takes the
    // period from the cast.
    EXPECT_EQ(service->GetCatchupPeriod("chX"), 7200);
    EXPECT_EQ(service->GetCastOnChannel("chX", "c9")->GetFirstCast(), cast);

    struct Case {
        CastList answer;
        std::string ids;
    } cases[] = {{{}, ""}, {{MakeCast("a", kDay0, kDay0 + 1, "chY"), MakeCast("b", kDay0 + 1, kDay0 + 2, "chY")}, "a b"}};
    for (const Case& c : cases) {
        answers.clear();
        auto future = service->GetCastById("x");
        future->Request(Recorder(answers));
        provider->Answer(provider->calls.size() - 1, c.answer);
        EXPECT_EQ(answers, std::vector<std::string>{c.ids});
        // Neither no cast nor two casts count as the answer to one id: the list is passed on as it
        // came, and no cache is made for chY.
        EXPECT_FALSE(Cache("chY"));
    }
}

TEST_F(AbsoluteEpgServiceTest, CastOnChannelCurrentAndNext) {
    Create({MakeChannel("ch1"), MakeChannel("ch2")});
    // The day of now (kDay0) is cached whole with a gap 14:00-15:00; a second chunk the next day.
    Cache("ch1")->AddCasts(tm::UtcTime(kDay0), tm::UtcTime(kDay0 + 24 * kHour), Hours({11, 12, 13, 15, 16}));
    // The first chunk ends at hour 24 and this one begins at hour 30, so the two don't touch and
    // stay separate.
    Cache("ch1")->AddCasts(tm::UtcTime(kDay0 + 30 * kHour), tm::UtcTime(kDay0 + 32 * kHour), Hours({30}));
    ASSERT_EQ(Cache("ch1")->GetChunks().size(), 2u);

    EXPECT_EQ(Ids(service->GetCastOnChannel("ch1", "h15")->Casts), "h15");
    EXPECT_EQ(Ids(service->GetCastOnChannel("", "h15")->Casts), "null");
    EXPECT_EQ(Ids(service->GetCastOnChannel("none", "h15")->Casts), "null");
    auto missing = service->GetCastOnChannel("ch1", "zz");
    // An unknown id on a known channel shows a null cast at first but can still be requested. When
    // that fails, the callback gets an empty list.
    EXPECT_EQ(Ids(missing->Casts), "null");
    std::vector<std::string> answers;
    missing->Request(Recorder(answers));
    ASSERT_EQ(provider->calls.size(), 1u);
    provider->Fail(0, tm::ErrorReason{u"boom", u"", 7});
    EXPECT_EQ(answers, std::vector<std::string>{""});

    EXPECT_EQ(Ids(service->GetNextCast("ch1", "h12")->Casts), "h13");
    EXPECT_EQ(Ids(service->GetNextCast("ch1", "h16")->Casts), "h30");  // into the next chunk
    // Without a following cast the future itself is null, so callers have to test it before use.
    // An empty id instead gives a future holding a null cast.
    EXPECT_FALSE(service->GetNextCast("ch1", "h30"));
    EXPECT_FALSE(service->GetNextCast("ch1", "zz"));
    EXPECT_EQ(Ids(service->GetNextCast("ch1", "")->Casts), "null");

    EXPECT_EQ(Ids(service->GetCurrentCast("ch1")->Casts), "h12");
    // 14:01 falls between h13 and h15. The chunk covers the whole day, so the gap is known to be
    // empty and no fetch is wanted.
    s_Now = kDay0 + 14 * kHour + 60;  // in the gap of a whole cached day
    auto gap = service->GetCurrentCast("ch1");
    EXPECT_TRUE(gap->Casts.empty());
    EXPECT_FALSE(gap->StartB);
    EXPECT_EQ(Ids(service->GetCurrentCast("none")->Casts), "null");

    answers.clear();
    auto day = service->GetCurrentCast("ch2");
    ASSERT_TRUE(day->StartB);
    day->Request(Recorder(answers));
    ASSERT_EQ(provider->calls.size(), 2u);
    EXPECT_EQ(provider->calls[1].day.seconds, kDay0);
    provider->Answer(1, Hours({0, 14, 23}, "ch2"));
    // The callback receives the whole day from 00:00, not just h14, the cast running at 14:01.
    EXPECT_EQ(answers, std::vector<std::string>{"h0 h14 h23"});
}

TEST_F(AbsoluteEpgServiceTest, ServiceGoneReportsNothingFoundLater) {
    Create({MakeChannel("ch1")});
    std::vector<std::string> byTime, byNumber, byId, current;
    auto time = service->GetCastsByTime("ch1", tm::UtcTime(kDay0), tm::UtcTime(kDay0 + kHour));
    auto number = service->GetCastsByNumber("ch1", 2, tm::UtcTime(kDay0));
    auto id = service->GetCastById("c1");
    auto now = service->GetCurrentCast("ch1");
    // The futures outlive the service. Their requests can't reach the provider and are answered
    // from a timer instead.
    service.reset();
    time->Request(Recorder(byTime));
    number->Request(Recorder(byNumber));
    id->Request(Recorder(byId));
    now->Request(Recorder(current));
    EXPECT_TRUE(provider->calls.empty());
    // The empty answers are due exactly 1000 after Request: nothing at 999, all four one step
    // later.
    Advance(999);
    EXPECT_TRUE(byTime.empty() && byNumber.empty() && byId.empty() && current.empty());
    Advance(1);
    const std::vector<std::string> empty{""};
    EXPECT_EQ(byTime, empty);
    EXPECT_EQ(byNumber, empty);
    EXPECT_EQ(byId, empty);  // mended: answered, not left hanging
    EXPECT_EQ(current, empty);
    Advance(5000);
    EXPECT_EQ(byTime.size(), 1u);  // once
    // A timer left running could answer a second time, so none may remain.
    EXPECT_EQ(timers->GetTimerCount(), 0u);
}

// Gives each test its own temporary folder with four files, of which only a.epg has the exact,
// case-sensitive ending that the clean-up deletes.
class ClearCacheFilesTest : public EpgServiceFixture {
protected:
    void SetUp() override {
        EpgServiceFixture::SetUp();
        std::string pattern = (std::filesystem::temp_directory_path() / "mirel-epg-XXXXXX").string();
        // mkdtemp writes the final name over the XXXXXX in place, so it needs the string's own
        // writable buffer.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder = pattern;
        for (const char* name : {"a.epg", "epg", "a.EPG", "a.epg.x"}) Touch(name);
    }
    void TearDown() override {
        EpgServiceFixture::TearDown();
        std::error_code ignored;
        // The error_code overload reports a failed removal without throwing out of TearDown.
        std::filesystem::remove_all(folder, ignored);
    }
    // The temporary stream closes at the end of the statement, so the file is complete when Touch
    // returns.
    void Touch(const char* name) { std::ofstream(std::filesystem::path(folder) / name) << "x"; }
    bool Has(const char* name) const { return std::filesystem::exists(std::filesystem::path(folder) / name); }

    std::string folder;
};

TEST_F(ClearCacheFilesTest, DayChangeExpiresCastsAndDeletesOldFiles) {
    Create({MakeChannel("ch1", 3600)}, tm::CreateWin32Filter(tm::TDesC8(folder.c_str())));
    Cache("ch1")->AddCasts(tm::UtcTime(kDay0 - 48 * kHour), tm::UtcTime(kDay0 + 24 * kHour),
                           {MakeCast("old", kDay0 - 48 * kHour, kDay0 - 47 * kHour), MakeCast("new", kDay0 + 12 * kHour, kDay0 + 13 * kHour)});
    // Zero means that the day check has not run yet: Create alone does not trigger it.
    EXPECT_EQ(service->GetHorizon().seconds, 0);

    service->UpdateChannels({MakeChannel("ch1", 3600)});
    EXPECT_FALSE(Has("a.epg"));
    EXPECT_TRUE(Has("epg"));
    EXPECT_TRUE(Has("a.EPG"));
    EXPECT_TRUE(Has("a.epg.x"));
    EXPECT_EQ(service->GetHorizon().seconds, kDay0 + 6 * 86400);
    // The old cast ended 47 hours before today began, far beyond the channel's catch-up period of
    // 3600 seconds. The new one is from today and stays.
    EXPECT_EQ(Ids(service->GetCastOnChannel("ch1", "old")->Casts), "null");
    EXPECT_EQ(Ids(service->GetCastOnChannel("ch1", "new")->Casts), "new");

    Touch("a.epg");
    service->UpdateChannels({MakeChannel("ch1", 3600)});  // same day: nothing runs
    EXPECT_TRUE(Has("a.epg"));
    // The check compares the day of now plus five days with the horizon (today
    // plus six days), so it runs again two days later.
    s_Now += 86400;
    // One day on, now plus five days is kDay0 plus six, equal to the horizon and not past it, so
    // the file survives.
    service->UpdateChannels({MakeChannel("ch1", 3600)});
    EXPECT_TRUE(Has("a.epg"));
    s_Now += 86400;
    // Now plus five days is kDay0 plus seven, past the horizon of six. The check runs and moves
    // the horizon to two plus six, eight days.
    service->UpdateChannels({MakeChannel("ch1", 3600)});
    EXPECT_FALSE(Has("a.epg"));
    EXPECT_EQ(service->GetHorizon().seconds, kDay0 + 8 * 86400);
}

}  // namespace
}  // namespace mirel
