// The Halden TV-guide menu on the real menu stack with its own test skin:
// the menu key's channel and start time, "SetTime", channel-list changes, the
// digit finder's timeout, the spore's round trip through the stack's history,
// the skin's names and a scene without a grid.

#include "Core/UtcTime.h"
#include "ORB_ZEMO/ObjectsFactory.h"
#include "ORB_ZEMO/TVGuide/HaldenTVGuideMenu.h"
#include "ORB_ZEMO/TVGuide/TVGuideTimeScale.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/ScopedLocalizer.h"
#include "ZEMO/ORB_ZEMO/TVGuideMenuKit.h"

#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace mirel {
namespace {

using tm::UtcTime;

class HaldenTVGuideMenuTest : public TVGuideMenuFixture {};

std::string Key(const std::string& channel, const std::string& start) {
    return "((genre:films):(channel_id:" + channel + "):(start_time:" + start + "))";
}

TEST_F(HaldenTVGuideMenuTest, TheKeyOpensOnItsChannelAndTime) {
    // Now is 12:30 on day 0; the period starts a day earlier, so the
    // earliest time the grid allows is that start plus 1800 s.
    const int64_t at14 = kDay0 + 14 * kHour;
    const int64_t early = kDay0 - 2 * 86400;
    struct Row {
        std::string start;
        int64_t target;
        int64_t current;
    };
    const Row rows[] = {
        {std::to_string(at14), at14, at14},
        {"0", s_Now, s_Now},       // none: the grid keeps its own time
        {"soon", s_Now, s_Now},    // unreadable: the same
        {"-5", s_Now, s_Now},
        {std::to_string(early), early, kDay0 - 86400 + 1800},  // clamped by the grid
    };
    LogCapture cap;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.start);
        app->journal.clear();
        const auto guide = OpenGuide(Key("ch7", row.start));
        ASSERT_TRUE(guide);
        ASSERT_TRUE(Grid());
        EXPECT_EQ(guide->GetTypeName(), tm::TDesC8("HaldenTVGuideMenu"));
        EXPECT_EQ(CurrentChannel(), "ch7");  // the genre has no effect
        EXPECT_EQ(Grid()->GetTargetTime(), UtcTime(row.target));
        EXPECT_EQ(Grid()->GetCurrentTime(), UtcTime(row.current));
        EXPECT_EQ(guide->GetCurrentChannelId(), tm::TDesC8("ch7"));
        EXPECT_EQ(app->journal, std::vector<std::string>{"OnNonEmptyChannels"});
    }
}

TEST_F(HaldenTVGuideMenuTest, SetTimeJumpsOnlyToAPositiveTime) {
    LogCapture cap;
    const auto guide = OpenGuide(Key("ch2", "0"));
    ASSERT_TRUE(Grid());
    for (const char* name : {"SetTime:0", "SetTime:-3600", "SetTime:abc"}) {
        SCOPED_TRACE(name);
        tm::Functor set = guide->GetFunctor(name);
        ASSERT_TRUE(set);
        set();
        EXPECT_EQ(Grid()->GetTargetTime(), UtcTime(s_Now));
    }
    const int64_t at16 = kDay0 + 16 * kHour;
    guide->GetFunctor(tm::TDesC8(("SetTime:" + std::to_string(at16)).c_str()))();
    EXPECT_EQ(Grid()->GetTargetTime(), UtcTime(at16));
    Frames(6);
    EXPECT_EQ(Grid()->GetCurrentTime(), UtcTime(at16));
    // "Date" reads the target time, the grid's "Date" too, in the interface language.
    tm::CString date;
    ASSERT_TRUE(guide->GetString("Date", date));
    EXPECT_EQ(date, UtcTime::FormatRelativeDay(UtcTime(at16)));
    ScopedLocalizer russian(kRussianDays);
    ASSERT_TRUE(guide->GetString("Date", date));
    EXPECT_EQ(date, tm::CString(u"Сегодня"));
    tm::CString gridDate;
    ASSERT_TRUE(Grid()->GetString("Date", gridDate));
    EXPECT_EQ(gridDate, date);
}

