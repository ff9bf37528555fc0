/*
 * Checks the programme cache, which holds casts in chunks, each a span of time whose programme is
 * known. Most tests are tables: a row builds a cache through CacheWith, performs one operation and
 * compares the Dump text or the collected ids. Times are small plain seconds, and a cast's id
 * spells its span, so expected strings read like the data. Tests that change the contents also
 * compare the cache's running byte count with a fresh sum. Expiry depends on the wall clock, so
 * those tests run in a fixture that replaces it.
 */
#include "Core/Time.h"
#include "Protocols/Absolute/ProgramCache.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/LogFolderEnvironment.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

namespace mirel {
namespace {

// Registered during static initialisation, so it is in place before the tests run; googletest
// takes ownership of the object. The constant exists just to make the call happen.
const ::testing::Environment* const g_LogFolder = ::testing::AddGlobalTestEnvironment(new LogFolderEnvironment);

using orb::Cast;
using ProgramCache = orb::AbsoluteEpgService::ProgramCache;
using CastList = ProgramCache::CastList;
using Span = std::pair<int64_t, int64_t>;

tm::UtcTime T(int64_t seconds) { return tm::UtcTime(seconds); }

// A cast of that span; its id says where it came from ("b-e" plus a tag).
tm::shared_ptr<Cast> MakeCast(Span span, const char* tag = "") {
    // The span {100, 120} with the tag "new" becomes "100-120new". The tag lets a test tell apart
    // two casts of the same span, since the cache can keep one and drop the other.
    auto cast = tm::make_shared<Cast>(
        tm::CStringA((std::to_string(span.first) + "-" + std::to_string(span.second) + tag).c_str()));
    cast->BeginTime = T(span.first);
    cast->EndTime = T(span.second);
    return cast;
}

CastList MakeCasts(const std::vector<Span>& spans, const char* tag = "") {
    CastList casts;
    for (const Span& span : spans) casts.push_back(MakeCast(span, tag));
    return casts;
}

std::string Id(const tm::shared_ptr<Cast>& cast) { return std::string(cast->Id.Ptr(), size_t(cast->Id.Length())); }

// Expects no null entries, because Id dereferences each cast.
std::string Ids(const CastList& casts) {
    std::string text;
    for (const auto& cast : casts) text.append(text.empty() ? "" : " ").append(Id(cast));
    return text;
}

// "[b,e: c1 c2] [b,e:]": every chunk with its casts, in order.
std::string Dump(const ProgramCache& cache) {
    // Chunks and casts are written in stored order, without sorting, so a wrong order fails the
    // comparison too. A known chunk without casts prints as "[220,280:]".
    std::string text;
    for (const auto& chunk : cache.GetChunks()) {
        if (!text.empty()) text += " ";
        text.append("[").append(std::to_string(chunk->Begin.seconds)).append(",");
        text.append(std::to_string(chunk->End.seconds)).append(":");
        for (const auto& cast : chunk->Casts) text.append(" ").append(Id(cast));
        text += "]";
    }
    return text;
}

// The approximate bytes of every held cast, summed afresh.
size_t HeldBytes(const ProgramCache& cache) {
    // Walks the chunks instead of asking GetBytes, so that a count which drifted during a merge or
    // removal is noticed.
    size_t bytes = 0;
    for (const auto& chunk : cache.GetChunks())
        for (const auto& cast : chunk->Casts) bytes += ProgramCache::ApproximateBytes(*cast);
    return bytes;
}

// The arguments of one AddCasts call: the window said to be known, and the casts found in it. The
// window may be wider than the casts, or have none.
struct Delivery {
    Span window;
    std::vector<Span> casts;
    const char* tag = "";
};

tm::shared_ptr<ProgramCache> CacheWith(const std::vector<Delivery>& deliveries) {
    auto cache = tm::make_shared<ProgramCache>("epg1", 0);
    // Deliveries are applied in the order given, so later ones merge into what the earlier ones
    // left.
    for (const Delivery& d : deliveries) cache->AddCasts(T(d.window.first), T(d.window.second), MakeCasts(d.casts, d.tag));
    return cache;
}

TEST(ProgramCacheTest, MergeKeepsChunksDisjoint) {
    // Two chunks with a gap from 200 to 300, so a row can add before, between, after, across or
    // exactly at an edge.
    const std::vector<Delivery> twoChunks = {{{100, 200}, {{100, 150}, {150, 200}}}, {{300, 400}, {{300, 400}}}};
    // Take "overlapping the end": the window 150 to 250 meets the chunk 100 to 200, which grows to
    // 100 to 250. The cast 150-200 is already held and is not repeated, while 200-250 is appended.
    // The "again" row shows that a duplicate is recognised although its id differs: the span is
    // the same, and the cast stored first stays. In the "new" row 100-120 shares a begin with
    // 100-150 but ends elsewhere, so it is kept as another cast.
    const struct {
        const char* what;
        std::vector<Delivery> before;
        Delivery added;
        const char* expected;
    } rows[] = {
        {"into an empty cache", {}, {{0, 60}, {{0, 30}, {30, 60}}}, "[0,60: 0-30 30-60]"},
        {"before every chunk", twoChunks, {{0, 50}, {{0, 50}}}, "[0,50: 0-50] [100,200: 100-150 150-200] [300,400: 300-400]"},
        {"after every chunk", twoChunks, {{500, 600}, {{500, 600}}},
         "[100,200: 100-150 150-200] [300,400: 300-400] [500,600: 500-600]"},
        {"in the gap", twoChunks, {{220, 280}, {{220, 280}}},
         "[100,200: 100-150 150-200] [220,280: 220-280] [300,400: 300-400]"},
        {"overlapping the end", twoChunks, {{150, 250}, {{150, 200}, {200, 250}}},
         "[100,250: 100-150 150-200 200-250] [300,400: 300-400]"},
        {"touching the end", twoChunks, {{200, 250}, {{200, 250}}},
         "[100,250: 100-150 150-200 200-250] [300,400: 300-400]"},
        {"touching the begin: new casts go in front", twoChunks, {{50, 100}, {{50, 100}}},
         "[50,200: 50-100 100-150 150-200] [300,400: 300-400]"},
        {"bridging two chunks fuses them", twoChunks, {{200, 300}, {{200, 260}, {260, 300}}},
         "[100,400: 100-150 150-200 200-260 260-300 300-400]"},
        {"a wide window swallows both", twoChunks, {{0, 500}, {{0, 100}, {100, 150}, {150, 200}, {200, 300}, {300, 400}, {400, 500}}},
         "[0,500: 0-100 100-150 150-200 200-300 300-400 400-500]"},
        {"the same casts twice are stored once", twoChunks, {{100, 200}, {{100, 150}, {150, 200}}, "again"},
         "[100,200: 100-150 150-200] [300,400: 300-400]"},
        {"a different cast inside a known span goes behind", twoChunks, {{100, 200}, {{100, 120}}, "new"},
         "[100,200: 100-150 150-200 100-120new] [300,400: 300-400]"},
        {"zero-length casts are never stored", {}, {{0, 100}, {{0, 50}, {50, 50}, {60, 40}, {50, 100}}},
         "[0,100: 0-50 50-100]"},
        {"an empty window is known and empty", twoChunks, {{220, 280}, {}}, "[100,200: 100-150 150-200] [220,280:] [300,400: 300-400]"},
    };
    for (const auto& row : rows) {
        const auto cache = CacheWith(row.before);
        // AddCasts returns the chunk that now covers the window. After a merge it may be wider
        // than the window, so the checks below compare with <= and >= rather than equality.
        const ProgramCache::Chunk* spanning = cache->AddCasts(T(row.added.window.first), T(row.added.window.second),
                                                              MakeCasts(row.added.casts, row.added.tag));
        EXPECT_EQ(Dump(*cache), row.expected) << row.what;
        EXPECT_EQ(cache->GetBytes(), HeldBytes(*cache)) << row.what;
        // A fatal check, because the next two lines dereference the pointer.
        ASSERT_TRUE(spanning) << row.what;
        EXPECT_LE(spanning->Begin, T(row.added.window.first)) << row.what;
        EXPECT_GE(spanning->End, T(row.added.window.second)) << row.what;
    }
}

TEST(ProgramCacheTest, ApproximateBytesCountTextsAndTheProgramme) {
    const auto bare = MakeCast({0, 100});
    // The weight of a cast whose sole text is its id. The later expectations are differences from
    // this base, so they don't depend on the size of the Cast type.
    const size_t base = ProgramCache::ApproximateBytes(*bare);
    EXPECT_GE(base, sizeof(Cast));
    const auto titled = MakeCast({0, 100});
    titled->Title = tm::CString::FromUtf8(tm::TDesC8(std::string(100, 'x').c_str()));
    // Set on purpose without raising the expected sum: the channel id is left out of the weight.
    titled->ChannelId = "shared by the answer's casts";
    // One hundred characters at two bytes make 200, plus 32 for the block, so 232 in all.
    EXPECT_EQ(ProgramCache::ApproximateBytes(*titled), base + 32 + 200);  // a block and two bytes a character
    titled->EPGProgram = tm::make_shared<orb::EPGProgram>();
    const size_t program = ProgramCache::ApproximateBytes(*titled);
    // A lower bound, since the programme may weigh more than its bare object size. The 232 of the
    // title is still included.
    EXPECT_GE(program, base + 232 + sizeof(orb::EPGProgram));
    titled->EPGProgram->Description = tm::CString::FromUtf8(tm::TDesC8(std::string(1000, 'd').c_str()));
    titled->EPGProgram->CastMembers.push_back(tm::make_shared<orb::CastMember>());
    // The description adds 1000 * 2 + 32 = 2032, and the cast member at least its object size.
    // Measuring from the earlier total isolates what these two add.
    EXPECT_GE(ProgramCache::ApproximateBytes(*titled), program + 2032 + sizeof(orb::CastMember));
}

TEST(ProgramCacheTest, TrimmingDropsTheCastsFarthestOutsideTheWindow) {
    // Ten casts of 100 s from 1000; their ids are as long, so they weigh the same.
    std::vector<Span> spans;
    for (int64_t b = 1000; b < 2000; b += 100) spans.push_back({b, b + 100});
    // Each id here has nine characters, such as "1000-1100", so a single weight holds for the ten
    // casts and a row can ask for bytes in whole casts.
    const size_t one = ProgramCache::ApproximateBytes(*MakeCast({1000, 1100}));
    // In the first row the window is 1400 to 1600. The cast 1000-1100 ends 300 before it and
    // 1900-2000 begins 300 after it, so the earlier goes first and the later second. Next,
    // 1100-1200 and 1800-1900 are both 200 away, and again the earlier goes. That makes three, and
    // the chunk's bounds shrink to 1200 and 1900 so that it no longer claims to know the dropped
    // time.
    const struct {
        Span window;
        size_t casts;  // bytes asked for, in casts
        size_t dropped;
        const char* expected;
    } rows[] = {
        // Equally far: the earlier first.
        {{1400, 1600}, 3, 3, "[1200,1900: 1200-1300 1300-1400 1400-1500 1500-1600 1600-1700 1700-1800 1800-1900]"},
        {{1800, 2000}, 2, 2,
         "[1200,2000: 1200-1300 1300-1400 1400-1500 1500-1600 1600-1700 1700-1800 1800-1900 1900-2000]"},
        {{1000, 1200}, 1, 1,
         "[1000,1900: 1000-1100 1100-1200 1200-1300 1300-1400 1400-1500 1500-1600 1600-1700 1700-1800 1800-1900]"},
        // Never the window's own casts.
        {{1100, 1900}, 5, 2,
         "[1100,1900: 1100-1200 1200-1300 1300-1400 1400-1500 1500-1600 1600-1700 1700-1800 1800-1900]"},
        {{1000, 2000}, 5, 0,
         "[1000,2000: 1000-1100 1100-1200 1200-1300 1300-1400 1400-1500 1500-1600 1600-1700 1700-1800 1800-1900 "
         "1900-2000]"},
    };
    for (const auto& row : rows) {
        // A fresh cache for each row, because trimming alters it.
        const auto cache = CacheWith({{{1000, 2000}, spans}});
        ProgramCache::Chunk* chunk = cache->GetChunks().front().get();
        // The return value counts dropped casts, not bytes. It can fall short of the request: with
        // the window 1100 to 1900 five are asked for, but just two lie outside.
        EXPECT_EQ(cache->TrimChunk(chunk, T(row.window.first), T(row.window.second), row.casts * one), row.dropped)
            << row.expected;
        EXPECT_EQ(Dump(*cache), row.expected);
        EXPECT_EQ(cache->GetBytes(), HeldBytes(*cache)) << row.expected;
    }

    const auto cache = CacheWith({{{1000, 1100}, {{1000, 1100}}}, {{1200, 1300}, {{1200, 1300}}}});
    // Returns the number of casts that went with the chunk, here one; null removes nothing and
    // gives 0.
    EXPECT_EQ(cache->RemoveChunk(cache->GetChunks().front().get()), 1u);
    EXPECT_EQ(Dump(*cache), "[1200,1300: 1200-1300]");
    EXPECT_EQ(cache->GetBytes(), one);
    EXPECT_EQ(cache->RemoveChunk(nullptr), 0u);
}

TEST(ProgramCacheTest, NullCastsAreSkipped) {
    auto cache = tm::make_shared<ProgramCache>("epg1", 0);
    // The window is still recorded as known, and the cast between the two nulls is kept.
    cache->AddCasts(T(0), T(100), CastList{nullptr, MakeCast({0, 100}), nullptr});
    EXPECT_EQ(Dump(*cache), "[0,100: 0-100]");
}

// [0,100] with three casts and a gap at its end, [200,300] with two, and the empty [400,500].
tm::shared_ptr<ProgramCache> QueryCache() {
    // The stretch from 90 to 100 is known to have no cast, unlike 100 to 200, of which nothing is
    // known. The queries below must tell these two cases apart.
    return CacheWith({{{0, 100}, {{0, 30}, {30, 60}, {60, 90}}}, {{200, 300}, {{200, 250}, {250, 300}}}, {{400, 500}, {}}});
}

TEST(ProgramCacheTest, CheckForwardAndBackward) {
    const auto cache = QueryCache();
    ASSERT_EQ(Dump(*cache), "[0,100: 0-30 30-60 60-90] [200,300: 200-250 250-300] [400,500:]");
    // A forward query needs casts that end after the time, a backward one casts that begin at or
    // before it. Forward from 10 finds three; a fourth is missing, so the request should resume at
    // 90, where the last one ends. Backward from 205 finds just 200-250 of the two wanted, so it
    // resumes at that cast's begin, 200. Outside a usable chunk the resume time is the query's own
    // time.
    const struct {
        bool backward;
        int64_t time;
        uint32_t count;
        bool answered;
        int64_t resume;  // when not answered
    } rows[] = {
        {false, 10, 3, true, 0},
        {false, 10, 4, false, 90},    // the last cast's end
        {false, 95, 1, false, 100},   // every cast ended: the chunk's end
        {false, 100, 1, false, 100},  // at a chunk's end the next chunk is asked, and it begins later
        {false, 250, 1, true, 0},
        {false, 150, 1, false, 150},
        {false, 450, 1, false, 500},  // empty chunk: its end
        {false, 600, 1, false, 600},
        {true, 100, 3, true, 0},      // at a chunk's end that chunk still answers
        {true, 100, 4, false, 0},     // the first cast's begin
        {true, 205, 2, false, 200},
        {true, 200, 1, true, 0},
        {true, 150, 1, false, 150},   // the chunk before ends earlier
        {true, 450, 1, false, 400},   // empty chunk: its begin
        {true, -5, 1, false, -5},
    };
    for (const auto& row : rows) {
        // A value no row expects as a resume point. Still finding it after an answered query
        // proves that the output was left untouched.
        tm::UtcTime resume(-999);
        const ProgramCache::Query query{T(row.time), row.count};
        const bool answered = row.backward ? cache->CheckBackward(query, resume) : cache->CheckForward(query, resume);
        EXPECT_EQ(answered, row.answered) << row.backward << " " << row.time << " " << row.count;
        EXPECT_EQ(resume.seconds, row.answered ? -999 : row.resume) << row.backward << " " << row.time << " " << row.count;
    }
}

TEST(ProgramCacheTest, CheckForwardAtAChunksEndAsksTheNextChunk) {
    // The last cast runs past its chunk's end, so the chunk itself could answer.
    const auto cache = CacheWith({{{0, 100}, {{60, 90}, {90, 110}}}, {{200, 300}, {{200, 300}}}});
    tm::UtcTime resume(-1);
    // Time 100 no longer belongs to the chunk that ends there. The next one begins at 200, so
    // nothing can answer and the resume time is the query's own, although 90-110 is still running.
    EXPECT_FALSE(cache->CheckForward({T(100), 1}, resume));
    EXPECT_EQ(resume.seconds, 100);
    // One second earlier the first chunk is asked, and 90-110 ends after 99, so one cast is
    // enough.
    EXPECT_TRUE(cache->CheckForward({T(99), 1}, resume));
}

TEST(ProgramCacheTest, CheckRange) {
    const auto cache = QueryCache();
    // A range is known when a single chunk covers both of its ends. 50 to 150 starts in a chunk
    // but runs into the gap, so it isn't. The empty range at 100 counts as known, because the
    // chunk's end itself is included.
    const struct {
        int64_t begin;
        int64_t end;
        bool known;
    } rows[] = {{10, 90, true}, {0, 100, true}, {100, 100, true}, {410, 490, true}, {50, 150, false},
                {150, 160, false}, {-10, 10, false}, {450, 550, false}, {600, 700, false}};
    for (const auto& row : rows) EXPECT_EQ(cache->CheckRange(T(row.begin), T(row.end)), row.known) << row.begin;
}

TEST(ProgramCacheTest, CollectForwardBackwardAndRange) {
    const auto cache = QueryCache();
    // Collecting gives what is held, even when the matching check would say it isn't enough:
    // forward from 30 for nine returns two casts. A range takes casts that overlap it, so 30 to 60
    // yields just 30-60, not its touching neighbours. It also reads across chunks: 100 to 300
    // returns the two casts of the second chunk despite the unknown stretch before them.
    enum Kind { Forward, Backward, Range };
    const struct {
        Kind kind;
        int64_t a;  // T, or the window's begin
        int64_t b;  // N, or the window's end
        const char* expected;
    } rows[] = {
        {Forward, 10, 2, "0-30 30-60"},
        {Forward, 30, 9, "30-60 60-90"},  // never past the chunk's last cast
        {Forward, 95, 5, ""},
        {Forward, 100, 5, ""},  // the next chunk begins after T
        {Forward, 200, 5, "200-250 250-300"},
        {Forward, 10, 0, ""},
        {Forward, 450, 1, ""},
        {Backward, 100, 2, "30-60 60-90"},
        {Backward, 45, 5, "0-30 30-60"},
        {Backward, 150, 2, ""},  // the chunk before ends earlier: what lies between is not known
        {Backward, 200, 9, "200-250"},
        {Backward, 450, 1, ""},
        {Backward, -1, 1, ""},
        {Backward, 100, 0, ""},
        {Range, 20, 70, "0-30 30-60 60-90"},
        {Range, 30, 60, "30-60"},
        {Range, 100, 300, "200-250 250-300"},
        {Range, 150, 210, "200-250"},
        {Range, 420, 480, ""},
        {Range, 600, 700, ""},
    };
    for (const auto& row : rows) {
        // Starts with a foreign cast in the list, so a collect that appends without clearing would
        // show "1-2" in the result.
        CastList casts = MakeCasts({{1, 2}});  // cleared first
        if (row.kind == Forward) cache->CollectForward({T(row.a), uint32_t(row.b)}, casts);
        if (row.kind == Backward) cache->CollectBackward({T(row.a), uint32_t(row.b)}, casts);
        if (row.kind == Range) cache->CollectRange(T(row.a), T(row.b), casts);
        EXPECT_EQ(Ids(casts), row.expected) << row.kind << " " << row.a << " " << row.b;
    }

    // The casts are shared with the cache, not copied.
    CastList casts;
    cache->CollectRange(T(0), T(100), casts);
    // Compares addresses, as equal ids would not prove that the object is the same.
    EXPECT_EQ(casts.front().get(), cache->GetChunks().front()->Casts.front().get());
}

TEST(ProgramCacheTest, FindCastAt) {
    const auto cache = QueryCache();
    // A cast includes its begin and excludes its end: 29 still finds 0-30, 30 already finds 30-60,
    // and 300 finds nothing. A known time without a cast, such as 95, looks the same as an unknown
    // one, such as 150.
    const struct {
        int64_t time;
        const char* expected;
    } rows[] = {{0, "0-30"}, {29, "0-30"}, {30, "30-60"}, {95, ""}, {150, ""}, {299, "250-300"}, {300, ""}, {450, ""}};
    for (const auto& row : rows) {
        const tm::shared_ptr<Cast> cast = cache->FindCastAt(T(row.time));
        EXPECT_EQ(cast ? Id(cast) : "", row.expected) << row.time;
    }
}

int64_t g_Now = 0;
int64_t Now() { return g_Now; }

// Puts g_Now in place of the wall clock and takes it out again afterwards, so that tests which run
// later don't read a frozen time.
class RemoveExpiredTest : public ::testing::Test {
protected:
    void SetUp() override { tm::SetWallClock(&Now); }
    void TearDown() override { tm::SetWallClock(nullptr); }
};

TEST_F(RemoveExpiredTest, DropsWhatEndsBeforeTheLimitAndTrimsTheChunkAcrossIt) {
    // At 350 the limit is 250. The first chunk ended long before and goes; in the second, 200-240
    // is over and 240-260 runs across the limit, so both go and the chunk now begins at 260, with
    // its first remaining cast. At 380 the limit is 280 and no cast is left in that chunk, so it
    // begins at the limit itself and stays as known but empty.
    const struct {
        int64_t now;  // the limit is now minus 100
        const char* expected;
    } rows[] = {
        {150, "[60,100: 60-90] [200,300: 200-240 240-260 260-300] [400,500:]"},
        {200, "[200,300: 200-240 240-260 260-300] [400,500:]"},  // a chunk ending at the limit goes
        {350, "[260,300: 260-300] [400,500:]"},                  // a cast across the limit goes too
        {380, "[280,300:] [400,500:]"},                          // every cast begins by the limit
        {550, "[450,500:]"},
        {900, ""},
    };
    for (const auto& row : rows) {
        const auto cache = CacheWith(
            {{{0, 100}, {{0, 30}, {30, 60}, {60, 90}}}, {{200, 300}, {{200, 240}, {240, 260}, {260, 300}}}, {{400, 500}, {}}});
        // RemoveExpired subtracts this period from the clock to get its limit, so both must be set
        // before the call.
        cache->SetCatchupPeriod(100);
        g_Now = row.now;
        cache->RemoveExpired();
        EXPECT_EQ(Dump(*cache), row.expected) << row.now;
        EXPECT_EQ(cache->GetBytes(), HeldBytes(*cache)) << row.now;
    }
}

TEST(ProgramCacheTest, CatchupPeriodIsKeptInRange) {
    // Zero and negative values fall back to 604800 without a word. Positive ones are kept up to
    // 7776000; above that the value is cut to this maximum and a warning is logged, from 7776001
    // on.
    const struct {
        int32_t given;
        int32_t stored;
        bool warned;
    } rows[] = {{0, 604800, false},        {-5, 604800, false},      {1, 1, false},
                {86400, 86400, false},     {7776000, 7776000, false}, {7776001, 7776000, true},
                {INT32_MAX, 7776000, true}};
    for (const auto& row : rows) {
        // Must exist before the cache is built, because the warning comes out during construction.
        LogCapture log;
        const auto cache = tm::make_shared<ProgramCache>("epg1", row.given);
        EXPECT_EQ(cache->GetCatchupPeriod(), row.stored) << row.given;
        EXPECT_EQ(cache->GetChannelId(), "epg1");
        // Compared as a whole line, so the spelling has to match the logged text exactly.
        const std::vector<std::string> warning = {"W: AbsoluteEpgService::ProgramCache: Extremly large Catchup Period"};
        EXPECT_EQ(log.Lines(), row.warned ? warning : std::vector<std::string>()) << row.given;
    }
}

}  // namespace
}  // namespace mirel
