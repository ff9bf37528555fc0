/*
 * Fills a list whose selected item stays on one fixed tile, "Tile0", while the data slides beneath
 * it. Build collects the layer's tiles, trims them to the item count and fills them. Selection
 * calls and focus changes store the new index in the list and call Move, which shifts content
 * between tiles and fills only those that became free. m_Records runs parallel to m_Tiles and
 * holds the focusable of each slot, so the two must change together. Build has to come first,
 * since it sets the slot that the later arithmetic starts from.
 */
#include "Engine/Lists/ListCtrlCentricStrategy.h"

#include "Core/Logger.h"
#include "DataProvider/ProxyProviders.h"
#include "DataProvider/SceneDataProvider.h"
#include "DataProvider/StockProviders.h"
#include "Engine/Input/FocusState.h"
#include "Engine/Lists/GuiListCtrl.h"
#include "Engine/Lists/ListCtrlTransitionEffect.h"
#include "Engine/Templates/Generator.h"
#include "SceneGraph/AnimaTrack.h"
#include "SceneGraph/Animator.h"
#include "SceneGraph/ElementSearch.h"
#include "SceneGraph/Group.h"
#include "SceneGraph/Transform.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace mirel::tm {

namespace {

// Has to agree with the border number handed to OnBorder; kBeforeFirst stands at the same index in
// the table used by ListCtrlComponent::AddComponent.
constexpr int32_t kBorderBeforeFirst = 5;

// The value moved into [0, count); unchanged without a count.
int32_t Wrap(int32_t value, int32_t count) {
    // The C++ remainder takes the sign of the dividend, hence the correction: with count 5, -1
    // gives rest -1 and then 4, while 7 gives 2. The early return also prevents a division by
    // zero.
    if (count <= 0) return value;
    const int32_t rest = value % count;
    return rest < 0 ? rest + count : rest;
}

}  // namespace

// Adds the item count, as adjusted by FillCount, to the fetched window. It stays 0 without a data
// strategy, and Wrap then leaves indices unchanged.
struct ListCtrlCentricStrategy::FillSource : ListCtrlFillSource {
    int32_t count = 0;
};

ListCtrlCentricStrategy::ListCtrlCentricStrategy(ListCtrl* list, shared_ptr<SceneDataProvider> layer)
    : ListCtrlFillStrategy(list, std::move(layer)) {
    // An existing scroll bar is kept, so its position carries over to a new strategy. Build
    // dereferences it without a test and relies on this line.
    if (!m_List->m_ScrollBar) m_List->m_ScrollBar = make_shared<data_provider::ScrollBarData>();
}

ListCtrlCentricStrategy::~ListCtrlCentricStrategy() {
    m_Layer.reset();
    m_Transition.reset();
    m_Records.clear();
    m_Tiles.Clear();
    m_LayerElement.reset();
}

shared_ptr<ListCtrlFillStrategy> ListCtrlCentricStrategy::Create(ListCtrl& list,
                                                                 const shared_ptr<SceneDataProvider>& layer) {
    return make_shared<ListCtrlCentricStrategy>(&list, layer);
}

bool ListCtrlCentricStrategy::IsCycled() const { return m_List->m_CycledList != 0; }

// Matches KeepTiles, which leaves three tiles for two items: the count is then taken as three, so
// wrapping runs over 0 to 2.
int32_t ListCtrlCentricStrategy::FillCount(int32_t count) const {
    return count == 2 && m_Tiles.Size() == 3 ? 3 : count;
}

// ---- Build ----

