// The application object's per-frame work, service lookup, uniform values,
// named views, reload, style loading and settings save.
#include "Core/DispatchQueue.h"
#include "Core/Logger.h"
#include "Core/Tick.h"
#include "Core/Worker.h"
#include "DataProvider/ElementsArray.h"
#include "Engine/App/ScreenLayer.h"
#include "Engine/Menus/Menu.h"
#include "Engine/Menus/MenuInfo.h"
#include "Engine/Menus/MenuStack.h"
#include "Engine/Menus/OverviewRecords.h"
#include "Engine/Styles/StyleSheet.h"
#include "Engine/Styles/StyleSheetConfig.h"
#include "Engine/Transitions/TransitionEffect.h"
#include "Graphics/IMaterialCache.h"
#include "Graphics/ITextureCache.h"
#include "Graphics/Predrawer.h"
#include "Graphics/RenderTarget.h"
#include "Graphics/Renderer.h"
#include "Graphics/RichText.h"
#include "Graphics/Texture.h"
#include "ORB_ZEMO/ApplicationVariables.h"
#include "ORB_ZEMO/Caches/VideoCache.h"
#include "ORB_ZEMO/Controls/BrowserSiteTiles.h"
#include "ORB_ZEMO/Controls/NotificationPane.h"
#include "ORB_ZEMO/Controls/RegularTexture.h"
#include "ORB_ZEMO/Player/AnalyticsDispatcher.h"
#include "ORB_ZEMO/Player/Background.h"
#include "ORB_ZEMO/Settings/LanguagesService.h"
#include "ORB_ZEMO/Settings/ZEMOSettings.h"
#include "ORB_ZEMO/ZEMO.h"
#include "Periphery/HttpOptions.h"
#include "Periphery/NetworkManager.h"
#include "Periphery/PersistentScheduleManager.h"
#include "Periphery/PlatformActions.h"
#include "Periphery/TimeZoneService.h"
#include "Periphery/UpdateService.h"
#include "Protocols/Absolute/AbsoluteEpgService.h"
#include "Protocols/Halden/HaldenService.h"
#include "Protocols/Model/ZEMOModel.h"
#include "Protocols/WebContentCache.h"
#include "SceneGraph/Group.h"
#include "Video/AudioService.h"
#include "Video/BrowserService.h"
#include "Video/MediaPlayer.h"

