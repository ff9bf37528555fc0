#pragma once
// Focus navigation: tm::Focusable is anything that can hold the keyboard
// focus; focus maps answer which focusable comes first, last, next, nearest
// to a point or next in a direction. tm::CloudFocusMap picks among a flat list
// by geometry, tm::FocusGroup chains sub-maps. A move that finds nothing is
// offered to the map's owner (tm::IFocusMapOwner, Engine/Controls/Component.h) as a
// border event carrying the direction's number.
//
//     tm::shared_ptr<tm::Focusable> next;
//     if (root->MoveFocus(current, next, tm::FocusRight) && next) state.SetFocus(next, menu.FindFocusMap(next));
//
// Screen space: x to the right, y downward. Main thread only.

#include "Core/Referenced.h"
#include "Core/String.h"
#include "Core/Types.h"
#include "Engine/Input/Keys.h"

#include <cstdint>
#include <vector>

namespace mirel::tm {

class IFocusMapOwner;

// Directions of a move; the border events a map reports carry the same numbers.
enum FocusDirection : int32_t {
    FocusLeft = 0,
    FocusRight = 1,
    FocusUp = 2,
    FocusDown = 3,
    FocusNext = 4,      // the following entry in order
    FocusPrevious = 5,  // the preceding entry in order
};

// "left", "right", "up", "down" for 0 to 3; "Unknown" for any other value.
TDesC8 FocusDirectionName(FocusDirection direction);
// Exact, case-sensitive match of those four names; any other text gives FocusLeft.
FocusDirection ParseFocusDirection(const TDesC8& text);

// The ray a spatial move searches along, from the current focusable's box:
// from the middle of the side that faces the direction.
struct FocusRay {
    FocusRay(const TBox3D<float>& box, FocusDirection direction);

    // dist² / cos between the ray and the box (lower is better); 0 when the
    // box's centre lies within 0.01 of the origin; -1 (rejected) when the
    // centre is not ahead (cos <= 0.01) or the direction is not spatial.
    float Score(const TBox3D<float>& candidate) const;

    TVec3<float> origin;
    TVec3<float> direction;
};

// Box helpers shared by the maps.
TVec3<float> BoxCenter(const TBox3D<float>& box);
// Squared distance from a point to a box (0 inside, bounds included).
float BoxDistance2(const TBox3D<float>& box, const TVec3<float>& point);

class Focusable : public Referenced, public IKeyable {
public:
    Focusable() = default;
    ~Focusable() override = default;
    Focusable(const Focusable&) = delete;
    Focusable& operator=(const Focusable&) = delete;

    WeakSelfHolder& GetWeakSelfHolder() const { return m_WeakSelf; }

    // Focus notifications from tm::FocusState; the base does nothing.
    virtual void OnFocusOn() {}
    virtual void OnFocusOff() {}
    virtual void OnResetFocusOn() {}
    virtual void OnResetFocusOff() {}
    // Actions on the focused focusable; the menu sends OnPressDown on Enter
    // key down and OnClick on the Enter press. The base does nothing.
    virtual void OnClick() {}
    virtual void OnPressDown() {}
    virtual void OnInfo() {}
    virtual void OnPressUp() {}

    virtual TVec3<float> GetCenter() = 0;
    virtual TBox3D<float> GetBox() = 0;
    virtual bool IsFocusable() = 0;
    // Whether a long tap on this focusable shows the focus frame's long-tap
    // look; false in every class so far.
    virtual bool IsLongTapEnabled() { return false; }

    // Key face: key down, press and up stay for the concrete focusable; the
    // rest answer EventNotHandled or do nothing.
    EEventResult OnChar(char16_t) override { return EventNotHandled; }
    EEventResult OnLongTapStart() override { return EventNotHandled; }
    EEventResult OnLongTapEnd() override { return EventNotHandled; }
    void OnLongTapCancel() override {}
    EEventResult OnRepeaterKeyUp(EKeyCode) override { return EventNotHandled; }
    EEventResult OnRepeaterKeyDown(EKeyCode) override { return EventNotHandled; }
    EEventResult OnRepeaterKeyPress(EKeyCode) override { return EventNotHandled; }
    void OnRepeatBegin() override {}
    void OnRepeatEnd() override {}

