// The column fill strategy inside a real list: which index "Tile0" shows,
// the scroll bar, scrolls by border, functor and focus (what leaves, moves
// and arrives, and the matrix deltas the animations read), the back pane,
// item holders for focusables and for nested lists, refreshes, and the
// settings it refuses or misses. The list's choice of the stretch and column
// strategies is checked here, where both are built.

#include "Core/Math.h"
#include "DataProvider/CalculatorService.h"
#include "DataProvider/StockProviders.h"
#include "Engine/Lists/GuiListCtrl.h"
#include "Engine/Lists/GuiListCtrlComponent.h"
#include "Engine/Lists/ListCtrlColumnStrategy.h"
#include "Engine/Lists/ListCtrlPlaneStrategy.h"
#include "Engine/Lists/ListCtrlStretchStrategy.h"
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

// With these defaults the layer holds 15 tiles, "Tile-3" to "Tile11", and a scroll step is one
// column of 3 items. The expected numbers in most tests rest on those two figures, so a changed
// default shifts them.
struct ColumnOptions {
    std::string strategy = "Column";
    std::string moveBy = "columns";
    int rows = 3;
    int columns = 4;
    // Adds one more column at x = -100, so position 0 in the block is "Tile-3" and "Tile0" sits at
    // position 3. Tests that index tiles or holders by position add this offset of one column.
    bool leading = true;  // a column of tiles before "Tile0"
    int fixedBlock = 0;
    bool animations = true;
};

// A list over a block of transforms: tile n in column n div rows (100 units
// apart) and row n mod rows (50 units apart), a "BackPane", and transition
// templates that put "DeltaPos" (move), "InPos" (in) and "OutPos" (out)
// into the first key of the item's "LocalTransform".
std::string ColumnXml(const ColumnOptions& o) {
    std::string layer = "<Group Name=\"Layer\"><Group Name=\"BackPane\"/>";
    // With rows = 0 the loop runs from 0 to below 0 and makes no tile, so the divisions by o.rows
    // inside are never reached.
    for (int n = o.leading ? -o.rows : 0; n < o.rows * o.columns; ++n) {
        // Integer division truncates toward zero, so -1 / 3 would give column 0 and lay the
        // leading tiles over the first column. Hence the explicit -1.
        const int column = n < 0 ? -1 : n / o.rows;
        // Adding o.rows first keeps the remainder from going negative: with 3 rows, n = -1 gives 2
        // % 3 = 2, where -1 % 3 would be -1.
        const int row = (n + o.rows) % o.rows;
        // The last four numbers are the translation row. Tile4 with 3 rows is column 1, row 1 and
        // gets "100 50 0 1". These distances are what the expected deltas of 100 in the scroll
        // tests come from.
        layer += "<Transform Name=\"Tile" + std::to_string(n) + "\" Local=\"1 0 0 0 0 1 0 0 0 0 1 0 " +
                 std::to_string(100 * column) + " " + std::to_string(50 * row) + " 0 1\"/>";
    }
    layer += "</Group>";
    std::string animations;
    if (o.animations) {
        animations = "<Animations>";
        // The three templates differ only in the vector their first key asks for. Since that key
        // holds the value from the move data, FirstKeys can read each item's delta back out of the
        // running animation.
        for (const auto& [name, value] : {std::pair{"TransitionMove", "DeltaPos"}, std::pair{"TransitionIn", "InPos"},
                                          std::pair{"TransitionOut", "OutPos"}})
            animations += std::string("<Animation Name=\"") + name +
                          "\"><Track Target=\"LocalTransform\" Member=\"Local\"><Key Time=\"0\" Value=\"?GetVec3('" +
                          value + "')\"/><Key Time=\"0.5\" Value=\"?GetVec3('-')\"/></Track></Animation>";
        animations += "</Animations>";
    }
    // The target group stands outside the list and is tied to it by the value 1, in DeclRef there
    // and in the generator's Target. The functor names in the scripts, "right", "firstOn" and
    // "firstOff", are the words that Called() returns when the list runs a handler. There is no
    // script for the left border, so an unhandled move to the left answers false.
    return "<Group Name=\"target\" DeclRef=\"1\"/><ListCtrl Name=\"column\" Strategy=\"" + o.strategy +
           "\" Scroll=\"right\" Relayout=\"1\"><Generator Target=\"1\"><Items>" + layer +
           "<Group Name=\"item\"><Transform Name=\"LocalTransform\"/></Group>"
           "<Group Name=\"nested\"><Transform Name=\"LocalTransform\"/><ListCtrl Name=\"inner\"/></Group>"
           "<Group Name=\"EmptyTile\"/><Group Name=\"Empty\"/><Group Name=\"Loading\"/><Group Name=\"PlugItem\"/>"
           "</Items><DataSources><ListCtrlColumnProvider Name=\"Layer\" MoveBy=\"" +
           o.moveBy + "\" Rows=\"" + std::to_string(o.rows) + "\" Columns=\"" + std::to_string(o.columns) +
           "\" FixedBlock=\"" + std::to_string(o.fixedBlock) + "\" ScrollPlayRate=\"2\"/></DataSources>" + animations +
           "</Generator><Scripts><Script Name=\"OnRight\"><Call Functor=\"right\"/></Script>"
           "<Script Name=\"OnFirstItemFocusOn\"><Call Functor=\"firstOn\"/></Script>"
           "<Script Name=\"OnFirstItemFocusOff\"><Call Functor=\"firstOff\"/></Script></Scripts></ListCtrl>";
}

