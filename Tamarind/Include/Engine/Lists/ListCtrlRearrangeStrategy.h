#pragma once
// tm::ListCtrlRearrangeStrategy: moves the selected item of a list to a
// neighbouring position while the list is in rearrange mode. The list makes a
// new one at every rebuild with items and asks it for functors after the
// content provider and the fill strategy. A move asks the data strategy to
// move the element (the content's "MoveElement"), lets the fill strategy move
// the tiles, selects the target and, when the page turned, sets the tiles'
// rearrange animators ("RearrangeSelection" on the selected tile,
// "RearrangeOther" on the others) to their end.
//
//     tm::shared_ptr<tm::ListCtrlRearrangeStrategy> rearrange(new tm::ListCtrlRearrangeStrategy(list));
//     tm::Functor move = rearrange->GetFunctor("MoveRight");
//
// Main thread only.

#include "Core/Functor.h"
#include "Core/Referenced.h"
#include "Core/String.h"

#include <cstdint>

namespace mirel::tm {

class BaseSGElement;
class ListCtrl;
class SceneDataProvider;

class ListCtrlRearrangeStrategy : public Referenced {
public:
    explicit ListCtrlRearrangeStrategy(ListCtrl* list) : m_List(list) {}
    ~ListCtrlRearrangeStrategy() override;
    ListCtrlRearrangeStrategy(const ListCtrlRearrangeStrategy&) = delete;
    ListCtrlRearrangeStrategy& operator=(const ListCtrlRearrangeStrategy&) = delete;

    WeakSelfHolder& GetWeakSelfHolder() const { return m_WeakSelf; }

    // "MoveRight", "MoveLeft", "MoveUp", "MoveDown", each holding the
    // strategy weakly; null for any other name.
    Functor GetFunctor(const TDesC8& name);
    // The selected item to its neighbour in that direction (Engine/Input/FocusMap.h numbers).
    void MoveRight();
    void MoveLeft();
    void MoveUp();
    void MoveDown();
    // Logs and ignores a missing index (kListNoNeighbour); otherwise moves
    // only when the data strategy moved the element.
    void DoMove(int32_t from, int32_t to);
    // Plays the rearrange animators of the tiles in view forward or back;
    // jump moves them to their end (forward) or beginning.
    void ApplyAnimators(bool forward, bool jump);

    // The content provider while rearrange mode is on.
    shared_ptr<SceneDataProvider> m_Mode;
    ListCtrl* m_List;

private:
    void Move(int32_t direction);
    void ApplyAnimator(const shared_ptr<BaseSGElement>& tile, const TDesC8& name, bool forward, bool jump);

    mutable WeakSelfHolder m_WeakSelf;
};

}  // namespace mirel::tm
