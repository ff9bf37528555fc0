/*
 * Fills a list with items of differing sizes, set side by side in rows, where a page is as many
 * items as fit the measured box. Building starts at m_StartIndex, places items one after another
 * and stops at the first that falls outside; m_Count then says how many fit whole. Moving forward
 * adds that count to the start index. Moving back has to measure items in reverse to find the new
 * start, and leaves the measured elements in m_ItemCache for the next build. The box must have an
 * area before a page can be built.
 */
#include "Engine/Lists/ListCtrlRawStrategy.h"

#include "DataProvider/AbsoluteDataProvider.h"
#include "DataProvider/SceneDataProvider.h"
#include "Engine/Lists/GuiListCtrl.h"
#include "Engine/Lists/GuiListCtrlComponent.h"
#include "Engine/Templates/DataItemExtender.h"
#include "Engine/Templates/Generator.h"
#include "Graphics/LayoutEngine.h"
#include "SceneGraph/Layout.h"
#include "SceneGraph/SGVisitor.h"
#include "SceneGraph/Transform.h"

#include <algorithm>
#include <utility>

namespace mirel::tm {

namespace {

// Border values 0 to 3 are compared with the scroll direction in OnBorder. These two turn the page
// in any direction and choose whether focus lands on the first or the last item.
constexpr int32_t kBorderAfterLast = 4;
constexpr int32_t kBorderBeforeFirst = 5;

// The pointer belongs to the element's tree and is valid only while that tree lives.
Layout* FirstLayout(const shared_ptr<BaseSGElement>& element) {
    if (!element) return nullptr;
    FindFirstOfVisitor<Layout> finder;
    element->Accept(finder);
    return dynamic_cast<Layout*>(finder.Result.get());
}

shared_ptr<SceneDataProvider> ListHeight(float height) {
    shared_ptr<data_provider::AbsoluteDataProvider> source = make_shared<data_provider::AbsoluteDataProvider>();
    source->m_Values[CStringA("ListHeight")] = variant(height);
    return source;
}

}  // namespace

ListCtrlRawStratagy::ListCtrlRawStratagy(ListCtrl* list, shared_ptr<SceneDataProvider> layer)
    : ListCtrlGridStratagy(list, std::move(layer)) {}

ListCtrlRawStratagy::~ListCtrlRawStratagy() = default;

shared_ptr<ListCtrlFillStrategy> ListCtrlRawStratagy::Create(ListCtrl& list,
                                                             const shared_ptr<SceneDataProvider>& layer) {
    return make_shared<ListCtrlRawStratagy>(&list, layer);
}

void ListCtrlRawStratagy::Build() {
    // The inherited page operations divide by "ElementsPerPage".
    m_Usable = m_ElementsPerPage >= 1;
    Measure();
    // With no area yet, no page is built; Relayout measures again and builds it later.
    if (!HasArea()) return;
    Page page = BuildPage();
    InstallPage(page);
}

void ListCtrlRawStratagy::Relayout() {
    // A box that already has an area is kept as it is.
    if (!HasArea()) Measure();
    if (!HasArea()) return;
    // The page built before gives way to the new one, as in a page turn.
    if (m_Page.Layer && m_List->m_Component) m_List->m_Component->Clear();
    Page page = BuildPage();
    InstallPage(page);
    AttachCurrentLayer();
}

ListCtrlRange ListCtrlRawStratagy::GetVisibleRange() { return {m_StartIndex, m_StartIndex + m_Count}; }

void ListCtrlRawStratagy::OnItemFocused(const shared_ptr<Focusable>&, const shared_ptr<Focusable>& newFocusable) {
    int32_t position = -1;
    for (size_t p = 0; p < m_Page.Focusables.size(); ++p)
        if (newFocusable && m_Page.Focusables[p].get() == newFocusable.get()) {
            position = int32_t(p);
            break;
        }
    // Focusables follow item order, so on a page starting at item 10 the third one selects item
    // 12.
    m_List->m_Selection = m_StartIndex + position;
}

// A page with its own height source uses that, otherwise the list's layer data.
shared_ptr<SceneDataProvider> ListCtrlRawStratagy::GetLayerSource(const Page& page) {
    return page.LayerSource ? page.LayerSource : m_Layer;
}

// If the layout element is gone or has no layout, the earlier box stays in force.
void ListCtrlRawStratagy::Measure() {
    if (Layout* layout = FirstLayout(m_List->m_Relayout.lock())) m_Box = layout->LocalBox;
}

// A box that is flat or inverted in x or y has no area; depth does not matter.
bool ListCtrlRawStratagy::HasArea() const {
    return m_Box.max.x - m_Box.min.x > 0.0f && m_Box.max.y - m_Box.min.y > 0.0f;
}

void ListCtrlRawStratagy::ResetCursor() {
    m_CursorX = 0.0f;
    m_CursorY = 0.0f;
    m_RowHeight = 0.0f;
}

// Replaces m_Container, so it has to run before Place adds the items of a new page.
shared_ptr<BaseSGElement> ListCtrlRawStratagy::CreateRawLayer() {
    shared_ptr<Transform> layer(new Transform);
    layer->m_Name = "Tile0";
    m_Container = shared_ptr<Layout>(new Layout);
    m_Container->m_Type = Layout::kHorizontalBricks;
    layer->AddChild(m_Container);
    return layer;
}

// Compares along the scroll axis alone. For a vertical box from 0 to 100, an item from 80 to 120
// is partly inside and one from 101 to 130 is outside. One from 100 to 130 merely touches the edge
// and still counts as partly inside.
int32_t ListCtrlRawStratagy::Classify(const shared_ptr<BaseSGElement>& element) const {
    const Layout* layout = FirstLayout(element);
    // An element without a layout has no box to compare, so it never ends a page.
    if (!layout) return kInside;
    const int32_t scroll = int32_t(m_List->m_Scroll);
    const bool horizontal = scroll == 0 || scroll == 1;
    const TBox3D<float>& box = layout->LocalBox;
    const float low = horizontal ? box.min.x : box.min.y;
    const float high = horizontal ? box.max.x : box.max.y;
    const float boxLow = horizontal ? m_Box.min.x : m_Box.min.y;
    const float boxHigh = horizontal ? m_Box.max.x : m_Box.max.y;
    if (high < boxLow || low > boxHigh) return kOutside;
    if (low >= boxLow && high <= boxHigh) return kInside;
    return kPartlyInside;
}

shared_ptr<BaseSGElement> ListCtrlRawStratagy::GenerateRawItem(const shared_ptr<SceneDataProvider>& data,
                                                               int32_t index) {
    shared_ptr<BaseSGElement> element = m_List->GenerateItem(data, index);
    if (element) {
        // The layout pass gives the element its size, which Place and Classify read from its box.
        LayouterVisitor layouter(m_Box, 0);
        element->Accept(layouter);
    }
    return element;
}

// Puts the element at the cursor and moves the cursor right by its width. With measureOnly the box
// and cursor change in the same way but the element stays out of the container, which lets
// PreviousRawPage try items without showing them.
void ListCtrlRawStratagy::Place(const shared_ptr<BaseSGElement>& element, bool measureOnly) {
    if (!element) return;
    if (Layout* layout = FirstLayout(element)) {
        TBox3D<float>& box = layout->LocalBox;
        const float width = box.max.x - box.min.x;
        const float height = box.max.y - box.min.y;
        const float depth = box.max.z - box.min.z;
        // A new row starts below the tallest item of the last one. In a box 100 wide, items of
        // 40x20, 40x30 and 40x10 go to (0,0), (40,0) and (0,30). m_CursorY is thus the top of the
        // current row, not its bottom.
        if (m_CursorX + width > m_Box.max.x - m_Box.min.x) {
            m_CursorY += m_RowHeight;
            m_CursorX = 0.0f;
            m_RowHeight = height;
        } else {
            m_RowHeight = std::max(m_RowHeight, height);
        }
        box = TBox3D<float>({m_CursorX, m_CursorY, 0.0f}, {m_CursorX + width, m_CursorY + height, depth});
        m_CursorX += width;
    }
    if (!measureOnly && m_Container) m_Container->AddChild(element);
}

// Places a heading when the category id differs from that of the item before. It has to be called
// before the item itself is placed, or the heading would follow it.
void ListCtrlRawStratagy::Category(const shared_ptr<SceneDataProvider>& item, bool measureOnly) {
    const CStringA& name = m_List->m_GenerateCategory;
    if (name.IsEmpty()) return;
    const shared_ptr<SceneDataProvider> source = !item ? nullptr : name == "current" ? item : item->GetItem(name);
    CStringA id;
    if (source) source->GetStringId(m_List->m_CategoryId, id);
    if (!source || id.IsEmpty()) {
        // An item without a category ends the run, so ids A, none, A give two headings for A.
        m_LastCategoryId = CStringA();
        return;
    }
    if (id == m_LastCategoryId) return;
    m_LastCategoryId = id;
    // Index -1 marks an element that stands for no item of the data.
    Place(GenerateRawItem(source, -1), measureOnly);
}

ListCtrlGridStratagy::Page ListCtrlRawStratagy::BuildPage() {
    m_List->ResetItems();
    m_LastCategoryId = CStringA();
    ListCtrlDataStrategy* data = m_List->m_DataStrategy.get();
    const shared_ptr<SceneDataIterator> iterator = data ? data->GetIterator() : nullptr;
    const ListCtrlRange range = data ? data->GetRange() : ListCtrlRange();
    Page page;
    BindLayer(page, CreateRawLayer());
    m_Count = 0;
    ResetCursor();

    // A start before the data range, or a failed seek, leaves the page without items.
    const bool started = iterator && m_StartIndex >= range.first && iterator->Seek(m_StartIndex - range.first);
    // Counted apart from m_Count: items cut by the box are walked but not counted.
    for (int32_t index = m_StartIndex; started && iterator->IsValid(); ++index, iterator->Next()) {
        const shared_ptr<SceneDataProvider> item = iterator->GetItem(TDesC8());
        const shared_ptr<SceneDataProvider> extended = make_shared<DataItemExtender>(1, 1, m_Count, index, item);
        // After a step back the elements measured there are used again rather than generated
        // twice.
        const auto cached = m_ItemCache.find(index);
        const shared_ptr<BaseSGElement> element =
            cached != m_ItemCache.end() ? cached->second : GenerateRawItem(extended, index);
        Category(extended, false);
        Place(element, false);
        const int32_t placement = Classify(element);
        if (placement == kOutside) {
            // Place has already added the element, so it is taken out again. It is not counted in
            // m_Count either.
            std::erase(m_Container->m_Children, element);
            break;
        }
        if (placement == kPartlyInside) {
            // The first cut item sets the list height to the top of its row. With one item of
            // height 30 per row and a box 100 high, the fourth spans 90 to 120 and the height
            // becomes 90. The item stays visible but gets no controls.
            if (!page.LayerSource) page.LayerSource = ListHeight(m_CursorY);
            continue;
        }
        if (const shared_ptr<Focusable> focusable = m_List->CreateItemControls(element, extended))
            page.Focusables.push_back(weak_ptr<Focusable>(focusable.get()));
        ++m_Count;
    }

    // A page without focusable items shows the "EmptyElement" template if there is one, and its
    // controls give focus a place to go.
    if (page.Focusables.empty() && m_List->m_Generator &&
        Generator::FindItemTemplate("EmptyElement", m_List->m_Generator->m_Items)) {
        const shared_ptr<BaseSGElement> empty = m_List->m_Generator->CreateItem("EmptyElement", m_Layer);
        if (auto* layer = dynamic_cast<Group*>(page.Layer.get()); layer && empty) {
            layer->AddChild(empty);
            if (const shared_ptr<Focusable> focusable = m_List->CreateItemControls(empty, m_Layer))
                page.Focusables.push_back(weak_ptr<Focusable>(focusable.get()));
        }
    }
    // No item was cut, so the list takes the full height of the box.
    if (!page.LayerSource) page.LayerSource = ListHeight(m_Box.max.y - m_Box.min.y);
    // Cached elements serve one build; kept longer, they could stand in for items whose data has
    // changed.
    m_ItemCache.clear();
    m_List->Relayout(false);
    return page;
}

bool ListCtrlRawStratagy::OnBorder(const shared_ptr<Focusable>&, int32_t border) {
    ListCtrlDataStrategy* data = m_List->m_DataStrategy.get();
    if (!data) return false;
    const int32_t scroll = int32_t(m_List->m_Scroll);
    // The first index after the whole items on this page, so an item cut at the end can open the
    // next one.
    const int32_t next = m_StartIndex + m_Count;
    if ((border == scroll || border == kBorderAfterLast) && data->IsAvailable({next, next})) {
        const shared_ptr<SceneDataIterator> iterator = data->GetIterator();
        if (!iterator || next >= iterator->Size()) return false;
        // Set before the turn, since BuildPage starts from this index.
        m_StartIndex = next;
        TurnPage(true, border == kBorderAfterLast ? kFocusFirst : kFocusNearest);
        return true;
    }
    // Directions pair up as 0 with 1 and 2 with 3; the border opposite to the scroll direction
    // leads back.
    const int32_t opposite = scroll == 0 ? 1 : scroll == 2 ? 3 : scroll == 3 ? 2 : 0;
    const int32_t previous = m_StartIndex - 1;
    if ((border == opposite || border == kBorderBeforeFirst) && data->IsAvailable({previous, previous}))
        return PreviousRawPage(border == kBorderBeforeFirst);
    return false;
}

// Walks back from the item before this page, measuring until one no longer fits whole. From start
// 10, if 9, 8 and 7 fit and 6 does not, the new page starts at 7 and the cache holds 7 to 9. If
// the walk reaches item 0, the page starts there.
bool ListCtrlRawStratagy::PreviousRawPage(bool toEdge) {
    ListCtrlDataStrategy* data = m_List->m_DataStrategy.get();
    if (m_StartIndex <= 0 || !data) return false;
    // Heading and cursor state still belong to the page on show, so both are reset before
    // measuring.
    m_LastCategoryId = CStringA();
    ResetCursor();
    int32_t first = 0;
    for (int32_t i = m_StartIndex - 1; i >= 0; --i) {
        const shared_ptr<SceneDataProvider> extended = make_shared<DataItemExtender>(1, 1, i, i, data->GetItem(i));
        const shared_ptr<BaseSGElement> element = GenerateRawItem(extended, i);
        Category(extended, true);
        Place(element, true);
        if (Classify(element) != kInside) {
            m_Page.LayerSource = ListHeight(m_CursorY);
            first = i + 1;
            break;
        }
        // Reached only by items that fit, so the one that ended the walk is not cached.
        m_ItemCache[i] = element;
    }
    if (!m_Page.LayerSource) m_Page.LayerSource = ListHeight(m_Box.max.y - m_Box.min.y);
    m_StartIndex = first;
    TurnPage(false, toEdge ? kFocusLast : kFocusNearest);
    return true;
}

}  // namespace mirel::tm
