#pragma once
// The two strategies a tm::ListCtrl delegates to: the data strategy knows how
// the content delivers its items (all at once, through a future, through a
// sliding window), the fill strategy turns items into tiles of a layer and
// keeps the selection visible. The list picks the concrete classes through the
// creator table below, which the strategy classes fill when they register.
//
//     tm::ListCtrlStrategyCreators& creators = tm::GetListCtrlStrategyCreators();
//     creators.grid = [](tm::ListCtrl& list, const tm::shared_ptr<tm::SceneDataProvider>& layer) {
//         return tm::shared_ptr<tm::ListCtrlFillStrategy>(new tm::ListCtrlGridStratagy(&list, layer));
//     };
//     tm::ChooseFillStrategy(false, "Raw");   // tm::ListCtrlFillKind::Raw
//
// Indices are signed 32-bit from 0; ranges are inclusive. Main thread only.

#include "Core/Functor.h"
#include "Core/Referenced.h"
#include "Core/String.h"
#include "Engine/Input/FocusMap.h"

#include <cstdint>

namespace mirel::tm {

class BaseSGElement;
class Future;
class ListCtrl;
class SceneDataIterator;
class SceneDataProvider;
class SceneDataWindow;
struct OverviewRequest;

// No selection.
constexpr int32_t kListNoSelection = 0x7fffffff;
// No neighbouring index.
constexpr int32_t kListNoNeighbour = static_cast<int32_t>(0x80000000u);

// A pair of indices, both inclusive.
struct ListCtrlRange {
    int32_t first = 0;
    int32_t last = -1;

    bool Contains(int32_t index) const { return index >= first && index <= last; }
    friend bool operator==(const ListCtrlRange&, const ListCtrlRange&) = default;
};

// What one fill pass reads from the data strategy: the visible range (which
// it requested), the range the data strategy holds and an iterator from its
// first index.
struct ListCtrlFillSource {
    ListCtrlRange visible;
    ListCtrlRange window;
    shared_ptr<SceneDataIterator> iterator;
};

class ListCtrlFillStrategy : public Referenced {
public:
    // The list is a plain back pointer: the list owns the strategy.
    ListCtrlFillStrategy(ListCtrl* list, shared_ptr<SceneDataProvider> layer);
    // Releases the layer, tiles and any running transition.
    ~ListCtrlFillStrategy() override;
    ListCtrlFillStrategy(const ListCtrlFillStrategy&) = delete;
    ListCtrlFillStrategy& operator=(const ListCtrlFillStrategy&) = delete;

    // Builds the layer, one item per visible tile, attaches it and shows the selection.
    virtual void Build() = 0;
    // Drops the layer, tiles and per-tile state.
    virtual void Clear() = 0;
    // Advances the transition; ORed into the list's changed result.
    virtual bool Update(float timeStep) = 0;
    // The strategy's own functors; null otherwise.
    virtual Functor GetFunctor(const TDesC8& name) = 0;
    virtual void ShowOverview(const OverviewRequest& request) = 0;
    // Regenerates the tiles whose index lies in the range.
    virtual void Refresh(ListCtrlRange range) = 0;
    virtual ListCtrlRange GetVisibleRange() = 0;
    // The tile showing the index; null when it is not shown.
    virtual shared_ptr<BaseSGElement> GetTile(int32_t index) = 0;
    virtual shared_ptr<Focusable> GetFocusable(int32_t index) = 0;
    // False when the focusable is no tile of this strategy.
    virtual bool GetIndex(const shared_ptr<Focusable>& focusable, int32_t& index) = 0;
    virtual void Select(int32_t index, int32_t a, int32_t b, int32_t c) = 0;
    virtual void SelectWithoutAnimation(int32_t index, int32_t a, int32_t b) = 0;
    virtual void OnItemFocused(const shared_ptr<Focusable>& oldFocusable,
                               const shared_ptr<Focusable>& newFocusable) = 0;
    // True when the strategy handled the border; false lets the list run its script.
    virtual bool OnBorder(const shared_ptr<Focusable>& focusable, int32_t border) = 0;
    // True asks the rearrange strategy to apply its animators again.
    virtual bool MoveItem(int32_t from, int32_t to) = 0;
    // The index next to `index` in that direction, or kListNoNeighbour.
    virtual int32_t GetNeighbourIndex(int32_t index, FocusDirection direction) = 0;
    virtual void Relayout() = 0;

    ListCtrl* GetList() const { return m_List; }
    const shared_ptr<SceneDataProvider>& GetLayerData() const { return m_Layer; }

    // The list's focus moves to the neighbouring tile.
    void MoveFocusLeft();
    void MoveFocusRight();

protected:
    // The visible range requested of the data strategy, and what it holds;
    // only the visible range without a data strategy.
    ListCtrlFillSource FetchVisible();

