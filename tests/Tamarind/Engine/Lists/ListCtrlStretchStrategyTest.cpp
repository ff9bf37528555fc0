// The stretch fill strategy inside a real list: how the selection maps to
// scroll pixels, whole tiles and the rest offset, what a move keeps, moves,
// refills and animates (with the "Origin" and "Destination" each animation
// reads), the fixed items, refreshes, and the settings it refuses or misses.

#include "DataProvider/CalculatorService.h"
#include "Engine/Controls/ControlContainer.h"
#include "Engine/Lists/GuiListCtrl.h"
#include "Engine/Lists/ListCtrlStretchStrategy.h"
#include "Engine/Lists/ListCtrlTransitionEffect.h"
#include "SceneGraph/AnimaTrack.h"
#include "SceneGraph/Animator.h"
#include "SceneGraph/ElementSearch.h"
#include "SceneGraph/Group.h"
#include "SceneGraph/KeyFrameTracks.h"
#include "SceneGraph/Transform.h"
#include "TestSupport/ListCtrlKit.h"
#include "TestSupport/LogCapture.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

namespace mirel::tm {
namespace {

using Vec = TVec3<float>;

// With the defaults and 10 items, the scroll range is (10 - 4) x 90 = 540 and nine selection steps
// share it, which gives the 60 pixels a step that the tests with these settings count with.
struct StretchOptions {
    std::string strategy = "Stretch";
    std::string scroll = "right";
    int tiles = 4;
    int tileSize = 90;
    int visibleItems = 4;
    int fixedItems = 0;
    bool animations = true;
    bool ownTransform = true;  // the item template holds its "LocalTransform"
    std::string itemExtra;     // further children of the item template
};

// A list over a row of transforms "Tile<n>" 90 units apart; each transition
// template moves the item's "LocalTransform" from "Origin" to "Destination"
// over 0.5 s.
std::string StretchXml(const StretchOptions& o) {
    std::string layer = "<Group Name=\"Layer\">";
    // The tiles stay 90 apart whatever tileSize says; that option changes just the setting the
    // strategy reads. The translation is in elements 12 to 14 of the matrix, the place Offsets()
    // reads.
    for (int n = 0; n < o.tiles; ++n)
        layer += "<Transform Name=\"Tile" + std::to_string(n) + "\" Local=\"1 0 0 0 0 1 0 0 0 0 1 0 " +
                 std::to_string(90 * n) + " 0 0 1\"/>";
    layer += "</Group>";
    std::string animations;
    if (o.animations) {
        animations = "<Animations>";
        // The three templates share one track and differ in name alone, since where an item comes
        // from and goes to is asked of the data at hand when the keys are evaluated.
        for (const char* name : {"TransitionMove", "TransitionIn", "TransitionOut"})
            animations += std::string("<Animation Name=\"") + name +
                          "\"><Track Target=\"LocalTransform\" Member=\"Local\"><Key Time=\"0\" "
                          "Value=\"?GetVec3('Origin')\"/><Key Time=\"0.5\" Value=\"?GetVec3('Destination')\"/>"
                          "</Track></Animation>";
        animations += "</Animations>";
    }
    // Without its own transform the item arrives bare, and the strategy has to put one named
    // "LocalTransform" around it.
    const std::string item = "<Group Name=\"item\">" +
                             std::string(o.ownTransform ? "<Transform Name=\"LocalTransform\"/>" : "") + o.itemExtra +
                             "</Group>";
    return "<Group Name=\"target\" DeclRef=\"1\"/><ListCtrl Name=\"stretch\" Strategy=\"" + o.strategy +
           "\" Scroll=\"" + o.scroll + "\" Relayout=\"1\"><Generator Target=\"1\"><Items>" + layer + item +
           "<Group Name=\"EmptyTile\"/><Group Name=\"Empty\"/><Group Name=\"Loading\"/><Group Name=\"PlugItem\"/>"
           "</Items><DataSources><ListCtrlStretchProvider Name=\"Layer\" TileSize=\"" +
           std::to_string(o.tileSize) + "\" VisibleItems=\"" + std::to_string(o.visibleItems) +
           "\" FixedItems=\"" + std::to_string(o.fixedItems) + "\"/></DataSources>" + animations + "</Generator>" +
           kListScripts + "</ListCtrl>";
}

// Where one animation takes its item: the first and last key of its track.
struct Path {
    Vec origin;
    Vec destination;
    // Compares the floats exactly, which works because the expected values are whole numbers that
    // float holds without rounding.
    friend bool operator==(const Path&, const Path&) = default;
};

// Prints x and y; two paths that differ in z alone fail to match yet look the same in the output.
std::ostream& operator<<(std::ostream& out, const Path& path) {
    return out << "(" << path.origin.x << "," << path.origin.y << ")->(" << path.destination.x << ","
               << path.destination.y << ")";
}

class ListCtrlStretchStrategyTest : public ListCtrlKit {
protected:
    ListCtrlStretchStrategyTest() {
        // Puts back the stretch creator the base class kept in saved, so that Strategy="Stretch"
        // builds the real strategy. It has to happen before a list is loaded.
        GetListCtrlStrategyCreators().stretch = saved.stretch;
    }

