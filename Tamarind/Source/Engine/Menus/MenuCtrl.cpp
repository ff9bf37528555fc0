/*
 * Shows one menu at a time inside a target group of the scene, driven by text commands. A command
 * either runs a menu created by the application or builds a page from a template, a looked-up
 * value or a scene file. Both ways end in ShowMenu, which closes the old menu, registers the new
 * one with the host and attaches its record. Providers behind pages are subscribed to, and their
 * events rebuild the page through Refresh. Start has to come before commands that open something.
 * A closing animation keeps the old scene attached until Update sees it end.
 */
#include "Engine/Menus/MenuCtrl.h"

#include "Core/Logger.h"
#include "Core/TextView.h"
#include "Core/Variant.h"
#include "DataProvider/Calculator.h"
#include "DataProvider/CalculatorService.h"
#include "DataProvider/Future.h"
#include "DataProvider/ProxyProviders.h"
#include "DataProvider/SceneDataProvider.h"
#include "Engine/App/GuiApplication.h"
#include "Engine/Controls/Component.h"
#include "Engine/Input/FocusMap.h"
#include "Engine/Input/FocusState.h"
#include "Engine/Menus/Menu.h"
#include "Engine/Menus/MenuInfo.h"
#include "Engine/Scene/GuiScene.h"
#include "Engine/Scene/SceneCleaners.h"
#include "Engine/Templates/DataApplier.h"
#include "Engine/Templates/Generator.h"
#include "Graphics/LayoutEngine.h"
#include "Graphics/Predrawer.h"
#include "SceneGraph/AnimaTrack.h"
#include "SceneGraph/AnimatedVariable.h"
#include "SceneGraph/Animator.h"
#include "SceneGraph/CloneController.h"
#include "SceneGraph/ElementSearch.h"
#include "SceneGraph/FrameCounter.h"
#include "SceneGraph/Group.h"
#include "SceneGraph/Volume.h"
#include "Serialization/Serializator.h"

#include <vector>

