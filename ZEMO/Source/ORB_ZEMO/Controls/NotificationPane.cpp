#include "ORB_ZEMO/Controls/NotificationPane.h"

#include "Core/CyclicTimer.h"
#include "Core/Localizer.h"
#include "Core/Logger.h"
#include "DataProvider/ProxyProviders.h"
#include "Engine/App/GuiApplication.h"
#include "Engine/Controls/ControlContainer.h"
#include "Engine/Controls/ControlsCreator.h"
#include "Engine/Input/FocusMap.h"
#include "Engine/Input/KeyAliases.h"
#include "Engine/Menus/Menu.h"
#include "Engine/Menus/MenuInfo.h"
#include "Engine/Menus/MenuSpore.h"
#include "Engine/Scene/SceneCleaners.h"
#include "Engine/Templates/Generator.h"
#include "Graphics/LayoutEngine.h"
#include "SceneGraph/ElementSearch.h"
#include "SceneGraph/Group.h"
#include "SceneGraph/Script.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace mirel::zemo {

namespace {

constexpr int32_t kErrorKind = 4;
constexpr uint32_t kDefaultDisplayMs = 3000;

// The handlers of a menu record in the pane's order.
tm::Functor* HandlerSlots(tm::MenuInfo& info, int32_t index) {
    tm::Functor* const slots[] = {&info.m_OnLeft,        &info.m_OnRight,      &info.m_OnTop, &info.m_OnBottom,
                                  &info.m_OnBeforeFirst, &info.m_OnAfterLast, &info.m_OnBack};
    return slots[index];
}

// The menu's scene shows the item (it includes the pane's scene).
bool Shows(const tm::Menu& menu, const tm::shared_ptr<tm::BaseSGElement>& item) {
    const tm::shared_ptr<tm::MenuInfo> info = menu.GetMenuInfo();
    return info && item && tm::FindElementByName(info, item->m_Name).get() == item.get();
}

// The control the pointer meets first at the point below the root, as a menu picks it.
tm::IClickable* PickedAt(const tm::shared_ptr<tm::BaseSGElement>& root, const tm::TVec2<float>& point) {
    if (!root) return nullptr;
    tm::PickUpFrame pick(point);
    root->Accept(pick);
    return pick.m_Control.get();
}

bool IsModalKey(tm::EKeyCode key) {
    return key == tm::KeyUp || key == tm::KeyDown || key == tm::KeyLeft || key == tm::KeyRight ||
           key == tm::KeyEnter || key == tm::KeyBack;
}

}  // namespace

// ---- MessageProvider ----

MessageProvider::~MessageProvider() = default;

const tm::TypeDesc* MessageProvider::GetType() const { return tm::TypeOf<MessageProvider>(); }

tm::TDesC8 MessageProvider::GetType() { return m_Kind == kErrorKind ? "MessageError" : "MessageInfo"; }

bool MessageProvider::GetString(const tm::TDesC8&, tm::CString& value) {
    value = tm::Translate(tm::CString::FromUtf8(m_Text));
    return true;
}

// ---- NotificationPane ----

NotificationPane::NotificationPane(tm::IServiceProvider* application)
    : m_Application(application), m_KeyAliases(8) {}

NotificationPane::~NotificationPane() {
    if (!m_KeyAliases.empty()) m_KeyAliases.swap(tm::GetKeycodeAliasMap());
}

void* NotificationPane::GetService(const tm::TypeDesc* type) {
    if (type == tm::TypeOf<tm::IScreenLayer*>()) return static_cast<tm::IScreenLayer*>(this);
    if (type == tm::TypeOf<NotificationPane*>()) return this;
    return nullptr;
}

tm::IGuiApplication* NotificationPane::Application() const {
    return tm::FindService<tm::IGuiApplication>(m_Application);
}

tm::shared_ptr<tm::Group> NotificationPane::GetTarget() const {
    if (!m_Generator) return nullptr;
    return tm::shared_ptr<tm::Group>(dynamic_cast<tm::Group*>(m_Generator->m_Target.lock().get()));
}

