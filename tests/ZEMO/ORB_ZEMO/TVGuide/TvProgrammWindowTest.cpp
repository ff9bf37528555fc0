#include "Core/Function.h"
#include "ORB_ZEMO/TVGuide/TvProgrammWindow.h"
#include "TestSupport/LogCapture.h"
#include "ZEMO/ORB_ZEMO/EpgWindowFixture.h"

#include <climits>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace mirel {
namespace {

using zemo::TvProgrammNumberWindow;
using zemo::TvProgrammTimeWindow;
using Changes = tm::SceneDataWindow::Changes;
using TilePtr = tm::shared_ptr<orb::CastTileInfo>;

int32_t Low(int64_t seconds) { return int32_t(uint32_t(uint64_t(seconds))); }

bool operator==(const Changes& a, const Changes& b) {
    return a.oldFirst == b.oldFirst && a.oldLast == b.oldLast && a.newFirst == b.newFirst && a.newLast == b.newLast;
}

class TimeWindowTest : public EpgWindowFixture {
protected:
    tm::shared_ptr<TvProgrammTimeWindow> MakeWindow(const char* channel = "ch1") {
        tm::shared_ptr<TvProgrammTimeWindow> window(new TvProgrammTimeWindow(service, tm::CStringA(channel), timers,
                                                                             nullptr, 1800));
        window->SetWindow(43200, 21600, -1);
        window->SetChangedCallback(
            tm::MakeStaticFunction<void, Changes>([this](Changes change) { changes.push_back(change); }));
        return window;
    }
    int32_t MoveToNow(TvProgrammTimeWindow& window) { return window.MoveTo(int32_t(s_Now)); }

    // Tiles cover [begin, end) without gap or overlap.
    static void ExpectCovered(const TvProgrammTimeWindow& window) {
        int64_t at = window.GetBegin().seconds;
        for (const TilePtr& tile : window.GetTiles()) {
            EXPECT_EQ(tile->GetCast()->BeginTime.seconds, at);
            at = tile->GetCast()->EndTime.seconds;
        }
        EXPECT_EQ(at, window.GetEnd().seconds);
    }
    static std::vector<std::string> RealIds(const TvProgrammTimeWindow& window) {
        std::vector<std::string> ids;
        for (const TilePtr& tile : window.GetTiles())
            if (!tile->GetCast()->Id.IsEmpty()) ids.push_back(Id(tile));
        return ids;
    }

