/*
 * Lays out a list as a fixed set of tiles over which the content scrolls by fractions of a tile,
 * so that walking the selection from the first item to the last also takes the content from start
 * to end. Build sets up the tiles and the scroll step, and the index helpers derive from m_Current
 * which item a tile shows. Selecting or focusing an item sets the list's selection and calls
 * ScrollTo, which shifts tile contents, refills freed tiles and starts the animations. m_Current
 * is the index the tiles are laid out for and can differ from the selection.
 */
#include "Engine/Lists/ListCtrlStretchStrategy.h"

#include "Core/Logger.h"
#include "DataProvider/ProxyProviders.h"
#include "DataProvider/StockProviders.h"
#include "Engine/Input/FocusState.h"
#include "Engine/Lists/GuiListCtrl.h"
#include "Engine/Lists/ListCtrlCentricTiles.h"
#include "Engine/Lists/ListCtrlTransitionEffect.h"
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

constexpr uint32_t kSkippedWhenEmpty = MemberFlags::Attribute | MemberFlags::SkipEmpty;
constexpr TDesC8 kLocalTransform("LocalTransform", 14);

shared_ptr<Transform> LocalTransformOf(const shared_ptr<BaseSGElement>& root) {
    return root ? SGConvert<Transform>(FindElementByName(root, kLocalTransform)) : nullptr;
}

// The element's own "LocalTransform", or a new one around it; `placed` is
// what goes into the tile.
shared_ptr<Transform> FindOrWrap(shared_ptr<BaseSGElement>& placed) {
    // An element that already has such a transform is placed as it is; otherwise a wrapper takes
    // its place, so that ScrollTo finds something to shift.
    if (shared_ptr<Transform> found = LocalTransformOf(placed)) return found;
    shared_ptr<Transform> wrapper(new Transform);
    wrapper->m_Name = kLocalTransform;
    wrapper->AddChild(placed);
    placed = wrapper;
    return wrapper;
}

TVec3<float> Translation(const Transform& transform) {
    return {transform.m_Local[12], transform.m_Local[13], transform.m_Local[14]};
}

void SetTranslation(Transform& transform, const TVec3<float>& at) {
    transform.m_Local[12] = at.x;
    transform.m_Local[13] = at.y;
    transform.m_Local[14] = at.z;
}

bool IsVertical(FocusDirection axis) { return axis == FocusUp || axis == FocusDown; }

}  // namespace

// ---- DataExtender ----

DataExtender::~DataExtender() = default;

const TypeDesc* DataExtender::GetType() const { return TypeOf<DataExtender>(); }

void DataExtender::Serialize(ISerializator& serializator) {
    serializator.Process(MakeMember("Name", m_Name, MemberFlags::Attribute));
    serializator.Process(MakeMember("Index", m_Index, kSkippedWhenEmpty));
    serializator.Process(MakeMember("PosX", m_PosX, kSkippedWhenEmpty));
    serializator.Process(MakeMember("PosY", m_PosY, kSkippedWhenEmpty));
}

// ---- ListStretchItemsMoveDS ----

bool ListStretchItemsMoveDS::GetVec3(const TDesC8& name, TVec3<float>& value) {
    if (name.Length() == 6 && name == TDesC8("Origin")) {
        value = Origin;
    } else if (name.Length() == 11 && name == TDesC8("Destination")) {
        value = Destination;
    } else {
        return false;
    }
    return true;
}

// ---- ListCtrlStretchStrategy ----

ListCtrlStretchStrategy::ListCtrlStretchStrategy(ListCtrl* list, shared_ptr<SceneDataProvider> layer)
    : ListCtrlFillStrategy(list, std::move(layer)) {
    // Build writes to the scroll bar without checking it, so it has to exist from here on.
    if (!m_List->m_ScrollBar) m_List->m_ScrollBar = make_shared<data_provider::ScrollBarData>();
}

ListCtrlStretchStrategy::~ListCtrlStretchStrategy() = default;

shared_ptr<ListCtrlFillStrategy> ListCtrlStretchStrategy::Create(ListCtrl& list,
                                                                 const shared_ptr<SceneDataProvider>& layer) {
    return make_shared<ListCtrlStretchStrategy>(&list, layer);
}

int32_t ListCtrlStretchStrategy::SelectedIndex() const {
    return m_List->m_Selection == kListNoSelection ? 0 : m_List->m_Selection;
}

int32_t ListCtrlStretchStrategy::ScrollPixels(int32_t index) const {
    // How far the content is scrolled when index is selected; fixed items do not scroll it. At a
    // step of 60 and no fixed items, index 3 gives 180 pixels.
    return int32_t(float(std::max(index - m_FixedItems, 0)) * m_Step);
}

