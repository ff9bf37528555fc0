#pragma once
// tm::DefaultApplication: the framework's application object, base of the
// program's. Menus, controls and skin scripts reach through it the menu
// stack, renderer, caches, timers, calculator and input. While it lives the
// process-wide service pointer leads to it:
//
//     tm::shared_ptr<tm::DefaultApplication> app(new tm::DefaultApplication(renderer, 1280, 720, timers, resolution));
//     app->Initialize(factory, materials, textures, fonts, tm::shared_ptr<tm::MenuStack>(new tm::MenuStack), files,
//                     variants);
//     app->RunMenu(menu, nullptr);
//     app->Tick();   // once per loop turn
//
// Operations marked as hooks are trivial here; the program's application
// object replaces them. Main thread only.

#include "Core/CyclicTimer.h"
#include "Core/Functor.h"
#include "Core/Referenced.h"
#include "Core/ServiceProvider.h"
#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "DataProvider/CalculatorService.h"
#include "DataProvider/DataSource.h"
#include "DataProvider/Future.h"
#include "Engine/App/GuiApplication.h"
#include "Engine/App/Resolution.h"
#include "Engine/Input/Keys.h"
#include "Engine/Menus/MenuStack.h"
#include "Engine/Scene/GuiScene.h"
#include "FIO/VFS.h"
#include "Graphics/Font.h"
#include "Graphics/IMaterialCache.h"
#include "Graphics/ITextureCache.h"
#include "Graphics/Renderer.h"
#include "Graphics/UniformFactory.h"
#include "SceneGraph/Clickable.h"
#include "Serialization/VariantSerializator.h"

#include <cstdint>
#include <memory>

