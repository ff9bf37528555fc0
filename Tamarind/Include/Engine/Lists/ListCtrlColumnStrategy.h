#pragma once
// tm::ListCtrlColumnStrategy: the fill strategy of a list whose "Strategy" is
// "Column". The "Layer" template holds a block of tiles (rows x columns,
// "Tile-k" ... "Tile-1", "Tile0", "Tile1" ...); the strategy shows the content
// a column (or row) at a time and scrolls by "MoveCount" items, so the index
// on "Tile0" is always a multiple of it. Scrolls are animated by matrix
// deltas: a tm::ColumnItemsMoveDS tells the generator's "TransitionMove",
// "TransitionIn" and "TransitionOut" templates how far, and how much
// rotated, each moving item's transform ("TransformName") has moved. Each
// item sees a tm::DataItemExtender with its place in the block.
//
//     <ListCtrl Strategy="Column" Scroll="right">
//       <Generator Target="1"><Items><Group Name="Layer"><Transform Name="Tile0"/>...</Group>...</Items>
//       <DataSources><ListCtrlColumnProvider Name="Layer" MoveBy="columns" Rows="3" Columns="4"/></DataSources>
//       </Generator>
//     </ListCtrl>
//
// A tile keeps its item's focus through a holder: the item's focusable, or
// the whole component that generating the item made (a nested list).
// Main thread only.

#include "Core/Referenced.h"
#include "Core/String.h"
#include "Core/Types.h"
#include "DataProvider/DataSource.h"
#include "Engine/Lists/ListCtrlCentricTiles.h"
#include "Engine/Lists/ListCtrlStrategy.h"

#include <cstdint>
#include <vector>

namespace mirel::tm {

class AnimaControl;
class Animator;
class Component;
class Generator;
class Group;
namespace generator {
class AnimationTpl;
}  // namespace generator

class ListCtrlColumnStrategy : public ListCtrlFillStrategy {
public:
    // What a tile keeps of its item for the list's focus.
    class ItemHolder : public Referenced {
    public:
        virtual shared_ptr<Focusable> GetFocusable() = 0;
        virtual void Register(ListCtrl& list) = 0;
        virtual void Unregister(ListCtrl& list, const shared_ptr<BaseSGElement>& tile) = 0;
        virtual bool Contains(const shared_ptr<Focusable>& focusable) = 0;
    };

    // Set by the scroll functors: idle, stopping, scrolling forward, scrolling backward.
    enum ScrollMode : int32_t { kScrollIdle = 0, kScrollStopping = 1, kScrollForward = 2, kScrollBackward = 3 };

    ListCtrlColumnStrategy(ListCtrl* list, shared_ptr<SceneDataProvider> layer);
    ~ListCtrlColumnStrategy() override;

    // The creator-table row.
    static shared_ptr<ListCtrlFillStrategy> Create(ListCtrl& list, const shared_ptr<SceneDataProvider>& layer);

    WeakSelfHolder& GetWeakSelfHolder() const { return m_WeakSelf; }

    // Reads "MoveCount", "StubBlocks", "FixedBlock", "Rows", "Columns" and
    // "TransformName" (a missing one throws "TMCHECKM: Int value not found: "
    // or "TMCHECKM: CStringA value not found: " and the name). A "MoveCount"
    // below 1 is refused: error log, the list shows "Empty", nothing is built.
    void Build() override;
    void Clear() override;
    bool Update(float) override { return true; }
    // "MoveLeft", "MoveRight", "StartScrollForward", "StartScrollBackward", "StopScroll".
    Functor GetFunctor(const TDesC8& name) override;
    void ShowOverview(const OverviewRequest&) override {}
    void Refresh(ListCtrlRange range) override;
    ListCtrlRange GetVisibleRange() override;
    shared_ptr<BaseSGElement> GetTile(int32_t index) override;
    shared_ptr<Focusable> GetFocusable(int32_t index) override;
    bool GetIndex(const shared_ptr<Focusable>& focusable, int32_t& index) override;
    void Select(int32_t index, int32_t, int32_t, int32_t) override;
    void SelectWithoutAnimation(int32_t index, int32_t, int32_t) override;
    // The selection follows the focused tile; with a "FixedBlock" a tile
    // outside that block scrolls the content instead, when it can.
    void OnItemFocused(const shared_ptr<Focusable>& oldFocusable,
                       const shared_ptr<Focusable>& newFocusable) override;
    // A border in the scroll direction (or after the last, before the first)
    // scrolls one step when the next column exists; false otherwise.
    bool OnBorder(const shared_ptr<Focusable>& focusable, int32_t border) override;
    bool MoveItem(int32_t, int32_t) override { return false; }
    int32_t GetNeighbourIndex(int32_t, FocusDirection) override { return kListNoNeighbour; }
    void Relayout() override {}