int32_t ListCtrlStretchStrategy::Shift(int32_t index) const {
    // Whole tiles scrolled away: 180 pixels at a tile size of 100 give 1. The size is 0 after
    // Clear or a refused Build, which counts as not scrolled.
    return m_TileSize > 0 ? ScrollPixels(index) / m_TileSize : 0;
}

int32_t ListCtrlStretchStrategy::GetRest() const {
    return m_TileSize > 0 ? ScrollPixels(m_Current) % m_TileSize : 0;
}

// The part left over after whole tiles pulls the content back towards the start: a rest of 80 is x
// = -80, or +80 in a right-to-left list. On a vertical axis it is y = -80 in both cases.
TVec3<float> ListCtrlStretchStrategy::RestOffset() const {
    const float rest = float(GetRest());
    if (IsVertical(m_ScrollAxis)) return {0.0f, -rest, 0.0f};
    return {m_List->m_RightToLeft ? rest : -rest, 0.0f, 0.0f};
}

// The same axes for whole tiles, with the opposite sign: 2 tiles of 100 give x = 200, or -200 from
// right to left.
TVec3<float> ListCtrlStretchStrategy::Delta(int32_t tiles) const {
    const float pixels = float(m_TileSize * tiles);
    if (IsVertical(m_ScrollAxis)) return {0.0f, pixels, 0.0f};
    return {m_List->m_RightToLeft ? -pixels : pixels, 0.0f, 0.0f};
}

int32_t ListCtrlStretchStrategy::DataIndex(int32_t tile) const {
    return tile < m_FixedItems ? tile : tile + Shift(m_Current);
}

// ---- Build ----

void ListCtrlStretchStrategy::Build() {
    Generator* generator = m_List->m_Generator.get();
    if (!generator) return;
    const char* refusal = nullptr;
    if (!m_Layer) {
        refusal = "no Layer data source";
    } else {
        m_TileSize = m_Layer->DataSource::GetInt("TileSize");
        if (m_TileSize < 1) refusal = "TileSize below 1";
    }
    if (refusal) {
        TMLOG(LogError, "ListCtrlStretchStrategy: cannot build: ", refusal);
        // A tile size of 0 makes Shift and GetRest answer 0, so the index helpers do not divide by
        // a bad size.
        m_TileSize = 0;
        m_List->ShowStatic("Empty", false);
        return;
    }
    const int32_t visibleItems = m_Layer->DataSource::GetInt("VisibleItems");
    m_FixedItems = m_Layer->DataSource::GetInt("FixedItems");
    m_ScrollAxis = m_List->m_Scroll;

    m_LayerElement = generator->CreateItem("Layer", m_Layer);
    ListCtrlDataStrategy* data = m_List->m_DataStrategy.get();
    const int32_t count = data ? data->GetCount() : 0;
    data_provider::ScrollBarData& bar = *m_List->m_ScrollBar;
    bar.m_Length = count;
    if (bar.m_Pos >= count) bar.m_Pos = 0;

    // "Tile0", "Tile1" ...: the tiles before "Tile0" are not this strategy's.
    ListCtrlCentricTiles found;
    found.Collect(m_LayerElement);
    found.Keep(found.Offset(), found.Size());
    m_Tiles = found.Tiles();
    const int32_t tiles = int32_t(m_Tiles.size());
    m_Focusables.assign(m_Tiles.size(), weak_ptr<Focusable>());
    // More fixed items than tiles would leave a negative number of movable tiles.
    m_FixedItems = std::clamp(m_FixedItems, 0, tiles);

    // The last movable item reaches the last tile when it is selected; with
    // no item to walk over (divisor 0) nothing scrolls.
    const int32_t divisor = count - m_FixedItems - 1;
    // Spreads the pixels that do not fit over the steps from the first movable item to the last.
    // With 11 items, 5 visible, none fixed and a tile size of 100 this is 6 * 100 / 10 = 60, so
    // the last index scrolls by 600.
    m_Step = visibleItems < count && divisor > 0
                 ? float(count - visibleItems) * float(m_TileSize) / float(divisor)
                 : 0.0f;
    // Set before the tiles are filled, because the rest and the shift below are computed from it.
    m_Current = SelectedIndex();

    const shared_ptr<SceneDataIterator> iterator = data ? data->GetIterator() : nullptr;
    const ListCtrlRange window = data ? data->GetRange() : ListCtrlRange();
    // Fixed tiles get neither shift nor offset, so scrolling leaves them in place.
    for (int32_t t = 0; t < m_FixedItems; ++t) FillTile(t, 0, iterator, window, {0.0f, 0.0f, 0.0f});
    const TVec3<float> offset = GetRest() > 0 ? RestOffset() : TVec3<float>{0.0f, 0.0f, 0.0f};
    const int32_t shift = Shift(m_Current);
    for (int32_t t = m_FixedItems; t < tiles; ++t) FillTile(t, shift, iterator, window, offset);

    if (m_LayerElement) {
        generator->AddToTarget(m_LayerElement);
        m_List->m_CurrentLayer = m_LayerElement;
    }
}