    // "MoveLeft" and "MoveRight": functors of MoveFocusLeft and
    // MoveFocusRight that do nothing once the strategy is gone; null for any
    // other name.
    template <class Strategy>
    static Functor FocusMoveFunctor(Strategy* strategy, const TDesC8& name) {
        if (name.Length() == 8 && name == TDesC8("MoveLeft"))
            return MakeWeakMemberFunctor(weak_ptr<Strategy>(strategy), &ListCtrlFillStrategy::MoveFocusLeft);
        if (name.Length() == 9 && name == TDesC8("MoveRight"))
            return MakeWeakMemberFunctor(weak_ptr<Strategy>(strategy), &ListCtrlFillStrategy::MoveFocusRight);
        return Functor();
    }

    ListCtrl* m_List;
    shared_ptr<SceneDataProvider> m_Layer;
};

class ListCtrlDataStrategy : public Referenced {
public:
    explicit ListCtrlDataStrategy(ListCtrl* list) : m_List(list) {}
    // Releases the content links.
    ~ListCtrlDataStrategy() override;
    ListCtrlDataStrategy(const ListCtrlDataStrategy&) = delete;
    ListCtrlDataStrategy& operator=(const ListCtrlDataStrategy&) = delete;

    // Over the items of the current range, from its first index.
    virtual shared_ptr<SceneDataIterator> GetIterator() = 0;
    virtual ListCtrlRange GetRange() = 0;
    // -1 while the count is not known.
    virtual int32_t GetCount() = 0;
    // Stops listening to the content.
    virtual void Detach() = 0;
    virtual void Request(ListCtrlRange range) = 0;
    virtual bool HasItems() = 0;
    virtual bool IsLoading() = 0;
    virtual bool IsAvailable(ListCtrlRange range) = 0;
    // Kept until the next change of the content, then told.
    virtual void SetListener(const shared_ptr<Referenced>& listener) = 0;
    virtual bool IndexOf(const shared_ptr<SceneDataProvider>& item, int32_t& index) = 0;
    // Null outside the range.
    virtual shared_ptr<SceneDataProvider> GetItem(int32_t index) = 0;
    virtual bool MoveElement(int32_t from, int32_t to) = 0;
    virtual void RemoveItem(int32_t index) = 0;

    ListCtrl* GetList() const { return m_List; }

protected:
    ListCtrl* m_List;
};

// Which fill strategy the settings ask for.
enum class ListCtrlFillKind : int32_t { Centric, Raw, Stretch, Column, Grid };

// "SelectedItemInCenter" wins; then exactly "Raw", "Stretch" or "Column"
// (byte for byte, case-sensitive); any other text gives the grid.
ListCtrlFillKind ChooseFillStrategy(bool selectedItemInCenter, const TDesC8& strategy);

// The constructors of the concrete strategies; an empty row makes nothing.
struct ListCtrlStrategyCreators {
    using FillCreator = shared_ptr<ListCtrlFillStrategy> (*)(ListCtrl& list,
                                                             const shared_ptr<SceneDataProvider>& layer);
    // Over the content's data window and the generator's "Layer" data.
    using WindowCreator = shared_ptr<ListCtrlDataStrategy> (*)(ListCtrl& list,
                                                               const shared_ptr<SceneDataWindow>& window,
                                                               const shared_ptr<SceneDataProvider>& layer);
    // Over the content, its unnamed event and its "Failed" event (may be null).
    using FutureCreator = shared_ptr<ListCtrlDataStrategy> (*)(ListCtrl& list,
                                                               const shared_ptr<SceneDataProvider>& content,
                                                               const shared_ptr<Future>& event,
                                                               const shared_ptr<Future>& failed);
    using PlaneCreator = shared_ptr<ListCtrlDataStrategy> (*)(ListCtrl& list,
                                                              const shared_ptr<SceneDataProvider>& content);

    FillCreator centric = nullptr;
    FillCreator raw = nullptr;
    FillCreator stretch = nullptr;
    FillCreator column = nullptr;
    FillCreator grid = nullptr;
    WindowCreator window = nullptr;
    FutureCreator future = nullptr;
    PlaneCreator plane = nullptr;

    FillCreator Fill(ListCtrlFillKind kind) const;
};

// The process-wide table the list reads; its plane and future rows hold the
// strategies of Engine/Lists/ListCtrlPlaneStrategy.h from the first use, its grid
// row the one of Engine/Lists/ListCtrlGridStrategy.h, its centric and window rows
// those of Engine/Lists/ListCtrlCentricStrategy.h and Engine/Lists/ListCtrlWindowStrategy.h,
// its stretch and column rows Engine/Lists/ListCtrlStretchStrategy.h and
// Engine/Lists/ListCtrlColumnStrategy.h.
ListCtrlStrategyCreators& GetListCtrlStrategyCreators();

}  // namespace mirel::tm
