// The centric fill strategy inside a real list: its tile collection, which
// tiles a content keeps, moves with and without animations (what shifts and
// what is generated again, the busy count), the focus functors, the border
// before the first item and refreshes.

#include "DataProvider/StockProviders.h"
#include "Engine/Lists/GuiListCtrl.h"
#include "Engine/Lists/ListCtrlCentricStrategy.h"
#include "Engine/Lists/ListCtrlCentricTiles.h"
#include "Engine/Lists/ListCtrlTransitionEffect.h"
#include "SceneGraph/AnimaTrack.h"
#include "SceneGraph/Animator.h"
#include "SceneGraph/ElementSearch.h"
#include "SceneGraph/Frame.h"
#include "SceneGraph/Group.h"
#include "SceneGraph/Transform.h"
#include "TestSupport/ListCtrlKit.h"
#include "TestSupport/LogCapture.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace mirel::tm {
namespace {

// Copies by pointer and length, as the view need not end in a zero.
std::string S(const TDesC8& text) { return std::string(text.Ptr(), size_t(text.Length())); }

const std::vector<int> kFiveTiles = {-2, -1, 0, 1, 2};

// The defaults give five tiles with Tile0 in the middle and all three transitions, so a test sets
// just what it varies.
struct CentricOptions {
    std::string settings;             // further list attributes
    std::vector<int> tiles = kFiveTiles;
    bool animations = true;
};

// A centric list whose layer holds transforms "Tile<n>" 100 units apart and
// whose items carry a "LocalTransform"; each transition animates "Enabled"
// over 0.5 s (the move animates the item's "LocalTransform").
std::string CentricXml(const CentricOptions& options) {
    // The translation stands in the fourth row of the matrix, so n times 100 is element 12: Tile-2
    // lies at x = -200. The animated move test reads the same element back.
    std::string layer = "<Group Name=\"Layer\">";
    for (const int n : options.tiles)
        layer += "<Transform Name=\"Tile" + std::to_string(n) + "\" Local=\"1 0 0 0 0 1 0 0 0 0 1 0 " +
                 std::to_string(100 * n) + " 0 0 1\"/>";
    layer += "</Group>";
    std::string animations;
    if (options.animations) {
        // A track with a Target attribute animates the named part of an item. The in and out
        // tracks have none and so animate the element they are applied to.
        const auto track = [](const char* name, const char* target) {
            return std::string("<Animation Name=\"") + name + "\"><Track " + target +
                   "Member=\"Enabled\"><Key Time=\"0\" Value=\"0\"/><Key Time=\"0.5\" Value=\"1\"/></Track></Animation>";
        };
        animations = "<Animations>" + track("TransitionMove", "Target=\"LocalTransform\" ") +
                     track("TransitionIn", "") + track("TransitionOut", "") + "</Animations>";
    }
    // The target group carries DeclRef 1 and the generator refers to it by that number, so the
    // group stands outside and before the list.
    return "<Group Name=\"target\" DeclRef=\"1\"/><ListCtrl Name=\"centric\" SelectedItemInCenter=\"1\" "
           "Relayout=\"1\" " +
           options.settings + "><Generator Target=\"1\"><Items>" + layer +
           "<Group Name=\"Empty\"/><Group Name=\"Loading\"/><Group Name=\"PlugItem\"/>"
           "<Group Name=\"item\"><Transform Name=\"LocalTransform\"/></Group></Items>"
           "<DataSources><ListCtrlCentricProvider Name=\"Layer\"/></DataSources>" +
           animations + "</Generator>" + kListScripts + "</ListCtrl>";
}

class ListCtrlCentricStrategyTest : public ListCtrlKit {
protected:
    // Sets the centric creator from the saved ones before a list is loaded. Centric() below relies
    // on getting a ListCtrlCentricStrategy.
    ListCtrlCentricStrategyTest() { GetListCtrlStrategyCreators().centric = saved.centric; }

