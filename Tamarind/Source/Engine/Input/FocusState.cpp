// The focus state of a menu and the order in which a change is told.

#include "Engine/Input/FocusState.h"

#include "Engine/Controls/Component.h"

#include <algorithm>

namespace mirel::tm {

// Follows GetParent from the given map to the outermost one, then reverses, so index 0 is the
// outermost map and the given map comes last. A null map gives an empty chain. Change relies on
// this order to compare two chains from the front.
std::vector<shared_ptr<IFocusMap>> FocusState::BuildMapChain(const shared_ptr<IFocusMap>& map) {
    std::vector<shared_ptr<IFocusMap>> chain;
    for (shared_ptr<IFocusMap> link = map; link; link = link->GetParent()) chain.push_back(link);
    std::reverse(chain.begin(), chain.end());
    return chain;
}

void FocusState::NotifyOwners(const std::vector<shared_ptr<IFocusMap>>& chain, size_t skip, bool on, bool reset) {
    for (size_t i = skip; i < chain.size(); ++i) {
        const shared_ptr<IFocusMapOwner> owner = chain[i]->GetOwner();
        if (!owner) continue;
        if (on)
            reset ? owner->OnResetFocusOn() : owner->OnFocusOn();
        else
            reset ? owner->OnResetFocusOff() : owner->OnFocusOff();
    }
}

void FocusState::SetFocus(const shared_ptr<Focusable>& focusable, const shared_ptr<IFocusMap>& map) {
    Change(focusable, map, false);
}

void FocusState::ResetFocus(const shared_ptr<Focusable>& focusable, const shared_ptr<IFocusMap>& map) {
    Change(focusable, map, true);
}

void FocusState::Change(const shared_ptr<Focusable>& focusable, const shared_ptr<IFocusMap>& map, bool reset) {
    // Everything told below is held here: a notification may change the focus again.
    const shared_ptr<Focusable> oldFocusable = m_Focused.lock();
    const shared_ptr<Focusable> newFocusable = focusable;
    // Without reset, the same focusable ends the call here, so a different map passed with it is
    // not stored. A reset goes on and tells the focusable off and on again.
    if (!reset && oldFocusable == newFocusable) return;
    const shared_ptr<IFocusMap> oldMap = m_FocusedMap.lock();
    // Stored before the first notification, so a handler that asks or changes the focus already
    // meets the new state.
    m_Focused = weak_ptr<Focusable>(newFocusable);
    m_FocusedMap = weak_ptr<IFocusMap>(map);

    const std::vector<shared_ptr<IFocusMap>> oldChain = BuildMapChain(oldMap);
    const std::vector<shared_ptr<IFocusMap>> newChain = BuildMapChain(map);
    // Counts the outer maps both chains share, whose owners hear nothing. Old A, B, C and new A,
    // B, D give 2: only C goes off and D on.
    size_t common = 0;
    while (common < oldChain.size() && common < newChain.size() && oldChain[common] == newChain[common]) ++common;

    if (oldFocusable) reset ? oldFocusable->OnResetFocusOff() : oldFocusable->OnFocusOff();
    NotifyOwners(oldChain, common, false, reset);
    if (!newFocusable) return;
    if (m_Listener && oldFocusable != newFocusable) m_Listener->OnFocusChanged(oldFocusable, newFocusable);
    NotifyOwners(newChain, common, true, reset);
    reset ? newFocusable->OnResetFocusOn() : newFocusable->OnFocusOn();
}

}  // namespace mirel::tm
