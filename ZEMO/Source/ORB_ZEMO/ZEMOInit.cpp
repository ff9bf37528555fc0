// The application object's initialisation steps, the back-end and analytics
// set-up and the two actions that restart or connect the back-end side.
#include "Core/CyclicTimer.h"
#include "Core/Exception.h"
#include "Core/Logger.h"
#include "Engine/App/ScreenLayer.h"
#include "Engine/Menus/MenuStack.h"
#include "Engine/Styles/StyleSheet.h"
#include "Engine/TextureCache/DefaultStyleToMaterialMapper.h"
#include "Graphics/IMaterialCache.h"
#include "Graphics/ITextureCache.h"
#include "Graphics/MaterialCore.h"
#include "Graphics/Renderer.h"
#include "ORB_ZEMO/ApplicationVariables.h"
#include "ORB_ZEMO/Caches/VideoCache.h"
#include "ORB_ZEMO/Controls/RegularTexture.h"
#include "ORB_ZEMO/Player/AnalyticsDispatcher.h"
#include "ORB_ZEMO/Player/HaldenAnalyticsListener.h"
#include "ORB_ZEMO/Player/PlayerPlugin.h"
#include "ORB_ZEMO/Player/VolumePane.h"
#include "ORB_ZEMO/Plugins/KeyboardPlugin.h"
#include "ORB_ZEMO/Plugins/NetworkSettingsPlugin.h"
#include "ORB_ZEMO/Plugins/NetworkStatusPlugin.h"
#include "ORB_ZEMO/Plugins/ProfilePlugin.h"
#include "ORB_ZEMO/Plugins/ZEMOUpdatePlugin.h"
#include "ORB_ZEMO/Settings/LanguagesService.h"
#include "ORB_ZEMO/Settings/ZEMOSettings.h"
#include "ORB_ZEMO/ZEMO.h"
#include "ORB_ZEMO/ZEMOLog.h"
#include "PangoText/RichTextLayoutPango.h"
#include "Periphery/HttpOptions.h"
#include "Periphery/NetworkManager.h"
#include "Periphery/PersistentScheduleManager.h"
#include "Periphery/TimeZoneService.h"
#include "Periphery/UpdateService.h"
#include "Protocols/EPG/HaldenEPGV2Service.h"
#include "Protocols/Halden/AnalyticsTracker.h"
#include "Protocols/Halden/HaldenService.h"
#include "Protocols/Halden/HeartbeatTracker.h"
#include "Protocols/Interfaces/AnalyticsSender.h"
#include "Protocols/Interfaces/ContentFilter.h"
#include "Protocols/Model/ZEMOModel.h"
#include "Protocols/WebContentCache.h"
#include "Protocols/YouboraAnalytics/YouboraAnalyticsTracker.h"
#include "SceneGraph/AnimaTrack.h"
#include "SceneGraph/Animator.h"
#include "Video/AudioService.h"
#include "Video/BrowserService.h"
#include "Video/MediaPlayer.h"

#include <exception>
#include <string>
#include <utility>

