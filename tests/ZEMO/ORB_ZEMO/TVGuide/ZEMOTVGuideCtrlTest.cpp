// The TV-guide grid: tile styles, the horizontal-move rules, which channels
// have their schedules asked for, time clamping and a skin that lacks parts.

#include "DataProvider/SceneDataProvider.h"
#include "Engine/App/GuiApplication.h"
#include "Engine/Templates/Generator.h"
#include "Engine/Templates/GeneratorTemplates.h"
#include "ORB_ZEMO/ObjectsFactory.h"
#include "ORB_ZEMO/TVGuide/TvProgrammWindow.h"
#include "ORB_ZEMO/TVGuide/ZEMOTVGuideCtrl.h"
#include "Protocols/Model/ZEMOModel.h"
#include "SceneGraph/ElementSearch.h"
#include "SceneGraph/Frame.h"
#include "SceneGraph/Group.h"
#include "SceneGraph/Layout.h"
#include "SceneGraph/Script.h"
#include "SceneGraph/Transform.h"
#include "SceneGraph/Volume.h"
#include "TestSupport/FakeApplication.h"
#include "TestSupport/LocalClock.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/MenuKit.h"
#include "ZEMO/ORB_ZEMO/EpgWindowFixture.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

namespace mirel {
namespace {

using zemo::GuideMove;
using zemo::GuideSpan;
using zemo::ZEMOTVGuideCtrl;

tm::UtcTime T(int64_t s) { return tm::UtcTime(s); }

TEST(ZEMOTVGuideCtrlTest, TileStyles) {
    struct Row {
        int32_t kind;
        const char* type;
        int64_t start, end, now;
        float minCastTime;
        const char* style;
    };
    const Row rows[] = {
        {3, "", 1000, 2000, 1500, 300, "Cast.current"},
        {2, "", 1000, 1240, 5000, 300, "Cast.pastmin"},  // 4 minutes, MinCastTime 300
        {2, "", 1000, 1240, 5000, 240, "Cast.past"},     // 4 minutes, MinCastTime 240
        {1, "", 3000, 9000, 1000, 300, "LoadingCast.next"},
        {0, "", 1000, 1100, 9000, 300, "EmptyCast.pastmin"},
        {4, "empty", 2000, 2100, 1000, 300.9f, "EmptyCast.nextmin"},
        {3, "", 1000, 2000, 2000, 300, "Cast.past"},  // the end is not on air
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.style);
        const tm::CStringA style = ZEMOTVGuideCtrl::CastRow::TileStyle(row.kind, row.type, T(row.start), T(row.end),
                                                                       T(row.now), row.minCastTime);
        EXPECT_EQ(style, tm::TDesC8(row.style));
    }
}

TEST(ZEMOTVGuideCtrlTest, HorizontalMoves) {
    // Programmes [0,1000) [1000,1030) [1030,8000) and, after a hole, [12000,13000).
    const std::vector<GuideSpan> spans = {{T(0), T(1000)}, {T(1000), T(1030)}, {T(1030), T(8000)},
                                          {T(12000), T(13000)}};
    const tm::UtcTime farNow = T(100000);
    // A next programme close by takes the focus.
    GuideMove m = ZEMOTVGuideCtrl::DecideNext(spans, T(500), farNow, false, 3600, 1800);
    EXPECT_EQ(m.time, T(1000));
    EXPECT_EQ(m.focusTo, 1);
    EXPECT_EQ(m.focusOff, 0);
    // On air and visible: the new time is now.
    m = ZEMOTVGuideCtrl::DecideNext(spans, T(500), T(1010), true, 3600, 1800);
    EXPECT_EQ(m.time, T(1010));
    // More than MaxScrollLen ahead: TimeStep, the focus stays.
    m = ZEMOTVGuideCtrl::DecideNext(spans, T(7000), farNow, false, 3600, 1800);
    EXPECT_EQ(m.time, T(8800));
    EXPECT_EQ(m.focusTo, -1);
    EXPECT_EQ(m.focusOff, -1);
    // No next programme: TimeStep, and the focus leaves a passed programme.
    m = ZEMOTVGuideCtrl::DecideNext(spans, T(12500), farNow, false, 3600, 1800);
    EXPECT_EQ(m.time, T(14300));
    EXPECT_EQ(m.focusOff, 3);

    // Previous: its start when near.
    m = ZEMOTVGuideCtrl::DecidePrevious(spans, T(1010), farNow, false, 3600, 1800);
    EXPECT_EQ(m.time, T(0));
    EXPECT_EQ(m.focusTo, 0);
    EXPECT_EQ(m.focusOff, 1);
    // The previous programme ends close but began long ago: T − MaxScrollLen.
    m = ZEMOTVGuideCtrl::DecidePrevious(spans, T(11000), farNow, false, 3600, 1800);
    EXPECT_EQ(m.time, T(11000 - 3600));
    EXPECT_EQ(m.focusTo, 2);
    // Ended more than MaxScrollLen before: TimeStep back without focus events.
    m = ZEMOTVGuideCtrl::DecidePrevious(spans, T(20000), farNow, false, 3600, 1800);
    EXPECT_EQ(m.time, T(18200));
    EXPECT_EQ(m.focusTo, -1);
    EXPECT_EQ(m.focusOff, -1);
}

TEST(ZEMOTVGuideCtrlTest, SchedulesAreAskedNearTheFocusAcrossTheWrap) {
    // RowCount 6: distance below 6 / 2 + 2 = 5, or above count − 5.
    struct Row {
        int32_t index, focused, count;
        bool asked;
    };
    const Row rows[] = {{4, 0, 20, true}, {5, 0, 20, false}, {16, 0, 20, true}, {15, 0, 20, false},
                        {19, 1, 20, true}, {10, 10, 20, true}, {2, 0, 3, true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.index);
        EXPECT_EQ(ZEMOTVGuideCtrl::IsNearFocus(row.index, row.focused, row.count, 6), row.asked);
    }
}

TEST(ZEMOTVGuideCtrlTest, NoClampingWhileTheEarliestTimeIsUnknown) {
    tm::shared_ptr<ZEMOTVGuideCtrl> grid(new ZEMOTVGuideCtrl());
    ASSERT_EQ(grid->GetEarliestTime().seconds, INT64_MAX);
    // No model period: the time is stored as asked, with no overflow.
    grid->SetCurrentTime(T(1000));
    EXPECT_EQ(grid->GetCurrentTime(), T(1000));
    EXPECT_EQ(grid->GetTargetTime(), T(1000));
    tm::CStringA text;
    ASSERT_TRUE(grid->GetStringId("Time", text));
    EXPECT_EQ(text, tm::TDesC8("1000"));
    int32_t value = 0;
    ASSERT_TRUE(grid->GetInt("Time", value));
    EXPECT_EQ(value, 1000);
    // No channels: no current channel, and the mouse does nothing.
    EXPECT_FALSE(grid->GetItem("CurrentChannel"));
    EXPECT_FALSE(grid->OnMouseDown({1.0f, 1.0f}, 1));
    EXPECT_FALSE(grid->OnMouseUp({1.0f, 1.0f}, 1));
}

struct NoServices : tm::IServiceProvider {
    void* GetService(const tm::TypeDesc*) override { return nullptr; }
};

TEST(ZEMOTVGuideCtrlTest, ASkinWithoutAGeneratorLeavesTheGridInert) {
    tm::shared_ptr<ZEMOTVGuideCtrl> grid(new ZEMOTVGuideCtrl());
    NoServices services;
    LogCapture cap;
    grid->Start(&services);
    EXPECT_TRUE(grid->IsInert());
    EXPECT_EQ(cap.Lines(), std::vector<std::string>{"E: ZEMOTVGuideCtrl: no Generator"});
    // Inert: channels, moves and frames change nothing.
    grid->SetChannels({});
    grid->SelectRow(1, true);
    tm::PredrawParams frame;
    EXPECT_FALSE(grid->Update(frame));
    EXPECT_EQ(grid->GetTopRow(), 0);
}

// A channel as the grid reads it: "Id" and "EPGId".
class ChannelStub : public tm::SceneDataProvider {
public:
    explicit ChannelStub(const char* id) : m_Id(id) {}
    tm::TDesC8 GetClassName() const override { return "ChannelStub"; }
    const tm::TypeDesc* GetType() const override { return tm::TypeOf<tm::SceneDataProvider>(); }
    using tm::DataSource::GetType;
    bool GetStringId(const tm::TDesC8& name, tm::CStringA& value) override {
        if (name != tm::TDesC8("Id") && name != tm::TDesC8("EPGId")) return false;
        value = m_Id;
        return true;
    }
    using tm::DataSource::GetStringId;

private:
    tm::CStringA m_Id;
};

template <class T>
tm::shared_ptr<T> Named(const char* name) {
    tm::shared_ptr<T> element(new T());
    element->m_Name = name;
    return element;
}

// A tile's "Screen": the whole tile until the grid narrows it.
tm::shared_ptr<tm::Layout> FullScreen() {
    auto screen = Named<tm::Layout>("Screen");
    screen->Box.MaxX = {1.0f, 1};
    screen->Box.MaxY = {1.0f, 1};
    return screen;
}

// A generator with the grid's variables and a Root of 1280 x 600 px whose
// parts are those in `parts`.
tm::shared_ptr<tm::Generator> SkinGenerator(std::vector<std::pair<const char*, float>> variables,
                                            std::vector<const char*> parts = {"Casts", "Timeline", "TimePort",
                                                                              "FocusLine"}) {
    tm::shared_ptr<tm::Generator> generator(new tm::Generator());
    for (const auto& [name, value] : variables) {
        tm::shared_ptr<tm::generator::Variable> variable(new tm::generator::Variable());
        variable->m_Name = name;
        variable->m_Value = tm::variant(value);
        generator->m_Variables.push_back(variable);
    }
    auto root = Named<tm::Group>("Root");
    for (const char* part : parts) {
        if (tm::TDesC8(part) == tm::TDesC8("Timeline") || tm::TDesC8(part) == tm::TDesC8("FocusLine")) {
            root->AddChild(Named<tm::Transform>(part));
        } else {
            auto layout = Named<tm::Layout>(part);
            layout->LocalBox = tm::TBox3D<float>({0, 0, 0}, {1280, 600, 0});
            root->AddChild(layout);
        }
    }
    generator->m_Items.push_back(root);
    // A row as wide as the programme area; the grid gives it its height.
    auto row = Named<tm::Layout>("Row");
    row->Box.MaxX = {1.0f, 1};
    row->AddChild(Named<tm::Layout>("Casts"));
    row->AddChild(Named<tm::Group>("ChannelIcon"));
    generator->m_Items.push_back(row);
    generator->m_Items.push_back(Named<tm::Group>("ChannelIcon"));
    // One tile template serves every style through the part before the '.'.
    auto tile = Named<tm::Transform>("Cast+LoadingCast+EmptyCast");
    tm::shared_ptr<tm::Layout> box(new tm::Layout());
    box->AddChild(FullScreen());
    tile->AddChild(box);
    generator->m_Items.push_back(tile);
    return generator;
}

const std::vector<std::pair<const char*, float>> kVariables = {
    {"RowCount", 6}, {"PixelInSeconds", 8}, {"MinCastTime", 300}, {"CastSizeY", 50}, {"EmptyCastDuration", 1800},
    {"TimeOffset", 120}};

tm::shared_ptr<ZEMOTVGuideCtrl> StartedGrid(tm::shared_ptr<tm::Generator> generator) {
    static NoServices services;
    tm::shared_ptr<ZEMOTVGuideCtrl> grid(new ZEMOTVGuideCtrl());
    grid->m_Generator = std::move(generator);
    grid->Start(&services);
    return grid;
}

std::vector<tm::shared_ptr<tm::SceneDataProvider>> Channels(int count) {
    static std::vector<std::string> ids;
    std::vector<tm::shared_ptr<tm::SceneDataProvider>> channels;
    for (int i = 0; i < count; ++i) {
        const std::string id = "ch" + std::to_string(i);
        channels.push_back(tm::shared_ptr<tm::SceneDataProvider>(new ChannelStub(id.c_str())));
    }
    return channels;
}

void RunFrames(ZEMOTVGuideCtrl& grid, int frames, float step) {
    for (int i = 0; i < frames; ++i) {
        tm::PredrawParams frame{step, i + 1};
        grid.Update(frame);
    }
}

TEST(ZEMOTVGuideCtrlTest, SkinErrorsGiveOneLineAndAnInertGrid) {
    struct Row {
        const char* missingVariable;
        const char* missingPart;
        const char* line;
    };
    const Row rows[] = {
        {"CastSizeY", "", "E: ZEMOTVGuideCtrl: the generator lacks the variable CastSizeY"},
        {"RowCount", "", "E: ZEMOTVGuideCtrl: the generator lacks the variable RowCount"},
        {"", "Timeline", "E: ZEMOTVGuideCtrl: Root lacks Timeline"},
        {"", "Casts", "E: ZEMOTVGuideCtrl: Root lacks Casts"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.line);
        std::vector<std::pair<const char*, float>> variables;
        for (const auto& v : kVariables)
            if (tm::TDesC8(v.first) != tm::TDesC8(row.missingVariable)) variables.push_back(v);
        std::vector<const char*> parts;
        for (const char* part : {"Casts", "Timeline", "TimePort"})
            if (tm::TDesC8(part) != tm::TDesC8(row.missingPart)) parts.push_back(part);
        LogCapture cap;
        auto grid = StartedGrid(SkinGenerator(variables, parts));
        EXPECT_TRUE(grid->IsInert());
        EXPECT_EQ(cap.Lines(), std::vector<std::string>{row.line});
        grid->SetChannels(Channels(3));
        EXPECT_FALSE(grid->GetItem("CurrentChannel"));
    }
}

TEST(ZEMOTVGuideCtrlTest, TimeOffsetIsStoredAsSeconds) {
    auto grid = StartedGrid(SkinGenerator(kVariables));
    ASSERT_FALSE(grid->IsInert());
    // 120 px at 8 px a minute: 900 s.
    EXPECT_EQ(grid->GetTimeOffsetSeconds(), 900);
    grid->SetCurrentTime(T(100000));
    EXPECT_EQ(grid->GetWindowStart(), T(100000 - 900));
}

TEST(ZEMOTVGuideCtrlTest, ShortListMovesTheFocusLine) {
    LogCapture cap;  // no EPG service in this test application
    auto grid = StartedGrid(SkinGenerator(kVariables));
    grid->SetChannels(Channels(3));
    ASSERT_TRUE(grid->IsShortList());
    ASSERT_TRUE(grid->GetItem("CurrentChannel"));
    grid->SelectRow(-1, true);  // Up on the first row
    EXPECT_EQ(grid->GetTopRow(), 0);
    grid->SelectRow(2, true);
    EXPECT_EQ(grid->GetTopRow(), 2);
    EXPECT_EQ(grid->GetCurrentRowIndex(), 2);
    RunFrames(*grid, 10, 0.04f);
    EXPECT_FLOAT_EQ(grid->m_RowOffset, 100.0f);  // index × CastSizeY
    grid->SelectRow(3, true);  // Down on the last row
    EXPECT_EQ(grid->GetTopRow(), 2);
}

TEST(ZEMOTVGuideCtrlTest, CircularListTakesTheShortWayAround) {
    LogCapture cap;
    auto grid = StartedGrid(SkinGenerator(kVariables));
    grid->SetChannels(Channels(20));
    ASSERT_FALSE(grid->IsShortList());
    grid->SelectRow(grid->GetTopRow() - 1, true);  // Up on channel 0
    EXPECT_EQ(grid->GetTopRow(), 19);
    // One row up: the offset starts one row away and runs to 0 in 0.2 s.
    EXPECT_FLOAT_EQ(grid->m_RowOffset, -50.0f);
    RunFrames(*grid, 1, 0.1f);
    EXPECT_NEAR(grid->m_RowOffset, -25.0f, 0.01f);
    RunFrames(*grid, 2, 0.1f);
    EXPECT_FLOAT_EQ(grid->m_RowOffset, 0.0f);
    // A far jump goes the short way too: from 19 to 2 is three rows down.
    grid->SelectRow(2, false);
    EXPECT_FLOAT_EQ(grid->m_RowOffset, 150.0f);
}

TEST(ZEMOTVGuideCtrlTest, OneChannelIsCircularOnlyWithOneRow) {
    LogCapture cap;
    auto six = StartedGrid(SkinGenerator(kVariables));
    six->SetChannels(Channels(1));
    EXPECT_TRUE(six->IsShortList());
    std::vector<std::pair<const char*, float>> oneRow = kVariables;
    oneRow[0].second = 1;
    auto one = StartedGrid(SkinGenerator(oneRow));
    one->SetChannels(Channels(1));
    EXPECT_FALSE(one->IsShortList());
}

TEST(ZEMOTVGuideCtrlTest, TimeIsClampedToTheModelsPeriodButMovePrevIsNot) {
    setenv("TZ", "UTC", 1);
    tzset();
    auto app = tm::make_shared<FakeApplication>();
    tm::shared_ptr<orb::ZEMOModel> model(new orb::ZEMOModel());
    const int64_t start = 1700000000;
    model->EpgPeriodStart = T(start);
    model->EpgPeriodEnd = T(start + 14 * 86400);
    app->Offer<orb::ZEMOModel>(model.get());
    tm::SetApplicationServiceProvider(app.get());
    {
        LogCapture cap;
        auto grid = StartedGrid(SkinGenerator(kVariables));
        grid->SetChannels(Channels(3));
        EXPECT_EQ(grid->GetEarliestTime(), T(start));
        for (const int64_t asked : {start - 50, start}) {
            SCOPED_TRACE(asked);
            grid->SetCurrentTime(T(asked));
            EXPECT_EQ(grid->GetCurrentTime(), T(start + 1800));  // earliest + TimeStep
            tm::CStringA text;
            ASSERT_TRUE(grid->GetStringId("Time", text));
            EXPECT_EQ(text, tm::UtcTime(asked).ToCStringA());
            tm::CString date;
            ASSERT_TRUE(grid->GetString("Date", date));
            EXPECT_EQ(date, tm::UtcTime::FormatRelativeDay(T(asked)));
        }
        grid->SetCurrentTime(T(start + 5000));
        EXPECT_EQ(grid->GetCurrentTime(), T(start + 5000));
        // "MovePrev" scrolls without clamping, in 0.1 s.
        grid->ScrollTime(T(start - 3000));
        RunFrames(*grid, 3, 0.05f);
        EXPECT_EQ(grid->GetCurrentTime(), T(start - 3000));
    }
    tm::ClearApplicationServiceProvider();
}

// The channels whose rows hang in "Casts", in channel order.
std::vector<int32_t> AttachedRows(const ZEMOTVGuideCtrl& grid, int32_t count) {
    std::vector<int32_t> attached;
    for (int32_t i = 0; i < count; ++i)
        if (grid.GetRow(i) && grid.GetRow(i)->IsAttached()) attached.push_back(i);
    return attached;
}

TEST(ZEMOTVGuideCtrlTest, OnlyRowsOverlappingTheProgrammeAreaAreAttached) {
    LogCapture cap;
    auto grid = StartedGrid(SkinGenerator(kVariables));
    grid->SetChannels(Channels(20));
    RunFrames(*grid, 1, 0.04f);
    // 600 px of 50 px rows: channels 0 to 11; 19 sits just above the top edge.
    std::vector<int32_t> expected;
    for (int32_t i = 0; i < 12; ++i) expected.push_back(i);
    EXPECT_EQ(AttachedRows(*grid, 20), expected);
    EXPECT_FLOAT_EQ(grid->GetRow(19)->GetTop(), -50.0f);
    EXPECT_FLOAT_EQ(grid->GetRow(12)->GetTop(), -400.0f);

    // Up: channel 19 scrolls in at the top and expands to 100 px; channels
    // 10 and 11 leave at the bottom.
    grid->SelectRow(grid->GetTopRow() - 1, true);
    RunFrames(*grid, 10, 0.04f);
    expected.resize(10);
    expected.push_back(19);
    EXPECT_EQ(AttachedRows(*grid, 20), expected);
    EXPECT_FLOAT_EQ(grid->GetRow(19)->GetTop(), 0.0f);
    // Attached rows carry their channel icon; detached ones lost it.
    const auto icons = [&grid](int32_t index) {
        return dynamic_cast<tm::Group&>(*grid->GetRow(index)->GetIconParent()).m_Children.size();
    };
    EXPECT_EQ(icons(19), 1u);
    EXPECT_EQ(icons(9), 1u);
    EXPECT_EQ(icons(10), 0u);
    EXPECT_EQ(icons(11), 0u);

    // A short list keeps every row in place.
    grid->SetChannels(Channels(3));
    RunFrames(*grid, 1, 0.04f);
    EXPECT_EQ(AttachedRows(*grid, 3), (std::vector<int32_t>{0, 1, 2}));
    EXPECT_FLOAT_EQ(grid->GetRow(2)->GetTop(), 100.0f);
}

TEST(ZEMOTVGuideCtrlTest, TheFocusedRowExpandsToTwiceItsHeight) {
    LogCapture cap;
    auto grid = StartedGrid(SkinGenerator(kVariables));
    grid->SetChannels(Channels(20));
    RunFrames(*grid, 2, 0.04f);
    // The first frame expands the focused row at once.
    EXPECT_FLOAT_EQ(grid->GetRow(0)->GetHeight(), 100.0f);
    EXPECT_FLOAT_EQ(grid->GetRow(1)->GetTop(), 100.0f);
    grid->SelectRow(1, true);
    RunFrames(*grid, 1, 0.1f);
    EXPECT_NEAR(grid->GetRow(1)->GetHeight(), 75.0f, 0.01f);
    EXPECT_NEAR(grid->GetRow(0)->GetHeight(), 75.0f, 0.01f);
    RunFrames(*grid, 2, 0.1f);
    EXPECT_FLOAT_EQ(grid->GetRow(1)->GetHeight(), 100.0f);
    EXPECT_FLOAT_EQ(grid->GetRow(0)->GetHeight(), 50.0f);
}

TEST(ZEMOTVGuideCtrlTest, TheFactoryMakesTheGrid) {
    zemo::ObjectsFactory factory(nullptr);
    tm::shared_ptr<tm::Referenced> object;
    factory.Create(object, "ZEMOTVGuideCtrl", tm::TypeOf<tm::BaseSGElement>());
    EXPECT_TRUE(dynamic_cast<ZEMOTVGuideCtrl*>(object.get()));
}

}  // namespace
}  // namespace mirel

