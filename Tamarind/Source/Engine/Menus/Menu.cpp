// The menu, its loading, and the menu spores.

#include "Engine/Menus/Menu.h"

#include "Core/Logger.h"
#include "Core/ServiceProvider.h"
#include "Core/TextView.h"
#include "DataProvider/AbsoluteDataProvider.h"
#include "Engine/App/GuiApplication.h"
#include "Engine/Controls/Component.h"
#include "Engine/Controls/ControlContainer.h"
#include "Engine/Controls/GuiControls.h"
#include "Engine/Controls/GuiEdit.h"
#include "Engine/Menus/MenuInfo.h"
#include "Engine/Menus/MenuModifier.h"
#include "Engine/Menus/MenuSpore.h"
#include "Engine/Scene/GuiScene.h"
#include "Engine/Script/ScriptImpl.h"
#include "Graphics/NativeConverter.h"
#include "Graphics/RichText.h"
#include "SceneGraph/Animator.h"
#include "SceneGraph/BaseSGElement.h"
#include "SceneGraph/Frame.h"
#include "SceneGraph/Group.h"
#include "SceneGraph/Layout.h"
#include "SceneGraph/Parametrizator.h"
#include "SceneGraph/SGVisitor.h"
#include "SceneGraph/Script.h"
#include "SceneGraph/Transform.h"
#include "Serialization/StdContainers.h"

#include <list>
#include <utility>

namespace mirel::tm {

// ---- Menu spores ----

MenuSpore::~MenuSpore() = default;

ComponentsMenuSpore::~ComponentsMenuSpore() = default;

// SelectedItem has a meaning only together with SelectedComponent: with a name there it is an
// index in that component's focus map, with an empty name an index in the menu's own focus group.
// Menu::SaveComponentsState fills both.
void ComponentsMenuSpore::SerializeComponents(ISerializator& serializator) {
    serializator.Process(MakeMember("SelectedComponent", m_SelectedComponent, MemberFlags::Attribute));
    serializator.Process(MakeMember("SelectedItem", m_SelectedItem, MemberFlags::Attribute));
    ISerializator::StdContainer<std::vector<Component::ComponentInfo>> components(m_Components);
    serializator.ProcessArray(MakeDescriptor(TDesC8(), 0, "Component"), components);
}

// ---- Menu ----

namespace {

IGuiApplication* Application() {
    IServiceProvider* services = GetApplicationServiceProvider();
    return FindService<IGuiApplication>(services);
}

DataSource* ApplicationSource() {
    IServiceProvider* services = GetApplicationServiceProvider();
    return FindService<DataSource>(services);
}

// With no application the flags read as 0, so a menu is not mirrored (bit 1) and does no mouse
// edge checks (bit 2).
int32_t ApplicationLayoutFlags() {
    IGuiApplication* application = Application();
    return application ? application->GetLayoutFlags() : 0;
}

// One pair of enclosing parentheses removed.
TDesC8 StripParentheses(const TDesC8& text) {
    // The length is tested first so that empty text is not indexed. Only the outermost pair goes:
    // "((a))" becomes "(a)".
    if (text.Length() >= 2 && text[0] == '(' && text[text.Length() - 1] == ')')
        return text.Mid(1, text.Length() - 2);
    return text;
}

// The text after leading tabs, line feeds, vertical tabs, form feeds, carriage returns and spaces.
TDesC8 SkipBlanks(const TDesC8& text) {
    int32_t i = 0;
    while (i < text.Length() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    return text.Mid(i);
}

}  // namespace

// One description record nested in a scene: the group holding it, the
// record, and the placeholder group standing in its slot meanwhile.
struct Menu::SubMenuEntry {
    // CreateSubMenus finds the slot again by comparing with the placeholder, not by a stored
    // index, so the group's children may shift between the scan and the replacement.
    shared_ptr<Group> group;
    shared_ptr<MenuInfo> record;
    shared_ptr<Group> placeholder;
};

// Starts the behaviours and rich texts of a loaded menu scene and collects the
// description records nested in it, without entering them or "~" groups.
class MenuSceneProcessor final : public SceneIterator {
public:
    // Keeps a raw services pointer and a reference to the caller's list, so both have to outlive
    // the walk.
    MenuSceneProcessor(IServiceProvider* services, std::vector<Menu::SubMenuEntry>& entries)
        : m_MenuInfoType(TypeOf<MenuInfo>()), m_Services(services), m_Entries(entries) {}