namespace mirel::tm {

namespace {

constexpr uint32_t kAttribute = MemberFlags::Attribute;

IGuiApplication* Application() {
    IServiceProvider* services = GetApplicationServiceProvider();
    return FindService<IGuiApplication>(services);
}

TDesC8 StripOneParens(const TDesC8& text) {
    if (text.Length() > 1 && text[0] == '(' && text[text.Length() - 1] == ')') return text.Mid(1, text.Length() - 2);
    return text;
}

TDesC8 SkipBlanks(const TDesC8& text) {
    int32_t i = 0;
    while (i < text.Length() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n')) ++i;
    return text.Mid(i);
}

// The provider a value holds, or null.
shared_ptr<SceneDataProvider> ProviderOf(variant& value) {
    shared_ptr<SceneDataProvider>* provider = nullptr;
    return value.GetPtr(provider) && provider ? *provider : nullptr;
}

// The content the generator builds from a looked-up value: an element as it
// is, a provider through the template of its type name.
shared_ptr<BaseSGElement> ContentFromValue(Generator& generator, variant& value) {
    shared_ptr<BaseSGElement>* element = nullptr;
    if (value.GetPtr(element) && element) return *element;
    if (shared_ptr<SceneDataProvider> provider = ProviderOf(value))
        return generator.CreateItem(provider->GetType(), provider);
    // Null makes FillPage report that there is no content.
    return nullptr;
}

}  // namespace

// ---- Close effect ----

MenuCtrlTransitionEffect::MenuCtrlTransitionEffect(shared_ptr<AnimaControl> control, shared_ptr<BaseSGElement> scene)
    : m_Control(std::move(control)), m_Scene(std::move(scene)) {
    // Matched by EndBusy in the destructor, so the application stays busy exactly as long as the
    // effect object lives.
    if (IGuiApplication* application = Application()) application->BeginBusy();
}

MenuCtrlTransitionEffect::~MenuCtrlTransitionEffect() {
    if (IGuiApplication* application = Application()) application->EndBusy();
}

// ---- Element ----

MenuCtrl::MenuCtrl() = default;

// Shares what it points to with the source, the generator and the provider among it. Clone then
// replaces the generator with a copy of its own.
MenuCtrl::MenuCtrl(const MenuCtrl& other)
    : Behavior(other),
      m_Relayout(other.m_Relayout),
      m_Target(other.m_Target),
      m_Generator(other.m_Generator),
      m_DataProvider(other.m_DataProvider),
      m_LocalStack(other.m_LocalStack),
      m_CurrentMenuName(other.m_CurrentMenuName),
      m_CurrentPage(other.m_CurrentPage),
      m_PageMenu(other.m_PageMenu),
      m_Services(other.m_Services),
      m_HostApplier(other.m_HostApplier),
      m_CloseEffect(other.m_CloseEffect),
      m_SubscribedProvider(other.m_SubscribedProvider),
      m_PageHandle(other.m_PageHandle) {}

MenuCtrl::~MenuCtrl() {
    // Subscriptions first: their callbacks name this control.
    m_PageHandle = nullptr;
    // Dropping the last reference to an effect also ends the busy state it began.
    m_CloseEffect = nullptr;
}

const TypeDesc* MenuCtrl::GetType() const { return TypeOf<MenuCtrl>(); }

void MenuCtrl::Serialize(ISerializator& serializator) {
    BaseSGElement::Serialize(serializator);
    ISerializator::SerializeWeakRef(serializator, MakeMember("Relayout", m_Relayout, kAttribute));
    ISerializator::SerializeWeakRef(serializator, MakeMember("Target", m_Target, kAttribute));
    ISerializator::SerializeObject(serializator, MakeMember("Generator", m_Generator, 0, "Generator"));
    // The provider has no fixed member name: the tag carries its class. The name is empty while no
    // provider is set.
    ISerializator::SerializeObject(serializator,
                                   MakeMember("", m_DataProvider, MemberFlags::ItemClassFromTag,
                                              m_DataProvider ? m_DataProvider->GetClassName() : TDesC8()));
}

shared_ptr<BaseSGElement> MenuCtrl::Copy() { return shared_ptr<BaseSGElement>(new MenuCtrl(*this)); }

shared_ptr<BaseSGElement> MenuCtrl::Clone(CloneController& controller) {
    shared_ptr<MenuCtrl> copy(new MenuCtrl(*this));
    if (m_Generator) {
        shared_ptr<BaseSGElement> cloned = m_Generator->Clone(controller);
        copy->m_Generator = shared_ptr<Generator>(dynamic_cast<Generator*>(cloned.get()));
    }
    // The references are redirected through the controller; otherwise the copy would go on filling
    // and laying out the target of the original.
    controller.RemapWeakRef(copy->m_Relayout);
    controller.RemapWeakRef(copy->m_Target);
    return copy;
}

// Ends a closing animation once its time reaches the end, or at once when it has no control to
// time it. The result concerns only the generator.
bool MenuCtrl::Update(PredrawParams& frame) {
    if (m_CloseEffect && (!m_CloseEffect->m_Control || m_CloseEffect->m_Control->Time >= m_CloseEffect->m_Control->TimeEnd)) {
        // Removes just the closing scene, since a new page may already stand beside it in the
        // target.
        if (Group* target = dynamic_cast<Group*>(m_Target.get())) std::erase(target->m_Children, m_CloseEffect->m_Scene);
        m_CloseEffect = nullptr;
    }
    return m_Generator ? m_Generator->Update(frame) : false;
}

// The first call fixes the host and the services; later calls return at once.
void MenuCtrl::Start(IServiceProvider* services) {
    if (m_Services) return;
    IPermanentServiceProvider* permanent = nullptr;
    if (services) {
        m_HostApplier = FindService<IComponentApplier>(services);
        permanent = FindService<IPermanentServiceProvider>(services);
    }
    // The control owns this provider, which refers back to it weakly, so the two do not keep each
    // other alive.
    m_Services = make_shared<ServiceProviderMixinWeak>(GetWeakServiceProvider(),
                                                       share(permanent));
    if (m_Generator) m_Generator->Start(services);
}

shared_ptr<BaseSGElement> MenuCtrl::FindElement(const TDesC8& path) {
    return m_Generator ? m_Generator->FindElement(path) : nullptr;
}

void MenuCtrl::VisitSubScene(SGVisitor& visitor) {
    if (m_Generator) m_Generator->VisitSubScene(visitor);
}

void* MenuCtrl::GetService(const TypeDesc* type) {
    if (type == TypeOf<IPermanentServiceProvider*>())
        return m_Services ? static_cast<IPermanentServiceProvider*>(m_Services.get()) : nullptr;
    // Elements of a page get the page as their component applier, not the host, so what they
    // register belongs to the page. Without a living page the answer is null.
    if (type == TypeOf<IComponentApplier*>()) {
        Menu* page = m_PageMenu.get();
        return page ? static_cast<IComponentApplier*>(page) : nullptr;
    }
    return nullptr;
}

// Null before the first ShowMenu and after CloseAll.
shared_ptr<Menu> MenuCtrl::GetCurrentMenu() const { return m_LocalStack ? m_LocalStack->m_Current : nullptr; }

weak_ptr<DataSource> MenuCtrl::EnclosingDataSource() const {
    auto* source = FindService<DataSource>(m_Services.get());
    return weak_ptr<DataSource>(source);
}

// The host is found only in Start, so a control without one refuses the commands that would have
// to register a menu.
bool MenuCtrl::CheckStarted(const TDesC8& command) const {
    if (m_HostApplier) return true;
    TMLOG(LogWarning, "MenuCtrl: not started, command ignored: ", command);
    return false;
}

// ---- Commands ----

void MenuCtrl::ProcessCommand(const TDesC8& text) {
    // Only the first ':' separates here: "Page:List:?items" gives the command "Page" with the
    // argument "List:?items", which Page splits again. Unknown commands are ignored without a
    // message.
    const SplitResult parts = Split(text, ':');
    const TDesC8& name = parts.head;
    const TDesC8& argument = parts.tail;
    if (text == TDesC8("CloseAll")) {
        CloseAll();
    } else if (name == TDesC8("Run")) {
        if (CheckStarted(text)) Run(argument);
    } else if (name == TDesC8("Page")) {
        if (CheckStarted(text)) Page(argument);
    } else if (name == TDesC8("GenerateForDataProvider")) {
        if (CheckStarted(text)) GenerateForDataProvider();
    } else if (name == TDesC8("AsMenu")) {
        // Searches the menu's whole data chain, so the functor may also come from a parent or the
        // application.
        if (const shared_ptr<Menu> menu = GetCurrentMenu())
            if (const Functor functor = menu->GetDataChain().FindFunctor(argument)) functor();
    } else if (name == TDesC8("Config")) {
        // "Config" lays the target out again after the script, while "Script" and
        // "ConfigNoRelayout" run it alone. With no menu shown, all three do nothing.
        if (const shared_ptr<Menu> menu = GetCurrentMenu()) {
            menu->RunScript(argument);
            Relayout();
        }
    } else if (name == TDesC8("ConfigNoRelayout") || name == TDesC8("Script")) {
        if (const shared_ptr<Menu> menu = GetCurrentMenu()) menu->RunScript(argument);
    } else if (name == TDesC8("CloseWithAnimation")) {
        CloseWithAnimation(argument);
    }
}

// CloseAll clears the page handle and the current names, so this function stores the handle after
// it, and Run and Page set their names only once this has returned. A null menu therefore just
// closes the old one.
void MenuCtrl::ShowMenu(const shared_ptr<Menu>& menu, const shared_ptr<Referenced>& pageHandle) {
    CloseAll();
    if (!m_LocalStack) m_LocalStack = make_shared<LocalMenuStack>();
    m_LocalStack->m_Current = menu;
    m_PageHandle = pageHandle;
    if (!menu) return;
    if (m_HostApplier) m_HostApplier->AddComponent(shared_ptr<Component>(menu));
    menu->OnActivate();
    const shared_ptr<BaseSGElement> target = m_Target.lock();
    if (Group* group = dynamic_cast<Group*>(target.get())) {
        if (const shared_ptr<MenuInfo> root = menu->GetMenuInfo()) {
            group->AddChild(shared_ptr<BaseSGElement>(root));
            // Skipped while the host reports a reload.
            if (!m_HostApplier || !m_HostApplier->IsReloading()) Relayout();
        }
    }
    // Comes after the record is attached and laid out, so that the sliders apply their values to
    // the new layout.
    menu->UpdateLayout();
}

void MenuCtrl::CloseAll() {
    // Dropped even when no menu is shown, so that events of the old provider no longer rebuild a
    // page.
    m_PageHandle = nullptr;
    // Held locally, because the host and the local stack let go of the menu below.
    const shared_ptr<Menu> menu = GetCurrentMenu();
    if (!menu) return;
    // Runs while the menu is still registered and its record still attached, so its closing script
    // finds both.
    menu->OnDeactivate();
    if (m_HostApplier) m_HostApplier->RemoveComponent(shared_ptr<Component>(menu));
    if (Group* group = dynamic_cast<Group*>(m_Target.get())) {
        group->m_Children.clear();
        // The closing scene goes back into the cleared target and stays visible until Update
        // removes it.
        if (m_CloseEffect && m_CloseEffect->m_Scene) group->AddChild(m_CloseEffect->m_Scene);
    }
    m_LocalStack->m_Current = nullptr;
    m_CurrentMenuName = CStringA();
    m_CurrentPage = CStringA();
}

// Falls back to the target when no separate element is set. Only a Volume is laid out, but the
// element is predrawn either way, with frame 0 when there is no frame counter.
void MenuCtrl::Relayout() {
    shared_ptr<BaseSGElement> element = m_Relayout.lock();
    if (!element) element = m_Target.lock();
    if (!element) return;
    if (auto* volume = dynamic_cast<Volume*>(element.get())) {
        LayouterVisitor layouter(volume->LocalBox, 1);
        element->Accept(layouter);
    }
    auto* counter = FindService<IFrameCounter>(m_Services.get());
    PredrawElement(*element, counter ? int32_t(counter->GetFrame()) : 0);
}

void MenuCtrl::Run(const TDesC8& name) {
    // Running the menu that is already shown does nothing; CloseAll clears the name, so it can be
    // run again after that.
    if (GetCurrentMenu() && name == m_CurrentMenuName) return;
    IGuiApplication* application = Application();
    const shared_ptr<Menu> menu = application ? application->CreateMenu(name, nullptr) : nullptr;
    if (!menu) return;
    SceneLoadContext context = application->GetLoadContext();
    // Parent and sources are set before Reload, because loading looks up data through them.
    if (m_Services) {
        if (auto* parent = FindService<Menu>(m_Services.get()))
            menu->SetParentMenu(weak_ptr<Menu>(parent));
        context.Sources = EnclosingDataSource();
    }
    // The menu takes the control's name, so the host saves and finds its state under the same name
    // whichever menu is shown.
    menu->m_Name = m_Name;
    menu->Reload(context);
    if (const shared_ptr<BaseSGElement> relayout = m_Relayout.lock()) menu->SetLayoutRoot(weak_ptr<BaseSGElement>(relayout));
    ShowMenu(menu, nullptr);
    m_CurrentMenuName = CStringA(name);
}

shared_ptr<Menu> MenuCtrl::MakePageMenu() {
    shared_ptr<Menu> page(new Menu("Page"));
    page->m_Name = m_Name;
    if (m_Services)
        if (auto* parent = FindService<Menu>(m_Services.get()))
            page->SetParentMenu(weak_ptr<Menu>(parent));
    // Recorded before the page is filled, so GetService can already answer with it while the
    // content is created. The reference is weak, and until ShowMenu the caller's pointer alone
    // keeps the page alive.
    m_PageMenu = page;
    return page;
}

// The argument is a page name and a provider, as in "(List):?items": the name becomes "List" and
// "items" is calculated. "SelfDataSource" stands for the control's own provider, and other text
// names an item of the enclosing data source.
void MenuCtrl::Page(const TDesC8& argument) {
    const weak_ptr<DataSource> dataSource = EnclosingDataSource();
    // An own copy, since the command may belong to the page that is closed before m_CurrentPage is
    // set.
    const CStringA text(argument);
    const SplitResult parts = Split(text, ':');
    const TDesC8& providerText = parts.tail;
    shared_ptr<SceneDataProvider> provider;
    if (providerText == TDesC8("SelfDataSource")) {
        provider = m_DataProvider;
    } else {
        if (providerText.Length() > 0 && providerText[0] == '?') {
            auto* calculator = FindService<CalculatorService>(m_Services.get());
            variant value = Calculate(share(calculator), dataSource, providerText.Mid(1));
            provider = ProviderOf(value);
        }
        // Also reached when a calculated expression gave no provider; the whole text, '?'
        // included, is then tried as an item name.
        if (!provider)
            if (DataSource* source = dataSource.get()) provider = source->FindItem(providerText);
    }
    const shared_ptr<Menu> page = MakePageMenu();
    const shared_ptr<Referenced> handle = FillPage(page, StripOneParens(parts.head), dataSource, provider);
    ShowMenu(page, handle);
    m_CurrentPage = text;
}

// Shows the template for the provider's state. A provider without a load event is shown as
// "Loaded" straight away; otherwise the page starts as "Loading", and Refresh replaces it with
// "Loaded" or "Failed" when the event arrives.
void MenuCtrl::GenerateForDataProvider() {
    if (!m_Generator) {
        TMLOG(LogError, "MenuCtrl::GenerateForDataProvider: Generator not found: ", m_Name);
        return;
    }
    if (!m_DataProvider) {
        TMLOG(LogError, "MenuCtrl::GenerateForDataProvider: DataProvider not initialized");
        return;
    }
    const shared_ptr<Menu> page = MakePageMenu();
    const weak_ptr<MenuCtrl> self(this);
    const char* state = "Loaded";
    shared_ptr<Referenced> handle;
    // Not SubscribeProviderEvent: a provider without the event is filled once below, not at once as well.
    shared_ptr<Future> loaded = SubscribeEvent(
        m_DataProvider.get(),
        MakeWeakMemberFunction<void, shared_ptr<SceneDataProvider>>(self, &MenuCtrl::Refresh, CStringA("Loaded")),
        TDesC8());
    if (loaded) {
        shared_ptr<Future> failed = SubscribeEvent(
            m_DataProvider.get(),
            MakeWeakMemberFunction<void, shared_ptr<SceneDataProvider>>(self, &MenuCtrl::Refresh, CStringA("Failed")),
            "Failed");
        // Joins both subscriptions in one handle, as ShowMenu keeps a single one and CloseAll
        // drops it whole.
        handle = make_shared<PairRequestHandle>(shared_ptr<Referenced>(loaded), shared_ptr<Referenced>(failed));
        state = "Loading";
    }
    // Refresh ignores the provider passed to it and reads this one, so it has to be set before an
    // event can arrive.
    m_SubscribedProvider = m_DataProvider;
    // The page's own subscription is dropped: the pair above covers the provider.
    FillPage(page, state, EnclosingDataSource(), m_DataProvider);
    ShowMenu(page, handle);
}

// Finds the content for a name and makes it the page's scene. The returned handle keeps the
// provider's event subscribed and is null when there is nothing to subscribe to.
shared_ptr<Referenced> MenuCtrl::FillPage(const shared_ptr<Menu>& page, const TDesC8& name,
                                          const weak_ptr<DataSource>& dataSource,
                                          const shared_ptr<SceneDataProvider>& provider) {
    shared_ptr<Referenced> handle;
    shared_ptr<BaseSGElement> content;
    const TDesC8 trimmed = SkipBlanks(name);
    if (trimmed.Length() > 0 && trimmed[0] == '$') {
        const TDesC8 bare = trimmed.Mid(1);
        variant value;
        DataSource* source = dataSource.get();
        // For "$item" the provider is asked for "$item" and then "item", and after it the data
        // source in the same order. The first hit wins, and there is no fallback to a scene file.
        const bool found = (provider && (provider->FindValue(name, value) || provider->FindValue(bare, value))) ||
                           (source && (source->FindValue(name, value) || source->FindValue(bare, value)));
        if (found && m_Generator) content = ContentFromValue(*m_Generator, value);
    } else {
        shared_ptr<SceneDataProvider> pageSource;
        // Refers to the data source weakly, so a page does not keep its surroundings alive.
        const shared_ptr<SceneDataProvider> weakProxy(new ProxyProvider<weak_ptr<DataSource>>(dataSource));
        if (provider) {
            pageSource = make_shared<MixProvider>(provider, weakProxy);
            const weak_ptr<MenuCtrl> self(this);
            shared_ptr<Future> future = SubscribeEvent(
                provider.get(),
                MakeWeakMemberFunction<void, shared_ptr<SceneDataProvider>>(self, &MenuCtrl::Refresh, CStringA(name)),
                TDesC8());
            if (future) {
                m_SubscribedProvider = provider;
                handle = future;
            }
        } else {
            pageSource = weakProxy;
        }
        // A template of the generator is preferred, and only without one is the name loaded as a
        // scene file.
        if (m_Generator) content = m_Generator->CreateItem(name, pageSource);
        if (!content) {
            IGuiApplication* application = Application();
            if (application) {
                GuiScene scene = page->LoadSceneFile(name, application->GetLoadContext(), true);
                content = scene.m_Root;
            }
            if (content && m_Generator) {
                Generator::CloneMap map;
                // A template has been given the data source by CreateItem, but a scene file has
                // not, so its data is applied here.
                DataApplier applier(m_Generator.get(), m_Generator->m_Calculator, nullptr, map);
                applier.Apply(content, pageSource);
            }
        }
    }
    if (!content) {
        TMLOG(LogError, "MenuCtrl::GeneratePage: can't create content");
        // The subscription is still handed back, so a later event can fill the page.
        return handle;
    }
    GuiScene scene;
    scene.m_Root = content;
    page->ProcessLoadedScene(scene);
    return handle;
}

// Builds the replacement page completely before ShowMenu closes the old one, then sets the focus
// anew.
void MenuCtrl::Refresh(shared_ptr<SceneDataProvider>, CStringA name) {
    const shared_ptr<Menu> page = MakePageMenu();
    auto* environment = FindService<IFocusEnvironment>(m_Services.get());
    if (environment) {
        const shared_ptr<Menu> current = GetCurrentMenu();
        const shared_ptr<Focusable> focused = environment->GetFocused();
        // Focus inside the page about to close is released first, so it does not stay on a control
        // that goes away.
        if (current && focused && current->GetFocusGroup() && current->GetFocusGroup()->FindFocusable(focused) >= 0)
            environment->ResetFocus(nullptr);
    }
    // Held across the show: CloseAll releases the handle that may own this call's future.
    const shared_ptr<SceneDataProvider> provider = m_SubscribedProvider;
    const shared_ptr<Referenced> handle = FillPage(page, name, EnclosingDataSource(), provider);
    const shared_ptr<Referenced> previous = m_PageHandle;
    ShowMenu(page, handle);
    if (!environment) return;
    const shared_ptr<Focusable> first = page->GetFocusGroup() ? page->GetFocusGroup()->GetFirst() : nullptr;
    // When nothing has the focus, the new page's first control takes it.
    if (!environment->GetFocused() && first)
        environment->SetFocus(first);
    else
        environment->ResetFocus(first);
}

// Closes the menu at once but leaves its scene in the target while the named animator plays.
// Without a shown record or an animator of that name nothing happens and the menu stays open.
void MenuCtrl::CloseWithAnimation(const TDesC8& animatorName) {
    Group* target = dynamic_cast<Group*>(m_Target.get());
    // Only one closing effect is held, so one that is still running is moved to its end and its
    // scene removed before a new one starts.
    if (m_CloseEffect && m_CloseEffect->m_Control && m_CloseEffect->m_Control->TimeEnd > m_CloseEffect->m_Control->Time) {
        m_CloseEffect->m_Control->Time = m_CloseEffect->m_Control->TimeEnd;
        if (target) std::erase(target->m_Children, m_CloseEffect->m_Scene);
    }
    const shared_ptr<Menu> menu = GetCurrentMenu();
    const shared_ptr<MenuInfo> scene = menu ? menu->GetMenuInfo() : nullptr;
    if (!scene) return;
    const shared_ptr<Animator> animator =
        SGConvert<Animator>(FindElementByName(shared_ptr<BaseSGElement>(scene), animatorName));
    if (!animator) return;
    animator->m_Enabled = 1.0f;
    VolatileContentsCleaner cleaner;
    scene->Accept(cleaner);
    shared_ptr<AnimaControl> control;
    // The first track of the first variable times the whole effect. If there is none the control
    // stays null, and the next Update ends the effect.
    if (!animator->m_Variables.empty() && animator->m_Variables.front() &&
        !animator->m_Variables.front()->m_Tracks.empty() && animator->m_Variables.front()->m_Tracks.front())
        control = animator->m_Variables.front()->m_Tracks.front()->m_AnimaControl;
    // Has to be set before CloseAll, which reads it to put the scene back into the target.
    m_CloseEffect = make_shared<MenuCtrlTransitionEffect>(control, shared_ptr<BaseSGElement>(scene));
    CloseAll();
}

// ---- The menu's "MenuCtrl" functor ----

bool Menu::PassToMenuCtrl(const shared_ptr<BaseSGElement>& element, const TDesC8& command) {
    // True means that the element is a MenuCtrl and got the command, not that the command had an
    // effect.
    const shared_ptr<MenuCtrl> control = dynamic_pointer_cast<MenuCtrl>(element);
    if (!control) return false;
    control->ProcessCommand(command);
    return true;
}

}  // namespace mirel::tm