    std::vector<Changes> changes;
};

TEST_F(TimeWindowTest, EmptySpanIsCoveredByGapTilesOfTheGapLength) {
    auto window = MakeWindow();
    EXPECT_EQ(MoveToNow(*window), 0);
    EXPECT_TRUE(window->IsLoading());
    EXPECT_EQ(window->GetBegin().seconds, kDay0 + 12 * kHour);
    EXPECT_EQ(window->GetEnd().seconds, kDay0 + 24 * kHour);
    Serve({});
    EXPECT_FALSE(window->IsLoading());
    ASSERT_EQ(window->GetTiles().size(), 24u);
    for (const TilePtr& tile : window->GetTiles()) {
        EXPECT_EQ(tile->GetCast()->EndTime - tile->GetCast()->BeginTime, 1800);
        EXPECT_EQ(tile->GetKind(), orb::CastTileInfo::kEmpty);
        EXPECT_EQ(tile->GetCast()->ChannelId, tm::CStringA("ch1"));
    }
    ExpectCovered(*window);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_TRUE(changes[0] == (Changes{0, 0, Low(kDay0 + 12 * kHour), Low(kDay0 + 24 * kHour)}));
    EXPECT_EQ(window->GetLoadedRange(), std::make_pair(Low(kDay0 + 12 * kHour), Low(kDay0 + 24 * kHour)));
}

TEST_F(TimeWindowTest, HoleBecomesPiecesOfItsLengthDividedByTheirCount) {
    struct Case {
        int64_t hole;
        std::vector<int64_t> pieces;
    };
    const Case cases[] = {
        {3000, {1500, 1500}}, {2700, {1350, 1350}}, {2400, {2400}}, {300, {300}}, {2401, {1200, 1200}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hole);
        CreateService({"ch1"}, kWeek, 6);
        const int64_t castBegin = kDay0 + 13 * kHour + c.hole;
        Prime(kDay0 + 11 * kHour, kDay0 + 24 * kHour,
              {MakeCast("z", kDay0 + 11 * kHour, kDay0 + 11 * kHour + 1800), MakeCast("a", kDay0 + 12 * kHour, kDay0 + 13 * kHour),
               MakeCast("c", castBegin, kDay0 + 24 * kHour)});
        auto window = MakeWindow();
        EXPECT_EQ(MoveToNow(*window), 0);
        EXPECT_FALSE(window->IsLoading());  // the cache answered at once
        std::vector<int64_t> pieces;
        int64_t lastEnd = 0;
        for (const TilePtr& tile : window->GetTiles()) {
            if (!tile->GetCast()->Id.IsEmpty()) continue;
            pieces.push_back(tile->GetCast()->EndTime - tile->GetCast()->BeginTime);
            lastEnd = tile->GetCast()->EndTime.seconds;
        }
        EXPECT_EQ(pieces, c.pieces);
        // The last piece may end up to count − 1 seconds early.
        EXPECT_EQ(castBegin - lastEnd, c.hole % int64_t(c.pieces.size()));
        EXPECT_EQ(RealIds(*window), (std::vector<std::string>{"a", "c"}));
    }
}

TEST_F(TimeWindowTest, MoveToInsideNearAndFar) {
    auto window = MakeWindow();
    MoveToNow(*window);
    Serve(Hours(12, 24));
    const size_t calls = provider->calls.size();

    // Inside: [t, t + length] lies in the span.
    EXPECT_EQ(window->MoveTo(int32_t(kDay0 + 12 * kHour)), 1);
    EXPECT_EQ(provider->calls.size(), calls);

    // Less than one step before the span: only that step is asked.
    EXPECT_EQ(window->MoveTo(int32_t(kDay0 + 12 * kHour - 100)), 0);
    EXPECT_EQ(provider->calls.size(), calls + 1);
    EXPECT_EQ(window->GetBegin().seconds, kDay0 + 6 * kHour);
    EXPECT_EQ(window->GetEnd().seconds, kDay0 + 24 * kHour);
    Serve(Hours(6, 12));
    EXPECT_TRUE(changes.back() == (Changes{Low(kDay0 + 12 * kHour), Low(kDay0 + 24 * kHour), Low(kDay0 + 6 * kHour),
                                           Low(kDay0 + 24 * kHour)}));
    EXPECT_EQ(RealIds(*window).size(), 18u);
    ExpectCovered(*window);

    // Far: the list goes and a fresh aligned span is asked.
    EXPECT_EQ(window->MoveTo(int32_t(kDay0 + 72 * kHour + 100)), 0);
    EXPECT_EQ(window->GetBegin().seconds, kDay0 + 72 * kHour);
    EXPECT_EQ(window->GetEnd().seconds, kDay0 + 84 * kHour);
    EXPECT_TRUE(RealIds(*window).empty());
    EXPECT_EQ(window->GetTiles().size(), 24u);
}

TEST_F(TimeWindowTest, WhilePendingNearMoveWaitsAndFarMoveStartsOver) {
    auto window = MakeWindow();
    MoveToNow(*window);
    ASSERT_EQ(provider->calls.size(), 1u);

    EXPECT_EQ(window->MoveTo(int32_t(kDay0 + 12 * kHour - 100)), 0);
    EXPECT_EQ(window->GetBegin().seconds, kDay0 + 12 * kHour);
    EXPECT_EQ(provider->calls.size(), 1u);

    EXPECT_EQ(window->MoveTo(int32_t(kDay0 + 48 * kHour)), 0);
    EXPECT_TRUE(provider->Cancelled(0));
    ASSERT_EQ(provider->calls.size(), 2u);
    SkipOpen();
    provider->Answer(1, Hours(48, 60));
    EXPECT_FALSE(window->IsLoading());
    EXPECT_EQ(RealIds(*window).size(), 12u);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_TRUE(changes[0] == (Changes{0, 0, Low(kDay0 + 48 * kHour), Low(kDay0 + 60 * kHour)}));
}

TEST_F(TimeWindowTest, MergeReplacesGapsAndDropsRepeatsOldCastsAndCastsPastTheHorizon) {
    s_Now = kDay0 + 14 * kHour;
    CreateService({"ch1"}, 1800, 1);  // catch-up from 13:30; horizon at the next midnight
    auto window = MakeWindow();
    MoveToNow(*window);
    Serve({MakeCast("b", kDay0 + 12 * kHour, kDay0 + 13 * kHour), MakeCast("c", kDay0 + 13 * kHour, kDay0 + 14 * kHour + 1800),
           MakeCast("c", kDay0 + 15 * kHour, kDay0 + 16 * kHour), MakeCast("d", kDay0 + 23 * kHour, kDay0 + 24 * kHour)});
    EXPECT_EQ(RealIds(*window), (std::vector<std::string>{"c", "d"}));
    EXPECT_EQ(window->GetTiles().size(), 2u + 1u + 17u + 1u);
    ExpectCovered(*window);

    EXPECT_EQ(window->ExtendForward(), 0);
    Serve({MakeCast("e", kDay0 + 24 * kHour, kDay0 + 25 * kHour)});
    EXPECT_EQ(RealIds(*window), (std::vector<std::string>{"c", "d"}));
    EXPECT_EQ(window->GetEnd().seconds, kDay0 + 30 * kHour);
    ExpectCovered(*window);
}

TEST_F(TimeWindowTest, DroppedPastTilesLeaveTheSpanStartFilled) {
    auto window = MakeWindow();
    MoveToNow(*window);
    Serve({});
    window->MergeCasts({MakeCast("p", kDay0 + 8 * kHour, kDay0 + 9 * kHour),
                        MakeCast("k", kDay0 + 12 * kHour + 1200, kDay0 + 13 * kHour + 1800)});
    window->ArrangeData();
    EXPECT_EQ(RealIds(*window), std::vector<std::string>{"k"});
    const TilePtr& first = window->GetTiles().front();
    EXPECT_TRUE(first->GetCast()->Id.IsEmpty());
    EXPECT_EQ(first->GetCast()->BeginTime.seconds, kDay0 + 12 * kHour);
    ExpectCovered(*window);
}

TEST_F(TimeWindowTest, LiveTimerMovesOnAirToTheNextCast) {
    Prime(kDay0 + 11 * kHour, kDay0 + 24 * kHour,
          {MakeCast("z", kDay0 + 11 * kHour, kDay0 + 11 * kHour + 1800), MakeCast("a", kDay0 + 12 * kHour, kDay0 + 13 * kHour),
           MakeCast("b", kDay0 + 13 * kHour, kDay0 + 14 * kHour), MakeCast("c", kDay0 + 14 * kHour, kDay0 + 24 * kHour)});
    auto window = MakeWindow();
    MoveToNow(*window);
    ASSERT_FALSE(window->IsLoading());
    const TilePtr a = window->GetTiles().front();
    const TilePtr b = *std::next(window->GetTiles().begin());
    ASSERT_EQ(Id(a), "a");
    ASSERT_EQ(Id(b), "b");
    EXPECT_EQ(a->GetKind(), orb::CastTileInfo::kNow);
    EXPECT_EQ(b->GetKind(), orb::CastTileInfo::kNext);
    EXPECT_EQ(window->GetLivePeriod(), 1800u * 1000u + 300u);

    int firedA = 0, firedB = 0;
    const auto futureA = a->GetEvent("CurrentChanged");
    const auto futureB = b->GetEvent("CurrentChanged");
    futureA->SetCallback(tm::MakeStaticFunction<void, tm::shared_ptr<tm::SceneDataProvider>>(
        [&](tm::shared_ptr<tm::SceneDataProvider>) { ++firedA; }));
    futureB->SetCallback(tm::MakeStaticFunction<void, tm::shared_ptr<tm::SceneDataProvider>>(
        [&](tm::shared_ptr<tm::SceneDataProvider>) { ++firedB; }));

    Advance(1800, 1800u * 1000u + 300u);
    EXPECT_EQ(a->GetKind(), orb::CastTileInfo::kPrev);
    EXPECT_EQ(b->GetKind(), orb::CastTileInfo::kNow);
    EXPECT_EQ(firedA, 1);
    EXPECT_EQ(firedB, 1);
    EXPECT_EQ(window->GetLivePeriod(), 3600u * 1000u + 300u);
}

TEST(TvProgrammTimeWindow, LivePeriodIsComputedIn64BitsAndCapped) {
    const tm::UtcTime now(1709251200);
    EXPECT_EQ(TvProgrammTimeWindow::LivePeriod(now + 30, now), 30300u);
    // 5,000,000 s wraps a 32-bit millisecond count.
    EXPECT_EQ(TvProgrammTimeWindow::LivePeriod(now + 5000000, now), UINT32_MAX);
    EXPECT_EQ(TvProgrammTimeWindow::LivePeriod(now + (-10), now), 300u);
}

TEST_F(TimeWindowTest, CacheResetEmptiesTheWindowsOfThatChannel) {
    auto window = MakeWindow();
    MoveToNow(*window);
    Serve(Hours(12, 24));
    tm::shared_ptr<TvProgrammNumberWindow> numbers(
        new TvProgrammNumberWindow(service, tm::CStringA("ch1"), nullptr, tm::UtcTime(s_Now)));
    std::vector<Changes> numberChanges;
    numbers->SetChangedCallback(
        tm::MakeStaticFunction<void, Changes>([&](Changes change) { numberChanges.push_back(change); }));
    numbers->MoveTo(0);
    ASSERT_FALSE(numbers->GetTiles().empty());
    const auto held = numbers->GetLoadedRange();
    changes.clear();

    service->NotifyCacheCallbacks(tm::CStringA("ch2"));
    EXPECT_EQ(window->GetTiles().size(), 12u);
    EXPECT_TRUE(changes.empty());

    service->NotifyCacheCallbacks(tm::CStringA("ch1"));
    EXPECT_TRUE(window->GetTiles().empty());
    EXPECT_EQ(window->GetLoadedRange(), std::make_pair(0, 0));
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_TRUE(changes[0] == (Changes{0, 0, -1, -1}));
    // The number window asks again (NumberWindowTest below): the cache holds
    // the casts from noon, those before are asked for, so the list loads.
    EXPECT_EQ(numbers->GetLoadedRange(), held);
    EXPECT_TRUE(numbers->IsLoading());
    ASSERT_EQ(numberChanges.size(), 1u);
    EXPECT_TRUE(numberChanges[0] == (Changes{0, -1, 0, -1}));
}

// ---- iterators ----

class EpgIteratorTest : public EpgWindowFixture {
protected:
    // Tiles over [1000, 2000) and [5000, 6000), with a hole between.
    tm::shared_ptr<zemo::EpgTileList> TwoTiles() {
        tm::shared_ptr<zemo::EpgTileList> list(new zemo::EpgTileList());
        list->tiles.emplace_back(new orb::CastTileInfo(MakeCast("a", 1000, 2000), 0));
        list->tiles.emplace_back(new orb::CastTileInfo(MakeCast("b", 5000, 6000), 0));
        return list;
    }
    static std::string Current(tm::SceneDataIterator& it) {
        const auto item = it.GetItem("");
        return item ? Id(tm::static_pointer_cast<orb::CastTileInfo>(item)) : "end";
    }
};

TEST_F(EpgIteratorTest, DataSeekInAHoleComparesBegins) {
    struct Case {
        int32_t time;
        bool found;
        const char* tile;
    };
    // The later tile stays while 2t <= 1000 + 5000.
    const Case cases[] = {{500, true, "a"},  {1500, true, "a"}, {2100, true, "b"}, {3000, true, "b"},
                          {3001, true, "a"}, {5500, true, "b"}, {6000, false, "end"}};
    zemo::EpgDataIterator it(TwoTiles());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.time);
        EXPECT_EQ(it.Seek(c.time), c.found);
        EXPECT_EQ(Current(it), c.tile);
    }
}

