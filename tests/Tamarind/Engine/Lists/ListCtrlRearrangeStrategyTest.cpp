// The rearrange strategy of a grid list (5 x 2 tiles a page, 23 items): its
// move functors, moves within and across pages, entering rearrange mode, and
// what it logs for tiles without usable animators.

#include "DataProvider/ElementsArray.h"
#include "Engine/Lists/ListCtrlRearrangeStrategy.h"
#include "Engine/Templates/Generator.h"
#include "SceneGraph/AnimaTrack.h"
#include "SceneGraph/AnimatedVariable.h"
#include "SceneGraph/Animator.h"
#include "SceneGraph/ElementSearch.h"
#include "SceneGraph/KeyFrameTracks.h"
#include "TestSupport/ListCtrlGridKit.h"
#include "TestSupport/LogCapture.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace mirel::tm {
namespace {

using data_provider::ElementsArray;

// An array that cannot move its elements.
class FixedArray final : public ElementsArray {
public:
    // Hands out no function at all, so a move over this array finds nothing to call and must leave
    // the list as it is, without a log line.
    ProviderFunction GetFunction(const TDesC8&) override { return nullptr; }
};

// How the item template's two rearrange animators are made.
enum class Animators { Full, None, NoVariables, NoTracks };

// Adds "RearrangeSelection" and "RearrangeOther" to the group: each with one
// variable on its Enabled and one track whose control runs 0 .. 0.5, starts
// at 0.25 and plays backwards, so that play, jump and untouched tell apart.
void AddRearrangeAnimators(Group& item, Animators kind) {
    // Neither animator is added, so a search by name in the tiles comes back without one.
    if (kind == Animators::None) return;
    for (const char* name : {"RearrangeSelection", "RearrangeOther"}) {
        shared_ptr<Animator> animator = Animator::Create();
        animator->m_Name = name;
        if (kind != Animators::NoVariables) {
            const shared_ptr<TAnimatedVariable<float>> variable =
                animator->AddVariable<float>(shared_ptr<BaseSGElement>(&item), CStringA("Enabled"));
            // NoTracks gets this far with a variable but skips the track, while NoVariables has
            // already skipped both. The three lacking kinds thus each stop the strategy at a
            // different check.
            if (kind == Animators::Full) {
                shared_ptr<AnimaControl> control = AnimaControl::Create();
                control->TimeEnd = 0.5f;
                control->Time = 0.25f;
                control->PlayRate = -1.0f;
                variable->AddTrack(shared_ptr<IAnimaTrack>(new AnimaTrack<float>(control)));
            }
        }
        item.AddChild(animator);
    }
}

// The control of the tile's animator of that name.
AnimaControl& Control(const shared_ptr<BaseSGElement>& tile, const char* name) {
    // Works for tiles made with Animators::Full: the calls of at(0) throw where the animator has
    // no variable or the variable no track.
    const shared_ptr<Animator> animator = SGConvert<Animator>(FindElementByName(tile, name));
    return *animator->m_Variables.at(0)->m_Tracks.at(0)->m_AnimaControl;
}

std::vector<std::string> Ids(const ElementsArray& items, size_t count) {
    std::vector<std::string> ids;
    for (size_t i = 0; i < count; ++i) ids.push_back(Str(items.m_Elements[i]->DataSource::GetStringId("Id")));
    return ids;
}

class ListCtrlRearrangeStrategyTest : public ListCtrlGridKit {
protected:
    // The animators go into the item template between loading and presenting, because the tiles
    // are made from that template. The 23 items are put into the caller's own array, which lets a
    // test look at the order after a move.
    void ShowRearrangeable(const shared_ptr<ElementsArray>& content, Animators kind = Animators::Full) {
        GridOptions options;
        options.animations = false;
        Load(GridXml(options));
        const Generator& generator = *lists.at(0)->m_Generator;
        AddRearrangeAnimators(dynamic_cast<Group&>(*Generator::FindItemTemplate("item", generator.m_Items)), kind);
        content->m_Elements = Items(23)->m_Elements;
        Present(content);
    }
    void Call(const char* functor) {
        const Functor f = list->GetFunctor(functor);
        // A failed assertion leaves just this helper, not the test that called it; the return
        // keeps the empty functor from being called.
        ASSERT_TRUE(f) << functor;
        f();
    }
    shared_ptr<BaseSGElement> TileItem(int32_t index) {
        return static_cast<Group&>(*Grid().GetTile(index)).m_Children.at(0);
    }

