#pragma once
// zemo::ZEMO: the application object, the product's specialisation of the
// framework application. The constructor builds what the skin needs to load
// (settings, languages, caches, the first plug-ins, styles, controls scene);
// Init builds the services that depend on them (audio, back end, rich text,
// menu scene, schedule, caches, browser, screen layers, updates, analytics),
// makes the service model and runs the start action:
//
//     tm::shared_ptr<zemo::ZEMO> app(new zemo::ZEMO(renderer, timers, 1280, 720, context, "ZEMO15", resolution));
//     if (!app->Init()) return;   // the host gives up
//     app->Tick();                // once per idle loop turn
//
// Plug-ins answer service lookups and data-source names in the order they
// were added. Main thread only, except the worker it starts on demand.

#include "Core/MemoryTrim.h"
#include "Core/Referenced.h"
#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "Engine/App/DefaultApplication.h"
#include "Engine/App/Plugin.h"
#include "ORB_ZEMO/HostContext.h"
#include "ORB_ZEMO/Settings/LanguageSettings.h"

#include <cstdint>
#include <vector>

namespace mirel::tm {
class CyclicTimer;
class Group;
class HttpOptions;
class IMediaPlayer;
class IScreenLayer;
class NetworkManager;
class PersistentScheduleManager;
class RenderTarget;
class RichTextProvider;
class TimeZoneService;
class Worker;
namespace audio {
class AudioServiceWindows;
}  // namespace audio
namespace browser {
class BrowserServiceFake;
}  // namespace browser
namespace data_provider {
class ElementsArray;
}  // namespace data_provider
namespace update {
class UpdateService;
}  // namespace update
}  // namespace mirel::tm

namespace mirel::orb {
class HaldenService;
class IAnalyticsService;
class WebContentCache;
class ZEMOModel;
}  // namespace mirel::orb

namespace mirel::zemo {

class AnalyticsDispatcher;
class ApplicationVariables;
class BackgroundManager;
class LanguagesService;
class NotificationPane;
class RegularTexture;
class VideoCache;
class ZEMOSettings;

// The application version, "1.0.132".
tm::TDesC8 GetVersionString();
// The logging actions "LogInfo:<text>" (level 3) and "LogWarn:<text>" (level 2).
void LogInfo(const tm::TDesC8& text);
void LogWarn(const tm::TDesC8& text);

// Adds the top menu's group to the "Content" group of a background scene for
// one screenshot and takes it out again when it goes.
class ScreenshotCleaner {
public:
    // Logs "Menu content not found, it is impossible to do screenshot" (level
    // 1) when the scene has no "Content" group; then it adds nothing.
    ScreenshotCleaner(const tm::shared_ptr<tm::BaseSGElement>& scene, const tm::shared_ptr<tm::BaseSGElement>& menu);
    // Removes only the child it added.
    ~ScreenshotCleaner();
    ScreenshotCleaner(const ScreenshotCleaner&) = delete;
    ScreenshotCleaner& operator=(const ScreenshotCleaner&) = delete;

private:
    tm::shared_ptr<tm::Group> m_Content;
    tm::shared_ptr<tm::BaseSGElement> m_Added;
};

class ZEMO : public tm::DefaultApplication, public LanguageSettingsBase {
public:
    // Throws what a step throws (settings, "Languages.xml", styles ...).
    ZEMO(const tm::shared_ptr<tm::Renderer>& renderer, const tm::shared_ptr<tm::ITimerManager>& timerManager,
         int32_t viewportWidth, int32_t viewportHeight, const HostContext& context, const tm::TDesC8& skinId,
         const tm::Resolution& resolution);
    // Logs "~ZEMO", stores the menu stack with the SkinId and saves the settings.
    ~ZEMO() override;
    // For a process that ends without releasing the application (its display
    // is gone): stops the player, stores the menu stack and saves the settings
    // as the destructor does, touching neither the window nor the renderer.
    void SaveBeforeExit();

    // Appends; a null plug-in is refused (logged at level 1).
    void AddPlugin(const tm::shared_ptr<tm::ITmPlugin>& plugin);
    // The steps in order, then the start action; false when a step threw (logged).
    bool Init();

    // ---- tm::IGuiApplication ----
    int32_t GetVersion() override { return 0x10001; }
    void RunTransitionEffect(const tm::shared_ptr<tm::TransitionEffect>& effect) override;
    void FinishTransitionEffect() override;
    void ShowMessage(const tm::TDesC8& text) override;
    void Tick() override;
    void OnBeforeDraw() override;
    void Render() override;
    void OnAfterDraw() override;
    // GetTopView.
    tm::shared_ptr<tm::BaseSGElement> GetView(const tm::TDesC8& name, tm::IServiceProvider* services) override;
    void Reload() override;
    void ClearTextureCaches(bool unusedOnly) override;
    void SaveSettings() override;
    void LoadCss() override;

