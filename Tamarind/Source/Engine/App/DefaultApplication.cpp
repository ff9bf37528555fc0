/*
 * The application object ties the menu stack, renderer, caches, key repeater and active editable
 * together, and offers them to other code as services and as a data source. The constructor
 * registers it as service provider, and Initialize then supplies the remaining parts; many methods
 * do nothing while their part is null. Keys go to the repeater, and the OnRepeater methods pass
 * them on to the menu stack or the editable, while pointer input is first converted to logical
 * units. The running transition effect is shared state between this object and the stack, and menu
 * changes, key presses and mouse presses end it first.
 */
#include "Engine/App/DefaultApplication.h"

#include "Core/CyclicTimer.h"
#include "Core/Logger.h"
#include "DataProvider/SceneDataProvider.h"
#include "Engine/Controls/GuiEdit.h"
#include "Engine/Input/KeyRepeater.h"
#include "Engine/Menus/Menu.h"
#include "Engine/Menus/MenuInfo.h"
#include "Engine/Menus/MenuStack.h"
#include "Engine/Styles/StyleSheet.h"
#include "Engine/TextureCache/MaterialCache.h"
#include "Engine/TextureCache/TextureCache.h"
#include "Engine/Transitions/TransitionEffect.h"
#include "FIO/VFS.h"
#include "Graphics/Font.h"
#include "Graphics/IMaterialCache.h"
#include "Graphics/ITextureCache.h"
#include "Graphics/MaterialCore.h"
#include "Graphics/NativeConverter.h"
#include "Graphics/Renderer.h"
#include "Graphics/RendererContext.h"
#include "Graphics/Texture.h"
#include "SceneGraph/CloneController.h"
#include "SceneGraph/Group.h"
#include "Serialization/Serializator.h"
#include "Serialization/VariantSerializator.h"

