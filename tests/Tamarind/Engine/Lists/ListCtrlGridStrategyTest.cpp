// The grid fill strategy inside a real list: its choice by the list, page
// counting and building, refused settings, borders and page turns with their
// focus, selection, transitions, neighbours, item moves, category headers,
// the pointer face and the page states of scrollable frames.

#include "DataProvider/AbsoluteDataProvider.h"
#include "DataProvider/ElementsArray.h"
#include "DataProvider/StockProviders.h"
#include "Engine/Lists/GuiListCtrl.h"
#include "Engine/Lists/ListCtrlGridStrategy.h"
#include "Engine/Lists/ListCtrlTransitionEffect.h"
#include "Engine/Templates/DataItemExtender.h"
#include "SceneGraph/AnimaTrack.h"
#include "SceneGraph/Animator.h"
#include "SceneGraph/ElementSearch.h"
#include "SceneGraph/Frame.h"
#include "SceneGraph/Group.h"
#include "SceneGraph/Layout.h"
#include "TestSupport/ListCtrlGridKit.h"
#include "TestSupport/LogCapture.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

namespace mirel::tm {
namespace {

class ListCtrlGridStrategyTest : public ListCtrlGridKit {};

// ---- Choice, counting, building ----

TEST_F(ListCtrlGridStrategyTest, TheListPicksTheGridForEveryStrategyButTheThreeExactNames) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"", true},     {"Grid", true},     {"raw", true},     {"Raw ", true},
        {"Raw", false}, {"Stretch", false}, {"Column", false},
    };
    for (const auto& [strategy, grid] : cases) {
        lists.clear();
        GridOptions options;
        options.settings = "Strategy=\"" + strategy + "\"";
        Show(options, Items(3));
        EXPECT_EQ(dynamic_cast<ListCtrlGridStratagy*>(list->m_FillStrategy.get()) != nullptr, grid) << strategy;
    }
}

