#pragma once
// tm::ListCtrlGridStratagy: the list control's default fill strategy. It
// shows the items one page at a time: a page is a clone of the generator's
// "Layer" template whose groups "Tile0", "Tile1" ... receive one item each,
// and "ListCtrlCategory0" ... a category header per row. Pages turn with the
// generator's "TransitionFrontOut"/"TransitionFrontIn" (forward) or
// "TransitionBackOut"/"TransitionBackIn" animations (at once without them);
// the list's scroll-bar data carries the page count (Length), the page (Pos)
// and the selection's column and row (PosX, PosY). With the list's
// "SavePageState" on, the scroll state of the named scrollable frames of a
// page is kept when the page is left and put back when it is shown again.
//
//     <ListCtrl Scroll="right">
//       <Generator Target="7">
//         <ListCtrlGridProvider Name="Layer" Columns="4" Rows="2" Width="600" Height="200"/>
//         <Items><Group Name="Layer"><Group Name="Tile0"/>...</Group></Items>
//       </Generator>
//     </ListCtrl>
//
// The layer source needs "ElementsPerPage" (read at construction), "Columns",
// "Cols" and "Rows".
//
// After every page build the grid previews the neighbouring pages: the edge
// of the previous page (side 0) and of the next page (side 1) nearest to the
// current one, one entry per item in the layer's slots "Overview<side><n>"
// (the list's overview-item format). With a render-target template
// "Overview:Scene<side>" the item is rendered into its texture, which the
// "sampler" of the first appearance of an "Overview:Item<side>" clone shows;
// without one the item is made from "Overview:Scene<side>" directly. The
// overview page (ShowOverview) fills the tiles of page 0 with one edge of
// the list instead. Main thread only.