// The plane data strategy, whose ranges the test can declare unavailable.
class GatedPlane final : public ListCtrlPlaneStratagy {
public:
    using ListCtrlPlaneStratagy::ListCtrlPlaneStratagy;
    // Factory for the plane slot of the strategy creators, where the fixture's constructor
    // installs it.
    static shared_ptr<ListCtrlDataStrategy> Create(ListCtrl& list, const shared_ptr<SceneDataProvider>& content) {
        return make_shared<GatedPlane>(&list, content.get());
    }
    // With the flag off every range is refused before the base class is asked. With it on, the
    // base class decides as usual, so ranges it refuses stay refused.
    bool IsAvailable(ListCtrlRange range) override {
        return g_ListJournal->available && ListCtrlPlaneStratagy::IsAvailable(range);
    }
};

// Show does the whole way from XML to laid out tiles. Tests that need other settings call Load,
// replace the sources with LayerValues, and then set the content and rebuild themselves, since a
// rebuild is what reads the settings.
class ListCtrlColumnStrategyTest : public ListCtrlKit {
protected:
    // Runs after the base fixture's constructor. It puts the creators kept in "saved" back for the
    // column and stretch strategies, so the list builds those for real, and swaps the plane data
    // strategy for the one with the switch.
    ListCtrlColumnStrategyTest() {
        ListCtrlStrategyCreators& creators = GetListCtrlStrategyCreators();
        creators.column = saved.column;
        creators.stretch = saved.stretch;
        creators.plane = &GatedPlane::Create;
    }

    // Tests load several times in a row. Clearing "lists" first makes at(0) a list of this load
    // and not one left from the load before.
    void Load(const ColumnOptions& options) {
        lists.clear();
        ListCtrlKit::Load(ColumnXml(options));
        list = make_shared<LabelledList>(*lists.at(0));
        Start(*list);
        // The transition templates evaluate their keys.
        list->m_Generator->m_Calculator = make_shared<CalculatorService>();
        list->m_Generator->m_Calculator->RegisterBuiltins();
    }
    // The order matters: the rebuild needs the content, and the relayout needs the tiles that the
    // rebuild filled. The move data copies each transform's m_World, so a scroll right after Show
    // compares positions that are already worked out.
    void Show(const ColumnOptions& options, const shared_ptr<SceneDataProvider>& content, int32_t selection) {
        Load(options);
        list->SetContent(content, "", selection);
        list->Rebuild(false);
        list->Relayout(true);  // the tiles' global matrices
    }
    // Replaces the "Layer" source by plain values.
    shared_ptr<SceneValues> LayerValues() {
        // The returned object is the one the generator holds, so a test can still add or erase
        // settings up to the rebuild. Call it after Load, which makes a new list with its own
        // sources.
        auto values = make_shared<SceneValues>();
        values->m_Name = "Layer";
        // The same layout as the default ColumnOptions: 3 rows, 4 columns, a step of 3. The values
        // must agree with the tiles that ColumnXml wrote.
        values->ints = {{"MoveCount", 3}, {"StubBlocks", 0}, {"FixedBlock", 0}, {"Rows", 3}, {"Columns", 4}};
        values->reals = {{"ScrollPlayRate", 1.0f}};
        values->strings = {{"TransformName", "LocalTransform"}};
        list->m_Generator->m_DataSources = {values};
        return values;
    }
    // The cast to a reference throws std::bad_cast if the list chose another strategy, so a wrong
    // choice ends the test at once.
    ListCtrlColumnStrategy& Column() { return dynamic_cast<ListCtrlColumnStrategy&>(*list->m_FillStrategy); }
    Group& Target() { return dynamic_cast<Group&>(*list->m_Generator->m_Target.lock()); }
    std::vector<std::string> Contents() { return list->Contents(Column().GetTiles().Tiles()); }
    data_provider::ScrollBarData& Bar() { return *list->m_ScrollBar; }
    float BackPane() { return FindElementByName(Column().GetLayer(), "BackPane")->m_Enabled; }
    // The element each tile shows.
    std::vector<const BaseSGElement*> Elements() {
        // A tile without exactly one child gives a null entry, which keeps positions aligned with
        // the tiles. The addresses are only compared, to tell an element that moved to another
        // tile from one generated anew.
        std::vector<const BaseSGElement*> elements;
        for (const shared_ptr<Group>& tile : Column().GetTiles().Tiles())
            elements.push_back(tile->m_Children.size() == 1 ? tile->m_Children[0].get() : nullptr);
        return elements;
    }
    // The animator is the first child of the target while a scroll's animation is attached.
    // Otherwise the layer is first, the cast fails and the result is null.
    Animator* RunningAnimator() {
        return Target().m_Children.empty() ? nullptr : dynamic_cast<Animator*>(Target().m_Children[0].get());
    }
    // The first key of each animation, by the id of the item it animates
    // ("out:" for the leaving copies).
    std::map<std::string, Vec> FirstKeys() {
        // Empty when no animator is attached. Items are keyed by label, so two variables with the
        // same label would leave one entry; tests that count the keys rely on the labels being
        // distinct.
        std::map<std::string, Vec> keys;
        Animator* animator = RunningAnimator();
        if (!animator) return keys;
        Group::Children leaving;
        // Three children mean animator, leaving copies, layer, in that order. With any other count
        // there is no group of copies to search.
        if (Target().m_Children.size() == 3) leaving = dynamic_cast<Group&>(*Target().m_Children[1]).m_Children;
        for (const shared_ptr<IAnimatedVariable>& variable : animator->m_Variables) {
            // The cast states that the variable's first track animates a matrix. An animation
            // knows only its target transform, so the item is found by comparing that address with
            // the "LocalTransform" under each tile and then under each leaving copy. The id stays
            // "-" if neither matches.
            const auto& track = dynamic_cast<AnimaTrack<TMatrix4<float>>&>(*variable->m_Tracks.at(0));
            std::string id = "-";
            for (const shared_ptr<Group>& tile : Column().GetTiles().Tiles())
                if (FindElementByName(tile, "LocalTransform").get() == variable->m_Target.get())
                    id = list->LabelOf(tile.get());
            for (const shared_ptr<BaseSGElement>& copy : leaving)
                if (FindElementByName(copy, "LocalTransform").get() == variable->m_Target.get())
                    id = "out:" + list->LabelOf(copy.get());
            keys[id] = track.m_Positions->m_Keys.front().Value;
        }
        return keys;
    }
    // Both ends are included: Ids(6, 20) has 15 labels, one for each tile of the default layout.
    static std::vector<std::string> Ids(int first, int last) {
        std::vector<std::string> ids;
        for (int i = first; i <= last; ++i) ids.push_back("i" + std::to_string(i));
        return ids;
    }