namespace mirel {
namespace {

class ZEMOTVGuideTilesTest : public EpgWindowFixture {
protected:
    // The application the grid finds, made the global one: the model over the
    // EPG service, and the timers.
    tm::shared_ptr<FakeApplication> OfferServices() {
        auto app = tm::make_shared<FakeApplication>();
        model = tm::shared_ptr<orb::ZEMOModel>(new orb::ZEMOModel());
        model->SetEpgService(service);
        app->Offer<orb::ZEMOModel>(model.get());
        app->Offer<tm::ITimerManager>(timers.get());
        tm::SetApplicationServiceProvider(app.get());
        return app;
    }
    void TearDown() override {
        model.reset();
        EpgWindowFixture::TearDown();
    }
    // The skin's grid over "ch1" and "ch2", one frame run: both rows ask for their programme.
    static tm::shared_ptr<ZEMOTVGuideCtrl> TwoChannelGrid() {
        auto grid = StartedGrid(SkinGenerator(kVariables));
        grid->SetChannels({tm::shared_ptr<tm::SceneDataProvider>(new ChannelStub("ch1")),
                           tm::shared_ptr<tm::SceneDataProvider>(new ChannelStub("ch2"))});
        RunFrames(*grid, 1, 0.04f);
        return grid;
    }

