#pragma once
// tm::FocusState: the focused focusable of one menu and the map that holds it.
// A change is told in a fixed order: the old focusable, the owners of the
// maps the focus leaves (outermost first), the listener, the owners of the
// maps it enters (outermost first), the new focusable.
//
//     tm::FocusState state;
//     state.SetListener(menu);
//     state.SetFocus(button, menu->FindFocusMap(button));
//
// Main thread only.

#include "Core/Referenced.h"
#include "Core/TypeDesc.h"
#include "Engine/Input/FocusMap.h"

#include <vector>

namespace mirel::tm {

class IFocusStateListener {
public:
    virtual ~IFocusStateListener() = default;
    // A new focusable got the focus; old may be empty. Main thread.
    virtual void OnFocusChanged(const shared_ptr<Focusable>& oldFocusable,
                                const shared_ptr<Focusable>& newFocusable) = 0;
};

// Where a component's focus requests go (the menu implements it). Weak
// pointers to it read empty once it is destroyed.
class IFocusEnvironment {
public:
    virtual ~IFocusEnvironment() = default;
    virtual void ResetFocus(const shared_ptr<Focusable>& focusable) = 0;
    virtual void SetFocus(const shared_ptr<Focusable>& focusable) = 0;
    virtual shared_ptr<Focusable> GetFocused() = 0;
    // Nothing holds the focus afterwards (the menu's resets fall back to its
    // first focusable, this does not).
    virtual void ClearFocus() = 0;

    WeakSelfHolder& GetWeakSelfHolder() const { return m_WeakSelf; }

private:
    mutable WeakSelfHolder m_WeakSelf;
};
// Service key: TypeOf<IFocusEnvironment*>().
TM_TYPE_NAME("class tm::IFocusEnvironment", IFocusEnvironment)

class FocusState {
public:
    FocusState() = default;
    FocusState(const FocusState&) = delete;
    FocusState& operator=(const FocusState&) = delete;

    // Moves the focus to focusable, which stands in map. Nothing happens when
    // it already has the focus. Two empty pointers clear the focus: the old
    // focusable and its maps' owners are told, the listener is not.
    void SetFocus(const shared_ptr<Focusable>& focusable, const shared_ptr<IFocusMap>& map);
    // The same with the reset notifications, also to the focusable that
    // already has the focus (the listener is then not told).
    void ResetFocus(const shared_ptr<Focusable>& focusable, const shared_ptr<IFocusMap>& map);

    // Empty once the focused focusable died.
    shared_ptr<Focusable> GetFocused() const { return m_Focused.lock(); }
    shared_ptr<IFocusMap> GetFocusedMap() const { return m_FocusedMap.lock(); }

    // Not owned; the menu sets itself when it is made.
    void SetListener(IFocusStateListener* listener) { m_Listener = listener; }

    // The maps from the outermost group down to map, through the parent links.
    static std::vector<shared_ptr<IFocusMap>> BuildMapChain(const shared_ptr<IFocusMap>& map);

private:
    void Change(const shared_ptr<Focusable>& focusable, const shared_ptr<IFocusMap>& map, bool reset);
    // Tells the owners of the maps of `chain` after the first `skip`, outermost first.
    static void NotifyOwners(const std::vector<shared_ptr<IFocusMap>>& chain, size_t skip, bool on, bool reset);

    weak_ptr<Focusable> m_Focused;
    weak_ptr<IFocusMap> m_FocusedMap;
    IFocusStateListener* m_Listener = nullptr;
};

}  // namespace mirel::tm
