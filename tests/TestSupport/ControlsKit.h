#pragma once
// Stand-ins for controls tests: the running application behind the
// process-wide pointer (layout flags, a control face that counts presses and
// keeps one edit target, a data source that records the functors scripts
// call) and a menu's focus face that records the focusables it was asked to
// focus.
//
//     ControlsApplication app;      // installs itself; app.layoutFlags = 1 mirrors
//     auto services = make_shared<ControlsServices>(&app);
//     shared_ptr<Button> button = Button::Create(&app, weak_ptr<IFocusEnvironment>(&focus), services, frame);
//     EXPECT_EQ(app.source.calls, (std::vector<std::string>{"clicked"}));
//
// Main thread only.

#include "Core/CyclicTimer.h"
#include "Core/Functor.h"
#include "Core/Referenced.h"
#include "Core/ServiceProvider.h"
#include "Core/String.h"
#include "DataProvider/DataSource.h"
#include "Engine/App/GuiApplication.h"
#include "Engine/App/Resolution.h"
#include "Engine/Controls/GuiEdit.h"
#include "Engine/Input/FocusMap.h"
#include "Engine/Input/FocusState.h"
#include "Engine/Menus/Menu.h"
#include "Engine/Scene/GuiScene.h"
#include "FIO/VFS.h"
#include "Graphics/Font.h"
#include "Graphics/IMaterialCache.h"
#include "Graphics/ITextureCache.h"
#include "Graphics/Renderer.h"
#include "Graphics/UniformFactory.h"
#include "SceneGraph/FrameCounter.h"

#include <cstdint>
#include <string>
#include <vector>

