#pragma once
// Stand-ins for menu tests: the running application behind the process-wide
// pointer. It records the menu-stack requests ("Push:", "Run:", "Swap:",
// "Dialog:" and the menu's source) and loads the menu during the call, as the
// menu stack does; its load context reads scene files from a scratch folder
// with the engine's factory, and its data source (a SceneValues) answers the
// application's names and records the functors scripts call.
//
//     MenuApplication app;
//     app.folder.Write("menu.xml", "<Scene><Menu/></Scene>");
//     shared_ptr<Menu> menu(new Menu("menu.xml"));
//     EXPECT_TRUE(menu->Push(nullptr));
//     EXPECT_EQ(app.requests, (std::vector<std::string>{"Push:menu.xml"}));
//
// Main thread only.

#include "Core/CyclicTimer.h"
#include "Core/Functor.h"
#include "Core/Referenced.h"
#include "Core/ServiceProvider.h"
#include "Core/String.h"
#include "DataProvider/DataSource.h"
#include "Engine/App/GuiApplication.h"
#include "Engine/App/ObjectFactory.h"
#include "Engine/App/Resolution.h"
#include "Engine/Menus/Menu.h"
#include "Engine/Scene/GuiScene.h"
#include "FIO/VFS.h"
#include "Graphics/Font.h"
#include "Graphics/IMaterialCache.h"
#include "Graphics/ITextureCache.h"
#include "Graphics/Renderer.h"
#include "Graphics/UniformFactory.h"
#include "SceneGraph/BaseSGElement.h"
#include "TestSupport/SceneLoadKit.h"
#include "TestSupport/ScratchFolder.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace mirel::tm {

class MenuApplication final : public IGuiApplication, public IServiceProvider {
public:
    // The application's permanent services: its data source.
    class Permanent final : public IPermanentServiceProvider {
    public:
        explicit Permanent(MenuApplication* application) : m_Application(application) {}
        void* GetService(const TypeDesc* type) override {
            if (m_Application->extraServices)
                if (void* service = m_Application->extraServices(type)) return service;
            if (type == TypeOf<ITimerManager*>()) return static_cast<ITimerManager*>(m_Application->timers.get());
            return type == TypeOf<DataSource*>() ? m_Application->GetService(type) : nullptr;
        }

    private:
        MenuApplication* m_Application;
    };

    MenuApplication() : factory(this), permanent(make_shared<Permanent>(this)) {
        AddRef();  // lives in automatic storage
        SetApplicationServiceProvider(this);
    }
    ~MenuApplication() override { ClearApplicationServiceProvider(); }

    void* GetService(const TypeDesc* type) override {
        if (extraServices)
            if (void* service = extraServices(type)) return service;
        if (type == TypeOf<IGuiApplication*>()) return static_cast<IGuiApplication*>(this);
        if (type == TypeOf<DataSource*>()) return static_cast<DataSource*>(values.get());
        if (type == TypeOf<IPermanentServiceProvider*>())
            return offerPermanent ? static_cast<IPermanentServiceProvider*>(permanent.get()) : nullptr;
        return nullptr;
    }

    void RunMenu(const shared_ptr<Menu>& menu, const shared_ptr<TransitionEffectFactory>&) override {
        Show("Run:", menu);
    }
    void PushMenu(const shared_ptr<Menu>& menu, const shared_ptr<TransitionEffectFactory>&) override {
        Show("Push:", menu);
    }
    void SwapMenu(const shared_ptr<Menu>& menu, const shared_ptr<TransitionEffectFactory>&) override {
        Show("Swap:", menu);
    }
    bool PushDialog(const shared_ptr<Menu>& menu, const shared_ptr<TransitionEffectFactory>&) override {
        return Show("Dialog:", menu);
    }
    void ApplyGlobalScript(const TDesC8& name) override {
        requests.push_back("Global:" + std::string(name.Ptr(), size_t(name.Length())));
    }
    SceneLoadContext GetLoadContext() override {
        SceneLoadContext context;
        context.Sources = weak_ptr<DataSource>(static_cast<DataSource*>(values.get()));
        context.Files = folder.Filter();
        context.Factory = &factory;
        context.Services = this;
        return context;
    }
    int32_t GetLayoutFlags() override { return layoutFlags; }
    Resolution& GetResolution() override { return resolution; }
    IUniformFactory& GetUniformFactory() override { return uniforms; }
    uintptr_t& GetWindowHandle() override { return windowHandle; }

    void CloseTop() override {
        ++closedTop;
        if (onCloseTop) onCloseTop();
    }
    void CloseAll() override {}
    int32_t GetVersion() override { return 0; }
    void RunTransitionEffect(const shared_ptr<TransitionEffect>&) override {}
    void FinishTransitionEffect() override {}
    void BeginBusy() override { ++busy; }
    void EndBusy() override { --busy; }
    shared_ptr<Menu> CreateMenu(const TDesC8&, const shared_ptr<SceneDataProvider>&) override { return nullptr; }
    GuiScene CloneControlsScene() override { return GuiScene(); }
    shared_ptr<Menu> GetTopMenu() override { return topMenu; }
    shared_ptr<Font> CreateFont(const TDesC8&) override { return nullptr; }
    shared_ptr<BaseSGElement> GetView(const TDesC8&, IServiceProvider*) override { return nullptr; }
    shared_ptr<Renderer> GetRenderer() override { return renderer; }
    shared_ptr<FileSystem> GetFileSystem() override { return nullptr; }
    shared_ptr<ITimerManager> GetTimerManager() override { return timers; }
    void Reload() override {}
    shared_ptr<IMaterialCache> GetMaterialCache() override { return nullptr; }
    shared_ptr<ITextureCache> GetTextureCache() override { return nullptr; }
    void ClearTextureCaches(bool) override {}
    void SaveSettings() override {
        if (onSaveSettings) onSaveSettings();
    }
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

    ScratchFolder folder;
    shared_ptr<SceneValues> values = make_shared<SceneValues>();
    EngineObjectsFactory factory;
    shared_ptr<Permanent> permanent;
    bool offerPermanent = true;
    // Offered to the menus' script engines when set; tests tick it.
    shared_ptr<CyclicTimerManager> timers;
    int32_t layoutFlags = 0;
    // The requests in order, each the operation and the menu's source.
    std::vector<std::string> requests;
    Resolution resolution;
    DefaultUniformFactory uniforms;
    uintptr_t windowHandle = 0;
    // Asked first for every service, the permanent ones too, when set.
    std::function<void*(const TypeDesc*)> extraServices;
    // Runs on SaveSettings when set.
    std::function<void()> onSaveSettings;
    // CloseTop calls so far.
    int32_t closedTop = 0;
    // Runs on CloseTop when set (a test drops its menus there, as the stack would).
    std::function<void()> onCloseTop;
    // The busy count (BeginBusy less EndBusy).
    int32_t busy = 0;
    // Answered by GetTopMenu; none unless a test sets one.
    shared_ptr<Menu> topMenu;
    // Answered by GetRenderer; none unless a test sets one.
    shared_ptr<Renderer> renderer;
    // With keepShown the menu of the last request stays held here, as a stack would hold it.
    bool keepShown = false;
    shared_ptr<Menu> lastShown;

private:
    bool Show(const char* what, const shared_ptr<Menu>& menu) {
        const TDesC8 source = menu->GetSource();
        requests.push_back(what + std::string(source.Ptr(), size_t(source.Length())));
        if (keepShown) lastShown = menu;
        return menu->Reload(GetLoadContext());
    }
};

}  // namespace mirel::tm
