/*
 * Shows a list one page at a time: a page is a generated layer whose tiles hold ElementsPerPage
 * consecutive items, and a turn swaps it for a newly built one. The page number and page count
 * live in the list's scroll bar. Build checks the settings first; after that NextPage,
 * PreviousPage, SetPage, Select and MoveItem change the number and go through TurnPage, which
 * builds and installs the new page, starts the transition and places the focus. Update attaches
 * the current layer alone once the transition has finished. Refresh refills tiles in place when
 * their items change or arrive.
 */
#include "Engine/Lists/ListCtrlGridStrategy.h"

#include "Core/Logger.h"
#include "Core/ServiceProvider.h"
#include "DataProvider/SceneDataProvider.h"
#include "DataProvider/StockProviders.h"
#include "Engine/App/GuiApplication.h"
#include "Engine/App/Resolution.h"
#include "Engine/Input/FocusState.h"
#include "Engine/Lists/GuiListCtrl.h"
#include "Engine/Lists/GuiListCtrlComponent.h"
#include "Engine/Lists/ListCtrlTransitionEffect.h"
#include "Engine/Scene/SceneCleaners.h"
#include "Engine/Templates/DataItemExtender.h"
#include "Engine/Templates/Generator.h"
#include "SceneGraph/AnimaTrack.h"
#include "SceneGraph/Animator.h"
#include "SceneGraph/ElementSearch.h"
#include "SceneGraph/Frame.h"
#include "SceneGraph/Group.h"
#include "SceneGraph/Layout.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

