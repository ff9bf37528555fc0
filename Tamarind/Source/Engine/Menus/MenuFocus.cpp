// The menu's focus, keys, mouse edges and layout box.

#include "Core/Logger.h"
#include "Core/ServiceProvider.h"
#include "Core/TextView.h"
#include "Core/Tick.h"
#include "DataProvider/AbsoluteDataProvider.h"
#include "Engine/App/GuiApplication.h"
#include "Engine/App/Resolution.h"
#include "Engine/Controls/ControlContainer.h"
#include "Engine/Controls/ControlsCreator.h"
#include "Engine/Controls/GuiControls.h"
#include "Engine/Input/FocusDrawer.h"
#include "Engine/Lists/GuiListCtrl.h"
#include "Engine/Menus/Menu.h"
#include "Engine/Menus/MenuInfo.h"
#include "Engine/Menus/MenuSpore.h"
#include "Engine/Scene/GuiScene.h"
#include "Engine/Scene/SceneCleaners.h"
#include "Engine/Script/ScriptImpl.h"
#include "Graphics/LayoutEngine.h"
#include "Graphics/Predrawer.h"
#include "Graphics/Renderer.h"
#include "SceneGraph/ElementSearch.h"
#include "SceneGraph/Frame.h"
#include "SceneGraph/FrameCounter.h"
#include "SceneGraph/SGVisitor.h"
#include "SceneGraph/Transform.h"

#include <sstream>