void ListCtrlCentricStrategy::Build() {
    Generator* generator = m_List->m_Generator.get();
    if (!generator) return;
    m_LayerElement = generator->CreateItem("Layer", m_Layer);
    ListCtrlDataStrategy* data = m_List->m_DataStrategy.get();
    int32_t count = data ? data->GetCount() : 0;
    m_Tiles.Collect(m_LayerElement);
    // Taken before KeepTiles trims anything, so the scroll bar's pages are based on the full
    // layer.
    m_TileCount = m_Tiles.Size();
    // A count of -1 stands for an open one; as many items as there are tiles are assumed, so that
    // no tile is trimmed.
    if (count == -1) count = m_TileCount;

    if (m_TileCount > 0) {
        data_provider::ScrollBarData& bar = *m_List->m_ScrollBar;
        // Division rounded up: 10 items on 4 tiles give (10 + 4 - 1) / 4 = 3 pages. No items give
        // 0 pages, and the next line then sets the position to 0.
        bar.m_Length = int32_t((uint32_t(count) + uint32_t(m_TileCount) - 1) / uint32_t(m_TileCount));
        if (bar.m_Pos >= bar.m_Length) bar.m_Pos = 0;
    } else {
        TMLOG(LogWarning, "ListCtrlCentricStrategy: the layer holds no tile");
    }

    const int32_t selection = m_List->m_Selection == kListNoSelection ? 0 : m_List->m_Selection;
    // A selection past the end is clamped only for the strategy: 12 with 10 items gives index 9,
    // while m_Selection keeps its value. The count test is needed because std::clamp requires a
    // lower bound no greater than the upper.
    m_CurrentIndex = count > 0 ? std::clamp(selection, 0, count - 1) : 0;
    KeepTiles(count);
    // Read after the trim, so that the slot refers to the tiles that were kept. Index, slot and
    // tile count together define GetVisibleRange, so all three are settled before the fetch.
    m_CurrentPosition = m_Tiles.Offset();

    const FillSource source = Fetch();
    for (int32_t i = 0; i < m_Tiles.Size(); ++i) FillTile(i, source);

    if (m_LayerElement) {
        generator->AddToTarget(m_LayerElement);
        m_List->m_CurrentLayer = m_LayerElement;
    }
}

void ListCtrlCentricStrategy::KeepTiles(int32_t count) {
    const int32_t tiles = m_Tiles.Size();
    int32_t kept = std::min(count, tiles);
    // Two items centre on three tiles; a layer with fewer keeps what it has.
    if (kept == 2 && tiles >= 3) kept = 3;
    if (kept <= 0) {
        m_Tiles.Clear();
    } else if (kept < tiles) {
        // Centred, but never past "Tile0": the selection sits there.
        const int32_t offset = m_Tiles.Offset();
        // Example: 7 tiles, "Tile0" at 0 and 3 items give a centred start of 2, but low and high
        // are both 0, so tiles 0 to 2 are kept.
        int32_t first = (tiles - kept) / 2;
        // The kept run contains the offset exactly when it starts between offset - kept + 1 and
        // offset. If the offset lies outside the layer the bounds cross, and the centred start is
        // used as it is.
        const int32_t low = std::max(0, offset - kept + 1);
        const int32_t high = std::min(offset, tiles - kept);
        if (low <= high) first = std::clamp(first, low, high);
        m_Tiles.Keep(first, kept);
    }
    // One empty record for each kept tile, which keeps the slots of both containers aligned.
    m_Records.assign(size_t(m_Tiles.Size()), weak_ptr<Focusable>());
}

ListCtrlCentricStrategy::FillSource ListCtrlCentricStrategy::Fetch() {
    FillSource source;
    // Assigns only the base part, which leaves the added count for the next line.
    static_cast<ListCtrlFillSource&>(source) = FetchVisible();
    if (ListCtrlDataStrategy* data = m_List->m_DataStrategy.get()) source.count = FillCount(data->GetCount());
    return source;
}

// Here i counts from the selected tile, not from the left. With 5 tiles and the selection at slot
// 2, i = 0 fills slot 2 and i = 3 gives 5, which wraps to slot 0. Returns false when the slot has
// no tile or got an "EmptyTile".
bool ListCtrlCentricStrategy::FillTile(int32_t i, const FillSource& source) {
    const int32_t tiles = m_Tiles.Size();
    int32_t slot = i + m_CurrentPosition;
    if (slot >= tiles) slot -= tiles;
    const shared_ptr<Group>& tile = m_Tiles.Tile(slot);
    if (!tile) return false;
    // Position inside the loaded window: visible from 4, loaded from 2 and slot 1 give 3. In a
    // cycled list of 6, a position of -1 wraps to 5; otherwise it falls outside the window and the
    // tile is left empty.
    int32_t g = source.visible.first + slot - source.window.first;
    if (IsCycled()) g = Wrap(g, source.count);
    const shared_ptr<SceneDataIterator>& iterator = source.iterator;
    if (iterator && g >= 0 && g <= source.window.last - source.window.first && iterator->Seek(g) &&
        iterator->IsValid()) {
        // Not wrapped, so in a cycled list the tile before item 0 carries index -1. OnItemFocused
        // wraps when it turns a slot into a selection.
        const int32_t index = source.visible.first + slot;
        const shared_ptr<SceneDataProvider> data = make_shared<MixProvider>(
            iterator->GetItem(TDesC8()), make_shared<data_provider::IndexProvider>(index, 0));
        const shared_ptr<Focusable> focusable = m_List->CreateItem(tile, data, index);
        m_Records[size_t(slot)] = weak_ptr<Focusable>(focusable.get());
        return true;
    }
    tile->AddChild(m_List->m_Generator->CreateItem("EmptyTile", nullptr));
    return false;
}

