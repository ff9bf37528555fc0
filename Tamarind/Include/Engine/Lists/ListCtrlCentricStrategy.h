#pragma once
// tm::ListCtrlCentricStrategy: the fill strategy that keeps the selected item
// on the fixed tile "Tile0" of the list's layer; the items before it sit on
// "Tile-1", "Tile-2" ... and those after it on "Tile1", "Tile2" ... A move
// shifts the items across the tiles (only the tiles that get a new item are
// generated again), animated with the generator's "TransitionMove",
// "TransitionIn" and "TransitionOut" templates; a missing template only
// drops its animation. The list makes it whenever "SelectedItemInCenter" is
// set:
//
//     <ListCtrl SelectedItemInCenter="1">
//       <Generator Target="1"><Items><Group Name="Layer"><Transform Name="Tile-1"/>
//         <Transform Name="Tile0"/><Transform Name="Tile1"/></Group>...</Items>
//       <DataSources><ListCtrlCentricProvider Name="Layer"/></DataSources></Generator>
//     </ListCtrl>
//
// A tile without an item gets the "EmptyTile" template (an empty group
// without one). Each item's data answers its own names first, then "Index".
// Main thread only.

#include "Core/Referenced.h"
#include "Engine/Lists/ListCtrlCentricTiles.h"
#include "Engine/Lists/ListCtrlStrategy.h"

#include <cstdint>
#include <vector>

namespace mirel::tm {

class ListCtrlTransitionEffect;

class ListCtrlCentricStrategy : public ListCtrlFillStrategy {
public:
    ListCtrlCentricStrategy(ListCtrl* list, shared_ptr<SceneDataProvider> layer);
    // Releases the layer data, the transition, the tiles and the layer.
    ~ListCtrlCentricStrategy() override;

    // The creator-table row.
    static shared_ptr<ListCtrlFillStrategy> Create(ListCtrl& list, const shared_ptr<SceneDataProvider>& layer);

    WeakSelfHolder& GetWeakSelfHolder() const { return m_WeakSelf; }

    void Build() override;
    void Clear() override;
    // Drops the transition once its control has reached its end; always true.
    bool Update(float timeStep) override;
    // "MoveLeft" and "MoveRight": the list's focus moves; they do nothing
    // once the strategy is gone (the list's next rebuild).
    Functor GetFunctor(const TDesC8& name) override;
    void ShowOverview(const OverviewRequest&) override {}
    void Refresh(ListCtrlRange range) override;
    ListCtrlRange GetVisibleRange() override;
    shared_ptr<BaseSGElement> GetTile(int32_t index) override;
    // The selected tile's focusable, whatever the index; null without tiles.
    shared_ptr<Focusable> GetFocusable(int32_t index) override;
    bool GetIndex(const shared_ptr<Focusable>& focusable, int32_t& index) override;
    // The list's selection becomes the index, then the items move to it.
    void Select(int32_t index, int32_t, int32_t, int32_t) override;
    void SelectWithoutAnimation(int32_t index, int32_t, int32_t) override;
    // The selection follows the focused tile.
    void OnItemFocused(const shared_ptr<Focusable>& oldFocusable,
                       const shared_ptr<Focusable>& newFocusable) override;
    // Before the first item: the focus goes to the tile left of "Tile0" when it holds a live item.
    bool OnBorder(const shared_ptr<Focusable>& focusable, int32_t border) override;
    bool MoveItem(int32_t, int32_t) override { return false; }
    int32_t GetNeighbourIndex(int32_t, FocusDirection) override { return kListNoNeighbour; }
    void Relayout() override {}

    const shared_ptr<BaseSGElement>& GetLayer() const { return m_LayerElement; }
    // The kept tiles, in slot order.
    const ListCtrlCentricTiles& GetTiles() const { return m_Tiles; }
    // Slot of the selected tile.
    int32_t GetCurrentPosition() const { return m_CurrentPosition; }
    // Data index shown on the selected tile.
    int32_t GetCurrentIndex() const { return m_CurrentIndex; }
    // Tiles the layer holds, before Build kept those the items need.
    int32_t GetTileCount() const { return m_TileCount; }
    const shared_ptr<ListCtrlTransitionEffect>& GetTransition() const { return m_Transition; }

private:
    // What one fill pass reads from the data strategy.
    struct FillSource;

    // Moves the items so that the list's selection sits on the current position.
    void Move(bool animate);
    // Fills the slot i steps after the current position; true when an item was made.
    bool FillTile(int32_t i, const FillSource& source);
    FillSource Fetch();
    // The list's focus map gets the live tile focusables, from the current position on.
    void RebuildFocus();
    // Keeps the tiles that `count` items need, "Tile0" among them.
    void KeepTiles(int32_t count);
    // Two items fill three tiles, so that neither shows twice on a cycled list.
    int32_t FillCount(int32_t count) const;
    bool IsCycled() const;

    mutable WeakSelfHolder m_WeakSelf;
    shared_ptr<BaseSGElement> m_LayerElement;
    std::vector<weak_ptr<Focusable>> m_Records;  // per slot
    ListCtrlCentricTiles m_Tiles;
    int32_t m_CurrentPosition = 0;
    int32_t m_CurrentIndex = 0;
    shared_ptr<ListCtrlTransitionEffect> m_Transition;
    int32_t m_TileCount = 0;
};

}  // namespace mirel::tm