    // ---- Keys and pointer (ZEMOInput.cpp) ----
    // False for Home, Menu, Search and Guide while the model has no channels.
    bool FilterKey(tm::EKeyCode key) const;
    // A dropped key counts as handled.
    tm::EEventResult OnKeyDown(tm::EKeyCode key) override;
    tm::EEventResult OnKeyUp(tm::EKeyCode key) override;
    // A modal notice holds the top menu it shows before every key (down, press
    // and release) goes on.
    tm::EEventResult OnRepeaterKeyDown(tm::EKeyCode key) override;
    // Plug-ins first, then Home, Backspace to the text target, the menu stack.
    tm::EEventResult OnRepeaterKeyPress(tm::EKeyCode key) override;
    // Back puts a notice of a lasting state away and goes no further; other
    // releases go to the menu stack.
    tm::EEventResult OnRepeaterKeyUp(tm::EKeyCode key) override;
    // The top menu's "OnHome" script, or nothing under "IgnoreHomeBtn" "1", else "$css:RunRootMenu".
    void OnHome();
    // Nothing with EnableMouseEvents 0 or a zero-sized viewport.
    bool OnMouseDown(const tm::TVec2<float>& point, int32_t buttons) override;
    bool OnMouseMove(const tm::TVec2<float>& point, int32_t buttons) override;
    bool OnMouseUp(const tm::TVec2<float>& point, int32_t buttons) override;

    // ---- tm::IServiceProvider: the plug-ins in order, then the members, then the framework's ----
    void* GetService(const tm::TypeDesc* type) override;
    // ---- tm::IUniformFactory: "$GetRegularTexture:<scene>", "$Background:Screenshot", else the framework's ----
    tm::variant CreateValue(int32_t type, const tm::TDesC8& text) override;
    // ---- tm::DataSource ----
    // The framework's names, "$BrowserSitesSource", then the plug-ins.
    tm::shared_ptr<tm::SceneDataProvider> GetItem(const tm::TDesC8& name) override;
    // The framework's functors, then the plug-ins by their data-source names.
    tm::Functor GetFunctor(const tm::TDesC8& name) override;
    // The framework's answer, then the plug-ins by their data-source names.
    tm::shared_ptr<tm::Referenced> GetObject(const tm::TDesC8& name, tm::IServiceProvider* services,
                                             const tm::TypeDesc* type) override;
    using tm::DefaultApplication::GetItem;
    // ---- Names and actions (ZEMONames.cpp, ZEMOActions.cpp): the plug-ins,
    // then the application's own names, then (some) the framework's ----
    tm::shared_ptr<tm::Future> GetEvent(const tm::TDesC8& name) override;
    bool GetStringId(const tm::TDesC8& name, tm::CStringA& value) override;
    bool GetString(const tm::TDesC8& name, tm::CString& value) override;
    bool GetInt(const tm::TDesC8& name, int32_t& value) override;
    bool GetReal(const tm::TDesC8& name, float& value) override;
    bool GetMatrix(const tm::TDesC8& name, tm::TMatrix4<float>& value) override;
    bool GetValue(const tm::TDesC8& name, tm::variant& value) override;
    using tm::DefaultApplication::GetInt;
    using tm::DefaultApplication::GetReal;
    using tm::DefaultApplication::GetStringId;
    using tm::DataSource::GetString;
    using tm::DataSource::GetValue;
    // Heads "FactoryResetMenu", "TimeZoneMenu", "HaldenTVGuideMenu", "TVGuideMenu"
    // (tail: tile source) get the tail; anything else goes to the framework whole.
    tm::shared_ptr<tm::Menu> CreateMenu(const tm::TDesC8& name, const tm::shared_ptr<tm::SceneDataProvider>& data) override;
    // Calls "feedback:ClickAction" through the application's names.
    void ClickFeedback() override;

    // "$Settings:<argument>": "ApplyConfig", "Set:<key>:<value>", else a warning.
    void ProcessSettings(const tm::TDesC8& argument);
    // Runs the default-menu action; one started while another runs is refused (logged).
    void RunDefaultMenu();
    void SetDefaultMenu(const tm::TDesC8& action) { m_DefaultMenu = tm::CStringA(action); }
    const tm::CStringA& GetDefaultMenu() const noexcept { return m_DefaultMenu; }
    // The EPG service over the back end's provider, given to the model.
    void CreateAbstractEPG();
    // The model's EPG period: from the local day the longest catch-up reaches
    // back to, to the last local day of the EPG horizon. Nothing without an EPG service.
    void UpdateEpgPeriod();
    // "Settings.xml" deleted and the record loaded anew (defaults written).
    void ResetSettings();

