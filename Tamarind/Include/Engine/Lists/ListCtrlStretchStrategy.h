#pragma once
// tm::ListCtrlStretchStrategy: the fill strategy of a list whose "Strategy" is
// "Stretch". A fixed row of tiles ("Tile0", "Tile1" ... in the "Layer"
// template) shows a longer list and spreads the scrolling over the whole
// selection: while the selection walks from the first movable item to the
// last, the content scrolls by "step" pixels per item, so the last item
// reaches the last tile exactly when it is selected. The first "FixedItems"
// tiles never scroll. Moves are animated with the generator's
// "TransitionMove", "TransitionIn" and "TransitionOut" templates, which read
// "Origin" and "Destination" from a tm::ListStretchItemsMoveDS; each item's
// data also answers a tm::DataExtender ("Index", "PosX", "PosY").
//
//     <ListCtrl Strategy="Stretch" Scroll="right">
//       <Generator Target="1"><Items><Group Name="Layer"><Group Name="Tile0"/>...</Group>...</Items>
//       <DataSources><ListCtrlStretchProvider Name="Layer" TileSize="90" VisibleItems="4"/></DataSources></Generator>
//     </ListCtrl>
//
// Each item sits in its tile inside a transform "LocalTransform" (its own, or
// one the strategy wraps around it); its translation is the sub-tile offset.
// Main thread only.

#include "Core/Referenced.h"
#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "Core/Types.h"
#include "DataProvider/SceneDataProvider.h"
#include "Engine/Lists/ListCtrlStrategy.h"

#include <cstdint>
#include <vector>

namespace mirel::tm {

class Group;
class ListCtrlTransitionEffect;
class Transform;

// The tile place of an item: its data index and tile number.
class DataExtender : public SerializableToDataSource<DataExtender> {
public:
    DataExtender() = default;
    DataExtender(int32_t index, float posX, float posY) : m_PosX(posX), m_PosY(posY), m_Index(index) {}
    ~DataExtender() override;

    DataExtender* GetSerializedObject() override { return this; }
    TDesC8 GetClassName() const override { return "DataExtender"; }
    const TypeDesc* GetType() const override;
    TDesC8 GetType() override { return "DataExtender"; }
    // "Name" (attribute); "Index", "PosX", "PosY" (attributes left out when empty).
    void Serialize(ISerializator& serializator) override;

    float m_PosX = 0.0f;  // the tile number
    float m_PosY = 0.0f;
    int32_t m_Index = 0;  // the data index
};
TM_TYPE_NAME("class tm::DataExtender", DataExtender)

// What one moving item's animation reads: where it comes from and goes to,
// in its tile's coordinates.
class ListStretchItemsMoveDS : public DataSource {
public:
    // "Origin" and "Destination"; every other getter answers nothing.
    bool GetVec3(const TDesC8& name, TVec3<float>& value) override;

    TVec3<float> Origin{0.0f, 0.0f, 0.0f};
    TVec3<float> Destination{0.0f, 0.0f, 0.0f};
};

class ListCtrlStretchStrategy : public ListCtrlFillStrategy {
public:
    ListCtrlStretchStrategy(ListCtrl* list, shared_ptr<SceneDataProvider> layer);
    ~ListCtrlStretchStrategy() override;

    // The creator-table row.
    static shared_ptr<ListCtrlFillStrategy> Create(ListCtrl& list, const shared_ptr<SceneDataProvider>& layer);

    WeakSelfHolder& GetWeakSelfHolder() const { return m_WeakSelf; }

    // Reads "TileSize", "VisibleItems" and "FixedItems" (a missing one throws
    // "TMCHECKM: Int value not found: " and the name). A "TileSize" below 1
    // is refused: error log, the list shows "Empty", nothing is built.
    // "FixedItems" is clamped to the tiles there are.
    void Build() override;
    void Clear() override;
    // Drops the transition once its control has reached its end; always true.
    bool Update(float timeStep) override;
    // "MoveLeft" and "MoveRight": the list's focus moves; they do nothing
    // once the strategy is gone.
    Functor GetFunctor(const TDesC8& name) override;
    void ShowOverview(const OverviewRequest&) override {}
    // Regenerates the tiles whose data index lies in the range, each at its old offset.
    void Refresh(ListCtrlRange range) override;
    ListCtrlRange GetVisibleRange() override;
    shared_ptr<BaseSGElement> GetTile(int32_t index) override;
    shared_ptr<Focusable> GetFocusable(int32_t index) override;
    bool GetIndex(const shared_ptr<Focusable>&, int32_t&) override { return false; }
    void Select(int32_t index, int32_t, int32_t, int32_t) override;
    void SelectWithoutAnimation(int32_t index, int32_t, int32_t) override;
    // The selection follows the focused tile, animated.
    void OnItemFocused(const shared_ptr<Focusable>& oldFocusable,
                       const shared_ptr<Focusable>& newFocusable) override;
    bool OnBorder(const shared_ptr<Focusable>&, int32_t) override { return false; }
    bool MoveItem(int32_t, int32_t) override { return false; }
    int32_t GetNeighbourIndex(int32_t, FocusDirection) override { return kListNoNeighbour; }
    void Relayout() override {}

    const shared_ptr<BaseSGElement>& GetLayer() const { return m_LayerElement; }
    const std::vector<shared_ptr<Group>>& GetTiles() const { return m_Tiles; }
    // The index the tiles are laid out for.
    int32_t GetCurrent() const { return m_Current; }
    float GetStep() const { return m_Step; }
    int32_t GetFixedItems() const { return m_FixedItems; }
    // Scroll pixels of the current index, and their whole tiles and rest.
    int32_t GetScrollPixels() const { return ScrollPixels(m_Current); }
    int32_t GetShift() const { return Shift(m_Current); }
    int32_t GetRest() const;
    const shared_ptr<ListCtrlTransitionEffect>& GetTransition() const { return m_Transition; }

private:
    // Pixels scrolled for the index; an index among the fixed items scrolls nothing.
    int32_t ScrollPixels(int32_t index) const;
    int32_t Shift(int32_t index) const;
    // Where items sit inside their tiles, and how far content moves by `tiles` tiles.
    TVec3<float> RestOffset() const;
    TVec3<float> Delta(int32_t tiles) const;
    // The data index tile t shows.
    int32_t DataIndex(int32_t tile) const;
    int32_t SelectedIndex() const;
    bool FillTile(int32_t tile, int32_t shift, const shared_ptr<SceneDataIterator>& iterator, ListCtrlRange window,
                  const TVec3<float>& offset);
    // Moves the content to the list's selection.
    void ScrollTo(bool animated);
    // The list's focus map gets the live tile focusables.
    void RefreshFocus(int32_t shift);

    mutable WeakSelfHolder m_WeakSelf;
    shared_ptr<BaseSGElement> m_LayerElement;
    std::vector<weak_ptr<Focusable>> m_Focusables;  // per tile
    std::vector<shared_ptr<Group>> m_Tiles;
    int32_t m_Current = 0;
    int32_t m_TileSize = 0;
    float m_Step = 0.0f;
    FocusDirection m_ScrollAxis = FocusRight;
    int32_t m_FixedItems = 0;
    shared_ptr<ListCtrlTransitionEffect> m_Transition;
};

}  // namespace mirel::tm