    tm::shared_ptr<orb::ZEMOModel> model;
};

TEST_F(ZEMOTVGuideTilesTest, TilesArePlacedAlongTheTimeAxis) {
    Prime(kDay0, kDay0 + 24 * kHour, Hours(0, 24, "ch1"), "ch1");
    Prime(kDay0, kDay0 + 24 * kHour, Hours(0, 24, "ch2"), "ch2");
    auto app = OfferServices();
    {
        auto grid = StartedGrid(SkinGenerator(kVariables));
        std::vector<tm::shared_ptr<tm::SceneDataProvider>> channels = {
            tm::shared_ptr<tm::SceneDataProvider>(new ChannelStub("ch1")),
            tm::shared_ptr<tm::SceneDataProvider>(new ChannelStub("ch2"))};
        grid->SetChannels(channels);
        // Now is 12:30; the focus point 900 s in: the left edge is 12:15.
        EXPECT_EQ(grid->GetCurrentTime(), T(s_Now));
        RunFrames(*grid, 1, 0.04f);
        EXPECT_EQ(grid->GetVisibleBegin(), T(s_Now - 900));
        const auto tiles = grid->GetRow(0)->GetShownTiles();
        // 1280 px at 8 px a minute: 160 minutes, 12:15 to 14:55.
        ASSERT_EQ(tiles.size(), 3u);
        EXPECT_EQ(tiles[0].begin, T(kDay0 + 12 * kHour));
        EXPECT_FLOAT_EQ(tiles[0].x, -120.0f);  // began 15 minutes before the edge
        EXPECT_EQ(tiles[0].style, tm::TDesC8("Cast.current"));
        EXPECT_FLOAT_EQ(tiles[0].screenFraction, 0.75f);  // 45 of its 60 minutes show
        EXPECT_FLOAT_EQ(tiles[1].screenFraction, 1.0f);
        EXPECT_FLOAT_EQ(tiles[1].x, 360.0f);
        EXPECT_EQ(tiles[1].style, tm::TDesC8("Cast.next"));
        EXPECT_FLOAT_EQ(tiles[2].x, 840.0f);

        // When 13:00 comes the tiles change style and get new elements.
        Advance(1800, 1800000);
        RunFrames(*grid, 1, 0.04f);
        const auto moved = grid->GetRow(0)->GetShownTiles();
        ASSERT_EQ(moved.size(), 3u);
        EXPECT_EQ(moved[0].style, tm::TDesC8("Cast.past"));
        EXPECT_EQ(moved[1].style, tm::TDesC8("Cast.current"));
        // The focus time, on the programme that was on air, followed the clock.
        RunFrames(*grid, 6, 0.04f);
        EXPECT_EQ(grid->GetTargetTime(), T(kDay0 + 13 * kHour));

        // One hour later the first tile has left the view and is dropped.
        grid->SetCurrentTime(T(kDay0 + 13 * kHour + 1800));
        RunFrames(*grid, 1, 0.04f);
        const auto later = grid->GetRow(0)->GetShownTiles();
        ASSERT_FALSE(later.empty());
        EXPECT_EQ(later[0].begin, T(kDay0 + 13 * kHour));
        EXPECT_FLOAT_EQ(later[0].x, -120.0f);

        // Only 4 minutes of 12:00 show, less than MinCastTime's 40 px: narrowed
        // all the same, so that its title starts at the edge, not before it.
        grid->SetCurrentTime(T(kDay0 + 12 * kHour + 56 * 60 + 900));
        RunFrames(*grid, 1, 0.04f);
        const auto sliver = grid->GetRow(0)->GetShownTiles();
        ASSERT_FALSE(sliver.empty());
        EXPECT_FLOAT_EQ(sliver[0].x, -448.0f);
        EXPECT_FLOAT_EQ(sliver[0].screenFraction, 32.0f / 480.0f);
    }
    tm::ClearApplicationServiceProvider();
}

TEST_F(ZEMOTVGuideTilesTest, RightMovesAtOnceBelowAMinuteAndAnimatesFromOne) {
    Prime(kDay0, kDay0 + 24 * kHour, Hours(0, 24, "ch1"), "ch1");
    auto app = OfferServices();
    {
        auto grid = StartedGrid(SkinGenerator(kVariables));
        grid->SetChannels({tm::shared_ptr<tm::SceneDataProvider>(new ChannelStub("ch1"))});
        RunFrames(*grid, 1, 0.04f);
        // 12:30 to the 13:00 programme: 1800 s, animated over 0.2 s.
        grid->FocusNextCast();
        EXPECT_EQ(grid->GetTargetTime(), T(kDay0 + 13 * kHour));
        EXPECT_EQ(grid->GetCurrentTime(), T(s_Now));
        RunFrames(*grid, 6, 0.04f);
        EXPECT_EQ(grid->GetCurrentTime(), T(kDay0 + 13 * kHour));
        // 30 s before the 14:00 programme: at once.
        grid->SetCurrentTime(T(kDay0 + 14 * kHour - 30));
        grid->FocusNextCast();
        EXPECT_EQ(grid->GetCurrentTime(), T(kDay0 + 14 * kHour));

        // A click on a tile of another row selects that row and moves to the tile.
        grid->SetChannels({tm::shared_ptr<tm::SceneDataProvider>(new ChannelStub("ch1")),
                           tm::shared_ptr<tm::SceneDataProvider>(new ChannelStub("ch2"))});
        tm::shared_ptr<orb::Cast> cast = MakeCast("h15", kDay0 + 15 * kHour, kDay0 + 16 * kHour, "ch2");
        EXPECT_TRUE(grid->OnCastMouseUp(tm::weak_ptr<orb::Cast>(cast), 1, {0, 0}));
        EXPECT_EQ(grid->GetTopRow(), 1);
        EXPECT_EQ(grid->GetTargetTime(), T(kDay0 + 15 * kHour));
    }
    tm::ClearApplicationServiceProvider();
}

TEST_F(ZEMOTVGuideTilesTest, RightToLeftPutsTheFirstProgrammeAtTheRightEdge) {
    Prime(kDay0, kDay0 + 24 * kHour, Hours(0, 24, "ch1"), "ch1");
    tm::MenuApplication gui;
    gui.layoutFlags = 1;
    auto app = OfferServices();
    app->Offer<tm::IGuiApplication>(&gui);
    {
        auto grid = StartedGrid(SkinGenerator(kVariables));
        ASSERT_TRUE(grid->IsRightToLeft());
        grid->SetChannels({tm::shared_ptr<tm::SceneDataProvider>(new ChannelStub("ch1"))});
        RunFrames(*grid, 1, 0.04f);
        const auto tiles = grid->GetRow(0)->GetShownTiles();
        ASSERT_FALSE(tiles.empty());
        // 12:00 to 13:00 from a left edge at 12:15: 1280 − (−120) − 480.
        EXPECT_FLOAT_EQ(tiles[0].x, 920.0f);
        EXPECT_FLOAT_EQ(tiles[0].screenFraction, 0.75f);
        // Its last 4 minutes at the left edge: a 32 px sliver at the right, narrowed too.
        grid->SetCurrentTime(T(kDay0 + 12 * kHour + 56 * 60 + 900));
        RunFrames(*grid, 1, 0.04f);
        const auto sliver = grid->GetRow(0)->GetShownTiles();
        ASSERT_FALSE(sliver.empty());
        EXPECT_FLOAT_EQ(sliver[0].x, 1248.0f);
        EXPECT_FLOAT_EQ(sliver[0].screenFraction, 32.0f / 480.0f);
    }
    tm::SetApplicationServiceProvider(&gui);
}

// Nothing cached: each row shows gap tiles whose data says "Loading" while its
// programme is asked for; when the answer comes (the programme, or a failure)
// the next frame gives the row new elements, programmes or gaps that no longer wait.
TEST_F(ZEMOTVGuideTilesTest, GapTilesWaitUntilTheirRowsAnswerComes) {
    auto app = OfferServices();
    {
        LogCapture log;
        auto grid = TwoChannelGrid();
        std::vector<tm::shared_ptr<tm::BaseSGElement>> waiting;
        for (int32_t row = 0; row < 2; ++row) {
            const auto tiles = grid->GetRow(row)->GetShownTiles();
            ASSERT_FALSE(tiles.empty()) << row;
            for (const auto& tile : tiles) {
                EXPECT_TRUE(tile.style.Des().StartsWith("EmptyCast")) << row;
                EXPECT_TRUE(tile.loading) << row;
                waiting.push_back(tile.element);
            }
        }
        // ch1 gets its programme, ch2 a failure.
        ASSERT_GT(Open(), 0u);
        for (size_t i = 0; i < provider->calls.size(); ++i) {
            if (provider->calls[i].id == "ch1")
                provider->Answer(i, Hours(0, 24, "ch1"));
            else
                provider->Fail(i, tm::ErrorReason());
        }
        RunFrames(*grid, 1, 0.04f);
        const auto programme = grid->GetRow(0)->GetShownTiles();
        ASSERT_FALSE(programme.empty());
        for (const auto& tile : programme) {
            EXPECT_TRUE(tile.style.Des().StartsWith("Cast."));
            EXPECT_FALSE(tile.loading);
        }
        const auto gaps = grid->GetRow(1)->GetShownTiles();
        ASSERT_FALSE(gaps.empty());
        for (const auto& tile : gaps) {
            EXPECT_TRUE(tile.style.Des().StartsWith("EmptyCast"));
            EXPECT_FALSE(tile.loading);
            EXPECT_EQ(std::find(waiting.begin(), waiting.end(), tile.element), waiting.end());
        }
    }
    tm::ClearApplicationServiceProvider();
}

// The now marker (4 px) crosses the rows: a gap's text ("Loading…", the
// failure) starts after it, moving on with it, and takes the whole visible
// part again while the marker is hidden; a programme's title stays where it
// stands.
TEST_F(ZEMOTVGuideTilesTest, AGapsTextStartsAfterTheNowMarker) {
    Prime(kDay0, kDay0 + 24 * kHour, Hours(0, 24, "ch1"), "ch1");
    auto app = OfferServices();
    {
        // One gap tile across the whole window.
        std::vector<std::pair<const char*, float>> variables = kVariables;
        for (auto& [name, value] : variables)
            if (std::string(name) == "EmptyCastDuration") value = 43200;
        tm::shared_ptr<tm::Generator> generator = SkinGenerator(variables);
        auto marker = tm::make_shared<tm::Layout>();
        marker->LocalBox = tm::TBox3D<float>({0, 0, 0}, {4, 600, 0});
        dynamic_cast<tm::Group&>(*tm::FindElementByName(generator->m_Items[0], "Timeline")).AddChild(marker);
        auto grid = StartedGrid(generator);
        grid->SetChannels({tm::shared_ptr<tm::SceneDataProvider>(new ChannelStub("ch1")),
                           tm::shared_ptr<tm::SceneDataProvider>(new ChannelStub("ch2"))});
        // The start edge of the text area of row `row`'s first tile, from the
        // tile's place and the fraction of it its "Screen" keeps.
        const auto textFrom = [&grid](int32_t row) {
            const auto tiles = grid->GetRow(row)->GetShownTiles();
            EXPECT_FALSE(tiles.empty());
            if (tiles.empty()) return 0.0f;
            auto* tile = dynamic_cast<tm::Group*>(tiles[0].element.get());
            auto* box = dynamic_cast<tm::Layout*>(tile->m_Children.at(0).get());
            const float w = box->LocalBox.max.x - box->LocalBox.min.x;
            return tiles[0].x + w * (1.0f - tiles[0].screenFraction);
        };
        RunFrames(*grid, 2, 0.04f);
        // 12:30 is 900 s after the edge: the marker stands at 120 to 124.
        EXPECT_TRUE(grid->GetRow(1)->GetShownTiles().at(0).loading);
        EXPECT_NEAR(textFrom(1), 124.0f, 0.01f);
        EXPECT_FLOAT_EQ(grid->GetRow(0)->GetShownTiles().at(0).screenFraction, 0.75f);
        // A minute later it has moved 8 px, the text with it.
        Advance(60, 60000);
        RunFrames(*grid, 1, 0.04f);
        EXPECT_NEAR(textFrom(1), 132.0f, 0.01f);
        // Three hours on the marker is left of the view, hidden: the gap's
        // text starts at the row's edge again.
        grid->SetCurrentTime(T(s_Now + 3 * kHour));
        RunFrames(*grid, 1, 0.04f);
        EXPECT_NEAR(textFrom(1), 0.0f, 0.01f);
    }
    tm::ClearApplicationServiceProvider();
}

// Refused: the rows say at once that their programme could not be loaded. The
// windows' spans reach a step past what they asked for (now − 2 h + 12 h), but
// a failed window grows without asking, so no second wait hides the failure.
// Asked again ("UpdateData"), the rows keep saying so until the answer (their
// data says "Loading" too meanwhile): a new failure says so again, the
// programme replaces it.
TEST_F(ZEMOTVGuideTilesTest, FailedRowsSaySoAtOnceAndWhileTheyAskAgain) {
    const tm::ErrorReason refused{u"Curl error", u"", -52};
    auto app = OfferServices();
    {
        LogCapture log;
        auto grid = TwoChannelGrid();
        const auto refuse = [&] {
            ASSERT_EQ(Open(), 2u);
            for (size_t i = provider->calls.size() - Open(); i < provider->calls.size(); ++i)
                provider->Fail(i, refused);
            SkipOpen();
            RunFrames(*grid, 1, 0.04f);
        };
        const auto failedShown = [&](bool asking) {
            for (int32_t row = 0; row < 2; ++row) {
                const auto tiles = grid->GetRow(row)->GetShownTiles();
                EXPECT_FALSE(tiles.empty()) << row;
                for (const auto& tile : tiles) {
                    EXPECT_TRUE(tile.failed) << row;
                    EXPECT_EQ(tile.loading, asking) << row;
                }
            }
        };
        refuse();
        EXPECT_EQ(Open(), 0u);
        failedShown(false);

        grid->ResetRows();
        failedShown(true);  // placed again at once, not left empty for a frame
        refuse();
        EXPECT_EQ(Open(), 0u);
        failedShown(false);

        grid->ResetRows();
        ASSERT_EQ(Open(), 2u);
        for (size_t i = provider->calls.size() - Open(); i < provider->calls.size(); ++i)
            provider->Answer(i, Hours(0, 24, provider->calls[i].id.c_str()));
        SkipOpen();
        RunFrames(*grid, 1, 0.04f);
        for (int32_t row = 0; row < 2; ++row)
            for (const auto& tile : grid->GetRow(row)->GetShownTiles())
                EXPECT_TRUE(tile.style.Des().StartsWith("Cast.")) << row;
    }
    tm::ClearApplicationServiceProvider();
}

// A back-end try went unanswered while the rows wait: they say at once that
// their programme could not be loaded and that they ask again (failed and
// loading), asking nothing themselves; the answer replaces it with the
// programme. Rows that hold their programme stay as they are.
TEST_F(ZEMOTVGuideTilesTest, AnUnansweredTryMakesTheWaitingRowsSayTheyAskAgain) {
    auto app = OfferServices();
    {
        LogCapture log;
        auto grid = TwoChannelGrid();
        ASSERT_EQ(Open(), 2u);
        const auto callOf = [&](const char* id) {
            for (size_t i = provider->calls.size() - Open(); i < provider->calls.size(); ++i)
                if (provider->calls[i].id == id) return i;
            ADD_FAILURE() << "no call for " << id;
            return size_t(0);
        };
        const size_t ch1 = callOf("ch1");
        const size_t ch2 = callOf("ch2");
        SkipOpen();
        // ch1's programme comes; ch2's is still on its way.
        provider->Answer(ch1, Hours(0, 24, "ch1"));
        RunFrames(*grid, 1, 0.04f);
        const size_t asked = provider->calls.size();

        grid->ShowFailureWhileAsking();
        EXPECT_EQ(provider->calls.size(), asked);
        for (const auto& tile : grid->GetRow(0)->GetShownTiles()) EXPECT_TRUE(tile.style.Des().StartsWith("Cast."));
        const auto waiting = grid->GetRow(1)->GetShownTiles();
        ASSERT_FALSE(waiting.empty());
        for (const auto& tile : waiting) {
            EXPECT_TRUE(tile.failed);
            EXPECT_TRUE(tile.loading);
        }

        provider->Answer(ch2, Hours(0, 24, "ch2"));
        RunFrames(*grid, 1, 0.04f);
        for (const auto& tile : grid->GetRow(1)->GetShownTiles()) {
            EXPECT_FALSE(tile.failed);
            EXPECT_TRUE(tile.style.Des().StartsWith("Cast."));
        }
    }
    tm::ClearApplicationServiceProvider();
}

}  // namespace
}  // namespace mirel