TEST_F(HaldenTVGuideMenuTest, AChannelListChangeKeepsChannelAndTime) {
    LogCapture cap;
    const int64_t at15 = kDay0 + 15 * kHour;
    OpenGuide(Key("ch2", std::to_string(at15)));
    ASSERT_EQ(CurrentChannel(), "ch2");
    app->journal.clear();
    // A new channel in front: the grid follows ch2 to its new place.
    model->Channels = MakeChannels({"ch9", "ch1", "ch2", "ch7"});
    model->NotifyListeners();
    EXPECT_EQ(CurrentChannel(), "ch2");
    EXPECT_EQ(Grid()->GetTopRow(), 2);
    EXPECT_EQ(Grid()->GetCurrentTime(), UtcTime(at15));
    EXPECT_EQ(app->journal, std::vector<std::string>{"OnNonEmptyChannels"});
    // The finder follows the new list.
    EXPECT_EQ(Guide()->GetFinder()->FindNext(9), model->Channels[0]);

    app->journal.clear();
    model->Channels.clear();
    model->NotifyListeners();
    EXPECT_FALSE(Grid()->GetCurrentChannel());
    EXPECT_EQ(app->journal, std::vector<std::string>{"OnEmptyChannels"});
}

TEST_F(HaldenTVGuideMenuTest, ADigitEntryThatFindsNothingDisablesTheLabel) {
    LogCapture cap;
    const auto guide = OpenGuide(Key("ch1", "0"));
    const tm::shared_ptr<tm::SceneDataProvider> finder = guide->GetItem("ChannelsFinder");
    ASSERT_TRUE(finder);
    EXPECT_EQ(finder, guide->GetFinder());
    app->journal.clear();
    finder->GetFunctor("FindNext:5")();
    EXPECT_TRUE(app->journal.empty());
    // The entry ends two seconds after the last digit.
    Advance(0, 1999);
    EXPECT_TRUE(app->journal.empty());
    Advance(0, 1);
    EXPECT_EQ(app->journal, std::vector<std::string>{"DisableFindChannelLabel"});
    // The finder's only action is its timeout: a digit that finds a channel
    // ends the entry the same way.
    app->journal.clear();
    finder->GetFunctor("FindNext:7")();
    EXPECT_EQ(finder->GetItem("CurrentChannel"), model->Channels[2]);
    Advance(0, 2000);
    EXPECT_EQ(app->journal, std::vector<std::string>{"DisableFindChannelLabel"});
}

TEST_F(HaldenTVGuideMenuTest, TheSporeReopensOnTheChannelAndTargetTime) {
    LogCapture cap;
    const auto guide = OpenGuide(Key("ch1", "0"));
    const int64_t at17 = kDay0 + 17 * kHour;
    guide->GetFunctor(tm::TDesC8(("SetTime:" + std::to_string(at17)).c_str()))();
    // Down, pressed through the stack: the key press records the new channel.
    stack->OnKeyPress(tm::KeyDown);
    EXPECT_EQ(guide->GetCurrentChannelId(), tm::TDesC8("ch2"));

    const auto spore = tm::dynamic_pointer_cast<zemo::HaldenTVGuideMenuSpore>(guide->GetSpore());
    ASSERT_TRUE(spore);
    EXPECT_EQ(spore->m_ChannelId, tm::TDesC8("ch2"));
    EXPECT_EQ(spore->m_MenuSource, tm::TDesC8("TVGuide.xml"));
    const tm::CStringA key = spore->BuildKey();
    EXPECT_EQ(std::string(key.Ptr(), size_t(key.Length())),
              "((genre:):(channel_id:ch2):(start_time:" + std::to_string(Grid()->GetTargetTime().seconds) + "))");

    // Another screen over it, then back: the stack re-creates the guide from its spore.
    const int64_t target = Grid()->GetTargetTime().seconds;
    app->ConstructAndPushMenu("Plain.xml", nullptr);
    ASSERT_FALSE(Guide());
    stack->CloseTop();
    ASSERT_TRUE(Guide());
    EXPECT_NE(Guide(), guide);
    EXPECT_EQ(CurrentChannel(), "ch2");
    EXPECT_EQ(Grid()->GetTargetTime(), UtcTime(target));

    // The factory makes the spore by class name.
    zemo::ObjectsFactory factory(nullptr);
    tm::shared_ptr<tm::Referenced> object;
    factory.Create(object, "HaldenTVGuideMenuSpore", tm::TypeOf<tm::MenuSpore>());
    EXPECT_TRUE(dynamic_cast<zemo::HaldenTVGuideMenuSpore*>(object.get()));
}