namespace mirel::zemo {

namespace {

// Splits at the first ':'; without one the head is the whole name.
void SplitName(const tm::TDesC8& name, tm::TDesC8& head, tm::TDesC8& tail) {
    // Both parts are views into the name, so its text must outlive them. Later colons stay in the
    // tail: "a:b:c" gives "a" and "b:c". "a" and "a:" both give an empty tail, so callers can't
    // tell them apart.
    const int32_t colon = name.FindChar(':');
    head = colon < 0 ? name : name.Left(colon);
    tail = colon < 0 ? tm::TDesC8() : name.Mid(colon + 1);
}

}  // namespace

// ---- Transitions and messages ----

void ZEMO::RunTransitionEffect(const tm::shared_ptr<tm::TransitionEffect>& effect) {
    // An empty effect never runs, so nothing would end the hold.
    if (effect && m_VideoCache) m_VideoCache->Hold();
    // The framework may first finish an earlier effect, which ends that one's hold. The new hold
    // is already taken by then, so the two overlap and leave no gap between the effects.
    tm::DefaultApplication::RunTransitionEffect(effect);
}

// Called from Tick once the effect reports its end, and by the framework itself, so it must cope
// with being called at any time.
void ZEMO::FinishTransitionEffect() {
    // The framework also calls this with no effect running (before every menu
    // operation and every new effect): only a running effect ends a hold.
    const bool running = bool(m_RunningEffect);
    tm::DefaultApplication::FinishTransitionEffect();
    if (running && m_VideoCache) m_VideoCache->EndHold();
    if (m_Renderer) {
        // Sets the viewport again from the renderer's own record, with unchanged sizes, whether or
        // not an effect was running.
        const tm::Renderer::ViewportRecord viewport = m_Renderer->GetViewportRecord();
        m_Renderer->SetViewport(viewport.LogicalWidth, viewport.LogicalHeight, viewport.PixelWidth,
                                viewport.PixelHeight);
    }
}

// Without a pane the message is dropped.
void ZEMO::ShowMessage(const tm::TDesC8& text) {
    if (m_NotificationPane) m_NotificationPane->ShowMessage(1, text, NotificationPane::kDefaultDisplayTime);
}

// ---- Per frame ----

void ZEMO::Tick() {
    // With no top menu the service gets OnIdle on every second tick: the count goes 1, 2, call,
    // back to 0. A single tick without a menu, as between two menus, isn't enough, because a tick
    // with a menu sets the count back to 0.
    if (m_MenuStack && m_MenuStack->GetTopMenu()) {
        m_IdleTicks = 0;
    } else if (++m_IdleTicks == 2) {
        m_IdleTicks = 0;
        if (m_Service) m_Service->OnIdle();
    }
    if (m_Service) m_Service->OnTick();
    // Comes before the drawing, so the frame below is already drawn without the finished effect.
    if (m_RunningEffect && m_RunningEffect->IsFinished()) FinishTransitionEffect();
    Render();
    // Every tick, not only after drawn frames: worker results must not stall on a still screen.
    tm::DispatchQueue::GetCurrent()->Process();
    if (m_Schedule) m_Schedule->FireCallbacks();
    // Comes last, so the state it gets includes what the callbacks and worker results of this tick
    // have changed.
    m_MemoryTrim.Tick(MemoryState(), tm::GetTickCount());
}

// Folds three facts into one number to be compared, not read back. Without a menu, playback alone
// gives 1, a transition alone 31 and both 32. The menu's address serves as identity and isn't
// followed; overflow just wraps, as the type is unsigned.
uint64_t ZEMO::MemoryState() {
    // What holds most of the memory: the top menu, a running transition (it
    // frees the menu it leaves at its end) and a playback.
    uint64_t state = uint64_t(reinterpret_cast<uintptr_t>(GetTopMenu().get()));
    state = state * 31 + (m_RunningEffect ? 1 : 0);
    state = state * 31 + (m_MediaPlayer && m_MediaPlayer->IsPlaying() ? 1 : 0);
    return state;
}

// Opens the background's part of a frame; OnAfterDraw closes it by setting m_Drawing back to 0, so
// the two must be called as a pair.
void ZEMO::OnBeforeDraw() {
    if (!m_BackgroundManager) return;
    BackgroundManager::Impl& background = *m_BackgroundManager->GetImpl();
    background.m_Drawing = 1;
    // Comes before the style refresh, so that the pre-draw below already includes the attached
    // video.
    background.AttachPlayingVideo();
    // A style change moves the scene: it is pre-drawn for this frame.
    if (background.RefreshStyle() && background.GetRoot())
        tm::PredrawElement(*background.GetRoot(), m_Renderer ? m_Renderer->GetFrame() : 0);
}

void ZEMO::Render() {
    if (m_MenuStack) m_MenuStack->Draw();
}

void ZEMO::OnAfterDraw() {
    if (m_BackgroundManager) {
        m_BackgroundManager->GetImpl()->m_Drawing = 0;
        // The active controller counts for one frame, so the pointer isn't carried over into the
        // next.
        m_BackgroundManager->GetImpl()->m_ActiveController = nullptr;
    }
    for (tm::IScreenLayer* layer : ScreenLayers()) layer->Render();
    // The regular texture is made by CreateValue at the first request for it; until then this step
    // costs nothing. From then on its target is drawn again after each frame.
    if (m_RegularTexture && m_Renderer) {
        if (auto* target = dynamic_cast<tm::RenderTarget*>(m_RegularTexture->GetRoot().get()))
            tm::RenderToTexture(*m_Renderer, *target);
    }
}

// Collects the layers anew at each call, in plug-in order, which is also the order they are
// rendered and laid out in. The pointers are raw and belong to the plug-ins, so use the list at
// once and don't store it.
std::vector<tm::IScreenLayer*> ZEMO::ScreenLayers() {
    std::vector<tm::IScreenLayer*> layers;
    for (const tm::shared_ptr<tm::ITmPlugin>& plugin : m_Plugins)
        if (auto* layer = tm::FindService<tm::IScreenLayer>(plugin.get()))
            layers.push_back(layer);
    return layers;
}

// The logical size passed in goes to the renderer alone; the background and the plug-in layers are
// laid out by m_Resolution. A caller that changes the logical size must update m_Resolution before
// this call.
void ZEMO::UpdateViewport(int32_t logicalWidth, int32_t logicalHeight, int32_t viewportWidth,
                          int32_t viewportHeight) {
    m_ViewportWidth = viewportWidth;
    m_ViewportHeight = viewportHeight;
    if (m_Renderer) m_Renderer->SetViewport(logicalWidth, logicalHeight, viewportWidth, viewportHeight);
    if (m_BackgroundManager) m_BackgroundManager->Layout(m_Resolution.LogicalSize.x, m_Resolution.LogicalSize.y);
    for (tm::IScreenLayer* layer : ScreenLayers()) layer->Layout(m_Resolution.LogicalSize.x, m_Resolution.LogicalSize.y);
}

// ---- Services ----

void* ZEMO::GetService(const tm::TypeDesc* type) {
    // Plug-ins are asked first and can replace any service below, even the application itself.
    // Code in this class that looks up a service through itself may therefore get a plug-in's
    // object instead of the member.
    for (const tm::shared_ptr<tm::ITmPlugin>& plugin : m_Plugins)
        if (void* service = plugin->GetService(type)) return service;
    if (type == tm::TypeOf<ZEMO*>()) return this;
    // The result travels as void*, so it must already point to the exact type asked for. An object
    // with several bases has a different address for each, and without the cast the caller would
    // use the wrong one.
    if (type == tm::TypeOf<tm::IGuiApplication*>()) return static_cast<tm::IGuiApplication*>(this);
    if (type == tm::TypeOf<tm::NetworkManager*>()) return m_Context.NetworkManager.get();
    if (type == tm::TypeOf<tm::audio::IAudioService*>())
        return m_Audio ? static_cast<tm::audio::IAudioService*>(m_Audio.get()) : nullptr;
    if (type == tm::TypeOf<tm::RichTextProvider*>()) return m_RichText.get();
    if (type == tm::TypeOf<tm::update::UpdateService*>()) return m_UpdateService.get();
    if (type == tm::TypeOf<LanguagesService*>()) return m_Languages.get();
    if (type == tm::TypeOf<ApplicationVariables*>()) return m_ApplicationVariables.get();
    if (type == tm::TypeOf<tm::IMediaPlayer*>()) return m_MediaPlayer.get();
    if (type == tm::TypeOf<orb::ZEMOModel*>()) return m_Model.get();
    // The model owns the EPG service, and it is null until CreateAbstractEPG has set one. Callers
    // must not keep the raw pointer across a new CreateAbstractEPG, which puts another service in
    // its place.
    if (type == tm::TypeOf<orb::AbsoluteEpgService*>()) return m_Model ? m_Model->GetEpgService().get() : nullptr;
    if (type == tm::TypeOf<orb::IChannelEpg*>())
        return m_Model ? m_Model->GetEpgService<orb::IChannelEpg>().get() : nullptr;
    // Request providers made from skin files run through the back-end service.
    if (type == tm::TypeOf<orb::IWebService*>()) return m_Service ? static_cast<orb::IWebService*>(m_Service.get()) : nullptr;
    if (type == tm::TypeOf<orb::IWebServiceSource*>())
        return m_Service ? static_cast<orb::IWebServiceSource*>(m_Service.get()) : nullptr;
    if (type == tm::TypeOf<tm::TimeZoneService*>()) return m_TimeZoneService.get();
    if (type == tm::TypeOf<BackgroundManager*>()) return m_BackgroundManager.get();
    if (type == tm::TypeOf<tm::Worker*>()) {
        // The worker is created and started at the first request, so a session that doesn't ask
        // for one has no worker from here. Later requests get the same one.
        if (!m_Worker) {
            m_Worker = tm::Worker::Create();
            m_Worker->Start();
        }
        return m_Worker.get();
    }
    if (type == tm::TypeOf<tm::HttpOptions*>()) return m_HttpOptions.get();
    if (type == tm::TypeOf<tm::browser::IBrowserService*>())
        return m_Browser ? static_cast<tm::browser::IBrowserService*>(m_Browser.get()) : nullptr;
    if (type == tm::TypeOf<ZEMOSettings*>()) return m_Settings.get();
    if (type == tm::TypeOf<AnalyticsDispatcher*>()) return m_AnalyticsDispatcher.get();
    if (type == tm::TypeOf<orb::WebContentCache*>()) return m_WebContentCache.get();
    if (type == tm::TypeOf<tm::IVideoPreviewFactory*>())
        return m_WebContentCache ? static_cast<tm::IVideoPreviewFactory*>(m_WebContentCache.get()) : nullptr;
    if (type == tm::TypeOf<VideoCache*>()) return m_VideoCache.get();
    if (type == tm::TypeOf<tm::DataSource*>()) return static_cast<tm::DataSource*>(this);
    if (type == tm::TypeOf<tm::IUniformFactory*>()) return static_cast<tm::IUniformFactory*>(this);
    if (type == tm::TypeOf<tm::IFrameCounter*>())
        return m_Renderer ? static_cast<tm::IFrameCounter*>(m_Renderer.get()) : nullptr;
    if (type == tm::TypeOf<tm::Renderer*>()) return m_Renderer.get();
    if (type == tm::TypeOf<tm::ITextureCache*>()) return m_TextureCache.get();
    if (type == tm::TypeOf<tm::IMaterialCache*>()) return m_MaterialCache.get();
    if (type == tm::TypeOf<tm::ITimerManager*>()) return m_TimerManager.get();
    if (type == tm::TypeOf<tm::CalculatorService*>()) return m_CalculatorService.get();
    if (type == tm::TypeOf<tm::IControlEnvironment*>()) return static_cast<tm::IControlEnvironment*>(this);
    if (type == tm::TypeOf<tm::IPermanentServiceProvider*>())
        return static_cast<tm::IPermanentServiceProvider*>(m_PermanentProvider.get());
    // Reached by types that no row above names. A listed type whose member is empty has already
    // returned null, so the framework isn't asked to stand in for it.
    return tm::DefaultApplication::GetService(type);
}

tm::variant ZEMO::Screenshot(const tm::shared_ptr<tm::RenderTarget>& target) {
    // The top menu joins the target's "Content" while it is drawn.
    const tm::shared_ptr<tm::Menu> top = GetTopMenu();
    // Must be in place before the drawing and live until the function ends, since its lifetime
    // spans the time the menu is in the target. Without a top menu the target is drawn with its
    // own content.
    ScreenshotCleaner cleaner(target, top ? tm::shared_ptr<tm::BaseSGElement>(top->GetMenuInfo()) : nullptr);
    tm::shared_ptr<tm::Texture> texture;
    // Without a renderer the variant holds an empty texture pointer.
    if (m_Renderer) texture = tm::RenderToTexture(*m_Renderer, *target);
    return tm::variant(texture);
}

// Two names of type 0 are answered here; other types and names go to the framework.
tm::variant ZEMO::CreateValue(int32_t type, const tm::TDesC8& text) {
    if (type == 0) {
        tm::TDesC8 head, tail;
        SplitName(text, head, tail);
        if (head == tm::TDesC8("$GetRegularTexture")) {
            // Made once and then shared by later requests. Its existence also switches on the
            // drawing in OnAfterDraw.
            if (!m_RegularTexture) m_RegularTexture = tm::shared_ptr<RegularTexture>(new RegularTexture());
            return RegularTexture::GetUniform(m_RegularTexture, tail);
        }
        // The tail must match whole: "$Background:Screenshot" is taken, "$Background:Screenshot:x"
        // isn't. Without a background manager or a screenshot target the name also falls through
        // to the framework.
        if (head == tm::TDesC8("$Background") && tail == tm::TDesC8("Screenshot") && m_BackgroundManager &&
            m_BackgroundManager->GetImpl()->GetScreenshotTarget())
            return Screenshot(m_BackgroundManager->GetImpl()->GetScreenshotTarget());
    }
    return tm::DefaultApplication::CreateValue(type, text);
}

// ---- Names ----

// GetItem and the other names: ZEMONames.cpp; GetFunctor: ZEMOActions.cpp.

tm::shared_ptr<tm::Referenced> ZEMO::GetObject(const tm::TDesC8& name, tm::IServiceProvider* services,
                                               const tm::TypeDesc* type) {
    // The framework goes first here, the reverse of GetFunctor and GetService, so a plug-in can
    // add objects but can't replace one the framework finds.
    if (tm::shared_ptr<tm::Referenced> object = tm::DefaultApplication::GetObject(name, services, type)) return object;
    tm::TDesC8 head, tail;
    SplitName(name, head, tail);
    for (const tm::shared_ptr<tm::ITmPlugin>& plugin : m_Plugins) {
        // A plug-in without a name is asked for the whole text, one with a name only when the head
        // matches, and then for the tail: a plug-in named "abc" gets "x:y" for "abc:x:y". A miss
        // goes on to the next plug-in, so several can share a name.
        const tm::CStringA& own = plugin->GetDataSourceName();
        if (own.IsEmpty()) {
            if (tm::shared_ptr<tm::Referenced> object = plugin->GetObject(name, services, type)) return object;
        } else if (own == head) {
            if (tm::shared_ptr<tm::Referenced> object = plugin->GetObject(tail, services, type)) return object;
        }
    }
    return nullptr;
}

tm::shared_ptr<tm::BaseSGElement> ZEMO::GetView(const tm::TDesC8& name, tm::IServiceProvider*) {
    return GetTopView(name);
}

// A missing pane or background still gives an empty group, so the caller has an element to place.
// "$top_view" without a menu and unknown names give null, which callers must test for.
tm::shared_ptr<tm::BaseSGElement> ZEMO::GetTopView(const tm::TDesC8& name) {
    if (name == tm::TDesC8("$NotificationPane"))
        return WrapInGroup(m_NotificationPane ? m_NotificationPane->GetRoot() : nullptr);
    tm::TDesC8 head, tail;
    SplitName(name, head, tail);
    if (head == tm::TDesC8("$Background")) {
        if (!m_BackgroundManager) return WrapInGroup(nullptr);
        return WrapInGroup(m_BackgroundManager->GetImpl()->CreateController(tail));
    }
    if (head == tm::TDesC8("$top_view")) {
        const tm::shared_ptr<tm::Menu> top = GetTopMenu();
        if (!top) return nullptr;
        return WrapInGroup(tm::shared_ptr<tm::BaseSGElement>(top->GetMenuInfo()));
    }
    return nullptr;
}

// Each call makes a new group, so the caller can attach and name its own node without touching the
// shared element inside.
tm::shared_ptr<tm::Group> ZEMO::WrapInGroup(const tm::shared_ptr<tm::BaseSGElement>& element) {
    tm::shared_ptr<tm::Group> group = tm::Group::Create();
    group->m_Name = "~";
    if (element) group->AddChild(element);
    return group;
}

tm::shared_ptr<tm::data_provider::ElementsArray> ZEMO::BuildBrowserSitesSource() {
    // The namespace is needed: the member of the same name hides the free function, and the
    // unqualified call would find the member, which takes no arguments.
    return zemo::BuildBrowserSitesSource(m_Browser ? static_cast<tm::browser::IBrowserService*>(m_Browser.get())
                                                   : nullptr);
}

// ---- Reload and styles ----

void ZEMO::Reload() {
    // Rebuilds from the bottom up: request templates, style sheets, texture caches, then the
    // scenes and texts that use them. The menus come last, as they are built from all of these.
    if (m_Service) m_Service->ReloadRequestTemplates();
    // Dropping both sheets makes LoadCssSection create new ones; otherwise it would read the
    // styles into the old sheets, on top of rules that may be gone from the files.
    m_CssSheet = nullptr;
    m_ControlsSheet = nullptr;
    ClearTextureCaches(false);
    LoadCss();
    LoadControlsScene(m_ControlsSceneName);
    InitCommonMenuScene();
    InitRichText();
    ReloadMenuStack();
}

void ZEMO::ReloadMenuStack() {
    if (m_BackgroundManager) {
        // The scene is loaded again before the layout, since the new scene hasn't been given the
        // screen size yet.
        m_BackgroundManager->GetImpl()->ReloadScene();
        m_BackgroundManager->Layout(m_Resolution.LogicalSize.x, m_Resolution.LogicalSize.y);
    }
    if (m_MenuStack) m_MenuStack->Reload();
}

void ZEMO::ClearTextureCaches(bool unusedOnly) { tm::DefaultApplication::ClearTextureCaches(unusedOnly); }

void ZEMO::LoadCss() {
    // The section from the settings counts only while none is chosen. One picked by the LoadCss
    // action stays in m_CssSection and so survives a Reload.
    if (m_CssSection.IsEmpty()) m_CssSection = m_Settings->CssSection;
    LoadCssSection(m_CssSection);
}

void ZEMO::LoadCssSection(const tm::TDesC8& section) {
    // LoadCss passes m_CssSection itself, so the copy is made before the assignment. After it the
    // parameter may view text that has been released, which is why the read below uses the member.
    m_CssSection = tm::CStringA(section);
    // Sheets that exist are kept and read into again, so whoever shares them keeps the same
    // objects. The menus aren't reloaded here; that takes ReloadMenuStack.
    if (!m_CssSheet) m_CssSheet = tm::shared_ptr<tm::StyleSheet>(new tm::StyleSheet());
    if (!m_ControlsSheet) m_ControlsSheet = tm::shared_ptr<tm::StyleSheet>(new tm::StyleSheet());
    tm::ReadStyleSheetConfig(GetLoadContext(), m_Settings->CssConfig, m_CssSection, m_CssSheet, m_ControlsSheet);
}

void ZEMO::SaveSettings() {
    if (!m_Settings) return;
    // Trimming and the application variables come before the write, so that the file gets their
    // results. The trimming works on the live settings, not on a copy, so the session sees it too.
    TrimStoredMenuStack(*m_Settings);
    if (m_ApplicationVariables) m_ApplicationVariables->SaveAppVariables();
    if (m_Context.SettingsFolder) SaveRWSettings(*m_Settings, *m_Context.SettingsFolder);
    // Comes last, after the write, so that the dispatcher hears of a finished save.
    if (m_AnalyticsDispatcher) m_AnalyticsDispatcher->OnSettingsSaved();
}

void ZEMO::RestartApp() {
    // The table in GetService has no row for this type, so the object comes from a plug-in or the
    // framework. Nothing is saved here: changes that must outlast the restart need SaveSettings
    // first.
    auto* actions = tm::FindService<tm::PlatformActions>(this);
    if (!actions) {
        TMLOG(tm::LogWarning, "RestartApp: no platform actions");
        return;
    }
    actions->Restart();
}

}  // namespace mirel::zemo