bool NotificationPane::IsModal() const { return bool(m_Menu.lock()); }

bool NotificationPane::ShowMessage(int32_t kind, const tm::TDesC8& text, int32_t displayTime) {
    return Show(tm::shared_ptr<tm::SceneDataProvider>(new MessageProvider(kind, text)), displayTime, false);
}

bool NotificationPane::Show(const tm::shared_ptr<tm::SceneDataProvider>& provider, int32_t displayTime, bool modal) {
    Hide();
    if (!m_Generator || !provider) return false;

    tm::IGuiApplication* application = Application();
    const tm::shared_ptr<tm::Menu> top = application ? application->GetTopMenu() : nullptr;
    tm::shared_ptr<tm::SceneDataProvider> data = provider;
    if (top) {
        tm::shared_ptr<tm::MixProvider> mix(new tm::MixProvider(provider, top->GetSelfProvider()));
        mix->m_TypeName = tm::CStringA(provider->GetType());
        data = mix;
    }
    const tm::shared_ptr<tm::BaseSGElement> item = m_Generator->CreateItem(provider->GetType(), data);
    if (!item) return false;
    const tm::shared_ptr<tm::Group> target = GetTarget();
    if (target) {
        target->m_Children.clear();
        target->AddChild(item);
    }
    m_Generator->Relayout();
    m_Provider = provider;

    if (modal && !(top && TakeOverMenu(top, item))) {
        Hide();
        return false;
    }
    m_Lasting = !modal && displayTime == kNoTimeout;
    m_Modal = modal;
    if (displayTime != kNoTimeout && application)
        if (const tm::shared_ptr<tm::ITimerManager> timers = application->GetTimerManager())
            m_Timer = timers->AddTimer(tm::MakeWeakMemberFunctor(this, &NotificationPane::OnTimer),
                                       displayTime == kDefaultDisplayTime ? kDefaultDisplayMs : uint32_t(displayTime));
    return true;
}

bool NotificationPane::TakeOverMenu(const tm::shared_ptr<tm::Menu>& menu,
                                    const tm::shared_ptr<tm::BaseSGElement>& item) {
    if (!Shows(*menu, item)) return false;
    tm::shared_ptr<tm::MenuSpore> spore = menu->GetSpore();
    m_TakenFocus = TakenFocus{menu->m_Controls, menu->m_FocusContainer, menu->m_FocusMap, menu->GetFocusGroup(), nullptr,
                              tm::weak_ptr<tm::Focusable>(menu->GetFocused())};
    if (const tm::shared_ptr<tm::ControlContainer>& controls = m_TakenFocus.controls)
        menu->m_Controls = tm::make_shared<tm::ControlContainer>(controls->m_ControlEnvironment, controls->m_Services);
    menu->BuildFocusMaps(item);
    m_TakenFocus.notice = menu->m_FocusMap;
    SwapHandlers(*menu);
    HoldKeyScript(*menu);
    // Back is the notice's while it holds the keys. The pane keeps the handler:
    // Hide puts the menu's own back in its place while it runs.
    if (!m_BackHandler) m_BackHandler = tm::MakeWeakMemberFunctor(this, &NotificationPane::OnBack);
    if (const tm::shared_ptr<tm::MenuInfo> info = menu->GetMenuInfo()) info->m_OnBack = m_BackHandler;
    // Only the arrows, Enter and Back stay mapped while the notice holds the keys.
    tm::KeycodeAliasMap& aliases = tm::GetKeycodeAliasMap();
    m_KeyAliases.swap(aliases);
    for (const auto& [code, key] : m_KeyAliases)
        if (IsModalKey(key)) aliases.emplace(code, key);
    // What the pointer picked under the notice before it showed gets no release.
    menu->ResetMouse();
    m_Menu = tm::weak_ptr<tm::Menu>(menu);
    m_Spore = std::move(spore);
    return true;
}