// Appends to the tile's group without clearing it, so Refresh and ScrollTo empty the tile before
// they call this. The result is true when an item was placed and false when a placeholder was.
bool ListCtrlStretchStrategy::FillTile(int32_t tile, int32_t shift, const shared_ptr<SceneDataIterator>& iterator,
                                       ListCtrlRange window, const TVec3<float>& offset) {
    const shared_ptr<Group>& group = m_Tiles[size_t(tile)];
    // Data indices count from the content's start; the iterator from the window's.
    const int32_t index = tile + shift;
    // Tile 4 at shift 3 is index 7, which in a window of 5 to 14 is position 2. Positions outside
    // the window get the placeholder; the window's last index is inclusive.
    const int32_t position = index - window.first;
    shared_ptr<SceneDataProvider> item;
    if (iterator && position >= 0 && position <= window.last - window.first && iterator->Seek(position) &&
        iterator->IsValid())
        item = iterator->GetItem(TDesC8());
    if (item) {
        const shared_ptr<MixProvider> data = make_shared<MixProvider>(
            item, make_shared<DataExtender>(index, float(tile), 0.0f));
        data->m_TypeName = CStringA(item->GetType());
        if (shared_ptr<BaseSGElement> element = m_List->GenerateItem(data, index)) {
            shared_ptr<BaseSGElement> placed = element;
            SetTranslation(*FindOrWrap(placed), offset);
            group->AddChild(placed);
            // Controls are made for the element itself, not for the wrapper that may have been
            // placed around it. The record is weak and can expire, so readers lock it first.
            if (const shared_ptr<Focusable> focusable = m_List->CreateItemControls(element, data))
                m_Focusables[size_t(tile)] = weak_ptr<Focusable>(focusable.get());
            return true;
        }
    }
    shared_ptr<BaseSGElement> empty = m_List->m_Generator->CloneItemTemplate("EmptyTile");
    if (!empty) empty = Group::Create();
    FindOrWrap(empty);
    group->AddChild(empty);
    return false;
}

void ListCtrlStretchStrategy::Clear() {
    // Without a layer element Refresh and ScrollTo return at once, until the next Build.
    m_LayerElement.reset();
    m_Focusables.clear();
    m_Tiles.clear();
    m_Current = 0;
    m_TileSize = 0;
    m_Step = 0.0f;
}

bool ListCtrlStretchStrategy::Update(float) {
    // Dropping the finished effect runs its destructor, which ends the busy state it began.
    if (m_Transition && m_Transition->IsFinished()) m_Transition.reset();
    return true;
}

Functor ListCtrlStretchStrategy::GetFunctor(const TDesC8& name) { return FocusMoveFunctor(this, name); }

// ---- Positions ----

ListCtrlRange ListCtrlStretchStrategy::GetVisibleRange() {
    // With fixed items the range starts at 0 and also spans the items scrolled out behind them. 2
    // fixed items, 6 tiles and a shift of 3 give 0 to 8, although items 2 to 4 have no tile;
    // GetTile answers null for those.
    const int32_t shift = Shift(m_Current);
    return {m_FixedItems < 1 ? shift : 0, int32_t(m_Tiles.size()) + shift - 1};
}

shared_ptr<BaseSGElement> ListCtrlStretchStrategy::GetTile(int32_t index) {
    const int32_t tile = index < m_FixedItems ? index : index - Shift(m_Current);
    // Item 4 in that case would map to tile 1, a fixed tile that shows item 1, hence the last
    // test.
    if (tile < 0 || tile >= int32_t(m_Tiles.size()) || (index >= m_FixedItems && tile < m_FixedItems)) return nullptr;
    return m_Tiles[size_t(tile)];
}

shared_ptr<Focusable> ListCtrlStretchStrategy::GetFocusable(int32_t index) {
    if (!GetTile(index)) return nullptr;
    const int32_t tile = index < m_FixedItems ? index : index - Shift(m_Current);
    return m_Focusables[size_t(tile)].lock();
}