void ListCtrlCentricStrategy::Clear() {
    m_LayerElement.reset();
    m_Records.clear();
    m_Tiles.Clear();
    m_CurrentIndex = 0;
}

bool ListCtrlCentricStrategy::Update(float) {
    // A finished transition is released here; until then Move can still reach its control when the
    // next step begins.
    if (m_Transition && m_Transition->IsFinished()) m_Transition.reset();
    return true;
}

Functor ListCtrlCentricStrategy::GetFunctor(const TDesC8& name) { return FocusMoveFunctor(this, name); }

// ---- Refresh ----

void ListCtrlCentricStrategy::Refresh(ListCtrlRange range) {
    const FillSource source = Fetch();
    const int32_t count = source.count;
    const int32_t loaded = source.window.last - source.window.first + 1;
    int32_t first = range.first - source.window.first;
    int32_t last = range.last - source.window.first;
    // Brings the changed range into window positions. If the whole cycled list is loaded, all
    // tiles are refreshed. Otherwise the ends wrap: with 10 items loaded from 8, the range 9 to 1
    // becomes 1 to 3. A range that still runs backwards gets its start moved below zero.
    if (IsCycled() && count > 0) {
        if (count == loaded) {
            first = 0;
            last = loaded - 1;
        } else {
            first = (range.first + count - source.window.first) % count;
            last = (range.last + count - source.window.first) % count;
            if (last < first) first -= count;
        }
    }
    const int32_t tiles = m_Tiles.Size();
    IFocusEnvironment* environment = m_List->m_FocusEnvironment.get();
    for (int32_t i = 0; i < tiles; ++i) {
        const int32_t slot = (i + m_CurrentPosition) % tiles;
        int32_t m = slot + source.visible.first - source.window.first;
        if (IsCycled()) m = Wrap(m, count);
        if (m < first || m > last) continue;
        // Asked before the tile is released, because releasing it takes away the focusable that
        // may hold the focus.
        const bool focused = m_List->IsFocusInList();
        const shared_ptr<Group>& tile = m_Tiles.Tile(slot);
        m_List->ReleaseTile(m_Records[size_t(slot)].lock(), tile);
        tile->m_Children.clear();
        m_List->PruneItemEvents();
        FillTile(i, source);
        // The focusable on the selected tile has just been replaced, so focus is handed to its
        // successor, but only if the list had the focus before.
        if (slot == m_CurrentPosition && focused && environment)
            environment->ResetFocus(m_Records[size_t(slot)].lock());
    }
    RebuildFocus();
    m_List->Relayout(true);
}

void ListCtrlCentricStrategy::RebuildFocus() {
    const bool live = std::any_of(m_Records.begin(), m_Records.end(),
                                  [](const weak_ptr<Focusable>& record) { return bool(record.lock()); });
    m_List->ClearFocusables(live, 0);
    const shared_ptr<FocusContainer> container = m_List->GetFocusContainer();
    const int32_t tiles = int32_t(m_Records.size());
    if (!container) return;
    // Adds from the selected slot onwards and round the end: slot 2 of 5 gives 2, 3, 4, 0, 1, so
    // the selected item's focusable comes first. Slots without a living focusable are left out.
    for (int32_t k = 0; k < tiles; ++k)
        if (const shared_ptr<Focusable> focusable = m_Records[size_t((m_CurrentPosition + k) % tiles)].lock())
            container->Add(focusable);
}

// ---- Positions ----

ListCtrlRange ListCtrlCentricStrategy::GetVisibleRange() {
    // Index 7 on slot 2 of 5 tiles gives 5 to 9, and index 0 gives -2 to 2. Callers must expect
    // ends outside the data; FillTile wraps them or leaves the tile empty.
    const int32_t first = m_CurrentIndex - m_CurrentPosition;
    return {first, first + m_Tiles.Size() - 1};
}