void NotificationPane::GiveBackFocus(tm::Menu& menu, TakenFocus& taken) {
    if (!taken.notice || menu.m_FocusMap.get() != taken.notice.get()) return;
    menu.m_Controls = std::move(taken.controls);
    menu.SetFocusMap(taken.container, taken.map);
    menu.SetFocusGroup(taken.group);
    // The notice's buttons are gone: the focus goes back where it was (or to the
    // first focusable), else no arrow key would move it again. Set, not reset:
    // a component's focusable may show its focus only on OnFocusOn.
    menu.SetFocus(taken.focused.lock());
}

void NotificationPane::SwapHandlers(tm::Menu& menu) {
    const tm::shared_ptr<tm::MenuInfo> info = menu.GetMenuInfo();
    if (!info) return;
    for (int32_t i = 0; i < kHandlerCount; ++i) std::swap(*HandlerSlots(*info, i), m_Handlers[i]);
}

void NotificationPane::HoldKeyScript(tm::Menu& menu) {
    const tm::shared_ptr<tm::MenuInfo> info = menu.GetMenuInfo();
    if (!info) return;
    if (!m_KeyScript) {
        m_KeyScript = tm::make_shared<tm::scripts::Script>();
        m_KeyScript->m_Name = "OnKeyPress";
    }
    info->m_Scripts.insert(info->m_Scripts.begin(), m_KeyScript);
}

void NotificationPane::ReleaseKeyScript(tm::Menu& menu) {
    const tm::shared_ptr<tm::MenuInfo> info = menu.GetMenuInfo();
    if (!info || !m_KeyScript) return;
    std::erase(info->m_Scripts, m_KeyScript);
}

tm::shared_ptr<tm::BaseSGElement> NotificationPane::ShownItem() const {
    const tm::shared_ptr<tm::Group> target = GetTarget();
    return target && !target->m_Children.empty() ? target->m_Children.front() : nullptr;
}

bool NotificationPane::TakeBack() {
    if (!m_Lasting || !m_Provider) return false;
    // A notice the top menu does not show leaves Back to it.
    tm::IGuiApplication* application = Application();
    const tm::shared_ptr<tm::Menu> top = application ? application->GetTopMenu() : nullptr;
    if (!top || !Shows(*top, ShownItem())) return false;
    Hide();
    return true;
}

void NotificationPane::HoldKeys() {
    if (!m_Modal || !m_Provider) return;
    tm::IGuiApplication* application = Application();
    const tm::shared_ptr<tm::Menu> top = application ? application->GetTopMenu() : nullptr;
    const tm::shared_ptr<tm::BaseSGElement> item = ShownItem();
    // A notice the top menu does not show leaves it the keys.
    if (!top || !Shows(*top, item)) return;
    // The menu made again (or another one) shows the notice: it is shown and
    // held anew, its focus on the notice's button that had it. The menu made
    // the notice's buttons its own as it was made: they leave its maps, and the
    // notice made anew has buttons of its own.
    if (m_Menu.lock() != top || !m_TakenFocus.notice || top->m_FocusMap.get() != m_TakenFocus.notice.get()) {
        const tm::shared_ptr<tm::Menu> held = m_Menu.lock();
        const int32_t index =
            held && m_TakenFocus.notice ? std::max(m_TakenFocus.notice->FindFocusable(held->GetFocused()), 0) : 0;
        if (top->m_Controls) {
            tm::ControlsRemover remover(*top->m_Controls, top->m_FocusContainer.get());
            item->Accept(remover);
        }
        const tm::shared_ptr<tm::SceneDataProvider> provider = m_Provider;
        const tm::shared_ptr<tm::CyclicTimer> timer = m_Timer;  // its time runs on
        if (!Show(provider, kNoTimeout, true)) return;
        m_Timer = timer;
        if (top->m_FocusMap) top->SetFocus(top->m_FocusMap->GetByIndex(uint32_t(index)));
        return;
    }
    // A control of the screen under it took the focus: back to the notice.
    const tm::shared_ptr<tm::Focusable> focused = top->GetFocused();
    tm::IFocusMap& notice = *m_TakenFocus.notice;
    if (focused ? notice.FindFocusable(focused) < 0 : notice.GetCount() > 0) top->SetFocus(notice.GetByIndex(0));
}

