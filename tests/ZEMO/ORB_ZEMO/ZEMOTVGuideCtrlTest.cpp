// The TV-guide grid: tile styles, the horizontal-move rules, which channels
// have their schedules asked for, time clamping and a skin that lacks parts.

#include "ORB_ZEMO/ZEMOTVGuideCtrl.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include <string>
#include <utility>
#include <vector>

#include "DataProvider/SceneDataProvider.h"
#include "Engine/Generator.h"
#include "Engine/GeneratorTemplates.h"
#include "Engine/GuiApplication.h"
#include "SceneGraph/Group.h"
#include "SceneGraph/Layout.h"
#include "SceneGraph/Transform.h"
#include "EpgWindowFixture.h"
#include "ORB_ZEMO/ObjectsFactory.h"
#include "Protocols/Model/ZEMOModel.h"
#include "TestSupport/FakeApplication.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/MenuKit.h"

namespace mirel {
namespace {

using zemo::GuideMove;
using zemo::GuideSpan;
using zemo::ZEMOTVGuideCtrl;

// Checks the guide grid on two levels. The static rules for tile styles, moves and schedule
// requests are called directly with small literal times, which this helper turns into UtcTime from
// seconds. The rest starts real grids: SkinGenerator builds a skin in code, StartedGrid hands it
// over and starts the grid, SetChannels fills it, and RunFrames plays the frames in which rows,
// tiles and animations move. Tests that need the model or the EPG service install a fake
// application as process-wide provider before the grid starts, and end the grid's scope before
// replacing or clearing that provider.
tm::UtcTime T(int64_t s) { return tm::UtcTime(s); }

TEST(ZEMOTVGuideCtrlTest, TileStyles) {
    struct Row {
        int32_t kind;
        const char* type;
        int64_t start, end, now;
        // In seconds. It is a float like the generator's variables, and the 300.9 row passes a
        // value that is not whole.
        float minCastTime;
        const char* style;
    };
    // The part after the dot comes from the times: next before the start, current from the start
    // up to but not including the end, past from the end on. The suffix min is added when the
    // duration is strictly below minCastTime, so 240 s is short against 300 but not against 240.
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

// The arguments after the spans are the current time, now, whether now is visible, MaxScrollLen
// and TimeStep, in seconds. The result carries the new time and the indices of the programmes that
// gain and lose focus, with -1 for none.
TEST(ZEMOTVGuideCtrlTest, HorizontalMoves) {
    // Programmes [0,1000) [1000,1030) [1030,8000) and, after a hole, [12000,13000).
    const std::vector<GuideSpan> spans = {{T(0), T(1000)}, {T(1000), T(1030)}, {T(1030), T(8000)},
                                          {T(12000), T(13000)}};
    // Later than each span, so no programme is on air and the rule for now stays out of the other
    // cases.
    const tm::UtcTime farNow = T(100000);
    // A next programme close by takes the focus.
    GuideMove m = ZEMOTVGuideCtrl::DecideNext(spans, T(500), farNow, false, 3600, 1800);
    // From 500 the next start is 500 s away, within the 3600 s limit, so the move lands exactly on
    // that start.
    EXPECT_EQ(m.time, T(1000));
    EXPECT_EQ(m.focusTo, 1);
    EXPECT_EQ(m.focusOff, 0);
    // On air and visible: the new time is now.
    m = ZEMOTVGuideCtrl::DecideNext(spans, T(500), T(1010), true, 3600, 1800);
    // Now, 1010, lies inside the next programme [1000,1030), so the move goes there and not to the
    // start at 1000.
    EXPECT_EQ(m.time, T(1010));
    // More than MaxScrollLen ahead: TimeStep, the focus stays.
    m = ZEMOTVGuideCtrl::DecideNext(spans, T(7000), farNow, false, 3600, 1800);
    // From 7000 the next start, 12000, is 5000 s ahead, beyond 3600, so the time moves by 1800 to
    // 8800. That lies in the hole after 8000, and still no focus index is set.
    EXPECT_EQ(m.time, T(8800));
    EXPECT_EQ(m.focusTo, -1);
    EXPECT_EQ(m.focusOff, -1);
    // No next programme: TimeStep, and the focus leaves a passed programme.
    m = ZEMOTVGuideCtrl::DecideNext(spans, T(12500), farNow, false, 3600, 1800);
    // 12500 + 1800 = 14300 is past the last programme's end at 13000, so span 3 is reported as
    // losing the focus.
    EXPECT_EQ(m.time, T(14300));
    EXPECT_EQ(m.focusOff, 3);

    // Previous: its start when near.
    m = ZEMOTVGuideCtrl::DecidePrevious(spans, T(1010), farNow, false, 3600, 1800);
    // Span 0 began 1010 s before, within the limit of 3600, so its start is taken.
    EXPECT_EQ(m.time, T(0));
    EXPECT_EQ(m.focusTo, 0);
    EXPECT_EQ(m.focusOff, 1);
    // The previous programme ends close but began long ago: T − MaxScrollLen.
    m = ZEMOTVGuideCtrl::DecidePrevious(spans, T(11000), farNow, false, 3600, 1800);
    // Span 2 ended 3000 s before but began 9970 s before, so the step is cut to 3600 s. The
    // result, 7400, lies inside [1030,8000), which is why span 2 can take the focus.
    EXPECT_EQ(m.time, T(11000 - 3600));
    EXPECT_EQ(m.focusTo, 2);
    // Ended more than MaxScrollLen before: TimeStep back without focus events.
    m = ZEMOTVGuideCtrl::DecidePrevious(spans, T(20000), farNow, false, 3600, 1800);
    // The last programme ended at 13000, 7000 s before, so this is a plain step: 20000 - 1800 =
    // 18200.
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
    // The pairs test both limits for 20 channels: a distance of 4 is asked and 5 is not, 16 is
    // asked and 15 is not. Index 19 with focus 1 is 18 apart in the list but close across the
    // wrap. With 3 channels a distance of 2 passes the first limit.
    const Row rows[] = {{4, 0, 20, true}, {5, 0, 20, false}, {16, 0, 20, true}, {15, 0, 20, false},
                        {19, 1, 20, true}, {10, 10, 20, true}, {2, 0, 3, true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.index);
        EXPECT_EQ(ZEMOTVGuideCtrl::IsNearFocus(row.index, row.focused, row.count, 6), row.asked);
    }
}

TEST(ZEMOTVGuideCtrlTest, NoClampingWhileTheEarliestTimeIsUnknown) {
    tm::shared_ptr<ZEMOTVGuideCtrl> grid(new ZEMOTVGuideCtrl());
    // INT64_MAX stands for an unknown earliest time. The lower limit is the earliest time plus a
    // step, and adding to this value would overflow a signed integer, which is undefined
    // behaviour, so clamping has to be skipped.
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
    // False from the mouse handlers means the event was not taken; this grid was never started.
    EXPECT_FALSE(grid->OnMouseDown({1.0f, 1.0f}, 1));
    EXPECT_FALSE(grid->OnMouseUp({1.0f, 1.0f}, 1));
}

// Answers null to each request, so a grid started with it gets nothing from its own provider;
// model, timers and EPG service can then reach it only through the application-wide one.
struct NoServices : tm::IServiceProvider {
    void* GetService(const tm::TypeDesc*) override { return nullptr; }
};

TEST(ZEMOTVGuideCtrlTest, ASkinWithoutAGeneratorLeavesTheGridInert) {
    tm::shared_ptr<ZEMOTVGuideCtrl> grid(new ZEMOTVGuideCtrl());
    NoServices services;
    // Created before Start, because the message is logged during that call.
    LogCapture cap;
    grid->Start(&services);
    EXPECT_TRUE(grid->IsInert());
    // The comparison is with the whole captured log, so a second line would fail the test as well.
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
    // The using declaration after this method brings back the base class's other overloads, which
    // the override would otherwise hide by name.
    bool GetStringId(const tm::TDesC8& name, tm::CStringA& value) override {
        // Both names give the same id, so the id that a test primes schedules under is also the
        // channel's own. Other names return false and leave value untouched.
        if (name != tm::TDesC8("Id") && name != tm::TDesC8("EPGId")) return false;
        value = m_Id;
        return true;
    }
    using tm::DataSource::GetStringId;

private:
    // Has to own its characters: Channels passes the buffer of a string that dies at the end of
    // each loop pass.
    tm::CStringA m_Id;
};

// Creates an element of the wanted type and sets the name by which the skin's parts are told
// apart.
template <class T>
tm::shared_ptr<T> Named(const char* name) {
    tm::shared_ptr<T> element(new T());
    element->m_Name = name;
    return element;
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
        // Wrapping both sides in TDesC8 compares the text; comparing two const char pointers would
        // compare addresses.
        if (tm::TDesC8(part) == tm::TDesC8("Timeline") || tm::TDesC8(part) == tm::TDesC8("FocusLine")) {
            root->AddChild(Named<tm::Transform>(part));
        } else {
            auto layout = Named<tm::Layout>(part);
            // The size behind the expected numbers further down: 1280 px of width at 8 px a minute
            // show 160 minutes, and 600 px of height hold twelve 50 px rows.
            layout->LocalBox = tm::TBox3D<float>({0, 0, 0}, {1280, 600, 0});
            root->AddChild(layout);
        }
    }
    generator->m_Items.push_back(root);
    // The row template has its own Casts layout, separate from the one in Root that the rows are
    // hung in.
    auto row = Named<tm::Layout>("Row");
    row->AddChild(Named<tm::Layout>("Casts"));
    row->AddChild(Named<tm::Group>("ChannelIcon"));
    generator->m_Items.push_back(row);
    // One tile template serves every style through the part before the '.'.
    auto tile = Named<tm::Transform>("Cast+LoadingCast+EmptyCast");
    tile->AddChild(Named<tm::Layout>("Screen"));
    generator->m_Items.push_back(tile);
    return generator;
}

// The order matters: the one-row test overwrites element 0 as RowCount. PixelInSeconds works as
// pixels per minute, so 8 makes an hour 480 px wide and a MinCastTime of 300 s 40 px.
const std::vector<std::pair<const char*, float>> kVariables = {
    {"RowCount", 6}, {"PixelInSeconds", 8}, {"MinCastTime", 300}, {"CastSizeY", 50}, {"EmptyCastDuration", 1800},
    {"TimeOffset", 120}};

tm::shared_ptr<ZEMOTVGuideCtrl> StartedGrid(tm::shared_ptr<tm::Generator> generator) {
    // Static, so that the pointer passed to Start remains valid after this function has returned
    // the grid.
    static NoServices services;
    tm::shared_ptr<ZEMOTVGuideCtrl> grid(new ZEMOTVGuideCtrl());
    // Has to happen before Start, which makes the grid inert when it finds no generator.
    grid->m_Generator = std::move(generator);
    grid->Start(&services);
    return grid;
}

// Makes channels with the ids ch0, ch1 and so on, in list order, so an index in a test is also the
// number in the id.
std::vector<tm::shared_ptr<tm::SceneDataProvider>> Channels(int count) {
    static std::vector<std::string> ids;
    std::vector<tm::shared_ptr<tm::SceneDataProvider>> channels;
    for (int i = 0; i < count; ++i) {
        const std::string id = "ch" + std::to_string(i);
        channels.push_back(tm::shared_ptr<tm::SceneDataProvider>(new ChannelStub(id.c_str())));
    }
    return channels;
}

// Plays frames of step seconds each; a total longer than an animation is fine, since animated
// values stop at their target. The frame number starts again from 1 on each call.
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
    // Each row takes away one variable or one part, and the log must then hold exactly the line
    // that names it.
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
        // FocusLine is left out of these skins throughout, yet the expected log has no line about
        // it.
        for (const char* part : {"Casts", "Timeline", "TimePort"})
            if (tm::TDesC8(part) != tm::TDesC8(row.missingPart)) parts.push_back(part);
        LogCapture cap;
        auto grid = StartedGrid(SkinGenerator(variables, parts));
        EXPECT_TRUE(grid->IsInert());
        EXPECT_EQ(cap.Lines(), std::vector<std::string>{row.line});
        grid->SetChannels(Channels(3));
        // An inert grid ignores the three channels, so there is no current channel even though the
        // list was not empty.
        EXPECT_FALSE(grid->GetItem("CurrentChannel"));
    }
}

