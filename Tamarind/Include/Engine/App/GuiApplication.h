#pragma once
// The application as the framework sees it: tm::IGuiApplication (menus,
// transitions, the busy count, renderer, caches, timers, per-frame Tick and
// Render), the faces controls use (tm::IControlEnvironment,
// tm::IEditableEnvironment), and the process-wide pointer to the running
// application's services, through which any part finds it:
//
//     tm::IServiceProvider* services = tm::GetApplicationServiceProvider();
//     auto* app = tm::FindService<tm::IGuiApplication>(services);
//     if (app) app->CloseTop();
//
// Main thread only.

#include "Core/Functor.h"
#include "Core/Referenced.h"
#include "Core/ServiceProvider.h"
#include "Core/String.h"
#include "Core/TypeDesc.h"

#include <cstdint>

namespace mirel::tm {

class BaseSGElement;
class FileSystem;
class Font;
class GuiScene;
class IEditable;
class IEditableEnvironment;
class IMaterialCache;
class ITextureCache;
class ITimerManager;
class IUniformFactory;
class Menu;
class Renderer;
class SceneDataProvider;
class TransitionEffect;
class TransitionEffectFactory;
struct Resolution;
struct SceneLoadContext;

class IGuiApplication : public Referenced {
public:
    // Menu operations: each finishes a running transition effect first.
    virtual void RunMenu(const shared_ptr<Menu>& menu, const shared_ptr<TransitionEffectFactory>& factory) = 0;
    virtual void PushMenu(const shared_ptr<Menu>& menu, const shared_ptr<TransitionEffectFactory>& factory) = 0;
    virtual void SwapMenu(const shared_ptr<Menu>& menu, const shared_ptr<TransitionEffectFactory>& factory) = 0;
    // False when the dialog could not be loaded.
    virtual bool PushDialog(const shared_ptr<Menu>& menu, const shared_ptr<TransitionEffectFactory>& factory) = 0;
    virtual void CloseTop() = 0;
    virtual void CloseAll() = 0;
    // Stored with a saved menu stack.
    virtual int32_t GetVersion() = 0;
    virtual void RunTransitionEffect(const shared_ptr<TransitionEffect>& effect) = 0;
    virtual void FinishTransitionEffect() = 0;
    // Transition effects inside controls; while the count is not 0 the main
    // loop delivers no finished network requests.
    virtual void BeginBusy() = 0;
    virtual void EndBusy() = 0;
    // A menu by name, or empty.
    virtual shared_ptr<Menu> CreateMenu(const TDesC8& name, const shared_ptr<SceneDataProvider>& data) = 0;
    // Menus call it for script names that begin with '$'.
    virtual void ApplyGlobalScript(const TDesC8& name) = 0;
    // A copy of the shared controls scene, node-initialised; no root when the
    // application has none.
    virtual GuiScene CloneControlsScene() = 0;
    virtual shared_ptr<Menu> GetTopMenu() = 0;
    virtual shared_ptr<Font> CreateFont(const TDesC8& description) = 0;
    // A named view element ("$top_view"); services are passed through.
    virtual shared_ptr<BaseSGElement> GetView(const TDesC8& name, IServiceProvider* services) = 0;
    virtual shared_ptr<Renderer> GetRenderer() = 0;
    virtual shared_ptr<FileSystem> GetFileSystem() = 0;
    virtual shared_ptr<ITimerManager> GetTimerManager() = 0;
    virtual void Reload() = 0;
    virtual Resolution& GetResolution() = 0;
    // The record handed to every scene and menu load.
    virtual SceneLoadContext GetLoadContext() = 0;
    virtual IUniformFactory& GetUniformFactory() = 0;
    virtual shared_ptr<IMaterialCache> GetMaterialCache() = 0;
    virtual shared_ptr<ITextureCache> GetTextureCache() = 0;
    // Bit 0: mirrored for right-to-left languages; bit 1: the pointer is in use.
    virtual int32_t GetLayoutFlags() = 0;
    // The host's render window; 0 until the host stores it.
    virtual uintptr_t& GetWindowHandle() = 0;
    virtual void ClearTextureCaches(bool unusedOnly) = 0;
    virtual void SaveSettings() = 0;
    virtual void ShowMessage(const TDesC8& text) = 0;
    // Only the first functor registered is kept.
    virtual void SetHideMouseCursorFunctor(const Functor& functor) = 0;
    virtual void ResetOverview() = 0;
    // Once per loop turn: ends a finished transition effect, then Render.
    virtual void Tick() = 0;
    virtual void OnBeforeDraw() = 0;
    virtual void Render() = 0;
    virtual void OnAfterDraw() = 0;
    // After the rendering context was lost and made again.
    virtual void RestoreGraphics() = 0;
    virtual void RunApp(const TDesC8& name) = 0;
    virtual void LoadCss() = 0;
};
// Service key: TypeOf<IGuiApplication*>().
TM_TYPE_NAME("class tm::IGuiApplication", IGuiApplication)

// The application face that controls reach: presses are told to it, and one
// edit at a time receives typed text.
class IControlEnvironment {
public:
    virtual ~IControlEnvironment() = default;
    WeakSelfHolder& GetWeakSelfHolder() const { return m_WeakSelf; }

    // A control was pressed: the application gives click feedback; nothing by default.
    virtual void ClickFeedback() {}
    // Deactivates the current edit target (if it lives), makes editable the
    // target, and answers the face through which it later lets go.
    virtual weak_ptr<IEditableEnvironment> ActivateEditable(const weak_ptr<IEditable>& editable) = 0;

private:
    mutable WeakSelfHolder m_WeakSelf;
};
// Service key: TypeOf<IControlEnvironment*>().
TM_TYPE_NAME("class tm::IControlEnvironment", IControlEnvironment)

class IEditableEnvironment {
public:
    virtual ~IEditableEnvironment() = default;
    WeakSelfHolder& GetWeakSelfHolder() const { return m_WeakSelf; }

    // Empties the edit target when it is editable.
    virtual void ReleaseEditable(IEditable* editable) = 0;
    // The editable's caret moved under the pointer; nothing by default.
    virtual void OnCaretMoved(IEditable*) {}

private:
    mutable WeakSelfHolder m_WeakSelf;
};

// The process-wide pointer to the running application's services: set while
// the application lives (tests set a stand-in), null otherwise. Not owned.
void SetApplicationServiceProvider(IServiceProvider* services);
void ClearApplicationServiceProvider();
IServiceProvider* GetApplicationServiceProvider();

}  // namespace mirel::tm