#include "Core/Referenced.h"
#include "Core/String.h"
#include "DataProvider/DataSource.h"
#include "Engine/Lists/ListCtrlStrategy.h"
#include "SceneGraph/Clickable.h"
#include "SceneGraph/SGVisitor.h"

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace mirel::tm {

class BaseSGElement;
class Frame;
class Group;
class ListCtrlTransitionEffect;
class RenderTarget;
class SceneDataProvider;
class Texture2D;

// The items of one edge of a page: {position, item} pairs in ascending
// position order, none of them null.
class OverviewDataProviders : public Referenced {
public:
    using Entry = std::pair<int32_t, shared_ptr<SceneDataProvider>>;

    std::vector<Entry> m_Items;
};

// One preview or overview entry, kept by its page so that the update event
// of its item (held weakly) can redraw it while the page is shown.
class ListCtrlOverview : public Referenced {
public:
    ListCtrlOverview(shared_ptr<SceneDataProvider> item, shared_ptr<RenderTarget> renderTarget, int32_t side,
                     int32_t ordinal);
    ~ListCtrlOverview() override;

    WeakSelfHolder& GetWeakSelfHolder() const { return m_WeakSelf; }

    shared_ptr<SceneDataProvider> m_Item;
    shared_ptr<RenderTarget> m_RenderTarget;  // a preview's; null in the overview page
    int32_t m_Side = 0;                       // 0 previous, 1 next; the tile in the overview page
    int32_t m_Ordinal = 0;                    // among the preview's entries
    // What the last render put into the render target's "Root".
    weak_ptr<BaseSGElement> m_Rendered;

private:
    mutable WeakSelfHolder m_WeakSelf;
};

// The scroll state of one scrollable frame: its name and the corners of its
// content's local box.
struct ListCtrlFrameState {
    CStringA name;
    float x = 0.0f;
    float y = 0.0f;
    float right = 0.0f;
    float bottom = 0.0f;
};

// Collects the states of the named frames that scroll (direction not 0), in
// walk order.
class ListCtrlPageStateSaver : public SceneIterator {
public:
    void VisitFrame(Frame& frame) override;

    std::vector<ListCtrlFrameState> m_States;
};

class ListCtrlGridStratagy : public ListCtrlFillStrategy, public IClickable {
public:
    // One built page.
    struct Page {
        std::vector<weak_ptr<Focusable>> Focusables;  // one per position
        shared_ptr<BaseSGElement> Layer;               // the page's root element
        int32_t FirstIndex = 0;                        // data index of position 0
        std::vector<shared_ptr<ListCtrlOverview>> Overviews;  // the previews' entries
        shared_ptr<SceneDataProvider> LayerSource;     // left null by the grid
        std::vector<shared_ptr<Group>> Tiles;          // "Tile%d" under Layer
        std::vector<shared_ptr<Group>> Categories;     // "ListCtrlCategory%d" under Layer
    };

    // Reads "ElementsPerPage" from the layer source when there is one (throws
    // "TMCHECKM: Int value not found: ElementsPerPage" without it).
    ListCtrlGridStratagy(ListCtrl* list, shared_ptr<SceneDataProvider> layer);
    ~ListCtrlGridStratagy() override;

    // The creator-table row.
    static shared_ptr<ListCtrlFillStrategy> Create(ListCtrl& list, const shared_ptr<SceneDataProvider>& layer);

    WeakSelfHolder& GetWeakSelfHolder() const { return m_WeakSelf; }

    // Fill-strategy face. Build refuses (error log, the list shows "Empty")
    // an "ElementsPerPage" or "Columns" below 1 and a missing "Layer"
    // template; the other operations then do nothing.
    void Build() override;
    void Clear() override;
    bool Update(float timeStep) override;
    // "SetPage:<n>".
    Functor GetFunctor(const TDesC8& name) override;
    // The tiles of a new page show one edge of page 0: type 1 its last
    // column, 0 its first column, 3 its last row, any other its first row.
    void ShowOverview(const OverviewRequest& request) override;
    void Refresh(ListCtrlRange range) override;
    ListCtrlRange GetVisibleRange() override;
    shared_ptr<BaseSGElement> GetTile(int32_t index) override;
    shared_ptr<Focusable> GetFocusable(int32_t index) override;
    bool GetIndex(const shared_ptr<Focusable>& focusable, int32_t& index) override;
    // Type 0 turns when the page changes, 1 forward, 2 backward; `animate` is not used.
    void Select(int32_t index, int32_t animate, int32_t type, int32_t recount) override;
    void SelectWithoutAnimation(int32_t, int32_t, int32_t) override {}
    void OnItemFocused(const shared_ptr<Focusable>& oldFocusable,
                       const shared_ptr<Focusable>& newFocusable) override;
    bool OnBorder(const shared_ptr<Focusable>& focusable, int32_t border) override;
    // Across pages: turns to the target's page (true); within one: rotates the tiles' items (false).
    bool MoveItem(int32_t from, int32_t to) override;
    int32_t GetNeighbourIndex(int32_t index, FocusDirection direction) override;
    void Relayout() override {}

    // Grid operations.
    virtual Page BuildPage();
    virtual shared_ptr<SceneDataProvider> GetLayerSource(const Page& page);
    // The edges of a page: last column, first column, last row, first row;
    // null for a page before the first (previous) or past the last (next).
    // Throw the data source's exception without "Columns" (or "Rows").
    virtual shared_ptr<OverviewDataProviders> GetPreviousColumn(int32_t page);
    virtual shared_ptr<OverviewDataProviders> GetNextColumn(int32_t page);
    virtual shared_ptr<OverviewDataProviders> GetPreviousRow(int32_t page);
    virtual shared_ptr<OverviewDataProviders> GetNextRow(int32_t page);
    // The neighbouring pages' previews in the page's overview slots.
    virtual void ShowPreviews(Page& page);

    // Pointer face: a release of button 1 during a turn lets the turn run at rate 1.
    bool OnMouseDown(const TVec2<float>&, int32_t) override { return true; }
    bool OnMouseMove(const TVec2<float>&, int32_t) override { return true; }
    bool OnMouseUp(const TVec2<float>& point, int32_t button) override;
    bool OnMouseEnter() override { return false; }
    bool OnMouseExit() override { return false; }
    // The point relative to the scroll frame's global box; true inside it (bounds included).
    bool GetLocalPoint(const TVec2<float>& point, LocalPoint& local) override;

    // Page turns; false when there is no such page.
    bool NextPage(bool toEdge);
    bool PreviousPage(bool toEdge);
    bool SetPage(int32_t page);

    const Page& GetPage() const { return m_Page; }
    int32_t GetElementsPerPage() const { return m_ElementsPerPage; }
    const std::map<int32_t, std::vector<ListCtrlFrameState>>& GetPageStates() const { return m_PageStates; }
    const shared_ptr<ListCtrlTransitionEffect>& GetTransition() const { return m_Transition; }
    const shared_ptr<Frame>& GetScrollFrame() const { return m_ScrollFrame; }

protected:
    // Focus after a turn: nearest to the old item, first, last, unchanged.
    enum FocusMode : int32_t { kFocusNearest = 1, kFocusFirst = 2, kFocusLast = 3, kFocusUnchanged = 4 };

    void CountPages();
    shared_ptr<BaseSGElement> CreateLayer();
    void InstallPage(Page& page);
    void AttachCurrentLayer();
    void TurnPage(bool forward, int32_t focusMode);
    void GenerateCategory(Page& page, int32_t position, int32_t columns, const shared_ptr<SceneDataProvider>& item,
                          CStringA& runningId);
    void UpdateScrollPosition();
    void SavePageState();
    void RestorePageState();
    // The item at `position` of the page, generated into its tile; its focusable or null.
    shared_ptr<Focusable> GenerateTile(Page& page, int32_t position, const shared_ptr<SceneDataProvider>& item,
                                       int32_t cols, int32_t rows);
    // `focused`: the item that had the focus before the turn, or null.
    void FocusAfterTurn(bool forward, int32_t focusMode, const shared_ptr<Focusable>& focused);
    // Layer, Tiles and Categories of the record from the layer element.
    static void BindLayer(Page& page, shared_ptr<BaseSGElement> layer);
    // Whether Build accepted the settings.
    bool IsUsable() const { return m_Usable; }
    int32_t& Pos();
    int32_t& Length();

    Page m_Page;
    int32_t m_ElementsPerPage = 0;
    std::map<int32_t, std::vector<ListCtrlFrameState>> m_PageStates;
    shared_ptr<ListCtrlTransitionEffect> m_Transition;
    shared_ptr<Frame> m_ScrollFrame;
    bool m_Usable = false;

private:
    // Set while BuildPage asks for its items: a window that answers at once
    // reports its change before the new page exists.
    bool m_Requesting = false;

    // With the data's count still open, more pages once more items are loaded.
    void GrowPagesToLoaded();

    void RunSetPage(int32_t page) { SetPage(page); }
    // The items of a column of the page (column mod Columns), by position.
    shared_ptr<OverviewDataProviders> ColumnItems(int32_t page, int32_t column);
    // Up to Columns items from the data index on, positions counted from 0.
    shared_ptr<OverviewDataProviders> RowItems(int32_t first);
    int32_t ColumnCount();
    void PreviewEntry(Page& page, shared_ptr<SceneDataProvider> item, int32_t side, int32_t ordinal);
    // Item events (weak on the strategy): the entry's item changed.
    void PreviewUpdated(shared_ptr<SceneDataProvider> provider, weak_ptr<ListCtrlOverview> entry);
    // Renders the entry's item into its render target, replacing the earlier render.
    shared_ptr<Texture2D> RenderPreview(ListCtrlOverview& entry);
    void OverviewUpdated(const weak_ptr<ListCtrlOverview>& entry, const ProviderFunction& callback,
                         const shared_ptr<SceneDataProvider>& provider);

    mutable WeakSelfHolder m_WeakSelf;
};

}  // namespace mirel::tm
