// The usage examples of the application's guide, player, settings and cache headers, copied from their comments
// as written. Each sits in a function whose parameters stand for the
// example's placeholders (a member of a stand-in class where the example uses
// "this"). The test build compiles them, so an example that drifts from the
// code fails the build; they never run.

#include "Engine/App/GuiApplication.h"
#include "FIO/VFS.h"
#include "Graphics/Material.h"
#include "Graphics/Texture.h"
#include "ORB_ZEMO/Caches/ImageThumbnail.h"
#include "ORB_ZEMO/Caches/ThumbnailRequest.h"
#include "ORB_ZEMO/Caches/VideoCache.h"
#include "ORB_ZEMO/Caches/ZEMOMaterialCache.h"
#include "ORB_ZEMO/Caches/ZEMOTextureCache.h"
#include "ORB_ZEMO/HostContext.h"
#include "ORB_ZEMO/ObjectsFactory.h"
#include "ORB_ZEMO/Player/AdMenu.h"
#include "ORB_ZEMO/Player/AnalyticsDispatcher.h"
#include "ORB_ZEMO/Player/Background.h"
#include "ORB_ZEMO/Player/HaldenAnalyticsListener.h"
#include "ORB_ZEMO/Player/PlayerPlugin.h"
#include "ORB_ZEMO/Player/VolumePane.h"
#include "ORB_ZEMO/Settings/DateTimePickerDataProvider.h"
#include "ORB_ZEMO/Settings/FactoryResetMenu.h"
#include "ORB_ZEMO/Settings/LanguageSettings.h"
#include "ORB_ZEMO/Settings/LanguagesService.h"
#include "ORB_ZEMO/Settings/TimeZoneMenu.h"
#include "ORB_ZEMO/Settings/ZEMOSettings.h"
#include "ORB_ZEMO/TVGuide/HaldenTVGuideMenu.h"
#include "ORB_ZEMO/TVGuide/TVGuideComponent.h"
#include "ORB_ZEMO/TVGuide/TVGuideMenu.h"
#include "ORB_ZEMO/TVGuide/TVGuideTimeScale.h"
#include "ORB_ZEMO/TVGuide/TVProgrammDataProvider.h"
#include "ORB_ZEMO/TVGuide/TimePeriodProvider.h"
#include "ORB_ZEMO/TVGuide/TvProgrammWindow.h"
#include "ORB_ZEMO/TVGuide/ZEMOTVGuideCtrl.h"
#include "ORB_ZEMO/TVGuide/ZEMOTVGuideScene.h"
#include "ORB_ZEMO/TVGuide/ZEMOTimeLineCtrl.h"
#include "ORB_ZEMO/ZEMO.h"
#include "Protocols/Model/Channel.h"
#include "Protocols/Model/ZEMOModel.h"
#include "Protocols/WebContentCache.h"
#include "SceneGraph/AnimaTrack.h"
#include "Video/MediaPlayer.h"

#include <cstdint>
#include <vector>