namespace mirel::zemo {

namespace {

// The product 2 * 60 * 60 * 1000, which ConnectModel hands to AddTimer as the period between two
// ReloadCache calls on the back-end service.
constexpr uint32_t kCacheReloadPeriodMs = 7200000;  // two hours

}  // namespace

// Runs the steps in a fixed order, because later ones read members that earlier ones fill:
// InitVideoTiles passes on the cache made by InitWebImagesCache, and InitAnalytics reads the
// service and HTTP options made by InitNetworkServices. The first exception ends the sequence, is
// logged and turns the result to false; whatever the earlier steps stored stays in place.
bool ZEMO::Init() {
    try {
        InitAudioService();
        InitNetworkServices();
        InitRichText();
        InitMenuStack();
        InitScheduleManager();
        InitWebImagesCache();
        InitVideoTiles();
        InitBrowserService();
        InitRegularTexture();
        InitCustomKeyActions();
        InitScreenLayer();
        InitCommonMenuScene();
        InitUpdateService();
        InitAnalytics();
        InitPlayerPlugin();
        InitProfilePlugin();
        // Keeps a model that is already there, unlike ResetServices, which replaces it
        // unconditionally. It stands before the start action so that the action finds a model.
        if (!m_Model) m_Model = tm::shared_ptr<orb::ZEMOModel>(new orb::ZEMOModel());
        // Still inside the try block, so an exception thrown by the configured action also makes
        // Init return false.
        RunStartAction();
        return true;
    } catch (const tm::Exception& error) {
        TMLOG(tm::LogError, "Init failed: ", error.Message());
    } catch (const std::exception& error) {
        TMLOG(tm::LogError, "Init failed: ", error.what());
    } catch (...) {
        // Reached for thrown values of neither type above, so that nothing a step throws leaves
        // Init.
        TMLOG(tm::LogError, "Init failed: unknown exception");
    }
    return false;
}

// Looks up the action named by the AppInitialCall setting and runs it once. An empty setting means
// no start action.
void ZEMO::RunStartAction() {
    const tm::CStringA call = m_Settings->AppInitialCall;
    if (call.IsEmpty()) return;
    // A name that FindFunctor can't resolve is skipped without a log line, and Init still returns
    // true.
    if (tm::Functor action = FindFunctor(call)) action();
}

void ZEMO::InitAudioService() {
    ZEMO_LOG(tm::LogInfo, "zemo::ZEMO::InitAudioService", "InitAudioService");
    // Sets the application's own output volume (the stored word, 0xFFFF), never the system mixer.
    tm::shared_ptr<tm::audio::AudioServiceWindows> audio(new tm::audio::AudioServiceWindows());
    // Called through the concrete type before the service is stored, so a failure here leaves
    // m_Audio as it was.
    audio->ApplyVolume();
    m_Audio = audio;
}

// Fills one dependency record, builds the back-end service from it and registers that service as a
// plug-in. Init runs this once and ResetServices runs it again, so everything here is read from
// the current settings each time.
void ZEMO::InitNetworkServices() {
    ZEMO_LOG(tm::LogInfo, "zemo::ZEMO::InitNetworkServices", "InitNetworkServices");
    tm::shared_ptr<tm::HttpOptions> options(new tm::HttpOptions(m_Settings->CurlVerbose != 0));
    options->SetVerifyTls(true);
    // Published once TLS verification is on. The service, the programme guide provider and the
    // trackers of InitAnalytics are all given this same options object.
    m_HttpOptions = options;

    orb::TVServiceDependencies dependencies;
    // Weak, because the application holds the service strongly through m_Service; a strong pointer
    // back would keep both alive for good.
    dependencies.applicationProvider =
        tm::weak_ptr<tm::IServiceProvider>(static_cast<tm::IServiceProvider*>(this), GetWeakSelfHolder());
    dependencies.networkManager = m_Context.NetworkManager;
    dependencies.httpOptions = m_HttpOptions;
    dependencies.timerManager = m_TimerManager;
    // The folder pointer is dereferenced here, so m_Context.SettingsFolder must be set before this
    // step runs.
    dependencies.contentFilter = orb::ContentFilter::Load(*m_Context.SettingsFolder, "Content.xml");
    dependencies.settingsFileSystem = m_Context.SettingsFolder;
    dependencies.resourceFileSystem = m_FileSystem;
    dependencies.settingsFileName = m_Settings->ProtocolSettingsFile;
    dependencies.applicationVersion = tm::CStringA(GetVersionString());
    dependencies.timeZoneSource = m_TimeZoneService;
    dependencies.languageSettings = tm::weak_ptr<orb::ILanguagesService>(
        m_Languages ? static_cast<orb::ILanguagesService*>(m_Languages.get()) : nullptr);
    dependencies.defaultVideoProtocol = m_Settings->VideoProtocol;
    dependencies.defaultDrm = m_Settings->DRM;
    dependencies.iconSize = int32_t(m_Settings->IconSize);
    dependencies.maxNumberOfChannels = m_Settings->MaxNumberOfChannels;
    dependencies.loadHistory = m_Settings->LoadHistory;

    // Set on the manager itself and not in the record, so it isn't tied to the service built
    // below. An empty setting leaves the manager's own user agent alone.
    if (!m_Settings->UserAgent.IsEmpty() && m_Context.NetworkManager)
        m_Context.NetworkManager->SetUserAgent(m_Settings->UserAgent);

    const bool halden = m_Settings->ServerProtocol == tm::TDesC8("halden");
    if (halden) {
        m_Service = tm::shared_ptr<orb::HaldenService>(new orb::HaldenService(dependencies));
    } else {
        // An unknown protocol is no failure: initialisation goes on with a null m_Service, which
        // AnalyticsNetworkManager and ConnectModel both test for.
        TMLOG(tm::LogWarning, "Unknown ServerProtocol, no back-end service: ", m_Settings->ServerProtocol);
    }
    // Registered as a plug-in too, so the name lookups reach the service through m_Plugins. That
    // second reference is why ResetServices has to erase it from the list as well as clear
    // m_Service.
    if (m_Service) AddPlugin(m_Service);
    // The guide provider takes the service in its constructor, so it can be built and attached
    // only once the service exists. With LoadEpg at 0 no provider is set.
    if (m_Service && halden && m_Settings->LoadEpg != 0) {
        m_Service->SetEpgProvider(tm::shared_ptr<orb::IEpgV2AsyncProvider>(
            new orb::HaldenEPGV2Service(m_Service, m_Context.NetworkManager, m_HttpOptions,
                                        m_Settings->EPGConnectionServer1)));
    }
    // These two plug-ins are added whether or not a back-end service was built.
    InitNetworkStatusPlugin();
    InitNetworkSettingsPlugin();
}

void ZEMO::InitNetworkStatusPlugin() {
    AddPlugin(tm::shared_ptr<tm::ITmPlugin>(new NetworkStatusPlugin(static_cast<tm::IServiceProvider*>(this))));
}

void ZEMO::InitNetworkSettingsPlugin() {
    AddPlugin(tm::shared_ptr<tm::ITmPlugin>(new NetworkSettingsPlugin(static_cast<tm::IServiceProvider*>(this))));
}

// Builds the Pango text provider from three default materials. The material cache has to exist by
// now, and the provider is given m_Renderer as it stands at this moment.
void ZEMO::InitRichText() {
    ZEMO_LOG(tm::LogInfo, "zemo::ZEMO::InitRichText", "InitRichText");
    TMCHECKM(m_MaterialCache, "InitRichText: no material cache");
    tm::shared_ptr<tm::MaterialCore> transparent = m_MaterialCache->GetMaterialCore("default_texture_transp.mat").core;
    tm::shared_ptr<tm::MaterialCore> texture = m_MaterialCache->GetMaterialCore("default_texture.mat").core;
    tm::shared_ptr<tm::MaterialCore> text = m_MaterialCache->GetMaterialCore("default_text.mat").core;
    // The mapper takes the text material first and the transparent one third, which isn't the
    // order in which they are fetched above; swapping them would compile, since all three have the
    // same type.
    tm::shared_ptr<tm::StyleToMaterialMapper> mapper(new tm::DefaultStyleToMaterialMapper(
        text, texture, transparent, m_TextureCache, static_cast<tm::IUniformFactory&>(*this)));
    m_RichText = tm::shared_ptr<tm::RichTextProvider>(new tm::RichTextProviderPango(mapper, m_Renderer));
}

// Takes the object named "CameraTransform" from the style sheet and makes it the root under which
// the menu stack works. The sheet must be loaded first.
void ZEMO::InitMenuStack() {
    ZEMO_LOG(tm::LogInfo, "zemo::ZEMO::InitMenuStack", "InitMenuStack");
    TMCHECKM(m_CssSheet, "InitMenuStack: no \"$css\" style sheet");
    tm::shared_ptr<tm::Referenced> object = m_CssSheet->GetObject(
        "CameraTransform", static_cast<tm::IServiceProvider*>(this), tm::TypeOf<tm::shared_ptr<tm::BaseSGElement>>());
    // The cast gives null both for a missing object and for one that is no scene element, so the
    // one warning below covers both cases.
    tm::shared_ptr<tm::BaseSGElement> root(dynamic_cast<tm::BaseSGElement*>(object.get()));
    if (!root) TMLOG(tm::LogWarning, "InitMenuStack: \"$css:CameraTransform\" not found");
    // Called even with a null root, so after a failed lookup the stack's root is set to null and
    // not left at an earlier value.
    if (m_MenuStack) m_MenuStack->SetSceneRoot(root);
}

void ZEMO::InitScheduleManager() {
    ZEMO_LOG(tm::LogInfo, "zemo::ZEMO::InitScheduleManager", "InitScheduleManager");
    m_Schedule = tm::shared_ptr<tm::PersistentScheduleManager>(
        new tm::PersistentScheduleManager(m_Context.SettingsFolder, "Schedule.xml"));
}

// Builds the web content cache from two optional parts, an empty picture and a fallback animation
// track. Either may be missing: the cache is then built with a null in its place.
void ZEMO::InitWebImagesCache() {
    ZEMO_LOG(tm::LogInfo, "zemo::ZEMO::InitWebImagesCache", "InitWebImagesCache");
    tm::shared_ptr<tm::IAnimaTrack> fallback;
    tm::shared_ptr<tm::Referenced> object = GetObject("$controls:PreviewFallback", static_cast<tm::IServiceProvider*>(this),
                                                      tm::TypeOf<tm::shared_ptr<tm::BaseSGElement>>());
    auto* animator = dynamic_cast<tm::Animator*>(object.get());
    // The tests run left to right and each guards the next: front() on an empty vector is
    // undefined, so both the variable list and its first entry's track list are checked before
    // they are read.
    if (animator && !animator->m_Variables.empty() && animator->m_Variables.front() &&
        !animator->m_Variables.front()->m_Tracks.empty())
        fallback = animator->m_Variables.front()->m_Tracks.front();
    if (!fallback) TMLOG(tm::LogWarning, "InitWebImagesCache: no \"$controls:PreviewFallback\" track");
    // Without a texture cache the picture is null, and no warning is logged for it.
    tm::shared_ptr<tm::Texture> empty = m_TextureCache ? m_TextureCache->GetTexture("Empty.png") : nullptr;
    m_WebContentCache = tm::shared_ptr<orb::WebContentCache>(new orb::WebContentCache(empty, fallback));
}

// Creates the video cache unless the InitVideo setting is 0, in which case m_VideoCache is left as
// it is.
void ZEMO::InitVideoTiles() {
    if (m_Settings->InitVideo == 0) {
        ZEMO_LOG(tm::LogInfo, "zemo::ZEMO::InitVideoTiles", "!VideoTiles service disabled");
        return;
    }
    ZEMO_LOG(tm::LogInfo, "zemo::ZEMO::InitVideoTiles", "InitVideoTiles");
    // Takes the web content cache by value of the member at this moment, so InitWebImagesCache
    // must have run before.
    m_VideoCache = tm::shared_ptr<VideoCache>(new VideoCache(m_WebContentCache, tm::AnimaControl::Create()));
}

void ZEMO::InitBrowserService() {
    ZEMO_LOG(tm::LogInfo, "zemo::ZEMO::InitBrowserService", "InitBrowserService");
    m_Browser = tm::shared_ptr<tm::browser::BrowserServiceFake>(
        new tm::browser::BrowserServiceFake(m_Context.BrowserFiles, "TestBrowserSource.xml"));
    // The opener is replaced only when the context asks for a fetching browser; otherwise none is
    // set here.
    if (m_Context.FetchingBrowser) m_Browser->SetOpener("curl");
}

// The presence of the m_RegularTexture object decides here, not a setting: where the other
// optional steps read a flag, this one tests the pointer.
void ZEMO::InitRegularTexture() {
    if (!m_RegularTexture) {
        ZEMO_LOG(tm::LogInfo, "zemo::ZEMO::InitRegularTexture", "!RegularTexture service disabled");
        return;
    }
    ZEMO_LOG(tm::LogInfo, "zemo::ZEMO::InitRegularTexture", "InitRegularTexture");
    m_RegularTexture->Init(GetLoadContext());
}

// With the flag at 0 no KeyboardPlugin is added, and key presses go to the remaining plug-ins,
// then on to Home handling and the menus.
void ZEMO::InitCustomKeyActions() {
    if (m_Settings->CustomKeySettings.Enabled == 0) {
        ZEMO_LOG(tm::LogInfo, "zemo::ZEMO::InitCustomKeyActions", "!CustomKeyActions service disabled");
        return;
    }
    ZEMO_LOG(tm::LogInfo, "zemo::ZEMO::InitCustomKeyActions", "InitCustomKeyActions");
    InitKeyboardPlugin();
}

void ZEMO::InitKeyboardPlugin() {
    // The plug-in is given the application twice, as the receiver of keys and, weakly, as a data
    // source.
    AddPlugin(tm::shared_ptr<tm::ITmPlugin>(new KeyboardPlugin(GetFileSystem().get(), "CustomKeys.xml",
                                                               static_cast<tm::IKeyable*>(this),
                                                               tm::weak_ptr<tm::DataSource>(static_cast<tm::DataSource*>(this)))));
}

// Adds the volume pane when its setting is non-zero. It stands ahead of InitCommonMenuScene, which
// loads the screen layers.
void ZEMO::InitScreenLayer() {
    if (m_Settings->VolumePaneSettings.Enabled == 0) {
        ZEMO_LOG(tm::LogInfo, "zemo::ZEMO::InitScreenLayer", "!VolumePane disabled");
        return;
    }
    ZEMO_LOG(tm::LogInfo, "zemo::ZEMO::InitScreenLayer", "InitVolumePane");
    InitVolumePane();
}

void ZEMO::InitVolumePane() {
    AddPlugin(tm::shared_ptr<tm::ITmPlugin>(new VolumePane(static_cast<tm::IServiceProvider*>(this))));
}

void ZEMO::InitCommonMenuScene() {
    ZEMO_LOG(tm::LogInfo, "zemo::ZEMO::InitCommonMenuScene", "InitCommonMenuScene");
    // Covers the layers that ScreenLayers() returns at this moment; one registered later isn't
    // loaded by this loop. Each layer is loaded before it is laid out, and the size passed is the
    // logical one, not window pixels.
    for (tm::IScreenLayer* layer : ScreenLayers()) {
        layer->Load();
        layer->Layout(m_Resolution.LogicalSize.x, m_Resolution.LogicalSize.y);
    }
}

// An empty UpdateServiceUrl leaves m_UpdateService unset, yet the update plug-in is added in both
// cases.
void ZEMO::InitUpdateService() {
    ZEMO_LOG(tm::LogInfo, "zemo::ZEMO::InitUpdateService", "InitUpdateService");
    if (!m_Settings->UpdateServiceUrl.IsEmpty()) {
        // The process-wide provider is preferred; this object stands in only when none is
        // registered.
        tm::IServiceProvider* services = tm::GetApplicationServiceProvider();
        m_UpdateService = tm::shared_ptr<tm::update::UpdateService>(
            new tm::update::UpdateService(services ? services : static_cast<tm::IServiceProvider*>(this)));
    } else {
        ZEMO_LOG(tm::LogInfo, "zemo::ZEMO::InitUpdateService", "!Update sevice disabled");
    }
    InitUpdatePlugin();
}

void ZEMO::InitUpdatePlugin() {
    AddPlugin(tm::shared_ptr<tm::ITmPlugin>(new ZEMOUpdatePlugin(static_cast<tm::IServiceProvider*>(this))));
}

// Prefers the manager that the back-end service uses and falls back to the context's when there is
// no service or it has none. The result can still be null if the context has no manager either.
tm::shared_ptr<tm::NetworkManager> ZEMO::AnalyticsNetworkManager() const {
    if (m_Service && m_Service->GetNetworkManager()) return m_Service->GetNetworkManager();
    return m_Context.NetworkManager;
}

// Fills m_AnalyticsTrackers and then hands the list to InitAnalyticsDispatcher. It has to follow
// InitNetworkServices, whose service and HTTP options it reads.
void ZEMO::InitAnalytics() {
    // The trackers, in the dispatcher's order after the Halden listener.
    m_AnalyticsTrackers.clear();
    // The trackers want the concrete timer manager. If m_TimerManager is of another type the cast
    // yields null, and that null is what they receive.
    tm::shared_ptr<tm::CyclicTimerManager> timers(dynamic_cast<tm::CyclicTimerManager*>(m_TimerManager.get()));
    const tm::shared_ptr<tm::NetworkManager> network = AnalyticsNetworkManager();
    const tm::shared_ptr<tm::IPermanentServiceProvider> proxy(m_PermanentProvider.get());
    const YouboraSettings& youbora = m_Settings->YouboraAnalyticsSettings;
    // All three settings must be filled in: a host with an empty plug-in version adds nothing, and
    // only -1 switches the timeout off, so a PingTimeout of 0 still passes.
    if (!youbora.InitialHost.IsEmpty() && !youbora.PluginVersion.IsEmpty() && youbora.PingTimeout != -1)
        m_AnalyticsTrackers.push_back(tm::shared_ptr<orb::IAnalyticsService>(
            new orb::YouboraAnalyticsTracker(proxy, network, m_HttpOptions, timers, youbora)));
    // Added without a condition, like the heartbeat tracker below, so the list ends with two
    // entries, or three with Youbora in front.
    m_AnalyticsTrackers.push_back(
        tm::shared_ptr<orb::IAnalyticsService>(new orb::AnalyticsTracker(network, m_HttpOptions, timers)));
    m_AnalyticsTrackers.push_back(
        tm::shared_ptr<orb::IAnalyticsService>(new orb::HeartbeatTracker(proxy, network, m_HttpOptions, timers)));
    // Comes last because the dispatcher copies its listeners from the finished list; a tracker
    // pushed afterwards would never be forwarded to.
    InitAnalyticsDispatcher();
}

void ZEMO::InitAnalyticsDispatcher() {
    // The dispatcher forwards to the Halden listener first, then the trackers in order.
    m_AnalyticsDispatcher = tm::shared_ptr<AnalyticsDispatcher>(
        new AnalyticsDispatcher(tm::share<tm::IPermanentServiceProvider>(m_PermanentProvider.get())));
    // The player gets a weak pointer, so m_AnalyticsDispatcher is what keeps the dispatcher alive.
    // Without a player the dispatcher is still built and registered.
    if (m_MediaPlayer)
        m_MediaPlayer->AddListener(tm::weak_ptr<tm::IMediaPlayerListener>(
            static_cast<tm::IMediaPlayerListener*>(m_AnalyticsDispatcher.get())));
    tm::shared_ptr<orb::IAnalyticsSender> sender(new orb::IAnalyticsSender());
    tm::shared_ptr<HaldenAnalyticsListener> listener(new HaldenAnalyticsListener());
    listener->AddSender(tm::weak_ptr<orb::IAnalyticsSender>(sender.get()));
    m_AnalyticsDispatcher->AddListener(listener);
    // The listener holds the sender only weakly and the local pointer ends with this method, so
    // the plug-in list is what keeps the sender alive.
    AddPlugin(sender);
    for (const tm::shared_ptr<orb::IAnalyticsService>& tracker : m_AnalyticsTrackers)
        m_AnalyticsDispatcher->AddListener(tracker);
    AddPlugin(m_AnalyticsDispatcher);
}

void ZEMO::InitPlayerPlugin() {
    AddPlugin(tm::shared_ptr<tm::ITmPlugin>(new PlayerPlugin(this)));
}

void ZEMO::InitProfilePlugin() {
    // The save callback captures this as a raw pointer, so it may be called only while the
    // application object exists. The variables are passed weakly, so the plug-in doesn't own them.
    AddPlugin(tm::shared_ptr<tm::ITmPlugin>(
        new ProfilePlugin(static_cast<tm::IServiceProvider*>(this),
                          tm::weak_ptr<ApplicationVariables>(m_ApplicationVariables.get()),
                          tm::MakeStaticFunctor([this] { SaveSettings(); }))));
}

// Restarts the back-end side: the old service is dropped, a new one is built from the current
// settings, and the web content cache and the model are replaced. The new model isn't connected
// here; that is ConnectModel's work.
void ZEMO::ResetServices() {
    if (m_Service) {
        // Used only to compare addresses, after conversion to the plug-in base that the list
        // stores. It stays valid during the erase because m_Service still holds the object.
        tm::ITmPlugin* old = m_Service.get();
        m_Plugins.erase(std::remove_if(m_Plugins.begin(), m_Plugins.end(),
                                       [old](const tm::shared_ptr<tm::ITmPlugin>& plugin) { return plugin.get() == old; }),
                        m_Plugins.end());
        // Cleared before the rebuild because InitNetworkServices assigns the member only for a
        // known protocol; with an unknown one the old service would otherwise stay in use.
        m_Service = nullptr;
    }
    InitNetworkServices();
    InitWebImagesCache();
    m_Model = tm::shared_ptr<orb::ZEMOModel>(new orb::ZEMOModel());
}

// Passes the model's channels to the web content cache, tells the service that the model is
// connected and starts the periodic reload. Calling it again starts a new reload period.
void ZEMO::ConnectModel() {
    // Done before the service test, so the channels are updated even when there is no back-end.
    // Both objects must exist, since the model is dereferenced.
    if (m_WebContentCache && m_Model) m_WebContentCache->UpdateChannels(m_Context.TempFolder, *m_Model);
    if (!m_Service) {
        TMLOG(tm::LogWarning, "ConnectModel: no back-end service");
        return;
    }
    m_Service->OnModelConnected();
    // Held weakly: the timer outlives a ResetServices.
    const tm::weak_ptr<orb::ITVService> service(static_cast<orb::ITVService*>(m_Service.get()));
    // Releases the previous timer first; otherwise the new one would be created while the old one
    // is still held by this member.
    m_CacheReloadTimer = nullptr;
    m_CacheReloadTimer =
        m_TimerManager->AddTimer(tm::MakeWeakMemberFunctor(service, &orb::ITVService::ReloadCache), kCacheReloadPeriodMs);
}

}  // namespace mirel::zemo