shared_ptr<BaseSGElement> ListCtrlCentricStrategy::GetTile(int32_t index) {
    if (!m_LayerElement) return nullptr;
    // Slots count from the left but names count from "Tile0": with index 7 on slot 2 and offset 2,
    // item 6 is slot 1 and is looked up as "Tile-1".
    int32_t slot = index - m_CurrentIndex + m_CurrentPosition;
    if (slot < 0 && IsCycled() && m_List->m_DataStrategy) slot += m_List->m_DataStrategy->GetCount();
    CStringA name;
    name.Format("Tile%d", slot - m_Tiles.Offset());
    const shared_ptr<Group> tile = SGConvert<Group>(FindElementByName(m_LayerElement, name));
    return tile;
}

// The requested index is ignored, since the selected item always sits on the same slot. Before
// Build there are no records and the result is null.
shared_ptr<Focusable> ListCtrlCentricStrategy::GetFocusable(int32_t) {
    if (m_CurrentPosition < 0 || m_CurrentPosition >= int32_t(m_Records.size())) return nullptr;
    return m_Records[size_t(m_CurrentPosition)].lock();
}

bool ListCtrlCentricStrategy::GetIndex(const shared_ptr<Focusable>& focusable, int32_t& index) {
    for (size_t slot = 0; slot < m_Records.size(); ++slot)
        if (focusable && m_Records[slot].get() == focusable.get() && m_Records[slot].lock()) {
            index = m_CurrentIndex + int32_t(slot) - m_CurrentPosition;
            return true;
        }
    return false;
}

// ---- Selection and focus ----

void ListCtrlCentricStrategy::Select(int32_t index, int32_t, int32_t, int32_t) {
    m_List->m_Selection = index;
    Move(true);
}

void ListCtrlCentricStrategy::SelectWithoutAnimation(int32_t index, int32_t, int32_t) {
    m_List->m_Selection = index;
    Move(false);
}

void ListCtrlCentricStrategy::OnItemFocused(const shared_ptr<Focusable>&, const shared_ptr<Focusable>& newFocusable) {
    if (!newFocusable) return;
    for (size_t slot = 0; slot < m_Records.size(); ++slot) {
        if (m_Records[slot].get() != newFocusable.get()) continue;
        // Focus on slot 3, with index 7 on slot 2, selects item 8, and Move then slides it to the
        // centre. In a cycled list of 10, index 10 becomes 0. Focus on the centre tile leaves the
        // index unchanged, so Move returns at once.
        int32_t index = int32_t(slot) + m_CurrentIndex - m_CurrentPosition;
        if (IsCycled() && m_List->m_DataStrategy) index = Wrap(index, m_List->m_DataStrategy->GetCount());
        m_List->m_Selection = index;
        Move(true);
        return;
    }
}

bool ListCtrlCentricStrategy::OnBorder(const shared_ptr<Focusable>&, int32_t border) {
    if (border != kBorderBeforeFirst) return false;
    // Only the border before the first item is handled, by focusing the tile just left of "Tile0".
    // The slide itself follows when the focus change reaches OnItemFocused. False means the event
    // was not used.
    const int32_t slot = m_Tiles.Offset() - 1;
    if (slot < 0 || slot >= int32_t(m_Records.size())) return false;
    const shared_ptr<Focusable> left = m_Records[size_t(slot)].lock();
    IFocusEnvironment* environment = m_List->m_FocusEnvironment.get();
    if (!left || !environment) return false;
    environment->SetFocus(left);
    return true;
}

// ---- Move ----