// Tiles and icons whose "ScriptFrame" scripts record "<tag>:<event>".
namespace mirel {
namespace {

std::vector<std::string> g_Events;

size_t Count(const std::string& entry) { return size_t(std::count(g_Events.begin(), g_Events.end(), entry)); }

tm::shared_ptr<tm::Frame> RecordingFrame(const std::string& tag) {
    auto frame = Named<tm::Frame>("ScriptFrame");
    for (const char* name : {"OnFocusOn", "OnFocusOff", "OnResetFocusOn", "OnResetFocusOff", "OnPressDown",
                             "OnCurrentRowOn", "OnCurrentRowOff", "OnResetCurrentRowOn", "OnResetCurrentRowOff"}) {
        tm::shared_ptr<tm::scripts::Script> script(new tm::scripts::Script());
        script->m_Name = name;
        tm::shared_ptr<tm::scripts::Call> call(new tm::scripts::Call());
        const std::string entry = tag + ":" + name;
        call->m_StaticFunctor = tm::MakeStaticFunctor([entry] { g_Events.push_back(entry); });
        script->m_Statements.push_back(call);
        frame->m_Scripts.push_back(script);
    }
    return frame;
}

tm::shared_ptr<tm::BaseSGElement> RecordingTile(const char* name, const std::string& tag) {
    auto tile = Named<tm::Transform>(name);
    tm::shared_ptr<tm::Layout> box(new tm::Layout());
    box->AddChild(RecordingFrame(tag));
    box->AddChild(FullScreen());
    tile->AddChild(box);
    return tile;
}

// The test skin with recording templates for the current and the next
// programmes and the channel icon, ahead of the plain ones.
tm::shared_ptr<tm::Generator> ScriptedSkin() {
    tm::shared_ptr<tm::Generator> generator = SkinGenerator(kVariables);
    auto icon = Named<tm::Group>("ChannelIcon");
    icon->AddChild(RecordingFrame("icon"));
    generator->m_Items.insert(generator->m_Items.begin(),
                              {RecordingTile("Cast.current", "current"), RecordingTile("Cast.next", "next"), icon});
    return generator;
}

class ZEMOTVGuideEventsTest : public EpgWindowFixture {
protected:
    void SetUp() override {
        EpgWindowFixture::SetUp();
        Prime(kDay0, kDay0 + 24 * kHour, Hours(0, 24, "ch1"), "ch1");
        Prime(kDay0, kDay0 + 24 * kHour, Hours(0, 24, "ch2"), "ch2");
        app = tm::make_shared<FakeApplication>();
        model = tm::shared_ptr<orb::ZEMOModel>(new orb::ZEMOModel());
        model->SetEpgService(service);
        app->Offer<orb::ZEMOModel>(model.get());
        app->Offer<tm::ITimerManager>(timers.get());
        channelSource = tm::shared_ptr<tm::SceneDataProvider>(new ChannelStub("ch1"));
        app->source->items["$Channel:ch1"] = channelSource;
        tm::SetApplicationServiceProvider(app.get());
        g_Events.clear();
    }
    void TearDown() override {
        grid.reset();
        g_Events.clear();
        tm::ClearApplicationServiceProvider();
        EpgWindowFixture::TearDown();
    }

