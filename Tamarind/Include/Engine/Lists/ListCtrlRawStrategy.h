#pragma once
// tm::ListCtrlRawStratagy: the fill strategy of a list whose "Strategy" is
// "Raw". It lays the generated items out itself, one after another in rows
// from left to right, inside the box of the first tm::Layout under the list's
// "Relayout" element, and a page holds the items that fit: those wholly
// inside are focusable, those cut by the box are placed but not counted, and
// the first outside ends the page. The page's "ListHeight" (a real of the
// page's layer source) is the top of the cut row, else the box height.
// "EmptyElement" shows when not even the first item fits. Category headers
// ("GenerateCategory", "CategoryId") sit in the flow before the first item
// of each new id. Page turns, previews of states and the pointer face are
// the grid's (Engine/Lists/ListCtrlGridStrategy.h).
//
//     <ListCtrl Strategy="Raw" Scroll="down" Relayout="2">
//       <Generator Target="1"><Items><Layout Name="item" Box="40 20"/><Group Name="EmptyElement"/></Items>
//       <DataSources><ListCtrlGridProvider Name="Layer" Columns="1" Rows="1" Width="1" Height="1"/></DataSources>
//       </Generator>
//     </ListCtrl>
//
// Main thread only.

#include "Core/String.h"
#include "Core/Types.h"
#include "Engine/Lists/ListCtrlGridStrategy.h"

#include <cstdint>
#include <map>

namespace mirel::tm {

class Layout;

class ListCtrlRawStratagy : public ListCtrlGridStratagy {
public:
    // Where an element lies against the box, along the scroll axis.
    enum Placement : int32_t { kInside = 0, kPartlyInside = 1, kOutside = 2 };

    ListCtrlRawStratagy(ListCtrl* list, shared_ptr<SceneDataProvider> layer);
    ~ListCtrlRawStratagy() override;

    // The creator-table row.
    static shared_ptr<ListCtrlFillStrategy> Create(ListCtrl& list, const shared_ptr<SceneDataProvider>& layer);

    // Measures the box and, when it has an area, builds and installs the page.
    void Build() override;
    void ShowOverview(const OverviewRequest&) override {}
    // {StartIndex, StartIndex + Count}.
    ListCtrlRange GetVisibleRange() override;
    void OnItemFocused(const shared_ptr<Focusable>& oldFocusable,
                       const shared_ptr<Focusable>& newFocusable) override;
    // Forward: the page from the first item not wholly shown; backward: the
    // items before StartIndex that fit, measured backwards.
    bool OnBorder(const shared_ptr<Focusable>& focusable, int32_t border) override;
    // Measures an empty box, then builds the page again in place of the shown one.
    void Relayout() override;
    Page BuildPage() override;
    // The page's own "ListHeight" source, else the grid's layer source.
    shared_ptr<SceneDataProvider> GetLayerSource(const Page& page) override;

    int32_t GetStartIndex() const { return m_StartIndex; }
    int32_t GetCount() const { return m_Count; }
    const TBox3D<float>& GetBox() const { return m_Box; }
    const shared_ptr<Layout>& GetContainer() const { return m_Container; }

private:
    void Measure();
    bool HasArea() const;
    shared_ptr<BaseSGElement> CreateRawLayer();
    int32_t Classify(const shared_ptr<BaseSGElement>& element) const;
    shared_ptr<BaseSGElement> GenerateRawItem(const shared_ptr<SceneDataProvider>& data, int32_t index);
    void Place(const shared_ptr<BaseSGElement>& element, bool measureOnly);
    void Category(const shared_ptr<SceneDataProvider>& item, bool measureOnly);
    bool PreviousRawPage(bool toEdge);
    void ResetCursor();

    int32_t m_StartIndex = 0;
    int32_t m_Count = 0;
    float m_CursorX = 0.0f;
    float m_CursorY = 0.0f;
    float m_RowHeight = 0.0f;
    TBox3D<float> m_Box{{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}};
    shared_ptr<Layout> m_Container;
    CStringA m_LastCategoryId;
    // Elements measured by a backward turn, by data index, for the next page build.
    std::map<int32_t, shared_ptr<BaseSGElement>> m_ItemCache;
};

}  // namespace mirel::tm