// A double click on another row's programme plays it (the player opens over the
// guide); back, the guide is on that programme: its row and its time, not the
// row it had before the click at the programme's time.
TEST_F(HaldenTVGuideMenuTest, BackAfterADoubleClickReopensOnTheProgrammeThatPlayed) {
    LogCapture cap;
    const auto guide = OpenGuide(Key("ch1", "0"));
    Frames(2);
    const int64_t at15 = kDay0 + 15 * kHour;
    const tm::shared_ptr<orb::Cast> cast = MakeCast("h15", at15, at15 + kHour, "ch2");
    app->journal.clear();
    ASSERT_TRUE(Grid()->OnCastMouseUp(tm::weak_ptr<orb::Cast>(cast), 1, {600, 70}));
    Frames(6);
    ASSERT_TRUE(Grid()->OnCastMouseUp(tm::weak_ptr<orb::Cast>(cast), 1, {600, 70}));
    EXPECT_EQ(Noted("tile:OnPressDown"), 1u);

    app->ConstructAndPushMenu("Plain.xml", nullptr);
    ASSERT_FALSE(Guide());
    stack->CloseTop();
    ASSERT_TRUE(Guide());
    EXPECT_NE(Guide(), guide);
    EXPECT_EQ(CurrentChannel(), "ch2");
    EXPECT_EQ(Grid()->GetTargetTime(), UtcTime(at15));
}

TEST_F(HaldenTVGuideMenuTest, TheSkinReachesFinderMenuChannelAndUpdateData) {
    LogCapture cap;
    auto guide = OpenGuide(Key("ch7", "0"));
    EXPECT_EQ(guide->GetItem("Channel"), Grid()->GetCurrentChannel());
    const tm::shared_ptr<tm::SceneDataProvider> self = guide->GetItem("Menu");
    ASSERT_TRUE(self);
    tm::CStringA name;
    ASSERT_TRUE(self->GetStringId("MenuName", name));
    EXPECT_EQ(name, tm::TDesC8("HaldenTVGuideMenu"));
    EXPECT_TRUE(guide->GetFunctor("UpdateData"));
    Frames(1);
    // The grid's decorations from the skin's templates: a label per day of
    // the eight-day period, today (day 1) marked, half-hour labels shown.
    const tm::shared_ptr<zemo::TVGuideTimeScale> scale = Grid()->GetTimeScale();
    ASSERT_TRUE(scale);
    EXPECT_EQ(scale->GetDayWidths(), std::vector<float>(8, 100.0f));
    EXPECT_EQ(scale->GetCurrentDay(), 1);
    EXPECT_FALSE(scale->GetTimeLabels().empty());
    // A jump two days on marks day 3 at the next frame.
    guide->GetFunctor(tm::TDesC8(("SetTime:" + std::to_string(kDay0 + 2 * 86400 + 10 * kHour)).c_str()))();
    Frames(1);
    EXPECT_EQ(scale->GetCurrentDay(), 3);
    ASSERT_TRUE(Grid()->GetRow(2));
    const auto shown = Grid()->GetRow(2)->GetShownTiles();
    ASSERT_GT(shown.size(), 0u);
    // Nothing was placed since the last pass: the tiles go and are made anew at
    // once, before a frame could show the row empty.
    guide->GetFunctor("UpdateData")();
    const auto anew = Grid()->GetRow(2)->GetShownTiles();
    ASSERT_EQ(anew.size(), shown.size());
    EXPECT_NE(anew.front().element, shown.front().element);
    // The menu's proxy answers nothing once the menu is gone.
    guide.reset();
    stack->CloseAll();
    app->ConstructAndRunMenu("Plain.xml", nullptr);
    EXPECT_FALSE(self->GetStringId("MenuName", name));
}

// A guide under another screen turns with the clock: made again from its
// spore, a guide that focused the programme on air focuses the one on air
// when it is seen again (past midnight too, its day "Today"); one on another
// programme keeps its place.
TEST_F(HaldenTVGuideMenuTest, AGuideUnderAnotherScreenTurnsWithTheClock) {
    LogCapture cap;
    const int64_t at17 = kDay0 + 17 * kHour;
    const struct {
        const char* name;
        int64_t opened;
        int64_t focus;  // 0: the programme on air, where the guide opens
        int64_t back;
        int64_t expected;
    } rows[] = {
        {"on air, seen again an hour on", s_Now, 0, kDay0 + 13 * kHour + 600, kDay0 + 13 * kHour + 600},
        {"on air, seen again past midnight", kDay0 + 23 * kHour + 3000, 0, kDay0 + 24 * kHour + 600,
         kDay0 + 24 * kHour + 600},
        {"a programme still to come", s_Now, at17, kDay0 + 13 * kHour + 600, at17},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        s_Now = row.opened;
        const auto guide = OpenGuide(Key("ch1", "0"));
        Frames(2);
        if (row.focus != 0) guide->GetFunctor(tm::TDesC8(("SetTime:" + std::to_string(row.focus)).c_str()))();
        app->ConstructAndPushMenu("Plain.xml", nullptr);
        ASSERT_FALSE(Guide());
        Advance(row.back - s_Now, 1000);
        stack->CloseTop();
        ASSERT_TRUE(Guide());
        EXPECT_EQ(CurrentChannel(), "ch1");
        EXPECT_EQ(Grid()->GetTargetTime(), UtcTime(row.expected));
        tm::CString date;
        ASSERT_TRUE(Guide()->GetString("Date", date));
        EXPECT_EQ(date, UtcTime::FormatRelativeDay(UtcTime(row.expected)));
        stack->CloseAll();
    }
}