namespace mirel::tm {

namespace {

// Null until SetPointerQuery installs a function, and shared by all menus. While it is null,
// CheckMouseEdges gives up before it publishes a position or runs an edge script.
Menu::PointerQuery g_PointerQuery = nullptr;

IGuiApplication* Application() {
    IServiceProvider* services = GetApplicationServiceProvider();
    return FindService<IGuiApplication>(services);
}

DataSource* ApplicationSource() {
    IServiceProvider* services = GetApplicationServiceProvider();
    return FindService<DataSource>(services);
}

// Stamps every frame, content included, with the frame number a focus lookup compares.
class FrameCounterApply final : public SceneIterator {
public:
    explicit FrameCounterApply(int32_t frame) : m_Frame(frame) {}
    void VisitFrame(Frame& frame) override {
        frame.m_DrawnFrame = m_Frame;
        // Content is entered by hand, so frames nested inside it get the same stamp as the outer
        // one.
        if (frame.m_Content) frame.m_Content->Accept(*this);
    }

private:
    int32_t m_Frame;
};

// Membership is an index of zero or more in the component's map. A null component, focusable or
// map counts as not holding, so callers can pass GetFocused() unchecked.
bool HoldsFocusable(const shared_ptr<Component>& component, const shared_ptr<Focusable>& focusable) {
    return component && focusable && component->m_FocusMap && component->m_FocusMap->FindFocusable(focusable) >= 0;
}

}  // namespace

void Menu::SetPointerQuery(PointerQuery query) { g_PointerQuery = query; }

// Prefers an appearance factory built from the application's controls scene. Without an
// application or a scene root it falls back to a named default, taken from the menu info when
// there is one.
shared_ptr<IMenuFocusDrawer> Menu::CreateFocusDrawer(const shared_ptr<Transform>& layer) {
    shared_ptr<IFocusAppearanceFactory> factory;
    if (IGuiApplication* application = Application()) {
        GuiScene controls = application->CloneControlsScene();
        if (controls.m_Root)
            factory = shared_ptr<IFocusAppearanceFactory>(
                new SceneFocusDrawerFactory(controls.m_Configurations, controls.m_Root));
    }
    if (!factory)
        factory = shared_ptr<IFocusAppearanceFactory>(new DefaultFocusDrawerFactory(
            m_MenuInfo ? m_MenuInfo->GetDefaultFocus() : TDesC8("$controls:FocusFrame")));
    shared_ptr<FocusDrawer> drawer(new FocusDrawer(layer, factory));
    // The drawer runs as a behaviour of the menu's scene, beside the layer it fills.
    if (m_MenuInfo) m_MenuInfo->AddChild(drawer);
    // The caller gets a link around the drawer, while the drawer itself has also joined the scene
    // as a child of the menu info.
    return shared_ptr<IMenuFocusDrawer>(new MenuFocusDrawerLink(drawer));
}

// The result is a bare pointer that gives the caller no ownership, which is why the mouse handlers
// keep it only as a weak pointer.
IClickable* Menu::PickUp(const shared_ptr<BaseSGElement>& root, const TVec2<float>& point) {
    if (!root) return nullptr;
    PickUpFrame pick(point);
    root->Accept(pick);
    return pick.m_Control.get();
}

// ---- Focus maps ----

void Menu::BuildFocusMaps(const shared_ptr<BaseSGElement>& root) {
    // The cloud plays two parts: it is the container the creator fills with controls, and the
    // first map in the group. InitFocus adds the children's maps behind it.
    shared_ptr<CloudFocusMap> cloud = make_shared<CloudFocusMap>();
    shared_ptr<FocusGroup> group = make_shared<FocusGroup>();
    group->Add(shared_ptr<IFocusMap>(cloud));
    SetFocusMap(shared_ptr<FocusContainer>(cloud), shared_ptr<IFocusMap>(group));
    SetFocusGroup(group);
    if (!m_Controls) return;
    // Clearing comes before the root test, so a null root leaves new, empty maps and adds no
    // controls.
    m_Controls->Clear();
    m_Controls->m_FocusEnvironment = weak_ptr<IFocusEnvironment>(FindService<IFocusEnvironment>(this));
    if (!root) return;
    ControlsCreator::Run(*m_Controls, root, cloud.get());
    if (m_Controls->m_Services)
        if (auto* counter = FindService<IFrameCounter>(m_Controls->m_Services.get())) {
            FocusableVisitor stamp(counter->GetFrame());
            root->Accept(stamp);
        }
}

// The order matters: the menu's own maps come first, then each child's state and map, then the
// focus, which may be an index into those maps, and the focus drawer last.
void Menu::InitFocus() {
    BuildFocusMaps(shared_ptr<BaseSGElement>(m_MenuInfo));
    const shared_ptr<FocusGroup>& group = GetFocusGroup();
    for (const shared_ptr<Component>& child : GetComponents()) {
        if (m_PendingSpore)
            for (const Component::ComponentInfo& info : m_PendingSpore->m_Components)
                if (info.Name == child->m_Name) {
                    // The first saved entry with the child's name wins. A child without an entry
                    // keeps the state it has.
                    child->RestoreState(info);
                    break;
                }
        child->SetOverviewMode(OverviewRequest());
        if (group && child->m_FocusMap) group->Add(child->m_FocusMap);
    }

    if (m_PendingSpore) {
        for (const auto& [slot, script] : m_StoredConfigurations) m_PendingConfigurations.emplace(slot, script);
        shared_ptr<Component> selected = m_PendingSpore->m_SelectedComponent.IsEmpty()
                                             ? nullptr
                                             : FindChildComponent(m_PendingSpore->m_SelectedComponent);
        shared_ptr<Focusable> focusable;
        // A list restores its own selection: focus its current item.
        if (FindService<ListCtrl>(selected.get())) {
            focusable = selected->GetFocusable("Current");
        } else {
            // With no selected component, whether none was named or the lookup gave null, the
            // saved index counts in the menu's own map.
            IFocusMap* map = selected ? selected->m_FocusMap.get() : m_FocusMap.get();
            const int32_t count = map ? map->GetCount() : 0;
            // An empty map has no index to clamp to: fall back to the first focusable.
            if (count > 0) {
                int64_t index = m_PendingSpore->m_SelectedItem;
                // The map may be shorter than when the index was saved: index 7 in a map of 5
                // becomes 4, the last item.
                if (index > count - 1) index = count - 1;
                focusable = map->GetByIndex(static_cast<uint32_t>(index));
            }
        }
        // The saved state is used once. It goes only after its last read, and a later InitFocus
        // would take the default focus instead.
        m_PendingSpore.reset();
        if (focusable)
            m_FocusState.SetFocus(focusable, FindFocusMap(focusable));
        else
            SetDefaultFocus();
    } else {
        SetDefaultFocus();
    }

    if (!m_MenuInfo) return;
    shared_ptr<Transform> layer = SGConvert<Transform>(FindElementByName(shared_ptr<BaseSGElement>(m_MenuInfo), "FocusLayer"));
    // Only a menu without a parent builds a drawer, since a nested menu hands its focus requests
    // to the parent. The scene must also have a transform named FocusLayer.
    if (layer && !GetParentMenu())
        if (shared_ptr<IMenuFocusDrawer> drawer = CreateFocusDrawer(layer)) m_FocusDrawer = drawer;
}

// Does nothing in a nested menu, so opening one doesn't take the focus from its parent. With no
// group or no first item the focus is set to null.
void Menu::SetDefaultFocus() {
    if (GetParentMenu()) return;
    const shared_ptr<FocusGroup>& group = GetFocusGroup();
    shared_ptr<Focusable> first = group ? group->GetFirst() : nullptr;
    m_FocusState.SetFocus(first, first ? FindFocusMap(first) : nullptr);
}

// ---- Focus environment ----

void Menu::SetFocus(const shared_ptr<Focusable>& focusable) {
    // Requests climb from parent to parent until they reach the outermost menu, whose state and
    // drawer then change together.
    if (shared_ptr<Menu> parent = GetParentMenu()) {
        parent->SetFocus(focusable);
        return;
    }
    shared_ptr<Focusable> target = focusable;
    // A null request means the first focusable of the group, not "no focus"; ClearFocus is the way
    // to ask for that.
    if (!target && GetFocusGroup()) target = GetFocusGroup()->GetFirst();
    m_FocusState.SetFocus(target, target ? FindFocusMap(target) : nullptr);
    if (m_FocusDrawer) m_FocusDrawer->MoveTo(target);
}

void Menu::ResetFocus(const shared_ptr<Focusable>& focusable) {
    if (shared_ptr<Menu> parent = GetParentMenu()) {
        parent->ResetFocus(focusable);
        return;
    }
    shared_ptr<Focusable> target = focusable;
    if (!target && GetFocusGroup()) target = GetFocusGroup()->GetFirst();
    // Same target choice as SetFocus, but the state is reset instead of set and the drawer is told
    // to jump instead of move.
    m_FocusState.ResetFocus(target, target ? FindFocusMap(target) : nullptr);
    if (m_FocusDrawer) m_FocusDrawer->JumpTo(target);
}

shared_ptr<Focusable> Menu::GetFocused() {
    if (shared_ptr<Menu> parent = GetParentMenu()) return parent->GetFocused();
    return m_FocusState.GetFocused();
}

void Menu::ClearFocus() {
    if (shared_ptr<Menu> parent = GetParentMenu()) {
        parent->ClearFocus();
        return;
    }
    // Bypasses SetFocus on purpose: a null passed there would be replaced by the group's first
    // focusable.
    m_FocusState.SetFocus(nullptr, nullptr);
    if (m_FocusDrawer) m_FocusDrawer->MoveTo(nullptr);
}

shared_ptr<Focusable> Menu::FindFocusTarget(const TDesC8& target) {
    IGuiApplication* application = Application();
    shared_ptr<Renderer> renderer = application ? application->GetRenderer() : nullptr;
    if (renderer && m_MenuInfo) {
        // The lookup compares frame numbers, so the frames get the renderer's current one just
        // before it runs. Without a renderer or menu info the lookup still runs, on whatever
        // stamps the frames already have.
        FrameCounterApply stamp(renderer->GetFrame());
        m_MenuInfo->Accept(stamp);
    }
    return GetFocusable(target);
}

void Menu::SetFocusByName(const TDesC8& target) {
    // The test keeps a failed lookup from moving the focus, because SetFocus turns null into the
    // first focusable.
    if (shared_ptr<Focusable> focusable = FindFocusTarget(target)) SetFocus(focusable);
}

void Menu::ResetFocusByName(const TDesC8& target) {
    if (shared_ptr<Focusable> focusable = FindFocusTarget(target)) ResetFocus(focusable);
}

// Resolves a target by the word before its first colon and passes the remainder on.
// "Component:List:Current" finds the child List and asks it for "Current". Anything not recognised
// here ends in the base class lookup.
shared_ptr<Focusable> Menu::GetFocusable(const TDesC8& target) {
    const SplitResult parts = Split(target, ':');
    const std::list<shared_ptr<Component>>& children = GetComponents();
    if (parts.head == TDesC8("Component")) {
        const SplitResult names = Split(parts.tail, ':');
        if (shared_ptr<Component> child = FindChildComponent(names.head)) return child->GetFocusable(names.tail);
        // No direct child has that name, so each child gets the whole target and can search its
        // own children. The first hit wins, and the error is logged only once all have failed.
        for (const shared_ptr<Component>& child : children)
            if (shared_ptr<Focusable> found = child->GetFocusable(target)) return found;
        TMLOG(LogError, "ProcessFocusEx: Component not found: ", target);
        return nullptr;
    }
    if (parts.head == TDesC8("NamedComponent")) {
        const SplitResult names = Split(parts.tail, ':');
        // This form looks the name up with FindComponent instead of among the direct children, and
        // has no fallback if that fails.
        shared_ptr<Component> found = FindComponent(names.head);
        return found ? found->GetFocusable(names.tail) : nullptr;
    }
    if (parts.head == TDesC8("NextComponent") || parts.head == TDesC8("PrevComponent")) {
        const bool next = parts.head == TDesC8("NextComponent");
        const shared_ptr<Focusable> focused = GetFocused();
        std::vector<shared_ptr<Component>> list(children.begin(), children.end());
        // The list's size stands for "no child holds the focus". Both directions then give null,
        // as there is no place to start from.
        size_t holder = list.size();
        for (size_t i = 0; i < list.size(); ++i)
            if (HoldsFocusable(list[i], focused)) {
                holder = i;
                break;
            }
        if (holder < list.size()) {
            if (next) {
                // Children that have no answer for the tail are passed over, and the search
                // doesn't wrap. With the focus in child 2 of five, next tries 3 and 4, while
                // previous tries 1 and 0.
                for (size_t i = holder + 1; i < list.size(); ++i)
                    if (shared_ptr<Focusable> found = list[i]->GetFocusable(parts.tail)) return found;
            } else {
                // The test comes before the decrement, so the unsigned index can't run below zero;
                // a holder of 0 skips the loop.
                for (size_t i = holder; i-- > 0;)
                    if (shared_ptr<Focusable> found = list[i]->GetFocusable(parts.tail)) return found;
            }
        }
        if (next) TMLOG(LogError, "ProcessFocusEx: Next Component not found");
        return nullptr;
    }
    if (target == TDesC8("Current")) {
        // A child's current item goes before the menu's own, which is asked only when no child
        // offers one.
        for (const shared_ptr<Component>& child : children)
            if (shared_ptr<Focusable> found = child->GetFocusable("Current")) return found;
        return Component::GetFocusable(target);
    }
    const shared_ptr<FocusGroup>& group = GetFocusGroup();
    // Next and Prev step through the whole group, so they can cross from the menu's own controls
    // into a child's. They start at GetFocused, which in a nested menu is the outermost menu's
    // focus.
    if (target == TDesC8("Next")) return group ? group->GetNext(GetFocused()) : nullptr;
    if (target == TDesC8("Prev")) return group ? group->GetPrevious(GetFocused()) : nullptr;
    static const std::pair<const char*, FocusDirection> moves[] = {
        {"Left", FocusLeft}, {"Right", FocusRight}, {"Top", FocusUp}, {"Bottom", FocusDown}};
    for (const auto& [name, direction] : moves) {
        if (target != TDesC8(name)) continue;
        shared_ptr<Focusable> out;
        // A refused move gives null instead of falling through to the base class lookup.
        if (!group || !group->MoveFocus(GetFocused(), out, direction)) return nullptr;
        return out;
    }
    return Component::GetFocusable(target);
}

void Menu::OnFocusChanged(const shared_ptr<Focusable>& oldFocusable, const shared_ptr<Focusable>& newFocusable) {
    for (const shared_ptr<Component>& child : GetComponents())
        if (HoldsFocusable(child, newFocusable) || HoldsFocusable(child, oldFocusable))
            child->OnFocusChanged(oldFocusable, newFocusable);
}

// ---- Borders ----

int32_t Menu::OnBorder(const shared_ptr<Focusable>&, EBorderEvent border) {
    // Mirroring swaps the two sides and nothing else: border 0 in a mirrored menu runs OnRight,
    // and with it the right navigation. The result is 1 when something was run and 0 when the
    // border had nothing attached.
    switch (static_cast<int32_t>(border)) {
    case 0: return m_Mirrored ? OnRight() : OnLeft();
    case 1: return m_Mirrored ? OnLeft() : OnRight();
    case 2: return OnTop();
    case 3: return OnBottom();
    case 4: return OnAfterLast();
    case 5: return OnBeforeFirst();
    default: return 0;
    }
}

namespace {

// The result tells whether a handler was there, not what it achieved. Zero lets the caller try
// something else.
int32_t CallHandler(const Functor& handler) {
    if (!handler) return 0;
    handler();
    return 1;
}

int32_t CallNavigation(const Functor& handler, const MenuNavigation& navigation) {
    // An explicit handler wins over the navigation. A navigation without a Source counts as unset,
    // whatever its other parts hold.
    if (CallHandler(handler)) return 1;
    if (navigation.Source.IsEmpty()) return 0;
    // The navigation's text, joined again from its parts.
    CStringA text(navigation.First);
    for (const CStringA* part : {&navigation.Second, &navigation.Third, &navigation.Source, &navigation.Skin}) {
        // Empty middle parts keep their colon so that the later ones stay in position, but an
        // empty Skin is dropped with its colon. Parts a, b, empty, c and no Skin give "a:b::c".
        if (part == &navigation.Skin && part->IsEmpty()) break;
        text += ':';
        text += TDesC8(*part);
    }
    CallFunctorByName(weak_ptr<DataSource>(ApplicationSource()), text);
    return 1;
}

}  // namespace

int32_t Menu::OnLeft() {
    return m_MenuInfo ? CallNavigation(m_MenuInfo->m_OnLeft, m_MenuInfo->m_LeftMenu) : 0;
}
int32_t Menu::OnRight() {
    return m_MenuInfo ? CallNavigation(m_MenuInfo->m_OnRight, m_MenuInfo->m_RightMenu)
                      : 0;
}
// Unlike left and right, the remaining borders have no navigation to fall back on.
int32_t Menu::OnTop() { return m_MenuInfo ? CallHandler(m_MenuInfo->m_OnTop) : 0; }
int32_t Menu::OnBottom() { return m_MenuInfo ? CallHandler(m_MenuInfo->m_OnBottom) : 0; }
int32_t Menu::OnAfterLast() { return m_MenuInfo ? CallHandler(m_MenuInfo->m_OnAfterLast) : 0; }
int32_t Menu::OnBeforeFirst() { return m_MenuInfo ? CallHandler(m_MenuInfo->m_OnBeforeFirst) : 0; }

int32_t Menu::OnBack() {
    const shared_ptr<Focusable> focused = GetFocused();
    for (const shared_ptr<Component>& child : GetComponents())
        if (HoldsFocusable(child, focused) && child->OnBack() == 1) return 1;
    return m_MenuInfo ? CallHandler(m_MenuInfo->m_OnBack) : 0;
}

// ---- Keys ----

EEventResult Menu::OnKeyDown(EKeyCode key) {
    static const std::pair<EKeyCode, const char*> configs[] = {
        {KeyRed, "OnRed"},         {KeyBlue, "OnBlue"},          {KeyYellow, "OnYellow"}, {KeyGreen, "OnGreen"},
        {KeyPrev, "OnPrev"},       {KeyNext, "OnNext"},          {KeySearch, "OnKeySearch"},
        {KeyGuide, "OnKeyGuide"},  {KeyMenu, "OnKeyMenu"},       {KeyInfo, "OnKeyInfo"}};
    // A configuration bound to one of these keys comes before the focused control. If ApplyConfig
    // finds nothing to do, the key goes on to the control like any other.
    for (const auto& [code, name] : configs)
        if (code == key && ApplyConfig(name)) return EventHandled;
    const shared_ptr<Focusable> focused = m_FocusState.GetFocused();
    if (focused && focused->OnKeyDown(key) == EventHandled) return EventHandled;
    if (key == KeyEnter) {
        // Remembers where Enter went down, so that OnKeyUp can tell whether the focus has moved
        // since. The weak pointer doesn't keep the control alive.
        m_EnterPressed = weak_ptr<Focusable>(focused);
        if (focused) focused->OnPressDown();
        return EventHandled;
    }
    return EventNotHandled;
}

EEventResult Menu::OnKeyPress(EKeyCode key) {
    // The script runs before the focus is read, so if it moves the focus, the newly focused
    // control receives this key.
    ApplyScript("OnKeyPress");
    const shared_ptr<Focusable> focused = m_FocusState.GetFocused();
    if (focused && focused->OnKeyPress(key) == EventHandled) return EventHandled;
    if (key == KeyEnter) {
        if (focused) focused->OnClick();
        return EventHandled;
    }
    // Mirroring reverses only the sequential keys: KeyMoveNext becomes FocusPrevious. The arrow
    // keys name a side of the screen and keep their meaning.
    const bool mirrored = m_Mirrored && !m_RtlDisabled;
    FocusDirection direction;
    switch (key) {
    case KeyUp: direction = FocusUp; break;
    case KeyDown: direction = FocusDown; break;
    case KeyLeft: direction = FocusLeft; break;
    case KeyRight: direction = FocusRight; break;
    case KeyMoveNext: direction = mirrored ? FocusPrevious : FocusNext; break;
    case KeyMovePrev: direction = mirrored ? FocusNext : FocusPrevious; break;
    default: return EventNotHandled;
    }
    const shared_ptr<FocusGroup>& group = GetFocusGroup();
    shared_ptr<Focusable> out;
    // A move that reports success without a target is also treated as unhandled, so null never
    // reaches SetFocus, where it would select the first item.
    if (!group || !group->MoveFocus(focused, out, direction) || !out) return EventNotHandled;
    if (auto* environment = FindService<IFocusEnvironment>(this))
        environment->SetFocus(out);
    return EventHandled;
}

EEventResult Menu::OnKeyUp(EKeyCode key) {
    const shared_ptr<Focusable> focused = m_FocusState.GetFocused();
    if (focused && focused->OnKeyUp(key) == EventHandled) return EventHandled;
    if (key == KeyEnter) {
        const shared_ptr<Focusable> pressed = m_EnterPressed.lock();
        // Forgotten before the control is called, so one press can match only one release.
        m_EnterPressed = weak_ptr<Focusable>();
        // If the focus went from A to B while Enter was held, B gets no release for a press it
        // never saw. The null test matters because two empty pointers would compare equal.
        if (focused && focused == pressed) focused->OnPressUp();
        return EventHandled;
    }
    if (key == KeyBack) return OnBack() == 1 ? EventHandled : EventNotHandled;
    if (key == KeyInfo) {
        if (focused) focused->OnInfo();
        return EventHandled;
    }
    return EventNotHandled;
}

EEventResult Menu::OnLongTapStart() {
    const shared_ptr<Focusable> focused = m_FocusState.GetFocused();
    // A menu without its own drawer, as a nested one is after InitFocus, leaves the gesture
    // unhandled.
    if (!m_FocusDrawer || !focused || !focused->IsLongTapEnabled()) return EventNotHandled;
    m_FocusDrawer->RunAppearanceScript("LongTapStart", m_DataChain);
    return EventHandled;
}

EEventResult Menu::OnLongTapEnd() {
    const shared_ptr<Focusable> focused = m_FocusState.GetFocused();
    if (!m_FocusDrawer || !focused || !focused->IsLongTapEnabled()) return EventNotHandled;
    m_FocusDrawer->RunAppearanceScript("LongTapEnd", m_DataChain);
    // A control that doesn't handle the long tap itself gets OnInfo, the same call a released
    // KeyInfo makes.
    if (focused->OnLongTapEnd() != EventHandled) focused->OnInfo();
    return EventHandled;
}

void Menu::OnLongTapCancel() {
    // Plays the same ending as a finished long tap but leaves the focused control alone, so
    // nothing is triggered.
    if (m_FocusDrawer) m_FocusDrawer->RunAppearanceScript("LongTapEnd", m_DataChain);
}

// ---- Mouse ----

void Menu::SetMouseVariable(const TDesC8& name, const TVec2<float>& value) {
    // The value is dropped when the menu has no script or the script has no variables; otherwise
    // it is added or overwritten.
    if (m_Script && m_Script->m_Variables) m_Script->m_Variables->m_Values[CStringA(name)] = variant(value);
}

void Menu::ResetMouseState() {
    // Zero means "not started" for both times and "no edge" for the zone, and the action position
    // of -1, -1 marks that no edge has been entered.
    m_MouseHover.reset();
    m_MouseZone = 0;
    m_MouseZoneTime = 0;
    m_MouseCheckTime = 0;
    SetMouseVariable("MousePos", TVec2<float>{0.0f, 0.0f});
    SetMouseVariable("MouseActionPos", TVec2<float>{-1.0f, -1.0f});
}

// Runs a script once the pointer has rested for half a second in the margin outside the menu's
// mouse rectangle. It works by polling, so it has to be called repeatedly.
void Menu::CheckMouseEdges() {
    if (!m_MenuInfo) return;
    const TBox2D<int32_t> rect = m_MenuInfo->m_MouseRect;
    const int32_t left = rect.min.x, top = rect.min.y, right = rect.max.x, bottom = rect.max.y;
    if (right <= left || bottom < top) return;
    // A rectangle that spans the whole range leaves no margin on any side, so there is no need to
    // ask for the pointer.
    if (left == 0 && top == 0 && right == 2147483647 && bottom == 2147483647) return;

    const uint32_t now = GetTickCount();
    if (m_MouseCheckTime != 0 && now - m_MouseCheckTime < 100) return;
    const uint32_t previous = m_MouseCheckTime;
    m_MouseCheckTime = now;
    // The first call after a reset only starts the clock. The pointer is read from the next call
    // that comes at least 100 ms later.
    if (previous == 0) return;

    TVec2<float> position{-1.0f, -1.0f};
    if (!g_PointerQuery || !g_PointerQuery(position)) return;
    if (position.x == -1.0f && position.y == -1.0f) return;
    SetMouseVariable("MousePos", position);

    IGuiApplication* application = Application();
    if (!application) return;
    const TVec2<int32_t> screen = application->GetResolution().LogicalSize;
    const float x = position.x, y = position.y;
    // A side counts only if its edge lies strictly inside the screen. On a screen 1920 wide with
    // left 200 and right 1700, x = 150 is in the left band and x = 1800 in the right one.
    const bool bands[4] = {0 < left && left < screen.x && x < left, 0 < right && right < screen.x && x > right,
                           0 < top && top < screen.y && y < top, 0 < bottom && bottom < screen.y && y > bottom};
    int32_t zone = 0, hits = 0;
    for (int32_t i = 0; i < 4; ++i)
        if (bands[i]) {
            zone = i + 1;
            ++hits;
        }
    // Corners belong to two bands and so to no zone. With left 200 and top 50, the point 150, 20
    // hits both and is ignored.
    if (hits != 1) zone = 0;

    // Any change of zone, leaving included, restarts the wait. A zone entered at tick 1000 is
    // still waiting at 1400 and fires at 1500.
    if (zone != m_MouseZone) {
        m_MouseZone = zone;
        m_MouseZoneTime = now;
        SetMouseVariable("MouseActionPos", position);
        return;
    }
    if (zone == 0 || m_MouseZoneTime == 0 || now - m_MouseZoneTime < 500) return;
    static const char* const scripts[] = {"OnMouseLeft", "OnMouseRight", "OnMouseTop", "OnMouseBottom"};
    ApplyScript(scripts[zone - 1]);
    // Starting over makes the script repeat only after a full new wait if the pointer stays at the
    // edge.
    ResetMouseState();
}

bool Menu::OnMouseDown(const TVec2<float>& point, int32_t button) {
    std::ostringstream text;
    text << point.x << ", " << point.y;
    TMLOG(LogInfo, "OnMouseDown: ", TDesC8(text.str().c_str()));
    // Runs before the pick, so the hit test sees whatever the script changed in the scene.
    ApplyScript("OnMouseDown");
    if (!m_MenuInfo) return false;
    IClickable* clickable = PickUp(shared_ptr<BaseSGElement>(m_MenuInfo), point);
    if (!clickable) return false;
    if (!clickable->OnMouseDown(point, button)) return false;
    m_MouseCapture = weak_ptr<IClickable>(clickable);
    return true;
}

bool Menu::OnMouseMove(const TVec2<float>& point, int32_t buttons) {
    // Hovering never consumes the move: the result is false on every path, whether or not the
    // hovered control changed.
    ApplyScript("OnMouseMove");
    if (!m_MenuInfo) return false;
    IClickable* hovered = PickUp(shared_ptr<BaseSGElement>(m_MenuInfo), point);
    IClickable* previous = m_MouseHover.get();
    if (hovered == previous) return false;
    // Recorded before the exit call, so that the weak pointer can show afterwards whether the new
    // control survived it.
    m_MouseHover = hovered ? weak_ptr<IClickable>(hovered) : weak_ptr<IClickable>();
    if (previous) previous->OnMouseExit();
    // The exit's scripts may have taken it away.
    hovered = m_MouseHover.get();
    if (!hovered) return false;
    hovered->OnMouseEnter();
    // A button the pointer comes over takes the focus, as the arrows would
    // give it, unless a button is held (a drag). Edit fields take it on a
    // press: focusing one makes it the typing target.
    constexpr int32_t kHeldButtons = 1 | 2 | 4;
    // Read from the weak pointer once more, since the enter call can run scripts too. If the
    // control has gone, the cast of null gives null and the focus stays put.
    auto* button = dynamic_cast<Button*>(m_MouseHover.get());
    if (!button || (buttons & kHeldButtons) != 0 || !button->IsFocusable()) return false;
    if (m_FocusState.GetFocused().get() == button) return false;
    if (auto* environment = FindService<IFocusEnvironment>(this)) environment->SetFocus(share<Focusable>(button));
    return false;
}

void Menu::OnMouseLeave() {
    IClickable* previous = m_MouseHover.get();
    // Cleared before the exit call, so whatever that call sets off finds no hovered control.
    m_MouseHover.reset();
    if (previous) previous->OnMouseExit();
}

bool Menu::OnMouseUp(const TVec2<float>& point, int32_t button) {
    // The release goes to the control that accepted the press, without a new pick, even if the
    // pointer is now over something else.
    IClickable* capture = m_MouseCapture.get();
    if (!capture) return false;
    LocalPoint local;
    if (!capture->GetLocalPoint(point, local)) return false;
    return capture->OnMouseUp(TVec2<float>{local.x, local.y}, button);
}

// ---- Layout box ----

void Menu::SetLayoutBox(const LayoutBoxRequest& request) {
    m_LayoutBox.min = TVec3<float>{static_cast<float>(request.x0), static_cast<float>(request.y0), 0.0f};
    m_LayoutBox.max = TVec3<float>{static_cast<float>(request.x1), static_cast<float>(request.y1), 0.0f};
    // The script runs with the new box already stored and before the layout, so its changes are
    // part of the same pass.
    if (!request.script.IsEmpty()) ApplyScript(request.script);
    Relayout();
    if (m_MenuInfo) {
        auto* counter = FindService<IFrameCounter>(m_ServiceProvider.get());
        PredrawElement(*m_MenuInfo, counter ? counter->GetFrame() : 0);
    }
    const shared_ptr<Focusable> focused = m_FocusState.GetFocused();
    // The layout may have moved the focused control, so the drawer jumps to its new place.
    if (focused && m_FocusDrawer) m_FocusDrawer->JumpTo(focused);
    UpdateLayout();
    // Read again rather than reusing the earlier result, because the layout update may have
    // changed the focus. Only an unfocused menu gets the default.
    if (!m_FocusState.GetFocused()) SetDefaultFocus();
}

}  // namespace mirel::tm