namespace mirel::tm {

namespace {

// The text from its first non-blank character on.
TDesC8 SkipBlanks(const TDesC8& text) {
    // The length test comes first so that no character past the end is read. Text made up only of
    // blanks gives an empty result.
    int32_t i = 0;
    while (i < text.Length() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n')) ++i;
    return text.Mid(i);
}

}  // namespace

DefaultApplication::DefaultApplication(const shared_ptr<Renderer>& renderer, int32_t windowWidth,
                                       int32_t windowHeight, const shared_ptr<ITimerManager>& timerManager,
                                       const Resolution& resolution)
    : m_Resolution(resolution), m_Renderer(renderer), m_TimerManager(timerManager) {
    IServiceProvider* services = static_cast<IServiceProvider*>(this);
    SetApplicationServiceProvider(services);
    // The application owns the proxy, so the proxy refers back weakly; a counted reference would
    // form a cycle and keep both alive.
    m_PermanentProvider = shared_ptr<ServiceProviderProxy>(
        new ServiceProviderProxy(weak_ptr<IServiceProvider>(services, m_ServicesWeakSelf)));
    // Pairs the logical size with the window size in pixels. ToLogical later reads this record to
    // convert pointer positions.
    if (m_Renderer)
        m_Renderer->SetViewport(m_Resolution.LogicalSize.x, m_Resolution.LogicalSize.y, windowWidth, windowHeight);
}

DefaultApplication::~DefaultApplication() {
    // Ends the registration made in the constructor before any member is released.
    ClearApplicationServiceProvider();
    // The repeater's timers call back into this object: stopped first.
    m_KeyRepeater = nullptr;
    m_RunningEffect = nullptr;
}

void DefaultApplication::Initialize(const shared_ptr<IObjectsFactory>& objectsFactory,
                                    const shared_ptr<IMaterialCache>& materialCache,
                                    const shared_ptr<ITextureCache>& textureCache,
                                    const shared_ptr<IFontFactory>& fontFactory, const shared_ptr<MenuStack>& menuStack,
                                    const shared_ptr<FileSystem>& fileSystem,
                                    const shared_ptr<IVariantSerializator>& variantSerializator) {
    m_ObjectsFactory = objectsFactory;
    m_MaterialCache = materialCache;
    m_TextureCache = textureCache;
    m_FontFactory = fontFactory;
    m_MenuStack = menuStack;
    m_FileSystem = fileSystem;
    m_VariantSerializator = variantSerializator;
    // A repeated call keeps the existing calculator service, while the other parts are replaced
    // and the key repeater is built anew.
    if (!m_CalculatorService) CreateCalculatorService();
    if (m_MenuStack) {
        // The stack is held by this object, so its draw functors hold the application weakly to
        // avoid a reference cycle.
        const weak_ptr<DefaultApplication> self(this);
        m_MenuStack->SetBeforeDrawFunctor(MakeWeakMemberFunctor(self, &DefaultApplication::OnBeforeDraw));
        m_MenuStack->SetAfterDrawFunctor(MakeWeakMemberFunctor(self, &DefaultApplication::OnAfterDraw));
    }
    m_KeyRepeater =
        shared_ptr<KeyRepeater>(new KeyRepeater(static_cast<IKeyable*>(this), m_TimerManager, 500, 1500, 125));
}

void DefaultApplication::CreateCalculatorService() {
    m_CalculatorService = shared_ptr<CalculatorService>(new CalculatorService());
    // The back reference is weak because the application owns the service. It is set before the
    // built-ins are registered.
    m_CalculatorService->m_Services =
        weak_ptr<IServiceProvider>(static_cast<IServiceProvider*>(this), m_ServicesWeakSelf);
    m_CalculatorService->RegisterBuiltins();
}

void DefaultApplication::LoadControlsScene(const TDesC8& requested) {
    // `requested` may view the stored name itself: keep a copy before replacing it.
    const CStringA copy(requested);
    const TDesC8 name = copy;
    m_ControlsSceneName = copy;
    // The old scene goes first, so a missing file or an unresolved name leaves an empty scene and
    // not the previous one.
    m_ControlsScene = GuiScene();
    const TDesC8 trimmed = SkipBlanks(name);
    // A leading '$' marks a data-source path and not a file: "$css:panel" asks the style sheet for
    // its object "panel", and "$top_view" wraps the top menu.
    if (trimmed.Length() > 0 && trimmed[0] == '$') {
        shared_ptr<Referenced> object =
            GetObject(name, static_cast<IServiceProvider*>(this), TypeOf<shared_ptr<BaseSGElement>>());
        // An object that is not a scene element casts to null and leaves the root empty. The local
        // `object` keeps the element alive until m_Root has taken its own reference.
        m_ControlsScene.m_Root = shared_ptr<BaseSGElement>(dynamic_cast<BaseSGElement*>(object.get()));
        return;
    }
    if (m_FileSystem && m_FileSystem->Exists(name)) m_ControlsScene.Load(name, GetLoadContext(), false);
}

// ---- Menu operations ----

void DefaultApplication::RunMenu(const shared_ptr<Menu>& menu, const shared_ptr<TransitionEffectFactory>& factory) {
    // Ending the effect first means the stack does not begin a menu change with the earlier effect
    // still set. The other menu operations follow the same order.
    FinishTransitionEffect();
    if (m_MenuStack) m_MenuStack->RunMenu(menu, factory);
}

void DefaultApplication::PushMenu(const shared_ptr<Menu>& menu, const shared_ptr<TransitionEffectFactory>& factory) {
    FinishTransitionEffect();
    if (m_MenuStack) m_MenuStack->PushMenu(menu, factory);
}

void DefaultApplication::SwapMenu(const shared_ptr<Menu>& menu, const shared_ptr<TransitionEffectFactory>& factory) {
    FinishTransitionEffect();
    if (m_MenuStack) m_MenuStack->SwapMenu(menu, factory);
}

bool DefaultApplication::PushDialog(const shared_ptr<Menu>& menu, const shared_ptr<TransitionEffectFactory>& factory) {
    FinishTransitionEffect();
    // False also covers the case of no menu stack.
    return m_MenuStack && m_MenuStack->PushDialog(menu, factory);
}

void DefaultApplication::CloseTop() {
    FinishTransitionEffect();
    if (!m_MenuStack) return;
    // The event carries the variables the stack returns for the closed menu and fires only after
    // the stack's CloseTop has returned. A null result fires nothing.
    if (shared_ptr<SceneDataProvider> variables = m_MenuStack->CloseTop()) m_CloseTopEvent.Fire(std::move(variables));
}

void DefaultApplication::CloseAll() {
    FinishTransitionEffect();
    if (m_MenuStack) m_MenuStack->CloseAll();
}

void DefaultApplication::RunTransitionEffect(const shared_ptr<TransitionEffect>& effect) {
    // The current effect ends even when the new one turns out to be null.
    FinishTransitionEffect();
    if (!effect) {
        TMLOG(LogError, "TransitionEffect is null");
        return;
    }
    // The effect is recorded here and in the stack together; FinishTransitionEffect clears both,
    // so change them as a pair.
    m_RunningEffect = effect;
    if (m_MenuStack) m_MenuStack->SetCurrentEffect(effect);
}

// Callers need not check for a running effect, since without one this returns at once. The member
// is cleared before the stack is told, so a nested call from there also returns at once.
void DefaultApplication::FinishTransitionEffect() {
    if (!m_RunningEffect) return;
    m_RunningEffect = nullptr;
    if (m_MenuStack) m_MenuStack->SetCurrentEffect(nullptr);
}

GuiScene DefaultApplication::CloneControlsScene() {
    // With no root there are no nodes to copy, and the scene is returned as it is.
    if (!m_ControlsScene.m_Root) return m_ControlsScene;
    CloneController controller;
    GuiScene clone = m_ControlsScene.Clone(controller);
    if (clone.m_Root) {
        // The copied nodes are visited with this application as their service provider. The stored
        // scene is not visited and stays a template for further copies.
        NodeInitializer initializer(static_cast<IServiceProvider*>(this));
        clone.m_Root->Accept(initializer);
    }
    return clone;
}

shared_ptr<Menu> DefaultApplication::GetTopMenu() { return m_MenuStack ? m_MenuStack->GetTopMenu() : nullptr; }

shared_ptr<BaseSGElement> DefaultApplication::GetView(const TDesC8& name, IServiceProvider*) {
    // Only the part before the first colon is compared, so "$top_view" and "$top_view:x" give the
    // same view.
    const int32_t colon = name.FindChar(':');
    if (name.Left(colon < 0 ? name.Length() : colon) != TDesC8("$top_view")) return nullptr;
    const shared_ptr<Menu> top = GetTopMenu();
    const shared_ptr<MenuInfo> root = top ? top->GetMenuInfo() : nullptr;
    if (!root) return nullptr;
    // Each call makes a new group, but the menu's own MenuInfo goes into it uncopied, so changes
    // made through the view reach the live menu.
    shared_ptr<Group> view = Group::Create();
    view->m_Name = "~";
    view->AddChild(shared_ptr<BaseSGElement>(root));
    return view;
}

void DefaultApplication::Reload() {
    // The order matters: caches and sheets are emptied before LoadCss runs, and the menus reload
    // last so that they no longer meet the old sheets.
    ClearTextureCaches(false);
    m_CssSheet = nullptr;
    m_ControlsSheet = nullptr;
    LoadCss();
    if (m_MenuStack) m_MenuStack->Reload();
}

SceneLoadContext DefaultApplication::GetLoadContext() {
    // Filled from the current members on each call, so a context kept across another Initialize
    // would still name the earlier parts.
    SceneLoadContext context;
    context.Sources = weak_ptr<DataSource>(static_cast<DataSource*>(this));
    context.Files = m_FileSystem;
    context.Render = m_Renderer.get();
    context.Materials = m_MaterialCache;
    context.Factory = m_ObjectsFactory.get();
    context.Variants = m_VariantSerializator.get();
    context.Uniforms = static_cast<IUniformFactory*>(this);
    context.Services = static_cast<IServiceProvider*>(this);
    return context;
}

void DefaultApplication::ClearTextureCaches(bool unusedOnly) {
    // The containers are reached through the concrete classes. Another implementation behind the
    // interface casts to null and its entries are left alone.
    auto* materials = dynamic_cast<MaterialCache*>(m_MaterialCache.get());
    auto* textures = dynamic_cast<TextureCache*>(m_TextureCache.get());
    if (!unusedOnly) {
        // Only the cache's references go. Objects that are still held elsewhere live on, but the
        // cache no longer finds them.
        if (materials) materials->GetCores().clear();
        if (textures) textures->GetEntries().clear();
        return;
    }
    if (materials) {
        MaterialCache::Cores& cores = materials->GetCores();
        // A count of 1 means that the cache is the last owner. The step must use the iterator
        // returned by erase, since the erased one is no longer valid.
        for (auto it = cores.begin(); it != cores.end();)
            it = (!it->second || it->second->GetRefCount() == 1) ? cores.erase(it) : std::next(it);
    }
    // Runs after the materials, so a texture that was held only by an erased material can go in
    // the same pass.
    if (m_TextureCache) m_TextureCache->ReleaseUnused();
}

void DefaultApplication::SetHideMouseCursorFunctor(const Functor& functor) {
    // The first functor set wins; later calls are ignored.
    if (!m_HideCursor) m_HideCursor = functor;
}

void DefaultApplication::ResetOverview() {
    const shared_ptr<Menu> top = GetTopMenu();
    if (!top) return;
    // Loops over a copy, so a component that alters the menu's list from SetOverviewMode cannot
    // invalidate the iteration, and each component stays alive during its call.
    const std::list<shared_ptr<Component>> components = top->GetComponents();
    for (const shared_ptr<Component>& component : components)
        if (component) component->SetOverviewMode(OverviewRequest());
}

void DefaultApplication::Tick() {
    // A finished effect is dropped before drawing, so this frame already shows the menus without
    // it.
    if (m_RunningEffect && m_RunningEffect->IsFinished()) FinishTransitionEffect();
    Render();
}

void DefaultApplication::Render() {
    if (m_MenuStack) m_MenuStack->Draw();
}

void DefaultApplication::RestoreGraphics() {
    if (m_Renderer) {
        // The local reference keeps the context alive while the renderer has none. Taking the
        // context off and putting it back makes the renderer go through its setup for it again.
        const shared_ptr<IRendererContext> context = m_Renderer->GetRenderContext();
        m_Renderer->SetRenderContext(nullptr);
        m_Renderer->SetRenderContext(context);
    }
    if (auto* materials = dynamic_cast<MaterialCache*>(m_MaterialCache.get())) {
        // Cores are reloaded in place and not replaced, so whoever shares a core keeps using the
        // same object.
        if (const shared_ptr<Renderer>& renderer = materials->GetRenderer())
            for (auto& entry : materials->GetCores())
                if (entry.second) entry.second->Reload(*renderer);
    }
    if (m_TextureCache) m_TextureCache->ReinitAll();
}

// ---- Services ----

void* DefaultApplication::GetService(const TypeDesc* type) {
    // The result is an untyped pointer that the caller casts back to the type it asked for. The
    // cast to that exact base is therefore needed: with several base classes, a base's address can
    // differ from `this`. A new service must return precisely the pointer type it is compared
    // with.
    if (type == TypeOf<DataSource*>()) return static_cast<DataSource*>(this);
    if (type == TypeOf<IUniformFactory*>()) return static_cast<IUniformFactory*>(this);
    if (type == TypeOf<IFrameCounter*>()) return m_Renderer ? static_cast<IFrameCounter*>(m_Renderer.get()) : nullptr;
    if (type == TypeOf<Renderer*>()) return m_Renderer.get();
    if (type == TypeOf<ITextureCache*>()) return m_TextureCache.get();
    if (type == TypeOf<IMaterialCache*>()) return m_MaterialCache.get();
    if (type == TypeOf<ITimerManager*>()) return m_TimerManager.get();
    if (type == TypeOf<CalculatorService*>()) return m_CalculatorService.get();
    if (type == TypeOf<IGuiApplication*>()) return static_cast<IGuiApplication*>(this);
    if (type == TypeOf<IControlEnvironment*>()) return static_cast<IControlEnvironment*>(this);
    if (type == TypeOf<IPermanentServiceProvider*>())
        return static_cast<IPermanentServiceProvider*>(m_PermanentProvider.get());
    if (type == TypeOf<Resolution*>()) return &m_Resolution;
    return nullptr;
}

weak_ptr<IEditableEnvironment> DefaultApplication::ActivateEditable(const weak_ptr<IEditable>& editable) {
    // Only one editable is active at a time. The old one is told before the new one is stored, so
    // if it calls ReleaseEditable from Deactivate, it cannot clear its successor.
    if (IEditable* current = m_EditTarget.get()) current->Deactivate();
    m_EditTarget = editable;
    return weak_ptr<IEditableEnvironment>(static_cast<IEditableEnvironment*>(this));
}

void DefaultApplication::ReleaseEditable(IEditable* editable) {
    // A late release from an editable that is no longer current changes nothing.
    if (editable && m_EditTarget.get() == editable) m_EditTarget.reset();
}

variant DefaultApplication::CreateValue(int32_t type, const TDesC8& text) {
    // Type 0 with non-empty text is answered here with a texture; everything else goes to the base
    // factory. Text starting with '$' is a path to the texture's name, other text is the name
    // itself.
    if (type != 0 || text.Length() == 0) return DefaultUniformFactory::CreateValue(type, text);
    const TDesC8 trimmed = SkipBlanks(text);
    // The checked getter: an unknown '$' path throws.
    const CStringA name = trimmed.Length() > 0 && trimmed[0] == '$' ? DataSource::GetStringId(trimmed) : CStringA(text);
    if (!m_TextureCache) return variant();
    return variant(m_TextureCache->GetTexture(name));
}

// ---- Keys ----

EEventResult DefaultApplication::OnKeyDown(EKeyCode key) {
    // A key-down also counts as the first key press. Both results are stored before they are
    // combined, because calling inside the || would skip the press whenever the repeater had
    // handled the key-down.
    const EEventResult repeater = m_KeyRepeater ? m_KeyRepeater->OnKeyDown(key) : EventNotHandled;
    const EEventResult own = OnKeyPress(key);
    return repeater == EventHandled || own == EventHandled ? EventHandled : EventNotHandled;
}

EEventResult DefaultApplication::OnKeyPress(EKeyCode key) {
    return m_KeyRepeater ? m_KeyRepeater->OnKeyPress(key) : EventNotHandled;
}

EEventResult DefaultApplication::OnKeyUp(EKeyCode key) {
    return m_KeyRepeater ? m_KeyRepeater->OnKeyUp(key) : EventNotHandled;
}

EEventResult DefaultApplication::OnChar(char16_t character) {
    IEditable* target = m_EditTarget.get();
    if (!target) return EventNotHandled;
    // Text arrives one UTF-16 unit at a time, so a character outside the basic plane takes two
    // calls.
    const char16_t unit[1] = {character};
    target->InsertText(TDesCW(unit, 1));
    return EventHandled;
}

EEventResult DefaultApplication::OnLongTapStart() {
    return m_MenuStack ? m_MenuStack->OnLongTapStart() : EventNotHandled;
}

EEventResult DefaultApplication::OnLongTapEnd() { return m_MenuStack ? m_MenuStack->OnLongTapEnd() : EventNotHandled; }

void DefaultApplication::OnLongTapCancel() {
    if (m_MenuStack) m_MenuStack->OnLongTapCancel();
}

EEventResult DefaultApplication::OnRepeaterKeyUp(EKeyCode key) {
    return m_MenuStack ? m_MenuStack->OnKeyUp(key) : EventNotHandled;
}

EEventResult DefaultApplication::OnRepeaterKeyDown(EKeyCode key) {
    return m_MenuStack ? m_MenuStack->OnKeyDown(key) : EventNotHandled;
}

EEventResult DefaultApplication::OnRepeaterKeyPress(EKeyCode key) {
    // Key 8 goes to the active editable and then stops, without ending the transition effect. With
    // no editable it reaches the menu stack like other keys.
    if (key == EKeyCode(8)) {
        if (IEditable* target = m_EditTarget.get()) {
            target->KeyCommand(8);
            return EventHandled;
        }
    }
    if (!m_MenuStack) return EventNotHandled;
    FinishTransitionEffect();
    return m_MenuStack->OnKeyPress(key);
}

// ---- Pointer ----

TVec2<float> DefaultApplication::ToLogical(const TVec2<float>& point) const {
    if (!m_Renderer) return point;
    const Renderer::ViewportRecord viewport = m_Renderer->GetViewportRecord();
    TVec2<float> logical = point;
    // Scales by the ratio of logical to pixel size: with 1280 logical units across 1920 pixels, x
    // = 960 becomes 640. An axis without pixels keeps its value, which avoids a division by zero.
    if (viewport.PixelWidth > 0) logical.x = point.x * float(viewport.LogicalWidth) / float(viewport.PixelWidth);
    if (viewport.PixelHeight > 0) logical.y = point.y * float(viewport.LogicalHeight) / float(viewport.PixelHeight);
    return logical;
}

bool DefaultApplication::OnMouseDown(const TVec2<float>& point, int32_t button) {
    if (!m_MenuStack) return false;
    // A press ends the running effect before the stack sees it; moves and releases leave the
    // effect running.
    FinishTransitionEffect();
    return m_MenuStack->OnMouseDown(ToLogical(point), button);
}

bool DefaultApplication::OnMouseMove(const TVec2<float>& point, int32_t button) {
    return m_MenuStack && m_MenuStack->OnMouseMove(ToLogical(point), button);
}

bool DefaultApplication::OnMouseUp(const TVec2<float>& point, int32_t button) {
    if (m_MenuStack) m_MenuStack->OnMouseUp(ToLogical(point), button);
    return false;
}

}  // namespace mirel::tm