    // The window's new size: renderer, background and screen layers.
    void UpdateViewport(int32_t logicalWidth, int32_t logicalHeight, int32_t viewportWidth, int32_t viewportHeight);
    // "$NotificationPane", "$Background[:style]", "$top_view[:...]" wrapped in
    // a "~" group; null otherwise (and for "$top_view" without a menu).
    tm::shared_ptr<tm::BaseSGElement> GetTopView(const tm::TDesC8& name);
    // A new group "~" holding the element (nothing when it is null).
    static tm::shared_ptr<tm::Group> WrapInGroup(const tm::shared_ptr<tm::BaseSGElement>& element);
    void LoadCssSection(const tm::TDesC8& section);
    tm::shared_ptr<tm::data_provider::ElementsArray> BuildBrowserSitesSource();

    // ---- Action bodies ----
    void ReloadMenuStack();
    void RestartApp();
    void ResetServices();
    void ConnectModel();

    // ---- State ----
    const std::vector<tm::shared_ptr<tm::ITmPlugin>>& GetPlugins() const noexcept { return m_Plugins; }
    const tm::shared_ptr<ZEMOSettings>& GetSettings() const noexcept { return m_Settings; }
    const tm::shared_ptr<orb::HaldenService>& GetTVService() const noexcept { return m_Service; }
    const tm::shared_ptr<tm::HttpOptions>& GetHttpOptions() const noexcept { return m_HttpOptions; }
    const tm::shared_ptr<orb::ZEMOModel>& GetModel() const noexcept { return m_Model; }
    const tm::shared_ptr<orb::WebContentCache>& GetWebContentCache() const noexcept { return m_WebContentCache; }
    const tm::shared_ptr<VideoCache>& GetVideoCache() const noexcept { return m_VideoCache; }
    const tm::shared_ptr<RegularTexture>& GetRegularTexture() const noexcept { return m_RegularTexture; }
    const tm::shared_ptr<tm::IMediaPlayer>& GetMediaPlayer() const noexcept { return m_MediaPlayer; }
    // The background manager puts the player it makes here.
    void SetMediaPlayer(const tm::shared_ptr<tm::IMediaPlayer>& player);
    const tm::shared_ptr<BackgroundManager>& GetBackgroundManager() const noexcept { return m_BackgroundManager; }
    const tm::shared_ptr<tm::RichTextProvider>& GetRichTextProvider() const noexcept { return m_RichText; }
    const tm::shared_ptr<tm::update::UpdateService>& GetUpdateService() const noexcept { return m_UpdateService; }
    const tm::shared_ptr<tm::PersistentScheduleManager>& GetScheduleManager() const noexcept { return m_Schedule; }
    const tm::shared_ptr<tm::browser::BrowserServiceFake>& GetBrowserService() const noexcept { return m_Browser; }
    const tm::shared_ptr<tm::audio::AudioServiceWindows>& GetAudioService() const noexcept { return m_Audio; }
    const tm::shared_ptr<LanguagesService>& GetLanguagesService() const noexcept { return m_Languages; }
    const tm::shared_ptr<NotificationPane>& GetNotificationPane() const noexcept { return m_NotificationPane; }
    // The trackers made for the dispatcher, in its order (Youbora when set, event string, heartbeat).
    const std::vector<tm::shared_ptr<orb::IAnalyticsService>>& GetAnalyticsTrackers() const noexcept {
        return m_AnalyticsTrackers;
    }
    const tm::shared_ptr<AnalyticsDispatcher>& GetAnalyticsDispatcher() const noexcept { return m_AnalyticsDispatcher; }
    const tm::CStringA& GetCssSection() const noexcept { return m_CssSection; }
    uint64_t GetTextureBudget() const noexcept { return m_TextureBudget; }
    uint64_t GetImageBudget() const noexcept { return m_ImageBudget; }
    int32_t GetIdleTickCount() const noexcept { return m_IdleTicks; }
    // How long the screen keeps still after a change before the memory it
    // freed goes back to the system.
    static constexpr uint32_t kMemoryTrimSettleMs = 1000;
    int32_t GetMemoryTrimCount() const noexcept { return m_MemoryTrim.GetReleaseCount(); }

protected:
    // ---- zemo::LanguageSettingsBase ----
    ZEMOSettings* LanguageSettingsRecord() override { return m_Settings.get(); }
    void ApplyRightToLeft(bool rightToLeft) override;
    void SaveLanguageSettings() override { SaveSettings(); }
    orb::ITVService* ContentLanguageClient() override;

private:
    // The menu stack into the settings with the SkinId (saved next).
    void StoreMenuStack();
    // SaveSettings; a failure is logged at level 1 after `who`.
    void SaveSettingsLogged(const char* who);