    // May be called several times in one test. Clearing `lists` first makes index 0 the list just
    // loaded, and the content has to be set before Rebuild so that the tiles are filled from it.
    void Show(const CentricOptions& options, int count, int32_t selection) {
        lists.clear();
        Load(CentricXml(options));
        list = make_shared<LabelledList>(*lists.at(0));
        Start(*list);
        list->SetContent(Items(count), "", selection);
        list->Rebuild(false);
        list->Relayout(true);  // the tiles' global places
    }
    // Throws if the list uses another strategy. The reference belongs to the current list, so
    // fetch it again after Show or Rebuild.
    ListCtrlCentricStrategy& Centric() { return dynamic_cast<ListCtrlCentricStrategy&>(*list->m_FillStrategy); }
    // The generator holds its target weakly. The temporary lock ends with this call, so the
    // reference stays usable through whoever else owns the group.
    Group& Target() { return dynamic_cast<Group&>(*list->m_Generator->m_Target.lock()); }
    std::vector<std::string> TileNames() {
        std::vector<std::string> names;
        for (const shared_ptr<Group>& tile : Centric().GetTiles().Tiles()) names.push_back(S(tile->m_Name));
        return names;
    }
    // The element each kept tile shows.
    std::vector<const BaseSGElement*> Elements() {
        std::vector<const BaseSGElement*> elements;
        // A tile without exactly one child gives null, which keeps the positions in line with the
        // tiles. The pointers serve to tell elements apart, not to read them.
        for (const shared_ptr<Group>& tile : Centric().GetTiles().Tiles())
            elements.push_back(tile->m_Children.size() == 1 ? tile->m_Children[0].get() : nullptr);
        return elements;
    }
    // The id each kept tile shows, "-" for an empty tile.
    std::vector<std::string> Contents() { return list->Contents(Centric().GetTiles().Tiles()); }
    shared_ptr<Focusable> Made(const std::string& id) { return list->Made(id); }
    static std::string Label(const shared_ptr<Focusable>& focusable) { return LabelledList::Label(focusable); }