    // The focus frame's style name (tm::FocusDrawer); empty when made.
    CStringA m_Name;

private:
    mutable WeakSelfHolder m_WeakSelf;
};

// A map of focusables; itself a focusable, so that a map can stand inside a
// group. Results are empty pointers when absent.
class IFocusMap : public Focusable {
public:
    // The record of weak pointers to the object as a map (separate from the
    // focusable one).
    WeakSelfHolder& GetWeakSelfHolder() const { return m_WeakSelf; }

    virtual shared_ptr<Focusable> GetFirst() = 0;
    virtual shared_ptr<Focusable> GetLast() = 0;
    virtual shared_ptr<Focusable> GetNext(const shared_ptr<Focusable>& current) = 0;
    virtual shared_ptr<Focusable> GetPrevious(const shared_ptr<Focusable>& current) = 0;
    virtual shared_ptr<Focusable> GetByIndex(uint32_t index) = 0;
    virtual int32_t GetCount() = 0;
    // The depth at which current was found (0: an entry of this map, 1: an
    // entry of a sub-map, ...) or -1; on success index receives a flat index.
    virtual int32_t GetIndex(const shared_ptr<Focusable>& current, int32_t& index) = 0;
    // The depth as above, or -1.
    virtual int32_t FindFocusable(const shared_ptr<Focusable>& focusable) = 0;
    virtual shared_ptr<Focusable> GetNearest(const TVec3<float>& point) = 0;
    virtual shared_ptr<Focusable> GetNeighbour(const shared_ptr<Focusable>& current, FocusDirection direction) = 0;
    // Fills out with the focusable to move to. False when an owner handled
    // the border (the move stops there); true otherwise, out may stay empty.
    virtual bool MoveFocus(const shared_ptr<Focusable>& current, shared_ptr<Focusable>& out,
                           FocusDirection direction) = 0;

    // Maps answer no key.
    EEventResult OnKeyDown(EKeyCode) override { return EventNotHandled; }
    EEventResult OnKeyPress(EKeyCode) override { return EventNotHandled; }
    EEventResult OnKeyUp(EKeyCode) override { return EventNotHandled; }

    // The owner is offered the border when a move finds nothing; weak.
    void SetOwner(const weak_ptr<IFocusMapOwner>& owner);
    shared_ptr<IFocusMapOwner> GetOwner() const;
    // The group holding this map, set by tm::FocusGroup::Add; weak.
    shared_ptr<IFocusMap> GetParent() const { return m_Parent.lock(); }

protected:
    // The owner's OnBorder: true when there is no owner or it answers 0.
    bool OfferBorder(const shared_ptr<Focusable>& current, FocusDirection direction);

private:
    friend class FocusGroup;

    mutable WeakSelfHolder m_WeakSelf;
    weak_ptr<IFocusMapOwner> m_Owner;
    weak_ptr<IFocusMap> m_Parent;
};

// What the visitors that collect controls fill.
class IFocusContainer {
public:
    virtual ~IFocusContainer() = default;
    virtual void Add(const shared_ptr<Focusable>& focusable) = 0;
    virtual void Remove(const shared_ptr<Focusable>& focusable) = 0;
    virtual void Clear() = 0;
    virtual int32_t GetSize() = 0;
};

class FocusContainer : public IFocusMap, public IFocusContainer {};

// A flat list of focusables in insertion order, chosen among by geometry.
// Entries are never empty; unfocusable entries count for GetByIndex and
// GetCount only.
class CloudFocusMap : public FocusContainer {
public:
    CloudFocusMap() = default;

    // Appends (an empty pointer is ignored; no parent link is set).
    void Add(const shared_ptr<Focusable>& focusable) override;
    // Removes the first equal entry.
    void Remove(const shared_ptr<Focusable>& focusable) override;
    void Clear() override;
    int32_t GetSize() override { return static_cast<int32_t>(m_Entries.size()); }