namespace mirel::tm {

// Records every functor name a script calls, in order, into `calls`.
class RecordingSource final : public DataSource {
public:
    using DataSource::GetFunctor;
    Functor GetFunctor(const TDesC8& name) override {
        std::string key(name.Ptr(), size_t(name.Length()));
        std::vector<std::string>* log = &calls;
        return MakeStaticFunctor([log, key] { log->push_back(key); });
    }
    std::vector<std::string> calls;
};

class ControlsApplication final : public IGuiApplication,
                                  public IServiceProvider,
                                  public IControlEnvironment,
                                  public IEditableEnvironment {
public:
    ControlsApplication() {
        AddRef();  // lives in automatic storage
        SetApplicationServiceProvider(this);
    }
    ~ControlsApplication() override { ClearApplicationServiceProvider(); }

    void* GetService(const TypeDesc* type) override {
        if (type == TypeOf<IGuiApplication*>()) return static_cast<IGuiApplication*>(this);
        if (type == TypeOf<IControlEnvironment*>()) return static_cast<IControlEnvironment*>(this);
        if (type == TypeOf<DataSource*>()) return static_cast<DataSource*>(&source);
        return nullptr;
    }
    void ClickFeedback() override {
        ++presses;
        source.calls.push_back("<pressed>");
    }
    // One edit target at a time, as the application keeps it.
    weak_ptr<IEditableEnvironment> ActivateEditable(const weak_ptr<IEditable>& editable) override {
        if (IEditable* current = editTarget.get()) current->Deactivate();
        editTarget = editable;
        return weak_ptr<IEditableEnvironment>(static_cast<IEditableEnvironment*>(this));
    }
    void ReleaseEditable(IEditable* editable) override {
        if (editTarget.get() == editable) editTarget.reset();
    }
    void OnCaretMoved(IEditable*) override { ++caretMoves; }
    using IControlEnvironment::GetWeakSelfHolder;

    void RunMenu(const shared_ptr<Menu>&, const shared_ptr<TransitionEffectFactory>&) override {}
    void PushMenu(const shared_ptr<Menu>&, const shared_ptr<TransitionEffectFactory>&) override {}
    void SwapMenu(const shared_ptr<Menu>&, const shared_ptr<TransitionEffectFactory>&) override {}
    bool PushDialog(const shared_ptr<Menu>&, const shared_ptr<TransitionEffectFactory>&) override { return false; }
    void CloseTop() override {}
    void CloseAll() override {}
    int32_t GetVersion() override { return 0; }
    void RunTransitionEffect(const shared_ptr<TransitionEffect>&) override {}
    void FinishTransitionEffect() override {}
    void BeginBusy() override {}
    void EndBusy() override {}
    shared_ptr<Menu> CreateMenu(const TDesC8&, const shared_ptr<SceneDataProvider>&) override { return nullptr; }
    void ApplyGlobalScript(const TDesC8&) override {}
    GuiScene CloneControlsScene() override { return GuiScene(); }
    shared_ptr<Menu> GetTopMenu() override { return nullptr; }
    shared_ptr<Font> CreateFont(const TDesC8&) override { return nullptr; }
    shared_ptr<BaseSGElement> GetView(const TDesC8&, IServiceProvider*) override { return nullptr; }
    shared_ptr<Renderer> GetRenderer() override { return nullptr; }
    shared_ptr<FileSystem> GetFileSystem() override { return nullptr; }
    shared_ptr<ITimerManager> GetTimerManager() override { return nullptr; }
    void Reload() override {}
    Resolution& GetResolution() override { return resolution; }
    SceneLoadContext GetLoadContext() override { return loadContext; }
    IUniformFactory& GetUniformFactory() override { return uniforms; }
    shared_ptr<IMaterialCache> GetMaterialCache() override { return nullptr; }
    shared_ptr<ITextureCache> GetTextureCache() override { return nullptr; }
    int32_t GetLayoutFlags() override { return layoutFlags; }
    uintptr_t& GetWindowHandle() override { return windowHandle; }
    void ClearTextureCaches(bool) override {}
    void SaveSettings() override {}
    void ShowMessage(const TDesC8&) override {}
    void SetHideMouseCursorFunctor(const Functor&) override {}
    void ResetOverview() override {}
    void Tick() override {}
    void OnBeforeDraw() override {}
    void Render() override {}
    void OnAfterDraw() override {}
    void RestoreGraphics() override {}
    void RunApp(const TDesC8&) override {}
    void LoadCss() override {}

    int32_t layoutFlags = 0;
    int presses = 0;
    weak_ptr<IEditable> editTarget;
    int caretMoves = 0;
    RecordingSource source;
    Resolution resolution;
    DefaultUniformFactory uniforms;
    uintptr_t windowHandle = 0;
    // Answered by GetLoadContext; empty unless a test fills it.
    SceneLoadContext loadContext;
};

// The services a control is made with: the application's data source, and
// the timer manager and frame counter when set.
class ControlsServices final : public IPermanentServiceProvider {
public:
    explicit ControlsServices(ControlsApplication* application) : m_Application(application) {}
    void* GetService(const TypeDesc* type) override {
        if (type == TypeOf<ITimerManager*>()) return timers;
        if (type == TypeOf<IFrameCounter*>()) return frameCounter;
        return type == TypeOf<DataSource*>() ? m_Application->GetService(type) : nullptr;
    }

    ITimerManager* timers = nullptr;       // not owned
    IFrameCounter* frameCounter = nullptr;  // not owned

private:
    ControlsApplication* m_Application;
};

// A menu's focus face: records each focusable asked to take the focus.
class RecordingFocus final : public IFocusEnvironment {
public:
    void ResetFocus(const shared_ptr<Focusable>& focusable) override {
        resets.push_back(focusable.get());
        if (log) log->push_back("<focus>");
    }
    void SetFocus(const shared_ptr<Focusable>& focusable) override { focused = focusable; }
    shared_ptr<Focusable> GetFocused() override { return focused; }
    void ClearFocus() override { focused = nullptr; }

    std::vector<Focusable*> resets;
    shared_ptr<Focusable> focused;
    std::vector<std::string>* log = nullptr;  // "<focus>" on each reset when set
};

}  // namespace mirel::tm