    // A grid over the scripted skin with channels ch1 and ch2 (a short list), filled once.
    void MakeGrid(tm::shared_ptr<tm::Generator> generator = ScriptedSkin()) {
        grid = tm::shared_ptr<ZEMOTVGuideCtrl>(new ZEMOTVGuideCtrl());
        grid->m_Generator = std::move(generator);
        grid->Start(app.get());
        grid->SetChannels({tm::shared_ptr<tm::SceneDataProvider>(new ChannelStub("ch1")),
                           tm::shared_ptr<tm::SceneDataProvider>(new ChannelStub("ch2"))});
        RunFrames(*grid, 1, 0.04f);
    }
    tm::shared_ptr<tm::BaseSGElement> TileAt(int32_t row, int64_t t) { return grid->GetRow(row)->TileAt(T(t)); }
    // Held strongly: the frame holds it only weakly.
    static tm::shared_ptr<zemo::TVGuideCastClickable> ClickableOf(const tm::shared_ptr<tm::BaseSGElement>& tile) {
        auto* frame = dynamic_cast<tm::Frame*>(tm::FindElementByName(tile, "ScriptFrame").get());
        return tm::shared_ptr<zemo::TVGuideCastClickable>(
            frame ? dynamic_cast<zemo::TVGuideCastClickable*>(frame->m_ControlObject.get()) : nullptr);
    }