TEST_F(EpgIteratorTest, NumberSeekStaysInsideTheList) {
    zemo::EpgNumberIterator it(TwoTiles());
    EXPECT_EQ(it.Size(), 2);
    EXPECT_TRUE(it.Seek(1));
    EXPECT_EQ(Current(it), "b");
    EXPECT_FALSE(it.Seek(2));  // no wrap to the first tile
    EXPECT_FALSE(it.IsValid());
    EXPECT_FALSE(it.Seek(-1));
    EXPECT_TRUE(it.Seek(0));
    EXPECT_EQ(Current(it), "a");
    it.Next();
    it.Next();
    EXPECT_FALSE(it.IsValid());
}

TEST_F(EpgIteratorTest, IteratorKeptAcrossAListChangeIsInvalid) {
    tm::shared_ptr<TvProgrammTimeWindow> window(
        new TvProgrammTimeWindow(service, tm::CStringA("ch1"), timers, nullptr, 1800));
    window->SetWindow(43200, 21600, -1);
    window->MoveTo(int32_t(s_Now));
    const auto it = window->CreateIterator();
    EXPECT_EQ(it->GetClassName(), tm::TDesC8("EpgDataIterator"));
    EXPECT_EQ(it->Size(), 24);
    EXPECT_TRUE(it->IsValid());
    EXPECT_TRUE(it->Seek(int32_t(s_Now)));
    EXPECT_EQ(tm::static_pointer_cast<orb::CastTileInfo>(it->GetItem("x"))->GetCast()->BeginTime.seconds,
              kDay0 + 12 * kHour + 1800);

    Serve(Hours(12, 24));  // the answer changes the list
    EXPECT_FALSE(it->IsValid());
    EXPECT_EQ(it->GetItem(""), nullptr);
    EXPECT_FALSE(it->Seek(int32_t(s_Now)));

    const auto later = window->CreateIterator();
    window.reset();
    EXPECT_FALSE(later->IsValid());
}

