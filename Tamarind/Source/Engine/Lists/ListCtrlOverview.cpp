// The grid strategy's previews of its neighbouring pages, the overview page
// and the edge queries both read.
#include "DataProvider/Future.h"
#include "DataProvider/SceneDataProvider.h"
#include "Engine/Controls/Component.h"
#include "Engine/Lists/GuiListCtrl.h"
#include "Engine/Lists/ListCtrlGridStrategy.h"
#include "Engine/Templates/Generator.h"
#include "Graphics/Appearance.h"
#include "Graphics/Material.h"
#include "Graphics/RenderTarget.h"
#include "Graphics/Texture.h"
#include "SceneGraph/ElementSearch.h"
#include "SceneGraph/Group.h"

#include <algorithm>
#include <utility>

namespace mirel::tm {

namespace {

// The item at a data index, when the data strategy's range holds it.
shared_ptr<SceneDataProvider> ItemAt(SceneDataIterator& iterator, ListCtrlRange range, int32_t index) {
    // Data indexes are absolute while Seek counts from the start of the range, hence the
    // subtraction: with a range of 10 to 19, index 12 seeks to 2. Widening to 64 bits keeps the
    // subtraction from overflowing, and range.last itself still counts as held.
    const int64_t offset = int64_t(index) - range.first;
    if (offset < 0 || offset > int64_t(range.last) - range.first) return nullptr;
    if (!iterator.Seek(int32_t(offset)) || !iterator.IsValid()) return nullptr;
    return iterator.GetItem(TDesC8());
}

// The element must not be null. The result is null when the tree has no appearance or its first
// one has no material.
shared_ptr<Material> FirstMaterial(const shared_ptr<BaseSGElement>& element) {
    FindFirstOfVisitor<Appearance> finder;
    element->Accept(finder);
    auto* appearance = dynamic_cast<Appearance*>(finder.Result.get());
    return appearance ? appearance->m_Material : nullptr;
}

CStringA Numbered(const TDesC8& format, int32_t number) {
    CStringA name;
    name.Format(format, number);
    return name;
}

}  // namespace

// The render target may be null, as it is for entries of the overview page. Those also store a
// tile position in m_Side, where previews store 0 or 1.
ListCtrlOverview::ListCtrlOverview(shared_ptr<SceneDataProvider> item, shared_ptr<RenderTarget> renderTarget,
                                   int32_t side, int32_t ordinal)
    : m_Item(std::move(item)), m_RenderTarget(std::move(renderTarget)), m_Side(side), m_Ordinal(ordinal) {}

ListCtrlOverview::~ListCtrlOverview() = default;

// ---- Edge queries ----

int32_t ListCtrlGridStratagy::ColumnCount() { return int32_t(m_Layer->DataSource::GetReal("Columns")); }

// Pairs each item with its position inside the page. With 3 columns and 6 elements per page,
// column 2 of page 2 takes positions 2 and 5, which are data indexes 14 and 17. Positions without
// an item are left out, so the edge can be shorter than the column.
shared_ptr<OverviewDataProviders> ListCtrlGridStratagy::ColumnItems(int32_t page, int32_t column) {
    shared_ptr<OverviewDataProviders> edge = make_shared<OverviewDataProviders>();
    ListCtrlDataStrategy* data = m_List->m_DataStrategy.get();
    const int32_t columns = ColumnCount();
    const shared_ptr<SceneDataIterator> iterator = data ? data->GetIterator() : nullptr;
    // The column count is checked before the loop because it is the divisor there.
    if (!iterator || columns < 1) return edge;
    const ListCtrlRange range = data->GetRange();
    for (int32_t i = 0; i < m_ElementsPerPage; ++i)
        if (i % columns == column)
            if (shared_ptr<SceneDataProvider> item = ItemAt(*iterator, range, page * m_ElementsPerPage + i))
                edge->m_Items.emplace_back(i, std::move(item));
    return edge;
}

// Unlike ColumnItems, the number stored with each item is its column, counted from 0, and not its
// position in the page. A null item still uses up its column number, so the items after it keep
// their places.
shared_ptr<OverviewDataProviders> ListCtrlGridStratagy::RowItems(int32_t first) {
    shared_ptr<OverviewDataProviders> edge = make_shared<OverviewDataProviders>();
    ListCtrlDataStrategy* data = m_List->m_DataStrategy.get();
    const int32_t columns = ColumnCount();
    const shared_ptr<SceneDataIterator> iterator = data ? data->GetIterator() : nullptr;
    if (!iterator) return edge;
    const ListCtrlRange range = data->GetRange();
    if (!range.Contains(first) || !iterator->Seek(first - range.first)) return edge;
    for (int32_t n = 0; n < columns && iterator->IsValid(); ++n, iterator->Next())
        if (shared_ptr<SceneDataProvider> item = iterator->GetItem(TDesC8())) edge->m_Items.emplace_back(n, std::move(item));
    return edge;
}

// Null means there is no such page or the grid is unusable. An existing page without items in that
// column gives an empty edge instead.
shared_ptr<OverviewDataProviders> ListCtrlGridStratagy::GetPreviousColumn(int32_t page) {
    if (!m_Usable || page < 0) return nullptr;
    return ColumnItems(page, ColumnCount() - 1);
}

shared_ptr<OverviewDataProviders> ListCtrlGridStratagy::GetNextColumn(int32_t page) {
    if (!m_Usable || page >= Length()) return nullptr;
    return ColumnItems(page, 0);
}

shared_ptr<OverviewDataProviders> ListCtrlGridStratagy::GetPreviousRow(int32_t page) {
    if (!m_Usable || page < 0) return nullptr;
    const int32_t rows = int32_t(m_Layer->DataSource::GetReal("Rows"));
    // The last row starts after all the rows above it: page 1 with 2 rows of 3 columns and 6
    // elements per page starts it at 6 + 3 = 9.
    return RowItems(page * m_ElementsPerPage + (rows - 1) * ColumnCount());
}

shared_ptr<OverviewDataProviders> ListCtrlGridStratagy::GetNextRow(int32_t page) {
    if (!m_Usable || page >= Length()) return nullptr;
    return RowItems(page * m_ElementsPerPage);
}

// ---- Previews ----

void ListCtrlGridStratagy::ShowPreviews(Page& page) {
    // Scroll values 0 and 1 move along columns, so the neighbours show a column there and a row
    // otherwise.
    const int32_t scroll = int32_t(m_List->m_Scroll);
    const bool horizontal = scroll == 0 || scroll == 1;
    // The array index is the side used below and in the template and slot names: 0 for the page
    // before, 1 for the page after.
    const shared_ptr<OverviewDataProviders> sides[] = {
        horizontal ? GetPreviousColumn(Pos() - 1) : GetPreviousRow(Pos() - 1),
        horizontal ? GetNextColumn(Pos() + 1) : GetNextRow(Pos() + 1),
    };
    for (int32_t side = 0; side < 2; ++side) {
        if (!sides[side]) continue;
        // The ordinal numbers the items found, not their positions: a column holding positions 2
        // and 5 fills slots 0 and 1.
        int32_t ordinal = 0;
        for (const OverviewDataProviders::Entry& entry : sides[side]->m_Items)
            PreviewEntry(page, entry.second, side, ordinal++);
    }
}

// Fills one named slot of the page's layer with a preview of the item. Given a render target
// template, the item is drawn to a texture shown by a second template; without one, the item's own
// element goes into the slot.
void ListCtrlGridStratagy::PreviewEntry(Page& page, shared_ptr<SceneDataProvider> item, int32_t side,
                                        int32_t ordinal) {
    item = m_List->WrapItemData(item);
    Generator& generator = *m_List->m_Generator;
    const CStringA sceneName = Numbered("Overview:Scene%d", side);
    const shared_ptr<RenderTarget> target = SGConvert<RenderTarget>(generator.CloneItemTemplate(sceneName));
    CStringA slotName;
    slotName.Format(m_List->m_OverviewItem, side, ordinal);
    const shared_ptr<Group> slot = page.Layer ? SGConvert<Group>(FindElementByName(page.Layer, slotName)) : nullptr;
    // Leaving here, before the entry exists, means an item without a slot gets no subscription.
    if (!slot || !item) return;

    const shared_ptr<ListCtrlOverview> entry = make_shared<ListCtrlOverview>(item, target, side, ordinal);
    // The page holds the entry while the callback below has just a weak reference, so an update
    // arriving after the page has dropped it does nothing.
    page.Overviews.push_back(entry);
    if (const shared_ptr<Future> event = item->GetEvent(TDesC8())) {
        event->SetCallback(MakeWeakMemberFunction<void, shared_ptr<SceneDataProvider>>(
            weak_ptr<ListCtrlGridStratagy>(this), &ListCtrlGridStratagy::PreviewUpdated,
            weak_ptr<ListCtrlOverview>(entry)));
        // The key is the item's address, so a later entry for the same item replaces this event.
        m_List->m_OverviewMap[item.get()] = event;
    }

    if (!target) {
        if (shared_ptr<BaseSGElement> element = m_List->CreateOverviewItem(sceneName, item))
            slot->AddChild(std::move(element));
        return;
    }
    const shared_ptr<Texture2D> image = RenderPreview(*entry);
    const shared_ptr<BaseSGElement> preview = generator.CloneItemTemplate(Numbered("Overview:Item%d", side));
    if (!preview) return;
    slot->AddChild(preview);
    if (const shared_ptr<Material> material = FirstMaterial(preview); material && image)
        material->SetUniform("sampler", shared_ptr<Texture>(image));
}

// The provider passed in is ignored: the entry's own item is rendered again into the target it
// already has.
void ListCtrlGridStratagy::PreviewUpdated(shared_ptr<SceneDataProvider>, weak_ptr<ListCtrlOverview> entry) {
    if (const shared_ptr<ListCtrlOverview> live = entry.lock(); live && live->m_RenderTarget) RenderPreview(*live);
}

// The entry must have a render target. The element added by a render is remembered weakly in
// m_Rendered, so the scene under "Root" remains its owner.
shared_ptr<Texture2D> ListCtrlGridStratagy::RenderPreview(ListCtrlOverview& entry) {
    // A render again replaces the item of the earlier one instead of stacking on it.
    const shared_ptr<Group> root = SGConvert<Group>(FindElementByName(entry.m_RenderTarget, "Root"));
    if (root)
        if (const shared_ptr<BaseSGElement> earlier = entry.m_Rendered.lock())
            std::erase(root->m_Children, earlier);
    // Counted after the removal above. If the old element were still included, swapping one for
    // another would leave the count equal and the new element would not be remembered.
    const size_t before = root ? root->m_Children.size() : 0;
    shared_ptr<Texture2D> image = m_List->CreateOverviewImage(entry.m_RenderTarget, entry.m_Item);
    if (root && root->m_Children.size() > before) entry.m_Rendered = weak_ptr<BaseSGElement>(root->m_Children.back());
    return image;
}

// ---- Overview page ----

void ListCtrlGridStratagy::ShowOverview(const OverviewRequest& request) {
    if (!m_Usable) return;
    Generator& generator = *m_List->m_Generator;
    Page page;
    BindLayer(page, generator.CreateItem("Layer", m_Layer));
    shared_ptr<OverviewDataProviders> edge;
    // The edge is taken from page 0, whatever page is showing: type 1 gives its last column, 0 its
    // first column, 3 its last row and other values its first row.
    switch (request.Type) {
        case 1: edge = GetPreviousColumn(0); break;
        case 0: edge = GetNextColumn(0); break;
        case 3: edge = GetPreviousRow(0); break;
        default: edge = GetNextRow(0); break;
    }
    // Stands in for a null edge, so that the layer is still installed, with empty tiles.
    const std::vector<OverviewDataProviders::Entry> none;
    for (const OverviewDataProviders::Entry& pair : edge ? edge->m_Items : none) {
        const int32_t position = pair.first;
        const shared_ptr<SceneDataProvider> item = m_List->WrapItemData(pair.second);
        if (!item) continue;
        if (const shared_ptr<Future> event = item->GetEvent(TDesC8())) {
            // m_Side carries the tile position here, which OverviewUpdated uses to find the tile
            // to refill.
            const shared_ptr<ListCtrlOverview> entry = make_shared<ListCtrlOverview>(item, nullptr, position, 0);
            page.Overviews.push_back(entry);
            // The request's callback is copied because the request is a reference that may end
            // before the event fires. Grid and entry are held weakly, so the event keeps neither
            // alive.
            event->SetCallback(MakeStaticFunction<void, shared_ptr<SceneDataProvider>>(
                [self = weak_ptr<ListCtrlGridStratagy>(this), weakEntry = weak_ptr<ListCtrlOverview>(entry),
                 callback = request.Callback](shared_ptr<SceneDataProvider> provider) {
                    if (const shared_ptr<ListCtrlGridStratagy> grid = self.lock())
                        grid->OverviewUpdated(weakEntry, callback, provider);
                }));
            m_List->m_OverviewMap[item.get()] = event;
        }
        const shared_ptr<BaseSGElement> element = generator.CreateItem(item->GetType(), item);
        m_List->CreateFallbackFocusable(element, item);
        m_List->OnOverviewItemCreated(element, item);
        // Row edges number their items from 0 and so fill the leading tiles, while column edges
        // keep their page positions.
        if (element && position >= 0 && position < int32_t(page.Tiles.size()))
            page.Tiles[size_t(position)]->AddChild(element);
    }
    InstallPage(page);
}

void ListCtrlGridStratagy::OverviewUpdated(const weak_ptr<ListCtrlOverview>& entry, const ProviderFunction& callback,
                                           const shared_ptr<SceneDataProvider>& provider) {
    const shared_ptr<ListCtrlOverview> live = entry.lock();
    // A dropped entry or a position without a tile ends the update before the requester is told.
    if (!live || live->m_Side < 0 || live->m_Side >= int32_t(m_Page.Tiles.size())) return;
    Group& tile = *m_Page.Tiles[size_t(live->m_Side)];
    // Cleared before the provider is tested, so a null provider leaves the tile empty.
    tile.m_Children.clear();
    if (provider)
        if (const shared_ptr<BaseSGElement> element = m_List->m_Generator->CreateItem(provider->GetType(), provider)) {
            tile.AddChild(element);
            m_List->OnOverviewItemCreated(element, provider);
        }
    // Runs after the tile has its new content, and for a null provider too.
    callback(provider);
}

}  // namespace mirel::tm