    tm::shared_ptr<FakeApplication> app;
    tm::shared_ptr<orb::ZEMOModel> model;
    tm::shared_ptr<tm::SceneDataProvider> channelSource;
    tm::shared_ptr<ZEMOTVGuideCtrl> grid;
};

TEST_F(ZEMOTVGuideEventsTest, NewTilesGetTheirRowStateAndFocusMovesBetweenTiles) {
    MakeGrid();
    // Now is 12:30: 12:00 is current, 13:00 and 14:00 are next, in both rows.
    EXPECT_EQ(Count("current:OnResetCurrentRowOn"), 1u);
    EXPECT_EQ(Count("next:OnResetCurrentRowOn"), 2u);
    EXPECT_EQ(Count("current:OnResetCurrentRowOff"), 1u);
    EXPECT_EQ(Count("icon:OnResetCurrentRowOn"), 3u);   // once per new tile of the focused row
    EXPECT_EQ(Count("icon:OnResetCurrentRowOff"), 3u);
    EXPECT_EQ(Count("current:OnResetFocusOn"), 0u);     // the grid has no focus yet

    g_Events.clear();
    grid->SetFocused(true);
    EXPECT_EQ(g_Events, std::vector<std::string>{"current:OnFocusOn"});
    g_Events.clear();
    grid->FocusNextCast();
    EXPECT_EQ(g_Events, (std::vector<std::string>{"current:OnFocusOff", "next:OnFocusOn"}));
    RunFrames(*grid, 6, 0.04f);
    ASSERT_EQ(grid->GetCurrentTime(), T(kDay0 + 13 * kHour));
    g_Events.clear();
    grid->PressCurrentCast();
    EXPECT_EQ(g_Events, std::vector<std::string>{"next:OnPressDown"});

    // Down: the rows swap their row state, and the focus passes to the
    // programme at the focus time in the new row.
    g_Events.clear();
    grid->SelectRow(1, true);
    EXPECT_EQ(Count("icon:OnCurrentRowOff"), 1u);
    EXPECT_EQ(Count("icon:OnCurrentRowOn"), 1u);
    EXPECT_EQ(Count("current:OnCurrentRowOff"), 1u);
    EXPECT_EQ(Count("current:OnCurrentRowOn"), 1u);
    ASSERT_GE(g_Events.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(g_Events.end() - 2, g_Events.end()),
              (std::vector<std::string>{"next:OnFocusOff", "next:OnFocusOn"}));

    // Losing the focus takes it from the focused tile.
    g_Events.clear();
    grid->SetFocused(false);
    EXPECT_EQ(g_Events, std::vector<std::string>{"next:OnFocusOff"});

    // A channel set from outside moves the focus at once: the 13:00
    // programmes of the two rows trade it.
    grid->SetFocused(true);
    g_Events.clear();
    grid->SetCurrentChannel("ch1");
    EXPECT_EQ(grid->GetTopRow(), 0);
    EXPECT_EQ(grid->GetCurrentTime(), T(kDay0 + 13 * kHour));
    ASSERT_GE(g_Events.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(g_Events.begin(), g_Events.begin() + 2),
              (std::vector<std::string>{"next:OnFocusOff", "next:OnFocusOn"}));
    EXPECT_EQ(Count("icon:OnCurrentRowOn"), 1u);
    EXPECT_EQ(Count("icon:OnCurrentRowOff"), 1u);
}

// Left alone with its focus on the programme on air, the grid follows the
// clock at midnight: when that programme ends there, the focus moves to the
// one on air then (once, and stays on it); when the local day turns during
// it, the focus stays and the focus time moves to now. Either way the day is
// today, as for a grid made then. A focus on a programme to come stays.
TEST_F(ZEMOTVGuideEventsTest, AFocusOnAirFollowsTheClockAtMidnight) {
    const struct {
        const char* zone;
        int64_t start;      // the wall clock, two minutes before local midnight
        const char* focus;  // what the focus does at midnight
    } rows[] = {
        {"XST-01:00", kDay0 + 23 * kHour - 120, "current:OnFocusOn"},  // 22:00 to 23:00 UTC ends at midnight
        {"XST-00:30", kDay0 + 23 * kHour + 1680, ""},                   // 23:00 to 24:00 UTC goes on
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.zone);
        LocalClock::SetZone(row.zone);
        s_Now = row.start;
        MakeGrid();
        grid->SetFocused(true);
        ASSERT_EQ(grid->GetTargetTime(), T(row.start));
        tm::CString date;
        ASSERT_TRUE(grid->GetString("Date", date));
        EXPECT_EQ(date, tm::CString(u"Today"));

        g_Events.clear();
        const std::vector<std::string> focus = *row.focus ? std::vector<std::string>{row.focus} : std::vector<std::string>{};
        // 00:00:08, 00:00:30 and 00:01:20 local.
        for (const int64_t past : {8, 30, 80}) {
            Advance(row.start + 120 + past - s_Now, uint32_t(row.start + 120 + past - s_Now) * 1000);
            RunFrames(*grid, 6, 0.04f);
            EXPECT_EQ(grid->GetTargetTime(), T(row.start + 128)) << past;
            // The move animated there (to within its last second).
            EXPECT_NEAR(double(grid->GetCurrentTime().seconds), double(row.start + 128), 1.0) << past;
            ASSERT_TRUE(grid->GetString("Date", date));
            EXPECT_EQ(date, tm::CString(u"Today")) << past;
            std::vector<std::string> focusEvents;
            for (const std::string& event : g_Events)
                if (event.find("FocusO") != std::string::npos) focusEvents.push_back(event);
            EXPECT_EQ(focusEvents, focus) << past;
        }
        grid.reset();
    }