void ListCtrlCentricStrategy::Move(bool animate) {
    const int32_t selection = m_List->m_Selection;
    if (selection == m_CurrentIndex) return;
    const int32_t target = selection == kListNoSelection ? 0 : selection;

    const int32_t tiles = m_Tiles.Size();
    ListCtrlDataStrategy* data = m_List->m_DataStrategy.get();
    int32_t count = data ? data->GetCount() : 0;
    int32_t m = tiles;
    // Positive when moving forward. The wrap below shortens it: from item 9 to item 0 of 10, d is
    // -9, which exceeds half the count and becomes 1.
    int32_t d = target - m_CurrentIndex;
    if (count >= 0) {
        count = FillCount(count);
        m = std::min(count, tiles);
    }
    // The shorter way round; an open count has no way round.
    if (IsCycled() && count > 0 && std::abs(d) > count / 2) d += d >= 1 ? -count : count;
    // Updated before Fetch is called further down, so that the data for the freed tiles comes from
    // the new range.
    m_CurrentIndex = target;

    const shared_ptr<AnimaControl> control = AnimaControl::Create();
    control->PlayRate = m_List->GetTransitionPlayRate();
    const shared_ptr<Animator> animator = Animator::Create();
    Generator* generator = m_List->m_Generator.get();
    if (!generator) return;
    // Must be created before m_Transition is replaced, because it takes the control of the
    // transition still running.
    ListCtrlTileMove moving(*generator, m_LayerElement, m_Transition ? m_Transition->m_Control.get() : nullptr,
                            animate);
    m_Transition = make_shared<ListCtrlTransitionEffect>(control, d > 0 ? 1 : 0);
    const shared_ptr<generator::AnimationTpl>& move = moving.Move;
    const shared_ptr<generator::AnimationTpl>& in = moving.In;
    const shared_ptr<generator::AnimationTpl>& out = moving.Out;

    ListItemsMoveDS moveData;
    moveData.Direction = float(d);
    // moveData is a local, so it is lent through a weak pointer only and must not be used after
    // this call.
    const weak_ptr<DataSource> moveSource(static_cast<DataSource*>(&moveData));

    // The walk starts on the side where tiles leave. For d = -2 on 5 tiles, slots 4 and 3 leave,
    // slots 4, 3 and 2 take over from 2, 1 and 0, and slots 1 and 0 are refilled. A jump longer
    // than the row caps v at m and replaces all tiles.
    const int32_t step = d > 0 ? 1 : -1;
    const int32_t start = d > 0 ? 0 : m - 1;
    const int32_t v = std::min(std::abs(d), m);
    const int32_t e = m - v;

    for (int32_t k = 0; k < v; ++k) {
        const int32_t slot = start + k * step;
        const shared_ptr<Group>& tile = m_Tiles.Tile(slot);
        m_List->ReleaseTile(m_Records[size_t(slot)].lock(), tile);
        if (!out) continue;
        // The leaving content gets a holder of its own before the tile is emptied, so it can
        // animate out while the tile takes new content.
        const shared_ptr<Transform> holder = moving.AddLeavingCopy(*tile);
        tile->m_Children.clear();
        generator->GenerateAnimation(out, holder, moveSource, animator, control, k, 0, true, true);
    }

    // Walking in this direction reads each source slot before it is overwritten. The record moves
    // along with the children, so tile and focusable stay paired.
    for (int32_t k = 0; k < e; ++k) {
        const int32_t slot = start + k * step;
        const shared_ptr<Group>& tile = m_Tiles.Tile(slot);
        const shared_ptr<Group>& source = m_Tiles.Tile(slot + d);
        if (move) moveData.RecordItem(source);
        tile->m_Children = source->m_Children;
        m_Records[size_t(slot)] = m_Records[size_t(slot + d)];
    }

    const FillSource fill = Fetch();
    for (int32_t k = 0; k < v; ++k) {
        const int32_t slot = start + (e + k) * step;
        const shared_ptr<Group>& tile = m_Tiles.Tile(slot);
        tile->m_Children.clear();
        // FillTile writes a record only when it has an item, so the old one is dropped first; an
        // empty tile would otherwise keep a focusable that has moved elsewhere.
        m_Records[size_t(slot)] = weak_ptr<Focusable>();
        // Reverses the slot arithmetic of FillTile: slot 0 with the selection on 2 of 5 gives 3,
        // which FillTile turns back into slot 0.
        FillTile((slot - m_CurrentPosition + tiles) % tiles, fill);
        if (in) generator->GenerateAnimation(in, tile, moveSource, animator, control, k, 0, true, true);
    }

    m_List->Relayout(true);
    if (move) moveData.AnimateRecorded(move, *generator, control, animator);

    // When nothing was placed, the effect is dropped at once instead of waiting for Update. The
    // focus order is rebuilt last, after all records have their final slots.
    if (!moving.Place(animator)) m_Transition.reset();
    RebuildFocus();
}

}  // namespace mirel::tm
