/*
 * Connects a ListCtrl to the component tree, passing focus changes, border events, saved state and
 * overview requests on to the list and its strategies. The list is held weakly, so methods that
 * need it lock it first and fall back to nothing, an empty result or the base class once it has
 * gone. Focus arriving in the component's own map or in a child's goes through OnFocusChanged to
 * FollowFocus, which updates the fill strategy and then the selection listener. When a child list
 * hits its edge, ChildBorder tries a sibling and otherwise raises the border on this list.
 */
#include "Engine/Lists/GuiListCtrlComponent.h"

#include "Core/Logger.h"
#include "Core/TextView.h"
#include "DataProvider/DataSource.h"
#include "DataProvider/SceneDataProvider.h"
#include "Engine/Input/FocusMap.h"
#include "Engine/Input/FocusState.h"
#include "Engine/Lists/GuiListCtrl.h"
#include "Engine/Templates/Generator.h"
#include "SceneGraph/ElementSearch.h"
#include "SceneGraph/Group.h"
#include "SceneGraph/Transform.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <string>

namespace mirel::tm {

namespace {

// An expired list gives an empty name instead of failing.
TDesC8 ListName(const weak_ptr<ListCtrl>& list) {
    const shared_ptr<ListCtrl> held = list.lock();
    return held ? TDesC8(held->m_Name) : TDesC8();
}

// Lengths are compared first, so a text that is only a prefix of the other never counts as equal.
bool SameBytes(const TDesC8& a, const TDesC8& b) { return a.Length() == b.Length() && a == b; }

// Splits once, so further colons stay in the tail: "DirectionFrom:a:b" gives "DirectionFrom" and
// "a:b", and the caller splits the tail again. Without a colon the whole text is the head and the
// tail is empty.
SplitResult SplitAtFirstColon(const TDesC8& text) {
    for (int32_t i = 0; i < text.Length(); ++i)
        if (text[i] == ':') return {text.Left(i), text.Mid(i + 1)};
    return {text, TDesC8()};
}

// The list's name pattern with its first "%d" replaced by n; the pattern is
// skin text, so it is never used as a format.
CStringA PatternName(const TDesC8& pattern, int32_t n) {
    const std::string text(pattern.Ptr(), size_t(pattern.Length()));
    std::string name = text;
    // With n = 4, "Shelf%d_x" becomes "Shelf4_x"; at + 2 steps over the two marker characters. A
    // pattern without the marker comes back unchanged for any n.
    const size_t at = text.find("%d");
    if (at != std::string::npos) name = text.substr(0, at) + std::to_string(n) + text.substr(at + 2);
    return CStringA(TDesC8(name.data(), int32_t(name.size())));
}

// The element of that name below root, as a group; null otherwise.
shared_ptr<Group> GroupNamed(const shared_ptr<BaseSGElement>& root, const TDesC8& name) {
    return root ? SGConvert<Group>(FindElementByName(root, name)) : nullptr;
}

// Moves src's children into a new transform appended to dst and animates it.
void MoveIntoAnimatedTransform(Generator& generator, Group& src, Group& dst,
                               const shared_ptr<generator::AnimationTpl>& animation,
                               const shared_ptr<Animator>& animator, const shared_ptr<AnimaControl>& control) {
    // The swap hands over the child list as a whole: the elements themselves change place, no
    // copies are made, so src no longer holds them afterwards. This happens even when there is no
    // animation, in which case the children simply stand still in dst.
    shared_ptr<Transform> transform(new Transform());
    transform->m_Children.swap(src.m_Children);
    dst.AddChild(transform);
    if (animation)
        generator.GenerateAnimation(animation, transform, weak_ptr<DataSource>(), animator, control, 0, 1, false, true);
}

}  // namespace

// The base class is built before the members, so ListName still reads the list before std::move
// empties the parameter. The cloud map is both a member of the focus group and the component's
// focus map; OwnsFocusable later searches that same map.
ListCtrlComponent::ListCtrlComponent(shared_ptr<IPermanentServiceProvider> services, weak_ptr<ListCtrl> list)
    : ComonentsHolder(ListName(list)), m_List(std::move(list)), m_Services(std::move(services)) {
    CreateControlContainer(m_Services);
    m_Cloud = make_shared<CloudFocusMap>();
    shared_ptr<FocusGroup> group = make_shared<FocusGroup>();
    group->Add(m_Cloud);
    SetFocusGroup(group);
    SetFocusMap(m_Cloud, group);
}

// The list reference is cleared before the focus group is dropped, so a method reached during that
// last step would find no list and stop early.
ListCtrlComponent::~ListCtrlComponent() {
    m_Services.reset();
    m_List = weak_ptr<ListCtrl>();
    SetFocusGroup(nullptr);
}

// The component does not keep the list alive. The returned pointer does, for as long as the caller
// holds it, which is why callers lock once at the top and reuse the result.
shared_ptr<ListCtrl> ListCtrlComponent::GetList() const { return m_List.lock(); }

int32_t ListCtrlComponent::OnBorder(const shared_ptr<Focusable>& focusable, EBorderEvent border) {
    const shared_ptr<ListCtrl> list = GetList();
    return list && list->OnBorder(focusable, border) ? 1 : 0;
}

// Gives either an empty vector or exactly one entry, and that entry is null when the generator's
// target has expired.
std::vector<shared_ptr<BaseSGElement>> ListCtrlComponent::GetContent() {
    const shared_ptr<ListCtrl> list = GetList();
    if (!list || !list->m_Generator) return {};
    return {list->m_Generator->m_Target.lock()};
}

void ListCtrlComponent::SetOverviewMode(const OverviewRequest& request) {
    const shared_ptr<ListCtrl> list = GetList();
    if (!list) return;
    // The current mode is not remembered here, so switching off rebuilds the list even if no
    // overview was showing.
    if (request.Enabled != 0)
        list->ShowOverview(request);
    else
        list->Rebuild(false);
}

void ListCtrlComponent::UpdateLayout() {
    const shared_ptr<ListCtrl> list = GetList();
    if (list && list->m_FillStrategy) list->m_FillStrategy->Relayout();
}

Component::ComponentInfo ListCtrlComponent::SaveState() {
    ComponentInfo info;
    info.Name = m_Name;
    const shared_ptr<ListCtrl> list = GetList();
    if (!list) return info;
    // The longest value, "-2147483648", takes 11 characters plus the terminator, so 16 bytes are
    // enough. A missing selection is written too, as the number behind kListNoSelection, so it
    // survives the round trip.
    char text[16];
    std::snprintf(text, sizeof text, "%d", list->m_Selection);
    info.Parameters.push_back({CStringA("SelectedItem"), CStringA(text)});
    return info;
}

void ListCtrlComponent::RestoreState(const ComponentInfo& info) {
    const shared_ptr<ListCtrl> list = GetList();
    if (!list) return;
    // Only the number is stored: it is not range checked and the fill strategy is not told.
    // ListCtrlCentricStrategy, for example, clamps it for its own use in Build. State without
    // "SelectedItem" leaves the selection alone, and the last of several entries wins.
    for (const Parameter& parameter : info.Parameters)
        if (SameBytes(parameter.Name, TDesC8("SelectedItem"))) list->m_Selection = ParseInt(parameter.Value);
}

// The provider and its id are only stored; nothing is rebuilt here, so tiles already filled keep
// their content.
void ListCtrlComponent::SetContentProvider(const TDesC8&, const shared_ptr<SceneDataProvider>& provider,
                                           const TDesC8& contentId) {
    const shared_ptr<ListCtrl> list = GetList();
    if (!list) return;
    list->m_Content = provider;
    list->m_ContentId = CStringA(contentId);
}

shared_ptr<SceneDataProvider> ListCtrlComponent::GetContentProvider() {
    const shared_ptr<ListCtrl> list = GetList();
    return list ? list->m_Content : nullptr;
}

// Empty means that the list object has gone, not that it has zero items.
bool ListCtrlComponent::IsEmpty() { return !GetList(); }

// Builds a scene for the whole page and moves the content of the current layer's numbered groups
// into the groups of the same name there. The layer's groups are left without those children, so
// the call takes content away from what is on display. All the null returns come before the first
// move, so a failed call leaves the layer intact.
shared_ptr<BaseSGElement> ListCtrlComponent::CreatePageOverview(const TDesC8& templateName,
                                                                const shared_ptr<Animator>& animator,
                                                                const shared_ptr<AnimaControl>& control) {
    const shared_ptr<ListCtrl> list = GetList();
    if (!list || !list->m_Generator) return nullptr;
    Generator& generator = *list->m_Generator;
    const shared_ptr<generator::AnimationTpl> animation = generator.FindAnimation(templateName);
    if (!animation) return nullptr;
    const shared_ptr<SceneDataProvider> layer = list->GetLayerData();
    // The template name picks both the animation and the scene; when no item template bears it,
    // the plain "Layer" template stands in.
    shared_ptr<BaseSGElement> scene = Generator::FindItemTemplate(templateName, generator.m_Items)
                                          ? generator.CreateItem(templateName, layer)
                                          : generator.CreateItem("Layer", layer);
    if (!scene) return nullptr;
    for (int32_t n = 0;; ++n) {
        const CStringA name = PatternName(list->m_ScrollAnimatedItem, n);
        const shared_ptr<Group> src = GroupNamed(list->m_CurrentLayer, name);
        const shared_ptr<Group> dst = GroupNamed(scene, name);
        // Numbers must run on from 0 without a gap. The first one missing on either side ends the
        // walk, and groups with higher numbers keep their children in the current layer.
        if (!src || !dst) break;
        MoveIntoAnimatedTransform(generator, *src, *dst, animation, animator, control);
    }
    return scene;
}

// Shows the selected row apart from the rest: groups named in the row's tile list move to the
// scene of templateA, the others to the scene of templateB. As in CreatePageOverview the children
// are moved, not copied, and the null returns all come before the first move.
shared_ptr<BaseSGElement> ListCtrlComponent::CreateRowOverview(const shared_ptr<SceneDataProvider>& source,
                                                               const TDesC8& templateA, const TDesC8& templateB,
                                                               const shared_ptr<Animator>& animator,
                                                               const shared_ptr<AnimaControl>& control) {
    const shared_ptr<ListCtrl> list = GetList();
    if (!list || !list->m_Generator || !source) return nullptr;
    // Only a "Row" source gives a scene; "PreviewedTiles" and anything else give none.
    if (!SameBytes(source->GetType(), TDesC8("Row")) || list->m_Selection == kListNoSelection) return nullptr;
    const shared_ptr<SceneDataProvider> layer = list->GetLayerData();
    if (!layer) return nullptr;
    // With selection 4 the key is "GetRow:4". It is asked for twice: as a string id it gives the
    // names of the row's groups, joined by colons, and as an item it gives the data that both
    // scenes are created with.
    const std::string key = "GetRow:" + std::to_string(list->m_Selection);
    const TDesC8 keyView(key.data(), int32_t(key.size()));
    const CStringA tiles = layer->GetStringId(keyView);  // required: throws when missing
    if (tiles.IsEmpty()) return nullptr;
    const shared_ptr<SceneDataProvider> row = layer->GetItem(keyView);

    Generator& generator = *list->m_Generator;
    const shared_ptr<generator::AnimationTpl> animationA = generator.FindAnimation(templateA);
    const shared_ptr<generator::AnimationTpl> animationB = generator.FindAnimation(templateB);
    // One animation is enough to go on. The side without one still receives its children, only
    // without motion.
    if (!animationA && !animationB) return nullptr;
    const auto make = [&](const TDesC8& name) {
        return Generator::FindItemTemplate(name, generator.m_Items) ? generator.CreateItem(name, row)
                                                                   : generator.CreateItem("Layer", row);
    };
    const shared_ptr<BaseSGElement> sceneA = make(templateA);
    const shared_ptr<BaseSGElement> sceneB = make(templateB);
    shared_ptr<Group> result = Group::Create();
    // B's scene goes in before A's, so the selected row's scene comes last in the child order.
    if (sceneB) result->AddChild(sceneB);
    if (sceneA) result->AddChild(sceneA);

    const std::string tileList(TDesC8(tiles).Ptr(), size_t(TDesC8(tiles).Length()));
    // Compares whole entries, so "Tile1" does not match "Tile12". For the list "Tile1:Tile12" and
    // the name "Tile12", the first pass compares characters 0 to 4 and fails, then start becomes 6
    // and the second pass matches.
    const auto inRow = [&tileList](const CStringA& name) {
        const std::string text(TDesC8(name).Ptr(), size_t(TDesC8(name).Length()));
        size_t start = 0;
        while (start <= tileList.size()) {
            // After the last colon find returns npos, the largest size_t, so min turns it into the
            // end of the text. The next start is then past the size and ends the loop.
            const size_t end = std::min(tileList.find(':', start), tileList.size());
            if (tileList.compare(start, end - start, text) == 0 && end - start == text.size()) return true;
            start = end + 1;
        }
        return false;
    };
    for (int32_t n = 0;; ++n) {
        const CStringA name = PatternName(list->m_ScrollAnimatedItem, n);
        // The walk ends with the current layer's tiles, so that a missing scene cannot loop forever.
        const shared_ptr<Group> src = GroupNamed(list->m_CurrentLayer, name);
        if (!src) break;
        const bool a = inRow(name);
        const shared_ptr<BaseSGElement>& scene = a ? sceneA : sceneB;
        // A side whose scene could not be created is skipped and its children stay in the current
        // layer. A scene that lacks the group ends the walk instead.
        if (!scene) continue;
        const shared_ptr<Group> dst = GroupNamed(scene, name);
        if (!dst) break;
        const shared_ptr<generator::AnimationTpl>& animation = a ? animationA : animationB;
        if (animation) {
            MoveIntoAnimatedTransform(generator, *src, *dst, animation, animator, control);
        } else {
            // Without an animation no transform is put in between; the children hang directly
            // under dst. Clearing src afterwards leaves them with a single place in the scene.
            for (shared_ptr<BaseSGElement>& child : src->m_Children) dst->AddChild(child);
            src->m_Children.clear();
        }
    }
    return result;
}

// Understands "Current", "Next", "Prev", "Index:" with a number or a data name, "Control:" and
// "DirectionFrom:" with a child name and a direction. Anything else is logged and left to the base
// class. A null result is normal and means there is nothing to focus.
shared_ptr<Focusable> ListCtrlComponent::GetFocusable(const TDesC8& target) {
    const shared_ptr<ListCtrl> list = GetList();
    if (!list) return Component::GetFocusable(target);
    const int32_t selected = list->m_Selection;
    ListCtrlFillStrategy* fill = list->m_FillStrategy.get();

    if (SameBytes(target, TDesC8("Current"))) {
        // The fallbacks run from exact to vague: the strategy's own focusable, the first in the
        // map when nothing is selected, the child component showing the selected item, the first
        // in the map while data loads, and last the base class.
        if (fill)
            if (shared_ptr<Focusable> found = fill->GetFocusable(selected)) return found;
        if (selected == kListNoSelection) return m_FocusMap ? m_FocusMap->GetFirst() : nullptr;
        const std::list<shared_ptr<Component>>& children = GetComponents();
        if (fill && !children.empty()) {
            // Children are taken to stand in the order of the visible items: with item 7 selected
            // and the range starting at 5, the child at position 2 is asked. The 64-bit
            // subtraction cannot overflow, and a selection outside the children falls through to
            // the next fallback.
            const int64_t n = int64_t(selected) - fill->GetVisibleRange().first;
            if (n >= 0 && n < int64_t(children.size())) {
                auto child = children.begin();
                std::advance(child, n);
                return (*child)->GetFocusable("Current");
            }
        }
        if (list->m_DataStrategy && list->m_DataStrategy->IsLoading())
            return m_FocusMap ? m_FocusMap->GetFirst() : nullptr;
        return Component::GetFocusable(target);
    }
    if (SameBytes(target, TDesC8("Next")) || SameBytes(target, TDesC8("Prev"))) {
        if (!m_FocusMap) return nullptr;
        const shared_ptr<Focusable> current = fill ? fill->GetFocusable(selected) : nullptr;
        // Only "Next" and "Prev" reach this point, so the first letter settles it. The starting
        // point may be null when the strategy has no focusable for the selection.
        return target[0] == 'N' ? m_FocusMap->GetNext(current) : m_FocusMap->GetPrevious(current);
    }

    const SplitResult parts = SplitAtFirstColon(target);
    if (SameBytes(parts.head, TDesC8("Index"))) {
        int32_t index = 0;
        const TDesC8 argument = parts.tail;
        // A leading digit or minus sign makes the argument a number; any other text, including an
        // empty one, is looked up as an integer in the data source service. An unknown name gives
        // null.
        if (argument.Length() > 0 && ((argument[0] >= '0' && argument[0] <= '9') || argument[0] == '-')) {
            index = ParseInt(argument);
        } else {
            auto* source = FindService<DataSource>(m_Services.get());
            if (!source || !source->FindInt(argument, index)) return nullptr;
        }
        // Negative values must be turned away before the cast, since -1 would become 4294967295 as
        // an unsigned index.
        if (!m_FocusMap || index < 0) return nullptr;
        return m_FocusMap->GetByIndex(static_cast<uint32_t>(index));
    }
    if (SameBytes(parts.head, TDesC8("Control"))) return Component::GetFocusable(target);
    if (SameBytes(parts.head, TDesC8("DirectionFrom"))) {
        const SplitResult where = SplitAtFirstColon(parts.tail);
        // The first child with a matching name decides, even if a later one shares the name. An
        // unknown name gives null and does not reach the warning below.
        for (const shared_ptr<Component>& child : GetComponents())
            if (child && SameBytes(child->m_Name, where.head))
                return NeighbourFocusable(child, ParseFocusDirection(where.tail));
        return nullptr;
    }
    TMLOG(LogWarning, "Incorrect focusable id: ", target);
    return Component::GetFocusable(target);
}

// Finds the sibling before or after the child in component order and asks it for its "Current"
// focusable. Left and right count only in a horizontal list, up and down only in a vertical one,
// while previous and next work in both: FocusUp in a horizontal list gives step 0 and so null.
// There is no wrapping, so the outer children have no neighbour beyond them.
shared_ptr<Focusable> ListCtrlComponent::NeighbourFocusable(const shared_ptr<Component>& child, int32_t direction) {
    const shared_ptr<ListCtrl> list = GetList();
    if (!list || !child) return nullptr;
    const bool horizontal = list->m_Scroll == FocusLeft || list->m_Scroll == FocusRight;
    const bool vertical = list->m_Scroll == FocusUp || list->m_Scroll == FocusDown;
    int32_t step = 0;
    if ((direction == FocusLeft && horizontal) || direction == FocusPrevious || (direction == FocusUp && vertical))
        step = -1;
    else if ((direction == FocusRight && horizontal) || direction == FocusNext || (direction == FocusDown && vertical))
        step = 1;
    if (step == 0) return nullptr;
    const std::list<shared_ptr<Component>>& children = GetComponents();
    for (auto it = children.begin(); it != children.end(); ++it) {
        if (*it != child) continue;
        if (step < 0) {
            // std::prev must not be applied to begin(), so the first child is handled separately.
            // The dereferences here rely on the list holding no null, which AddComponent sees to
            // by refusing it.
            if (it == children.begin()) return nullptr;
            return (*std::prev(it))->GetFocusable("Current");
        }
        auto next = std::next(it);
        return next == children.end() ? nullptr : (*next)->GetFocusable("Current");
    }
    return nullptr;
}

// Besides storing the component, this wires the borders of a child that is itself a list, so that
// leaving the child leads to ChildBorder here.
void ListCtrlComponent::AddComponent(const shared_ptr<Component>& component) {
    if (!component) return;
    ComonentsHolder::AddComponent(component);
    m_LastAdded = weak_ptr<Component>(component);
    if (auto* child = dynamic_cast<ListCtrlComponent*>(component.get()))
        if (const shared_ptr<ListCtrl> childList = child->GetList()) {
            // The position in this table is the direction number passed to ChildBorder, which
            // compares it with the focus directions and casts it to EBorderEvent. Reordering the
            // entries would therefore send the wrong border.
            static constexpr ListCtrl::Handler kBorders[] = {ListCtrl::kOnLeft,    ListCtrl::kOnRight,
                                                             ListCtrl::kOnTop,     ListCtrl::kOnBottom,
                                                             ListCtrl::kAfterLast, ListCtrl::kBeforeFirst};
            for (int32_t direction = 0; direction < int32_t(std::size(kBorders)); ++direction) {
                Functor& handler = childList->m_Handlers[kBorders[direction]];
                // A handler that the child list already has takes precedence and is not replaced.
                if (handler) continue;
                // Both captures are weak, so the functor stored in the child's list keeps neither
                // the parent nor the child alive. Once the parent has gone the call does nothing.
                handler = MakeStaticFunctor([self = weak_ptr<ListCtrlComponent>(this),
                                             target = weak_ptr<Component>(component), direction]() {
                    if (const shared_ptr<ListCtrlComponent> owner = self.lock()) owner->ChildBorder(target, direction);
                });
            }
        }
    component->SetOverviewMode(OverviewRequest());
}

// Focus goes to a neighbouring child if there is one and a focus environment is available;
// otherwise the event leaves through this list's own border. An expired child simply has no
// neighbour and takes the second way.
void ListCtrlComponent::ChildBorder(weak_ptr<Component> child, int32_t direction) {
    const shared_ptr<ListCtrl> list = GetList();
    if (!list) return;
    const shared_ptr<Focusable> neighbour = NeighbourFocusable(child.lock(), direction);
    auto* environment = FindService<IFocusEnvironment>(m_Services.get());
    if (neighbour && environment) {
        environment->SetFocus(neighbour);
        return;
    }
    // Mirroring applies only to the outgoing event: in a right-to-left list FocusLeft is raised as
    // FocusRight. The neighbour search above has already used the unmirrored direction.
    if (list->m_RightToLeft && (direction == FocusLeft || direction == FocusRight))
        direction = direction == FocusLeft ? FocusRight : FocusLeft;
    OnBorder(nullptr, static_cast<EBorderEvent>(direction));
}

// A positive n removes the first n children, or all of them if there are fewer. A negative n moves
// the last -n children to the front and keeps their order: -2 turns a b c d into d a b c and then
// c d a b. Zero changes nothing.
void ListCtrlComponent::RotateChildren(int32_t n) {
    if (n > 0) {
        // Collected first, because removing a component while walking GetComponents would change
        // the list under the loop.
        std::vector<shared_ptr<Component>> dropped;
        for (const shared_ptr<Component>& child : GetComponents()) {
            if (int32_t(dropped.size()) == n) break;
            dropped.push_back(child);
        }
        for (const shared_ptr<Component>& child : dropped) RemoveComponent(child);
        return;
    }
    std::list<shared_ptr<Component>> children;
    // The children are taken out, reordered and put back; until the second swap the component has
    // none. Splicing relinks the nodes, so no component is added or removed on the way.
    SwapComponents(children);
    for (int32_t i = 0; i < -n && !children.empty(); ++i)
        children.splice(children.begin(), children, std::prev(children.end()));
    SwapComponents(children);
}

void ListCtrlComponent::DoFocusOn(bool reset) {
    TMLOG(LogInfo, "ListCtrl::OnFocusOn: ", m_Name);
    const shared_ptr<ListCtrl> list = GetList();
    if (!list) return;
    // The state changes before the handler runs, so the handler already sees the list as active.
    if (list->m_InactiveSelectionState) list->ChangeInactiveSelectionState(false);
    list->RunHandler(reset ? ListCtrl::kOnResetFocusOn : ListCtrl::kOnFocusOn);
}

void ListCtrlComponent::DoFocusOff(bool reset) {
    TMLOG(LogInfo, "ListCtrl::OnFocusOff: ", m_Name);
    const shared_ptr<ListCtrl> list = GetList();
    if (!list) return;
    // The selection is cleared before the state change and the handler, so both already see
    // kListNoSelection in a list that hides its selection.
    if (list->m_HideSelection) list->m_Selection = kListNoSelection;
    if (!list->m_InactiveSelectionState) list->ChangeInactiveSelectionState(true);
    list->RunHandler(reset ? ListCtrl::kOnResetFocusOff : ListCtrl::kOnFocusOff);
}

// Covers only the component's own map. Focusables inside child components are searched separately
// in OnFocusChanged.
bool ListCtrlComponent::OwnsFocusable(const shared_ptr<Focusable>& focusable) const {
    return focusable && m_Cloud && m_Cloud->FindFocusable(focusable) >= 0;
}

void ListCtrlComponent::FollowFocus(const shared_ptr<Focusable>& oldFocusable,
                                    const shared_ptr<Focusable>& newFocusable) {
    const shared_ptr<ListCtrl> list = GetList();
    if (!list) return;
    // The strategy has to go first, because OnItemFocused may change m_Selection, and the listener
    // must receive the item of the new selection. Without a data strategy the listener is still
    // called, with null.
    if (list->m_FillStrategy) list->m_FillStrategy->OnItemFocused(oldFocusable, newFocusable);
    if (list->m_SelectionListener)
        list->m_SelectionListener(list->m_DataStrategy ? list->m_DataStrategy->GetItem(list->m_Selection) : nullptr);
}

void ListCtrlComponent::OnFocusChanged(const shared_ptr<Focusable>& oldFocusable,
                                       const shared_ptr<Focusable>& newFocusable) {
    if (!GetList()) return;
    if (OwnsFocusable(newFocusable)) {
        FollowFocus(oldFocusable, newFocusable);
        return;
    }
    bool childHoldsNew = false;
    // Walks a copy, so a child's callback may add or remove components without upsetting the loop,
    // and each child stays alive until its turn.
    const std::vector<shared_ptr<Component>> children(GetComponents().begin(), GetComponents().end());
    for (const shared_ptr<Component>& child : children) {
        IFocusMap* map = child ? child->m_FocusMap.get() : nullptr;
        if (!map) continue;
        const bool holdsNew = newFocusable && map->FindFocusable(newFocusable) >= 0;
        const bool holdsOld = oldFocusable && map->FindFocusable(oldFocusable) >= 0;
        // A child is told when it holds either end of the change, so the one losing focus hears of
        // it too. Only a child that gains the focus makes this list follow.
        if (!holdsNew && !holdsOld) continue;
        child->OnFocusChanged(oldFocusable, newFocusable);
        childHoldsNew = childHoldsNew || holdsNew;
    }
    if (childHoldsNew) FollowFocus(oldFocusable, newFocusable);
}

void* ListCtrlComponent::GetService(const TypeDesc* type) {
    // The shared pointer is released on return, so the caller gets a plain pointer without
    // ownership, or null once the list has gone.
    if (type == TypeOf<ListCtrl*>()) return GetList().get();
    return nullptr;
}

Functor ListCtrlComponent::GetFunctor(const TDesC8& name) {
    const shared_ptr<ListCtrl> list = GetList();
    return list ? list->GetFunctor(name) : Functor();
}

}  // namespace mirel::tm