    // The programme to come stays focused as the one on air ends.
    LocalClock::SetZone("XST-01:00");
    s_Now = kDay0 + 23 * kHour - 120;
    MakeGrid();
    grid->FocusNextCast();
    RunFrames(*grid, 6, 0.04f);
    ASSERT_EQ(grid->GetTargetTime(), T(kDay0 + 23 * kHour));
    Advance(128, 128000);
    RunFrames(*grid, 6, 0.04f);
    EXPECT_EQ(grid->GetTargetTime(), T(kDay0 + 23 * kHour));
    EXPECT_EQ(grid->GetCurrentTime(), T(kDay0 + 23 * kHour));
    LocalClock::SetZone("UTC");
}

// Past the end of the programme on air, before the next day's programmes are
// known, the focus follows to now (the gap that waits for them), and the
// programme on air takes it when it comes.
TEST_F(ZEMOTVGuideEventsTest, AFocusOnAirFollowsIntoADayNotKnownYet) {
    s_Now = kDay0 + 24 * kHour - 120;  // 23:58 UTC; programmes known until midnight
    MakeGrid();
    grid->SetFocused(true);
    Advance(128, 128000);
    RunFrames(*grid, 6, 0.04f);
    ASSERT_EQ(grid->GetTargetTime(), T(kDay0 + 24 * kHour + 8));
    g_Events.clear();
    Serve(Hours(24, 48));
    RunFrames(*grid, 6, 0.04f);
    EXPECT_EQ(grid->GetTargetTime(), T(kDay0 + 24 * kHour + 8));
    EXPECT_EQ(Count("current:OnResetFocusOn"), 1u);
}

// A tile's focus frame, disabled in its template, is enabled by the tile's
// scripts and needs a box: at the first frame of a focused guide already.
TEST_F(ZEMOTVGuideEventsTest, TheFocusFrameThatScriptsEnableIsLaidOut) {
    auto tile = Named<tm::Transform>("Cast.current+Cast.next");
    tm::shared_ptr<tm::Layout> box(new tm::Layout());
    auto focus = Named<tm::Layout>("Focus");
    focus->m_Enabled = 0.0f;
    focus->Box.MaxX = {1.0f, 1};
    focus->Box.MaxY = {1.0f, 1};
    box->AddChild(focus);
    auto frame = Named<tm::Frame>("ScriptFrame");
    for (const auto& [name, value] : {std::pair<const char*, const char*>{"OnResetFocusOn", "1"},
                                      {"OnFocusOff", "0"}}) {
        tm::shared_ptr<tm::scripts::Script> script(new tm::scripts::Script());
        script->m_Name = name;
        tm::shared_ptr<tm::scripts::Modify> modify(new tm::scripts::Modify());
        modify->m_Element = "Focus";
        modify->m_Variable = "Enabled";
        modify->m_Value = value;
        script->m_Statements.push_back(modify);
        frame->m_Scripts.push_back(script);
    }
    box->AddChild(frame);
    tile->AddChild(box);
    tm::shared_ptr<tm::Generator> generator = SkinGenerator(kVariables);
    generator->m_Items.insert(generator->m_Items.begin(), tile);

    grid = tm::shared_ptr<ZEMOTVGuideCtrl>(new ZEMOTVGuideCtrl());
    grid->m_Generator = generator;
    grid->Start(app.get());
    grid->SetFocused(true);  // the guide's menu gives it the focus before it has tiles
    grid->SetChannels({tm::shared_ptr<tm::SceneDataProvider>(new ChannelStub("ch1"))});
    RunFrames(*grid, 1, 0.04f);
    const auto focusOf = [](const tm::shared_ptr<tm::BaseSGElement>& element) {
        return dynamic_cast<tm::Layout*>(tm::FindElementByName(element, "Focus").get());
    };
    // 12:00 to 13:00 is focused: 480 pixels at 8 a minute, as high as the row.
    tm::Layout* current = focusOf(TileAt(0, kDay0 + 12 * kHour));
    ASSERT_TRUE(current);
    EXPECT_EQ(current->m_Enabled, 1.0f);
    EXPECT_FLOAT_EQ(current->LocalBox.max.x - current->LocalBox.min.x, 480.0f);
    EXPECT_GT(current->LocalBox.max.y - current->LocalBox.min.y, 0.0f);
}

TEST_F(ZEMOTVGuideEventsTest, AClickFocusesATileAndPressesTheFocusedOne) {
    MakeGrid();
    // 12:30: the programme on air has the focus, and a click presses it where it is.
    const tm::shared_ptr<zemo::TVGuideCastClickable> at12 = ClickableOf(TileAt(0, kDay0 + 12 * kHour));
    ASSERT_TRUE(at12);
    g_Events.clear();
    EXPECT_TRUE(at12->OnMouseUp({0, 0}, 1));
    EXPECT_EQ(g_Events, std::vector<std::string>{"current:OnPressDown"});
    EXPECT_EQ(grid->GetTargetTime(), T(s_Now));

    const tm::shared_ptr<zemo::TVGuideCastClickable> at13 = ClickableOf(TileAt(0, kDay0 + 13 * kHour));
    ASSERT_TRUE(at13);
    EXPECT_FALSE(at13->OnMouseUp({0, 0}, 2));
    EXPECT_TRUE(at13->OnMouseDown({0, 0}, 1));
    // The first click scrolls to the programme's start.
    EXPECT_TRUE(at13->OnMouseUp({0, 0}, 1));
    EXPECT_EQ(grid->GetTargetTime(), T(kDay0 + 13 * kHour));
    EXPECT_EQ(Count("next:OnPressDown"), 0u);
    RunFrames(*grid, 3, 0.05f);
    ASSERT_EQ(grid->GetCurrentTime(), T(kDay0 + 13 * kHour));
    // The second presses it.
    g_Events.clear();
    EXPECT_TRUE(at13->OnMouseUp({0, 0}, 1));
    EXPECT_EQ(g_Events, std::vector<std::string>{"next:OnPressDown"});

    // A second click while the focus still moves to the tile presses it too.
    const tm::shared_ptr<zemo::TVGuideCastClickable> at14row0 = ClickableOf(TileAt(0, kDay0 + 14 * kHour));
    ASSERT_TRUE(at14row0);
    EXPECT_TRUE(at14row0->OnMouseUp({0, 0}, 1));
    RunFrames(*grid, 1, 0.04f);
    ASSERT_LT(grid->GetCurrentTime(), T(kDay0 + 14 * kHour));
    g_Events.clear();
    EXPECT_TRUE(at14row0->OnMouseUp({0, 0}, 1));
    EXPECT_EQ(g_Events, std::vector<std::string>{"next:OnPressDown"});
    EXPECT_EQ(grid->GetCurrentTime(), T(kDay0 + 14 * kHour));

    // A tile of the other row selects that row and takes the focus.
    const tm::shared_ptr<zemo::TVGuideCastClickable> at14 = ClickableOf(TileAt(1, kDay0 + 14 * kHour));
    ASSERT_TRUE(at14);
    g_Events.clear();
    EXPECT_TRUE(at14->OnMouseUp({0, 0}, 1));
    EXPECT_EQ(grid->GetTopRow(), 1);
    EXPECT_EQ(grid->GetTargetTime(), T(kDay0 + 14 * kHour));
    ASSERT_GE(g_Events.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(g_Events.end() - 2, g_Events.end()),
              (std::vector<std::string>{"next:OnFocusOn", "next:OnFocusOff"}));
    EXPECT_EQ(Count("next:OnPressDown"), 0u);

    // A clickable whose grid is gone does nothing.
    grid.reset();
    EXPECT_FALSE(at14->OnMouseUp({0, 0}, 1));
}

// The first click of a double click focuses a programme of the other row and
// moves it to the focus point; the second lands where the pointer still is,
// on another programme, and presses the one the first click focused. Later,
// or farther off, it is a click of its own.
TEST_F(ZEMOTVGuideEventsTest, ADoubleClickPressesTheProgrammeItsFirstClickFocused) {
    const struct {
        const char* name;
        uint32_t afterMs;
        float dx;
        bool pressed;
    } rows[] = {{"at once", 0, 0.0f, true},
                {"within the double-click time", ZEMOTVGuideCtrl::kDoubleClickMs, ZEMOTVGuideCtrl::kDoubleClickSlop, true},
                {"too late", ZEMOTVGuideCtrl::kDoubleClickMs + 1, 0.0f, false},
                {"too far", 100, ZEMOTVGuideCtrl::kDoubleClickSlop + 1.0f, false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        MakeGrid();
        const tm::shared_ptr<zemo::TVGuideCastClickable> first = ClickableOf(TileAt(1, kDay0 + 14 * kHour));
        const tm::shared_ptr<zemo::TVGuideCastClickable> under = ClickableOf(TileAt(0, kDay0 + 13 * kHour));
        ASSERT_TRUE(first && under);
        g_Events.clear();
        EXPECT_TRUE(first->OnMouseUp({600, 70}, 1));
        ASSERT_EQ(grid->GetTopRow(), 1);
        EXPECT_EQ(Count("next:OnPressDown"), 0u);
        RunFrames(*grid, 2, 0.04f);
        s_Tick += row.afterMs;
        EXPECT_TRUE(under->OnMouseUp({600 + row.dx, 70}, 1));
        EXPECT_EQ(Count("next:OnPressDown"), row.pressed ? 1u : 0u);
        // Pressed: ch2's 14:00 keeps the focus; else the click focused ch1's 13:00.
        EXPECT_EQ(grid->GetTopRow(), row.pressed ? 1 : 0);
        EXPECT_EQ(grid->GetTargetTime(), T(kDay0 + (row.pressed ? 14 : 13) * kHour));
        // A third click is a click of its own again.
        if (row.pressed) {
            g_Events.clear();
            EXPECT_TRUE(under->OnMouseUp({600, 70}, 1));
            EXPECT_EQ(Count("next:OnPressDown"), 0u);
            EXPECT_EQ(grid->GetTopRow(), 0);
        }
    }
}

TEST_F(ZEMOTVGuideEventsTest, TileDataGivesChannelWidthTileAndApplication) {
    MakeGrid();
    EXPECT_EQ(grid->GetRow(0)->GetChannelSource(), channelSource);
    EXPECT_FALSE(grid->GetRow(1)->GetChannelSource());  // no "$Channel:ch2": "Channel" answers nothing

    auto* window = dynamic_cast<zemo::TvProgrammTimeWindow*>(grid->GetWindows()[0].get());
    ASSERT_TRUE(window);
    ASSERT_FALSE(window->GetTiles().empty());
    const tm::shared_ptr<orb::CastTileInfo> tile = window->GetTiles().front();
    app->source->ints["AppValue"] = 7;
    zemo::CastProxyProvider data(tile, app->source, channelSource, 480.0f);
    EXPECT_EQ(data.GetItem("Channel"), channelSource);
    float width = 0.0f;
    ASSERT_TRUE(data.GetReal("CastSizeX", width));
    EXPECT_FLOAT_EQ(width, 480.0f);
    // "Loading": 0 unless the row made the tile while its window was asking.
    int32_t loading = -1;
    ASSERT_TRUE(data.GetInt("Loading", loading));
    EXPECT_EQ(loading, 0);
    ASSERT_TRUE(zemo::CastProxyProvider(tile, app->source, channelSource, 480.0f, true).GetInt("Loading", loading));
    EXPECT_EQ(loading, 1);
    const tm::CStringA type(data.GetType());  // the tile rebuilds its type text at each call
    EXPECT_EQ(type, tile->GetType());
    int32_t value = 0;
    ASSERT_TRUE(data.GetInt("AppValue", value));  // the application behind the tile
    EXPECT_EQ(value, 7);
    tm::CStringA id, tileId;
    ASSERT_TRUE(tile->GetStringId("Id", tileId));
    ASSERT_TRUE(data.GetStringId("Id", id));  // the tile first
    EXPECT_EQ(id, tileId);

    // The channel source: the channel, then the global data source.
    const tm::shared_ptr<tm::MixProvider> channel = grid->GetChannelSource(1);
    ASSERT_TRUE(channel->GetStringId("Id", id));
    EXPECT_EQ(id, tm::TDesC8("ch2"));
    ASSERT_TRUE(channel->GetInt("AppValue", value));
}

TEST_F(ZEMOTVGuideEventsTest, AChangedTileGetsANewElement) {
    MakeGrid();
    auto* window = dynamic_cast<zemo::TvProgrammTimeWindow*>(grid->GetWindows()[0].get());
    ASSERT_TRUE(window);
    tm::shared_ptr<orb::CastTileInfo> noon;
    for (const auto& tile : window->GetTiles())
        if (tile->GetCast() && tile->GetCast()->BeginTime == T(kDay0 + 12 * kHour)) noon = tile;
    ASSERT_TRUE(noon);
    const tm::shared_ptr<tm::BaseSGElement> before = TileAt(0, kDay0 + 12 * kHour);
    ASSERT_TRUE(before);
    g_Events.clear();
    noon->NotifyCurrentChanged();
    const tm::shared_ptr<tm::BaseSGElement> after = TileAt(0, kDay0 + 12 * kHour);
    ASSERT_TRUE(after);
    EXPECT_NE(after, before);
    EXPECT_EQ(g_Events, (std::vector<std::string>{"current:OnResetCurrentRowOn", "icon:OnResetCurrentRowOn"}));
    // The new element stays where the old one was, and a fill keeps it.
    RunFrames(*grid, 1, 0.04f);
    EXPECT_EQ(TileAt(0, kDay0 + 12 * kHour), after);
    EXPECT_EQ(grid->GetRow(0)->GetShownTiles().front().x, -120.0f);
}

tm::TBox3D<float> BoxOf(const tm::shared_ptr<tm::BaseSGElement>& element) {
    auto* volume = dynamic_cast<tm::Volume*>(element.get());
    return volume ? volume->LocalBox : tm::TBox3D<float>({-1, -1, -1}, {-1, -1, -1});
}

tm::TBox3D<float> Box(float w, float h) { return tm::TBox3D<float>({0, 0, 0}, {w, h, 0}); }

TEST_F(ZEMOTVGuideEventsTest, TheLayoutPassSizesTilesScreensAndIconsToTheirRow) {
    MakeGrid();
    // Now 12:30, left edge 12:15: the 12:00 tile is 480 px wide at x = −120
    // and its "Screen" keeps the 45 visible minutes.
    const tm::shared_ptr<tm::BaseSGElement> noon = TileAt(0, kDay0 + 12 * kHour);
    ASSERT_TRUE(noon);
    const tm::shared_ptr<tm::BaseSGElement> box = dynamic_cast<tm::Group&>(*noon).m_Children.at(0);
    EXPECT_EQ(BoxOf(box), Box(480, 50));
    EXPECT_EQ(BoxOf(tm::FindElementByName(noon, "Screen")), Box(360, 50));
    EXPECT_EQ(BoxOf(tm::FindElementByName(noon, "ScriptFrame")), Box(480, 50));
    const tm::shared_ptr<tm::BaseSGElement> icon =
        dynamic_cast<tm::Group&>(*grid->GetRow(0)->GetIconParent()).m_Children.at(0);
    EXPECT_EQ(BoxOf(tm::FindElementByName(icon, "ScriptFrame")), Box(1280, 50));

    // The focused row expands: the next passes lay it out again at its new
    // height, and its tiles and icon follow; the row below moves down.
    RunFrames(*grid, 1, 0.04f);
    EXPECT_EQ(BoxOf(box), Box(480, 100));
    EXPECT_EQ(BoxOf(tm::FindElementByName(noon, "Screen")), Box(360, 100));
    EXPECT_EQ(BoxOf(tm::FindElementByName(icon, "ScriptFrame")), Box(1280, 100));
    EXPECT_FLOAT_EQ(grid->GetRow(1)->GetTop(), 100.0f);
    EXPECT_EQ(BoxOf(dynamic_cast<tm::Group&>(*TileAt(1, kDay0 + 12 * kHour)).m_Children.at(0)), Box(480, 50));

    // Once the tile shows whole its "Screen" is widened back.
    grid->SetCurrentTime(T(kDay0 + 12 * kHour + 900));
    RunFrames(*grid, 1, 0.04f);
    ASSERT_EQ(TileAt(0, kDay0 + 12 * kHour), noon);
    EXPECT_EQ(grid->GetRow(0)->GetShownTiles().front().x, 0.0f);
    EXPECT_EQ(BoxOf(tm::FindElementByName(noon, "Screen")), Box(480, 100));
}

TEST_F(ZEMOTVGuideEventsTest, TheScrollableWrapsRootAndTakesTheMouse) {
    tm::shared_ptr<tm::Generator> generator = ScriptedSkin();
    generator->m_Items.push_back(Named<tm::Frame>("TVGuideScrollable"));
    const tm::shared_ptr<tm::Group> target(new tm::Group());
    generator->m_Target = tm::weak_ptr<tm::BaseSGElement>(target);
    grid = tm::shared_ptr<ZEMOTVGuideCtrl>(new ZEMOTVGuideCtrl());
    grid->m_Generator = generator;
    grid->Start(app.get());
    auto* frame = dynamic_cast<tm::Frame*>(grid->GetScrollable().get());
    ASSERT_TRUE(frame);
    ASSERT_TRUE(frame->m_Content);
    EXPECT_TRUE(tm::FindElementByName(frame->m_Content, "Casts"));
    ASSERT_EQ(target->m_Children.size(), 1u);
    EXPECT_TRUE(tm::FindElementByName(target->m_Children[0], "TVGuideScrollable"));
    tm::IClickable* clickable = frame->m_ControlObject.get();
    ASSERT_EQ(clickable, static_cast<tm::IClickable*>(grid.get()));
    // No channels: the mouse does nothing.
    EXPECT_FALSE(clickable->OnMouseDown({0, 0}, 1));

    // With channels a press takes the focus and the row state off the focused row.
    grid->SetChannels({tm::shared_ptr<tm::SceneDataProvider>(new ChannelStub("ch1"))});
    RunFrames(*grid, 1, 0.04f);
    g_Events.clear();
    EXPECT_TRUE(clickable->OnMouseDown({0, 0}, 1));
    EXPECT_EQ(Count("current:OnFocusOff"), 1u);
    EXPECT_EQ(Count("icon:OnCurrentRowOff"), 1u);
    g_Events.clear();
    EXPECT_TRUE(clickable->OnMouseUp({0, 0}, 1));
    EXPECT_EQ(Count("icon:OnCurrentRowOn"), 1u);
    EXPECT_EQ(g_Events.back(), "current:OnFocusOn");

    // Without the template Root goes to the target directly.
    const tm::shared_ptr<tm::Group> plainTarget(new tm::Group());
    tm::shared_ptr<tm::Generator> plain = ScriptedSkin();
    plain->m_Target = tm::weak_ptr<tm::BaseSGElement>(plainTarget);
    auto other = tm::shared_ptr<ZEMOTVGuideCtrl>(new ZEMOTVGuideCtrl());
    other->m_Generator = plain;
    other->Start(app.get());
    EXPECT_FALSE(other->GetScrollable());
    ASSERT_EQ(plainTarget->m_Children.size(), 1u);
    EXPECT_EQ(plainTarget->m_Children[0]->m_Name, tm::TDesC8("Root"));
}

}  // namespace
}  // namespace mirel