    void Load(const StretchOptions& options) {
        lists.clear();
        ListCtrlKit::Load(StretchXml(options));
        list = make_shared<LabelledList>(*lists.at(0));
        Start(*list);
        // The transition templates evaluate their keys.
        list->m_Generator->m_Calculator = make_shared<CalculatorService>();
        list->m_Generator->m_Calculator->RegisterBuiltins();
    }
    // The order matters: the content and its selection are set first, Rebuild then lays the tiles
    // out for them, and Relayout comes last because it needs the tiles in place.
    void Show(const StretchOptions& options, int count, int32_t selection) {
        Load(options);
        list->SetContent(Items(count), "", selection);
        list->Rebuild(false);
        list->Relayout(true);  // the tiles' global places
    }
    void Select(int32_t index, bool animated) {
        // Goes through the list's functors, with the index behind the colon as in
        // "SetSelectedByIndex:4", so a test takes the list's own path and m_Selection changes
        // along with the strategy.
        const std::string call =
            std::string(animated ? "SetSelectedByIndex:" : "SetSelectedByIndexWithoutAnimation:") + std::to_string(index);
        list->GetFunctor(TDesC8(call.data(), int32_t(call.size())))();
    }
    ListCtrlStretchStrategy& Stretch() { return dynamic_cast<ListCtrlStretchStrategy&>(*list->m_FillStrategy); }
    Group& Target() { return dynamic_cast<Group&>(*list->m_Generator->m_Target.lock()); }
    std::vector<std::string> Contents() { return list->Contents(Stretch().GetTiles()); }
    // The element each tile shows.
    std::vector<const BaseSGElement*> Elements() {
        // Plain pointers, taken for comparing identity before and after a move; they keep nothing
        // alive and must not be followed later. A tile without exactly one child gives null.
        std::vector<const BaseSGElement*> elements;
        for (const shared_ptr<Group>& tile : Stretch().GetTiles())
            elements.push_back(tile->m_Children.size() == 1 ? tile->m_Children[0].get() : nullptr);
        return elements;
    }
    // The translation of each tile's "LocalTransform".
    std::vector<Vec> Offsets() {
        std::vector<Vec> offsets;
        for (const shared_ptr<Group>& tile : Stretch().GetTiles()) {
            const shared_ptr<Transform> local = SGConvert<Transform>(FindElementByName(tile, "LocalTransform"));
            // A tile without the transform counts as zero, so a zero offset alone does not prove
            // that the transform is there.
            offsets.push_back(local ? Vec{local->m_Local[12], local->m_Local[13], local->m_Local[14]} : Vec{});
        }
        return offsets;
    }
    // The running animator's paths, by the id of the item each moves.
    std::map<std::string, Path> Paths() {
        std::map<std::string, Path> paths;
        auto* animator = dynamic_cast<Animator*>(Target().m_Children.at(0).get());
        // While a transition runs, the animator is the target's first child. Otherwise the layer
        // stands there, the cast gives null and the result is empty.
        if (!animator) return paths;
        for (const shared_ptr<IAnimatedVariable>& variable : animator->m_Variables) {
            const auto& track = dynamic_cast<AnimaTrack<TMatrix4<float>>&>(*variable->m_Tracks.at(0));
            const auto& keys = track.m_Positions->m_Keys;
            // The variable animates a "LocalTransform"; the item is what holds it.
            std::string id = "-";
            // The variable knows just its transform, so the item is found by comparing that
            // pointer with the transform in each tile, then in each leaving copy. Copies get the
            // prefix "out:", which keeps them apart from items still shown.
            for (const shared_ptr<Group>& tile : Stretch().GetTiles())
                if (FindElementByName(tile, "LocalTransform").get() == variable->m_Target.get())
                    id = list->LabelOf(tile.get());
            if (id == "-")
                for (const shared_ptr<BaseSGElement>& copy : Leaving())
                    if (FindElementByName(copy, "LocalTransform").get() == variable->m_Target.get())
                        id = "out:" + list->LabelOf(copy.get());
            // The first key was evaluated from "Origin" and the last from "Destination". Variables
            // that match no item share the key "-", and the last of them wins.
            paths[id] = {keys.front().Value, keys.back().Value};
        }
        return paths;
    }
    // The copies of the leaving items, when a move animates them.
    Group::Children Leaving() {
        const Group::Children& shown = Target().m_Children;
        // Three children mean animator, group of copies, layer. With two there is nothing leaving,
        // and the second is the layer itself, so the count is checked before the cast.
        if (shown.size() == 3)
            if (auto* group = dynamic_cast<Transform*>(shown[1].get())) return group->m_Children;
        return {};
    }