// ---- number window ----

class NumberWindowTest : public EpgWindowFixture {
protected:
    tm::shared_ptr<TvProgrammNumberWindow> MakeWindow() {
        tm::shared_ptr<TvProgrammNumberWindow> window(
            new TvProgrammNumberWindow(service, tm::CStringA("ch1"), nullptr, tm::UtcTime(s_Now)));
        window->SetChangedCallback(
            tm::MakeStaticFunction<void, Changes>([this](Changes change) { changes.push_back(change); }));
        return window;
    }
    static std::string At(TvProgrammNumberWindow& window, int32_t index) {
        const auto it = window.CreateIterator();
        const int32_t first = window.GetLoadedRange().first;
        if (!it->Seek(index - first)) return "none";
        return Id(tm::static_pointer_cast<orb::CastTileInfo>(it->GetItem("")));
    }

    std::vector<Changes> changes;
};

TEST_F(NumberWindowTest, EmptyWindowAsksHalfTheLengthEachWayAroundThePivot) {
    Prime(kDay0, kDay0 + 48 * kHour, Hours(0, 48));
    auto window = MakeWindow();
    EXPECT_EQ(window->MoveTo(3), 0);
    EXPECT_EQ(window->GetTiles().size(), 9u);  // five each way, the pivot's cast shared
    EXPECT_EQ(window->GetLoadedRange(), std::make_pair(-4, 4));
    EXPECT_EQ(At(*window, 0), "h12");
    EXPECT_EQ(At(*window, -4), "h8");
    EXPECT_EQ(At(*window, 4), "h16");

    // More than one step past the held range: nothing.
    EXPECT_EQ(window->MoveTo(4 + 11), 0);
    EXPECT_EQ(window->GetLoadedRange(), std::make_pair(-4, 4));
    // Within a step: one step on.
    EXPECT_EQ(window->MoveTo(4 + 10), 1);
    EXPECT_EQ(window->GetLoadedRange(), std::make_pair(-4, 14));
    EXPECT_EQ(At(*window, 14), "h26");
    EXPECT_EQ(window->MoveTo(2), 1);
    EXPECT_TRUE(provider->calls.empty());
}