    // ---- Construction steps ----
    void InitMetricsPlugin();
    void InitBackgroundManager();
    void InitNotificationPane();
    void InitTimePlugin();
    void InitNavigationFooter();
    void InitPhoneNumber();
    void InitPaymentPlugin();
    void InitReminderPlugin();
    void BindBackground();
    // ---- Init steps ----
    void InitAudioService();
    void InitNetworkServices();
    void InitNetworkStatusPlugin();
    void InitNetworkSettingsPlugin();
    void InitRichText();
    void InitMenuStack();
    void InitScheduleManager();
    void InitWebImagesCache();
    void InitVideoTiles();
    void InitBrowserService();
    void InitRegularTexture();
    void InitCustomKeyActions();
    void InitKeyboardPlugin();
    void InitScreenLayer();
    void InitVolumePane();
    void InitCommonMenuScene();
    void InitUpdateService();
    void InitUpdatePlugin();
    void InitAnalytics();
    void InitAnalyticsDispatcher();
    void InitPlayerPlugin();
    void InitProfilePlugin();
    void RunStartAction();
    // The application's own action rows; none for other names.
    tm::Functor GetOwnFunctor(const tm::TDesC8& full, const tm::TDesC8& head, const tm::TDesC8& tail);
    // The background's screenshot target drawn with the top menu in it, as a texture.
    tm::variant Screenshot(const tm::shared_ptr<tm::RenderTarget>& target);
    // The plug-ins' screen layers, in list order.
    std::vector<tm::IScreenLayer*> ScreenLayers();
    // Changes when the top menu, a running transition or the playback does.
    uint64_t MemoryState();
    // The host's HTTP manager, or the back-end service's when there is one.
    tm::shared_ptr<tm::NetworkManager> AnalyticsNetworkManager() const;

    // Members in the order of the object (the order decides the destruction).
    HostContext m_Context;
    tm::shared_ptr<tm::RichTextProvider> m_RichText;
    tm::shared_ptr<ZEMOSettings> m_Settings;
    tm::CStringA m_SkinId;
    std::vector<tm::shared_ptr<tm::ITmPlugin>> m_Plugins;
    tm::shared_ptr<BackgroundManager> m_BackgroundManager;
    tm::shared_ptr<RegularTexture> m_RegularTexture;
    tm::shared_ptr<tm::HttpOptions> m_HttpOptions;
    tm::shared_ptr<orb::HaldenService> m_Service;
    tm::shared_ptr<tm::IMediaPlayer> m_MediaPlayer;
    tm::shared_ptr<orb::ZEMOModel> m_Model;
    tm::shared_ptr<orb::WebContentCache> m_WebContentCache;
    tm::shared_ptr<VideoCache> m_VideoCache;
    tm::shared_ptr<tm::update::UpdateService> m_UpdateService;
    tm::shared_ptr<ApplicationVariables> m_ApplicationVariables;
    tm::shared_ptr<LanguagesService> m_Languages;
    tm::shared_ptr<NotificationPane> m_NotificationPane;
    tm::shared_ptr<tm::audio::AudioServiceWindows> m_Audio;
    tm::shared_ptr<tm::PersistentScheduleManager> m_Schedule;
    tm::shared_ptr<tm::browser::BrowserServiceFake> m_Browser;
    tm::shared_ptr<tm::Referenced> m_UnusedPlace;
    tm::shared_ptr<tm::TimeZoneService> m_TimeZoneService;  // nothing fills it
    std::vector<tm::shared_ptr<orb::IAnalyticsService>> m_AnalyticsTrackers;
    tm::shared_ptr<AnalyticsDispatcher> m_AnalyticsDispatcher;
    tm::shared_ptr<tm::CyclicTimer> m_CacheReloadTimer;
    int32_t m_IdleTicks = 0;
    tm::shared_ptr<tm::Worker> m_Worker;
    tm::CStringA m_CssSection;
    uint64_t m_TextureBudget = 0;
    uint64_t m_ImageBudget = 0;
    int32_t m_ViewportWidth = 0;
    int32_t m_ViewportHeight = 0;
    tm::CStringA m_DefaultMenu;       // "SetDefaultMenu"
    bool m_RunningDefaultMenu = false;  // guards "RunDefaultMenu" against itself
    // Frees what a closed menu or an ended playback left in the allocator.
    tm::MemoryTrimSchedule m_MemoryTrim{kMemoryTrimSettleMs};
};
TM_TYPE_NAME("class zemo::ZEMO", ZEMO)

}  // namespace mirel::zemo