    shared_ptr<LabelledList> list;
};

// ---- Choice and settings ----

TEST_F(ListCtrlColumnStrategyTest, TheListPicksStretchAndColumnByTheirExactNames) {
    struct Case {
        const char* strategy;
        bool stretch;
        bool column;
    };
    // The last three names are near misses, by case or by a plural. They must select neither
    // strategy, which shows up as "Build grid" in the journal.
    const Case cases[] = {{"Stretch", true, false}, {"Column", false, true}, {"stretch", false, false},
                          {"Columns", false, false}, {"column", false, false}};
    for (const Case& c : cases) {
        ColumnOptions options;
        options.strategy = c.strategy;
        Load(options);
        // Settings that both strategies read.
        LayerValues()->ints.insert({{"TileSize", 90}, {"VisibleItems", 4}, {"FixedItems", 0}});
        list->SetContent(Items(6), "", 0);
        list->Rebuild(false);
        EXPECT_EQ(dynamic_cast<ListCtrlStretchStrategy*>(list->m_FillStrategy.get()) != nullptr, c.stretch)
            << c.strategy;
        EXPECT_EQ(dynamic_cast<ListCtrlColumnStrategy*>(list->m_FillStrategy.get()) != nullptr, c.column)
            << c.strategy;
        EXPECT_EQ(journal.Has("Build grid"), !c.stretch && !c.column) << c.strategy;
        // Dropped so that a "Build grid" entry of one case cannot answer for the next.
        journal.calls.clear();
    }
}

TEST_F(ListCtrlColumnStrategyTest, AMissingSettingIsTheLayerSourcesError) {
    // The expected text names the type asked for as well as the setting, so the five counts must
    // be read as integers and "TransformName" as a string.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"MoveCount", "TMCHECKM: Int value not found: MoveCount"},
        {"StubBlocks", "TMCHECKM: Int value not found: StubBlocks"},
        {"FixedBlock", "TMCHECKM: Int value not found: FixedBlock"},
        {"Rows", "TMCHECKM: Int value not found: Rows"},
        {"Columns", "TMCHECKM: Int value not found: Columns"},
        {"TransformName", "TMCHECKM: CStringA value not found: TransformName"},
    };
    for (const auto& [missing, message] : cases) {
        // Each case starts from a fresh list, since the case before it left its rebuild by an
        // exception.
        Load(ColumnOptions());
        const shared_ptr<SceneValues> values = LayerValues();
        // Erased from both maps, because the case doesn't say which one holds the name; erasing an
        // absent key does nothing.
        values->ints.erase(missing);
        values->strings.erase(missing);
        list->SetContent(Items(30), "", 0);
        try {
            list->Rebuild(false);
            // Reached only if the rebuild returned normally, which would otherwise let the case
            // pass unnoticed.
            ADD_FAILURE() << "no exception for " << missing;
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), message);
        }
    }

    // "ScrollPlayRate" is read when a scroll changes the first index; nothing changes without it.
    Load(ColumnOptions());
    LayerValues()->reals.clear();
    list->SetContent(Items(30), "", 0);
    // This rebuild succeeds although the play rate is gone, which shows that building does not
    // read it.
    list->Rebuild(false);
    const std::vector<const BaseSGElement*> before = Elements();
    try {
        list->OnBorder(nullptr, FocusRight);
        ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "TMCHECKM: Real value not found: ScrollPlayRate");
    }
    // The first index, the bar and the tiles are as before the scroll, so the setting has to be
    // read before any of them is changed. Reading it later would leave the list half scrolled
    // after the exception.
    EXPECT_EQ(Column().GetFirst(), 0);
    EXPECT_EQ(Bar().m_Pos, 0);
    EXPECT_EQ(Elements(), before);
}