TEST(ZEMOTVGuideCtrlTest, TimeOffsetIsStoredAsSeconds) {
    auto grid = StartedGrid(SkinGenerator(kVariables));
    ASSERT_FALSE(grid->IsInert());
    // 120 px at 8 px a minute: 900 s.
    EXPECT_EQ(grid->GetTimeOffsetSeconds(), 900);
    grid->SetCurrentTime(T(100000));
    // The current time sits at the focus point, 900 s in from the left edge, so the window starts
    // that much earlier.
    EXPECT_EQ(grid->GetWindowStart(), T(100000 - 900));
}

TEST(ZEMOTVGuideCtrlTest, ShortListMovesTheFocusLine) {
    LogCapture cap;  // no EPG service in this test application
    auto grid = StartedGrid(SkinGenerator(kVariables));
    grid->SetChannels(Channels(3));
    // Three channels are fewer than the six rows, so the list does not wrap; the two moves past
    // its ends below are therefore ignored.
    ASSERT_TRUE(grid->IsShortList());
    ASSERT_TRUE(grid->GetItem("CurrentChannel"));
    grid->SelectRow(-1, true);  // Up on the first row
    EXPECT_EQ(grid->GetTopRow(), 0);
    grid->SelectRow(2, true);
    EXPECT_EQ(grid->GetTopRow(), 2);
    EXPECT_EQ(grid->GetCurrentRowIndex(), 2);
    // Ten frames of 0.04 s make 0.4 s, enough for the 0.2 s row animation to finish before the
    // offset is read.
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
    // Index -1 wraps to 19 because 20 channels make the list circular; the short list above
    // ignores the same index.
    EXPECT_EQ(grid->GetTopRow(), 19);
    // One row up: the offset starts one row away and runs to 0 in 0.2 s.
    EXPECT_FLOAT_EQ(grid->m_RowOffset, -50.0f);
    RunFrames(*grid, 1, 0.1f);
    // After 0.1 s of 0.2 s half of the 50 px remains, so the animation is linear.
    EXPECT_NEAR(grid->m_RowOffset, -25.0f, 0.01f);
    // These frames bring the total to 0.3 s, more than the animation lasts, and the offset must
    // stop at 0 and not overshoot.
    RunFrames(*grid, 2, 0.1f);
    EXPECT_FLOAT_EQ(grid->m_RowOffset, 0.0f);
    // A far jump goes the short way too: from 19 to 2 is three rows down.
    grid->SelectRow(2, false);
    // Down from 19 to 2 is 2 - 19 + 20 = 3 rows, against 17 rows up, so the offset is 3 × 50 px.
    // Its sign gives the direction: positive for down, negative for up as in the -50 above.
    EXPECT_FLOAT_EQ(grid->m_RowOffset, 150.0f);
}