    void VisitFrame(Frame& frame) override {
        if (frame.m_Content) frame.m_Content->Accept(*this);
    }
    void VisitLayout(Layout& layout) override { ProcessGroup(layout); }
    // Rich-text layout creation is the rich text's own.
    void VisitRichText(RichText& text) override { text.CreateLayout(m_Services); }
    void VisitRenderTarget(RenderTarget& target) override {
        // A target that does not convert to a group is passed over.
        if (Group* group = RenderTargetAsGroup(target)) ProcessGroup(*group);
    }
    void VisitTransform(Transform& transform) override { ProcessGroup(transform); }
    void VisitParametrizator(Parametrizator& parametrizator) override { ProcessGroup(parametrizator); }
    void VisitGroup(Group& group) override { ProcessGroup(group); }
    void VisitBehavior(Behavior& behavior) override { behavior.Start(m_Services); }
    void VisitAnimator(Animator& animator) override { animator.Start(m_Services); }

private:
    // Walks the children depth first. A nested record is cut out and not entered, because
    // CreateSubMenus gives it a menu of its own whose ProcessLoadedScene walks it; entering it
    // here as well would start its behaviours twice, the first time with the outer menu's
    // services.
    void ProcessGroup(Group& group) {
        if (group.m_Name == TDesC8("~")) return;
        // Goes by index and reads the size on each turn, so children appended while a behaviour
        // starts do not invalidate the loop.
        for (size_t i = 0; i < group.m_Children.size(); ++i) {
            // A copy, not a reference: the slot is overwritten below, and a reference would then
            // name the placeholder instead of the record.
            const shared_ptr<BaseSGElement> child = group.m_Children[i];
            if (!child) continue;
            // Compares the exact type, so an element that reports a type derived from MenuInfo is
            // walked like an ordinary child.
            if (child->GetType() == m_MenuInfoType) {
                shared_ptr<Group> placeholder = Group::Create();
                // Under the record's name, the slot can still be found by name until the record
                // returns.
                placeholder->m_Name = child->m_Name;
                group.m_Children[i] = placeholder;
                m_Entries.push_back({share<Group>(&group), dynamic_pointer_cast<MenuInfo>(child), placeholder});
                continue;
            }
            child->Accept(*this);
        }
    }