TEST_F(ListCtrlColumnStrategyTest, AMoveCountBelowOneIsRefusedAndShowsEmpty) {
    ColumnOptions options;
    options.rows = 0;  // moving by columns: a step of no rows
    // The capture has to exist before Show, because the message is logged while Show rebuilds.
    LogCapture log;
    Show(options, Items(30), 7);
    EXPECT_TRUE(log.Contains("E: ListCtrlColumnStrategy: cannot build: MoveCount below 1"));
    EXPECT_EQ(Shown(*list), (std::vector<std::string>{"Empty"}));
    // Nothing divides by it afterwards.
    EXPECT_FALSE(list->m_FillStrategy->OnBorder(nullptr, FocusRight));
    list->m_FillStrategy->Select(9, 0, 0, 0);
    list->m_FillStrategy->GetFunctor("StartScrollForward")();
    list->m_FillStrategy->Refresh({0, 29});
    EXPECT_FALSE(list->m_FillStrategy->GetFocusable(9));
    EXPECT_EQ(Shown(*list), (std::vector<std::string>{"Empty"}));
}

// ---- Build ----

TEST_F(ListCtrlColumnStrategyTest, TileZeroShowsTheSelectionsColumnAndTheBarCountsTheSteps) {
    // "first" is the selection rounded down to a multiple of 3, and "pos" is first / 3: selection
    // 7 gives 6 and 2. The limit at the end is rounded down as well: 20 items give 20 + 6 - 15 - 1
    // = 10, hence first 9 and length 3. For 5 items the same sum is -5; the length is then 0, but
    // the selection's column still goes to "Tile0", with first 3 and pos 1.
    struct Case {
        const char* what;
        int count;
        int32_t selection;
        int32_t first;
        int32_t length;
        int32_t pos;
    };
    const Case cases[] = {
        {"inside", 30, 7, 6, 6, 2},
        {"on a multiple", 30, 9, 9, 6, 3},
        {"none", 30, kListNoSelection, 0, 6, 0},
        // count + 2 x 3 - 15 - 1 = 20: no column past the last item's.
        {"past the end", 30, 29, 18, 6, 6},
        {"partial last column", 20, 19, 9, 3, 3},
        {"fewer items than tiles", 5, 4, 3, 0, 1},
    };
    for (const Case& c : cases) {
        Show(ColumnOptions(), Items(c.count), c.selection);
        EXPECT_EQ(Column().GetMoveCount(), 3) << c.what;
        EXPECT_EQ(Column().GetFirst(), c.first) << c.what;
        EXPECT_EQ(Bar().m_Length, c.length) << c.what;
        EXPECT_EQ(Bar().m_Pos, c.pos) << c.what;
        // Tile-3 .. Tile11 show first - 3 .. first + 11; past the data "EmptyTile".
        std::vector<std::string> expected;
        // Both ends are included, which makes 15 indices. Those below 0 or from the count on have
        // no item and appear as "-".
        for (int i = c.first - 3; i <= c.first + 11; ++i)
            expected.push_back(i >= 0 && i < c.count ? "i" + std::to_string(i) : "-");
        EXPECT_EQ(Contents(), expected) << c.what;
        // The range is not clipped to the data: with first 0 it is -3 .. 11. Callers have to
        // expect indices without an item.
        EXPECT_EQ(Column().GetVisibleRange(), (ListCtrlRange{c.first - 3, c.first + 11})) << c.what;
        // Only the layer is attached after a build. The animator and the leaving copies come with
        // a scroll.
        EXPECT_EQ(Target().m_Children, (Group::Children{Column().GetLayer()})) << c.what;
    }
    // What a tile shows, by index.
    Show(ColumnOptions(), Items(30), 7);
    // The first index is 6, so item 7 is one past "Tile0". The window is 3 .. 17: item 3 is the
    // earliest with a tile, and 2 and 18 lie just outside and give null.
    EXPECT_EQ(Column().GetTile(7)->m_Name, "Tile1");
    EXPECT_EQ(Column().GetTile(3)->m_Name, "Tile-3");
    EXPECT_FALSE(Column().GetTile(2));
    EXPECT_EQ(LabelledList::Label(Column().GetFocusable(7)), "i7");
    EXPECT_FALSE(Column().GetFocusable(18));
    int32_t index = -1;
    // The reverse way, from a focusable to its data index. A focusable that belongs to no tile
    // makes it return false, as the stranger below shows.
    ASSERT_TRUE(Column().GetIndex(list->Made("i12"), index));
    EXPECT_EQ(index, 12);
    EXPECT_FALSE(Column().GetIndex(MakeFocusable("stranger", 0, 0), index));
    // Each item sees its tile position in the block as "Index": i7 sits at position 4.
    EXPECT_FLOAT_EQ(dynamic_cast<TestFocusable&>(*list->Made("i7")).box.min.x, 80.0f);
}

TEST_F(ListCtrlColumnStrategyTest, TheBackPaneShowsFromTheSecondPageAndTheListHearsTheFirst) {
    Show(ColumnOptions(), Items(30), 0);
    EXPECT_FLOAT_EQ(BackPane(), 0.0f);
    // Already called by the build, since the list starts on its first items.
    EXPECT_EQ(Called(), (std::vector<std::string>{"firstOn"}));
    EXPECT_TRUE(list->OnBorder(nullptr, FocusRight));
    EXPECT_FLOAT_EQ(BackPane(), 1.0f);
    EXPECT_TRUE(list->OnBorder(nullptr, FocusLeft));
    EXPECT_FLOAT_EQ(BackPane(), 0.0f);
    // Called() has gathered everything since the build, so the list shows one call for each
    // change: off when leaving index 0, on when coming back to it.
    EXPECT_EQ(Called(), (std::vector<std::string>{"firstOn", "firstOff", "firstOn"}));
}