    shared_ptr<LabelledList> list;
};

// ---- Choice and settings ----

TEST_F(ListCtrlStretchStrategyTest, AMissingSettingIsTheLayerSourcesError) {
    // Each case supplies one setting more than the one before and names the next in line, which
    // also fixes the order of reading: TileSize, VisibleItems, FixedItems.
    const std::vector<std::pair<std::map<std::string, int32_t>, const char*>> cases = {
        {{}, "TileSize"},
        {{{"TileSize", 90}}, "VisibleItems"},
        {{{"TileSize", 90}, {"VisibleItems", 4}}, "FixedItems"},
    };
    for (const auto& [ints, missing] : cases) {
        Load(StretchOptions());
        auto values = make_shared<SceneValues>();
        values->m_Name = "Layer";
        values->ints = ints;
        list->m_Generator->m_DataSources = {values};
        list->SetContent(Items(6), "", 0);
        try {
            list->Rebuild(false);
            ADD_FAILURE() << "no exception for " << missing;
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), std::string("TMCHECKM: Int value not found: ") + missing);
        }
    }
}

TEST_F(ListCtrlStretchStrategyTest, ATileSizeBelowOneIsRefusedAndShowsEmpty) {
    for (const int size : {0, -90}) {
        StretchOptions options;
        options.tileSize = size;
        // Must exist before Show, since the message is logged while the list is built.
        LogCapture log;
        Show(options, 10, 0);
        EXPECT_TRUE(log.Contains("E: ListCtrlStretchStrategy: cannot build: TileSize below 1")) << size;
        EXPECT_EQ(Shown(*list), (std::vector<std::string>{"Empty"}));
        // Nothing divides by it afterwards.
        Stretch().Select(5, 0, 0, 0);
        // Refresh over the whole range also leaves the tiles alone after the refused build, and
        // the lookup finds no tile.
        Stretch().Refresh({0, 9});
        EXPECT_FALSE(Stretch().GetTile(5));
        EXPECT_EQ(Shown(*list), (std::vector<std::string>{"Empty"}));
    }
}