    shared_ptr<Focusable> GetFirst() override;
    shared_ptr<Focusable> GetLast() override;
    // No wrap: the last entry has no next.
    shared_ptr<Focusable> GetNext(const shared_ptr<Focusable>& current) override;
    // The last focusable entry before current; when current is absent, the
    // last focusable entry of the list.
    shared_ptr<Focusable> GetPrevious(const shared_ptr<Focusable>& current) override;
    shared_ptr<Focusable> GetByIndex(uint32_t index) override;
    int32_t GetCount() override { return GetSize(); }
    int32_t GetIndex(const shared_ptr<Focusable>& current, int32_t& index) override;
    // Entries that are maps are not searched.
    int32_t FindFocusable(const shared_ptr<Focusable>& focusable) override;
    // The first focusable entry whose box holds the point, else the nearest;
    // earlier entries win ties.
    shared_ptr<Focusable> GetNearest(const TVec3<float>& point) override;
    // Spatial directions: the lowest score of the ray from current among the
    // other focusable entries, earlier on ties; current need not be an entry.
    shared_ptr<Focusable> GetNeighbour(const shared_ptr<Focusable>& current, FocusDirection direction) override;
    bool MoveFocus(const shared_ptr<Focusable>& current, shared_ptr<Focusable>& out,
                   FocusDirection direction) override;

    // The union of the focusable entries' boxes, from the empty box
    // (10000…)–(−10000…); the zero box without entries.
    TBox3D<float> GetBox() override;
    TVec3<float> GetCenter() override { return BoxCenter(GetBox()); }
    bool IsFocusable() override { return true; }

    const std::vector<shared_ptr<Focusable>>& GetEntries() const { return m_Entries; }

private:
    std::vector<shared_ptr<Focusable>> m_Entries;
};

// An ordered list of sub-maps. The containing sub-map of a focusable is the
// first whose FindFocusable finds it.
class FocusGroup : public IFocusMap {
public:
    FocusGroup() = default;

    // Appends the map and makes this group its parent; an empty pointer is ignored.
    void Add(const shared_ptr<IFocusMap>& map);
    // Removes the first equal sub-map; its parent link stays as it was.
    void Remove(const shared_ptr<IFocusMap>& map);
    // The containing sub-map, or empty.
    shared_ptr<IFocusMap> FindSubMap(const shared_ptr<Focusable>& current);

    // The first non-empty GetFirst of the sub-maps.
    shared_ptr<Focusable> GetFirst() override;
    // The last sub-map's GetLast alone (empty when that sub-map is).
    shared_ptr<Focusable> GetLast() override;
    // Within the containing sub-map, else the GetFirst (GetLast) of the
    // sub-map right after (before) it only.
    shared_ptr<Focusable> GetNext(const shared_ptr<Focusable>& current) override;
    shared_ptr<Focusable> GetPrevious(const shared_ptr<Focusable>& current) override;
    shared_ptr<Focusable> GetByIndex(uint32_t index) override;
    int32_t GetCount() override;
    int32_t GetIndex(const shared_ptr<Focusable>& current, int32_t& index) override;
    int32_t FindFocusable(const shared_ptr<Focusable>& focusable) override;
    shared_ptr<Focusable> GetNearest(const TVec3<float>& point) override;
    // The containing sub-map first; then next/previous pass over empty
    // sub-maps, and spatial directions score the other sub-maps' answers.
    shared_ptr<Focusable> GetNeighbour(const shared_ptr<Focusable>& current, FocusDirection direction) override;
    // The containing sub-map moves first; false from it stops the move.
    bool MoveFocus(const shared_ptr<Focusable>& current, shared_ptr<Focusable>& out,
                   FocusDirection direction) override;

    // The union of all sub-maps' boxes; the zero box without sub-maps.
    TBox3D<float> GetBox() override;
    TVec3<float> GetCenter() override { return BoxCenter(GetBox()); }
    bool IsFocusable() override { return true; }

    const std::vector<shared_ptr<IFocusMap>>& GetSubMaps() const { return m_SubMaps; }

private:
    // Index of the containing sub-map, or -1.
    int32_t FindSubMapIndex(const shared_ptr<Focusable>& current);
    // GetNeighbour's search outside the containing sub-map at `contained` (-1: none).
    shared_ptr<Focusable> SearchOutside(const shared_ptr<Focusable>& current, FocusDirection direction,
                                        int32_t contained);

    std::vector<shared_ptr<IFocusMap>> m_SubMaps;
};

}  // namespace mirel::tm