namespace mirel::tm {

namespace {

constexpr int32_t kBorderAfterLast = 4;
constexpr int32_t kBorderBeforeFirst = 5;

// The elements named by `format` with 0, 1 ... under root, taken as groups,
// up to the first that is missing or no group.
std::vector<shared_ptr<Group>> CollectGroups(const shared_ptr<BaseSGElement>& root, const TDesC8& format) {
    std::vector<shared_ptr<Group>> groups;
    if (!root) return groups;
    for (int32_t n = 0;; ++n) {
        CStringA name;
        name.Format(format, n);
        shared_ptr<Group> group = SGConvert<Group>(FindElementByName(root, name));
        if (!group) break;
        groups.push_back(std::move(group));
    }
    return groups;
}

weak_ptr<DataSource> WeakSource(const shared_ptr<SceneDataProvider>& source) {
    return weak_ptr<DataSource>(static_cast<DataSource*>(source.get()));
}

TVec2<float> ApplicationScreenSize() {
    IServiceProvider* services = GetApplicationServiceProvider();
    auto* application = FindService<IGuiApplication>(services);
    // Without an application the size is zero, so FocusAfterTurn searches from the old item's own
    // centre.
    if (!application) return {0.0f, 0.0f};
    const TVec2<int32_t> size = application->GetResolution().LogicalSize;
    return {float(size.x), float(size.y)};
}

}  // namespace

// ---- ListCtrlPageStateSaver ----

void ListCtrlPageStateSaver::VisitFrame(Frame& frame) {
    // Records frames that can scroll and have a name, because RestorePageState finds them again by
    // name on the rebuilt page. The base visit at the end lets the iteration go on below this
    // frame.
    if (frame.m_ScrollDirection != Frame::kFixed && !frame.m_Name.IsEmpty()) {
        ListCtrlFrameState state;
        state.name = frame.m_Name;
        if (frame.m_Content) {
            const TBox3D<float>& box = frame.m_Content->LocalBox;
            state.x = box.min.x;
            state.y = box.min.y;
            state.right = box.max.x;
            state.bottom = box.max.y;
        }
        m_States.push_back(std::move(state));
    }
    SceneIterator::VisitFrame(frame);
}

// ---- ListCtrlGridStratagy ----

ListCtrlGridStratagy::ListCtrlGridStratagy(ListCtrl* list, shared_ptr<SceneDataProvider> layer)
    : ListCtrlFillStrategy(list, std::move(layer)) {
    if (!m_List->m_ScrollBar) m_List->m_ScrollBar = make_shared<data_provider::ScrollBarData>();
    if (m_Layer) m_ElementsPerPage = m_Layer->DataSource::GetInt("ElementsPerPage");
}

ListCtrlGridStratagy::~ListCtrlGridStratagy() = default;

shared_ptr<ListCtrlFillStrategy> ListCtrlGridStratagy::Create(ListCtrl& list,
                                                              const shared_ptr<SceneDataProvider>& layer) {
    return make_shared<ListCtrlGridStratagy>(&list, layer);
}

// A reference into the scroll bar, so assigning to Pos() or Length() changes the bar itself and
// there is no second copy to keep in step.
int32_t& ListCtrlGridStratagy::Pos() { return m_List->m_ScrollBar->m_Pos; }
int32_t& ListCtrlGridStratagy::Length() { return m_List->m_ScrollBar->m_Length; }

void ListCtrlGridStratagy::Build() {
    // Stays false after a refusal. Operations such as Select, SetPage and Refresh test it before
    // they divide by m_ElementsPerPage or read the layer source.
    m_Usable = false;
    m_Page = Page();
    const Generator* generator = m_List->m_Generator.get();
    const char* refusal = nullptr;
    // ElementsPerPage and Columns both serve as divisors later, so values below 1 are refused.
    // Columns is a real number cut to an integer: 0.5 counts as 0.
    if (m_ElementsPerPage < 1)
        refusal = "ElementsPerPage below 1";
    else if (int32_t(m_Layer->DataSource::GetReal("Columns")) < 1)
        refusal = "Columns below 1";
    else if (!generator || !Generator::FindItemTemplate("Layer", generator->m_Items))
        refusal = "no Layer template";
    if (refusal) {
        TMLOG(LogError, "ListCtrlGridStratagy: cannot build pages: ", refusal);
        m_List->ShowStatic("Empty", false);
        return;
    }
    m_Usable = true;
    // Settles the page number that BuildPage starts from, so it has to run first.
    CountPages();
    Page page = BuildPage();
    InstallPage(page);
}

void ListCtrlGridStratagy::Clear() { m_Page = Page(); }

bool ListCtrlGridStratagy::Update(float) {
    // The end of a transition is noticed here and not by the transition itself. Dropping it and
    // reattaching the current layer lets go of the outgoing one.
    if (m_Transition && m_Transition->IsFinished()) {
        m_Transition.reset();
        AttachCurrentLayer();
    }
    return true;
}

Functor ListCtrlGridStratagy::GetFunctor(const TDesC8& name) {
    static constexpr TDesC8 kSetPage("SetPage:", 8);
    if (!name.StartsWith(kSetPage)) return Functor();
    int32_t consumed = 0;
    // The text SetPage:3 yields a functor that carries page 3. With no number after the colon the
    // functor is empty; the range is not checked here.
    const int32_t page = ParseInt(name.Mid(kSetPage.Length()), &consumed);
    if (consumed == 0) return Functor();
    return MakeWeakMemberFunctor(weak_ptr<ListCtrlGridStratagy>(this), &ListCtrlGridStratagy::RunSetPage, page);
}

void ListCtrlGridStratagy::CountPages() {
    ListCtrlDataStrategy* data = m_List->m_DataStrategy.get();
    int32_t count = data ? data->GetCount() : 0;
    // A negative count means an open end; the items loaded so far then stand for the whole list.
    if (count < 0) {
        const ListCtrlRange range = data->GetRange();
        count = range.last - range.first + 1;
    }
    const uint32_t perPage = uint32_t(m_ElementsPerPage);
    // Rounds up: 25 items at 12 per page give (25 + 11) / 12 = 3 pages, 24 items give 2.
    Length() = int32_t((uint32_t(count) + perPage - 1) / perPage);
    if (Pos() >= Length()) Pos() = 0;
    const int32_t selected = m_List->m_Selection;
    // An existing selection decides the page, so item 30 at 12 per page opens page 2.
    if (selected != kListNoSelection) Pos() = selected >= 0 ? selected / m_ElementsPerPage : 0;
    // Saved frame states are keyed by page number, and after a recount a number may stand for
    // other items.
    m_PageStates.clear();
}

void ListCtrlGridStratagy::GrowPagesToLoaded() {
    ListCtrlDataStrategy* data = m_List->m_DataStrategy.get();
    if (!data || data->GetCount() >= 0 || m_ElementsPerPage < 1) return;
    // An open count: the pages reach as far as the items loaded from index 0.
    const ListCtrlRange range = data->GetRange();
    if (range.last < 0) return;
    // Counts up to the page of the last loaded item: last index 24 at 12 per page gives 36 / 12 =
    // 3. The maximum keeps the page count from shrinking.
    Length() = std::max(Length(), (range.last + m_ElementsPerPage) / m_ElementsPerPage);
}

// Builds the page for Pos() without installing it, so m_Page stays untouched until the caller
// passes the result to InstallPage.
ListCtrlGridStratagy::Page ListCtrlGridStratagy::BuildPage() {
    m_List->ResetItems();
    Page page;
    const int32_t first = Pos() * m_ElementsPerPage;
    const int32_t last = first + m_ElementsPerPage - 1;
    ListCtrlDataStrategy* data = m_List->m_DataStrategy.get();
    shared_ptr<SceneDataIterator> iterator;
    ListCtrlRange range;
    if (data) {
        // The previous, this and the next page; a count still open (below 0) bounds nothing.
        const int32_t count = data->GetCount();
        const int32_t next = last + m_ElementsPerPage;
        // Marks the time in which the request may report items back through Refresh. Refresh then
        // returns at once, since m_Page is not yet the page being built.
        m_Requesting = true;
        // With 12 per page, page 1 asks for 0 to 35, or 0 to 30 when the list counts 30 items, so
        // the neighbouring pages are requested before a turn needs them.
        data->Request({std::max(first - m_ElementsPerPage, 0), count < 0 ? next : std::min(next, count)});
        m_Requesting = false;
        GrowPagesToLoaded();
        // Fetched after the request, so that items it has loaded are part of the range.
        iterator = data->GetIterator();
        range = data->GetRange();
    }

    // One entry for each position, even if fewer items are loaded. Refresh fills the entries left
    // empty once their items are there.
    page.Focusables.resize(size_t(m_ElementsPerPage));
    BindLayer(page, CreateLayer());
    page.FirstIndex = first;

    const int32_t columns = int32_t(m_Layer->DataSource::GetReal("Columns"));
    const int32_t cols = m_Layer->DataSource::GetInt("Cols");
    const int32_t rows = m_Layer->DataSource::GetInt("Rows");
    CStringA runningId;
    for (int32_t p = 0; p < m_ElementsPerPage && iterator; ++p) {
        // The iterator counts from the first loaded item. The first position outside the loaded
        // range ends the loop, so the tiles after it stay unfilled for now.
        const int32_t d = first + p - range.first;
        if (d < 0 || d > range.last - range.first) break;
        iterator->Seek(d);
        const shared_ptr<SceneDataProvider> item = iterator->GetItem(TDesC8());
        page.Focusables[size_t(p)] = weak_ptr<Focusable>(GenerateTile(page, p, item, cols, rows).get());
        // The first tile of a row decides the row's category. runningId lives as long as this
        // build, so no category is carried over from another page.
        if (!m_List->m_GenerateCategory.IsEmpty() && p % columns == 0)
            GenerateCategory(page, p, columns, item, runningId);
    }
    ShowPreviews(page);
    return page;
}

shared_ptr<Focusable> ListCtrlGridStratagy::GenerateTile(Page& page, int32_t position,
                                                         const shared_ptr<SceneDataProvider>& item, int32_t cols,
                                                         int32_t rows) {
    const int32_t index = page.FirstIndex + position;
    shared_ptr<DataItemExtender> extended = make_shared<DataItemExtender>(cols, rows, position, index, item);
    if (m_List->m_DataStrategy) extended->m_Items = m_List->m_DataStrategy->GetIterator();
    const shared_ptr<BaseSGElement> tile =
        position < int32_t(page.Tiles.size()) ? shared_ptr<BaseSGElement>(page.Tiles[size_t(position)]) : nullptr;
    return m_List->CreateItem(tile, extended, index);
}

void ListCtrlGridStratagy::BindLayer(Page& page, shared_ptr<BaseSGElement> layer) {
    page.Layer = std::move(layer);
    page.Tiles = CollectGroups(page.Layer, "Tile%d");
    page.Categories = CollectGroups(page.Layer, "ListCtrlCategory%d");
}

shared_ptr<SceneDataProvider> ListCtrlGridStratagy::GetLayerSource(const Page&) { return m_Layer; }

shared_ptr<BaseSGElement> ListCtrlGridStratagy::CreateLayer() {
    Generator& generator = *m_List->m_Generator;
    shared_ptr<BaseSGElement> layer = generator.CreateItem("Layer", m_Layer);
    // The previous page's frame is dropped first, so GetLocalPoint does not measure against it
    // when this layer has no frame of its own.
    m_ScrollFrame.reset();
    if (Generator::FindItemTemplate("ListCtrlScrollable", generator.m_Items))
        m_ScrollFrame = SGConvert<Frame>(generator.CreateItem("ListCtrlScrollable", m_Layer));
    if (!m_ScrollFrame) return layer;
    // The strategy becomes the frame's clickable, held weakly. The layer goes into a layout that
    // serves as the frame's content, and the group around the frame takes the layer's place for
    // the callers.
    m_ScrollFrame->m_ControlObject = weak_ptr<IClickable>(static_cast<IClickable*>(this));
    shared_ptr<Group> group = Group::Create();
    group->AddChild(m_ScrollFrame);
    shared_ptr<Layout> content(new Layout);
    content->AddChild(layer);
    m_ScrollFrame->m_Content = content;
    return group;
}

void ListCtrlGridStratagy::InstallPage(Page& page) {
    if (page.Layer) {
        m_List->m_Generator->AddToTarget(page.Layer);
        m_List->m_CurrentLayer = page.Layer;
    }
    m_Page = std::move(page);
}

void ListCtrlGridStratagy::AttachCurrentLayer() {
    const shared_ptr<Group> target = SGConvert<Group>(m_List->m_Generator->m_Target.lock());
    if (!target) return;
    // Leaves the current layer as the target's single child, which removes an outgoing layer
    // together with the animator inside it.
    target->m_Children.clear();
    if (m_Page.Layer) target->AddChild(m_Page.Layer);
}

void ListCtrlGridStratagy::GenerateCategory(Page& page, int32_t position, int32_t columns,
                                            const shared_ptr<SceneDataProvider>& item, CStringA& runningId) {
    // Position 8 with 4 columns belongs to row 2 and so to ListCtrlCategory2. A row without a
    // group or a source is left as it is.
    const size_t row = size_t(position / columns);
    const shared_ptr<Group> group = row < page.Categories.size() ? page.Categories[row] : nullptr;
    shared_ptr<SceneDataProvider> source;
    if (item)
        source = m_List->m_GenerateCategory == "current" ? item : item->GetItem(m_List->m_GenerateCategory);
    if (!group || !source) return;
    CStringA id;
    source->GetStringId(m_List->m_CategoryId, id);
    if (id == runningId) {
        group->m_Enabled = 0.0f;  // the row continues the category above
        return;
    }
    runningId = id;
    m_List->CreateItem(group, source, position);
}

void ListCtrlGridStratagy::TurnPage(bool forward, int32_t focusMode) {
    // A copy, because InstallPage replaces m_Page while the old layer is still needed for its way
    // out.
    const Page old = m_Page;
    // The old page's controls go with the component's clear below; the focus
    // state holds its item weakly, and the turn still needs it for the nearest item.
    IFocusEnvironment* environment = m_List->m_FocusEnvironment.get();
    const shared_ptr<Focusable> focused = environment ? environment->GetFocused() : nullptr;
    float remaining = -1.0f;
    float oldEnd = 0.0f;
    // A turn that reverses a running one notes how much of it was left. With an end at 0.5 and a
    // time of 0.2 the new transition can start at 0.3, which leaves 0.2 to play, as much as had
    // been shown.
    if (m_Transition && m_Transition->m_Control && (m_Transition->m_Forward != 0) != forward) {
        remaining = m_Transition->m_Control->TimeEnd - m_Transition->m_Control->Time;
        oldEnd = m_Transition->m_Control->TimeEnd;
    }
    // Cuts a running transition short: its outgoing layer leaves the target before the next page's
    // layer is added.
    m_Transition.reset();
    AttachCurrentLayer();

    if (old.Layer) {
        VolatileContentsCleaner cleaner;
        old.Layer->Accept(cleaner);
    }
    // Has to precede BuildPage, whose items add their controls to the same component and would be
    // cleared with the old ones.
    if (m_List->m_Component) m_List->m_Component->Clear();
    Page page = BuildPage();
    InstallPage(page);

    const int32_t scroll = int32_t(m_List->m_Scroll);
    // Mirrors the turn for horizontal lists that run from right to left. The page number is
    // already set, so the flip affects the animations, the transition's direction and the search
    // for the nearest item, not which page is shown.
    if (m_List->m_RightToLeft && (scroll == 0 || scroll == 1)) forward = !forward;

    Generator& generator = *m_List->m_Generator;
    const shared_ptr<generator::AnimationTpl> out =
        generator.FindAnimation(forward ? "TransitionFrontOut" : "TransitionBackOut");
    const shared_ptr<generator::AnimationTpl> in =
        generator.FindAnimation(forward ? "TransitionFrontIn" : "TransitionBackIn");
    // Both halves are needed; if one is missing, the new layer replaces the old one at once.
    if (!out || !in) {
        AttachCurrentLayer();
    } else {
        const shared_ptr<AnimaControl> control = AnimaControl::Create();
        control->PlayRate = m_List->GetTransitionPlayRate();
        m_Transition = make_shared<ListCtrlTransitionEffect>(control, forward ? 1 : 0);
        const shared_ptr<Animator> animator = Animator::Create();
        const auto animate = [&](const shared_ptr<BaseSGElement>& layer, const shared_ptr<generator::AnimationTpl>& tpl,
                                 const weak_ptr<DataSource>& source) {
            int32_t n = 0;
            for (const shared_ptr<Group>& item : CollectGroups(layer, m_List->m_ScrollAnimatedItem))
                generator.GenerateAnimation(tpl, item, source, animator, control, n++, 0, true, true);
        };
        const shared_ptr<SceneDataProvider> oldSource = GetLayerSource(old);
        animate(old.Layer, out, WeakSource(oldSource));
        const shared_ptr<SceneDataProvider> newSource = GetLayerSource(m_Page);
        animate(m_Page.Layer, in, WeakSource(newSource));
        // The animator sits in the old layer, so it leaves the target with that layer when
        // AttachCurrentLayer clears it.
        if (const shared_ptr<Group> oldLayer = SGConvert<Group>(old.Layer))
            oldLayer->m_Children.insert(oldLayer->m_Children.begin(), animator);
        // Checked once the item animations have been generated on this control. The noted time is
        // taken over if both transitions end within 0.01 of each other; otherwise the new one
        // plays from its start.
        if (remaining >= 0.0f && std::fabs(control->TimeEnd - oldEnd) < 0.01f) control->Time = remaining;

        // The overview items fade with the turn.
        if (const shared_ptr<generator::AnimationTpl> fade =
                generator.FindAnimation(forward ? "OverviewFadeFrontOut" : "OverviewFadeBackOut"))
            for (int32_t side = 0; side < 2 && old.Layer; ++side)
                for (int32_t j = 0;; ++j) {
                    CStringA name;
                    name.Format(m_List->m_OverviewItem, side, j);
                    const shared_ptr<BaseSGElement> element = FindElementByName(old.Layer, name);
                    if (!element) break;
                    generator.GenerateAnimation(fade, element, WeakSource(oldSource), animator, control, 0, 0, true,
                                                true);
                }
        if (const shared_ptr<generator::AnimationTpl> fade =
                generator.FindAnimation(forward ? "OverviewFadeFrontIn" : "OverviewFadeBackIn"))
            for (int32_t side = 0; side < 2 && m_Page.Layer; ++side)
                for (int32_t j = 0;; ++j) {
                    CStringA name;
                    name.Format(m_List->m_OverviewItem, side, j);
                    const shared_ptr<Group> element = SGConvert<Group>(FindElementByName(m_Page.Layer, name));
                    // On the new page an item must also hold exactly one child, so an unfilled
                    // item ends its side just as a missing name does.
                    if (!element || element->m_Children.size() != 1) break;
                    generator.GenerateAnimation(fade, element, WeakSource(newSource), animator, control, 0, 0, true,
                                                true);
                }
    }

    // With the predraw pass: the nearest item is sought among the new items' global boxes.
    m_List->Relayout(true);
    // Runs after the layout, because it reads the boxes of the frames and their contents.
    RestorePageState();
    FocusAfterTurn(forward, focusMode, focused);
}

void ListCtrlGridStratagy::FocusAfterTurn(bool forward, int32_t focusMode, const shared_ptr<Focusable>& focused) {
    if (!m_List->m_FocusEnvironment.get()) return;
    if (!focused) {
        m_List->ResetFocusToFirst();
        return;
    }
    const shared_ptr<IFocusMap> map = m_List->m_Component ? m_List->m_Component->m_FocusMap : nullptr;
    switch (focusMode) {
        case kFocusNearest: {
            bool moved = false;
            if (m_List->m_Relayout.lock() && map) {
                const TVec2<float> screen = ApplicationScreenSize();
                int32_t direction = int32_t(m_List->m_Scroll);
                if (!forward) {
                    // A backward turn swaps 0 with 1 and 2 with 3; a value outside that range
                    // becomes 0.
                    static constexpr int32_t kBackward[] = {1, 0, 3, 2};
                    direction = direction >= 0 && direction <= 3 ? kBackward[direction] : 0;
                }
                // The old item's centre is pushed a full screen out, so the nearest item lies at
                // that side of the new page and at about the same height. On a screen 1920 wide, a
                // centre at (100, 300) becomes (2020, 300) for direction 0.
                TVec3<float> point = focused->GetCenter();
                switch (direction) {
                    case 0: point.x += screen.x; break;
                    case 1: point.x -= screen.x; break;
                    case 2: point.y += screen.y; break;
                    case 3: point.y -= screen.y; break;
                    default: break;
                }
                moved = m_List->FocusItem(map->GetNearest(point));
            }
            if (!moved) m_List->ResetFocusToFirst();
            break;
        }
        case kFocusFirst: m_List->ResetFocusToFirst(); break;
        case kFocusLast:
            if (map) m_List->FocusItem(map->GetLast());
            break;
        default: break;
    }
    m_List->RunHandler(ListCtrl::kOnChanged);
}

bool ListCtrlGridStratagy::NextPage(bool toEdge) {
    if (!m_Usable || Pos() + 1 >= Length()) return false;
    // The state is stored under Pos(), so it has to be saved before the number changes.
    SavePageState();
    ++Pos();
    TurnPage(true, toEdge ? kFocusFirst : kFocusNearest);
    return true;
}

bool ListCtrlGridStratagy::PreviousPage(bool toEdge) {
    if (!m_Usable || Pos() == 0) return false;
    SavePageState();
    --Pos();
    // Going back over the edge lands on the last item of the previous page, so stepping through
    // the items continues in order.
    TurnPage(false, toEdge ? kFocusLast : kFocusNearest);
    return true;
}

bool ListCtrlGridStratagy::SetPage(int32_t page) {
    if (!m_Usable || page >= Length() || page < 0) return false;
    SavePageState();
    const int32_t old = Pos();
    Pos() = page;
    // The current page is accepted too; it is rebuilt as a backward turn.
    TurnPage(old < page, kFocusNearest);
    return true;
}

void ListCtrlGridStratagy::UpdateScrollPosition() {
    if (!m_Usable) return;
    float columns = 1.0f;
    float rows = 1.0f;
    if (m_Layer) {
        m_Layer->GetReal("Columns", columns);
        m_Layer->GetReal("Rows", rows);
    }
    const int32_t wholeColumns = int32_t(columns);
    if (wholeColumns < 1) return;
    // Item 30 at 12 per page has position 6, which with 4 columns is column 2 of row 1.
    const int32_t r = m_List->m_Selection % m_ElementsPerPage;
    m_List->m_ScrollBar->m_PosX = float(r % wholeColumns);
    m_List->m_ScrollBar->m_PosY = float(int32_t(float(r) / columns));
}

void ListCtrlGridStratagy::Refresh(ListCtrlRange range) {
    // The page being built reads the items afresh once its request returns.
    if (!m_Usable || m_Requesting) return;
    GrowPagesToLoaded();
    ListCtrlDataStrategy* data = m_List->m_DataStrategy.get();
    const int32_t cols = m_Layer->DataSource::GetInt("Cols");
    const int32_t rows = m_Layer->DataSource::GetInt("Rows");
    // The overview page and raw pages hold fewer positions than a page of tiles.
    const int32_t positions = std::min(m_ElementsPerPage, int32_t(m_Page.Focusables.size()));
    // The new selected tile takes the focus only from the list itself (or when
    // nothing holds it, as a rebuild does): items that arrive while the focus
    // is elsewhere leave it there.
    IFocusEnvironment* focus = m_List->m_FocusEnvironment.get();
    const bool refocus = focus && (!focus->GetFocused() || m_List->IsFocusInList());
    for (int32_t p = 0; p < positions; ++p) {
        const int32_t index = Pos() * m_ElementsPerPage + p;
        if (!range.Contains(index)) continue;
        const shared_ptr<Group> tile = p < int32_t(m_Page.Tiles.size()) ? m_Page.Tiles[size_t(p)] : nullptr;
        // The old item is released while the tile still holds its children, and then the tile is
        // emptied. A position whose item is not loaded stays empty.
        m_List->ReleaseTile(m_Page.Focusables[size_t(p)].lock(), tile);
        if (tile) tile->m_Children.clear();
        m_List->PruneItemEvents();
        if (!data) continue;
        const ListCtrlRange loaded = data->GetRange();
        if (!loaded.Contains(index)) continue;
        const shared_ptr<SceneDataIterator> iterator = data->GetIterator();
        shared_ptr<SceneDataProvider> item;
        if (iterator) {
            iterator->Seek(index - loaded.first);
            item = iterator->GetItem(TDesC8());
        }
        const shared_ptr<Focusable> focusable = GenerateTile(m_Page, p, item, cols, rows);
        m_Page.Focusables[size_t(p)] = weak_ptr<Focusable>(focusable.get());
        if (refocus && index == m_List->m_Selection) focus->ResetFocus(focusable);
    }
    // The replaced tiles have new focusables, so the container is cleared and refilled from the
    // page's entries in position order; dead or empty entries are passed over.
    m_List->ClearFocusables(true, 0);
    if (const shared_ptr<FocusContainer> container = m_List->GetFocusContainer())
        for (const weak_ptr<Focusable>& entry : m_Page.Focusables)
            if (const shared_ptr<Focusable> focusable = entry.lock()) container->Add(focusable);
    // With the predraw pass, as after a turn: the new tiles' global boxes.
    m_List->Relayout(true);
}

ListCtrlRange ListCtrlGridStratagy::GetVisibleRange() {
    if (!m_Usable) return {};
    const int32_t first = Pos() * m_ElementsPerPage;
    int32_t last = first + m_ElementsPerPage - 1;
    // Cut to the loaded items: page 2 at 12 per page is 24 to 35, or 24 to 29 when item 29 is the
    // last one loaded.
    if (m_List->m_DataStrategy) last = std::min(last, m_List->m_DataStrategy->GetRange().last);
    return {first, last};
}

shared_ptr<BaseSGElement> ListCtrlGridStratagy::GetTile(int32_t index) {
    // Wider than the index, so the subtraction cannot overflow for an extreme value.
    const int64_t position = int64_t(index) - m_Page.FirstIndex;
    if (position < 0 || position >= int64_t(m_Page.Tiles.size())) return nullptr;
    return m_Page.Tiles[size_t(position)];
}

shared_ptr<Focusable> ListCtrlGridStratagy::GetFocusable(int32_t index) {
    const int64_t position = int64_t(index) - m_Page.FirstIndex;
    if (position < 0 || position >= int64_t(m_Page.Focusables.size())) return nullptr;
    return m_Page.Focusables[size_t(position)].lock();
}

bool ListCtrlGridStratagy::GetIndex(const shared_ptr<Focusable>& focusable, int32_t& index) {
    // A null focusable has the same address as an empty entry; the lock rules that match out, and
    // a dead item as well.
    for (size_t p = 0; p < m_Page.Focusables.size(); ++p)
        if (m_Page.Focusables[p].get() == focusable.get() && m_Page.Focusables[p].lock()) {
            index = m_Page.FirstIndex + int32_t(p);
            return true;
        }
    return false;
}

// Type 0 turns when the page changes and takes the direction from the two page numbers. Types 1
// and 2 force a forward or a backward turn even on the same page. Other types set the page number
// without a turn.
void ListCtrlGridStratagy::Select(int32_t index, int32_t, int32_t type, int32_t recount) {
    if (!m_Usable) return;
    // A recount can itself move Pos(), so the old page number is read after it.
    if (recount) CountPages();
    const int32_t old = Pos();
    ListCtrlDataStrategy* data = m_List->m_DataStrategy.get();
    Pos() = !data || data->GetCount() == -1 ? 0 : int32_t(uint32_t(index) / uint32_t(m_ElementsPerPage));
    const int32_t focusMode = m_List->IsFocusInList() ? kFocusNearest : kFocusUnchanged;
    switch (type) {
        case 0:
            if (Pos() != old) TurnPage(old < Pos(), focusMode);
            break;
        case 1: TurnPage(true, focusMode); break;
        case 2: TurnPage(false, focusMode); break;
        default: break;
    }
    UpdateScrollPosition();
}

void ListCtrlGridStratagy::OnItemFocused(const shared_ptr<Focusable>&, const shared_ptr<Focusable>& newFocusable) {
    if (!m_Usable) return;
    int32_t position = -1;
    for (size_t p = 0; p < m_Page.Focusables.size(); ++p)
        if (newFocusable && m_Page.Focusables[p].get() == newFocusable.get()) {
            position = int32_t(p);
            break;
        }
    m_List->m_Selection = Pos() * m_ElementsPerPage + position;
    UpdateScrollPosition();
}

bool ListCtrlGridStratagy::OnBorder(const shared_ptr<Focusable>&, int32_t border) {
    ListCtrlDataStrategy* data = m_List->m_DataStrategy.get();
    if (!m_Usable || !data) return false;
    const int32_t scroll = int32_t(m_List->m_Scroll);
    // One available item beyond the page is enough to turn. With 12 per page, page 1 asks for item
    // 24 ahead and item 11 behind.
    const int32_t next = (Pos() + 1) * m_ElementsPerPage;
    if ((border == scroll || border == kBorderAfterLast) && data->IsAvailable({next, next}))
        return NextPage(border == kBorderAfterLast);
    const int32_t opposite = scroll == 0 ? 1 : scroll == 2 ? 3 : scroll == 3 ? 2 : 0;
    const int32_t previous = Pos() * m_ElementsPerPage - 1;
    if ((border == opposite || border == kBorderBeforeFirst) && Pos() >= 1 && data->IsAvailable({previous, previous}))
        return PreviousPage(border == kBorderBeforeFirst);
    return false;
}

// Returns true when it has turned to the target's page. Within one page the contents are moved in
// place and the result is false.
bool ListCtrlGridStratagy::MoveItem(int32_t from, int32_t to) {
    if (!m_Usable) return false;
    if (from / m_ElementsPerPage != to / m_ElementsPerPage) {
        SavePageState();
        Pos() = to / m_ElementsPerPage;
        TurnPage(to > from, kFocusUnchanged);
        return true;
    }
    const int32_t lo = std::min(from, to) - m_Page.FirstIndex;
    const int32_t hi = std::max(from, to) - m_Page.FirstIndex;
    if (lo < 0 || hi >= int32_t(m_Page.Tiles.size()) || hi >= int32_t(m_Page.Focusables.size())) {
        TMLOG(LogWarning, "ListCtrlGridStratagy::MoveItem: position outside the page's tiles: ", from, " -> ", to);
        return false;
    }
    // Keeps the elements alive while their tiles are emptied; a null holds the place of an empty
    // tile.
    std::vector<shared_ptr<BaseSGElement>> items;
    for (int32_t p = lo; p <= hi; ++p) {
        const Group& tile = *m_Page.Tiles[size_t(p)];
        items.push_back(tile.m_Children.empty() ? nullptr : tile.m_Children.front());
    }
    const auto focusFirst = m_Page.Focusables.begin() + lo;
    const auto focusEnd = m_Page.Focusables.begin() + hi + 1;
    // The tiles stay put and their contents rotate. Moving item 5 to 2 turns a b c d in tiles 2 to
    // 5 into d a b c; moving 2 to 5 gives b c d a. The focusables rotate along, so each position
    // keeps its matching entry.
    if (from > to) {
        std::rotate(items.begin(), items.end() - 1, items.end());
        std::rotate(focusFirst, focusEnd - 1, focusEnd);
    } else {
        std::rotate(items.begin(), items.begin() + 1, items.end());
        std::rotate(focusFirst, focusFirst + 1, focusEnd);
    }
    for (int32_t p = lo; p <= hi; ++p) {
        Group& tile = *m_Page.Tiles[size_t(p)];
        tile.m_Children.clear();
        if (items[size_t(p - lo)]) tile.AddChild(items[size_t(p - lo)]);
    }
    return false;
}

// Left and right step by one and cross row ends: with 4 columns the left neighbour of 4 is 3. Up
// and down step by Cols: in a list of 10 items, 7 goes up to 3, while down would be 11 and gives
// no neighbour.
int32_t ListCtrlGridStratagy::GetNeighbourIndex(int32_t index, FocusDirection direction) {
    const int32_t count = m_List->m_DataStrategy ? m_List->m_DataStrategy->GetCount() : 0;
    switch (int32_t(direction)) {
        case 0: return index == 0 ? kListNoNeighbour : index - 1;
        case 1: return index + 1 == count ? kListNoNeighbour : index + 1;
        case 2: {
            const int32_t up = index - m_Layer->DataSource::GetInt("Cols");
            return up < 0 ? kListNoNeighbour : up;
        }
        case 3: {
            const int32_t down = index + m_Layer->DataSource::GetInt("Cols");
            return down < count ? down : kListNoNeighbour;
        }
        default: return kListNoNeighbour;
    }
}

bool ListCtrlGridStratagy::OnMouseUp(const TVec2<float>&, int32_t button) {
    // Releasing button 1 during a transition sets its play rate to 1; the result is true either
    // way.
    if (button == 1 && m_Transition && m_Transition->m_Control) m_Transition->m_Control->PlayRate = 1.0f;
    return true;
}

bool ListCtrlGridStratagy::GetLocalPoint(const TVec2<float>& point, LocalPoint& local) {
    if (!m_ScrollFrame) return false;
    const TBox3D<float>& box = m_ScrollFrame->GlobalBox;
    // Written before the bounds test, so a point outside also gets its offset, with a false result
    // and the inside flag left unchanged. Points on the edges count as inside.
    local.x = point.x - box.min.x;
    local.y = point.y - box.min.y;
    if (point.x < box.min.x || point.x > box.max.x || point.y < box.min.y || point.y > box.max.y) return false;
    local.inside = 1;
    return true;
}

// ---- Page states ----

void ListCtrlGridStratagy::SavePageState() {
    if (!m_List->m_SavePageState || !m_Page.Layer) return;
    ListCtrlPageStateSaver saver;
    m_Page.Layer->Accept(saver);
    m_PageStates[Pos()] = std::move(saver.m_States);
}

void ListCtrlGridStratagy::RestorePageState() {
    if (!m_List->m_SavePageState || !m_Page.Layer) return;
    const auto found = m_PageStates.find(Pos());
    if (found == m_PageStates.end()) return;
    for (const ListCtrlFrameState& state : found->second) {
        const shared_ptr<Frame> frame = SGConvert<Frame>(FindElementByName(m_Page.Layer, state.name));
        if (!frame) continue;
        frame->m_ScrollPosition = {0.0f, 0.0f};
        if (!frame->m_Content) continue;
        TBox3D<float>& content = frame->m_Content->LocalBox;
        // The size comes from the present content, taken before its box is moved, since the
        // rebuilt page may differ from the one that was saved.
        const float contentWidth = content.max.x - content.min.x;
        const float contentHeight = content.max.y - content.min.y;
        const float frameWidth = frame->LocalBox.max.x - frame->LocalBox.min.x;
        const float frameHeight =
            frame->LocalBox.max.y - frame->LocalBox.min.y - frame->m_Margin.min.y - frame->m_Margin.max.y;
        const int32_t direction = frame->m_ScrollDirection;
        // Turns the offset into a fraction of the scrollable distance: content 1000 wide, a frame
        // 400 wide and an offset of -300 give -300 / 600 = -0.5. Content that fits keeps 0, which
        // also rules out a division by zero.
        if ((direction == Frame::kHorizontal || direction == Frame::kBoth) && frameWidth < contentWidth)
            frame->m_ScrollPosition.x = state.x / (contentWidth - frameWidth);
        if ((direction == Frame::kVertical || direction == Frame::kBoth) && frameHeight < contentHeight)
            frame->m_ScrollPosition.y = state.y / (contentHeight - frameHeight);
        content.min.x = state.x;
        content.min.y = state.y;
        content.max.x = contentWidth + state.x;
        content.max.y = contentHeight + state.y;
    }
}

}  // namespace mirel::tm
