/*
 * Shows a list as a band of tiles that scrolls in steps of MoveCount items, keeping one tile tree
 * and handing contents from slot to slot. m_First is the item index shown in Tile0; slots, item
 * indices and tile numbers are converted through it and the tile offset. Build makes the layer and
 * fills the slots. After that selection, border hits and focus changes can end in ScrollTo, which
 * derives a new first index from m_Selection, shifts contents and holders together, fills the
 * freed slots and animates the difference. ColumnItemsMoveDS feeds those animations with matrices
 * taken before and after the new layout.
 */
#include "Engine/Lists/ListCtrlColumnStrategy.h"

#include "Core/Logger.h"
#include "Core/Math.h"
#include "DataProvider/StockProviders.h"
#include "Engine/Controls/Component.h"
#include "Engine/Input/FocusState.h"
#include "Engine/Lists/GuiListCtrl.h"
#include "Engine/Lists/GuiListCtrlComponent.h"
#include "Engine/Lists/ListCtrlTransitionEffect.h"
#include "Engine/Templates/DataItemExtender.h"
#include "Engine/Templates/Generator.h"
#include "SceneGraph/AnimaTrack.h"
#include "SceneGraph/Animator.h"
#include "SceneGraph/ElementSearch.h"
#include "SceneGraph/Group.h"
#include "SceneGraph/Transform.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