TEST_F(NumberWindowTest, AnswerIsReadAgainFromTheCache) {
    auto window = MakeWindow();
    EXPECT_EQ(window->MoveTo(0), 0);
    EXPECT_TRUE(window->IsLoading());
    EXPECT_EQ(window->MoveTo(0), 1);  // while loading
    Serve(Hours(0, 24));
    EXPECT_FALSE(window->IsLoading());
    // The ±100 re-read takes all the cache holds, not only five each way.
    EXPECT_EQ(At(*window, 0), "h12");
    EXPECT_EQ(At(*window, -12), "h0");
    EXPECT_EQ(At(*window, 11), "h23");
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_TRUE(changes[0] == (Changes{0, -1, window->GetLoadedRange().first, window->GetLoadedRange().second}));
}

// Just after midnight UTC the grid's window (from two hours back) asks for the
// day before first: its answer ends at midnight and the walk on to today is
// still out when the list opens. What the cache holds up to midnight is no
// answer for the casts up to now: the cast on air at the pivot gets index 0
// once today's answer is in, not the one that ended at midnight.
TEST_F(NumberWindowTest, TheDayBeforeHeldWithoutTodayDoesNotTakeIndexZero) {
    s_Now = kDay0 + 1800;
    tm::shared_ptr<TvProgrammTimeWindow> grid(new TvProgrammTimeWindow(service, "ch1", timers, nullptr, 1800));
    grid->SetWindow(43200, 21600, -1);
    grid->MoveTo(int32_t(s_Now - 2 * kHour));
    ASSERT_EQ(provider->calls.size(), 1u);
    EXPECT_EQ(provider->calls[0].pivotDate, "2024-02-29");
    provider->Answer(0, Hours(-24, 0));
    ASSERT_EQ(provider->calls.size(), 2u);  // the walk on to today
    EXPECT_EQ(provider->calls[1].pivotDate, "2024-03-01");

    auto window = MakeWindow();
    EXPECT_EQ(window->MoveTo(0), 0);
    EXPECT_TRUE(window->IsLoading());
    EXPECT_TRUE(window->GetTiles().empty());  // neither way is known yet
    EXPECT_EQ(provider->calls.size(), 2u);    // both ways wait for the walk
    provider->Answer(1, Hours(0, 24));
    EXPECT_FALSE(window->IsLoading());
    EXPECT_EQ(At(*window, 0), "h0");
    EXPECT_EQ(At(*window, -1), "h-1");
    EXPECT_EQ(At(*window, 1), "h1");
}