bool NotificationPane::HoldsPointer(const tm::TVec2<float>& point) {
    if (!m_Modal || !m_Provider) return false;
    // Held as a key holds it: a menu made again (or another one) under the
    // notice is taken over first.
    HoldKeys();
    tm::IGuiApplication* application = Application();
    const tm::shared_ptr<tm::Menu> top = application ? application->GetTopMenu() : nullptr;
    const tm::shared_ptr<tm::BaseSGElement> item = ShownItem();
    if (!top || !Shows(*top, item) || m_Menu.lock() != top) return false;
    // The notice's own button, as the menu would pick it (nothing drawn over it).
    tm::IClickable* picked = PickedAt(top->GetMenuInfo(), point);
    if (picked && picked == PickedAt(item, point)) return false;
    // Nothing picked before the notice, or outside it, gets the release.
    top->ResetMouse();
    return true;
}

void NotificationPane::OnBack() {
    // The notice and its dismissal may go with it: both are held meanwhile.
    const tm::shared_ptr<tm::SceneDataProvider> provider = m_Provider;
    const tm::Functor dismiss = provider ? provider->GetFunctor(tm::TDesC8("Dismiss")) : tm::Functor();
    if (dismiss)
        dismiss();
    else
        Hide();
}

bool NotificationPane::Hide() {
    m_Timer = nullptr;
    m_Provider = nullptr;
    m_Lasting = false;
    m_Modal = false;
    ReleaseMenu();

    const tm::shared_ptr<tm::Group> target = GetTarget();
    if (!target || target->m_Children.empty()) return false;
    target->m_Children.clear();
    m_Generator->Relayout();
    return true;
}

void NotificationPane::ReleaseMenu() {
    const tm::shared_ptr<tm::Menu> menu = m_Menu.lock();
    m_Menu = tm::weak_ptr<tm::Menu>();
    const tm::shared_ptr<tm::MenuSpore> spore = std::move(m_Spore);
    m_Spore = nullptr;
    TakenFocus taken = std::move(m_TakenFocus);
    m_TakenFocus = TakenFocus();
    tm::Functor handlers[kHandlerCount];
    for (int32_t i = 0; i < kHandlerCount; ++i) {
        handlers[i] = std::move(m_Handlers[i]);
        m_Handlers[i] = tm::Functor();
    }

    if (!m_KeyAliases.empty()) {
        m_KeyAliases.swap(tm::GetKeycodeAliasMap());
        m_KeyAliases.clear();
    }
    if (menu) {
        // Everything goes back to a menu that lives, on top or covered (it
        // would lose Back and its buttons for good otherwise).
        if (auto* components = dynamic_cast<tm::ComponentsMenuSpore*>(spore.get()))
            menu->SetSpore(tm::share(components));
        GiveBackFocus(*menu, taken);
        ReleaseKeyScript(*menu);
        if (const tm::shared_ptr<tm::MenuInfo> info = menu->GetMenuInfo())
            for (int32_t i = 0; i < kHandlerCount; ++i) *HandlerSlots(*info, i) = std::move(handlers[i]);
    }
}

void NotificationPane::Load() {
    m_Timer = nullptr;
    tm::IGuiApplication* application = Application();
    if (!application) return;
    m_Scene.Load("NotificationPane.xml", application->GetLoadContext(), true);
    if (!m_Scene.m_Root) return;
    tm::shared_ptr<tm::BaseSGElement> found = tm::FindElementByName(m_Scene.m_Root, "NotificationGenerator");
    if (auto* generator = dynamic_cast<tm::Generator*>(found.get())) m_Generator = tm::share(generator);
}

void NotificationPane::Layout(int32_t width, int32_t height) {
    if (!m_Scene.m_Root) return;
    tm::LayouterVisitor layouter(tm::TBox3D<float>({0.0f, 0.0f, 0.0f}, {float(width), float(height), 0.0f}), 0);
    m_Scene.m_Root->Accept(layouter);
}

}  // namespace mirel::zemo
