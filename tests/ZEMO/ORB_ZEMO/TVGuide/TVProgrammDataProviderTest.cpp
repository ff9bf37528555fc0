/*
 * Checks how guide data is looked up by textual keys and how a filtered list is assembled from
 * several channels. The fixture supplies the service and a fake back end that records requests in
 * `provider->calls`; a test answers or fails them by index, so it decides when data arrives. The
 * first group of tests covers item lookup and data windows, the second the channel-by-channel
 * requests that start with a subscription and end in one event.
 */
#include "Core/Function.h"
#include "DataProvider/Future.h"
#include "ORB_ZEMO/TVGuide/TVProgrammDataProvider.h"
#include "ORB_ZEMO/TVGuide/TvProgrammWindow.h"
#include "ZEMO/ORB_ZEMO/EpgWindowFixture.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace mirel {
namespace {

using zemo::TVProgrammDataProvider;
using zemo::TVProgrammFiltered;

class ProgrammProviderTest : public EpgWindowFixture {
protected:
    // `withoutTimeWindow` decides which kind of window `CreateDataWindow` hands out: false gives
    // the time window, true a number window. Each call builds a separate provider over the
    // fixture's shared service, so cached casts are visible to all of them.
    tm::shared_ptr<TVProgrammDataProvider> Make(bool withoutTimeWindow, const char* channel = "ch1") {
        return tm::shared_ptr<TVProgrammDataProvider>(
            new TVProgrammDataProvider(service, timers, tm::CStringA(channel), withoutTimeWindow, 1800));
    }
    // Gives a missing item and a tile without a cast different texts, so a failed comparison shows
    // which one occurred. The cast below is unchecked: pass only items that really are cast tiles.
    static std::string TileId(const tm::shared_ptr<tm::SceneDataProvider>& item) {
        if (!item) return "null";
        const auto tile = tm::static_pointer_cast<orb::CastTileInfo>(item);
        return tile->GetCast() ? Id(tile) : "no cast";
    }
};

TEST_F(ProgrammProviderTest, ItemsByCastIdentifier) {
    // Fills the cache with hourly casts for the whole day, named after their starting hour. The
    // lookups below can then be answered without a request, which the check for empty `calls`
    // confirms.
    Prime(kDay0, kDay0 + 24 * kHour, Hours(0, 24));
    auto guide = Make(false);
    // The key names the cast before the wanted one: h12 leads to its successor h13. Parentheses
    // around the whole key change nothing, and an unknown id gives null rather than a placeholder
    // tile.
    EXPECT_EQ(TileId(guide->GetItem("NextCast:h12")), "h13");
    EXPECT_EQ(TileId(guide->GetItem("(NextCast:h12)")), "h13");
    EXPECT_EQ(TileId(guide->GetItem("NextCast:zz")), "null");
    EXPECT_EQ(TileId(guide->GetItem("h12")), "h12");
    EXPECT_EQ(TileId(guide->GetItem("zz")), "null");
    EXPECT_TRUE(provider->calls.empty());

    // Marked 3 with a time window, 0 without.
    EXPECT_EQ(guide->GetItem("h12")->GetType(), tm::TDesC8("NowCast.playing"));
    EXPECT_EQ(Make(true)->GetItem("h12")->GetType(), tm::TDesC8("NowCast"));

    // No channel: the back end's single-cast query, of which only what it holds counts.
    EXPECT_EQ(TileId(Make(true, "")->GetItem("h12")), "null");

    // A functor key needs both a known id and an action after the colon; the first key lacks the
    // one, the second the other.
    EXPECT_EQ(guide->GetFunctor("zz:Play"), nullptr);
    EXPECT_EQ(guide->GetFunctor("h12"), nullptr);
    EXPECT_EQ(guide->GetInt(tm::TDesC8("SelectedItem")), 0);
}

TEST_F(ProgrammProviderTest, SingleCastIsALoadingTileThatFillsIn) {
    auto guide = Make(false);
    // The tile is returned before the back end has answered. The answer then fills this same
    // object, so a caller can keep the pointer and need not look the cast up again.
    const auto item = guide->GetItem("SingleCast:e7");
    ASSERT_NE(item, nullptr);
    ASSERT_EQ(provider->calls.size(), 1u);
    EXPECT_EQ(provider->calls[0].kind, "event");
    EXPECT_EQ(provider->calls[0].id, "e7");
    provider->Answer(0, {MakeCast("e7", kDay0 + 20 * kHour, kDay0 + 21 * kHour)});
    EXPECT_EQ(TileId(item), "e7");

    // An empty id still yields a tile, of the empty type, where an unknown plain id yields null.
    const auto unknown = guide->GetItem("SingleCast:");
    ASSERT_NE(unknown, nullptr);
    EXPECT_EQ(unknown->GetType(), tm::TDesC8("EmptyCastTile"));

    // Also without an EPG service.
    tm::shared_ptr<TVProgrammDataProvider> alone(new TVProgrammDataProvider(nullptr, nullptr, tm::CStringA("ch1"), true, 1800));
    EXPECT_NE(alone->GetItem("SingleCast:e7"), nullptr);
    EXPECT_EQ(alone->GetItem("e7"), nullptr);
}

TEST_F(ProgrammProviderTest, DataWindows) {
    auto guide = Make(false);
    const auto window = guide->CreateDataWindow("");
    // With a time window, repeated calls share one window of 12 hours (43200 s), aligned to 6
    // hours (21600 s). The number windows below are made anew for each call.
    EXPECT_EQ(guide->CreateDataWindow(""), window);
    const auto* time = dynamic_cast<zemo::TvProgrammTimeWindow*>(window.get());
    ASSERT_NE(time, nullptr);
    EXPECT_EQ(time->GetLength(), 43200);
    EXPECT_EQ(time->GetAlignment(), 21600);

    auto list = Make(true);
    const auto first = list->CreateDataWindow("");
    const auto second = list->CreateDataWindow("");
    EXPECT_NE(first, second);
    const auto* numbers = dynamic_cast<zemo::TvProgrammNumberWindow*>(second.get());
    ASSERT_NE(numbers, nullptr);
    EXPECT_EQ(numbers->GetPivot().seconds, s_Now);
    // The pivot defaults to the current time; one set here is picked up by the window created
    // next.
    list->SetPivot(tm::UtcTime(kDay0 + 3 * kHour));
    const auto* pivoted = dynamic_cast<zemo::TvProgrammNumberWindow*>(list->CreateDataWindow("").get());
    ASSERT_NE(pivoted, nullptr);
    EXPECT_EQ(pivoted->GetPivot().seconds, kDay0 + 3 * kHour);
}

// ---- filtered ----

class FilteredTest : public EpgWindowFixture {
protected:
    // 2020-05-01 00:00:00 UTC.
    static constexpr int64_t kMay1 = 1588291200;