// ---- Scrolls ----

TEST_F(ListCtrlColumnStrategyTest, AScrollMovesTheColumnsAndAnimatesByTheTransformsDelta) {
    Show(ColumnOptions(), Items(30), 7);
    const std::vector<const BaseSGElement*> before = Elements();
    EXPECT_TRUE(list->OnBorder(nullptr, FocusRight));
    EXPECT_EQ(Column().GetFirst(), 9);
    // The selection was 7 and becomes the new first index, not 7 plus a step.
    EXPECT_EQ(list->m_Selection, 9);
    EXPECT_EQ(Bar().m_Pos, 3);
    EXPECT_EQ(Contents(), Ids(6, 20));
    // Twelve items moved one column on; three are new.
    const std::vector<const BaseSGElement*> after = Elements();
    // A column is three tiles, so what sits at position p now was at p + 3 before. The same
    // addresses prove that the elements were carried over and not generated again.
    for (size_t p = 0; p < 12; ++p) EXPECT_EQ(after[p], before[p + 3]) << p;
    // Positions 12 to 14 are the last column, which now shows i18 to i20.
    for (size_t p = 12; p < 15; ++p)
        EXPECT_TRUE(std::find(before.begin(), before.end(), after[p]) == before.end()) << p;

    // The animator, the leaving copies, the layer.
    ASSERT_EQ(Target().m_Children.size(), 3u);
    EXPECT_EQ(RunningAnimator()->m_Name, "ListCtrlAnimator");
    EXPECT_EQ(Target().m_Children[2], Column().GetLayer());
    const shared_ptr<AnimaControl> control = Column().GetScrollControl();
    ASSERT_TRUE(control);
    // The 2 comes from ScrollPlayRate in the XML.
    EXPECT_FLOAT_EQ(control->PlayRate, 2.0f);
    // Each moved item's transform moved 100 to the left; in and out follow the last move.
    std::map<std::string, Vec> expected;
    // The delta is the old position minus the new one: i6 went from "Tile0" at x = 0 to "Tile-3"
    // at x = -100, and 0 - (-100) = 100. The first key therefore sets the item back where it came
    // from, and the animation starts without a jump.
    for (int i = 6; i <= 17; ++i) expected["i" + std::to_string(i)] = {100, 0, 0};
    for (int i = 18; i <= 20; ++i) expected["i" + std::to_string(i)] = {100, 0, 0};
    // The leaving copies get the negated vector, so a zero component is written as -0.0f.
    for (int i = 3; i <= 5; ++i) expected["out:i" + std::to_string(i)] = {-100, -0.0f, -0.0f};
    EXPECT_EQ(FirstKeys(), expected);

    // Backward: the same the other way, from the last tile.
    control->Time = control->TimeEnd;
    EXPECT_TRUE(list->OnBorder(nullptr, FocusLeft));
    EXPECT_EQ(Column().GetFirst(), 6);
    EXPECT_EQ(Contents(), Ids(3, 17));
    // i3 comes in on the left, so its offset is -100, while i20 leaves to the right with the
    // opposite sign.
    EXPECT_EQ(FirstKeys()["i3"], (Vec{-100, 0, 0}));
    EXPECT_EQ(FirstKeys()["out:i20"], (Vec{100, -0.0f, -0.0f}));
}

TEST_F(ListCtrlColumnStrategyTest, AJumpOfAllTheTilesRecordsNoMoves) {
    Show(ColumnOptions(), Items(60), 0);
    const std::vector<const BaseSGElement*> before = Elements();
    // The window goes from -3 .. 11 to 27 .. 41. A shift of 30 is more than the 15 tiles, so no
    // item is shown both before and after and no element can be reused.
    list->GetFunctor("SetSelectedByIndex:30")();
    EXPECT_EQ(Column().GetFirst(), 30);
    EXPECT_EQ(Contents(), Ids(27, 41));
    for (const BaseSGElement* element : Elements())
        EXPECT_TRUE(std::find(before.begin(), before.end(), element) == before.end());
    // No move: the arrivals and leaves see no delta.
    const std::map<std::string, Vec> keys = FirstKeys();
    ASSERT_EQ(keys.size(), 27u);  // 15 arrive, 12 of the 15 leaving tiles held an item
    for (const auto& [id, key] : keys) EXPECT_EQ(key, (Vec{0, 0, 0})) << id;
}