// ---- Selection and focus ----

void ListCtrlStretchStrategy::Select(int32_t index, int32_t, int32_t, int32_t) {
    m_List->m_Selection = index;
    ScrollTo(true);
}

void ListCtrlStretchStrategy::SelectWithoutAnimation(int32_t index, int32_t, int32_t) {
    m_List->m_Selection = index;
    ScrollTo(false);
}

void ListCtrlStretchStrategy::OnItemFocused(const shared_ptr<Focusable>&, const shared_ptr<Focusable>& newFocusable) {
    if (!newFocusable) return;
    for (size_t tile = 0; tile < m_Focusables.size(); ++tile)
        if (m_Focusables[tile].get() == newFocusable.get()) {
            m_List->m_Selection = DataIndex(int32_t(tile));
            ScrollTo(true);
            return;
        }
}

void ListCtrlStretchStrategy::RefreshFocus(int32_t shift) {
    const bool live = std::any_of(m_Focusables.begin(), m_Focusables.end(),
                                  [](const weak_ptr<Focusable>& focusable) { return bool(focusable.lock()); });
    // The focusables are cleared and added again in tile order, because scrolling passes the
    // records from tile to tile. Expired ones are left out.
    m_List->ClearFocusables(live, shift);
    const shared_ptr<FocusContainer> container = m_List->GetFocusContainer();
    if (!container) return;
    for (const weak_ptr<Focusable>& record : m_Focusables)
        if (const shared_ptr<Focusable> focusable = record.lock()) container->Add(focusable);
}

// ---- Refresh ----

void ListCtrlStretchStrategy::Refresh(ListCtrlRange range) {
    ListCtrlDataStrategy* data = m_List->m_DataStrategy.get();
    if (!data || !m_LayerElement) return;
    const ListCtrlRange window = data->GetRange();
    const shared_ptr<SceneDataIterator> iterator = data->GetIterator();
    const int32_t shift = Shift(m_Current);
    IFocusEnvironment* environment = m_List->m_FocusEnvironment.get();
    for (int32_t t = 0; t < int32_t(m_Tiles.size()); ++t) {
        const int32_t index = DataIndex(t);
        if (!range.Contains(index)) continue;
        const shared_ptr<Group>& tile = m_Tiles[size_t(t)];
        const shared_ptr<Transform> old = LocalTransformOf(tile);
        // The offset is taken over from the old content, so that replacing an item does not shift
        // its place.
        const TVec3<float> offset = old ? Translation(*old) : TVec3<float>{0.0f, 0.0f, 0.0f};
        // Read before ReleaseTile, because releasing the controls can take the focus out of the
        // list.
        const bool focused = m_List->IsFocusInList();
        m_List->ReleaseTile(m_Focusables[size_t(t)].lock(), tile);
        m_Focusables[size_t(t)].reset();
        tile->m_Children.clear();
        m_List->PruneItemEvents();
        FillTile(t, t < m_FixedItems ? 0 : shift, iterator, window, offset);
        // Focus is given to the new control just for the current item, and if the list had it
        // before, so a refresh does not steal it.
        if (index != m_Current || !focused || !environment) continue;
        if (const shared_ptr<Focusable> focusable = m_Focusables[size_t(t)].lock()) environment->SetFocus(focusable);
    }
    RefreshFocus(0);
    m_List->Relayout(true);
}

// ---- ScrollTo ----

