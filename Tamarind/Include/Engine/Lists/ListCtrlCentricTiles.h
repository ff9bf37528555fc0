#pragma once
// tm::ListCtrlCentricTiles: the tiles of a layer whose items sit around a
// fixed tile "Tile0". The groups "Tile-1", "Tile-2" ... precede it (the
// negative tiles, counted by the offset) and "Tile1", "Tile2" ... follow it;
// slot s holds the tile numbered s - offset.
//
//     tm::ListCtrlCentricTiles tiles;
//     tiles.Collect(layer);          // Tile-2 .. Tile2: Size() 5, Offset() 2
//     tiles.Keep(1, 3);              // Tile-1 .. Tile1: Offset() 1
//
// Main thread only.

#include "Core/Referenced.h"

#include <cstdint>
#include <vector>

namespace mirel::tm {

class BaseSGElement;
class Group;

class ListCtrlCentricTiles {
public:
    ListCtrlCentricTiles();
    ~ListCtrlCentricTiles();
    ListCtrlCentricTiles(const ListCtrlCentricTiles&);
    ListCtrlCentricTiles& operator=(const ListCtrlCentricTiles&);

    // Replaces the tiles by the groups below the layer that "Tile%d" names:
    // -1, -2 ... up to the first number that is missing or no group, then
    // 0, 1 ... likewise. Nothing without a layer.
    void Collect(const shared_ptr<BaseSGElement>& layer);
    // Keeps `count` tiles from slot `first`; the offset drops by `first`.
    // Out-of-range arguments are clamped to the tiles there are.
    void Keep(int32_t first, int32_t count);
    void Clear();

    int32_t Size() const { return int32_t(m_Tiles.size()); }
    // Number of tiles before "Tile0": the slot of "Tile0".
    int32_t Offset() const { return m_Offset; }
    // The tile of the slot; null outside the slots.
    const shared_ptr<Group>& Tile(int32_t slot) const;
    const std::vector<shared_ptr<Group>>& Tiles() const { return m_Tiles; }

private:
    std::vector<shared_ptr<Group>> m_Tiles;
    int32_t m_Offset = 0;
};

}  // namespace mirel::tm