TEST(ZEMOTVGuideCtrlTest, OneChannelIsCircularOnlyWithOneRow) {
    LogCapture cap;
    auto six = StartedGrid(SkinGenerator(kVariables));
    six->SetChannels(Channels(1));
    EXPECT_TRUE(six->IsShortList());
    std::vector<std::pair<const char*, float>> oneRow = kVariables;
    // Replaces RowCount by position, which relies on it being the first entry of kVariables.
    oneRow[0].second = 1;
    auto one = StartedGrid(SkinGenerator(oneRow));
    one->SetChannels(Channels(1));
    // One channel is not fewer than one row, so the list counts as circular; with six rows the
    // same channel makes a short list.
    EXPECT_FALSE(one->IsShortList());
}

TEST(ZEMOTVGuideCtrlTest, TimeIsClampedToTheModelsPeriodButMovePrevIsNot) {
    // Pins local time to UTC, and tzset makes the C library take it up, so date texts do not
    // depend on the machine's time zone.
    setenv("TZ", "UTC", 1);
    tzset();
    auto app = tm::make_shared<FakeApplication>();
    tm::shared_ptr<orb::ZEMOModel> model(new orb::ZEMOModel());
    const int64_t start = 1700000000;
    model->EpgPeriodStart = T(start);
    model->EpgPeriodEnd = T(start + 14 * 86400);
    app->Offer<orb::ZEMOModel>(model.get());
    // Installed before the grid starts, because StartedGrid's own provider answers null and the
    // model's period can reach the grid only this way.
    tm::SetApplicationServiceProvider(app.get());
    {
        LogCapture cap;
        auto grid = StartedGrid(SkinGenerator(kVariables));
        grid->SetChannels(Channels(3));
        EXPECT_EQ(grid->GetEarliestTime(), T(start));
        // Both values lie below the lower limit of start + 1800, one of them before the period
        // itself, and both must end at that limit.
        for (const int64_t asked : {start - 50, start}) {
            SCOPED_TRACE(asked);
            grid->SetCurrentTime(T(asked));
            EXPECT_EQ(grid->GetCurrentTime(), T(start + 1800));  // earliest + TimeStep
            tm::CStringA text;
            ASSERT_TRUE(grid->GetStringId("Time", text));
            // The Time and Date texts follow the time that was asked for, while GetCurrentTime
            // returns the clamped one.
            EXPECT_EQ(text, tm::UtcTime(asked).ToCStringA());
            tm::CString date;
            ASSERT_TRUE(grid->GetString("Date", date));
            EXPECT_EQ(date, tm::UtcTime::FormatRelativeDay(T(asked)));
        }
        grid->SetCurrentTime(T(start + 5000));
        // 5000 s after the start is above the limit of 1800 s, so the time is kept as asked.
        EXPECT_EQ(grid->GetCurrentTime(), T(start + 5000));
        // "MovePrev" scrolls without clamping, in 0.1 s.
        grid->ScrollTime(T(start - 3000));
        // Three frames of 0.05 s exceed the 0.1 s scroll, so the target is reached although it
        // lies 3000 s before the period.
        RunFrames(*grid, 3, 0.05f);
        EXPECT_EQ(grid->GetCurrentTime(), T(start - 3000));
    }
    // Comes after the inner block, so the grid is already destroyed when the provider it used is
    // taken away.
    tm::ClearApplicationServiceProvider();
}