TEST_F(ListCtrlGridStrategyTest, CountsPagesAndFillsTheLastPageOnlyWithItsItems) {
    Show(GridOptions(), Items(23));
    EXPECT_EQ(Grid().GetElementsPerPage(), 10);
    EXPECT_EQ(Bar().m_Length, 3);
    EXPECT_EQ(Bar().m_Pos, 0);
    EXPECT_EQ(TileFill(), std::vector<size_t>(10, 1));
    EXPECT_EQ(Shown(*list), (std::vector<std::string>{"Layer"}));
    EXPECT_EQ(Grid().GetVisibleRange(), (ListCtrlRange{0, 9}));

    EXPECT_TRUE(Grid().SetPage(2));
    EXPECT_EQ(Bar().m_Pos, 2);
    EXPECT_EQ(TileFill(), (std::vector<size_t>{1, 1, 1, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(Grid().GetVisibleRange(), (ListCtrlRange{20, 22}));
    EXPECT_EQ(Grid().GetPage().FirstIndex, 20);
    ASSERT_TRUE(Item(22));
    EXPECT_FALSE(Item(23));
    EXPECT_FALSE(Item(19));
    int32_t index = -1;
    EXPECT_TRUE(Grid().GetIndex(Item(21), index));
    EXPECT_EQ(index, 21);
    EXPECT_EQ(Grid().GetTile(21), Grid().GetPage().Tiles[1]);
    EXPECT_FALSE(Grid().GetTile(30));
    EXPECT_FALSE(Grid().SetPage(3));

    // "SetPage:<n>" is a functor of the list.
    const Functor setPage = list->GetFunctor("SetPage:1");
    ASSERT_TRUE(setPage);
    setPage();
    EXPECT_EQ(Bar().m_Pos, 1);
    EXPECT_FALSE(Grid().GetFunctor("SetPage:"));
}

TEST_F(ListCtrlGridStrategyTest, AnEmptyListHasNoPages) {
    Show(GridOptions(), Items(1));
    list->SetContent(Items(0), "", kListNoSelection);
    const shared_ptr<ListCtrlGridStratagy> grid = make_shared<ListCtrlGridStratagy>(list.get(), list->GetLayerData());
    grid->Build();
    EXPECT_EQ(Bar().m_Length, 0);
    EXPECT_EQ(Bar().m_Pos, 0);
    EXPECT_FALSE(grid->SetPage(0));
    ASSERT_EQ(grid->GetPage().Tiles.size(), 10u);
    for (const shared_ptr<Group>& tile : grid->GetPage().Tiles) EXPECT_TRUE(tile->m_Children.empty());
}

TEST_F(ListCtrlGridStrategyTest, ALayerSourceWithoutElementsPerPageIsTheDataSourcesError) {
    GridOptions options;
    options.layerSource = "<ListCtrlStretchProvider Name=\"Layer\"/>";
    try {
        Show(options, Items(3));
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "TMCHECKM: Int value not found: ElementsPerPage");
    }
}

TEST_F(ListCtrlGridStrategyTest, SettingsThatCannotMakePagesAreRefusedAndShowEmpty) {
    struct Case {
        const char* what;
        GridOptions options;
    };
    std::vector<Case> cases(3);
    cases[0] = {"no columns", GridOptions()};
    cases[0].options.columns = 0;
    cases[1] = {"no layer template", GridOptions()};
    cases[1].options.layerTemplate = false;
    cases[2] = {"no layer source", GridOptions()};
    cases[2].options.layerSource = "<EmptyProvider Name=\"Other\"/>";
    for (const Case& c : cases) {
        lists.clear();
        LogCapture log;
        Show(c.options, Items(5));
        std::vector<std::string> errors;
        for (const LogCapture::Entry& entry : log.Entries())
            if (entry.level == LogError) errors.push_back(entry.message);
        ASSERT_EQ(errors.size(), 1u) << c.what;
        EXPECT_EQ(errors[0].rfind("ListCtrlGridStratagy: cannot build pages: ", 0), 0u) << errors[0];
        EXPECT_EQ(Shown(*list), (std::vector<std::string>{"Empty"})) << c.what;
        // Nothing divides by the refused numbers afterwards.
        EXPECT_FALSE(Grid().SetPage(0));
        Grid().Select(3, 0, 0, 0);
        EXPECT_FALSE(Grid().OnBorder(nullptr, 1));
        EXPECT_FALSE(Grid().MoveItem(0, 3));
        EXPECT_EQ(Grid().GetVisibleRange(), (ListCtrlRange{0, -1}));
    }
}

// ---- Borders and focus ----

TEST_F(ListCtrlGridStrategyTest, BordersTurnPagesAndMoveTheFocus) {
    Show(GridOptions(), Items(23));
    ASSERT_TRUE(list->FocusItem(Item(9)));  // tile 9: right end of the lower row

    // In the scroll direction: the item nearest to the old one, one screen back.
    EXPECT_TRUE(list->OnBorder(host->GetFocused(), 1));
    EXPECT_EQ(Bar().m_Pos, 1);
    EXPECT_EQ(Focused(), "item15");
    EXPECT_EQ(list->m_Selection, 15);
    EXPECT_EQ(std::count(Called().begin(), Called().end(), "changed"), 1);

    // Before the first: back a page, the last item.
    EXPECT_TRUE(list->OnBorder(host->GetFocused(), 5));
    EXPECT_EQ(Bar().m_Pos, 0);
    EXPECT_EQ(Focused(), "item9");

    // After the last: forward a page, the first item.
    EXPECT_TRUE(list->OnBorder(host->GetFocused(), 4));
    EXPECT_EQ(Bar().m_Pos, 1);
    EXPECT_EQ(Focused(), "item10");

    // Against the scroll direction on page 0 nothing turns.
    EXPECT_TRUE(Grid().SetPage(0));
    EXPECT_FALSE(Grid().OnBorder(host->GetFocused(), 0));

    // On the last page the border goes to the list's own handler.
    EXPECT_TRUE(Grid().SetPage(2));
    EXPECT_FALSE(Grid().OnBorder(host->GetFocused(), 1));
    EXPECT_FALSE(Grid().OnBorder(host->GetFocused(), 4));
    EXPECT_TRUE(list->OnBorder(host->GetFocused(), 1));  // its "OnRight" script ran
    EXPECT_EQ(Called().back(), "right");
    EXPECT_EQ(Bar().m_Pos, 2);
}

// A column of five rows of real buttons, scrolling down. A turn picks the new
// page's button nearest to the old one a screen away, by global boxes that
// only a predraw pass gives: Up on a page's first row turns back to the
// previous page's last row, Down on its last row on to the next page's first.
// A column of five rows 20 apart (row r from y 20r to 20r + 10) of real
// buttons, scrolling down, laid out again over "area".
std::string ColumnXml() {
    std::string tiles;
    for (int row = 0; row < 5; ++row)
        tiles += "<Layout Name=\"Tile" + std::to_string(row) + "\" LocalBox=\"0 " + std::to_string(20 * row) +
                 " 0 100 " + std::to_string(20 * row + 10) + " 0\"/>";
    return "<Group Name=\"area\" DeclRef=\"2\"><Group Name=\"target\" DeclRef=\"1\"/></Group>"
           "<ListCtrl Name=\"column\" Scroll=\"down\" Relayout=\"2\"><Generator Target=\"1\"><Items>"
           "<Group Name=\"Layer\">" +
           tiles +
           "</Group><Group Name=\"Empty\"/><Group Name=\"Loading\"/>"
           "<Group Name=\"PlugItem\"/><Group Name=\"item\"><Frame Name=\"cell\" Control=\"button\" "
           "LocalBox=\"0 0 0 100 10 0\"/></Group></Items><DataSources><ListCtrlGridProvider Name=\"Layer\" "
           "Columns=\"1\" Rows=\"5\" Width=\"100\" Height=\"100\"/></DataSources></Generator></ListCtrl>";
}

TEST_F(ListCtrlGridStrategyTest, TurnsFocusTheNearestRowOfTheLaidOutPage) {
    Load(ColumnXml());
    Present(Items(12));
    list->Relayout(true);
    ASSERT_TRUE(list->FocusItem(Item(4)));

    EXPECT_TRUE(list->OnBorder(host->GetFocused(), 3));
    EXPECT_EQ(Bar().m_Pos, 1);
    EXPECT_EQ(host->GetFocused(), Item(5));
    EXPECT_EQ(list->m_Selection, 5);

    EXPECT_TRUE(list->OnBorder(host->GetFocused(), 2));
    EXPECT_EQ(Bar().m_Pos, 0);
    EXPECT_EQ(host->GetFocused(), Item(4));
    EXPECT_EQ(list->m_Selection, 4);
}

// Rows that come with the content, or made again by a refresh, are placed at
// once: a key pressed before the next frame seeks its neighbour by their
// global boxes. Up from a focusable below the list finds its last row.
TEST_F(ListCtrlGridStrategyTest, RowsThatComeArePlacedBeforeTheNextFrame) {
    Load(ColumnXml());
    list = make_shared<GridList>(*lists.at(0));
    Start(*list);
    const shared_ptr<Focusable> under(
        new TestFocusable("under", TBox3D<float>({0.0f, 110.0f, 0.0f}, {100.0f, 120.0f, 0.0f}), nullptr, true));
    const auto up = [&] { return list->m_Component->m_FocusMap->GetNeighbour(under, FocusUp); };
    list->SetContent(Items(12), "", 0);
    list->Rebuild(true);
    ASSERT_TRUE(Item(0));
    const TBox3D<float> placed = Item(0)->GetBox();
    EXPECT_EQ(placed.min.y, 0.0f);
    EXPECT_EQ(placed.max.y, 10.0f);
    EXPECT_EQ(up(), Item(4));

    const shared_ptr<Focusable> old = Item(4);
    Grid().Refresh({4, 4});
    ASSERT_NE(Item(4), old);
    EXPECT_EQ(Item(4)->GetBox().min.y, 80.0f);
    EXPECT_EQ(up(), Item(4));
}

TEST_F(ListCtrlGridStrategyTest, SelectOnTheCurrentPageOnlyMovesTheScrollPosition) {
    Show(GridOptions(), Items(23));
    const shared_ptr<BaseSGElement> layer = Grid().GetPage().Layer;
    list->m_Selection = 7;
    Grid().Select(7, 1, 0, 0);
    EXPECT_EQ(Grid().GetPage().Layer, layer);
    EXPECT_EQ(Bar().m_Pos, 0);
    EXPECT_FLOAT_EQ(Bar().m_PosX, 2.0f);
    EXPECT_FLOAT_EQ(Bar().m_PosY, 1.0f);

    // Another page turns; the turn focuses the first item (nothing was
    // focused), which becomes the selection the position shows.
    list->m_Selection = 13;
    Grid().Select(13, 1, 0, 0);
    EXPECT_NE(Grid().GetPage().Layer, layer);
    EXPECT_EQ(Bar().m_Pos, 1);
    EXPECT_EQ(Focused(), "item10");
    EXPECT_EQ(list->m_Selection, 10);
    EXPECT_FLOAT_EQ(Bar().m_PosX, 0.0f);
    EXPECT_FLOAT_EQ(Bar().m_PosY, 0.0f);

    // Focus on an item updates the selection and the position.
    ASSERT_TRUE(list->FocusItem(Item(16)));
    EXPECT_EQ(list->m_Selection, 16);
    EXPECT_FLOAT_EQ(Bar().m_PosX, 1.0f);
    EXPECT_FLOAT_EQ(Bar().m_PosY, 1.0f);
}

// ---- Transitions ----

TEST_F(ListCtrlGridStrategyTest, ATurnHoldsTheApplicationBusyUntilUpdateEndsIt) {
    Show(GridOptions(), Items(23));
    const shared_ptr<BaseSGElement> first = Grid().GetPage().Layer;
    ASSERT_TRUE(Grid().NextPage(false));
    ASSERT_TRUE(Grid().GetTransition());
    const shared_ptr<AnimaControl> control = Grid().GetTransition()->m_Control;
    EXPECT_FLOAT_EQ(control->TimeEnd, 0.5f);
    EXPECT_EQ(app.busy, 1);
    // Both layers are shown; the old one carries the turn's animator first.
    EXPECT_EQ(Shown(*list), (std::vector<std::string>{"Layer", "Layer"}));
    ASSERT_FALSE(static_cast<Group&>(*first).m_Children.empty());
    EXPECT_TRUE(dynamic_cast<Animator*>(static_cast<Group&>(*first).m_Children[0].get()));

    control->Time = 0.3f;
    EXPECT_TRUE(list->m_FillStrategy->Update(0.04f));
    EXPECT_TRUE(Grid().GetTransition());
    control->Time = 0.5f;
    EXPECT_TRUE(list->m_FillStrategy->Update(0.04f));
    EXPECT_FALSE(Grid().GetTransition());
    EXPECT_EQ(app.busy, 0);
    auto* target = dynamic_cast<Group*>(list->m_Generator->m_Target.lock().get());
    ASSERT_EQ(target->m_Children.size(), 1u);
    EXPECT_EQ(target->m_Children[0], Grid().GetPage().Layer);
}

TEST_F(ListCtrlGridStrategyTest, AReversedTurnContinuesFromTheRemainingTime) {
    Show(GridOptions(), Items(23));
    ASSERT_TRUE(Grid().NextPage(false));
    Grid().GetTransition()->m_Control->Time = 0.2f;
    ASSERT_TRUE(Grid().PreviousPage(false));
    ASSERT_TRUE(Grid().GetTransition());
    EXPECT_EQ(Grid().GetTransition()->m_Forward, 0);
    EXPECT_FLOAT_EQ(Grid().GetTransition()->m_Control->Time, 0.3f);
    EXPECT_EQ(app.busy, 1);

    // The same direction again starts from 0.
    Grid().GetTransition()->m_Control->Time = 0.1f;
    ASSERT_TRUE(Grid().NextPage(false));
    Grid().GetTransition()->m_Control->Time = 0.1f;
    ASSERT_TRUE(Grid().NextPage(false));
    EXPECT_FLOAT_EQ(Grid().GetTransition()->m_Control->Time, 0.0f);
}

TEST_F(ListCtrlGridStrategyTest, AMirroredHorizontalListTurnsTheOtherWay) {
    app.layoutFlags = 1;  // right to left
    Show(GridOptions(), Items(23));
    ASSERT_TRUE(list->m_RightToLeft);
    ASSERT_TRUE(Grid().NextPage(false));
    ASSERT_TRUE(Grid().GetTransition());
    EXPECT_EQ(Grid().GetTransition()->m_Forward, 0);
    EXPECT_EQ(Bar().m_Pos, 1);
}

TEST_F(ListCtrlGridStrategyTest, WithoutBothTemplatesATurnIsImmediate) {
    GridOptions options;
    options.animations = false;
    Show(options, Items(23));
    ASSERT_TRUE(Grid().NextPage(false));
    EXPECT_FALSE(Grid().GetTransition());
    EXPECT_EQ(app.busy, 0);
    EXPECT_EQ(Shown(*list), (std::vector<std::string>{"Layer"}));
}

TEST_F(ListCtrlGridStrategyTest, ReleasingTheFirstButtonDuringATurnPlaysItAtRateOne) {
    GridOptions options;
    options.scrollFrame = true;
    Show(options, Items(23));
    ListCtrlGridStratagy& grid = Grid();
    EXPECT_TRUE(grid.OnMouseUp({0.0f, 0.0f}, 1));  // no turn: nothing to speed up
    ASSERT_TRUE(grid.NextPage(false));
    const shared_ptr<AnimaControl> control = grid.GetTransition()->m_Control;
    control->PlayRate = 0.25f;
    EXPECT_TRUE(grid.OnMouseUp({0.0f, 0.0f}, 2));
    EXPECT_FLOAT_EQ(control->PlayRate, 0.25f);
    EXPECT_TRUE(grid.OnMouseUp({0.0f, 0.0f}, 1));
    EXPECT_FLOAT_EQ(control->PlayRate, 1.0f);

    // The page is a group holding the scroll frame, whose content holds the layer.
    const shared_ptr<Frame> frame = grid.GetScrollFrame();
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->m_ControlObject.get(), static_cast<IClickable*>(&grid));
    auto* page = dynamic_cast<Group*>(grid.GetPage().Layer.get());
    ASSERT_TRUE(page);
    ASSERT_EQ(page->m_Children.size(), 1u);
    EXPECT_EQ(page->m_Children[0], frame);
    ASSERT_TRUE(frame->m_Content);
    ASSERT_EQ(frame->m_Content->m_Children.size(), 1u);
    EXPECT_EQ(frame->m_Content->m_Children[0]->m_Name, "Layer");
    EXPECT_EQ(grid.GetPage().Tiles.size(), 10u);

    frame->GlobalBox = TBox3D<float>({10.0f, 20.0f, 0.0f}, {110.0f, 70.0f, 0.0f});
    LocalPoint local;
    EXPECT_TRUE(grid.GetLocalPoint({30.0f, 70.0f}, local));
    EXPECT_FLOAT_EQ(local.x, 20.0f);
    EXPECT_FLOAT_EQ(local.y, 50.0f);
    EXPECT_EQ(local.inside, 1);
    LocalPoint outside;
    EXPECT_FALSE(grid.GetLocalPoint({111.0f, 30.0f}, outside));
    EXPECT_EQ(outside.inside, 0);
    EXPECT_FLOAT_EQ(outside.x, 101.0f);
}

TEST_F(ListCtrlGridStrategyTest, RefreshRegeneratesOnlyTheTilesInTheRange) {
    Show(GridOptions(), Items(23));
    ASSERT_TRUE(Grid().SetPage(1));
    const ListCtrlGridStratagy::Page& page = Grid().GetPage();
    const shared_ptr<BaseSGElement> kept = page.Tiles[2]->m_Children.at(0);
    const shared_ptr<BaseSGElement> old = page.Tiles[3]->m_Children.at(0);
    const shared_ptr<Focusable> oldFocusable = Item(13);
    list->m_Selection = 13;

    Grid().Refresh({13, 13});
    ASSERT_EQ(page.Tiles[3]->m_Children.size(), 1u);
    EXPECT_NE(page.Tiles[3]->m_Children[0], old);
    EXPECT_EQ(page.Tiles[2]->m_Children, (Group::Children{kept}));
    ASSERT_TRUE(Item(13));
    EXPECT_NE(Item(13), oldFocusable);
    EXPECT_EQ(host->GetFocused(), Item(13));  // the selected item keeps the focus
    // The page's focusables are in the list's focus map again, the old one not.
    const shared_ptr<FocusContainer> container = list->GetFocusContainer();
    EXPECT_EQ(container->GetSize(), 10);
    EXPECT_LT(list->m_Component->m_FocusMap->FindFocusable(oldFocusable), 0);
    EXPECT_GE(list->m_Component->m_FocusMap->FindFocusable(Item(13)), 0);

    // With the focus outside the list (on another list's item) the new
    // selected item leaves it there.
    const shared_ptr<Focusable> elsewhere(
        new TestFocusable("elsewhere", TBox3D<float>({0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 0.0f}), nullptr, true));
    host->ResetFocus(elsewhere);
    Grid().Refresh({13, 13});
    EXPECT_EQ(host->GetFocused(), elsewhere);
}

// ---- Neighbours and moves ----

TEST_F(ListCtrlGridStrategyTest, NeighboursStopAtTheEndsOfTheList) {
    Show(GridOptions(), Items(23));
    struct Case {
        int32_t index;
        int32_t direction;
        int32_t expected;
    };
    const Case cases[] = {
        {0, 0, kListNoNeighbour}, {5, 0, 4},  {22, 1, kListNoNeighbour}, {21, 1, 22}, {3, 2, kListNoNeighbour},
        {7, 2, 2},  {17, 3, 22}, {18, 3, kListNoNeighbour}, {4, 7, kListNoNeighbour},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Grid().GetNeighbourIndex(c.index, FocusDirection(c.direction)), c.expected)
            << c.index << " " << c.direction;
}

TEST_F(ListCtrlGridStrategyTest, MovingWithinAPageRotatesTheTilesAndAcrossPagesTurns) {
    Show(GridOptions(), Items(23));
    const ListCtrlGridStratagy::Page& page = Grid().GetPage();
    std::vector<shared_ptr<BaseSGElement>> items;
    for (const shared_ptr<Group>& tile : page.Tiles) items.push_back(tile->m_Children.at(0));
    const std::vector<shared_ptr<Focusable>> focusables = {Item(1), Item(2), Item(3)};
    const shared_ptr<BaseSGElement> layer = page.Layer;

    EXPECT_FALSE(Grid().MoveItem(1, 3));
    EXPECT_EQ(Grid().GetPage().Layer, layer);
    EXPECT_EQ(page.Tiles[1]->m_Children, (Group::Children{items[2]}));
    EXPECT_EQ(page.Tiles[2]->m_Children, (Group::Children{items[3]}));
    EXPECT_EQ(page.Tiles[3]->m_Children, (Group::Children{items[1]}));
    EXPECT_EQ(Item(1), focusables[1]);
    EXPECT_EQ(Item(3), focusables[0]);

    EXPECT_FALSE(Grid().MoveItem(3, 1));  // back again
    for (int p = 0; p < 10; ++p) EXPECT_EQ(page.Tiles[size_t(p)]->m_Children, (Group::Children{items[size_t(p)]}));
    EXPECT_EQ(Item(1), focusables[0]);

    EXPECT_TRUE(Grid().MoveItem(3, 12));
    EXPECT_EQ(Bar().m_Pos, 1);
    EXPECT_NE(Grid().GetPage().Layer, layer);
}

// ---- Categories ----

TEST_F(ListCtrlGridStrategyTest, ACategoryRowThatContinuesHidesItsHeader) {
    const std::vector<std::string> same(10, "A");
    std::vector<std::string> two(5, "A");
    two.resize(10, "B");
    struct Case {
        std::vector<std::string> categories;
        float secondEnabled;
        size_t secondItems;
    };
    for (const Case& c : {Case{same, 0.0f, 0u}, Case{two, 1.0f, 1u}}) {
        lists.clear();
        GridOptions options;
        options.settings = "GenerateCategory=\"current\" CategoryId=\"Cat\"";
        Show(options, Items(10, c.categories));
        const std::vector<shared_ptr<Group>>& headers = Grid().GetPage().Categories;
        ASSERT_EQ(headers.size(), 2u);
        EXPECT_FLOAT_EQ(headers[0]->m_Enabled, 1.0f);
        EXPECT_EQ(headers[0]->m_Children.size(), 1u);
        EXPECT_FLOAT_EQ(headers[1]->m_Enabled, c.secondEnabled);
        EXPECT_EQ(headers[1]->m_Children.size(), c.secondItems);
    }
}

// ---- Page states ----

// A layer with a named vertical frame whose content is three times its
// height, a frame without a name and a frame that does not scroll.
GridOptions ScrollingLayer(bool save) {
    GridOptions options;
    options.settings = save ? "SavePageState=\"1\"" : "";
    options.animations = false;
    options.layerExtra =
        "<Frame Name=\"Scroller\" ScrollDirection=\"vertical\" LocalBox=\"0 0 0 100 50 0\">"
        "<Layout LocalBox=\"0 0 0 100 150 0\"/></Frame>"
        "<Frame ScrollDirection=\"vertical\"><Layout LocalBox=\"0 0 0 100 150 0\"/></Frame>"
        "<Frame Name=\"Fixed\"><Layout LocalBox=\"0 0 0 100 150 0\"/></Frame>";
    return options;
}

shared_ptr<Frame> Scroller(ListCtrlGridStratagy& grid) {
    return SGConvert<Frame>(FindElementByName(grid.GetPage().Layer, "Scroller"));
}

TEST_F(ListCtrlGridStrategyTest, ComingBackToAPageRestoresItsScrolledFrames) {
    Show(ScrollingLayer(true), Items(23));
    ASSERT_TRUE(Grid().SetPage(2));
    shared_ptr<Frame> frame = Scroller(Grid());
    ASSERT_TRUE(frame && frame->m_Content);
    frame->m_Content->LocalBox = TBox3D<float>({0.0f, -60.0f, 0.0f}, {100.0f, 90.0f, 0.0f});
    frame->m_ScrollPosition = {0.0f, 0.9f};

    ASSERT_TRUE(Grid().PreviousPage(false));
    ASSERT_EQ(Grid().GetPageStates().size(), 2u);  // pages 0 and 2 were left
    const std::vector<ListCtrlFrameState>& states = Grid().GetPageStates().at(2);
    ASSERT_EQ(states.size(), 1u);  // neither the nameless nor the fixed frame
    EXPECT_EQ(states[0].name, "Scroller");
    EXPECT_FLOAT_EQ(states[0].y, -60.0f);
    EXPECT_FLOAT_EQ(states[0].bottom, 90.0f);
    // Page 1 is shown as built.
    EXPECT_FLOAT_EQ(Scroller(Grid())->m_Content->LocalBox.min.y, 0.0f);

    ASSERT_TRUE(Grid().NextPage(false));
    frame = Scroller(Grid());
    ASSERT_TRUE(frame && frame->m_Content);
    EXPECT_FLOAT_EQ(frame->m_Content->LocalBox.min.y, -60.0f);
    EXPECT_FLOAT_EQ(frame->m_Content->LocalBox.max.y, 90.0f);
    EXPECT_FLOAT_EQ(frame->m_Content->LocalBox.max.x, 100.0f);
    EXPECT_FLOAT_EQ(frame->m_ScrollPosition.x, 0.0f);
    EXPECT_FLOAT_EQ(frame->m_ScrollPosition.y, -60.0f / (150.0f - 50.0f));

    // A rebuild forgets every page.
    EXPECT_EQ(Grid().GetPageStates().size(), 3u);
    Grid().Build();
    EXPECT_TRUE(Grid().GetPageStates().empty());
}

TEST_F(ListCtrlGridStrategyTest, WithoutSavePageStateNothingIsKept) {
    Show(ScrollingLayer(false), Items(23));
    ASSERT_TRUE(Grid().SetPage(2));
    Scroller(Grid())->m_Content->LocalBox = TBox3D<float>({0.0f, -60.0f, 0.0f}, {100.0f, 90.0f, 0.0f});
    ASSERT_TRUE(Grid().PreviousPage(false));
    ASSERT_TRUE(Grid().NextPage(false));
    EXPECT_TRUE(Grid().GetPageStates().empty());
    EXPECT_FLOAT_EQ(Scroller(Grid())->m_Content->LocalBox.min.y, 0.0f);
}

}  // namespace
}  // namespace mirel::tm
