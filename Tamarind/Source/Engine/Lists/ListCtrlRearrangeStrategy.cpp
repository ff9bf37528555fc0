/*
 * Moves the selected item of a list to a neighbouring index and sets the tiles' rearrange
 * animations to match. A named command arrives through GetFunctor, and its direction is turned
 * into a target index by the list's fill strategy. The data strategy moves the element first, the
 * fill strategy follows with the tile, and the list's selection is then set to the new index. The
 * strategies and the selection belong to the list and are looked up again on each call.
 */
#include "Engine/Lists/ListCtrlRearrangeStrategy.h"

#include "Core/Logger.h"
#include "DataProvider/SceneDataProvider.h"
#include "Engine/Lists/GuiListCtrl.h"
#include "Engine/Lists/ListCtrlStrategy.h"
#include "SceneGraph/AnimaTrack.h"
#include "SceneGraph/AnimatedVariable.h"
#include "SceneGraph/Animator.h"
#include "SceneGraph/ElementSearch.h"

namespace mirel::tm {

ListCtrlRearrangeStrategy::~ListCtrlRearrangeStrategy() = default;

Functor ListCtrlRearrangeStrategy::GetFunctor(const TDesC8& name) {
    struct Row {
        const char* name;
        void (ListCtrlRearrangeStrategy::*move)();
    };
    static constexpr Row kMoves[] = {
        {"MoveRight", &ListCtrlRearrangeStrategy::MoveRight},
        {"MoveLeft", &ListCtrlRearrangeStrategy::MoveLeft},
        {"MoveUp", &ListCtrlRearrangeStrategy::MoveUp},
        {"MoveDown", &ListCtrlRearrangeStrategy::MoveDown},
    };
    // Length and text must both match, so a longer name that starts with "MoveUp" finds no row.
    // The functor holds the strategy weakly and does not keep it alive.
    for (const Row& row : kMoves)
        if (name.Length() == TDesC8(row.name).Length() && name == TDesC8(row.name))
            return MakeWeakMemberFunctor(weak_ptr<ListCtrlRearrangeStrategy>(this), row.move);
    // An unknown name gives an empty functor, not an error.
    return Functor();
}

void ListCtrlRearrangeStrategy::MoveRight() { Move(FocusRight); }
void ListCtrlRearrangeStrategy::MoveLeft() { Move(FocusLeft); }
void ListCtrlRearrangeStrategy::MoveUp() { Move(FocusUp); }
void ListCtrlRearrangeStrategy::MoveDown() { Move(FocusDown); }

void ListCtrlRearrangeStrategy::Move(int32_t direction) {
    ListCtrlFillStrategy* fill = m_List->m_FillStrategy.get();
    if (!fill) return;
    // Without a selection there is nothing to move (and no neighbour to ask for).
    const int32_t selected = m_List->m_Selection;
    if (selected == kListNoSelection) {
        DoMove(kListNoNeighbour, kListNoNeighbour);
        return;
    }
    DoMove(selected, fill->GetNeighbourIndex(selected, FocusDirection(direction)));
}

void ListCtrlRearrangeStrategy::DoMove(int32_t from, int32_t to) {
    if (from == kListNoNeighbour || to == kListNoNeighbour) {
        TMLOG(LogWarning, "ListCtrlRearrangeStrategy::DoMove: trying to move to invalid index");
        return;
    }
    ListCtrlDataStrategy* data = m_List->m_DataStrategy.get();
    ListCtrlFillStrategy* fill = m_List->m_FillStrategy.get();
    // When the data refuses the move, neither the tiles nor the selection change, so the three
    // stay in step.
    if (!data || !fill || !data->MoveElement(from, to)) return;
    const bool turned = fill->MoveItem(from, to);
    // Set before the animators run, because ApplyAnimators reads the selection to tell the moved
    // tile from the others.
    m_List->m_Selection = to;
    if (turned) ApplyAnimators(true, true);
}

void ListCtrlRearrangeStrategy::ApplyAnimators(bool forward, bool jump) {
    ListCtrlFillStrategy* fill = m_List->m_FillStrategy.get();
    if (!fill) return;
    const int32_t selected = m_List->m_Selection;
    const ListCtrlRange visible = fill->GetVisibleRange();
    // The 64-bit counter can pass a last index of INT32_MAX without overflowing. The selected tile
    // is left out here and gets its own animation below; indices without a tile are skipped.
    for (int64_t i = visible.first; i <= visible.last; ++i)
        if (i != selected)
            if (const shared_ptr<BaseSGElement> tile = fill->GetTile(int32_t(i)))
                ApplyAnimator(tile, "RearrangeOther", forward, jump);
    if (const shared_ptr<BaseSGElement> tile = fill->GetTile(selected))
        ApplyAnimator(tile, "RearrangeSelection", forward, jump);
}

void ListCtrlRearrangeStrategy::ApplyAnimator(const shared_ptr<BaseSGElement>& tile, const TDesC8& name, bool forward,
                                              bool jump) {
    // One text for both names.
    const shared_ptr<Animator> animator = SGConvert<Animator>(FindElementByName(tile, name));
    if (!animator) {
        TMLOG(LogWarning, "ListCtrlRearrangeStrategy::ApplySelectionAnimator: connot find RearrangeSelection animator");
        return;
    }
    if (animator->m_Variables.empty() || !animator->m_Variables.front()) {
        TMLOG(LogWarning, "ListCtrlRearrangeStrategy::ApplySelectionAnimator: RearrangeSelection variables is empty");
        return;
    }
    const IAnimatedVariable& variable = *animator->m_Variables.front();
    AnimaControl* control = variable.m_Tracks.empty() || !variable.m_Tracks.front()
                                ? nullptr
                                : variable.m_Tracks.front()->m_AnimaControl.get();
    if (!control) {
        TMLOG(LogWarning,
              "ListCtrlRearrangeStrategy::ApplySelectionAnimator: RearrangeSelection variable tracks is empty");
        return;
    }
    control->PlayRate = forward ? 1.0f : -1.0f;
    // A jump goes to the end that the play rate runs towards: TimeEnd at rate 1, TimeBegin at rate
    // -1. The animation is thus at its final state at once.
    if (jump) control->Time = forward ? control->TimeEnd : control->TimeBegin;
}

}  // namespace mirel::tm