namespace mirel {
namespace {

class ZEMOTVGuideMidnightTest : public EpgWindowFixture {
protected:
    // What the provider hands over for a call: the stand-in answers a pivot
    // day with the hour-long programmes from 12 hours before that day to 36
    // hours after its start, and the provider keeps those that touch the day
    // of the time it was given.
    CastList ProviderAnswer(const ScriptedEpgProvider::Call& call) const {
        const std::string midnight = call.pivotDate + "T00:00:00Z";
        const int64_t pivot = tm::ParseIsoDateTime(tm::TDesC8(midnight.c_str()));
        const int64_t day = call.day.seconds - call.day.seconds % 86400;
        CastList casts;
        for (int64_t begin = pivot - 12 * kHour; begin < pivot + 36 * kHour; begin += kHour) {
            const int64_t end = begin + kHour;
            if (end <= day || begin >= day + 86400) continue;
            casts.push_back(MakeCast("h" + std::to_string((begin - kDay0) / kHour), begin, end));
        }
        return casts;
    }
};

// After midnight the window's first span reaches back into the day before:
// its request walks on to the next day, whose programmes show as soon as
// they arrive, without a reload.
TEST_F(ZEMOTVGuideMidnightTest, TheNextDaysProgrammesShowWhenTheyArrive) {
    s_Now = kDay0 + 24 * kHour + 5400;  // 01:30 on the second day
    auto app = tm::make_shared<FakeApplication>();
    tm::shared_ptr<orb::ZEMOModel> model(new orb::ZEMOModel());
    model->SetEpgService(service);
    app->Offer<orb::ZEMOModel>(model.get());
    app->Offer<tm::ITimerManager>(timers.get());
    tm::SetApplicationServiceProvider(app.get());
    {
        auto grid = StartedGrid(SkinGenerator(kVariables));
        grid->SetChannels({tm::shared_ptr<tm::SceneDataProvider>(new ChannelStub("ch1"))});
        RunFrames(*grid, 2, 0.04f);
        // The grid is built; the calls are answered one by one, each call's
        // answer may make the next.
        for (size_t i = 0; i < provider->calls.size() && i < 8; ++i) {
            provider->Answer(i, ProviderAnswer(provider->calls[i]));
            RunFrames(*grid, 1, 0.04f);
        }
        ASSERT_GE(provider->calls.size(), 2u);
        EXPECT_EQ(provider->calls[0].pivotDate, "2024-03-01");
        EXPECT_EQ(provider->calls[1].pivotDate, "2024-03-02");
        // 01:15 to 03:55 on the second day: the programmes of 01:00, 02:00 and 03:00.
        const auto tiles = grid->GetRow(0)->GetShownTiles();
        ASSERT_EQ(tiles.size(), 3u);
        for (size_t k = 0; k < tiles.size(); ++k) {
            SCOPED_TRACE(k);
            EXPECT_EQ(tiles[k].begin, T(kDay0 + int64_t(25 + k) * kHour));
            EXPECT_EQ(std::string(tiles[k].style.Ptr(), 4), "Cast");
        }
    }
    tm::ClearApplicationServiceProvider();
}

}  // namespace
}  // namespace mirel