void ListCtrlStretchStrategy::ScrollTo(bool animated) {
    const int32_t old = m_Current;
    const int32_t target = SelectedIndex();
    if (old == target || !m_LayerElement) return;
    // A fixed item is shown where it is: the tiles stay laid out for the old index.
    if (target < m_FixedItems) return;
    // At a step of 60 and a tile size of 100, going from index 3 to 6 scrolls from 180 to 360
    // pixels, so the shift goes from 1 to 3 and d is 2. With d = 0 the tiles keep their items and
    // slide to the new rest.
    const int32_t d = Shift(target) - Shift(old);
    m_Current = target;
    // A step this small scrolls nothing, but m_Current has already followed the selection.
    if (m_Step < 0.1f) return;

    Generator& generator = *m_List->m_Generator;
    const shared_ptr<AnimaControl> control = AnimaControl::Create();
    control->PlayRate = m_List->GetTransitionPlayRate();
    // Built before m_Transition is replaced: the constructor brings the old animation to its end
    // and needs its control alive.
    ListCtrlTileMove moving(generator, m_LayerElement, m_Transition ? m_Transition->m_Control.get() : nullptr,
                            animated);
    const bool forward = old < target;
    m_Transition = make_shared<ListCtrlTransitionEffect>(control, forward ? 1 : 0);
    const shared_ptr<Animator> animator = Animator::Create();

    const int32_t tiles = int32_t(m_Tiles.size());
    // Work starts at the edge where items leave: the first movable tile when going forward, the
    // last tile when going back. This order lets the moves below copy contents in place, since a
    // source tile is read before it is overwritten.
    const int32_t step = forward ? 1 : -1;
    const int32_t start = forward ? m_FixedItems : tiles - 1;
    const int32_t movable = tiles - m_FixedItems;
    const int32_t n = std::abs(d);
    // A jump over all movable tiles refills them; nothing leaves or moves.
    const bool jump = n >= movable;
    // With 6 movable tiles and d = 2, two leave, four move and two are refilled. Moves and refills
    // together cover each movable tile once.
    const int32_t leaves = jump ? 0 : n;
    const int32_t moves = jump ? 0 : movable - n;
    const int32_t refills = jump ? movable : n;
    const TVec3<float> rest = RestOffset();
    const TVec3<float> delta = Delta(d);
    // One data source serves all the animations, so Origin and Destination must be set before each
    // GenerateAnimation call.
    ListStretchItemsMoveDS moveData;
    const weak_ptr<DataSource> moveSource(static_cast<DataSource*>(&moveData));

    for (int32_t i = 0; i < leaves; ++i) {
        const int32_t t = start + i * step;
        const shared_ptr<Group>& tile = m_Tiles[size_t(t)];
        const shared_ptr<Transform> local = LocalTransformOf(tile);
        if (moving.Out && local) {
            // The tile is about to show another item, so the leaving one is animated as a copy.
            // With d = 2 and rests of 80 and then 60, it goes from x = -80 to -60 - 200 = -260,
            // which is the 180 pixels scrolled.
            const shared_ptr<Transform> copy = moving.AddLeavingCopy(*tile);
            moveData.Origin = Translation(*local);
            moveData.Destination = rest - delta;
            generator.GenerateAnimation(moving.Out, copy, moveSource, animator, control, i, 0, true, true);
        }
        m_List->ReleaseTile(m_Focusables[size_t(t)].lock(), tile);
    }

    for (int32_t i = 0; i < moves; ++i) {
        const int32_t t = start + i * step;
        const shared_ptr<Group>& tile = m_Tiles[size_t(t)];
        const shared_ptr<Group>& source = m_Tiles[size_t(t + d)];
        m_Focusables[size_t(t)] = m_Focusables[size_t(t + d)];
        tile->m_Children = source->m_Children;
        const shared_ptr<Transform> local = LocalTransformOf(tile);
        if (!local) continue;
        if (moving.Move) {
            // The content now hangs in a tile d places away, so adding delta starts it from where
            // it was: -80 + 200 = 120, from which it slides to -60.
            moveData.Origin = Translation(*local) + delta;
            moveData.Destination = rest;
            generator.GenerateAnimation(moving.Move, tile, moveSource, animator, control, i, 0, true, true);
        }
        SetTranslation(*local, rest);
    }

    ListCtrlDataStrategy* data = m_List->m_DataStrategy.get();
    const shared_ptr<SceneDataIterator> iterator = data ? data->GetIterator() : nullptr;
    const ListCtrlRange window = data ? data->GetRange() : ListCtrlRange();
    const int32_t shift = Shift(m_Current);
    for (int32_t i = 0; i < refills; ++i) {
        const int32_t t = start + (moves + i) * step;
        const shared_ptr<Group>& tile = m_Tiles[size_t(t)];
        const shared_ptr<Transform> old = LocalTransformOf(tile);
        const TVec3<float> from = old ? Translation(*old) : TVec3<float>{0.0f, 0.0f, 0.0f};
        // After a jump the tile still shows its old item, whose controls go with it.
        if (jump) m_List->ReleaseTile(m_Focusables[size_t(t)].lock(), tile);
        // Outside a jump the old content has by now been released as leaving or handed to another
        // tile, so these are leftover references.
        tile->m_Children.clear();
        m_Focusables[size_t(t)].reset();
        FillTile(t, shift, iterator, window, rest);
        if (moving.In && old) {
            moveData.Origin = from + delta;
            moveData.Destination = rest;
            generator.GenerateAnimation(moving.In, tile, moveSource, animator, control, i, 0, true, true);
        }
    }

    m_List->Relayout(true);
    // With no animation generated there is nothing to wait for, and the effect is dropped at once.
    if (!moving.Place(animator)) m_Transition.reset();
    RefreshFocus(d);
}

}  // namespace mirel::tm