TEST_F(ListCtrlColumnStrategyTest, TheNextColumnMustBeAvailableOrHoldTheDataCount) {
    // 20 items: the next column from 6 is 18 .. 20, which holds the count.
    Show(ColumnOptions(), Items(20), 7);
    journal.available = false;
    // Asks the strategy alone. The list's own OnBorder, used further down, also runs the script
    // when the strategy declines.
    EXPECT_TRUE(list->m_FillStrategy->OnBorder(nullptr, FocusRight));
    EXPECT_EQ(Column().GetFirst(), 9);
    // Index 20 equals the count, so the last tile has no item. The column was let in although the
    // data strategy reported it as unavailable.
    EXPECT_EQ(Contents().back(), "-");
    // The bar's end: the list's own handler runs.
    app.values->called.clear();
    // First is 9 and the bar stands at 3 of 3, so there is no further step to take.
    EXPECT_FALSE(list->m_FillStrategy->OnBorder(nullptr, FocusRight));
    EXPECT_TRUE(list->OnBorder(nullptr, FocusRight));
    EXPECT_EQ(Called(), (std::vector<std::string>{"right"}));

    // 30 items: the next column 18 .. 20 is neither available nor holds the count.
    Show(ColumnOptions(), Items(30), 7);
    app.values->called.clear();
    EXPECT_FALSE(list->m_FillStrategy->OnBorder(nullptr, FocusRight));
    EXPECT_TRUE(list->OnBorder(nullptr, FocusRight));
    EXPECT_EQ(Column().GetFirst(), 6);
    EXPECT_EQ(Called(), (std::vector<std::string>{"right"}));
    // Backward is unavailable too; available again, it scrolls.
    EXPECT_FALSE(list->OnBorder(nullptr, FocusLeft));
    journal.available = true;
    EXPECT_TRUE(list->OnBorder(nullptr, FocusLeft));
    EXPECT_EQ(Column().GetFirst(), 3);
}

TEST_F(ListCtrlColumnStrategyTest, TheScrollFunctorsFollowTheScrollMode) {
    Show(ColumnOptions(), Items(60), 0);
    // The functors are kept and called again and again, so each call must look at the current mode
    // and not at the one from the time it was fetched.
    const Functor start = list->GetFunctor("StartScrollForward");
    const Functor stop = list->GetFunctor("StopScroll");
    ASSERT_TRUE(start && stop);
    start();
    EXPECT_EQ(Column().GetFirst(), 3);
    EXPECT_EQ(Column().GetScrollMode(), ListCtrlColumnStrategy::kScrollForward);
    start();  // only from idle
    EXPECT_EQ(Column().GetFirst(), 3);
    stop();  // while the scroll runs
    // The scroll's control has not reached its end, so the stop is only noted. In this mode a new
    // start is ignored as well, as the next call shows.
    EXPECT_EQ(Column().GetScrollMode(), ListCtrlColumnStrategy::kScrollStopping);
    start();
    EXPECT_EQ(Column().GetFirst(), 3);
    // Nothing advances the time in this test, so the end is set by hand. The next stop then finds
    // the scroll finished and goes to idle, which is needed before a start works again.
    Column().GetScrollControl()->Time = Column().GetScrollControl()->TimeEnd;
    stop();
    EXPECT_EQ(Column().GetScrollMode(), ListCtrlColumnStrategy::kScrollIdle);
    list->GetFunctor("StartScrollBackward")();
    EXPECT_EQ(Column().GetFirst(), 0);
    EXPECT_EQ(Column().GetScrollMode(), ListCtrlColumnStrategy::kScrollBackward);
    // "MoveRight" and "MoveLeft" scroll whatever the mode and leave it idle.
    list->GetFunctor("MoveRight")();
    EXPECT_EQ(Column().GetFirst(), 3);
    EXPECT_EQ(Column().GetScrollMode(), ListCtrlColumnStrategy::kScrollIdle);
    list->GetFunctor("MoveLeft")();
    EXPECT_EQ(Column().GetFirst(), 0);
    // An unknown name gives an empty functor, so callers have to test it before the call.
    EXPECT_FALSE(Column().GetFunctor("Scroll"));
}

TEST_F(ListCtrlColumnStrategyTest, WithoutTemplatesAScrollAnimatesNothing) {
    ColumnOptions options;
    options.animations = false;
    Show(options, Items(30), 0);
    EXPECT_TRUE(list->OnBorder(nullptr, FocusRight));
    // The tiles change all the same, to first 3. Only the animator, the leaving copies and the
    // control are left out.
    EXPECT_EQ(Contents(), Ids(0, 14));
    EXPECT_FALSE(Column().GetScrollControl());
    EXPECT_EQ(Target().m_Children, (Group::Children{Column().GetLayer()}));
}

// ---- Focus ----

TEST_F(ListCtrlColumnStrategyTest, AScrollKeepsTheFocusOnItsTileAndTheFocusMapOnTheShownItems) {
    Show(ColumnOptions(), Items(30), 7);
    // 6 + 10 = 16. After one step the same tile shows 9 + 10 = 19, and the focus goes to that
    // item.
    ASSERT_TRUE(list->FocusItem(Column().GetFocusable(16)));  // Tile10, the last column
    EXPECT_EQ(list->m_Selection, 16);
    EXPECT_TRUE(list->OnBorder(host->GetFocused(), FocusRight));
    EXPECT_EQ(LabelledList::Label(host->GetFocused()), "i19");  // still on Tile10
    // One entry for each of the 15 tiles: the new items were added and those that left, such as
    // i3, were removed.
    EXPECT_EQ(list->GetFocusContainer()->GetSize(), 15);
    EXPECT_EQ(list->GetFocusContainer()->FindFocusable(list->Made("i3")), -1);

    // Without the fixed block the selection follows the focus.
    ASSERT_TRUE(list->FocusItem(Column().GetFocusable(8)));
    EXPECT_EQ(list->m_Selection, 8);
    EXPECT_EQ(Column().GetFirst(), 9);
    // A focusable of no tile says nothing.
    Column().OnItemFocused(nullptr, MakeFocusable("stranger", 0, 0));
    EXPECT_EQ(list->m_Selection, 8);
}