namespace mirel::examples {

// ORB_ZEMO/TVGuide/TimePeriodProvider.h
void TimePeriodProviderExample(int64_t begin, int64_t end) {
    tm::shared_ptr<zemo::TimePeriodProvider> period(new zemo::TimePeriodProvider(begin, end));
    tm::shared_ptr<tm::Future> changed = period->GetEvent("");   // null once the period is over
}

// ORB_ZEMO/TVGuide/ZEMOTimeLineCtrl.h
void ZEMOTimeLineCtrlExample(const tm::shared_ptr<zemo::ZEMOTimeLineCtrl>& timeLine) {
    timeLine->SetRange(0, 4);
    timeLine->SetSpan(tm::UtcTime(1700000000), tm::UtcTime(1700009000));
}

// ORB_ZEMO/TVGuide/HaldenTVGuideMenu.h
tm::shared_ptr<tm::Menu> HaldenTVGuideMenuExample(const tm::TDesC8& head, const tm::TDesC8& tail) {
    // CreateMenu, head "HaldenTVGuideMenu": the tail is "<source>:<second>:<key>"
    if (head == "HaldenTVGuideMenu") return zemo::HaldenTVGuideMenu::Create(tail);
    return nullptr;
}

// ORB_ZEMO/TVGuide/TVProgrammDataProvider.h
void TVProgrammDataProviderExample(const tm::shared_ptr<orb::Channel>& channel, tm::UtcTime now) {
    tm::shared_ptr<zemo::TVProgrammDataProvider> row(
        new zemo::TVProgrammDataProvider(channel->EPGId, false, 1800));
    row->CreateDataWindow("")->RequestOffset(int32_t(now.seconds));
}

// ORB_ZEMO/TVGuide/TVGuideMenu.h
void TVGuideMenuExample(tm::IGuiApplication* application) {
    zemo::TVGuideMenuSpore spore("ChannelTiles", "ch7");
    application->RunMenu(spore.Create(), nullptr);   // loads "TVGuideMenu.xml" on ch7
}

// ORB_ZEMO/TVGuide/TvProgrammWindow.h
void TvProgrammWindowExample(const tm::shared_ptr<orb::AbsoluteEpgService>& epg,
                             const tm::shared_ptr<tm::ITimerManager>& timers,
                             const zemo::TVProgrammDataProvider* provider, tm::UtcTime now) {
    tm::shared_ptr<zemo::TvProgrammTimeWindow> window(
        new zemo::TvProgrammTimeWindow(epg, "ch1", timers, provider, 1800));
    window->SetWindow(43200, 21600, -1);
    window->MoveTo(int32_t(now.seconds));   // 0: asked, the listener hears the change
}

// ORB_ZEMO/TVGuide/ZEMOTVGuideCtrl.h
void ZEMOTVGuideCtrlExample(const tm::shared_ptr<zemo::ZEMOTVGuideCtrl>& guide,
                            const std::vector<tm::shared_ptr<tm::SceneDataProvider>>& channels) {
    guide->SetChannels(channels);             // one programme window per channel
    guide->SelectRow(guide->GetTopRow() + 1, true);
}

// ORB_ZEMO/TVGuide/TVGuideTimeScale.h
void TVGuideTimeScaleExample(const tm::shared_ptr<zemo::TVGuideTimeScale>& scale,
                             const tm::shared_ptr<orb::ZEMOModel>& model, tm::UtcTime windowStart, tm::UtcTime now,
                             tm::UtcTime focusTime, bool focused, size_t channels) {
    scale->MakeDayLabels(model->EpgPeriodStart, model->EpgPeriodEnd);   // at Init
    scale->UpdateTimeScale(windowStart, now, focused, channels > 0);   // every relayout
    scale->UpdateDayStrip(scale->HasCurrentDay() ? focusTime : windowStart);
}

// ORB_ZEMO/TVGuide/TVGuideComponent.h
void TVGuideComponentExample(const tm::shared_ptr<tm::IPermanentServiceProvider>& services,
                             zemo::ZEMOTVGuideCtrl* grid, tm::shared_ptr<zemo::ZEMOTVGuideCtrlComponent>& component) {
    // made by the grid at its Init
    component = new zemo::ZEMOTVGuideCtrlComponent(services, tm::weak_ptr<zemo::ZEMOTVGuideCtrl>(grid));
    component->GetFunctor("SetCurrentTime:2024-03-01T20:00:00Z")();
}

// ORB_ZEMO/TVGuide/ZEMOTVGuideScene.h
void ZEMOTVGuideSceneExample(const tm::shared_ptr<tm::AnimaControl>& control, float from, float to,
                             const tm::shared_ptr<tm::BaseSGElement>& casts,
                             const tm::shared_ptr<zemo::ZEMOTVGuideCtrl::CastRow>& row) {
    auto track = zemo::guide_scene::TwoKeyTrack(control, 0.0f, from, 0.2f, to);
    zemo::guide_scene::RemoveChild(casts, row->GetElement().get());
    [[maybe_unused]] const tm::TBox3D<float> area = zemo::guide_scene::OwnBox(casts, {});
}

// ORB_ZEMO/Caches/ZEMOMaterialCache.h
void ZEMOMaterialCacheExample(const tm::shared_ptr<tm::Renderer>& renderer,
                              const tm::shared_ptr<tm::FSFilter>& skinFiles, tm::IUniformFactory& uniformFactory) {
    tm::shared_ptr<zemo::ZEMOMaterialCache> cache(new zemo::ZEMOMaterialCache(renderer, skinFiles, uniformFactory));
    tm::shared_ptr<tm::Material> red = cache->GetMaterial("Color:FF0000");  // "default_color.mat"
}

// ORB_ZEMO/Caches/ZEMOTextureCache.h
void ZEMOTextureCacheExample(const tm::shared_ptr<tm::Renderer>& renderer,
                             const tm::shared_ptr<tm::FSFilter>& skinFiles,
                             const tm::shared_ptr<tm::FSFilter>& tempFiles, const zemo::ZEMOSettings& settings,
                             const tm::shared_ptr<tm::Texture>& texture,
                             const tm::shared_ptr<tm::FileInMemory>& encodedFile) {
    tm::shared_ptr<zemo::ZEMOTextureCache> cache(new zemo::ZEMOTextureCache(renderer, skinFiles, tempFiles,
        ".texturecachedb", zemo::CacheLimitBytes(settings.TextureCacheMaxSizeMb),
        zemo::CacheLimitBytes(settings.ImageCacheMaxSizeMb)));
    cache->Add("http://host/poster.jpg", texture, encodedFile, 1);  // stamped: may be evicted
}

// ORB_ZEMO/Caches/ImageThumbnail.h
void ImageThumbnailExample() {
    tm::shared_ptr<tm::Bitmap> thumb = zemo::GetImageThumbnail("/data/img/a.png", 100, 100, true);
    if (!thumb) return;  // no folder, missing file or no image: nothing is logged
}

// ORB_ZEMO/Caches/ThumbnailRequest.h
class Tile : public tm::Referenced {
public:
    void OnThumbnail(tm::shared_ptr<tm::Texture> texture);
    void ThumbnailRequestExample(const tm::CStringA& path);

private:
    tm::shared_ptr<zemo::ThumbnailRequest> m_Request;
};

void Tile::ThumbnailRequestExample(const tm::CStringA& path) {
    m_Request = zemo::MakeThumbnail({path, 200, 100, 1, 1},
        tm::MakeMemberFunction<void, tm::shared_ptr<tm::Texture>>(this, &Tile::OnThumbnail));
    m_Request = nullptr;   // no delivery after this (the work is skipped when it has not begun)
}

// ORB_ZEMO/Caches/VideoCache.h
void VideoCacheExample(const tm::shared_ptr<orb::WebContentCache>& webContentCache, const tm::StreamInfo& info,
                       const zemo::VideoCache::StreamFunction& onStream, const tm::Functor& onFailure,
                       tm::shared_ptr<tm::Referenced>& handle) {
    tm::shared_ptr<zemo::VideoCache> cache(new zemo::VideoCache(webContentCache, tm::AnimaControl::Create()));
    cache->Hold();                                       // a transition starts
    handle = cache->RequestStream(info, onStream, onFailure);  // parked
    cache->EndHold();                                    // sent now, while `handle` lives
}

// ORB_ZEMO/Settings/FactoryResetMenu.h
tm::shared_ptr<tm::Menu> FactoryResetMenuExample(const tm::TDesC8& head, const tm::TDesC8& tail) {
    // CreateMenu, head "FactoryResetMenu": the tail is the scene's source name
    if (head == "FactoryResetMenu") return zemo::FactoryResetMenu::Create(tail);
    return nullptr;
}

// ORB_ZEMO/Settings/ZEMOSettings.h
void ZEMOSettingsExample(const tm::CStringA& settingsFolder, tm::IObjectsFactory& factory, int32_t windowWidth,
                         int32_t windowHeight) {
    tm::shared_ptr<tm::Win32Filter> folder = tm::CreateWin32Filter(settingsFolder);
    tm::shared_ptr<zemo::ZEMOSettings> settings = zemo::LoadSettings(*folder, true, factory);
    settings->ChooseResolution(windowWidth, windowHeight);
}

// ORB_ZEMO/Settings/TimeZoneMenu.h
tm::shared_ptr<tm::Menu> TimeZoneMenuExample(const tm::TDesC8& head, const tm::TDesC8& tail) {
    // CreateMenu, head "TimeZoneMenu": the tail is the scene's source name
    if (head == "TimeZoneMenu") return zemo::TimeZoneMenu::Create(tail);
    return nullptr;
}

// ORB_ZEMO/Settings/DateTimePickerDataProvider.h
void DateTimePickerDataProviderExample() {
    tm::shared_ptr<zemo::DateTimePickerDataProvider> picker(new zemo::DateTimePickerDataProvider(
        "(Years:(max_year:2030):(count_years:20)):(Months:(current_month:0))"));
    picker->GetFunctor("SetMonth:1")();   // February: the days list ends at 28 or 29
    picker->GetFunctor("ReadClock")();    // as its screen opens: the rest is now
}

// ORB_ZEMO/Settings/LanguagesService.h
void LanguagesServiceExample(zemo::ILanguageSettings& application, const tm::shared_ptr<tm::FSFilter>& skinFileSystem,
                             const tm::Functor& reloadSkin) {
    tm::shared_ptr<zemo::LanguagesService> languages =
        zemo::CreateLanguagesService(application, skinFileSystem, reloadSkin);
    languages->ChangeLanguage("ru");  // selects, then reloads the skin
}

// ORB_ZEMO/Settings/LanguageSettings.h
void LanguageSettingsExample(zemo::LanguageSettingsBase& app, const zemo::HostContext& context) {
    // app: the application object, a zemo::LanguageSettingsBase with its hooks filled in
    app.SetExtraFoldersFunction(context.ExtraFolders);   // the host's, from its zemo::HostContext
    app.SetLanguage("ar");  // folders ["ar", "rtl"], right-to-left, saved
}

// ORB_ZEMO/Player/PlayerPlugin.h
void PlayerPluginExample(const tm::shared_ptr<zemo::PlayerStream>& stream) {
    stream->GetFunctor("StoreParam:name:News")();
    stream->GetFunctor("Request:channels:42")();  // "OnReady", then play "StreamUrl"
}

void PlayerPluginLaterExample(zemo::ZEMO* app, const tm::shared_ptr<zemo::PlayerPlugin>& plugin) {
    app->AddPlugin(tm::shared_ptr<tm::ITmPlugin>(new zemo::PlayerPlugin(app)));
    plugin->GetFunctor("$NextChannel")();          // "OnCurrentChannelChanged"
    plugin->GetFunctor("PlayerStream:Request:channels:42")();
}

// ORB_ZEMO/Player/AdMenu.h
void AdMenuExample(tm::IServiceProvider* services, const zemo::AdMenuSetup& setup) {
    tm::shared_ptr<zemo::AdMenu> menu(new zemo::AdMenu(services));
    menu->Init(setup);   // setup.onFinished runs once the break is over
}

// ORB_ZEMO/Player/HaldenAnalyticsListener.h
void HaldenAnalyticsListenerExample(const tm::shared_ptr<orb::IAnalyticsSender>& sender,
                                    const tm::shared_ptr<zemo::AnalyticsDispatcher>& dispatcher) {
    auto listener = tm::make_shared<zemo::HaldenAnalyticsListener>();
    listener->AddSender(tm::weak_ptr<orb::IAnalyticsSender>(sender.get()));
    dispatcher->AddListener(listener);
}

// ORB_ZEMO/Player/AnalyticsDispatcher.h
void AnalyticsDispatcherExample(const tm::shared_ptr<tm::IPermanentServiceProvider>& services,
                                const tm::shared_ptr<orb::IAnalyticsService>& haldenListener,
                                const tm::shared_ptr<orb::IAnalyticsService>& tracker,
                                const tm::shared_ptr<tm::IMediaPlayer>& player) {
    tm::shared_ptr<zemo::AnalyticsDispatcher> dispatcher(
        new zemo::AnalyticsDispatcher(services, {haldenListener, tracker}));
    player->AddListener(tm::weak_ptr<tm::IMediaPlayerListener>(
        static_cast<tm::IMediaPlayerListener*>(dispatcher.get())));
    dispatcher->GetFunctor("AnalyticsError:net:timeout:5")();
}

// ORB_ZEMO/Player/Background.h
void BackgroundExample(zemo::ZEMO* app, tm::shared_ptr<tm::BaseSGElement>& element) {
    element = app->GetTopView("$Background:Blue");   // the scene inside a menu
}

// ORB_ZEMO/Player/VolumePane.h
void VolumePaneExample(tm::IServiceProvider* application) {
    tm::shared_ptr<zemo::VolumePane> pane(new zemo::VolumePane(application));
    pane->Load();
    pane->OnKeyPress(tm::KeyVolumeUp);   // "ShowVolume"; "HideVolume" 2 s after the last key
}

}  // namespace mirel::examples
