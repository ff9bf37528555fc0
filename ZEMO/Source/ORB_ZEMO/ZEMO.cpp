// The application object: construction, plug-ins, teardown, version text.
#include "ORB_ZEMO/ZEMO.h"

#include "Core/DispatchQueue.h"
#include "Core/Exception.h"
#include "Core/Logger.h"
#include "Core/Worker.h"
#include "Engine/App/ScreenLayer.h"
#include "Engine/Input/KeyAliases.h"
#include "Engine/Menus/MenuStack.h"
#include "Engine/Scene/Particles.h"
#include "FIO/VFS.h"
#include "Graphics/Renderer.h"
#include "Graphics/RichText.h"
#include "ImageSequences/ImageSequenceClasses.h"
#include "ORB_ZEMO/ApplicationVariables.h"
#include "ORB_ZEMO/Caches/VideoCache.h"
#include "ORB_ZEMO/Caches/ZEMOMaterialCache.h"
#include "ORB_ZEMO/Caches/ZEMOTextureCache.h"
#include "ORB_ZEMO/Controls/NotificationPane.h"
#include "ORB_ZEMO/Controls/RegularTexture.h"
#include "ORB_ZEMO/ObjectsFactory.h"
#include "ORB_ZEMO/Player/AnalyticsDispatcher.h"
#include "ORB_ZEMO/Player/Background.h"
#include "ORB_ZEMO/Plugins/MetricsPlugin.h"
#include "ORB_ZEMO/Plugins/NavigationFooterPlugin.h"
#include "ORB_ZEMO/Plugins/PaymentPlugin.h"
#include "ORB_ZEMO/Plugins/PhoneNumberPlugin.h"
#include "ORB_ZEMO/Plugins/PlatformPlugin.h"
#include "ORB_ZEMO/Plugins/ReminderPlugin.h"
#include "ORB_ZEMO/Plugins/TimePlugin.h"
#include "ORB_ZEMO/Plugins/WebViewMenu.h"
#include "ORB_ZEMO/Plugins/ZEMOUpdatePlugin.h"
#include "ORB_ZEMO/Settings/LanguagesService.h"
#include "ORB_ZEMO/Settings/ZEMOSettings.h"
#include "ORB_ZEMO/ZEMOLog.h"
#include "ORB_ZEMO/ZEMOVariantSerializator.h"
#include "Periphery/HttpOptions.h"
#include "Periphery/NetworkManager.h"
#include "Periphery/PersistentScheduleManager.h"
#include "Periphery/TimeZoneService.h"
#include "Periphery/UpdateService.h"
#include "Protocols/Halden/HaldenService.h"
#include "Protocols/Interfaces/AnalyticsListener.h"
#include "Protocols/Model/ZEMOModel.h"
#include "Protocols/WebContentCache.h"
#include "SceneGraph/ElementSearch.h"
#include "SceneGraph/Group.h"
#include "Video/AudioService.h"
#include "Video/BrowserService.h"
#include "Video/MediaPlayer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <memory>
#include <utility>