TEST_F(ListCtrlColumnStrategyTest, WithAFixedBlockAFocusOutsideItScrollsInstead) {
    ColumnOptions options;
    // Two rows and four columns plus the leading one make 10 tiles. A focus is judged by its
    // block, position / 2: above the fixed block scrolls forward, below it scrolls back, and in it
    // only the selection moves.
    options.rows = 2;  // moving by columns: two items a step
    options.fixedBlock = 1;
    Show(options, Items(20), 0);
    // Positions: Tile-2, Tile-1 (block 0), Tile0, Tile1 (block 1), Tile2 ...
    ASSERT_EQ(Column().GetMoveCount(), 2);
    ASSERT_TRUE(list->FocusItem(list->Made("i2")));  // position 4, block 2
    EXPECT_EQ(Column().GetFirst(), 2);
    EXPECT_EQ(list->m_Selection, 2);
    // With first 2, i3 is at position 3 - 2 + 2 = 3, and 3 / 2 = 1 is the fixed block.
    ASSERT_TRUE(list->FocusItem(list->Made("i3")));  // now in block 1: the selection moves
    EXPECT_EQ(Column().GetFirst(), 2);
    EXPECT_EQ(list->m_Selection, 3);
    // Position 0 - 2 + 2 = 0, so block 0, which lies before the fixed one.
    ASSERT_TRUE(list->FocusItem(list->Made("i0")));  // block 0: back
    EXPECT_EQ(Column().GetFirst(), 0);
    EXPECT_EQ(list->m_Selection, 0);
    // At the end nothing scrolls on: the selection moves.
    list->GetFunctor("SetSelectedByIndexWithoutAnimation:19")();
    // The limit is 20 + 2 x 2 - 10 - 1 = 13, rounded down to a multiple of 2.
    ASSERT_EQ(Column().GetFirst(), 12);  // Tile0 .. Tile7: 12 .. 19
    ASSERT_TRUE(list->FocusItem(list->Made("i17")));  // position 7, block 3
    EXPECT_EQ(Column().GetFirst(), 12);
    EXPECT_EQ(list->m_Selection, 17);
}

TEST_F(ListCtrlColumnStrategyTest, ANestedListsTileHoldsItsComponent) {
    shared_ptr<data_provider::ElementsArray> items = Items(30);
    // One item made from the "nested" template takes the place of i8, so exactly one tile contains
    // a list of its own.
    items->m_Elements[8] = Items(1, {}, "nested")->m_Elements[0];
    Show(ColumnOptions(), items, 0);
    ListCtrlComponent& component = *list->m_Component;
    const std::vector<shared_ptr<ListCtrlColumnStrategy::ItemHolder>>& holders = Column().GetHolders();
    // Holders are indexed by position, so item 8 is at 8 + 3 = 11 and the plain item 7 at 10.
    auto* holder = dynamic_cast<ComponentItemHolder*>(holders.at(11).get());  // Tile8
    ASSERT_TRUE(holder);
    EXPECT_TRUE(dynamic_cast<FocusableItemHolder*>(holders.at(10).get()));
    const shared_ptr<Component> inner = holder->m_Component;
    ASSERT_TRUE(dynamic_cast<ListCtrlComponent*>(inner.get()));
    // Reads the component's children anew at each call and counts how often the nested list's
    // component is among them.
    const auto registered = [&component, &inner] {
        const auto& children = component.GetComponents();
        return std::count(children.begin(), children.end(), inner);
    };
    EXPECT_TRUE(list->OnBorder(nullptr, FocusRight));  // registers the holders again
    // i8 is still shown after this step, so its component is registered a second time and must
    // still be listed only once.
    EXPECT_EQ(registered(), 1);
    // A focusable of the nested list is the tile's.
    const shared_ptr<TestFocusable> deep = MakeFocusable("deep", 0, 0);
    // Added straight to the nested list's container. GetIndex has to search the holder's component
    // to find it, and answers with the index of the outer item.
    inner->m_FocusContainer->Add(deep);
    int32_t index = -1;
    ASSERT_TRUE(Column().GetIndex(deep, index));
    EXPECT_EQ(index, 8);
    // Scrolled out, it leaves the list component.
    for (int step = 0; step < 3; ++step) EXPECT_TRUE(list->OnBorder(nullptr, FocusRight));
    // First is 12, so the window starts at 9 and item 8 has just gone. One step less would still
    // show it, from 6 on.
    EXPECT_EQ(Column().GetFirst(), 12);
    EXPECT_EQ(registered(), 0);
    EXPECT_FALSE(Column().GetIndex(deep, index));

    // Refreshed past the data, the tile keeps nothing of the nested list.
    Show(ColumnOptions(), items, 0);
    // Held by a shared pointer, so the component still exists when its absence from the children
    // is checked below.
    const shared_ptr<Component> again = dynamic_cast<ComponentItemHolder&>(*Column().GetHolders().at(11)).m_Component;
    // The content is shortened in place, without telling the list. Index 8 is now past the data,
    // and the refresh has to notice it.
    items->m_Elements.resize(8);
    Column().Refresh({8, 8});
    EXPECT_EQ(Contents().at(11), "-");
    EXPECT_FALSE(Column().GetHolders().at(11)->GetFocusable());
    // Taken from the current list: "component" and "registered" above belong to the list that the
    // second Show replaced.
    const auto& children = list->m_Component->GetComponents();
    EXPECT_EQ(std::count(children.begin(), children.end(), again), 0);
}

