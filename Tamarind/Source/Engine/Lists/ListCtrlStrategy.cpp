/*
 * Holds what the list strategies share: the fetch of data for a fill strategy's visible range, the
 * choice of a fill kind from a flag and a name, and the table of functions that create strategies.
 * A kind from ChooseFillStrategy can be handed to Fill to get the matching creator.
 */
#include "Engine/Lists/ListCtrlStrategy.h"

#include "DataProvider/SceneDataProvider.h"
#include "Engine/Lists/GuiListCtrl.h"
#include "Engine/Lists/ListCtrlCentricStrategy.h"
#include "Engine/Lists/ListCtrlColumnStrategy.h"
#include "Engine/Lists/ListCtrlGridStrategy.h"
#include "Engine/Lists/ListCtrlPlaneStrategy.h"
#include "Engine/Lists/ListCtrlRawStrategy.h"
#include "Engine/Lists/ListCtrlStretchStrategy.h"
#include "Engine/Lists/ListCtrlWindowStrategy.h"

namespace mirel::tm {

ListCtrlFillStrategy::ListCtrlFillStrategy(ListCtrl* list, shared_ptr<SceneDataProvider> layer)
    : m_List(list), m_Layer(std::move(layer)) {}

ListCtrlFillStrategy::~ListCtrlFillStrategy() = default;

ListCtrlFillSource ListCtrlFillStrategy::FetchVisible() {
    ListCtrlFillSource source;
    source.visible = GetVisibleRange();
    ListCtrlDataStrategy* data = m_List->m_DataStrategy.get();
    if (!data) return source;
    // Requested before the iterator and the range are read, since the request can load items and
    // change both.
    data->Request(source.visible);
    source.iterator = data->GetIterator();
    source.window = data->GetRange();
    return source;
}

void ListCtrlFillStrategy::MoveFocusLeft() { m_List->MoveFocusLeft(); }
void ListCtrlFillStrategy::MoveFocusRight() { m_List->MoveFocusRight(); }

ListCtrlDataStrategy::~ListCtrlDataStrategy() = default;

ListCtrlFillKind ChooseFillStrategy(bool selectedItemInCenter, const TDesC8& strategy) {
    // Centring wins over the name, so a centred list asked to be "Raw" is still Centric.
    if (selectedItemInCenter) return ListCtrlFillKind::Centric;
    const auto same = [&strategy](const TDesC8& name) {
        return strategy.Length() == name.Length() && strategy == name;
    };
    if (same("Raw")) return ListCtrlFillKind::Raw;
    if (same("Stretch")) return ListCtrlFillKind::Stretch;
    if (same("Column")) return ListCtrlFillKind::Column;
    // Any other name, "Grid" included, ends here.
    return ListCtrlFillKind::Grid;
}

ListCtrlStrategyCreators::FillCreator ListCtrlStrategyCreators::Fill(ListCtrlFillKind kind) const {
    switch (kind) {
        case ListCtrlFillKind::Centric: return centric;
        case ListCtrlFillKind::Raw: return raw;
        case ListCtrlFillKind::Stretch: return stretch;
        case ListCtrlFillKind::Column: return column;
        // Grid shares the return below with any value that is not a listed kind, so such a value
        // falls back to grid.
        case ListCtrlFillKind::Grid: break;
    }
    return grid;
}

ListCtrlStrategyCreators& GetListCtrlStrategyCreators() {
    // The strategies of this library are there from the first use.
    static ListCtrlStrategyCreators creators = [] {
        // Built once, on the first call. The reference handed out is not const, so an entry
        // replaced by one caller is seen by those who ask later.
        ListCtrlStrategyCreators table;
        table.plane = &ListCtrlPlaneStratagy::Create;
        table.future = &ListCtrlFutureStratagy::Create;
        table.grid = &ListCtrlGridStratagy::Create;
        table.centric = &ListCtrlCentricStrategy::Create;
        table.window = &ListCtrlWindowStratagy::Create;
        table.raw = &ListCtrlRawStratagy::Create;
        table.stretch = &ListCtrlStretchStrategy::Create;
        table.column = &ListCtrlColumnStrategy::Create;
        return table;
    }();
    return creators;
}

}  // namespace mirel::tm