namespace mirel::zemo {

namespace {

// Megabytes to bytes, rounded half away from zero.
int64_t MegabytesToBytes(float megabytes) { return std::llround(double(megabytes) * 1048576.0); }

}  // namespace

// The text is built once, on the first call, and kept in static storage, so the characters behind
// the descriptor outlive the call.
tm::TDesC8 GetVersionString() {
    static const std::string version = [] {
        char buffer[128];
        std::snprintf(buffer, sizeof buffer, "%d.%d.%d", 1, 0, 132);
        return std::string(buffer);
    }();
    return tm::TDesC8(version.data(), int32_t(version.size()));
}

// ---- ScreenshotCleaner ----

ScreenshotCleaner::ScreenshotCleaner(const tm::shared_ptr<tm::BaseSGElement>& scene,
                                     const tm::shared_ptr<tm::BaseSGElement>& menu) {
    tm::shared_ptr<tm::BaseSGElement> content = scene ? tm::FindElementByName(scene, "Content") : nullptr;
    // An element named "Content" that is not a group fails the cast and is treated like a missing
    // one; a null scene ends up here as null too.
    m_Content = tm::shared_ptr<tm::Group>(dynamic_cast<tm::Group*>(content.get()));
    if (!m_Content) {
        TMLOG(tm::LogError, "Menu content not found, it is impossible to do screenshot");
        return;
    }
    if (menu) {
        m_Content->AddChild(menu);
        // Set only when a menu was really added; the destructor takes a null here as nothing to
        // undo.
        m_Added = menu;
    }
}

// Searches from the back by pointer identity and erases one entry. If the same element stood in
// the list twice, the later entry goes and the earlier one stays.
ScreenshotCleaner::~ScreenshotCleaner() {
    if (!m_Content || !m_Added) return;
    tm::Group::Children& children = m_Content->m_Children;
    // Only the child added here: the scene's own children stay.
    for (auto it = children.end(); it != children.begin();) {
        // Stepped back before the read, since end() itself cannot be dereferenced. The loop must
        // leave after the erase, which invalidates the iterator.
        --it;
        if (it->get() == m_Added.get()) {
            children.erase(it);
            break;
        }
    }
}

// ---- The application object ----

ZEMO::ZEMO(const tm::shared_ptr<tm::Renderer>& renderer, const tm::shared_ptr<tm::ITimerManager>& timerManager,
           int32_t viewportWidth, int32_t viewportHeight, const HostContext& context, const tm::TDesC8& skinId,
           const tm::Resolution& resolution)
    : tm::DefaultApplication(renderer, viewportWidth, viewportHeight, timerManager, resolution),
      m_Context(context),
      m_SkinId(skinId),
      m_ViewportWidth(viewportWidth),
      m_ViewportHeight(viewportHeight) {
    // Checked before any step runs: the settings folder is dereferenced by LoadSettings below, and
    // the skin file system goes to the languages, both caches and Initialize.
    TMCHECKM(m_Context.SettingsFolder, "ZEMO: the host gave no settings folder");
    TMCHECKM(m_Context.SkinFileSystem, "ZEMO: the host gave no skin file system");
    m_WindowHandle = m_Context.RenderWindow;
    if (m_Context.ExtraFolders) SetExtraFoldersFunction(m_Context.ExtraFolders);
    tm::RegisterImageSequenceClasses();
    // Before the settings: their stored menu stack may name them.
    WebViewMenuSpore::Register();
    ProgressProvider::Register();

    // These two are added ahead of the other plug-ins, so they come first when a service or name
    // is looked up. BindBackground at the end relies on the manager made here.
    InitMetricsPlugin();
    InitBackgroundManager();

    // One factory serves twice: it helps to load the settings here and is handed to Initialize
    // later.
    const tm::shared_ptr<ObjectsFactory> factory(new ObjectsFactory(static_cast<tm::IServiceProvider*>(this)));
    // Language, layout flags, texture parameters, particle rate and cache budgets below are all
    // read from this record, so it has to be loaded before them.
    m_Settings = LoadSettings(*m_Context.SettingsFolder, true, *factory);
    m_Settings->ChooseResolution(m_Resolution.LogicalSize.x, m_Resolution.LogicalSize.y);

    // The application owns the languages service, so the reload callback is weak; a strong one
    // would make the two keep each other alive.
    m_Languages = CreateLanguagesService(*this, m_Context.SkinFileSystem,
                                         tm::MakeWeakMemberFunctor(this, &ZEMO::Reload));

    // Bit 2 of the layout flags follows this setting and bit 1 follows the reading direction. With
    // both on, the two low bits give 3, and each is changed without touching the other.
    if (m_Settings->EnableWindowsFeatures != 0)
        m_LayoutFlags |= 2;
    else
        m_LayoutFlags &= ~2;
    ApplyRightToLeft(IsRightToLeftLanguage(m_Settings->Language));
    if (m_Renderer) m_Renderer->SetDefaultTextureParameters(m_Settings->DefaultTextureParameters);

    CreateCalculatorService();
    RegisterPlatformFunctions(*m_CalculatorService);

    tm::SetParticleStepRate(m_Settings->ParticleStepRate);
    // The budgets are fixed before the texture cache is built, because its constructor takes them.
    // A setting of 1.5 MB becomes 1,572,864 bytes.
    m_TextureBudget = MegabytesToBytes(m_Settings->TextureCacheMaxSizeMb);
    m_ImageBudget = MegabytesToBytes(m_Settings->ImageCacheMaxSizeMb);

    // Gets the data source as a weak pointer, so the serializer does not hold the application that
    // uses it.
    tm::shared_ptr<ZEMOVariantSerializator> variants(new ZEMOVariantSerializator(
        tm::weak_ptr<tm::DataSource>(static_cast<tm::DataSource*>(this)), static_cast<tm::IServiceProvider*>(this)));

    tm::shared_ptr<tm::MenuStack> menuStack(new tm::MenuStack());
    menuStack->SetFrameSkipping(true);

    tm::shared_ptr<ZEMOTextureCache> textures(new ZEMOTextureCache(m_Renderer, m_Context.SkinFileSystem,
                                                                   m_Context.TempFolder, ".texturecachedb",
                                                                   uint64_t(m_TextureBudget), uint64_t(m_ImageBudget)));
    tm::shared_ptr<ZEMOMaterialCache> materials(
        new ZEMOMaterialCache(m_Renderer, m_Context.SkinFileSystem, static_cast<tm::IUniformFactory&>(*this)));

    Initialize(factory, materials, textures, m_Context.FontFactory, menuStack, m_Context.SkinFileSystem, variants);

    InitNotificationPane();
    // Kept in a member as well as in the plug-in list, so it outlives the clearing of the list in
    // the destructor and goes only after the settings are saved.
    m_ApplicationVariables = tm::shared_ptr<ApplicationVariables>(new ApplicationVariables());
    AddPlugin(m_ApplicationVariables);
    InitTimePlugin();
    AddPlugin(tm::shared_ptr<tm::ITmPlugin>(new PlatformPlugin(static_cast<tm::IServiceProvider*>(this))));
    InitNavigationFooter();
    InitPhoneNumber();
    InitPaymentPlugin();
    InitReminderPlugin();

    LoadCss();
    LoadControlsScene("FocusFrame.xml");
    // Comes after the controls scene is loaded, and needs the background manager made near the
    // start of the constructor.
    BindBackground();
    if (m_FileSystem) tm::LoadKeycodeAliases(*m_FileSystem);
}

// Takes the application down in a fixed order. The menu stack is copied into the settings while it
// still exists, since StoreMenuStack does nothing once the pointer is null. The background manager
// and notification pane are also held by the plug-in list, so clearing their members only drops
// one reference each. The settings are saved after the plug-ins are cleared, and the worker is
// stopped before the remaining members are destroyed.
ZEMO::~ZEMO() {
    ZEMO_LOG(tm::LogInfo, "zemo::ZEMO::~ZEMO", "~ZEMO");
    m_UnusedPlace = nullptr;
    m_CacheReloadTimer = nullptr;
    StoreMenuStack();
    m_MenuStack = nullptr;
    m_Service = nullptr;
    m_BackgroundManager = nullptr;
    m_NotificationPane = nullptr;
    m_AnalyticsDispatcher = nullptr;
    m_AnalyticsTrackers.clear();
    m_UpdateService = nullptr;
    m_Plugins.clear();
    // Cleared after the plug-ins, so that work they queued on this thread while going away is
    // dropped as well.
    tm::DispatchQueue::GetCurrent()->Clear();
    SaveSettingsLogged("~ZEMO");
    m_ApplicationVariables = nullptr;
    if (m_Worker) m_Worker->Stop();
}

// Stores the stack before saving, because the save writes the settings record that StoreMenuStack
// fills. Members are not released here, so a destructor that still runs later repeats both steps.
void ZEMO::SaveBeforeExit() {
    ZEMO_LOG(tm::LogInfo, "zemo::ZEMO::SaveBeforeExit", "SaveBeforeExit");
    if (m_MediaPlayer) m_MediaPlayer->Stop();
    StoreMenuStack();
    SaveSettingsLogged("SaveBeforeExit");
}

// Needs both the stack and the settings and leaves the stored value alone if either is missing. A
// null result from GetStack replaces the stored stack, and then there is no record to put the skin
// id on.
void ZEMO::StoreMenuStack() {
    if (!m_MenuStack || !m_Settings) return;
    m_Settings->MenuStack2 = m_MenuStack->GetStack();
    if (m_Settings->MenuStack2) m_Settings->MenuStack2->SkinId = m_SkinId;
}

// Turns both kinds of exception into a log line, since the destructor calls this and an exception
// leaving a destructor ends the process. The text comes from Message() for the framework's type
// and from what() for the standard one.
void ZEMO::SaveSettingsLogged(const char* who) {
    try {
        SaveSettings();
    } catch (const tm::Exception& error) {
        TMLOG(tm::LogError, who, ": settings not saved: ", error.Message());
    } catch (const std::exception& error) {
        TMLOG(tm::LogError, who, ": settings not saved: ", error.what());
    }
}

// Keeps the list free of null entries. Duplicates are not looked for: a plug-in added twice is
// listed twice.
void ZEMO::AddPlugin(const tm::shared_ptr<tm::ITmPlugin>& plugin) {
    if (!plugin) {
        TMLOG(tm::LogError, "AddPlugin: null plug-in refused");
        return;
    }
    m_Plugins.push_back(plugin);
}

// The flag is updated even without a renderer. Only bit 1 changes: flags of 2 become 3 for a
// right-to-left language and return to 2 for another.
void ZEMO::ApplyRightToLeft(bool rightToLeft) {
    if (m_Renderer) m_Renderer->SetRightToLeft(rightToLeft);
    if (rightToLeft)
        m_LayoutFlags |= 1;
    else
        m_LayoutFlags &= ~1;
}

// A borrowed pointer that the application still owns; null while there is no back-end service, as
// during construction.
orb::ITVService* ZEMO::ContentLanguageClient() { return m_Service.get(); }

// ---- Construction steps ----

void ZEMO::InitMetricsPlugin() {
    // Takes the permanent provider, where the other plug-ins that need services are given the
    // application itself.
    AddPlugin(tm::shared_ptr<tm::ITmPlugin>(
        new MetricsPlugin(tm::share<tm::IPermanentServiceProvider>(m_PermanentProvider.get()))));
}

void ZEMO::InitBackgroundManager() {
    m_BackgroundManager = tm::make_shared<BackgroundManager>(*this, m_Context.SecondFileSystem);
    AddPlugin(m_BackgroundManager);
}

void ZEMO::InitNotificationPane() {
    ZEMO_LOG(tm::LogInfo, "zemo::ZEMO::InitNotificationPane", "InitNotificationPane");
    m_NotificationPane = tm::shared_ptr<NotificationPane>(new NotificationPane(static_cast<tm::IServiceProvider*>(this)));
    AddPlugin(m_NotificationPane);
}

void ZEMO::InitTimePlugin() {
    AddPlugin(tm::shared_ptr<tm::ITmPlugin>(new TimePlugin(static_cast<tm::IServiceProvider*>(this))));
}

void ZEMO::InitNavigationFooter() {
    AddPlugin(tm::shared_ptr<tm::ITmPlugin>(new NavigationFooterPlugin()));
}

void ZEMO::InitPhoneNumber() {
    AddPlugin(tm::shared_ptr<tm::ITmPlugin>(new PhoneNumberPlugin(static_cast<tm::IServiceProvider*>(this))));
}

void ZEMO::InitPaymentPlugin() {
    AddPlugin(tm::shared_ptr<tm::ITmPlugin>(new PaymentPlugin(static_cast<tm::IServiceProvider*>(this))));
}

// The last construction step that calls AddPlugin itself, so the plug-ins added before it are
// asked first for a name they share.
void ZEMO::InitReminderPlugin() {
    AddPlugin(tm::shared_ptr<tm::ITmPlugin>(new ReminderPlugin(static_cast<tm::IServiceProvider*>(this))));
}

// Dereferences the background manager unchecked, so InitBackgroundManager must have run. The
// player is settled before the scene is reloaded, and the layout comes last so that it applies to
// the reloaded scene.
void ZEMO::BindBackground() {
    BackgroundManager::Impl& background = *m_BackgroundManager->GetImpl();
    if (m_MediaPlayer)
        background.SetMediaPlayer(m_MediaPlayer);
    else
        background.ResetPlayer();
    background.ReloadScene();
    m_BackgroundManager->Layout(m_Resolution.LogicalSize.x, m_Resolution.LogicalSize.y);
}

// Only stores the player; BindBackground is what hands it to the background. Null is accepted, and
// both BindBackground and SaveBeforeExit test for it.
void ZEMO::SetMediaPlayer(const tm::shared_ptr<tm::IMediaPlayer>& player) { m_MediaPlayer = player; }

}  // namespace mirel::zemo