TEST_F(ListCtrlColumnStrategyTest, RefreshRegeneratesTheRangeAndKeepsTheFocusOnItsTile) {
    Show(ColumnOptions(), Items(30), 7);
    // Keeping the old focusable alive means that a new one cannot get the same address, so the
    // comparison below is meaningful.
    const shared_ptr<Focusable> old = Column().GetFocusable(9);
    ASSERT_TRUE(list->FocusItem(old));
    const std::vector<const BaseSGElement*> before = Elements();
    Column().Refresh({9, 10});
    const std::vector<const BaseSGElement*> after = Elements();
    // Items 9 and 10 sit at positions 6 and 7, since 9 - 6 + 3 = 6. Only these two may have a new
    // element.
    for (size_t p = 0; p < after.size(); ++p)
        EXPECT_EQ(after[p] == before[p], p != 6 && p != 7) << p;
    EXPECT_EQ(Contents(), Ids(3, 17));
    EXPECT_NE(Column().GetFocusable(9), old);
    EXPECT_EQ(host->GetFocused(), Column().GetFocusable(9));
    EXPECT_EQ(list->GetFocusContainer()->FindFocusable(old), -1);
    // Still 15: the new focusables replace the old ones and are not added next to them.
    EXPECT_EQ(list->GetFocusContainer()->GetSize(), 15);
}

// ---- Move data ----

TEST(ColumnItemsMoveDS, AnswersTheDeltasRotationsAndPositions) {
    // Builds a rotation about one axis from the two axes that follow it in cyclic order. For axis
    // 2 these are 0 and 1, so m[0] and m[5] get the cosine, m[1] the sine and m[4] its negative.
    // The signs fit a matrix with its translation in the elements 12 to 14, and swapping them
    // would turn the expected 0.5 into -0.5.
    const auto rotation = [](int axis, float angle) {
        TMatrix4<float> m = TMatrix4<float>::Identity();
        const float c = std::cos(angle);
        const float s = std::sin(angle);
        const int a = (axis + 1) % 3;
        const int b = (axis + 2) % 3;
        m[a * 4 + a] = c;
        m[a * 4 + b] = s;
        m[b * 4 + a] = -s;
        m[b * 4 + b] = c;
        return m;
    };
    struct Case {
        int axis;
        const char* name;
    };
    // Each rotation must show up under its own name and read as zero under the other two.
    for (const Case& c : {Case{0, "DeltaRotationX"}, Case{1, "DeltaRotationY"}, Case{2, "DeltaRotationZ"}}) {
        ColumnItemsMoveDS move;
        move.m_Delta = rotation(c.axis, 0.5f);
        for (const char* name : {"DeltaRotationX", "DeltaRotationY", "DeltaRotationZ"})
            EXPECT_NEAR(move.DataSource::GetReal(name), std::string(name) == c.name ? 0.5f : 0.0f, 1e-6f) << name;
    }

    ColumnItemsMoveDS move;
    move.m_Direction = -1.0f;
    move.m_Delta[12] = 1.0f;
    move.m_Delta[13] = 2.0f;
    move.m_Delta[14] = 3.0f;
    // Different numbers in the two matrices tell the sources apart: "DeltaPos" reads m_Delta,
    // while "InPos" and "OutPos" read m_Copy, the latter negated.
    move.m_Copy[12] = 4.0f;
    move.m_Copy[13] = 5.0f;
    EXPECT_FLOAT_EQ(move.DataSource::GetReal("Direction"), -1.0f);
    Vec value;
    ASSERT_TRUE(move.GetVec3("DeltaPos", value));
    EXPECT_EQ(value, (Vec{1, 2, 3}));
    ASSERT_TRUE(move.GetVec3("InPos", value));
    EXPECT_EQ(value, (Vec{4, 5, 0}));
    ASSERT_TRUE(move.GetVec3("OutPos", value));
    EXPECT_EQ(value, (Vec{-4, -5, -0.0f}));
    // Each name answers for one type only: "Direction" is no vector and "DeltaPos" no real. The
    // match is exact, so "direction" is unknown.
    EXPECT_FALSE(move.GetVec3("Direction", value));
    float real = 0.0f;
    EXPECT_FALSE(move.GetReal("DeltaPos", real));
    EXPECT_FALSE(move.GetReal("direction", real));

    // Only a tile with exactly one child that holds the transform is recorded.
    move.m_TransformName = "T";
    // Record is called four times: with no child, with a child lacking the transform, with the
    // transform in place, and with a second child added. Only the third call may leave an entry.
    const shared_ptr<Group> tile = Group::Create();
    move.Record(move.m_Moves, tile, nullptr);
    const shared_ptr<Group> child = Group::Create();
    tile->AddChild(child);
    move.Record(move.m_Moves, tile, nullptr);
    shared_ptr<Transform> transform(new Transform);
    transform->m_Name = "T";
    // Marks the world matrix, so the check at the end proves that the recorded matrix is a copy of
    // this one.
    transform->m_World[12] = 7.0f;
    child->AddChild(transform);
    move.Record(move.m_Moves, tile, nullptr);
    tile->AddChild(Group::Create());
    move.Record(move.m_Moves, tile, nullptr);
    ASSERT_EQ(move.m_Moves.size(), 1u);
    EXPECT_EQ(move.m_Moves[0].element, child);
    EXPECT_FLOAT_EQ(move.m_Moves[0].matrix[12], 7.0f);
}

}  // namespace
}  // namespace mirel::tm