// ---- Mapping ----

TEST_F(ListCtrlStretchStrategyTest, TheSelectionScrollsInProportionWithTheRestOffsetInsideTheTiles) {
    struct Case {
        const char* what;
        std::string scroll;
        bool mirrored;
        int32_t selection;
        int32_t pixels, shift, rest;
        std::vector<std::string> contents;
        Vec offset;
    };
    // Selection 4 scrolls 4 x 60 = 240 pixels, that is two tiles of 90 and a rest of 60. The shift
    // of 2 puts i2 on the first tile, and the rest moves the items against the scroll: -x to the
    // right, +x when mirrored, -y downwards.
    const std::vector<std::string> two = {"i2", "i3", "i4", "i5"};
    const Case cases[] = {
        {"first", "right", false, 0, 0, 0, 0, {"i0", "i1", "i2", "i3"}, {0, 0, 0}},
        {"horizontal", "right", false, 4, 240, 2, 60, two, {-60, 0, 0}},
        {"mirrored", "right", true, 4, 240, 2, 60, two, {60, 0, 0}},
        {"vertical", "down", false, 4, 240, 2, 60, two, {0, -60, 0}},
        {"last", "right", false, 9, 540, 6, 0, {"i6", "i7", "i8", "i9"}, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        // Set in each round, before the list is built, so a mirrored case does not carry over to
        // the next.
        app.layoutFlags = c.mirrored ? 1 : 0;
        StretchOptions options;
        options.scroll = c.scroll;
        // Laid out at once, and moved there from the first item.
        for (const bool moved : {false, true}) {
            Show(options, 10, moved ? 0 : c.selection);
            if (moved) Select(c.selection, false);
            const std::string what = std::string(c.what) + (moved ? " moved" : " built");
            EXPECT_FLOAT_EQ(Stretch().GetStep(), 60.0f) << what;
            EXPECT_EQ(Stretch().GetScrollPixels(), c.pixels) << what;
            EXPECT_EQ(Stretch().GetShift(), c.shift) << what;
            EXPECT_EQ(Stretch().GetRest(), c.rest) << what;
            EXPECT_EQ(Contents(), c.contents) << what;
            // The tiles share one offset; it is the rest alone, as whole tiles are covered by the
            // shift.
            EXPECT_EQ(Offsets(), std::vector<Vec>(4, c.offset)) << what;
            EXPECT_EQ(Stretch().GetVisibleRange(), (ListCtrlRange{c.shift, c.shift + 3})) << what;
            EXPECT_EQ(LabelledList::Label(Stretch().GetFocusable(c.selection)), "i" + std::to_string(c.selection));
            // A tile's place is the item index less the shift: item 4 with shift 2 is on tile 2.
            // The items one before and one past the four tiles have none; for the first and the
            // last case these indexes, -1 and 10, lie outside the data as well.
            EXPECT_EQ(Stretch().GetTile(c.selection), Stretch().GetTiles()[size_t(c.selection - c.shift)]);
            EXPECT_FALSE(Stretch().GetTile(c.shift - 1)) << what;
            EXPECT_FALSE(Stretch().GetTile(c.shift + 4)) << what;
        }
    }
}

TEST_F(ListCtrlStretchStrategyTest, EachItemSeesItsTilePlaceAndAWrapperWhereItHasNoTransform) {
    StretchOptions options;
    options.ownTransform = false;
    Show(options, 10, 4);
    const shared_ptr<Group>& tile = Stretch().GetTiles()[1];
    ASSERT_EQ(tile->m_Children.size(), 1u);
    auto* wrapper = dynamic_cast<Transform*>(tile->m_Children[0].get());
    ASSERT_TRUE(wrapper);
    EXPECT_EQ(wrapper->m_Name, "LocalTransform");
    EXPECT_FLOAT_EQ(wrapper->m_Local[12], -60.0f);
    EXPECT_EQ(list->LabelOf(wrapper), "i3");

    // The data behind tile 1's item: the item itself, then its place.
    const shared_ptr<SceneDataProvider> item = Items(10)->m_Elements[3];
    // The three arguments come back as "Index", "PosX" and "PosY", the first as an integer and the
    // others as reals.
    auto extender = make_shared<DataExtender>(3, 1.0f, 0.0f);
    EXPECT_EQ(extender->DataSource::GetInt("Index"), 3);
    EXPECT_FLOAT_EQ(extender->DataSource::GetReal("PosX"), 1.0f);
    EXPECT_FLOAT_EQ(extender->DataSource::GetReal("PosY"), 0.0f);
    EXPECT_EQ(std::string(extender->GetType().Ptr(), size_t(extender->GetType().Length())), "DataExtender");
    EXPECT_EQ(static_cast<const SceneDataProvider&>(*extender).GetType(), TypeOf<DataExtender>());
    int32_t unknown = 0;
    EXPECT_FALSE(extender->GetInt("PosX", unknown));  // a real, not an integer
}

// ---- Moves ----

TEST_F(ListCtrlStretchStrategyTest, AnAnimatedMoveShiftsKeptItemsAndAnimatesTheirPaths) {
    Show(StretchOptions(), 10, 0);
    const std::vector<const BaseSGElement*> before = Elements();
    Select(4, true);
    EXPECT_EQ(list->m_Selection, 4);
    EXPECT_EQ(Contents(), (std::vector<std::string>{"i2", "i3", "i4", "i5"}));
    // i2 and i3 moved two tiles on; i4 and i5 are new.
    const std::vector<const BaseSGElement*> after = Elements();
    EXPECT_EQ(after[0], before[2]);
    EXPECT_EQ(after[1], before[3]);
    EXPECT_TRUE(std::find(before.begin(), before.end(), after[2]) == before.end());
    // The transforms already hold the final offset, although the transition has just begun.
    EXPECT_EQ(Offsets(), std::vector<Vec>(4, Vec{-60, 0, 0}));

    ASSERT_TRUE(Stretch().GetTransition());
    EXPECT_EQ(Stretch().GetTransition()->m_Forward, 1);
    EXPECT_EQ(app.busy, 1);
    // The animator, the leaving copies at their old tiles, then the layer.
    ASSERT_EQ(Target().m_Children.size(), 3u);
    EXPECT_TRUE(dynamic_cast<Animator*>(Target().m_Children[0].get()));
    EXPECT_EQ(Target().m_Children[2], Stretch().GetLayer());
    const Group::Children leaving = Leaving();
    ASSERT_EQ(leaving.size(), 2u);
    EXPECT_FLOAT_EQ(dynamic_cast<Transform&>(*leaving[1]).m_Local[12], 90.0f);
    // Delta: two tiles of 90; rest: -60.
    const std::map<std::string, Path> expected = {
        {"out:i0", {{0, 0, 0}, {-240, 0, 0}}}, {"out:i1", {{0, 0, 0}, {-240, 0, 0}}},
        {"i2", {{180, 0, 0}, {-60, 0, 0}}},    {"i3", {{180, 0, 0}, {-60, 0, 0}}},
        {"i4", {{120, 0, 0}, {-60, 0, 0}}},    {"i5", {{120, 0, 0}, {-60, 0, 0}}},
    };
    // Kept items start at their old offset 0 plus the 180 their tile moved, so they begin where
    // they stood; 180 to -60 is the full scroll of 240, which the leaving copies also cover. New
    // items start at their final offset plus 180, hence 120.
    EXPECT_EQ(Paths(), expected);

    // The transition ends with its control.
    Stretch().GetTransition()->m_Control->Time = 0.5f;
    // 0.5 is the time of the last key, so this Update finds the control at its end, drops the
    // transition and takes back the busy count.
    EXPECT_TRUE(list->m_FillStrategy->Update(0.04f));
    EXPECT_FALSE(Stretch().GetTransition());
    EXPECT_EQ(app.busy, 0);
}

TEST_F(ListCtrlStretchStrategyTest, AJumpOverTheMovableTilesRefillsThemWithoutLeaving) {
    Show(StretchOptions(), 10, 0);
    const std::vector<const BaseSGElement*> before = Elements();
    // 9 x 60 = 540 is six whole tiles, more than the four there are, so no item can be kept.
    Select(9, true);
    EXPECT_EQ(Contents(), (std::vector<std::string>{"i6", "i7", "i8", "i9"}));
    for (const BaseSGElement* element : Elements())
        EXPECT_TRUE(std::find(before.begin(), before.end(), element) == before.end());
    // Only arrivals, from six tiles on.
    ASSERT_EQ(Target().m_Children.size(), 2u);
    const std::map<std::string, Path> expected = {
        {"i6", {{540, 0, 0}, {0, 0, 0}}}, {"i7", {{540, 0, 0}, {0, 0, 0}}},
        {"i8", {{540, 0, 0}, {0, 0, 0}}}, {"i9", {{540, 0, 0}, {0, 0, 0}}},
    };
    EXPECT_EQ(Paths(), expected);
    // The old items' focusables left the list's map.
    EXPECT_EQ(list->GetFocusContainer()->GetSize(), 4);
    EXPECT_EQ(list->GetFocusContainer()->FindFocusable(list->Made("i0")), -1);
}

TEST_F(ListCtrlStretchStrategyTest, TheControlsOfItemsThatGoLeaveTheListWithThem) {
    StretchOptions options;
    options.itemExtra = "<Frame Name=\"b\" Control=\"button\" Box=\"0 0 10 10\"><Layout/></Frame>";
    Show(options, 10, 0);
    const std::vector<shared_ptr<Focusable>>& buttons = list->m_Component->m_Controls->m_Buttons;
    EXPECT_EQ(buttons.size(), 4u);
    Select(4, true);  // two leave, two arrive
    // Still four although the copies of i0 and i1 are on their way out: their controls leave when
    // the move starts, not when it ends.
    EXPECT_EQ(buttons.size(), 4u);
    Select(9, true);  // a jump: all four go
    EXPECT_EQ(buttons.size(), 4u);
    EXPECT_EQ(list->GetFocusContainer()->GetSize(), 4);
    EXPECT_EQ(list->GetFocusContainer()->FindFocusable(buttons[0]), 0);
}

TEST_F(ListCtrlStretchStrategyTest, ABackwardMoveFillsFromTheLastTile) {
    Show(StretchOptions(), 10, 9);
    const size_t made = list->made.size();
    Select(7, false);  // shift 6 -> 4
    EXPECT_EQ(Contents(), (std::vector<std::string>{"i4", "i5", "i6", "i7"}));
    // i6 and i7 are kept on the last two tiles; just the two in front are made, i5 before i4.
    ASSERT_EQ(list->made.size(), made + 2);
    EXPECT_EQ(LabelledList::Label(list->made[made]), "i5");
    EXPECT_EQ(LabelledList::Label(list->made[made + 1]), "i4");
    EXPECT_EQ(Offsets(), std::vector<Vec>(4, Vec{-60, 0, 0}));  // 6 x 60 = 360: rest 0; 7 x 60 = 420: rest 60
    // Without animation nothing runs.
    EXPECT_FALSE(Stretch().GetTransition());
    EXPECT_EQ(Target().m_Children, (Group::Children{Stretch().GetLayer()}));
    EXPECT_EQ(app.busy, 0);
}

TEST_F(ListCtrlStretchStrategyTest, EverythingVisibleNeverScrollsAndTilesPastTheDataShowEmptyTile) {
    Show(StretchOptions(), 3, 0);
    // With 3 items and room for 4 there is nothing to scroll, so the step is 0 and each selection
    // maps to pixel 0.
    EXPECT_FLOAT_EQ(Stretch().GetStep(), 0.0f);
    EXPECT_EQ(Contents(), (std::vector<std::string>{"i0", "i1", "i2", "-"}));
    const shared_ptr<Group>& last = Stretch().GetTiles()[3];
    ASSERT_EQ(last->m_Children.size(), 1u);
    EXPECT_EQ(last->m_Children[0]->m_Name, "LocalTransform");
    EXPECT_TRUE(FindElementByName(last, "EmptyTile"));
    const std::vector<const BaseSGElement*> before = Elements();
    Select(2, true);
    EXPECT_EQ(list->m_Selection, 2);
    EXPECT_EQ(Elements(), before);
    EXPECT_FALSE(Stretch().GetTransition());
}

// ---- Fixed items ----

TEST_F(ListCtrlStretchStrategyTest, FixedItemsStayAndSelectingOneMovesNothing) {
    StretchOptions options;
    options.fixedItems = 1;
    Show(options, 10, 5);
    // (10 - 4) x 90 / (10 - 1 - 1) = 67.5; 4 x 67.5 = 270: three tiles on.
    EXPECT_FLOAT_EQ(Stretch().GetStep(), 67.5f);
    // Selection 5 is the fifth movable item, index 4 once the fixed one is taken off. Three tiles
    // on, the movable tiles begin at 1 + 3 = i4, while i0 keeps tile 0.
    EXPECT_EQ(Contents(), (std::vector<std::string>{"i0", "i4", "i5", "i6"}));
    // The range runs from the fixed item to the last tile and so includes 1 to 3, which have no
    // tile.
    EXPECT_EQ(Stretch().GetVisibleRange(), (ListCtrlRange{0, 6}));
    EXPECT_EQ(Stretch().GetTile(0), Stretch().GetTiles()[0]);
    EXPECT_FALSE(Stretch().GetTile(1));  // scrolled away
    EXPECT_EQ(Stretch().GetTile(4), Stretch().GetTiles()[1]);

    const std::vector<const BaseSGElement*> before = Elements();
    Select(0, true);
    EXPECT_EQ(list->m_Selection, 0);
    EXPECT_EQ(Elements(), before);
    EXPECT_EQ(Stretch().GetCurrent(), 5);  // still laid out for the scrolled content
    EXPECT_EQ(LabelledList::Label(Stretch().GetFocusable(0)), "i0");

    // Back into the movable items, from where the tiles are.
    Select(9, false);
    // (9 - 1) x 67.5 = 540, six tiles on: the movable tiles begin at 1 + 6 = i7.
    EXPECT_EQ(Contents(), (std::vector<std::string>{"i0", "i7", "i8", "i9"}));

    // Built on a fixed item, the movable tiles start at the first movable item.
    options.fixedItems = 2;
    options.visibleItems = 3;
    Show(options, 10, 0);
    // (10 - 3) x 90 / (10 - 2 - 1) = 90, a whole tile for each selection.
    EXPECT_FLOAT_EQ(Stretch().GetStep(), 90.0f);
    EXPECT_EQ(Contents(), (std::vector<std::string>{"i0", "i1", "i2", "i3"}));
    EXPECT_EQ(Offsets(), std::vector<Vec>(4, Vec{}));
}

TEST_F(ListCtrlStretchStrategyTest, FixedItemsThatLeaveNothingToWalkOverNeverScroll) {
    struct Case {
        const char* what;
        int fixedItems;
        int visibleItems;
        int count;
        int32_t fixedKept;
        std::vector<std::string> contents;
    };
    const Case cases[] = {
        // The step's divisor count - fixed - 1 would be 0.
        {"one movable item", 1, 1, 2, 1, {"i0", "i1", "-", "-"}},
        // Clamped to the tiles there are.
        {"more fixed items than tiles", 9, 2, 10, 4, {"i0", "i1", "i2", "i3"}},
    };
    for (const Case& c : cases) {
        StretchOptions options;
        options.fixedItems = c.fixedItems;
        options.visibleItems = c.visibleItems;
        Show(options, c.count, 0);
        EXPECT_EQ(Stretch().GetFixedItems(), c.fixedKept) << c.what;
        // A division by 0 would show up here as infinity or NaN, since the step is a float.
        EXPECT_TRUE(std::isfinite(Stretch().GetStep())) << c.what;
        Select(c.count - 1, true);
        EXPECT_EQ(Contents(), c.contents) << c.what;
        EXPECT_FALSE(Stretch().GetTransition()) << c.what;
    }
}

// ---- Focus and refresh ----

TEST_F(ListCtrlStretchStrategyTest, TheSelectionFollowsTheFocusedTile) {
    Show(StretchOptions(), 10, 0);
    // The focus alone drives the move: no selection functor is called, yet selection, scroll and
    // transition follow as they would after one.
    ASSERT_TRUE(list->FocusItem(list->Made("i3")));
    EXPECT_EQ(list->m_Selection, 3);
    EXPECT_EQ(Stretch().GetCurrent(), 3);
    EXPECT_EQ(Contents(), (std::vector<std::string>{"i2", "i3", "i4", "i5"}));  // 180: two tiles on
    EXPECT_TRUE(Stretch().GetTransition());
    EXPECT_EQ(list->GetFocusContainer()->GetSize(), 4);

    // "MoveLeft" moves the list's focus.
    list->GetFunctor("MoveLeft")();
    EXPECT_EQ(LabelledList::Label(host->GetFocused()), "i2");
    EXPECT_FALSE(Stretch().GetFunctor("Scroll"));
}

TEST_F(ListCtrlStretchStrategyTest, RefreshRegeneratesTheRangeAtItsOffsetAndKeepsTheFocus) {
    Show(StretchOptions(), 10, 4);
    ASSERT_TRUE(list->FocusItem(Stretch().GetFocusable(4)));
    const std::vector<const BaseSGElement*> before = Elements();
    // Holding the old focusable keeps its address in use, so the new one cannot pass for it in the
    // comparison below.
    const shared_ptr<Focusable> old = Stretch().GetFocusable(4);

    // The range is inclusive; {4, 4} means item 4 alone, which is on tile 2 because the shift is
    // 2.
    Stretch().Refresh({4, 4});
    const std::vector<const BaseSGElement*> after = Elements();
    EXPECT_EQ(after[0], before[0]);
    EXPECT_NE(after[2], before[2]);
    EXPECT_EQ(after[3], before[3]);
    EXPECT_EQ(Contents(), (std::vector<std::string>{"i2", "i3", "i4", "i5"}));
    EXPECT_EQ(Offsets(), std::vector<Vec>(4, Vec{-60, 0, 0}));
    EXPECT_NE(Stretch().GetFocusable(4), old);
    // The focus was on the item replaced, so it has to pass to the new focusable and not be lost
    // or stay with the old one.
    EXPECT_EQ(host->GetFocused(), Stretch().GetFocusable(4));
    EXPECT_EQ(list->GetFocusContainer()->FindFocusable(old), -1);
    EXPECT_EQ(list->GetFocusContainer()->GetSize(), 4);
}

TEST(ListStretchItemsMoveDS, AnswersOriginAndDestinationOnly) {
    ListStretchItemsMoveDS move;
    move.Origin = {1.0f, 2.0f, 3.0f};
    move.Destination = {-4.0f, 0.0f, 0.0f};
    Vec value;
    ASSERT_TRUE(move.GetVec3("Origin", value));
    EXPECT_EQ(value, move.Origin);
    ASSERT_TRUE(move.GetVec3("Destination", value));
    EXPECT_EQ(value, move.Destination);
    // Names are matched whole and by case, and a known name is refused when asked for as another
    // type.
    EXPECT_FALSE(move.GetVec3("Delta", value));
    EXPECT_FALSE(move.GetVec3("origin", value));
    float real = 0.0f;
    EXPECT_FALSE(move.GetReal("Origin", real));
}

}  // namespace
}  // namespace mirel::tm