// A guide whose rows could not load their programme, made again from its
// spore (back from another screen during the same outage), says so at once
// while it asks again, not "Loading…"; the answer decides.
TEST_F(HaldenTVGuideMenuTest, AGuideMadeAgainKeepsItsFailureWhileItAsksAgain) {
    LogCapture cap;
    const tm::ErrorReason refused{u"Curl error", u"", -52};
    // Three days on: nothing cached there.
    const int64_t later = kDay0 + 3 * 86400 + 12 * kHour;
    OpenGuide(Key("ch2", std::to_string(later)));
    Frames(1);
    const auto shownRow = [this] { return Grid()->GetRow(1)->GetShownTiles(); };
    const auto answerOpen = [this](const std::function<void(size_t)>& answer) {
        ASSERT_GT(Open(), 0u);
        for (size_t i = provider->calls.size() - Open(); i < provider->calls.size(); ++i) answer(i);
        SkipOpen();
        Frames(1);
    };
    answerOpen([&](size_t i) { provider->Fail(i, refused); });
    ASSERT_FALSE(shownRow().empty());
    for (const auto& tile : shownRow()) EXPECT_TRUE(tile.failed && !tile.loading);

    app->ConstructAndPushMenu("Plain.xml", nullptr);
    stack->CloseTop();
    ASSERT_TRUE(Guide());
    EXPECT_EQ(Grid()->GetTargetTime(), UtcTime(later));
    Frames(1);
    ASSERT_FALSE(shownRow().empty());
    for (const auto& tile : shownRow()) EXPECT_TRUE(tile.failed && tile.loading);
    answerOpen([&](size_t i) { provider->Answer(i, Hours(72, 96, provider->calls[i].id.c_str())); });
    ASSERT_FALSE(shownRow().empty());
    for (const auto& tile : shownRow()) EXPECT_TRUE(tile.style.Des().StartsWith("Cast."));
}

// The day strip follows the focus time as the guide scrolls (the arrows, not
// only a jump) across midnight, back to yesterday and on to tomorrow.
TEST_F(HaldenTVGuideMenuTest, TheDayStripFollowsTheFocusTimeAcrossMidnight) {
    LogCapture cap;
    OpenGuide(Key("ch7", "0"));
    Frames(1);
    const tm::shared_ptr<zemo::TVGuideTimeScale> scale = Grid()->GetTimeScale();
    ASSERT_TRUE(scale);
    EXPECT_EQ(scale->GetCurrentDay(), 1);
    const struct {
        int64_t time;
        int32_t day;
    } steps[] = {{kDay0 + 30 * 60, 1}, {kDay0 - 3 * kHour, 0}, {kDay0 + 26 * kHour, 2}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.time);
        Grid()->ScrollTime(UtcTime(step.time));
        Frames(6);
        EXPECT_EQ(Grid()->GetCurrentTime(), UtcTime(step.time));
        EXPECT_EQ(scale->GetCurrentDay(), step.day);
    }
}

TEST_F(HaldenTVGuideMenuTest, WithoutTheGridKeysAreSwallowedAndNamesAnswerNothing) {
    LogCapture cap;
    const auto guide = OpenGuide(Key("ch7", "100"), "Plain.xml");
    ASSERT_TRUE(guide);
    EXPECT_FALSE(guide->GetGrid());
    EXPECT_EQ(app->journal, std::vector<std::string>{"OnEmptyChannels"});
    for (const tm::EKeyCode key : {tm::KeyDown, tm::KeyEnter, tm::EKeyCode(0xFF20)}) {
        EXPECT_EQ(guide->OnKeyDown(key), tm::EventHandled);
        EXPECT_EQ(guide->OnKeyPress(key), tm::EventHandled);
    }
    EXPECT_FALSE(guide->GetItem("Channel"));
    tm::CString date;
    EXPECT_FALSE(guide->GetString("Date", date));
    guide->GetFunctor("SetTime:100")();
    guide->GetFunctor("UpdateData")();
    const auto spore = tm::dynamic_pointer_cast<zemo::HaldenTVGuideMenuSpore>(guide->GetSpore());
    ASSERT_TRUE(spore);
    EXPECT_TRUE(spore->m_StartTime.IsEmpty());
    EXPECT_TRUE(spore->m_ChannelId.IsEmpty());
}

}  // namespace
}  // namespace mirel