namespace mirel::tm {

namespace {

constexpr int32_t kBorderAfterLast = 4;
constexpr int32_t kBorderBeforeFirst = 5;

bool Same(const TDesC8& a, const TDesC8& b) { return a.Length() == b.Length() && a == b; }

// Left and right, up and down swap; other directions have no reverse.
int32_t Reverse(int32_t direction) {
    switch (direction) {
        case FocusLeft: return FocusRight;
        case FocusRight: return FocusLeft;
        case FocusUp: return FocusDown;
        case FocusDown: return FocusUp;
        default: return -1;
    }
}

}  // namespace

// ---- Item holders ----

void FocusableItemHolder::Register(ListCtrl& list) {
    const shared_ptr<Focusable> focusable = m_Focusable.lock();
    const shared_ptr<FocusContainer> container = list.GetFocusContainer();
    if (focusable && container) container->Add(focusable);
}

void FocusableItemHolder::Unregister(ListCtrl& list, const shared_ptr<BaseSGElement>& tile) {
    list.ReleaseTile(m_Focusable.lock(), tile);
}

bool FocusableItemHolder::Contains(const shared_ptr<Focusable>& focusable) {
    // Equal addresses are not enough: the lock also demands that the held item is still alive.
    return focusable && m_Focusable.get() == focusable.get() && m_Focusable.lock();
}

ComponentItemHolder::ComponentItemHolder(shared_ptr<Component> component) : m_Component(std::move(component)) {}

ComponentItemHolder::~ComponentItemHolder() = default;

shared_ptr<Focusable> ComponentItemHolder::GetFocusable() {
    return m_Component ? m_Component->GetFocusable("Current") : nullptr;
}

void ComponentItemHolder::Register(ListCtrl& list) {
    if (list.m_Component) list.m_Component->AddComponent(m_Component);
}

void ComponentItemHolder::Unregister(ListCtrl& list, const shared_ptr<BaseSGElement>&) {
    if (list.m_Component) list.m_Component->RemoveComponent(m_Component);
}

// An item built as a component can own several focusables, so membership is looked up in its focus
// map instead of being compared with the one GetFocusable returns.
bool ComponentItemHolder::Contains(const shared_ptr<Focusable>& focusable) {
    return focusable && m_Component && m_Component->m_FocusMap &&
           m_Component->m_FocusMap->FindFocusable(focusable) >= 0;
}

// ---- ColumnItemsMoveDS ----

bool ColumnItemsMoveDS::GetReal(const TDesC8& name, float& value) {
    // Translation sits in elements 12 to 14, so the rows hold the axes, and the angles come out in
    // radians for a rotation about X, then Y, then Z. Each is an atan2 of two terms, so a uniform
    // positive scale cancels out. A quarter turn about Z has a[0] = 0 and a[1] = 1, which gives
    // atan2(1, 0), about 1.571.
    const TMatrix4<float>& a = m_Delta;
    if (Same(name, "Direction")) {
        value = m_Direction;
    } else if (Same(name, "DeltaRotationX")) {
        value = std::atan2(a[6], a[10]);
    } else if (Same(name, "DeltaRotationY")) {
        value = std::atan2(-a[2], std::sqrt(a[6] * a[6] + a[10] * a[10]));
    } else if (Same(name, "DeltaRotationZ")) {
        value = std::atan2(a[1], a[0]);
    } else {
        return false;
    }
    return true;
}

bool ColumnItemsMoveDS::GetVec3(const TDesC8& name, TVec3<float>& value) {
    if (Same(name, "DeltaPos")) {
        value = {m_Delta[12], m_Delta[13], m_Delta[14]};
    } else if (Same(name, "InPos")) {
        // InPos and OutPos read m_Copy, the delta kept from the last moved tile, so arriving and
        // leaving tiles can use the shift of one that stayed.
        value = {m_Copy[12], m_Copy[13], m_Copy[14]};
    } else if (Same(name, "OutPos")) {
        value = {-m_Copy[12], -m_Copy[13], -m_Copy[14]};
    } else {
        return false;
    }
    return true;
}

void ColumnItemsMoveDS::Record(std::vector<Entry>& entries, const shared_ptr<Group>& tile,
                               const shared_ptr<generator::AnimationTpl>& animation) const {
    // An entry follows a single element, so a tile with no child or with several is skipped. The
    // world matrix is stored now, because Generate needs the old place after the layout has
    // changed it.
    if (!tile || tile->m_Children.size() != 1) return;
    const shared_ptr<BaseSGElement>& element = tile->m_Children[0];
    const shared_ptr<Transform> transform = SGConvert<Transform>(FindElementByName(element, m_TransformName));
    if (transform) entries.push_back({element, transform->m_World, animation});
}

// Needs a layout between Record and this call: m_World then holds the new place and the entry the
// old one. An element recorded at x = 300 that now stands at x = 100 gets a delta of 200, from
// which an animation can start it where it was.
void ColumnItemsMoveDS::Generate(Generator& generator, const shared_ptr<Animator>& animator,
                                 const shared_ptr<AnimaControl>& control) {
    const weak_ptr<DataSource> self(static_cast<DataSource*>(this));
    int32_t index = 0;
    for (const Entry& entry : m_Moves) {
        const shared_ptr<Transform> transform =
            SGConvert<Transform>(FindElementByName(entry.element, m_TransformName));
        if (!transform) continue;
        // The generator reads the delta while it generates.
        m_Delta = MultiplyMatrix4(entry.matrix, InverseMatrix4(transform->m_World));
        generator.GenerateAnimation(entry.animation, entry.element, self, animator, control, index++, 0, true, true);
    }
    // Leaving and arriving tiles have no second place of their own, so they get the delta of the
    // last move. After a jump past the whole band there was no move, and m_Delta still has its
    // initial value.
    m_Copy = m_Delta;
    for (const std::vector<Entry>* entries : {&m_Leaves, &m_Arrivals}) {
        index = 0;
        for (const Entry& entry : *entries)
            generator.GenerateAnimation(entry.animation, entry.element, self, animator, control, index++, 0, true,
                                        true);
    }
}

// ---- ListCtrlColumnStrategy ----

ListCtrlColumnStrategy::ListCtrlColumnStrategy(ListCtrl* list, shared_ptr<SceneDataProvider> layer)
    : ListCtrlFillStrategy(list, std::move(layer)) {
    if (!m_List->m_ScrollBar) m_List->m_ScrollBar = make_shared<data_provider::ScrollBarData>();
}

ListCtrlColumnStrategy::~ListCtrlColumnStrategy() = default;

shared_ptr<ListCtrlFillStrategy> ListCtrlColumnStrategy::Create(ListCtrl& list,
                                                                const shared_ptr<SceneDataProvider>& layer) {
    return make_shared<ListCtrlColumnStrategy>(&list, layer);
}

// Gives the item index for Tile0: the selection, capped so that the band stops at the end of the
// list, then rounded down to a multiple of MoveCount. With 20 items, 10 tiles, offset 2, one stub
// block and MoveCount 2 the cap is 20 + 4 + 2 - 10 - 1 = 15, so selecting item 18 gives 14 and the
// band covers 12 to 21. A list much shorter than the band has a negative cap, which is not
// applied.
int32_t ListCtrlColumnStrategy::ComputeFirst(int32_t count) const {
    const int32_t k = m_Tiles.Offset();
    const int32_t last = count + 2 * k + m_StubBlocks * m_MoveCount - m_Tiles.Size() - 1;
    int32_t c = m_List->m_Selection == kListNoSelection ? 0 : m_List->m_Selection;
    if (last >= 0) c = std::min(c, last);
    return c - c % m_MoveCount;
}

// ---- Build ----

void ListCtrlColumnStrategy::ReadSettings() {
    DataSource& layer = *m_Layer;
    m_MoveCount = layer.GetInt("MoveCount");
    m_StubBlocks = layer.GetInt("StubBlocks");
    m_FixedBlock = layer.GetInt("FixedBlock");
    m_Rows = layer.GetInt("Rows");
    m_Columns = layer.GetInt("Columns");
    m_TransformName = layer.GetStringId("TransformName");
}

void ListCtrlColumnStrategy::Build() {
    Generator* generator = m_List->m_Generator.get();
    if (!generator) return;
    const char* refusal = nullptr;
    if (!m_Layer) {
        refusal = "no Layer data source";
    } else {
        ReadSettings();
        // The first index is a multiple of the move count.
        if (m_MoveCount < 1) refusal = "MoveCount below 1";
    }
    if (refusal) {
        TMLOG(LogError, "ListCtrlColumnStrategy: cannot build: ", refusal);
        m_MoveCount = 0;
        m_List->ShowStatic("Empty", false);
        return;
    }

    m_LayerElement = generator->CreateItem("Layer", m_Layer);
    m_Tiles.Collect(m_LayerElement);
    const int32_t tiles = m_Tiles.Size();
    ListCtrlDataStrategy* data = m_List->m_DataStrategy.get();
    int32_t count = data ? data->GetCount() : 0;
    // A count of -1 is an open one; the band is then laid out as if the items just filled its
    // tiles.
    if (count == -1) count = tiles;
    m_Holders.resize(size_t(tiles));
    // Later code calls the holders without a null check, so each slot gets at least an empty one.
    for (shared_ptr<ItemHolder>& holder : m_Holders)
        if (!holder) holder = make_shared<FocusableItemHolder>();
    m_First = ComputeFirst(count);
    UpdateScrollBar(count);

    const ListCtrlFillSource source = FetchVisible();
    for (int32_t p = 0; p < tiles; ++p) FillTile(p, source);

    generator->AddToTarget(m_LayerElement);
    m_List->m_CurrentLayer = m_LayerElement;
    UpdateBackPane();
}

// Length is the number of steps between the first and the last position, a partial step counting
// as one. With 20 items, 10 tiles, offset 2, MoveCount 2 and one stub block it is 0 + 1 + 1 + 5 =
// 7, matching the highest first index, 14 / 2. With 21 items the remainder adds one and gives 8.
void ListCtrlColumnStrategy::UpdateScrollBar(int32_t count) {
    const int32_t k = m_Tiles.Offset();
    const int32_t d = count - m_Tiles.Size();
    data_provider::ScrollBarData& bar = *m_List->m_ScrollBar;
    if (m_MoveCount * m_StubBlocks + k + d > 0)
        bar.m_Length = (d % m_MoveCount != 0 ? 1 : 0) + k / m_MoveCount + m_StubBlocks + d / m_MoveCount;
    else
        bar.m_Length = 0;
    bar.m_Pos = bar.m_Length < bar.m_Pos ? 0 : m_First / m_MoveCount;
}

// Turns the slot into an item index and that into a position in the loaded window, from whose
// start the iterator seeks. With visible first 12, slot 3 and a window from 10, item 15 is at
// position 5. Without an item there, the tile gets a placeholder and the result is false.
bool ListCtrlColumnStrategy::FillTile(int32_t position, const ListCtrlFillSource& source) {
    const shared_ptr<Group>& tile = m_Tiles.Tile(position);
    const int32_t index = source.visible.first + position;
    const int32_t i = index - source.window.first;
    shared_ptr<SceneDataProvider> item;
    if (source.iterator && i >= 0 && i <= source.window.last - source.window.first && source.iterator->Seek(i))
        item = source.iterator->GetItem(TDesC8());
    if (item) {
        const shared_ptr<SceneDataProvider> data = make_shared<DataItemExtender>(m_Columns, m_Rows, position, index, item);
        // The list component remembers a component the item's controls add.
        ListCtrlComponent* component = m_List->m_Component.get();
        // Cleared before CreateItem, so a component found afterwards was made by this item and not
        // by an earlier one. An item that makes neither component nor focusable leaves the slot's
        // holder as it was.
        if (component) component->m_LastAdded.reset();
        const shared_ptr<Focusable> focusable = m_List->CreateItem(tile, data, index);
        if (shared_ptr<Component> made = component ? component->m_LastAdded.lock() : nullptr)
            m_Holders[size_t(position)] = make_shared<ComponentItemHolder>(std::move(made));
        else if (focusable)
            m_Holders[size_t(position)] = make_shared<FocusableItemHolder>(focusable);
        return true;
    }
    shared_ptr<BaseSGElement> empty = m_List->m_Generator->CloneItemTemplate("EmptyTile");
    // A bare group stands in when EmptyTile yields nothing, so the tile still has the one child
    // that Record asks for.
    tile->AddChild(empty ? empty : Group::Create());
    return false;
}

void ListCtrlColumnStrategy::UpdateBackPane() {
    if (const shared_ptr<BaseSGElement> pane = FindElementByName(m_LayerElement, "BackPane"))
        pane->m_Enabled = m_First < 1 ? 0.0f : 1.0f;
    m_List->RunHandler(m_First == 0 ? ListCtrl::kOnFirstItemFocusOn : ListCtrl::kOnFirstItemFocusOff);
}

void ListCtrlColumnStrategy::RegisterHolders() {
    m_List->ClearFocusables(!m_Holders.empty(), 0);
    for (const shared_ptr<ItemHolder>& holder : m_Holders) holder->Register(*m_List);
}

void ListCtrlColumnStrategy::Clear() {
    m_LayerElement.reset();
    m_Holders.clear();
    m_Tiles.Clear();
    m_First = 0;
}

// ---- Functors ----

Functor ListCtrlColumnStrategy::GetFunctor(const TDesC8& name) {
    using Member = void (ListCtrlColumnStrategy::*)();
    static constexpr struct {
        TDesC8 name;
        Member member;
    } kFunctors[] = {{"MoveLeft", &ListCtrlColumnStrategy::MoveLeft},
                     {"MoveRight", &ListCtrlColumnStrategy::MoveRight},
                     {"StartScrollForward", &ListCtrlColumnStrategy::StartScrollForward},
                     {"StartScrollBackward", &ListCtrlColumnStrategy::StartScrollBackward},
                     {"StopScroll", &ListCtrlColumnStrategy::StopScroll}};
    for (const auto& functor : kFunctors)
        if (Same(name, functor.name))
            return MakeWeakMemberFunctor(weak_ptr<ListCtrlColumnStrategy>(this), functor.member);
    return Functor();
}

void ListCtrlColumnStrategy::MoveLeft() {
    m_ScrollMode = kScrollIdle;
    ScrollByBorder(kBorderBeforeFirst, true);
}

void ListCtrlColumnStrategy::MoveRight() {
    m_ScrollMode = kScrollIdle;
    ScrollByBorder(kBorderAfterLast, true);
}

void ListCtrlColumnStrategy::StartScrollForward() {
    // The first step is taken at once only from idle. Repeated starts, or a start while a scroll
    // is stopping, just set the mode, so steps do not pile up.
    if (m_ScrollMode == kScrollIdle) ScrollByBorder(kBorderAfterLast, true);
    m_ScrollMode = kScrollForward;
}

void ListCtrlColumnStrategy::StartScrollBackward() {
    if (m_ScrollMode == kScrollIdle) ScrollByBorder(kBorderBeforeFirst, true);
    m_ScrollMode = kScrollBackward;
}

void ListCtrlColumnStrategy::StopScroll() {
    // A control whose time has not reached its end is still animating. The stopping mode, unlike
    // idle, keeps the next start from scrolling at once.
    const bool running = m_ScrollControl && m_ScrollControl->Time < m_ScrollControl->TimeEnd;
    m_ScrollMode = running ? kScrollStopping : kScrollIdle;
}

// ---- Positions ----

ListCtrlRange ListCtrlColumnStrategy::GetVisibleRange() {
    // Reaches below zero at the start of the list: with m_First 0, offset 2 and 10 tiles the range
    // is -2 to 7.
    const int32_t first = m_First - m_Tiles.Offset();
    return {first, first + m_Tiles.Size() - 1};
}

shared_ptr<BaseSGElement> ListCtrlColumnStrategy::GetTile(int32_t index) {
    if (!m_LayerElement) return nullptr;
    CStringA name;
    name.Format("Tile%d", index - m_First);
    return SGConvert<Group>(FindElementByName(m_LayerElement, name));
}

shared_ptr<Focusable> ListCtrlColumnStrategy::GetFocusable(int32_t index) {
    const int32_t position = m_Tiles.Offset() + index - m_First;
    if (position < 0 || position >= int32_t(m_Holders.size())) return nullptr;
    return m_Holders[size_t(position)]->GetFocusable();
}

int32_t ListCtrlColumnStrategy::FirstHolderOf(const shared_ptr<Focusable>& focusable) const {
    for (size_t p = 0; p < m_Holders.size(); ++p)
        if (m_Holders[p]->Contains(focusable)) return int32_t(p);
    return -1;
}

// Searches from the end, so if two slots hold the same focusable the later one wins, whereas
// FirstHolderOf prefers the earlier.
int32_t ListCtrlColumnStrategy::LastHolderOf(const shared_ptr<Focusable>& focusable) const {
    for (size_t p = m_Holders.size(); p-- > 0;)
        if (m_Holders[p]->Contains(focusable)) return int32_t(p);
    return -1;
}

bool ListCtrlColumnStrategy::GetIndex(const shared_ptr<Focusable>& focusable, int32_t& index) {
    const int32_t position = FirstHolderOf(focusable);
    if (position < 0) return false;
    index = m_First - m_Tiles.Offset() + position;
    return true;
}

// ---- Selection, focus and borders ----

void ListCtrlColumnStrategy::Select(int32_t index, int32_t, int32_t, int32_t) {
    m_List->m_Selection = index;
    ScrollTo(false, true);
}

void ListCtrlColumnStrategy::SelectWithoutAnimation(int32_t index, int32_t, int32_t) {
    m_List->m_Selection = index;
    ScrollTo(false, false);
}

void ListCtrlColumnStrategy::OnItemFocused(const shared_ptr<Focusable>&, const shared_ptr<Focusable>& newFocusable) {
    const int32_t position = FirstHolderOf(newFocusable);
    // A focusable that is no tile's says nothing about the selection.
    if (position < 0) return;
    const int32_t index = m_First - m_Tiles.Offset() + position;
    // Without a fixed block the focus simply moves the selection. With one, a focus outside that
    // block scrolls a step towards it: with MoveCount 2 and FixedBlock 1, slot 5 lies in block 2
    // and scrolls forward, slot 1 lies in block 0 and scrolls back.
    if (m_FixedBlock == 0) {
        m_List->m_Selection = index;
        return;
    }
    const int32_t block = position / m_MoveCount;
    bool scrolled = false;
    if (block > m_FixedBlock)
        scrolled = ScrollByBorder(kBorderAfterLast, false);
    else if (block < m_FixedBlock)
        scrolled = ScrollByBorder(kBorderBeforeFirst, false);
    // A successful scroll has already written the selection, so the focused item is selected just
    // when nothing scrolled.
    if (!scrolled) m_List->m_Selection = index;
}

bool ListCtrlColumnStrategy::OnBorder(const shared_ptr<Focusable>&, int32_t border) {
    return ScrollByBorder(border, true);
}

bool ListCtrlColumnStrategy::ScrollByBorder(int32_t border, bool refocus) {
    ListCtrlDataStrategy* data = m_List->m_DataStrategy.get();
    if (!data || !m_LayerElement) return false;
    const data_provider::ScrollBarData& bar = *m_List->m_ScrollBar;
    const int32_t tiles = m_Tiles.Size();
    const int32_t k = m_Tiles.Offset();
    const int32_t scroll = m_List->m_Scroll;
    if ((border == scroll || border == kBorderAfterLast) && bar.m_Pos < bar.m_Length) {
        // The next column; a partial last one counts when it holds the last item.
        const ListCtrlRange next{m_First + tiles - m_StubBlocks * m_MoveCount - k,
                                 (1 - m_StubBlocks) * m_MoveCount + m_First + tiles - k - 1};
        // With m_First 0, 10 tiles, offset 2, MoveCount 2 and one stub block, next is 6 to 7, the
        // items now in the stub tiles. In a list of 7 items item 7 does not exist, but the range
        // contains the count, so the step is still taken.
        if (data->IsAvailable(next) || next.Contains(data->GetCount())) {
            // The selection carries the target: ScrollTo takes its new first index from it through
            // ComputeFirst.
            m_List->m_Selection = m_First + m_MoveCount;
            ScrollTo(refocus, true);
            return true;
        }
    }
    if ((border == Reverse(scroll) || border == kBorderBeforeFirst) && bar.m_Pos >= 1 &&
        data->IsAvailable({m_First - m_MoveCount, m_First - 1})) {
        m_List->m_Selection = m_First - m_MoveCount;
        ScrollTo(refocus, true);
        return true;
    }
    return false;
}

// ---- Refresh ----

void ListCtrlColumnStrategy::Refresh(ListCtrlRange range) {
    if (!m_LayerElement) return;
    const ListCtrlFillSource source = FetchVisible();
    int32_t focused = -1;
    // Looked up before the holders are replaced, since afterwards the old focusable belongs to no
    // slot. While the focus is outside the list this stays -1 and the focus is left alone.
    if (m_List->IsFocusInList())
        if (IFocusEnvironment* environment = m_List->m_FocusEnvironment.get())
            focused = LastHolderOf(environment->GetFocused());
    for (int32_t p = 0; p < m_Tiles.Size(); ++p) {
        if (!range.Contains(source.visible.first + p)) continue;
        const shared_ptr<Group>& tile = m_Tiles.Tile(p);
        // The holder gives up its controls while the tile still has its children; after that the
        // children are dropped and the events pruned.
        m_Holders[size_t(p)]->Unregister(*m_List, tile);
        tile->m_Children.clear();
        m_List->PruneItemEvents();
        // The old item is gone: its holder must not register again.
        m_Holders[size_t(p)] = make_shared<FocusableItemHolder>();
        FillTile(p, source);
    }
    if (focused >= 0) m_List->ResetFocusItem(m_Holders[size_t(focused)]->GetFocusable());
    RegisterHolders();
    m_List->Relayout(true);
}

// ---- ScrollTo ----

void ListCtrlColumnStrategy::ScrollTo(bool refocus, bool animated) {
    ListCtrlDataStrategy* data = m_List->m_DataStrategy.get();
    if (!data || !m_LayerElement) return;
    const int32_t first = ComputeFirst(data->GetCount());
    if (first == m_First) return;
    // Read before anything changes: a missing rate throws.
    const float playRate = m_Layer->DataSource::GetReal("ScrollPlayRate");
    const int32_t d = first - m_First;
    m_First = first;
    m_List->m_ScrollBar->m_Pos = first / m_MoveCount;

    Generator& generator = *m_List->m_Generator;
    // Takes the previous control, so it has to be made before m_ScrollControl is replaced.
    ListCtrlTileMove moving(generator, m_LayerElement, m_ScrollControl.get(), animated);
    m_ScrollControl = AnimaControl::Create();
    m_ScrollControl->PlayRate = playRate;

    const int32_t tiles = m_Tiles.Size();
    // Splits the slots into n that lose their items and the rest that are handed on. With 10 tiles
    // and d = 2, the contents of slots 0 and 1 leave, slots 0 to 7 take over from 2 to 9, and 8
    // and 9 are filled anew. With d = -2 the walk starts at slot 9 and goes down. A jump of 10 or
    // more replaces the whole band.
    const int32_t n = std::min(std::abs(d), tiles);
    const int32_t moves = tiles - n;
    const int32_t start = d >= 1 ? 0 : tiles - 1;
    const int32_t step = d >= 1 ? 1 : -1;
    UpdateBackPane();
    ColumnItemsMoveDS moveData;
    moveData.m_TransformName = m_TransformName;
    moveData.m_Direction = d >= 1 ? 1.0f : -1.0f;
    int32_t focused = -1;
    // Remembered as a slot before the contents shift, so a refocus returns to the same place in
    // the band, whatever item it shows by then.
    if (IFocusEnvironment* environment = m_List->m_FocusEnvironment.get())
        focused = LastHolderOf(environment->GetFocused());

    for (int32_t i = 0; i < n; ++i) {
        const int32_t p = start + i * step;
        const shared_ptr<Group>& tile = m_Tiles.Tile(p);
        m_Holders[size_t(p)]->Unregister(*m_List, tile);
        if (moving.Out) moveData.Record(moveData.m_Leaves, moving.AddLeavingCopy(*tile), moving.Out);
    }
    for (int32_t i = 0; i < moves; ++i) {
        const int32_t p = start + i * step;
        // The old matrix has to be recorded before the element changes tiles. Walking in the
        // direction of the step makes sure that slot p + d is read before its own turn to be
        // overwritten.
        if (moving.Move) moveData.Record(moveData.m_Moves, m_Tiles.Tile(p + d), moving.Move);
        m_Holders[size_t(p)] = m_Holders[size_t(p + d)];
        m_Tiles.Tile(p)->m_Children = m_Tiles.Tile(p + d)->m_Children;
    }
    const ListCtrlFillSource source = FetchVisible();
    for (int32_t i = 0; i < n; ++i) {
        const int32_t p = start + (moves + i) * step;
        const shared_ptr<Group>& tile = m_Tiles.Tile(p);
        // These slots can still list the children and share the holder of the slot they were
        // copied to. The holder is therefore replaced and not changed, which would reach the moved
        // item too.
        tile->m_Children.clear();
        m_Holders[size_t(p)] = make_shared<FocusableItemHolder>();
        FillTile(p, source);
        if (moving.In) moveData.Record(moveData.m_Arrivals, tile, moving.In);
    }

    m_List->PruneItemEvents();
    // Brings m_World of the moved elements up to date, which Generate compares with the recorded
    // matrices.
    m_List->Relayout(true);
    const shared_ptr<Animator> animator = Animator::Create();
    animator->m_Name = "ListCtrlAnimator";
    moveData.Generate(generator, animator, m_ScrollControl);
    if (!moving.Place(animator)) m_ScrollControl.reset();
    m_List->Relayout(true);
    RegisterHolders();
    if (refocus && focused >= 0) m_List->ResetFocusItem(m_Holders[size_t(focused)]->GetFocusable());
}

}  // namespace mirel::tm