namespace mirel::tm {

class IObjectsFactory;
class KeyRepeater;
class StyleSheet;

class DefaultApplication : public IGuiApplication,
                           public IServiceProvider,
                           public DataSource,
                           public IControlEnvironment,
                           public IKeyable,
                           public IMouse,
                           public DefaultUniformFactory,
                           public IEditableEnvironment {
public:
    // Sets the process-wide service pointer, makes the permanent provider and
    // sets the renderer's viewport (logical size, then window size).
    DefaultApplication(const shared_ptr<Renderer>& renderer, int32_t windowWidth, int32_t windowHeight,
                       const shared_ptr<ITimerManager>& timerManager, const Resolution& resolution);
    // Clears the process-wide pointer first.
    ~DefaultApplication() override;
    DefaultApplication(const DefaultApplication&) = delete;
    DefaultApplication& operator=(const DefaultApplication&) = delete;

    // Weak pointers to the application share the data-source face's record.
    WeakSelfHolder& GetWeakSelfHolder() const { return DataSource::GetWeakSelfHolder(); }

    // Once, from the application object's constructor: stores the services,
    // makes the calculator when missing, the stack's draw functors and the
    // key repeater (500, 1500, 125 ms).
    void Initialize(const shared_ptr<IObjectsFactory>& objectsFactory, const shared_ptr<IMaterialCache>& materialCache,
                    const shared_ptr<ITextureCache>& textureCache, const shared_ptr<IFontFactory>& fontFactory,
                    const shared_ptr<MenuStack>& menuStack, const shared_ptr<FileSystem>& fileSystem,
                    const shared_ptr<IVariantSerializator>& variantSerializator);
    // A new service with empty tables and the built-in functions replaces any
    // stored before; it reaches the application through a weak pointer.
    void CreateCalculatorService();
    // '$' names come from the data-source face, other names are loaded when
    // the file exists; a missing file leaves the scene empty.
    void LoadControlsScene(const TDesC8& name);

    // ---- tm::IGuiApplication ----
    void RunMenu(const shared_ptr<Menu>& menu, const shared_ptr<TransitionEffectFactory>& factory) override;
    void PushMenu(const shared_ptr<Menu>& menu, const shared_ptr<TransitionEffectFactory>& factory) override;
    void SwapMenu(const shared_ptr<Menu>& menu, const shared_ptr<TransitionEffectFactory>& factory) override;
    bool PushDialog(const shared_ptr<Menu>& menu, const shared_ptr<TransitionEffectFactory>& factory) override;
    // A closed dialog's variables fire the "CloseTop" event.
    void CloseTop() override;
    void CloseAll() override;
    // Hook: 1.
    int32_t GetVersion() override { return 1; }
    // Finishes the running effect first; an empty effect is logged.
    void RunTransitionEffect(const shared_ptr<TransitionEffect>& effect) override;
    void FinishTransitionEffect() override;
    void BeginBusy() override { ++m_BusyCount; }
    void EndBusy() override { --m_BusyCount; }
    // A file name (made only when the file exists), or "Menu:" with the
    // source, skin and extra parts (the first two may be parenthesised); any
    // other prefix gives empty.
    shared_ptr<Menu> CreateMenu(const TDesC8& name, const shared_ptr<SceneDataProvider>& data) override;
    // Hook: empty here.
    void ApplyGlobalScript(const TDesC8&) override {}
    GuiScene CloneControlsScene() override;
    shared_ptr<Menu> GetTopMenu() override;
    // "key=value" parts joined by ':' ("name", "size", "flag",
    // "letter-spacing", "offset"; 's' before a size or offset scales it).
    shared_ptr<Font> CreateFont(const TDesC8& description) override;
    // "$top_view": a new group named "~" over the top menu's root; else empty.
    shared_ptr<BaseSGElement> GetView(const TDesC8& name, IServiceProvider* services) override;
    shared_ptr<Renderer> GetRenderer() override { return m_Renderer; }
    shared_ptr<FileSystem> GetFileSystem() override { return m_FileSystem; }
    shared_ptr<ITimerManager> GetTimerManager() override { return m_TimerManager; }
    // Caches cleared, style sheets released and rebuilt, menus reloaded.
    void Reload() override;
    Resolution& GetResolution() override { return m_Resolution; }
    SceneLoadContext GetLoadContext() override;
    IUniformFactory& GetUniformFactory() override { return *this; }
    shared_ptr<IMaterialCache> GetMaterialCache() override { return m_MaterialCache; }
    shared_ptr<ITextureCache> GetTextureCache() override { return m_TextureCache; }
    int32_t GetLayoutFlags() override { return m_LayoutFlags; }
    uintptr_t& GetWindowHandle() override { return m_WindowHandle; }
    void ClearTextureCaches(bool unusedOnly) override;
    void SaveSettings() override {}
    void ShowMessage(const TDesC8&) override {}
    void SetHideMouseCursorFunctor(const Functor& functor) override;
    void ResetOverview() override;
    void Tick() override;
    void OnBeforeDraw() override {}
    void Render() override;
    void OnAfterDraw() override {}
    void RestoreGraphics() override;
    void RunApp(const TDesC8&) override {}
    void LoadCss() override {}
    // The hook without effect.
    virtual void Unused(const TDesC8&) {}

    // ---- Menus by name: log the operation and the name at level 3, then
    // create the menu and ask it to run, push, swap or push as a dialog ----
    void ConstructAndRunMenu(const TDesC8& name, const shared_ptr<TransitionEffectFactory>& factory);
    void ConstructAndPushMenu(const TDesC8& name, const shared_ptr<TransitionEffectFactory>& factory);
    void ConstructAndSwapMenu(const TDesC8& name, const shared_ptr<TransitionEffectFactory>& factory);
    void ConstructAndPushDialog(const shared_ptr<SceneDataProvider>& provider, const TDesC8& name,
                                const shared_ptr<TransitionEffectFactory>& factory);

    // ---- tm::DataSource: the global names skins use ----
    // "$css", "$controls", "$top" (top menu's self provider), "$css:<item>", "$controls:<item>".
    shared_ptr<SceneDataProvider> GetItem(const TDesC8& name) override;
    // The built-in functors and the menu commands with their transition prefixes.
    Functor GetFunctor(const TDesC8& name) override;
    // "ShowDialog:" and a menu name: pushes it as a dialog over the argument.
    ProviderFunction GetFunction(const TDesC8& name) override;
    // "CloseTop" and "OnWindowStyleChanged".
    shared_ptr<Future> GetEvent(const TDesC8& name) override;
    // "$css:" and "$controls:" paths go to the sheets; other names make a
    // font (CreateFont) or an element (GetView) as the type asks.
    shared_ptr<Referenced> GetObject(const TDesC8& name, IServiceProvider* services, const TypeDesc* type) override;
    // "$css:" and "$controls:" paths go to the sheets; "$ScreenSizeX" and
    // "$ScreenSizeY" are the renderer's logical size.
    bool GetStringId(const TDesC8& name, CStringA& value) override;
    bool GetInt(const TDesC8& name, int32_t& value) override;
    bool GetReal(const TDesC8& name, float& value) override;
    bool GetVec2(const TDesC8& name, TVec2<float>& value) override;
    bool GetVec3(const TDesC8& name, TVec3<float>& value) override;
    bool GetRect(const TDesC8& name, TBox2D<int32_t>& value) override;
    bool GetMatrix(const TDesC8& name, TMatrix4<float>& value) override;
    bool GetColor(const TDesC8& name, Color& value) override;
    using DataSource::GetInt;
    using DataSource::GetReal;
    using DataSource::GetStringId;

    // ---- tm::IServiceProvider: the eleven services and the resolution, in order; else null ----
    void* GetService(const TypeDesc* type) override;

    // ---- tm::IControlEnvironment ----
    weak_ptr<IEditableEnvironment> ActivateEditable(const weak_ptr<IEditable>& editable) override;
    // ---- tm::IEditableEnvironment ----
    void ReleaseEditable(IEditable* editable) override;

    // ---- tm::IUniformFactory: textures (kind 0) from the texture cache ----
    variant CreateValue(int32_t type, const TDesC8& text) override;

    // ---- Keys ----
    // The repeater's, then this application's OnKeyPress; 1 when either handled it.
    EEventResult OnKeyDown(EKeyCode key) override;
    EEventResult OnKeyPress(EKeyCode key) override;
    EEventResult OnKeyUp(EKeyCode key) override;
    // One UTF-16 unit into the edit target.
    EEventResult OnChar(char16_t character) override;
    EEventResult OnLongTapStart() override;
    EEventResult OnLongTapEnd() override;
    void OnLongTapCancel() override;
    EEventResult OnRepeaterKeyUp(EKeyCode key) override;
    EEventResult OnRepeaterKeyDown(EKeyCode key) override;
    // Backspace to the edit target; otherwise the running effect ends and the stack gets it.
    EEventResult OnRepeaterKeyPress(EKeyCode key) override;
    void OnRepeatBegin() override {}
    void OnRepeatEnd() override {}

    // ---- Pointer: window pixels to logical units, then the menu stack ----
    bool OnMouseDown(const TVec2<float>& point, int32_t button) override;
    bool OnMouseMove(const TVec2<float>& point, int32_t button) override;
    // Always false.
    bool OnMouseUp(const TVec2<float>& point, int32_t button) override;

    // ---- State the host and tests read ----
    int32_t GetBusyCount() const { return m_BusyCount; }
    const shared_ptr<MenuStack>& GetMenuStack() const { return m_MenuStack; }
    const shared_ptr<TransitionEffect>& GetRunningEffect() const { return m_RunningEffect; }
    const shared_ptr<KeyRepeater>& GetKeyRepeater() const { return m_KeyRepeater; }
    const shared_ptr<CalculatorService>& GetCalculatorService() const { return m_CalculatorService; }
    const GuiScene& GetControlsScene() const { return m_ControlsScene; }
    const weak_ptr<IEditable>& GetEditTarget() const { return m_EditTarget; }
    const Functor& GetHideMouseCursorFunctor() const { return m_HideCursor; }
    EventsHolder& GetCloseTopEvent() { return m_CloseTopEvent; }
    EventsHolder& GetWindowStyleEvent() { return m_WindowStyleEvent; }
    void SetLayoutFlags(int32_t flags) { m_LayoutFlags = flags; }
    // The host's full-screen toggle ("ToggleWindowStyle").
    Functor m_ToggleStyle;

protected:
    Resolution m_Resolution;
    GuiScene m_ControlsScene;
    uintptr_t m_WindowHandle = 0;
    EventsHolder m_CloseTopEvent;
    EventsHolder m_WindowStyleEvent;
    shared_ptr<Renderer> m_Renderer;
    shared_ptr<StyleSheet> m_CssSheet;
    shared_ptr<StyleSheet> m_ControlsSheet;
    shared_ptr<IVariantSerializator> m_VariantSerializator;
    shared_ptr<ITimerManager> m_TimerManager;
    shared_ptr<FileSystem> m_FileSystem;
    shared_ptr<IObjectsFactory> m_ObjectsFactory;
    shared_ptr<IMaterialCache> m_MaterialCache;
    shared_ptr<ITextureCache> m_TextureCache;
    shared_ptr<IFontFactory> m_FontFactory;
    shared_ptr<MenuStack> m_MenuStack;
    shared_ptr<TransitionEffect> m_RunningEffect;
    shared_ptr<CalculatorService> m_CalculatorService;
    shared_ptr<ServiceProviderProxy> m_PermanentProvider;
    CStringA m_ControlsSceneName;
    weak_ptr<IEditable> m_EditTarget;
    shared_ptr<KeyRepeater> m_KeyRepeater;
    Functor m_HideCursor;
    int32_t m_BusyCount = 0;
    int32_t m_LayoutFlags = 0;

private:
    // Window pixels to logical units (the renderer's viewport values).
    TVec2<float> ToLogical(const TVec2<float>& point) const;
    // The style sheet a "$css" or "$controls" head names, else null.
    StyleSheet* SheetOf(const TDesC8& head) const;
    // "RunMenu:", "PushMenu:", "SwapMenu:" or "ShowDialog:" and a name; else empty.
    Functor MenuFunctor(const TDesC8& text, const shared_ptr<TransitionEffectFactory>& factory);

    mutable WeakSelfHolder m_ServicesWeakSelf;  // the service-provider face's own record
};
TM_TYPE_NAME("class tm::DefaultApplication", DefaultApplication)

}  // namespace mirel::tm