// The list's length is known only once the window answered without a cast:
// then it counts none (the list says the channel has no programme); while it
// loads, and once it holds casts, the length is open.
TEST_F(NumberWindowTest, AWindowAnsweredWithoutCastsCountsNone) {
    auto window = MakeWindow();
    EXPECT_EQ(window->GetTotalSize(), -1);
    EXPECT_EQ(window->MoveTo(0), 0);
    EXPECT_EQ(window->GetTotalSize(), -1);  // loading
    Serve({});
    EXPECT_FALSE(window->IsLoading());
    EXPECT_FALSE(window->HasFailed());
    EXPECT_EQ(window->GetTotalSize(), 0);

    auto filled = MakeWindow();
    filled->MoveTo(0);
    Serve(Hours(0, 24));
    EXPECT_EQ(filled->GetTotalSize(), -1);
}

// A refused programme request is a failure, not a channel without programme:
// the number window keeps its length open and a MoveTo asks again; the time
// window's gap tiles stand for programmes that could not be loaded until it
// asks again. The answer then fills both.
TEST_F(NumberWindowTest, ARefusedRequestFailsTheWindowUntilItAsksAgain) {
    const tm::ErrorReason refused{u"Curl error", u"", -7};
    auto window = MakeWindow();
    EXPECT_EQ(window->MoveTo(0), 0);
    ASSERT_GT(Open(), 0u);
    for (size_t i = provider->calls.size() - Open(); i < provider->calls.size(); ++i) provider->Fail(i, refused);
    SkipOpen();
    EXPECT_FALSE(window->IsLoading());
    EXPECT_TRUE(window->HasFailed());
    EXPECT_EQ(window->GetTotalSize(), -1);  // not "no programme"

    EXPECT_EQ(window->MoveTo(0), 0);
    EXPECT_FALSE(window->HasFailed());
    Serve(Hours(0, 24));
    EXPECT_FALSE(window->HasFailed());
    EXPECT_EQ(At(*window, 0), "h12");
}