    shared_ptr<ElementsArray> items = ElementsArray::Create();
};

TEST_F(ListCtrlRearrangeStrategyTest, AMoveWithinThePageRotatesTheTilesAndSelectsTheTarget) {
    ShowRearrangeable(items);
    const shared_ptr<BaseSGElement> first = TileItem(1);
    const shared_ptr<BaseSGElement> second = TileItem(2);
    // Index 1 to 2 stays on page 0, where the item elements change tiles instead of being made
    // anew: the pointers taken above are found again with places swapped.
    list->m_Selection = 1;
    Call("MoveRight");
    EXPECT_EQ(Ids(*items, 4), (std::vector<std::string>{"i0", "i2", "i1", "i3"}));
    EXPECT_EQ(TileItem(1), second);
    EXPECT_EQ(TileItem(2), first);
    EXPECT_EQ(list->m_Selection, 2);
    EXPECT_FLOAT_EQ(Control(TileItem(2), "RearrangeSelection").Time, 0.25f);  // left as they were
    EXPECT_FLOAT_EQ(Control(TileItem(2), "RearrangeSelection").PlayRate, -1.0f);

    Call("MoveDown");  // 2 + Cols
    EXPECT_EQ(list->m_Selection, 7);
    EXPECT_EQ(TileItem(7), first);
    // The way back goes 7 to 2 and 2 to 1, undoing the two moves in reverse order, so the ids end
    // as they began.
    Call("MoveUp");
    Call("MoveLeft");
    EXPECT_EQ(list->m_Selection, 1);
    EXPECT_EQ(Ids(*items, 4), (std::vector<std::string>{"i0", "i1", "i2", "i3"}));
}

TEST_F(ListCtrlRearrangeStrategyTest, AMoveToAnotherPageTurnsItAndSetsEveryTileToItsEnd) {
    ShowRearrangeable(items);
    // Index 9 is the last of the 10 tiles on page 0, so one step right lands on index 10, the
    // first of page 1.
    list->m_Selection = 9;
    Call("MoveRight");
    EXPECT_EQ(Bar().m_Pos, 1);
    EXPECT_EQ(list->m_Selection, 10);
    EXPECT_EQ(Str(items->m_Elements[10]->DataSource::GetStringId("Id")), "i9");
    // Page 1 holds items 10 to 19. The selected tile uses one animator and the other nine tiles
    // the other; after a page turn each stands at its TimeEnd of 0.5 rather than playing towards
    // it.
    for (int32_t i = 10; i < 20; ++i) {
        SCOPED_TRACE(i);
        const AnimaControl& control = Control(TileItem(i), i == 10 ? "RearrangeSelection" : "RearrangeOther");
        EXPECT_FLOAT_EQ(control.Time, 0.5f);
        EXPECT_FLOAT_EQ(control.PlayRate, 1.0f);
    }
    EXPECT_FLOAT_EQ(Control(TileItem(10), "RearrangeOther").Time, 0.25f);
}

TEST_F(ListCtrlRearrangeStrategyTest, EnteringRearrangeModePlaysTheAnimatorsWithoutJumping) {
    ShowRearrangeable(items);
    list->m_Selection = 3;
    Call("EnableRearrangeMode");
    // The mode is kept as a pointer to the content being rearranged; leaving the mode clears it.
    EXPECT_EQ(list->m_RearrangeStrategy->m_Mode, list->m_Content);
    for (int32_t i = 0; i < 10; ++i) {
        SCOPED_TRACE(i);
        const AnimaControl& played = Control(TileItem(i), i == 3 ? "RearrangeSelection" : "RearrangeOther");
        // The rate turns to 1 while the time stays at 0.25, so the animation runs on from where it
        // stood. The tile's second animator keeps its rate of -1.
        EXPECT_FLOAT_EQ(played.PlayRate, 1.0f);
        EXPECT_FLOAT_EQ(played.Time, 0.25f);
        EXPECT_FLOAT_EQ(Control(TileItem(i), i == 3 ? "RearrangeOther" : "RearrangeSelection").PlayRate, -1.0f);
    }
    Call("DisableRearrangeMode");
    EXPECT_FALSE(list->m_RearrangeStrategy->m_Mode);
}

TEST_F(ListCtrlRearrangeStrategyTest, MovesThatCannotHappenChangeNothing) {
    struct Case {
        const char* what;
        shared_ptr<ElementsArray> content;
        int32_t selection;
        bool rebuildFirst;   // the functor was taken from the strategy a rebuild replaced
        const char* logged;  // or null
    };
    const Case cases[] = {
        {"left of the first", ElementsArray::Create(), 0, false,
         "W: ListCtrlRearrangeStrategy::DoMove: trying to move to invalid index"},
        {"right of the last", ElementsArray::Create(), 22, false,
         "W: ListCtrlRearrangeStrategy::DoMove: trying to move to invalid index"},
        {"content without MoveElement", make_shared<FixedArray>(), 5, false, nullptr},
        {"old strategy", ElementsArray::Create(), 5, true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Drops the list of the previous case, so that lists.at(0) in ShowRearrangeable is the
        // list of this one.
        lists.clear();
        ShowRearrangeable(c.content);
        list->m_Selection = c.selection;
        // Taken before the rebuild below, so in the last case it still belongs to the replaced
        // strategy. Of the selections used, 22 is the end of the 23 items and tries to go right;
        // the others go left.
        const Functor move = list->GetFunctor(c.selection == 22 ? "MoveRight" : "MoveLeft");
        ASSERT_TRUE(move);
        if (c.rebuildFirst) list->Rebuild(false);
        const std::vector<std::string> before = Ids(*c.content, 23);
        const shared_ptr<BaseSGElement> layer = Grid().GetPage().Layer;
        // Opened after the setup, so that it holds what the move itself logs and nothing from
        // loading or rebuilding.
        LogCapture log;
        move();
        EXPECT_EQ(Ids(*c.content, 23), before);
        EXPECT_EQ(list->m_Selection, c.selection);
        EXPECT_EQ(Grid().GetPage().Layer, layer);
        if (c.logged)
            EXPECT_TRUE(log.Contains(c.logged)) << log.Text();
        else
            EXPECT_TRUE(log.Entries().empty()) << log.Text();
    }
    EXPECT_FALSE(list->GetFunctor("MoveAround"));
}

TEST_F(ListCtrlRearrangeStrategyTest, TilesWithoutUsableAnimatorsAreLoggedAndSkipped) {
    const std::pair<Animators, const char*> cases[] = {
        {Animators::None, "connot find RearrangeSelection animator"},
        {Animators::NoVariables, "RearrangeSelection variables is empty"},
        {Animators::NoTracks, "RearrangeSelection variable tracks is empty"},
    };
    for (const auto& [kind, text] : cases) {
        SCOPED_TRACE(text);
        lists.clear();
        ShowRearrangeable(ElementsArray::Create(), kind);
        list->m_Selection = 0;
        LogCapture log;
        Call("EnableRearrangeMode");
        const std::string line = std::string("W: ListCtrlRearrangeStrategy::ApplySelectionAnimator: ") + text;
        // Ten tiles give ten equal lines naming RearrangeSelection, though nine of them are not
        // selected: the strategy checks that animator on each tile, and a missing RearrangeOther
        // adds no line of its own.
        ASSERT_EQ(log.Entries().size(), 10u) << log.Text();  // one per tile in view
        for (const LogCapture::Entry& entry : log.Entries()) EXPECT_EQ("W: " + entry.message, line);
    }
}

}  // namespace
}  // namespace mirel::tm