    void SetUp() override {
        EpgWindowFixture::SetUp();
        CreateService({"A", "B"}, kWeek, 6);
    }
    // Subscribing is also what sends the first request. The callback captures the fixture, so the
    // returned future must not fire after the test object is gone.
    tm::shared_ptr<tm::Future> Subscribe(const tm::shared_ptr<TVProgrammFiltered>& filtered) {
        return tm::SubscribeProviderEvent(filtered,
                                          tm::MakeStaticFunction<void, tm::shared_ptr<tm::SceneDataProvider>>(
                                              [this](tm::shared_ptr<tm::SceneDataProvider>) { ++fired; }),
                                          "");
    }
    // Builds a one-hour cast whose `CompetitionId` is the field the filter compares.
    static tm::shared_ptr<orb::Cast> Match(const char* id, int64_t begin, const char* channel, const char* competition) {
        auto cast = MakeCast(id, begin, begin + kHour, channel);
        cast->CompetitionId = tm::CStringA(competition);
        return cast;
    }
    // Keeps the order of the tiles, so comparisons against it check sorting as well as content.
    static std::vector<std::string> Ids(const TVProgrammFiltered& filtered) {
        std::vector<std::string> ids;
        for (const auto& tile : filtered.GetTiles()) ids.push_back(Id(tile));
        return ids;
    }