// A dropped EPG cache is no failure: a number window that was asked asks
// again around its pivot before it tells its listener, so that it reads as
// loading, or holds the casts at once at the same indices (the change runs
// from the empty list to them), never as failed. One never asked stays unasked.
TEST_F(NumberWindowTest, ACacheResetAsksAgainAroundThePivot) {
    auto window = MakeWindow();
    service->NotifyCacheCallbacks(tm::CStringA("ch1"));
    EXPECT_EQ(Open(), 0u);
    EXPECT_FALSE(window->IsLoading());
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_TRUE(changes[0] == (Changes{0, -1, 0, -1}));

    // While its first answer is on its way: asked again, loading.
    EXPECT_EQ(window->MoveTo(0), 0);
    ASSERT_GT(Open(), 0u);
    changes.clear();
    service->NotifyCacheCallbacks(tm::CStringA("ch1"));
    EXPECT_TRUE(window->IsLoading());
    EXPECT_FALSE(window->HasFailed());
    EXPECT_EQ(window->GetTotalSize(), -1);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_TRUE(changes[0] == (Changes{0, -1, 0, -1}));
    Serve(Hours(0, 24));
    EXPECT_FALSE(window->IsLoading());
    EXPECT_EQ(At(*window, 0), "h12");

    // Once it has come: again from the cache, at once, at the same indices.
    changes.clear();
    service->NotifyCacheCallbacks(tm::CStringA("ch1"));
    EXPECT_EQ(Open(), 0u);
    EXPECT_FALSE(window->IsLoading());
    EXPECT_EQ(At(*window, 0), "h12");
    EXPECT_EQ(At(*window, -4), "h8");
    EXPECT_EQ(At(*window, 4), "h16");
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_TRUE(changes[0] == (Changes{0, -1, -4, 4}));
}

