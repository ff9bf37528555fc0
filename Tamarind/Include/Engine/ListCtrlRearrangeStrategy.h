#pragma once
// tm::ListCtrlRearrangeStrategy: moves the selected item of a list to a
// neighbouring position while the list is in rearrange mode. The list makes a
// new one at every rebuild with items and asks it for functors after the
// content provider and the fill strategy.
//
//     shared_ptr<ListCtrlRearrangeStrategy> rearrange(new ListCtrlRearrangeStrategy(list));
//     Functor move = rearrange->GetFunctor("MoveRight");
//
// Main thread only.

#include "Core/Functor.h"
#include "Core/Referenced.h"
#include "Core/String.h"

namespace mirel::tm {

class ListCtrl;
class SceneDataProvider;

class ListCtrlRearrangeStrategy : public Referenced {
public:
    explicit ListCtrlRearrangeStrategy(ListCtrl* list) : m_List(list) {}
    ~ListCtrlRearrangeStrategy() override;
    ListCtrlRearrangeStrategy(const ListCtrlRearrangeStrategy&) = delete;
    ListCtrlRearrangeStrategy& operator=(const ListCtrlRearrangeStrategy&) = delete;

    WeakSelfHolder& GetWeakSelfHolder() const { return m_WeakSelf; }

    // The move functors; null for any other name.
    Functor GetFunctor(const TDesC8& name);
    // Plays the tiles' rearrange animators forward or back; jump sets them to their end.
    void ApplyAnimators(bool forward, bool jump);

    // The content provider while rearrange mode is on.
    shared_ptr<SceneDataProvider> m_Mode;
    ListCtrl* m_List;

private:
    mutable WeakSelfHolder m_WeakSelf;
};

}  // namespace mirel::tm