    const TypeDesc* m_MenuInfoType;
    IServiceProvider* m_Services;
    std::vector<Menu::SubMenuEntry>& m_Entries;
};

// Sets up data chain, services, script and controls, but loads no scene; Reload or
// ProcessLoadedScene does that later. The extra text starts with the initial data, and what
// follows its first ':' is a list of configurations for OnActivate.
Menu::Menu(const TDesC8& source, const TDesC8& skin, const TDesC8& extra,
           const shared_ptr<SceneDataProvider>& parentData)
    : ComonentsHolder(source), m_Source(source), m_Skin(skin), m_ParentData(parentData), m_OverviewMenus(8) {
    m_OverviewMenus.max_load_factor(1.0f);
    DataSource* application = ApplicationSource();
    // Lookups start at the menu itself and go on to the application. The second link is replaced
    // below when there is parent data, and again in SetParentMenu.
    m_DataChain.Set(weak_ptr<DataSource>(static_cast<DataSource*>(this)), weak_ptr<DataSource>(application));

    IServiceProvider* applicationServices = GetApplicationServiceProvider();
    shared_ptr<IPermanentServiceProvider> permanent(FindService<IPermanentServiceProvider>(applicationServices));
    // The menu owns this provider and the provider refers back to the menu weakly; a strong
    // reference would be a cycle that keeps the menu alive. It has to exist before the script and
    // the control container, which are both given it.
    m_ServiceProvider = make_shared<ServiceProviderMixinWeak>(GetWeakServiceProvider(), permanent);
    m_FocusState.SetListener(this);

    TMLOG(LogInfo, "Menu: ", m_Source);

    if (m_ParentData) {
        m_ParentChain.Set(weak_ptr<DataSource>(static_cast<DataSource*>(m_ParentData.get())),
                          weak_ptr<DataSource>(application));
        // The chain now runs from the menu to the parent data and then to the application.
        m_DataChain.m_Second = weak_ptr<DataSource>(static_cast<DataSource*>(&m_ParentChain));
    }

    // The script refers to the chain object itself, so a later change of its second link in
    // SetParentMenu reaches the script without rebuilding it.
    m_Script = make_shared<ScriptImpl>(nullptr, m_ServiceProvider,
                                       weak_ptr<DataSource>(static_cast<DataSource*>(&m_DataChain)));

    const SplitResult parts = Split(extra, ':');
    m_InitialDataText = parts.head;
    if (!parts.head.IsEmpty())
        m_InitialData = data_provider::AbsoluteDataProvider::CreateFromText(TDesC8(), StripParentheses(parts.head));

    m_Mirrored = (ApplicationLayoutFlags() & 1) != 0;
    CreateControlContainer(m_ServiceProvider);

    Tokenizer configurations(parts.tail, ':');
    while (configurations.Next()) {
        // What stands before the first ':' of an entry is its slot, the rest is the script:
        // "(Look:Dark)" is kept as slot "Look" with script "Dark".
        const SplitResult entry = Split(StripParentheses(configurations.Token()), ':');
        m_PendingConfigurations.emplace(CStringA(entry.head), CStringA(entry.tail));
    }
}

// Releases the members in a fixed order instead of the reverse order of declaration: overview
// menus and mouse capture go before the scene record, and the parent data goes last.
Menu::~Menu() {
    TMLOG(LogInfo, "~Menu: ", m_Source, " Skin: ", m_Skin);
    m_OverviewMenus.clear();
    m_MouseCapture.reset();
    m_ServiceProvider.reset();
    m_StoredConfigurations.clear();
    m_PendingConfigurations.clear();
    m_SkinScripts.clear();
    m_Modifier.reset();
    m_MenuInfo.reset();
    m_InitialData.reset();
    m_ParentData.reset();
}

// The single element is null before the first load and after ClearContent.
std::vector<shared_ptr<BaseSGElement>> Menu::GetContent() { return {shared_ptr<BaseSGElement>(m_MenuInfo)}; }

shared_ptr<MenuInfo> Menu::GetMenuInfo() const { return m_MenuInfo; }

// The edge checks climb from this menu through its parents and end at the first one without a
// record, so menus above an unloaded parent are not checked.
void Menu::UpdateControls(const PredrawParams& frame) {
    ComonentsHolder::UpdateControls(frame);
    if (!(ApplicationLayoutFlags() & 2)) return;
    for (auto menu = share<Menu>(this); menu && menu->m_MenuInfo; menu = menu->GetParentMenu()) menu->CheckMouseEdges();
}

// Child components come first, then the menu's own sliders apply their values again. Without a
// control container only the children are updated.
void Menu::UpdateLayout() {
    for (const shared_ptr<Component>& child : GetComponents()) child->UpdateLayout();
    if (!m_Controls) return;
    for (const shared_ptr<Focusable>& control : m_Controls->m_Sliders)
        if (auto* slider = dynamic_cast<Slider*>(control.get())) slider->ApplyValue();
}

// The result says whether the menu has a record after the call, not whether an application took
// it. Run, Swap and PushDialog report in the same way.
bool Menu::Push(const shared_ptr<TransitionEffectFactory>& factory) {
    if (IGuiApplication* application = Application()) application->PushMenu(share<Menu>(this), factory);
    return m_MenuInfo != nullptr;
}

bool Menu::Run(const shared_ptr<TransitionEffectFactory>& factory) {
    if (IGuiApplication* application = Application()) application->RunMenu(share<Menu>(this), factory);
    return m_MenuInfo != nullptr;
}

bool Menu::Swap(const shared_ptr<TransitionEffectFactory>& factory) {
    if (IGuiApplication* application = Application()) application->SwapMenu(share<Menu>(this), factory);
    return m_MenuInfo != nullptr;
}

bool Menu::PushDialog(const shared_ptr<TransitionEffectFactory>& factory) {
    if (IGuiApplication* application = Application()) application->PushDialog(share<Menu>(this), factory);
    return m_MenuInfo != nullptr;
}

void Menu::ClearContent() {
    ResetMouseState();
    if (m_Controls) m_Controls->Clear();
    // The components are moved to a local list and released when the function ends. By then the
    // menu's own list is empty and its record is gone, so a component that calls back while being
    // destroyed does not find itself in a half-cleared list.
    std::list<shared_ptr<Component>> released;
    SwapComponents(released);
    m_Modifier.reset();
    m_MenuInfo.reset();
    m_PendingSpore.reset();
}

void Menu::OnCreated() {
    ResetMouseState();
    RunScript("OnCreated");
}

void Menu::OnActivate() {
    ResetMouseState();
    RunScript("OnActivate");
    // Applied from a copy: a script may add configurations meanwhile.
    const Configurations pending = m_PendingConfigurations;
    for (const auto& [slot, script] : pending) ApplyScript(script);
    // Configurations are applied once; a later activation does not repeat them.
    m_PendingConfigurations.clear();
}

// The script runs before the reset, the reverse of OnActivate, so it can still see the mouse state
// the menu is leaving.
void Menu::OnDeactivate() {
    RunScript("OnDeactivate");
    ResetMouseState();
}

void Menu::ResetMouse() {
    m_MouseCapture.reset();
    ResetMouseState();
}

// Registers the component and then hands it the state saved under its name, if a spore is pending.
// Each saved state is used once: with two entries named "List", the first component of that name
// takes the first entry and the next one the second.
void Menu::AddComponent(const shared_ptr<Component>& component) {
    ComonentsHolder::AddComponent(component);
    if (!component || !m_PendingSpore) return;
    auto& saved = m_PendingSpore->m_Components;
    for (auto it = saved.begin(); it != saved.end(); ++it) {
        if (it->Name != component->m_Name) continue;
        // Copied and erased before the restore, because RestoreState may add components in turn,
        // and a nested call here would change the vector under the iterator.
        const Component::ComponentInfo info = *it;
        saved.erase(it);
        component->RestoreState(info);
        return;
    }
}

// A reload of an ancestor counts as a reload of this menu too, since its components are being
// rebuilt along with it.
bool Menu::IsReloading() {
    if (shared_ptr<Menu> parent = GetParentMenu(); parent && parent->IsReloading()) return true;
    return m_ReloadDepth != 0;
}

void* Menu::GetService(const TypeDesc* type) {
    if (type == TypeOf<IComponentApplier*>()) return static_cast<IComponentApplier*>(this);
    // A menu with a parent hands out the parent as focus environment, so focus is managed above
    // it; only a menu without a parent answers for itself.
    if (type == TypeOf<IFocusEnvironment*>()) {
        if (Menu* parent = m_ParentMenu.get()) return static_cast<IFocusEnvironment*>(parent);
        return static_cast<IFocusEnvironment*>(this);
    }
    if (type == TypeOf<IPermanentServiceProvider*>())
        return static_cast<IPermanentServiceProvider*>(m_ServiceProvider.get());
    if (type == TypeOf<Menu*>()) return this;
    // Gives the whole chain rather than the menu alone, so lookups by the menu's elements can go
    // on to the parents and the application.
    if (type == TypeOf<DataSource*>()) return static_cast<DataSource*>(&m_DataChain);
    if (type == TypeOf<ScriptImpl*>()) return m_Script.get();
    return nullptr;
}

// The menu's own scripts win, and the skin's scripts are tried only when none of them ran.
bool Menu::RunScript(const TDesC8& name) {
    if (m_MenuInfo && m_Script->RunScript(m_MenuInfo->m_Scripts, name)) return true;
    // Runs on a copy, because a script may cause a reload that assigns m_SkinScripts anew while
    // the list is in use.
    const std::vector<shared_ptr<scripts::Script>> skinScripts = m_SkinScripts;
    return m_Script->RunScript(skinScripts, name);
}

// The nearest parent is tried first, each with its own and its skin's scripts, until one of them
// runs the name.
bool Menu::RunScriptInParents(const TDesC8& name) {
    shared_ptr<Menu> parent = GetParentMenu();
    if (!parent) return false;
    return parent->RunScript(name) || parent->RunScriptInParents(name);
}

// A name that starts with '$' after leading blanks goes to the application and counts as handled,
// even when there is no application. Any other name is tried in this menu, then in its parents
// from the nearest up.
bool Menu::ApplyScript(const TDesC8& name) {
    TMLOG(LogInfo, "ApplyScript: ", name);
    const TDesC8 rest = SkipBlanks(name);
    if (!rest.IsEmpty() && rest[0] == '$') {
        if (IGuiApplication* application = Application()) application->ApplyGlobalScript(name);
        return true;
    }
    return RunScript(name) || RunScriptInParents(name);
}

GuiScene Menu::LoadSceneFile(const TDesC8& name, const SceneLoadContext& context, bool initializeNodes) {
    // The pair lives on the stack and is passed on weakly, so it serves lookups only while Load
    // runs. It puts the menu in front of the caller's sources.
    PairDataSources sources(weak_ptr<DataSource>(static_cast<DataSource*>(this)), context.Sources);
    // Works on a copy, so the caller's context keeps its own sources and services.
    SceneLoadContext local(context);
    local.Sources = weak_ptr<DataSource>(static_cast<DataSource*>(&sources));
    local.Services = m_ServiceProvider.get();
    GuiScene scene;
    scene.Load(name, local, initializeNodes);
    return scene;
}

// A modifier that was found is kept until ClearContent, so later reloads do not load it again. A
// failed attempt leaves it null, and the next reload tries once more.
shared_ptr<MenuModifier> Menu::LoadSkinModifier(const SceneLoadContext& context) {
    if (m_Skin.IsEmpty()) return nullptr;
    if (m_Modifier) return m_Modifier;
    // A '$' skin names an object in the data sources; other skins are scene files whose root has
    // to be a MenuModifier.
    if (m_Skin[0] == '$') {
        DataSource* sources = context.Sources.get();
        try {
            shared_ptr<Referenced> object =
                sources ? sources->GetObject(m_Skin, static_cast<IServiceProvider*>(this),
                                             TypeOf<shared_ptr<BaseSGElement>>())
                        : nullptr;
            m_Modifier = dynamic_pointer_cast<MenuModifier>(object);
        } catch (...) {
            m_Modifier.reset();
        }
        return m_Modifier;
    }
    try {
        GuiScene scene = LoadSceneFile(m_Skin, context, true);
        if (shared_ptr<MenuModifier> modifier = dynamic_pointer_cast<MenuModifier>(scene.m_Root)) {
            m_Modifier = modifier;
            // Scripts of the skin file stay apart from the menu's own and serve as the fallback in
            // RunScript.
            m_SkinScripts = scene.m_Configurations;
        } else if (scene.m_Root) {
            TMLOG(LogWarning, "Menu::LoadSkinModifier: the root of ", m_Skin, " is no MenuModifier");
        }
    } catch (...) {
        // The modifier stays as it was.
    }
    return m_Modifier;
}

// The skin comes first, since ProcessLoadedScene merges it into the new record. The old components
// are set aside during the load, and a failed load puts them back and returns false with the old
// record still in place.
bool Menu::Reload(const SceneLoadContext& context) {
    // Raises the reload depth until the function returns on any path; IsReloading reads it.
    const ReloadScope scope(m_ReloadDepth);
    TMLOG(LogInfo, "Menu::Reload ", m_Source);
    m_Mirrored = (ApplicationLayoutFlags() & 1) != 0;
    LoadSkinModifier(context);

    std::list<shared_ptr<Component>> previous;
    SwapComponents(previous);

    GuiScene scene;
    try {
        PairDataSources sources(weak_ptr<DataSource>(static_cast<DataSource*>(this)), context.Sources);
        // The blanks are skipped only for the test; the lookup itself gets the whole source text.
        const TDesC8 source = SkipBlanks(m_Source);
        if (!source.IsEmpty() && source[0] == '$') {
            scene.m_Root = dynamic_pointer_cast<BaseSGElement>(
                sources.GetObject(m_Source, m_ServiceProvider.get(), TypeOf<shared_ptr<BaseSGElement>>()));
        } else {
            scene = LoadSceneFile(m_Source, context, false);
        }
    } catch (...) {
        // An exception leaves an empty scene, so it takes the same failure path as a source that
        // gives no root.
        scene = GuiScene();
    }

    if (!scene.m_Root) {
        TMLOG(LogInfo, "Error: Menu (", m_Source, ") can not be loaded.");
        SwapComponents(previous);
        return false;
    }
    // The old components go before the new scene is processed, so they are not alive beside their
    // replacements.
    previous.clear();
    ProcessLoadedScene(scene);
    WalkOverviewTargets(context);
    TMLOG(LogInfo, "Menu::Reload end");
    return true;
}

// Turns a loaded scene into the menu's content. The order matters: the record and its scripts
// first, then the walk that starts behaviours, the skin, the handlers, the focus and at last the
// sub-menus. Also called directly for sub-menus and for MenuCtrl pages, which have no source to
// load.
void Menu::ProcessLoadedScene(const GuiScene& scene) {
    if (shared_ptr<MenuInfo> record = dynamic_pointer_cast<MenuInfo>(scene.m_Root)) {
        m_MenuInfo = record;
    } else {
        // A root that is no record is wrapped in a new one, so the code after this can count on a
        // record.
        m_MenuInfo = make_shared<MenuInfo>();
        if (scene.m_Root) m_MenuInfo->AddChild(scene.m_Root);
    }
    // Set before the walk below, because a behaviour may run scripts as soon as it starts.
    m_Script->m_Owner = weak_ptr<BaseSGElement>(m_MenuInfo);
    for (const shared_ptr<scripts::Script>& script : scene.m_Configurations)
        scripts::MergeScript(script, m_MenuInfo->m_Scripts);

    std::vector<SubMenuEntry> entries;
    if (scene.m_Root) {
        MenuSceneProcessor processor(m_ServiceProvider.get(), entries);
        scene.m_Root->Accept(processor);
    }

    ApplyMenuModifier();

    if (m_MenuInfo) {
        m_Script->m_Owner = weak_ptr<BaseSGElement>(m_MenuInfo);
        MenuInfo& record = *m_MenuInfo;
        const std::pair<Functor*, const char*> handlers[] = {
            {&record.m_OnLeft, "OnLeft"},         {&record.m_OnRight, "OnRight"},
            {&record.m_OnTop, "OnTop"},           {&record.m_OnBottom, "OnBottom"},
            {&record.m_OnAfterLast, "OnAfterLast"}, {&record.m_OnBeforeFirst, "OnBeforeFirst"},
        };
        // A handler that is already set is kept, and only empty ones are filled from the script of
        // the same name: with m_OnLeft empty, the script "OnLeft" takes its place. This follows
        // the skin merge so that it sees the merged record.
        for (const auto& [handler, name] : handlers)
            if (!*handler) m_Script->GetScriptFunctor(record.m_Scripts, *handler, name);
    }

    InitFocus();
    CreateSubMenus(entries);

    if (m_MenuInfo && m_MenuInfo->m_MenuData.m_Provider)
        m_MenuInfo->m_MenuData.m_Provider->GetObject("Init", m_ServiceProvider.get(), TypeOf<shared_ptr<Menu>>());
}

// Gives each nested record a menu of its own and puts the record back in its slot. Records nested
// deeper are handled by the same path, as ProcessLoadedScene calls this function again for the
// sub-menu.
void Menu::CreateSubMenus(std::vector<SubMenuEntry>& entries) {
    for (SubMenuEntry& entry : entries) {
        shared_ptr<Menu> menu(new Menu(entry.record->m_Name));
        // Has to come before the nodes are initialized and processed, so that their lookups can
        // reach the parent's data and scripts.
        menu->SetParentMenu(weak_ptr<Menu>(this));
        NodeInitializer initializer(menu->m_ServiceProvider.get());
        entry.record->Accept(initializer);
        GuiScene scene;
        scene.m_Root = entry.record;
        menu->ProcessLoadedScene(scene);
        // From here on the sub-menu can receive a state saved under its name, as its content is
        // already complete.
        AddComponent(menu);
        for (shared_ptr<BaseSGElement>& child : entry.group->m_Children)
            if (child == entry.placeholder) child = entry.record;
        // Comes last, when the record is back in the scene, so the activation scripts work on the
        // final tree.
        menu->OnActivate();
    }
    entries.clear();
}

// Merges the skin into the record, then gives components the content the skin names for them. Only
// direct children registered so far can be found; the sub-menus of nested records are created
// after this step.
void Menu::ApplyMenuModifier() {
    if (!m_Modifier) return;
    if (m_MenuInfo) {
        m_MenuInfo->Merge(*m_Modifier);
    } else {
        m_MenuInfo = m_Modifier;
        m_Script->m_Owner = weak_ptr<BaseSGElement>(m_MenuInfo);
    }
    // Has to precede the loop, which reads the resolved contents.
    m_Modifier->ResolveContents();
    for (const MenuModifier::ComponentContent& content : m_Modifier->m_Contents) {
        if (shared_ptr<Component> child = FindChildComponent(content.m_Name))
            child->SetContentProvider(content.m_DataType, content.m_Provider, content.m_DataSourceId);
        else
            TMLOG(LogWarning, "Component not found: ", content.m_Name);
    }
}

// Links the script and the data chain to the parent's. For a menu C in B in A the lookups go
// through C, B and A and then wherever A's chain leads. With a null parent the existing links
// stay.
void Menu::SetParentMenu(const weak_ptr<Menu>& parent) {
    m_ParentMenu = parent;
    if (Menu* menu = m_ParentMenu.get()) {
        m_Script->m_Parent = weak_ptr<ScriptImpl>(menu->m_Script);
        // Replaces the former second link, so parent data given to the constructor is no longer
        // reached through it.
        m_DataChain.m_Second = weak_ptr<DataSource>(static_cast<DataSource*>(&menu->m_DataChain));
    }
}

// Looks at direct children only; among equal names the first registered wins.
shared_ptr<Component> Menu::FindChildComponent(const TDesC8& name) const {
    for (const shared_ptr<Component>& child : GetComponents())
        if (child->m_Name == name) return child;
    return nullptr;
}

// Searches the menu's own controls by the name of their frame, then the sub-menus depth first, so
// a control of this menu hides one of the same name further down.
shared_ptr<Focusable> Menu::FindControl(const TDesC8& name) const {
    if (m_Controls) {
        for (const auto* list : {&m_Controls->m_Buttons, &m_Controls->m_Edits, &m_Controls->m_CheckBoxes,
                                 &m_Controls->m_Sliders}) {
            for (const shared_ptr<Focusable>& control : *list) {
                const Frame* frame = nullptr;
                if (auto* button = dynamic_cast<Button*>(control.get()))
                    frame = button->GetFrame().get();
                else if (auto* edit = dynamic_cast<Edit*>(control.get()))
                    frame = edit->GetFrame().get();
                else if (auto* slider = dynamic_cast<Slider*>(control.get()))
                    frame = slider->GetFrame().get();
                // A control that is none of the three types above has no frame here and cannot
                // match.
                if (frame && frame->m_Name == name) return control;
            }
        }
    }
    for (const shared_ptr<Component>& child : GetComponents())
        if (const auto* menu = dynamic_cast<const Menu*>(child.get()))
            if (shared_ptr<Focusable> found = menu->FindControl(name)) return found;
    return nullptr;
}

// Has to be called before the components are added, since AddComponent takes the saved states out
// of the spore as they register.
void Menu::SetSpore(shared_ptr<ComponentsMenuSpore> spore) { m_PendingSpore = std::move(spore); }

// Only a plain "Menu" gets the default spore; a type with another name gets null here.
shared_ptr<MenuSpore> Menu::GetSpore() {
    if (GetTypeName() != TDesC8("Menu")) return nullptr;
    shared_ptr<DefaultMenuSpore> spore = make_shared<DefaultMenuSpore>(*this);
    SaveComponentsState(*spore);
    return shared_ptr<MenuSpore>(spore);
}

// Saves the states of the child components and where the focus was. With the focus on item 3 in
// the map of component "List", the spore ends with "List" and 3.
void Menu::SaveComponentsState(ComponentsMenuSpore& spore) {
    const shared_ptr<Focusable> focused = m_FocusState.GetFocused();
    // The maps write the index only when they hold the focusable.
    int32_t index = static_cast<int32_t>(spore.m_SelectedItem);
    for (const shared_ptr<Component>& child : GetComponents()) {
        Component::ComponentInfo info = child->SaveState();
        // A component without parameters has nothing to restore and is left out.
        if (!info.Parameters.empty()) {
            info.Name = child->m_Name;
            spore.m_Components.push_back(std::move(info));
        }
        // Once a component is chosen the name test stops further map lookups, so the index found
        // first is not overwritten.
        if (spore.m_SelectedComponent.IsEmpty() && child->m_FocusMap &&
            child->m_FocusMap->GetIndex(focused, index) >= 0)
            spore.m_SelectedComponent = child->m_Name;
    }
    // No component claimed the focus, so the index is looked up in the menu's own group. If that
    // does not hold it either, the index keeps its starting value.
    if (spore.m_SelectedComponent.IsEmpty())
        if (const shared_ptr<FocusGroup>& group = GetFocusGroup()) group->GetIndex(focused, index);
    spore.m_SelectedItem = static_cast<uint32_t>(index);
}

// Moves the script's variables into a new provider instead of copying them, which leaves the
// script's own set empty. Without a script or variables the provider comes back empty.
shared_ptr<data_provider::AbsoluteDataProvider> Menu::CreateInitialProvider() {
    shared_ptr<data_provider::AbsoluteDataProvider> provider = make_shared<data_provider::AbsoluteDataProvider>();
    if (m_Script && m_Script->m_Variables) std::swap(provider->m_Values, m_Script->m_Variables->m_Values);
    return provider;
}

}  // namespace mirel::tm
