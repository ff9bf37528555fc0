// Focus maps: the flat cloud map, the group of sub-maps, and the ray that
// scores spatial moves.

#include "Engine/Input/FocusMap.h"

#include "Engine/Controls/Component.h"

#include <cmath>
#include <utility>

namespace mirel::tm {

namespace {

// The union's start: every real box grows it.
constexpr TBox3D<float> kEmptyUnion{{10000.0f, 10000.0f, 10000.0f}, {-10000.0f, -10000.0f, -10000.0f}};

// A box turned inside out like kEmptyUnion changes nothing here as long as the union also began
// from it. fmin and fmax return the other operand when one is NaN, so a NaN coordinate does not
// spoil the union.
void Grow(TBox3D<float>& box, const TBox3D<float>& other) {
    box.min.x = std::fmin(box.min.x, other.min.x);
    box.min.y = std::fmin(box.min.y, other.min.y);
    box.min.z = std::fmin(box.min.z, other.min.z);
    box.max.x = std::fmax(box.max.x, other.max.x);
    box.max.y = std::fmax(box.max.y, other.max.y);
    box.max.z = std::fmax(box.max.z, other.max.z);
}

// Per axis: how far the value lies outside [lo, hi].
float Outside(float lo, float hi, float value) { return std::fmax(std::fmax(lo - value, 0.0f), value - hi); }

// The borders count as inside.
bool Contains(const TBox3D<float>& box, const TVec3<float>& p) {
    return p.x >= box.min.x && p.x <= box.max.x && p.y >= box.min.y && p.y <= box.max.y && p.z >= box.min.z &&
           p.z <= box.max.z;
}

// Relies on the enum keeping the four spatial directions consecutive, from FocusLeft to FocusDown.
bool IsSpatial(FocusDirection direction) { return direction >= FocusLeft && direction <= FocusDown; }

// Keeps the candidate offered with the lowest score; the earlier one wins ties.
class Lowest {
public:
    // The first candidate is taken whatever its score, so the initial m_Score is never compared.
    void Offer(const shared_ptr<Focusable>& candidate, float score) {
        if (!m_Best || score < m_Score) {
            m_Best = candidate;
            m_Score = score;
        }
    }
    // Moves the result out and leaves the holder empty, so it is called once, at the end; null
    // means nothing was offered.
    shared_ptr<Focusable> Take() { return std::move(m_Best); }

private:
    shared_ptr<Focusable> m_Best;
    float m_Score = 0.0f;
};

}  // namespace

// Names only the spatial directions. FocusNext and FocusPrevious give "Unknown", which
// ParseFocusDirection would turn into FocusLeft.
TDesC8 FocusDirectionName(FocusDirection direction) {
    switch (direction) {
        case FocusLeft: return "left";
        case FocusRight: return "right";
        case FocusUp: return "up";
        case FocusDown: return "down";
        default: return "Unknown";
    }
}

// Any text that is not "right", "up" or "down" means left, including an empty one.
FocusDirection ParseFocusDirection(const TDesC8& text) {
    if (text == TDesC8("right")) return FocusRight;
    if (text == TDesC8("up")) return FocusUp;
    if (text == TDesC8("down")) return FocusDown;
    return FocusLeft;
}

TVec3<float> BoxCenter(const TBox3D<float>& box) {
    return {(box.min.x + box.max.x) * 0.5f, (box.min.y + box.max.y) * 0.5f, (box.min.z + box.max.z) * 0.5f};
}

// The squared distance to the nearest point of the box, 0 inside it. No root is taken because
// results are only compared with each other. Example: for a box from 0 to 10 in x and y, and a
// point at (13, 14) level with it in z, the result is 9 + 16 = 25.
float BoxDistance2(const TBox3D<float>& box, const TVec3<float>& point) {
    const float dx = Outside(box.min.x, box.max.x, point.x);
    const float dy = Outside(box.min.y, box.max.y, point.y);
    const float dz = Outside(box.min.z, box.max.z, point.z);
    return dx * dx + dy * dy + dz * dz;
}

// ---- FocusRay ----

FocusRay::FocusRay(const TBox3D<float>& box, FocusDirection direction) : origin(BoxCenter(box)) {
    // The origin starts at the box centre and is moved to the middle of the side facing the
    // direction. Y grows downwards, so up leaves from min.y. Example: a box with x 0 to 100 and y
    // 0 to 20 looking right starts at (100, 10).
    switch (direction) {
        case FocusLeft:
            origin.x = box.min.x;
            this->direction = {-1.0f, 0.0f, 0.0f};
            break;
        case FocusRight:
            origin.x = box.max.x;
            this->direction = {1.0f, 0.0f, 0.0f};
            break;
        case FocusUp:
            origin.y = box.min.y;
            this->direction = {0.0f, -1.0f, 0.0f};
            break;
        case FocusDown:
            origin.y = box.max.y;
            this->direction = {0.0f, 1.0f, 0.0f};
            break;
        default:
            break;  // no direction: every candidate is rejected
    }
}

// Lower is better and a negative result means rejected, so callers must filter before comparing.
// Example from origin (100, 10) looking right: a box at x 120 to 160, y 0 to 20 lies straight
// ahead and scores 20 * 20 / 1 = 400. A box at the same x with y 30 to 50 has cosine 0.8 and
// scores (400 + 400) / 0.8 = 1000, so the first wins.
float FocusRay::Score(const TBox3D<float>& candidate) const {
    if (direction == TVec3<float>()) return -1.0f;
    const TVec3<float> v = BoxCenter(candidate) - origin;
    const float l2 = Dot(v, v);
    // A centre practically on the origin has no usable angle and would divide by zero below; it
    // gets the best possible score instead.
    if (l2 < 0.0001f) return 0.0f;
    const float cosine = Dot(direction, v) / std::sqrt(l2);
    // Rejects what lies behind or more than about 89.4 degrees off the direction. Written as a
    // negated comparison, the test also rejects a NaN cosine.
    if (!(cosine > 0.01f)) return -1.0f;
    const float dx = Outside(candidate.min.x, candidate.max.x, origin.x);
    const float dy = Outside(candidate.min.y, candidate.max.y, origin.y);
    const float dz = Outside(candidate.min.z, candidate.max.z, origin.z);
    // The distance goes to the nearest point of the candidate, while the angle goes to its centre.
    // A candidate that contains the origin therefore scores 0 at any accepted angle.
    return (dx * dx + dy * dy + dz * dz) / cosine;
}

// ---- IFocusMap ----

void IFocusMap::SetOwner(const weak_ptr<IFocusMapOwner>& owner) { m_Owner = owner; }

// Returns null once the owner is gone, as the map holds only a weak reference.
shared_ptr<IFocusMapOwner> IFocusMap::GetOwner() const { return m_Owner.lock(); }

// True means the move is still open and an enclosing map may go on searching. False means the
// owner answered with a nonzero value, which ends the move. The owner is locked for the length of
// the call, so it cannot die inside its own handler through this reference.
bool IFocusMap::OfferBorder(const shared_ptr<Focusable>& current, FocusDirection direction) {
    const shared_ptr<IFocusMapOwner> owner = m_Owner.lock();
    if (!owner) return true;
    return owner->OnBorder(current, direction) == 0;
}

// ---- CloudFocusMap ----

void CloudFocusMap::Add(const shared_ptr<Focusable>& focusable) {
    if (focusable) m_Entries.push_back(focusable);
}

// Removes the first match only. Add does not look for duplicates, so an entry added twice needs
// two removals.
void CloudFocusMap::Remove(const shared_ptr<Focusable>& focusable) {
    for (auto it = m_Entries.begin(); it != m_Entries.end(); ++it) {
        if (*it == focusable) {
            m_Entries.erase(it);
            return;
        }
    }
}

void CloudFocusMap::Clear() {
    // Released after the list is empty, so that a dying entry sees a consistent map.
    std::vector<shared_ptr<Focusable>> released;
    released.swap(m_Entries);
}

shared_ptr<Focusable> CloudFocusMap::GetFirst() {
    for (const shared_ptr<Focusable>& entry : m_Entries)
        if (entry->IsFocusable()) return entry;
    return nullptr;
}

shared_ptr<Focusable> CloudFocusMap::GetLast() {
    for (auto it = m_Entries.rbegin(); it != m_Entries.rend(); ++it)
        if ((*it)->IsFocusable()) return *it;
    return nullptr;
}

shared_ptr<Focusable> CloudFocusMap::GetNext(const shared_ptr<Focusable>& current) {
    // If current is not in the list, the search ends at the size and the increment steps past it,
    // so the result is null and not the first entry.
    size_t i = 0;
    while (i < m_Entries.size() && m_Entries[i] != current) ++i;
    for (++i; i < m_Entries.size(); ++i)
        if (m_Entries[i]->IsFocusable()) return m_Entries[i];
    return nullptr;
}

// Remembers the latest focusable entry until current is met, giving null when there is none before
// it. If current is not in the list, the loop runs through and the last focusable entry is
// returned.
shared_ptr<Focusable> CloudFocusMap::GetPrevious(const shared_ptr<Focusable>& current) {
    shared_ptr<Focusable> previous;
    for (const shared_ptr<Focusable>& entry : m_Entries) {
        if (entry == current) break;
        if (entry->IsFocusable()) previous = entry;
    }
    return previous;
}

// Positions count unfocusable entries too, in step with GetIndex; an index past the end gives
// null.
shared_ptr<Focusable> CloudFocusMap::GetByIndex(uint32_t index) {
    return index < m_Entries.size() ? m_Entries[index] : nullptr;
}

// The return value is a depth: 0 for an entry held directly, -1 for not found. FocusGroup adds 1
// for each level above. The index is written only on success.
int32_t CloudFocusMap::GetIndex(const shared_ptr<Focusable>& current, int32_t& index) {
    for (size_t i = 0; i < m_Entries.size(); ++i) {
        if (m_Entries[i] == current) {
            index = static_cast<int32_t>(i);
            return 0;
        }
    }
    return -1;
}

// Same depth convention as GetIndex, so callers test for >= 0 and not for nonzero.
int32_t CloudFocusMap::FindFocusable(const shared_ptr<Focusable>& focusable) {
    for (const shared_ptr<Focusable>& entry : m_Entries)
        if (entry == focusable) return 0;
    return -1;
}

shared_ptr<Focusable> CloudFocusMap::GetNearest(const TVec3<float>& point) {
    Lowest nearest;
    for (const shared_ptr<Focusable>& entry : m_Entries) {
        if (!entry->IsFocusable()) continue;
        const TBox3D<float> box = entry->GetBox();
        // The first entry containing the point ends the search, so list order decides between
        // overlapping boxes.
        if (Contains(box, point)) return entry;
        nearest.Offer(entry, BoxDistance2(box, point));
    }
    return nearest.Take();
}

// Next and previous follow list order, while the spatial directions compare boxes. For a spatial
// move current need not belong to this map: a FocusGroup asks its other sub-maps about a focusable
// they do not hold.
shared_ptr<Focusable> CloudFocusMap::GetNeighbour(const shared_ptr<Focusable>& current, FocusDirection direction) {
    if (!current) return nullptr;
    if (direction == FocusNext) return GetNext(current);
    if (direction == FocusPrevious) return GetPrevious(current);
    if (!IsSpatial(direction)) return nullptr;
    const FocusRay ray(current->GetBox(), direction);
    Lowest best;
    for (const shared_ptr<Focusable>& entry : m_Entries) {
        if (entry == current || !entry->IsFocusable()) continue;
        const float score = ray.Score(entry->GetBox());
        // A rejected candidate has a negative score and would win as the lowest if it were
        // offered.
        if (score >= 0.0f) best.Offer(entry, score);
    }
    return best.Take();
}

// A true result alone does not mean that a target was found; the caller has to look at out. The
// border is offered to the owner only after the search in this map has failed.
bool CloudFocusMap::MoveFocus(const shared_ptr<Focusable>& current, shared_ptr<Focusable>& out,
                              FocusDirection direction) {
    if (!current) return true;
    out = GetNeighbour(current, direction);
    if (out) return true;
    return OfferBorder(current, direction);
}

TBox3D<float> CloudFocusMap::GetBox() {
    if (m_Entries.empty()) return TBox3D<float>();
    // Only focusable entries grow the box. When there are none, the inverted start box is
    // returned, and that leaves the union of an enclosing group unchanged.
    TBox3D<float> box = kEmptyUnion;
    for (const shared_ptr<Focusable>& entry : m_Entries)
        if (entry->IsFocusable()) Grow(box, entry->GetBox());
    return box;
}

// ---- FocusGroup ----

void FocusGroup::Add(const shared_ptr<IFocusMap>& map) {
    if (!map) return;
    // The link up to the parent is weak, since the group already owns the map and a strong one
    // would form a cycle.
    map->m_Parent = weak_ptr<IFocusMap>(this);
    m_SubMaps.push_back(map);
}

void FocusGroup::Remove(const shared_ptr<IFocusMap>& map) {
    for (auto it = m_SubMaps.begin(); it != m_SubMaps.end(); ++it) {
        if (*it == map) {
            const shared_ptr<IFocusMap> keep = *it;  // released after the list is consistent
            m_SubMaps.erase(it);
            return;
        }
    }
}

// Looks through nested groups as well, because FindFocusable descends; the first sub-map holding
// current wins.
int32_t FocusGroup::FindSubMapIndex(const shared_ptr<Focusable>& current) {
    for (size_t i = 0; i < m_SubMaps.size(); ++i)
        if (m_SubMaps[i]->FindFocusable(current) >= 0) return static_cast<int32_t>(i);
    return -1;
}

shared_ptr<IFocusMap> FocusGroup::FindSubMap(const shared_ptr<Focusable>& current) {
    const int32_t i = FindSubMapIndex(current);
    return i < 0 ? nullptr : m_SubMaps[i];
}

shared_ptr<Focusable> FocusGroup::GetFirst() {
    for (const shared_ptr<IFocusMap>& map : m_SubMaps)
        if (shared_ptr<Focusable> first = map->GetFirst()) return first;
    return nullptr;
}

shared_ptr<Focusable> FocusGroup::GetLast() { return m_SubMaps.empty() ? nullptr : m_SubMaps.back()->GetLast(); }

shared_ptr<Focusable> FocusGroup::GetNext(const shared_ptr<Focusable>& current) {
    // Stays in the sub-map that holds current while it has a next entry, then tries the first
    // entry of the sub-map directly after it. A focusable unknown to the group gives null.
    const int32_t i = FindSubMapIndex(current);
    if (i < 0) return nullptr;
    if (shared_ptr<Focusable> next = m_SubMaps[i]->GetNext(current)) return next;
    return size_t(i) + 1 < m_SubMaps.size() ? m_SubMaps[i + 1]->GetFirst() : nullptr;
}

shared_ptr<Focusable> FocusGroup::GetPrevious(const shared_ptr<Focusable>& current) {
    // The mirror of GetNext: past the front of a sub-map it continues with the last entry of the
    // one before.
    const int32_t i = FindSubMapIndex(current);
    if (i < 0) return nullptr;
    if (shared_ptr<Focusable> previous = m_SubMaps[i]->GetPrevious(current)) return previous;
    return i > 0 ? m_SubMaps[i - 1]->GetLast() : nullptr;
}

int32_t FocusGroup::GetCount() {
    int32_t count = 0;
    for (const shared_ptr<IFocusMap>& map : m_SubMaps) count += map->GetCount();
    return count;
}

shared_ptr<Focusable> FocusGroup::GetByIndex(uint32_t index) {
    for (const shared_ptr<IFocusMap>& map : m_SubMaps) {
        const int32_t count = map->GetCount();
        // The index runs through the sub-maps as if they were joined. Example with counts 3 and 2:
        // index 4 is too large for the first map, becomes 4 - 3 = 1, and picks the second entry of
        // the second map. The count is tested for being positive before the unsigned cast, so a
        // negative one cannot turn into a huge limit.
        if (count > 0 && index < uint32_t(count)) return map->GetByIndex(index);
        if (count > 0) index -= uint32_t(count);
    }
    return nullptr;
}

// A sub-map can itself be the focusable sought, so the direct children are compared before any is
// searched. A child gives 0, and an entry of a flat map directly below gives 1.
int32_t FocusGroup::FindFocusable(const shared_ptr<Focusable>& focusable) {
    for (const shared_ptr<IFocusMap>& map : m_SubMaps)
        if (map == focusable) return 0;
    for (const shared_ptr<IFocusMap>& map : m_SubMaps) {
        const int32_t depth = map->FindFocusable(focusable);
        if (depth >= 0) return depth + 1;
    }
    return -1;
}

// For a sub-map itself the index is its position among the sub-maps. For anything deeper it is the
// inner index plus the counts of the maps before it: the second entry of the second map, after a
// map of 3, gets 3 + 1 = 4 and depth 1.
int32_t FocusGroup::GetIndex(const shared_ptr<Focusable>& current, int32_t& index) {
    for (size_t i = 0; i < m_SubMaps.size(); ++i) {
        if (m_SubMaps[i] == current) {
            index = static_cast<int32_t>(i);
            return 0;
        }
    }
    int32_t before = 0;
    for (const shared_ptr<IFocusMap>& map : m_SubMaps) {
        int32_t inner = 0;
        const int32_t depth = map->GetIndex(current, inner);
        if (depth >= 0) {
            index = before + inner;
            return depth + 1;
        }
        before += map->GetCount();
    }
    return -1;
}

// Each sub-map names its own nearest entry, and these winners are compared again by distance. Of
// two that both contain the point, the one from the earlier sub-map is kept.
shared_ptr<Focusable> FocusGroup::GetNearest(const TVec3<float>& point) {
    Lowest nearest;
    for (const shared_ptr<IFocusMap>& map : m_SubMaps)
        if (const shared_ptr<Focusable> candidate = map->GetNearest(point))
            nearest.Offer(candidate, BoxDistance2(candidate->GetBox(), point));
    return nearest.Take();
}

// Continues a move that the sub-map holding current could not finish. The argument contained is
// that sub-map's index, or -1 when no sub-map holds current. For next and previous, sub-maps with
// nothing to offer are passed over.
shared_ptr<Focusable> FocusGroup::SearchOutside(const shared_ptr<Focusable>& current, FocusDirection direction,
                                                int32_t contained) {
    const int32_t count = static_cast<int32_t>(m_SubMaps.size());
    if (direction == FocusNext) {
        // Without a known position there is nothing that comes next; starting from -1 would
        // wrongly give the first entry of the group.
        if (contained < 0) return nullptr;
        for (int32_t i = contained + 1; i < count; ++i)
            if (shared_ptr<Focusable> first = m_SubMaps[i]->GetFirst()) return first;
        return nullptr;
    }
    if (direction == FocusPrevious) {
        // The last sub-map that holds current.
        int32_t last = count - 1;
        while (last >= 0 && m_SubMaps[last]->FindFocusable(current) < 0) --last;
        // When no sub-map holds current, last has reached -1 and this loop does not run, so the
        // result is null.
        for (int32_t i = last - 1; i >= 0; --i)
            if (shared_ptr<Focusable> previous = m_SubMaps[i]->GetLast()) return previous;
        return nullptr;
    }
    if (!IsSpatial(direction)) return nullptr;
    // One ray from current scores the winner of each sub-map, which makes their scores comparable
    // across maps.
    const FocusRay ray(current->GetBox(), direction);
    Lowest best;
    for (int32_t i = 0; i < count; ++i) {
        // The caller has already asked this sub-map.
        if (i == contained) continue;
        const shared_ptr<Focusable> candidate = m_SubMaps[i]->GetNeighbour(current, direction);
        if (!candidate) continue;
        const float score = ray.Score(candidate->GetBox());
        if (score >= 0.0f) best.Offer(candidate, score);
    }
    return best.Take();
}

// A neighbour inside the sub-map that holds current is preferred, even if another sub-map has a
// closer one. Unlike MoveFocus, this asks no owner on the way.
shared_ptr<Focusable> FocusGroup::GetNeighbour(const shared_ptr<Focusable>& current, FocusDirection direction) {
    if (!current) return nullptr;
    const int32_t contained = FindSubMapIndex(current);
    if (contained >= 0)
        if (shared_ptr<Focusable> inside = m_SubMaps[contained]->GetNeighbour(current, direction)) return inside;
    return SearchOutside(current, direction, contained);
}

// Widens the move step by step: the sub-map holding current with its owner, then the other
// sub-maps, then this group's owner. Nested groups repeat the same sequence inside their own
// MoveFocus.
bool FocusGroup::MoveFocus(const shared_ptr<Focusable>& current, shared_ptr<Focusable>& out,
                           FocusDirection direction) {
    if (!current) return true;
    const int32_t contained = FindSubMapIndex(current);
    if (contained >= 0) {
        // Held while it moves: an owner's border handler may change the group.
        const shared_ptr<IFocusMap> subMap = m_SubMaps[contained];
        // False means that an owner further down has ended the move, so neither the other sub-maps
        // nor this group's owner are asked.
        if (!subMap->MoveFocus(current, out, direction)) return false;
        if (out) return true;
    }
    out = SearchOutside(current, direction, contained);
    if (out) return true;
    return OfferBorder(current, direction);
}

TBox3D<float> FocusGroup::GetBox() {
    if (m_SubMaps.empty()) return TBox3D<float>();
    TBox3D<float> box = kEmptyUnion;
    for (const shared_ptr<IFocusMap>& map : m_SubMaps) Grow(box, map->GetBox());
    return box;
}

}  // namespace mirel::tm