    const shared_ptr<BaseSGElement>& GetLayer() const { return m_LayerElement; }
    const ListCtrlCentricTiles& GetTiles() const { return m_Tiles; }
    const std::vector<shared_ptr<ItemHolder>>& GetHolders() const { return m_Holders; }
    // The data index on "Tile0".
    int32_t GetFirst() const { return m_First; }
    int32_t GetMoveCount() const { return m_MoveCount; }
    int32_t GetScrollMode() const { return m_ScrollMode; }
    // The control of the last animated scroll; null when none ran or it animated nothing.
    const shared_ptr<AnimaControl>& GetScrollControl() const { return m_ScrollControl; }

private:
    // The index "Tile0" shows for the list's selection: a multiple of the move count.
    int32_t ComputeFirst(int32_t count) const;
    void ReadSettings();
    void UpdateScrollBar(int32_t count);
    bool FillTile(int32_t position, const ListCtrlFillSource& source);
    // "BackPane" shows from the second page on; the list hears whether the first page is shown.
    void UpdateBackPane();
    void RegisterHolders();
    // The position of the last holder that holds the focusable; -1 when none does.
    int32_t LastHolderOf(const shared_ptr<Focusable>& focusable) const;
    int32_t FirstHolderOf(const shared_ptr<Focusable>& focusable) const;
    bool ScrollByBorder(int32_t border, bool refocus);
    void ScrollTo(bool refocus, bool animated);
    void MoveLeft();
    void MoveRight();
    void StartScrollForward();
    void StartScrollBackward();
    void StopScroll();

    mutable WeakSelfHolder m_WeakSelf;
    shared_ptr<BaseSGElement> m_LayerElement;
    std::vector<shared_ptr<ItemHolder>> m_Holders;  // per tile position
    ListCtrlCentricTiles m_Tiles;                   // Tile-k ... Tile-1, Tile0, Tile1 ...
    shared_ptr<AnimaControl> m_ScrollControl;
    int32_t m_MoveCount = 0;
    int32_t m_First = 0;
    CStringA m_TransformName;
    int32_t m_FixedBlock = 0;
    int32_t m_StubBlocks = 0;
    int32_t m_Rows = 0;
    int32_t m_Columns = 0;
    int32_t m_ScrollMode = kScrollIdle;
};

// A tile's item focusable, held weakly.
class FocusableItemHolder : public ListCtrlColumnStrategy::ItemHolder {
public:
    FocusableItemHolder() = default;
    explicit FocusableItemHolder(const shared_ptr<Focusable>& focusable) : m_Focusable(focusable.get()) {}

    shared_ptr<Focusable> GetFocusable() override { return m_Focusable.lock(); }
    // Joins the list's focus map.
    void Register(ListCtrl& list) override;
    // The list's ReleaseTile.
    void Unregister(ListCtrl& list, const shared_ptr<BaseSGElement>& tile) override;
    bool Contains(const shared_ptr<Focusable>& focusable) override;

    weak_ptr<Focusable> m_Focusable;
};

// The component that generating a tile's item made.
class ComponentItemHolder : public ListCtrlColumnStrategy::ItemHolder {
public:
    explicit ComponentItemHolder(shared_ptr<Component> component);
    ~ComponentItemHolder() override;

    // The component's "Current" focusable.
    shared_ptr<Focusable> GetFocusable() override;
    // Added to the list component, and removed from it.
    void Register(ListCtrl& list) override;
    void Unregister(ListCtrl& list, const shared_ptr<BaseSGElement>& tile) override;
    // The component's focus map holds it.
    bool Contains(const shared_ptr<Focusable>& focusable) override;

    shared_ptr<Component> m_Component;
};

// What a column scroll's animations read. A is the move of the last moved
// item's transform (its old global matrix times the inverse of its new one;
// identity when nothing moved), B a copy of it taken after the moves.
class ColumnItemsMoveDS : public DataSource {
public:
    struct Entry {
        shared_ptr<BaseSGElement> element;
        TMatrix4<float> matrix;  // the transform's global matrix when recorded
        shared_ptr<generator::AnimationTpl> animation;
    };

    // "Direction", "DeltaRotationX", "DeltaRotationY", "DeltaRotationZ".
    bool GetReal(const TDesC8& name, float& value) override;
    // "DeltaPos" (A's translation), "InPos" (B's), "OutPos" (B's negated).
    bool GetVec3(const TDesC8& name, TVec3<float>& value) override;
    using DataSource::GetReal;

    // Records the tile's only child when it holds the transform named by the transform name.
    void Record(std::vector<Entry>& entries, const shared_ptr<Group>& tile,
                const shared_ptr<generator::AnimationTpl>& animation) const;
    // The move entries (each setting A from where its item went), then the
    // leave and arrival entries, generated into the animator.
    void Generate(Generator& generator, const shared_ptr<Animator>& animator, const shared_ptr<AnimaControl>& control);

    TMatrix4<float> m_Delta = TMatrix4<float>::Identity();
    TMatrix4<float> m_Copy = TMatrix4<float>::Identity();
    float m_Direction = 0.0f;
    std::vector<Entry> m_Moves;
    std::vector<Entry> m_Leaves;
    std::vector<Entry> m_Arrivals;
    CStringA m_TransformName;
};

}  // namespace mirel::tm