    int fired = 0;
};

TEST_F(FilteredTest, AsksEachChannelInTurnForTheDayAndKeepsMatchingCasts) {
    // The key has three parts: channels separated by colons, the day, and a field name with the
    // value it must have.
    auto filtered = TVProgrammFiltered::Create("(A:B):(2020-05-01):(CompetitionId:42)", service);
    EXPECT_EQ(filtered->GetChannels(), (std::vector<tm::CStringA>{tm::CStringA("A"), tm::CStringA("B")}));
    EXPECT_EQ(filtered->GetDate(), tm::CStringA("2020-05-01"));
    EXPECT_EQ(filtered->GetFilterName(), tm::CStringA("CompetitionId"));
    EXPECT_EQ(filtered->GetFilterValue(), tm::CStringA("42"));
    EXPECT_TRUE(provider->calls.empty());  // nothing before the first subscription

    const auto subscription = Subscribe(filtered);
    ASSERT_EQ(provider->calls.size(), 1u);
    EXPECT_EQ(provider->calls[0].id, "A");
    EXPECT_EQ(provider->calls[0].day.seconds, kMay1);
    EXPECT_EQ(provider->calls[0].pivotDate, "2020-05-01");
    provider->Answer(0, {Match("a1", kMay1 + 10 * kHour, "A", "42"), Match("a2", kMay1 + 11 * kHour, "A", "7"),
                         Match("a3", kMay1 + 12 * kHour, "A", "42")});
    // Channel A's answer alone raises no event; it only triggers the request for B. The event
    // comes once the last channel is done.
    EXPECT_EQ(fired, 0);
    ASSERT_EQ(provider->calls.size(), 2u);
    EXPECT_EQ(provider->calls[1].id, "B");
    // b2 has "420" against the filter value "42", so a prefix match is not enough. Of the five
    // casts answered, three remain.
    provider->Answer(1, {Match("b1", kMay1 + 10 * kHour, "B", "42"), Match("b2", kMay1 + 13 * kHour, "B", "420")});
    EXPECT_EQ(fired, 1);
    // Equal begins: the tile merged later comes first.
    EXPECT_EQ(Ids(*filtered), (std::vector<std::string>{"b1", "a1", "a3"}));
    const auto it = filtered->GetItemsIterator("");
    EXPECT_EQ(it->Size(), 3);
}

TEST_F(FilteredTest, WithoutFilterEveryCastStaysAndAFailedChannelIsSkipped) {
    // The date is also accepted without parentheses, and leaving out the third part means no
    // filter.
    auto filtered = TVProgrammFiltered::Create("(A:B):2020-05-01", service);
    EXPECT_TRUE(filtered->GetFilterName().IsEmpty());
    const auto subscription = Subscribe(filtered);
    // A failure ends channel A's turn just as an answer would: B is asked next, and the event
    // still fires with B's casts alone.
    provider->Fail(0, tm::ErrorReason());
    ASSERT_EQ(provider->calls.size(), 2u);
    provider->Answer(1, {Match("b1", kMay1 + 10 * kHour, "B", "1"), Match("b2", kMay1 + 13 * kHour, "B", "2")});
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(Ids(*filtered), (std::vector<std::string>{"b1", "b2"}));
}

TEST_F(FilteredTest, NoChannelsIsDoneAtOnce) {
    auto filtered = TVProgrammFiltered::Create("():(2020-05-01)", service);
    EXPECT_TRUE(filtered->GetChannels().empty());
    const auto subscription = Subscribe(filtered);
    // With no channel to wait for, subscribing goes straight to the ready state without a request.
    EXPECT_EQ(filtered->m_RequestState, TVProgrammFiltered::kReady);
    EXPECT_TRUE(provider->calls.empty());
    filtered->ChangeDate(tm::CStringA("2020-05-02"));
    // Read only after the date change, so the count covers subscription and change together: one
    // event in all.
    EXPECT_EQ(fired, 1);
}

TEST_F(FilteredTest, ChangeDate) {
    auto filtered = TVProgrammFiltered::Create("(A):(2020-05-01)", service);
    const auto subscription = Subscribe(filtered);
    provider->Answer(0, {Match("a1", kMay1 + 10 * kHour, "A", "1")});
    ASSERT_EQ(fired, 1);

    // Same UTC day: nothing.
    tm::CallProviderFunctor(filtered, "ChangeDate:(2020-05-01T23:59:00Z)");
    // The new text is stored even though the day, and with it the tiles and the request count,
    // stays the same.
    EXPECT_EQ(filtered->GetDate(), tm::CStringA("2020-05-01T23:59:00Z"));
    EXPECT_EQ(provider->calls.size(), 1u);
    EXPECT_EQ(Ids(*filtered), std::vector<std::string>{"a1"});

    // Another day: emptied and asked again; an answer of the day before no longer counts.
    filtered->ChangeDate(tm::CStringA("2020-05-02"));
    // The old tiles go at once, before the new day's answer arrives.
    EXPECT_TRUE(filtered->GetTiles().empty());
    ASSERT_EQ(provider->calls.size(), 2u);
    EXPECT_EQ(provider->calls[1].day.seconds, kMay1 + 86400);
    // Changes the day while the request for 2 May is still open: that request is cancelled and a
    // third one goes out.
    filtered->ChangeDate(tm::CStringA("2020-05-03"));
    ASSERT_EQ(provider->calls.size(), 3u);
    EXPECT_TRUE(provider->Cancelled(1));
    // Two days plus one hour after `kMay1` is 01:00 on 3 May, inside the day now selected.
    provider->Answer(2, {Match("c1", kMay1 + 2 * 86400 + kHour, "A", "1")});
    EXPECT_EQ(Ids(*filtered), std::vector<std::string>{"c1"});
    // One event for 1 May and one for 3 May; neither the change within the same day nor the
    // abandoned 2 May added any.
    EXPECT_EQ(fired, 2);
}

}  // namespace
}  // namespace mirel