// A failed window does not ask for the next step of its span: that request
// would fail as the span's did, and its wait would hide the failure. It grows
// with gap tiles at once, stays failed while it asks for its whole span again,
// and the answer to that decides.
TEST_F(TimeWindowTest, ARefusedRequestFailsTheWindowUntilItAsksAgain) {
    const tm::ErrorReason refused{u"Curl error", u"", -7};
    auto window = MakeWindow();
    EXPECT_EQ(window->AskAgain(), 1);  // nothing failed
    EXPECT_EQ(MoveToNow(*window), 0);
    ASSERT_EQ(Open(), 1u);
    provider->Fail(provider->calls.size() - 1, refused);
    SkipOpen();
    EXPECT_FALSE(window->IsLoading());
    EXPECT_TRUE(window->HasFailed());
    ASSERT_FALSE(window->GetTiles().empty());
    for (const TilePtr& tile : window->GetTiles()) EXPECT_EQ(tile->GetKind(), orb::CastTileInfo::kEmpty);

    // Now + 12 h ends half an hour past the span: one step on, without a request.
    EXPECT_EQ(MoveToNow(*window), 1);
    EXPECT_EQ(Open(), 0u);
    EXPECT_EQ(window->GetEnd().seconds, kDay0 + 30 * kHour);
    ExpectCovered(*window);
    EXPECT_TRUE(window->HasFailed());

    for (const bool answered : {false, true}) {
        changes.clear();
        EXPECT_EQ(window->AskAgain(), 0);
        EXPECT_TRUE(window->IsLoading());
        EXPECT_TRUE(window->HasFailed());
        EXPECT_EQ(window->AskAgain(), 1);  // already asking
        ExpectCovered(*window);
        ASSERT_EQ(Open(), 1u);  // the whole span, from its first day
        EXPECT_EQ(provider->calls.back().day.seconds, kDay0 + 12 * kHour);
        if (answered)
            Serve(Hours(12, 30));
        else
            provider->Fail(provider->calls.size() - 1, refused);
        SkipOpen();
        EXPECT_FALSE(window->IsLoading());
        EXPECT_EQ(window->HasFailed(), !answered);
        ExpectCovered(*window);
        ASSERT_EQ(changes.size(), 1u);
        EXPECT_TRUE(changes[0] == (Changes{0, 0, Low(kDay0 + 12 * kHour), Low(kDay0 + 30 * kHour)}));
    }
    EXPECT_EQ(RealIds(*window).front(), "h12");
    EXPECT_EQ(RealIds(*window).back(), "h29");
    // Answered again: the next step is asked for.
    EXPECT_EQ(window->MoveTo(int32_t(kDay0 + 19 * kHour)), 0);
    EXPECT_EQ(Open(), 1u);
}

// A window made anew over a channel whose programme could not be loaded
// carries the failure: while its request is on its way, now or when it is
// first asked, it counts as failed (and asking); the first answer decides,
// the cache's too.
TEST_F(TimeWindowTest, ACarriedFailureStandsUntilTheFirstAnswer) {
    const tm::ErrorReason refused{u"Curl error", u"", -7};
    for (const bool askedFirst : {true, false}) {
        SCOPED_TRACE(askedFirst ? "carried while asking" : "carried before asking");
        // A channel each: the answer fills the cache.
        const char* channel = askedFirst ? "ch1" : "ch2";
        auto window = MakeWindow(channel);
        if (askedFirst) EXPECT_EQ(MoveToNow(*window), 0);
        window->CarryFailure();
        EXPECT_EQ(window->HasFailed(), askedFirst);
        if (!askedFirst) EXPECT_EQ(MoveToNow(*window), 0);
        EXPECT_TRUE(window->IsLoading());
        EXPECT_TRUE(window->HasFailed());
        ASSERT_EQ(Open(), 1u);
        provider->Fail(provider->calls.size() - 1, refused);
        SkipOpen();
        EXPECT_TRUE(window->HasFailed());
        EXPECT_EQ(window->AskAgain(), 0);
        Serve(Hours(12, 30, channel));
        EXPECT_FALSE(window->HasFailed());
        // Moved on after the answer: nothing carried any more.
        EXPECT_EQ(window->MoveTo(int32_t(kDay0 + 40 * kHour)), 0);
        EXPECT_FALSE(window->HasFailed());
        SkipOpen();
    }
    Prime(kDay0, kDay0 + 48 * kHour, Hours(0, 48));
    auto held = MakeWindow();
    held->CarryFailure();
    EXPECT_EQ(MoveToNow(*held), 0);
    EXPECT_FALSE(held->IsLoading());
    EXPECT_FALSE(held->HasFailed());
    EXPECT_EQ(held->MoveTo(int32_t(kDay0 + 60 * kHour)), 0);
    EXPECT_TRUE(held->IsLoading());
    EXPECT_FALSE(held->HasFailed());
}

}  // namespace
}  // namespace mirel