    shared_ptr<LabelledList> list;
};

// ---- Tiles ----

TEST(ListCtrlCentricTiles, CollectsAroundTileZeroUpToTheFirstGap) {
    // The search runs outwards from Tile0 and stops at the first miss on each side, so Tile-3 and
    // Tile3 stay out although they exist.
    shared_ptr<Group> layer = Group::Create();
    for (const char* name : {"Tile-3", "Tile-1", "Tile0", "Tile1", "Tile3"}) {
        shared_ptr<Group> tile = Group::Create();
        tile->m_Name = name;
        layer->AddChild(tile);
    }
    shared_ptr<Frame> notAGroup(new Frame);
    notAGroup->m_Name = "Tile2";
    layer->AddChild(notAGroup);

    ListCtrlCentricTiles tiles;
    tiles.Collect(layer);
    ASSERT_EQ(tiles.Size(), 3);  // -2 is missing, 2 is no group
    // The offset is the position of Tile0 among the collected tiles: one tile stands to its left.
    EXPECT_EQ(tiles.Offset(), 1);
    EXPECT_EQ(tiles.Tile(0)->m_Name, "Tile-1");
    EXPECT_EQ(tiles.Tile(2)->m_Name, "Tile1");
    // Positions past either end answer null, so callers can ask without checking the range first.
    EXPECT_FALSE(tiles.Tile(3));
    EXPECT_FALSE(tiles.Tile(-1));

    tiles.Keep(1, 5);  // clamped to the two there are
    ASSERT_EQ(tiles.Size(), 2);
    // Dropping Tile-1 makes Tile0 the first, and the offset moves along from 1 to 0.
    EXPECT_EQ(tiles.Offset(), 0);
    EXPECT_EQ(tiles.Tile(0)->m_Name, "Tile0");

    // Collecting from no layer also throws away what an earlier call had found.
    tiles.Collect(nullptr);
    EXPECT_EQ(tiles.Size(), 0);
    EXPECT_EQ(tiles.Offset(), 0);
}

TEST_F(ListCtrlCentricStrategyTest, TheContentKeepsTheTilesItNeedsWithTheSelectionOnTileZero) {
    // `kept` and `contents` run in parallel, left to right. In these rows `length` equals the
    // count divided by the layer's tiles, rounded up: 12 items on 5 tiles give 3, 10 give 2.
    struct Case {
        const char* what;
        std::vector<int> tiles;
        std::string settings;
        int count;
        int32_t selection;
        std::vector<std::string> kept;
        std::vector<std::string> contents;
        int32_t length;
    };
    const std::vector<std::string> middle = {"Tile-1", "Tile0", "Tile1"};
    const std::vector<std::string> all = {"Tile-2", "Tile-1", "Tile0", "Tile1", "Tile2"};
    // The selection is fixed to Tile0 and its neighbours fill the tiles around it. Selecting i0 of
    // three leaves Tile-1 empty, and index 40 of 12 is taken as 11. A cycled list fills the gap
    // from the other end, i9 before i0, but not with two items, where one would have to appear
    // twice.
    const Case cases[] = {
        {"three items", kFiveTiles, "", 3, 1, middle, {"i0", "i1", "i2"}, 1},
        {"three from the first", kFiveTiles, "", 3, 0, middle, {"-", "i0", "i1"}, 1},
        {"one item", kFiveTiles, "", 1, 0, {"Tile0"}, {"i0"}, 1},
        {"two items", kFiveTiles, "", 2, 1, middle, {"i0", "i1", "-"}, 1},
        {"two items wrap as three", kFiveTiles, "CycledList=\"1\"", 2, 0, middle, {"-", "i0", "i1"}, 1},
        {"many", kFiveTiles, "Strategy=\"Column\"", 12, 5, all, {"i3", "i4", "i5", "i6", "i7"}, 3},
        {"beyond the end", kFiveTiles, "", 12, 40, all, {"i9", "i10", "i11", "-", "-"}, 3},
        {"cycled", kFiveTiles, "CycledList=\"1\"", 10, 1, all, {"i9", "i0", "i1", "i2", "i3"}, 2},
        {"two items on two tiles", {-1, 0}, "", 2, 0, {"Tile-1", "Tile0"}, {"-", "i0"}, 1},
        {"no tile before Tile0", {0, 1, 2, 3, 4}, "", 1, 0, {"Tile0"}, {"i0"}, 1},
        {"three without tiles before", {0, 1, 2, 3, 4}, "", 3, 0, {"Tile0", "Tile1", "Tile2"}, {"i0", "i1", "i2"}, 1},
    };
    for (const Case& c : cases) {
        CentricOptions options;
        options.tiles = c.tiles;
        options.settings = c.settings;
        Show(options, c.count, c.selection);
        // The "many" row also asks for the Column strategy, so it shows that SelectedItemInCenter
        // wins over the Strategy attribute.
        ASSERT_TRUE(dynamic_cast<ListCtrlCentricStrategy*>(list->m_FillStrategy.get())) << c.what;
        EXPECT_EQ(TileNames(), c.kept) << c.what;
        EXPECT_EQ(Contents(), c.contents) << c.what;
        // Counts the tiles of the layer, not those kept: a single item keeps Tile0 alone, but five
        // are still reported.
        EXPECT_EQ(Centric().GetTileCount(), int32_t(c.tiles.size())) << c.what;
        EXPECT_EQ(list->m_ScrollBar->m_Length, c.length) << c.what;
        // The selection sits on Tile0.
        const int32_t slot = Centric().GetCurrentPosition();
        EXPECT_EQ(TileNames().at(size_t(slot)), "Tile0") << c.what;
        // The index passed in does not pick the tile. With "three items", i0 is on show to the
        // left, yet asking for 0 gives i1, the selected item.
        EXPECT_EQ(Label(Centric().GetFocusable(0)), c.contents.at(size_t(slot))) << c.what;
        // The layer alone hangs under the target; an animator or leaving items would show up here
        // as further children.
        EXPECT_EQ(Target().m_Children, (Group::Children{Centric().GetLayer()})) << c.what;
    }
}

TEST_F(ListCtrlCentricStrategyTest, TilesAndIndicesAnswerAroundTheSelection) {
    Show(CentricOptions(), 12, 5);
    ListCtrlCentricStrategy& centric = Centric();
    // Selection 5 with two tiles on either side gives 3 to 7. An index maps to its distance from
    // 3, so 5 is on the third tile, Tile0.
    EXPECT_EQ(centric.GetVisibleRange(), (ListCtrlRange{3, 7}));
    EXPECT_EQ(S(centric.GetTile(5)->m_Name), "Tile0");
    EXPECT_EQ(S(centric.GetTile(3)->m_Name), "Tile-2");
    EXPECT_FALSE(centric.GetTile(8));
    int32_t index = -1;
    ASSERT_TRUE(centric.GetIndex(Made("i7"), index));
    EXPECT_EQ(index, 7);
    // A focusable that is on none of the tiles is refused, and the index is then not looked at.
    EXPECT_FALSE(centric.GetIndex(MakeFocusable("stranger", 0.0f, 0.0f), index));
}

// ---- Moves ----

TEST_F(ListCtrlCentricStrategyTest, AMoveShiftsTheKeptItemsAndGeneratesOnlyTheEnteringOnes) {
    struct Case {
        const char* what;
        std::string settings;
        int count;
        int32_t from;
        int32_t to;
        std::vector<std::string> contents;
        std::vector<int> shiftedFrom;  // per tile: the tile whose element it now shows, -1 generated
    };
    // Two steps forward put the element of tile 2 on tile 0 and leave the last two tiles to be
    // generated. A move of six exceeds the five tiles, so nothing is reused. In a ring of ten, 1
    // to 9 is two steps back, not eight forward, so the new items enter on the left.
    const Case cases[] = {
        {"two forward", "", 12, 5, 7, {"i5", "i6", "i7", "i8", "i9"}, {2, 3, 4, -1, -1}},
        {"one back", "", 12, 5, 4, {"i2", "i3", "i4", "i5", "i6"}, {-1, 0, 1, 2, 3}},
        {"further than the tiles", "", 12, 5, 11, {"i9", "i10", "i11", "-", "-"}, {-1, -1, -1, -1, -1}},
        {"the short way round", "CycledList=\"1\"", 10, 1, 9, {"i7", "i8", "i9", "i0", "i1"}, {-1, -1, 0, 1, 2}},
    };
    for (const Case& c : cases) {
        CentricOptions options;
        options.settings = c.settings;
        Show(options, c.count, c.from);
        const std::vector<const BaseSGElement*> before = Elements();
        const std::string call = "SetSelectedByIndexWithoutAnimation:" + std::to_string(c.to);
        // The part after the colon is the functor's argument, the index to select.
        list->GetFunctor(TDesC8(call.data(), int32_t(call.size())))();
        EXPECT_EQ(Contents(), c.contents) << c.what;
        const std::vector<const BaseSGElement*> after = Elements();
        for (size_t tile = 0; tile < after.size(); ++tile) {
            const int from = c.shiftedFrom[tile];
            // A generated element must be none of the earlier ones. An empty tile passes as well:
            // its null was not among them, as all five tiles were full before the move.
            if (from >= 0)
                EXPECT_EQ(after[tile], before[size_t(from)]) << c.what << " tile " << tile;
            else
                EXPECT_TRUE(std::find(before.begin(), before.end(), after[tile]) == before.end())
                    << c.what << " tile " << tile;
        }
        EXPECT_EQ(list->m_Selection, c.to) << c.what;
        EXPECT_EQ(Centric().GetCurrentIndex(), c.to) << c.what;
        EXPECT_EQ(Label(Centric().GetFocusable(c.to)), std::string("i").append(std::to_string(c.to))) << c.what;
        // Without animation nothing runs.
        EXPECT_FALSE(Centric().GetTransition()) << c.what;
        // The busy count would stay above zero if a transition had been started and left open.
        EXPECT_EQ(app.busy, 0) << c.what;
        EXPECT_EQ(Target().m_Children, (Group::Children{Centric().GetLayer()})) << c.what;
        // The focus map holds the shown items, the selected one first.
        const shared_ptr<FocusContainer> map = list->GetFocusContainer();
        // Empty tiles add nothing to the map: the move to the last item shows three items and
        // gives a size of 3.
        ASSERT_EQ(map->GetSize(), int32_t(std::count_if(c.contents.begin(), c.contents.end(),
                                                         [](const std::string& id) { return id != "-"; })))
            << c.what;
        EXPECT_EQ(Label(map->GetByIndex(0)), std::string("i").append(std::to_string(c.to))) << c.what;
    }
}

TEST_F(ListCtrlCentricStrategyTest, AnAnimatedMoveAnimatesLeavingShiftingAndEnteringItemsWhileBusy) {
    Show(CentricOptions(), 12, 5);
    const std::vector<const BaseSGElement*> before = Elements();
    // A move passes elements from tile to tile while the tile groups stay in place, so these
    // pointers are still right after it.
    const std::vector<shared_ptr<Group>> tiles = Centric().GetTiles().Tiles();
    list->GetFunctor("SetSelectedByIndex:7")();
    // The tiles hold their final content from the start; the animation just plays over it.
    EXPECT_EQ(Contents(), (std::vector<std::string>{"i5", "i6", "i7", "i8", "i9"}));

    ASSERT_TRUE(Centric().GetTransition());
    const shared_ptr<AnimaControl> control = Centric().GetTransition()->m_Control;
    EXPECT_EQ(Centric().GetTransition()->m_Forward, 1);
    // The end time comes from the last key of the templates, 0.5 s.
    EXPECT_FLOAT_EQ(control->TimeEnd, 0.5f);
    EXPECT_EQ(app.busy, 1);

    // The animator, the leaving items at their old places, then the layer.
    const Group::Children& shown = Target().m_Children;
    ASSERT_EQ(shown.size(), 3u);
    auto* animator = dynamic_cast<Animator*>(shown[0].get());
    auto* leaving = dynamic_cast<Transform*>(shown[1].get());
    ASSERT_TRUE(animator && leaving);
    EXPECT_EQ(shown[2], Centric().GetLayer());
    ASSERT_EQ(leaving->m_Children.size(), 2u);
    std::vector<const BaseSGElement*> expectedTargets;
    for (size_t k = 0; k < 2; ++k) {
        auto& holder = dynamic_cast<Transform&>(*leaving->m_Children[k]);
        // Element 12 is x: -200 for i3 and -100 for i4, where Tile-2 and Tile-1 had shown them.
        // The holder is needed because those tiles already show other items.
        EXPECT_FLOAT_EQ(holder.m_Local[12], -200.0f + 100.0f * float(k));
        ASSERT_EQ(holder.m_Children.size(), 1u);
        EXPECT_EQ(holder.m_Children[0].get(), before[k]);  // i3 and i4 leave
        // The out track names no target, so it works on the holder and not on the item inside.
        expectedTargets.push_back(&holder);
    }
    // Entering tiles animate themselves, shifted items their transform.
    expectedTargets.push_back(tiles[3].get());
    expectedTargets.push_back(tiles[4].get());
    // Tiles 0 to 2 now show i5, i6 and i7, shifted from the right. With two leaving and two
    // entering that makes seven animated targets.
    for (size_t tile = 0; tile < 3; ++tile)
        expectedTargets.push_back(FindElementByName(tiles[tile]->m_Children.at(0), "LocalTransform").get());
    std::vector<const BaseSGElement*> targets;
    for (const shared_ptr<IAnimatedVariable>& variable : animator->m_Variables)
        targets.push_back(variable->m_Target.get());
    // The order of the animator's variables is not part of the check, so both lists are sorted by
    // address before they are compared.
    std::sort(targets.begin(), targets.end());
    std::sort(expectedTargets.begin(), expectedTargets.end());
    EXPECT_EQ(targets, expectedTargets);

    // The same index again changes nothing and lets the animation run on.
    control->Time = 0.2f;
    list->GetFunctor("SetSelectedByIndex:7")();
    EXPECT_EQ(Centric().GetTransition()->m_Control, control);
    EXPECT_FLOAT_EQ(control->Time, 0.2f);
    EXPECT_EQ(Target().m_Children.size(), 3u);

    // A further move first ends the running one.
    list->GetFunctor("SetSelectedByIndex:8")();
    // The running control is taken to its end time, not dropped halfway, so its animated values
    // can reach their final state.
    EXPECT_FLOAT_EQ(control->Time, 0.5f);
    ASSERT_TRUE(Centric().GetTransition());
    EXPECT_NE(Centric().GetTransition()->m_Control, control);
    // Still 1: the ended move gave its count back before the new one took its own. Otherwise this
    // would be 2.
    EXPECT_EQ(app.busy, 1);

    const shared_ptr<AnimaControl> next = Centric().GetTransition()->m_Control;
    // The test sets the time itself. At 0.3 of 0.5 s Update leaves the transition alone; once the
    // time reaches the end, the next Update removes it and releases the busy count.
    next->Time = 0.3f;
    EXPECT_TRUE(list->m_FillStrategy->Update(0.04f));
    EXPECT_TRUE(Centric().GetTransition());
    next->Time = next->TimeEnd;
    EXPECT_TRUE(list->m_FillStrategy->Update(0.04f));
    EXPECT_FALSE(Centric().GetTransition());
    EXPECT_EQ(app.busy, 0);
}

TEST_F(ListCtrlCentricStrategyTest, WithoutTemplatesAMoveIsImmediate) {
    CentricOptions options;
    options.animations = false;
    Show(options, 12, 5);
    // This is the animated functor. Without an Animations block it has nothing to play, so it must
    // end in the same state as the variant without animation.
    list->GetFunctor("SetSelectedByIndex:3")();
    EXPECT_EQ(Contents(), (std::vector<std::string>{"i1", "i2", "i3", "i4", "i5"}));
    EXPECT_FALSE(Centric().GetTransition());
    EXPECT_EQ(app.busy, 0);
    EXPECT_EQ(Target().m_Children, (Group::Children{Centric().GetLayer()}));
}

// ---- Focus ----

TEST_F(ListCtrlCentricStrategyTest, TheSelectionFollowsTheFocusedTile) {
    Show(CentricOptions(), 12, 5);
    // Kept so that it can be told apart at the end from the focusable that has taken its place on
    // Tile0.
    const shared_ptr<Focusable> five = Centric().GetFocusable(5);
    ASSERT_TRUE(list->FocusItem(Made("i6")));  // on Tile1
    EXPECT_EQ(list->m_Selection, 6);
    EXPECT_EQ(Contents(), (std::vector<std::string>{"i4", "i5", "i6", "i7", "i8"}));
    EXPECT_EQ(Label(host->GetFocused()), "i6");
    // The focusable that was on Tile1 is the very one now on Tile0. Had the move generated i6
    // anew, the focus would have been lost with the old element.
    EXPECT_EQ(Centric().GetFocusable(6), host->GetFocused());  // it moved onto Tile0
    EXPECT_NE(five, host->GetFocused());
}

TEST_F(ListCtrlCentricStrategyTest, MoveLeftAndRightMoveTheListsFocusEvenWithoutTiles) {
    Show(CentricOptions(), 12, 5);
    ASSERT_TRUE(list->FocusItem(Centric().GetFocusable(5)));
    // The functor moves the focus, and the selection follows it, so i4 is on Tile0 when MoveRight
    // looks for a neighbour.
    list->GetFunctor("MoveLeft")();
    EXPECT_EQ(Label(host->GetFocused()), "i4");
    list->GetFunctor("MoveRight")();
    EXPECT_EQ(Label(host->GetFocused()), "i5");

    LogCapture log;
    CentricOptions options;
    // The layer itself is still there but empty, which gives a warning and a working strategy
    // without tiles.
    options.tiles = {};
    Show(options, 12, 5);
    EXPECT_TRUE(log.Contains("W: ListCtrlCentricStrategy: the layer holds no tile"));
    EXPECT_FALSE(Centric().GetFocusable(5));
    // An empty range is written with its end one below its start, here at the current index 5.
    EXPECT_EQ(Centric().GetVisibleRange(), (ListCtrlRange{5, 4}));
    const Functor left = list->GetFunctor("MoveLeft");
    ASSERT_TRUE(left);
    // Must be harmless without a focus, since a functor can be called at any time.
    left();  // nothing focused: nothing to move
    // Focusables of the list's focus map are reached all the same.
    const shared_ptr<TestFocusable> a = MakeFocusable("a", 0.0f, 0.0f);
    const shared_ptr<TestFocusable> b = MakeFocusable("b", 20.0f, 0.0f);
    // The two lie at x = 0 and x = 20, which makes a the left neighbour of b.
    list->GetFocusContainer()->Add(a);
    list->GetFocusContainer()->Add(b);
    host->SetFocus(b);
    left();
    EXPECT_EQ(Label(host->GetFocused()), "a");
    left();  // no left neighbour
    EXPECT_EQ(Label(host->GetFocused()), "a");
    // A move without tiles changes nothing.
    list->GetFunctor("SetSelectedByIndex:7")();
    // The index itself does move, from 5 to 7, although there is no tile to show it on.
    EXPECT_EQ(Centric().GetCurrentIndex(), 7);

    // The strategy of a rebuilt list no longer answers the old functor.
    host->SetFocus(b);
    list->Rebuild(false);
    left();
    EXPECT_EQ(Label(host->GetFocused()), "b");
}

TEST_F(ListCtrlCentricStrategyTest, BeforeTheFirstItemTheFocusGoesToTheTileLeftOfTileZero) {
    Show(CentricOptions(), 12, 5);
    ASSERT_TRUE(list->FocusItem(Centric().GetFocusable(5)));
    // Asked of the strategy directly, so the false is its own answer and not that of the list's
    // handler.
    EXPECT_FALSE(Centric().OnBorder(host->GetFocused(), 4));  // only before the first item
    // Border 5 is the one before the first item. The event goes through the list this time, and
    // its strategy moves the focus to Tile-1, which shows i4.
    EXPECT_TRUE(list->OnBorder(host->GetFocused(), 5));
    EXPECT_EQ(Label(host->GetFocused()), "i4");

    // On the first item the tile left of Tile0 is empty: the list's own handler decides.
    Show(CentricOptions(), 12, 0);
    // With i0 selected there is no item for Tile-1, so the strategy has nothing to focus and the
    // focus stays put.
    ASSERT_TRUE(list->FocusItem(Centric().GetFocusable(0)));
    EXPECT_FALSE(list->OnBorder(host->GetFocused(), 5));
    EXPECT_EQ(Label(host->GetFocused()), "i0");
}

TEST_F(ListCtrlCentricStrategyTest, RefreshRegeneratesTheRangeAndKeepsTheFocusOnTheSelectedTile) {
    Show(CentricOptions(), 12, 5);
    // This reference keeps the old focusable alive past the refresh, so that the focus map can be
    // searched for it below.
    const shared_ptr<Focusable> old = Centric().GetFocusable(5);
    ASSERT_TRUE(list->FocusItem(old));
    const std::vector<const BaseSGElement*> before = Elements();

    // The range is in item indices. With 3 on the first tile, index 5 is position 2, and the
    // elements next to it must stay the same objects.
    Centric().Refresh({5, 5});
    std::vector<const BaseSGElement*> after = Elements();
    EXPECT_EQ(after[1], before[1]);
    EXPECT_EQ(after[3], before[3]);
    EXPECT_NE(after[2], before[2]);
    EXPECT_EQ(Contents(), (std::vector<std::string>{"i3", "i4", "i5", "i6", "i7"}));
    EXPECT_NE(Centric().GetFocusable(5), old);
    // The focus was on the replaced element and has to be handed to its successor, or the list
    // would be left without a focus.
    EXPECT_EQ(host->GetFocused(), Centric().GetFocusable(5));
    EXPECT_EQ(list->m_Component->m_FocusMap->FindFocusable(old), -1);

    // Items 3 and 4 are on the first two tiles, away from the selection, so this refresh does not
    // touch the focused item.
    Centric().Refresh({3, 4});
    after = Elements();
    EXPECT_NE(after[0], before[0]);
    EXPECT_NE(after[1], before[1]);
    EXPECT_EQ(after[4], before[4]);
    EXPECT_EQ(Contents(), (std::vector<std::string>{"i3", "i4", "i5", "i6", "i7"}));
    // Replaced focusables leave the map as the new ones enter. Had the two old ones stayed, the
    // size would be 7.
    EXPECT_EQ(list->GetFocusContainer()->GetSize(), 5);
}

}  // namespace
}  // namespace mirel::tm
