/*
 * Gathers the numbered tile groups of a layer, on both sides of zero, into one slot array where
 * slot = tile number + offset. Collect fills the array, Keep cuts it down to a window and Tile
 * reads one slot.
 */
#include "Engine/Lists/ListCtrlCentricTiles.h"

#include "Core/String.h"
#include "SceneGraph/ElementSearch.h"
#include "SceneGraph/Group.h"

#include <algorithm>

namespace mirel::tm {

namespace {

constexpr size_t kReservedTiles = 16;

shared_ptr<Group> TileNamed(const shared_ptr<BaseSGElement>& layer, int32_t number) {
    CStringA name;
    name.Format("Tile%d", number);
    return SGConvert<Group>(FindElementByName(layer, name));
}

}  // namespace

ListCtrlCentricTiles::ListCtrlCentricTiles() = default;
ListCtrlCentricTiles::~ListCtrlCentricTiles() = default;
ListCtrlCentricTiles::ListCtrlCentricTiles(const ListCtrlCentricTiles&) = default;
ListCtrlCentricTiles& ListCtrlCentricTiles::operator=(const ListCtrlCentricTiles&) = default;

void ListCtrlCentricTiles::Collect(const shared_ptr<BaseSGElement>& layer) {
    Clear();
    if (!layer) return;
    m_Tiles.reserve(kReservedTiles);
    // Walks -1, -2 and on to the first gap, so the groups arrive nearest first and have to be
    // reversed. With Tile-2 to Tile3 present the offset becomes 2 and Tile0 sits in slot 2.
    for (int32_t number = -1;; --number) {
        shared_ptr<Group> tile = TileNamed(layer, number);
        if (!tile) break;
        m_Tiles.push_back(std::move(tile));
    }
    std::reverse(m_Tiles.begin(), m_Tiles.end());
    m_Offset = Size();
    for (int32_t number = 0;; ++number) {
        shared_ptr<Group> tile = TileNamed(layer, number);
        if (!tile) break;
        m_Tiles.push_back(std::move(tile));
    }
}

// Both arguments are clamped, so an oversized window shrinks to what exists. The tail is erased
// first, because erasing the front would shift the window's end.
void ListCtrlCentricTiles::Keep(int32_t first, int32_t count) {
    first = std::clamp(first, 0, Size());
    count = std::clamp(count, 0, Size() - first);
    m_Tiles.erase(m_Tiles.begin() + first + count, m_Tiles.end());
    m_Tiles.erase(m_Tiles.begin(), m_Tiles.begin() + first);
    m_Offset -= first;
}

void ListCtrlCentricTiles::Clear() {
    m_Tiles.clear();
    m_Offset = 0;
}

const shared_ptr<Group>& ListCtrlCentricTiles::Tile(int32_t slot) const {
    static const shared_ptr<Group> kNone;
    return slot >= 0 && slot < Size() ? m_Tiles[size_t(slot)] : kNone;
}

}  // namespace mirel::tm