// The channels whose rows hang in "Casts", in channel order.
std::vector<int32_t> AttachedRows(const ZEMOTVGuideCtrl& grid, int32_t count) {
    std::vector<int32_t> attached;
    // Tests the row for null before asking whether it is attached, so a channel without a row
    // simply counts as not attached.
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
    // At 12 × 50 = 600 px row 12 would begin just below the area, so it is placed across the wrap
    // instead, at (12 - 20) × 50 = -400 px.
    EXPECT_FLOAT_EQ(grid->GetRow(12)->GetTop(), -400.0f);

    // Up: channel 19 scrolls in at the top and expands to 100 px; channels
    // 10 and 11 leave at the bottom.
    grid->SelectRow(grid->GetTopRow() - 1, true);
    RunFrames(*grid, 10, 0.04f);
    // Channel 19 now takes 100 px and ten 50 px rows fill the other 500, so channels 0 to 9
    // remain. Channel 19 goes last because AttachedRows lists by channel index, not by position on
    // screen.
    expected.resize(10);
    expected.push_back(19);
    EXPECT_EQ(AttachedRows(*grid, 20), expected);
    EXPECT_FLOAT_EQ(grid->GetRow(19)->GetTop(), 0.0f);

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
    // Halfway through, the new row has grown from 50 to 75 px while the old one has shrunk from
    // 100 to 75, so together they keep 150 px throughout.
    EXPECT_NEAR(grid->GetRow(1)->GetHeight(), 75.0f, 0.01f);
    EXPECT_NEAR(grid->GetRow(0)->GetHeight(), 75.0f, 0.01f);
    RunFrames(*grid, 2, 0.1f);
    EXPECT_FLOAT_EQ(grid->GetRow(1)->GetHeight(), 100.0f);
    EXPECT_FLOAT_EQ(grid->GetRow(0)->GetHeight(), 50.0f);
}

TEST(ZEMOTVGuideCtrlTest, TheFactoryMakesTheGrid) {
    zemo::ObjectsFactory factory(nullptr);
    tm::shared_ptr<tm::Referenced> object;
    // The factory is asked for the general element type, so the cast below is what proves that the
    // name gives this class.
    factory.Create(object, "ZEMOTVGuideCtrl", tm::TypeOf<tm::BaseSGElement>());
    EXPECT_TRUE(dynamic_cast<ZEMOTVGuideCtrl*>(object.get()));
}

}  // namespace
}  // namespace mirel

namespace mirel {
namespace {

// Adds nothing to the base fixture, from which these tests take the EPG service and the timers.
class ZEMOTVGuideTilesTest : public EpgWindowFixture {};

TEST_F(ZEMOTVGuideTilesTest, TilesArePlacedAlongTheTimeAxis) {
    // The schedules are primed before the grid exists, with one-hour programmes for the whole day,
    // so tiles can be expected from the first frame.
    Prime(kDay0, kDay0 + 24 * kHour, Hours(0, 24, "ch1"), "ch1");
    Prime(kDay0, kDay0 + 24 * kHour, Hours(0, 24, "ch2"), "ch2");
    auto app = tm::make_shared<FakeApplication>();
    tm::shared_ptr<orb::ZEMOModel> model(new orb::ZEMOModel());
    model->SetEpgService(service);
    app->Offer<orb::ZEMOModel>(model.get());
    app->Offer<tm::ITimerManager>(timers.get());
    tm::SetApplicationServiceProvider(app.get());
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
        // The tiles start at 12:00, 13:00 and 14:00; the 15:00 programme begins after the right
        // edge at 14:55.
        EXPECT_EQ(tiles[0].begin, T(kDay0 + 12 * kHour));
        EXPECT_FLOAT_EQ(tiles[0].x, -120.0f);  // began 15 minutes before the edge
        EXPECT_EQ(tiles[0].style, tm::TDesC8("Cast.current"));
        EXPECT_FLOAT_EQ(tiles[0].screenFraction, 0.75f);  // 45 of its 60 minutes show
        EXPECT_FLOAT_EQ(tiles[1].screenFraction, 1.0f);
        // 13:00 is 45 minutes after the left edge, and 45 × 8 = 360 px; the next tile follows one
        // 480 px hour later, at 840.
        EXPECT_FLOAT_EQ(tiles[1].x, 360.0f);
        EXPECT_EQ(tiles[1].style, tm::TDesC8("Cast.next"));
        EXPECT_FLOAT_EQ(tiles[2].x, 840.0f);

        // When 13:00 comes the tiles change style and get new elements.
        Advance(1800, 1800000);
        RunFrames(*grid, 1, 0.04f);
        const auto moved = grid->GetRow(0)->GetShownTiles();
        ASSERT_EQ(moved.size(), 3u);
        // The 12:00 programme ends exactly at the new now, and an end no longer counts as on air,
        // so its tile turns past.
        EXPECT_EQ(moved[0].style, tm::TDesC8("Cast.past"));
        EXPECT_EQ(moved[1].style, tm::TDesC8("Cast.current"));

        // One hour later the first tile has left the view and is dropped.
        grid->SetCurrentTime(T(kDay0 + 13 * kHour + 1800));
        RunFrames(*grid, 1, 0.04f);
        const auto later = grid->GetRow(0)->GetShownTiles();
        ASSERT_FALSE(later.empty());
        EXPECT_EQ(later[0].begin, T(kDay0 + 13 * kHour));
        EXPECT_FLOAT_EQ(later[0].x, -120.0f);

        // Only 4 minutes of 12:00 show, less than MinCastTime's 40 px: not narrowed.
        grid->SetCurrentTime(T(kDay0 + 12 * kHour + 56 * 60 + 900));
        RunFrames(*grid, 1, 0.04f);
        const auto sliver = grid->GetRow(0)->GetShownTiles();
        ASSERT_FALSE(sliver.empty());
        EXPECT_FLOAT_EQ(sliver[0].x, -448.0f);
        EXPECT_FLOAT_EQ(sliver[0].screenFraction, 1.0f);
    }
    tm::ClearApplicationServiceProvider();
}

TEST_F(ZEMOTVGuideTilesTest, RightMovesAtOnceBelowAMinuteAndAnimatesFromOne) {
    Prime(kDay0, kDay0 + 24 * kHour, Hours(0, 24, "ch1"), "ch1");
    auto app = tm::make_shared<FakeApplication>();
    tm::shared_ptr<orb::ZEMOModel> model(new orb::ZEMOModel());
    model->SetEpgService(service);
    app->Offer<orb::ZEMOModel>(model.get());
    app->Offer<tm::ITimerManager>(timers.get());
    tm::SetApplicationServiceProvider(app.get());
    {
        auto grid = StartedGrid(SkinGenerator(kVariables));
        grid->SetChannels({tm::shared_ptr<tm::SceneDataProvider>(new ChannelStub("ch1"))});
        RunFrames(*grid, 1, 0.04f);
        // 12:30 to the 13:00 programme: 1800 s, animated over 0.2 s.
        grid->FocusNextCast();
        // The target changes at once while the current time stays where it was until frames run;
        // the pair shows that the move is animated.
        EXPECT_EQ(grid->GetTargetTime(), T(kDay0 + 13 * kHour));
        EXPECT_EQ(grid->GetCurrentTime(), T(s_Now));
        // Six frames of 0.04 s last 0.24 s, just longer than the animation.
        RunFrames(*grid, 6, 0.04f);
        EXPECT_EQ(grid->GetCurrentTime(), T(kDay0 + 13 * kHour));
        // 30 s before the 14:00 programme: at once.
        grid->SetCurrentTime(T(kDay0 + 14 * kHour - 30));
        grid->FocusNextCast();
        // Checked without running a frame, which is what shows that a 30 s move is not animated.
        EXPECT_EQ(grid->GetCurrentTime(), T(kDay0 + 14 * kHour));

        // A click on a tile of another row selects that row and moves to the tile.
        grid->SetChannels({tm::shared_ptr<tm::SceneDataProvider>(new ChannelStub("ch1")),
                           tm::shared_ptr<tm::SceneDataProvider>(new ChannelStub("ch2"))});
        tm::shared_ptr<orb::Cast> cast = MakeCast("h15", kDay0 + 15 * kHour, kDay0 + 16 * kHour, "ch2");
        // The handler gets a weak pointer, so the local shared pointer has to keep the cast alive
        // during the call.
        EXPECT_TRUE(grid->OnCastMouseUp(tm::weak_ptr<orb::Cast>(cast), 1));
        EXPECT_EQ(grid->GetTopRow(), 1);
        // No schedule was primed for ch2 in this test, so the time comes from the start of the
        // clicked cast. The target is checked and not the current time, since a move this long
        // runs over several frames.
        EXPECT_EQ(grid->GetTargetTime(), T(kDay0 + 15 * kHour));
    }
    tm::ClearApplicationServiceProvider();
}

TEST_F(ZEMOTVGuideTilesTest, RightToLeftPutsTheFirstProgrammeAtTheRightEdge) {
    Prime(kDay0, kDay0 + 24 * kHour, Hours(0, 24, "ch1"), "ch1");
    tm::MenuApplication gui;
    // With this flag the GUI application, offered as a service below, makes the grid lay out from
    // right to left.
    gui.layoutFlags = 1;
    auto app = tm::make_shared<FakeApplication>();
    tm::shared_ptr<orb::ZEMOModel> model(new orb::ZEMOModel());
    model->SetEpgService(service);
    app->Offer<orb::ZEMOModel>(model.get());
    app->Offer<tm::ITimerManager>(timers.get());
    app->Offer<tm::IGuiApplication>(&gui);
    tm::SetApplicationServiceProvider(app.get());
    {
        auto grid = StartedGrid(SkinGenerator(kVariables));
        ASSERT_TRUE(grid->IsRightToLeft());
        grid->SetChannels({tm::shared_ptr<tm::SceneDataProvider>(new ChannelStub("ch1"))});
        RunFrames(*grid, 1, 0.04f);
        const auto tiles = grid->GetRow(0)->GetShownTiles();
        ASSERT_FALSE(tiles.empty());
        // 12:00 to 13:00 from a left edge at 12:15: 1280 − (−120) − 480.
        EXPECT_FLOAT_EQ(tiles[0].x, 920.0f);
    }
    tm::SetApplicationServiceProvider(&gui);
}

}  // namespace
}  // namespace mirel
