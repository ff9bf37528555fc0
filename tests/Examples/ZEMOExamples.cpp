// The usage examples of the application's headers (the application object's,
// the plug-ins' and the controls'), copied from their comments as
// written. Each sits in a function whose parameters stand for the
// example's placeholders (a member of a stand-in class where the example uses
// "this"). The test build compiles them, so an example that drifts from the
// code fails the build; they never run.

#include "DataProvider/CalculatorService.h"
#include "Engine/App/Resolution.h"
#include "FIO/VFS.h"
#include "Graphics/Texture.h"
#include "ORB_ZEMO/ApplicationService.h"
#include "ORB_ZEMO/PictureFit.h"
#include "ORB_ZEMO/ApplicationVariables.h"
#include "ORB_ZEMO/Controls/BrowserSiteTiles.h"
#include "ORB_ZEMO/Controls/ForwardingTextureTrack.h"
#include "ORB_ZEMO/Controls/LiveStringSequence.h"
#include "ORB_ZEMO/Controls/LiveVolumeBox.h"
#include "ORB_ZEMO/Controls/NotificationPane.h"
#include "ORB_ZEMO/Controls/RegularTexture.h"
#include "ORB_ZEMO/Controls/ValueTrack.h"
#include "ORB_ZEMO/FrameLimiter.h"
#include "ORB_ZEMO/HostContext.h"
#include "ORB_ZEMO/ObjectsFactory.h"
#include "ORB_ZEMO/Plugins/KeyboardPlugin.h"
#include "ORB_ZEMO/Plugins/MetricsPlugin.h"
#include "ORB_ZEMO/Plugins/NavigationFooterPlugin.h"
#include "ORB_ZEMO/Plugins/PhoneNumberPlugin.h"
#include "ORB_ZEMO/Plugins/PlatformPlugin.h"
#include "ORB_ZEMO/Plugins/ProfilePlugin.h"
#include "ORB_ZEMO/Plugins/TimePlugin.h"
#include "ORB_ZEMO/Plugins/WebViewMenu.h"
#include "ORB_ZEMO/Settings/ZEMOSettings.h"
#include "ORB_ZEMO/TimerProvider.h"
#include "ORB_ZEMO/ZEMO.h"
#include "ORB_ZEMO/ZEMONameWalk.h"
#include "ORB_ZEMO/ZEMOVariantSerializator.h"
#include "Periphery/NetworkManager.h"
#include "Protocols/Interfaces/Stream.h"
#include "Protocols/WebContentCache.h"
#include "SceneGraph/Volume.h"
#include "Video/BrowserService.h"

#include <cstdint>
#include <vector>

namespace mirel::examples {

using PluginList = std::vector<tm::shared_ptr<tm::ITmPlugin>>;

// ORB_ZEMO/FrameLimiter.h
void Frame();

void FrameLimiterExample(bool running) {
    zemo::FrameLimiter limiter;
    while (running) { limiter.Sleep(40); Frame(); }
}

// ORB_ZEMO/PictureFit.h
void PictureFitExample() {
    zemo::ViewRect viewport = zemo::FitToAspect(1024, 768, 1920, 1080);   // (0, 96, 1024, 672)
    tm::TBox2D<float> box = zemo::FitPicture({1024, 576}, {1920, 1080}, {768, 576});  // (240, 0)-(1680, 1080)
    (void)viewport, (void)box;
}

// ORB_ZEMO/ApplicationVariables.h
void ApplicationVariablesExample() {
    tm::shared_ptr<zemo::ApplicationVariables> variables(new zemo::ApplicationVariables());
    variables->FindFunctor("$StoreInt:Volume:3")();
    int32_t volume = 0; variables->GetInt("$StoredInt:Volume:7", volume);  // 3
}

// ORB_ZEMO/ZEMO.h
void ZEMOExample(const tm::shared_ptr<tm::Renderer>& renderer, const tm::shared_ptr<tm::ITimerManager>& timers,
                 const zemo::HostContext& context, const tm::Resolution& resolution) {
    tm::shared_ptr<zemo::ZEMO> app(new zemo::ZEMO(renderer, timers, 1280, 720, context, "ZEMO15", resolution));
    if (!app->Init()) return;   // the host gives up
    app->Tick();                // once per idle loop turn
}

// ORB_ZEMO/HostContext.h
void HostContextExample(const tm::shared_ptr<tm::FileSystem>& skin, const tm::shared_ptr<tm::FSFilter>& settings,
                        const tm::shared_ptr<tm::Renderer>& renderer, const tm::shared_ptr<tm::ITimerManager>& timers,
                        int32_t w, int32_t h, const tm::TDesC8& skinId, const tm::Resolution& resolution) {
    zemo::HostContext context;
    context.SkinFileSystem = skin;  context.SettingsFolder = settings;  // and the other places
    tm::shared_ptr<zemo::ZEMO> app(new zemo::ZEMO(renderer, timers, w, h, context, skinId, resolution));
}

// ORB_ZEMO/TimerProvider.h
void TimerProviderExample() {
    tm::shared_ptr<zemo::TimerProvider> timer(new zemo::TimerProvider(90, "OnTimeout"));
    timer->GetFunctor("Start")();   // the top menu's "OnTimeout" runs 90 s later
}

// ORB_ZEMO/ZEMOVariantSerializator.h
void ZEMOVariantSerializatorExample(const tm::weak_ptr<tm::DataSource>& source, tm::IServiceProvider* services) {
    tm::shared_ptr<zemo::ZEMOVariantSerializator> values(new zemo::ZEMOVariantSerializator(source, services));
    tm::variant volume = values->Load("int:$Volume", nullptr);
}

// ORB_ZEMO/ObjectsFactory.h
void ObjectsFactoryExample(tm::IServiceProvider* application, tm::FSFilter& folder) {
    zemo::ObjectsFactory factory(application);
    auto settings = zemo::LoadSettings(folder, true, factory);
}

// ORB_ZEMO/ApplicationService.h
void ApplicationServiceExample() {
    if (auto* browser = zemo::ApplicationService<tm::browser::IBrowserService>()) browser->HideWebView();
}

// ORB_ZEMO/ZEMONameWalk.h
void ZEMONameWalkExample(const PluginList& plugins, tm::CStringA& value) {
    const zemo::PreparedName prepared = zemo::PrepareName("($Settings:Language)");  // "$Settings", "Language"
    zemo::WalkPlugins(plugins, prepared, zemo::WalkMode::StopAtNamedMiss,
                [&](tm::ITmPlugin& plugin, const tm::TDesC8& asked) { return plugin.GetStringId(asked, value); });
}

// ORB_ZEMO/Plugins/PlatformPlugin.h
void PlatformPluginExample(PluginList& plugins, tm::IServiceProvider* application,
                           const tm::shared_ptr<tm::CalculatorService>& calculator) {
    plugins.push_back(tm::shared_ptr<tm::ITmPlugin>(new zemo::PlatformPlugin(application)));
    zemo::RegisterPlatformFunctions(*calculator);  // "GetMacAddress", "GetOSName", ...
}

// ORB_ZEMO/Plugins/KeyboardPlugin.h and ORB_ZEMO/Plugins/ProfilePlugin.h: the
// examples are the application object's own code.
class Application : public zemo::ZEMO {
public:
    void KeyboardPluginExample(PluginList& plugins);
    void ProfilePluginExample(PluginList& plugins, zemo::ApplicationVariables* variables);
};

// ORB_ZEMO/Plugins/KeyboardPlugin.h
void Application::KeyboardPluginExample(PluginList& plugins) {
    plugins.push_back(tm::shared_ptr<tm::ITmPlugin>(new zemo::KeyboardPlugin(
        GetFileSystem().get(), "CustomKeys.xml", this, tm::weak_ptr<tm::DataSource>(this))));
}

// ORB_ZEMO/Plugins/WebViewMenu.h
void WebViewMenuExample() {
    tm::shared_ptr<zemo::WebViewMenu> menu(new zemo::WebViewMenu("https://shop.example/offer"));
    menu->SetArea(10, 20, 640, 480);
    menu->PushDialog(nullptr);
}

// ORB_ZEMO/Plugins/PhoneNumberPlugin.h
void PhoneNumberPluginExample(PluginList& plugins, tm::IServiceProvider* application) {
    plugins.push_back(tm::shared_ptr<tm::ITmPlugin>(new zemo::PhoneNumberPlugin(application)));
    // skin: "PhoneParse('+7 912 345 67 89')" gives "+79123456789"
}

// ORB_ZEMO/Plugins/NavigationFooterPlugin.h
void NavigationFooterPluginExample(PluginList& plugins) {
    plugins.push_back(tm::shared_ptr<tm::ITmPlugin>(new zemo::NavigationFooterPlugin()));
    // script: <Call Functor="SetBackInfoText:Back"/>, <Call Functor="SetForwardInfoEnabled:0"/>
}

// ORB_ZEMO/Plugins/MetricsPlugin.h
void MetricsPluginExample(const tm::shared_ptr<zemo::MetricsPlugin>& metrics,
                          const tm::shared_ptr<orb::Stream>& stream) {
    metrics->Configure(stream);   // "analytics_v2": url, interval, additional_parameters
    metrics->Start();             // one POST per interval from here on
    metrics->SetState(orb::IMetricsService::StatePlaying);
}

// ORB_ZEMO/Plugins/TimePlugin.h
void TimePluginExample(PluginList& plugins, tm::IServiceProvider* application) {
    plugins.push_back(tm::shared_ptr<tm::ITmPlugin>(new zemo::TimePlugin(application)));
    // skin: "$Time:CurrentTime:24_HMS", "FormatDate(StartTime, 'SHORT_TEXT')",
    //       "$Time:TimerProvider:90:OnTimeout"
}

// ORB_ZEMO/Plugins/ProfilePlugin.h
void Application::ProfilePluginExample(PluginList& plugins, zemo::ApplicationVariables* variables) {
    plugins.push_back(tm::shared_ptr<tm::ITmPlugin>(new zemo::ProfilePlugin(
        this, tm::weak_ptr<zemo::ApplicationVariables>(variables),
        tm::MakeWeakMemberFunctor(this, &ZEMO::SaveSettings))));
}

// ORB_ZEMO/Controls/ForwardingTextureTrack.h
class PreviewTrack : public zemo::ForwardingTextureTrack {
public:
    void ForwardingTextureTrackExample(orb::WebContentCache* cache, const tm::TDesC8& id,
                                       tm::shared_ptr<tm::Texture>& texture);
};

void PreviewTrack::ForwardingTextureTrackExample(orb::WebContentCache* cache, const tm::TDesC8& id,
                                                 tm::shared_ptr<tm::Texture>& texture) {
    m_Source = cache->GetIcon(id);        // in the derived track's Start
    [[maybe_unused]] float weight = GetValue(texture);  // the source's texture and weight
}

// ORB_ZEMO/Controls/NotificationPane.h
void NotificationPaneExample(tm::IServiceProvider* application) {
    tm::shared_ptr<zemo::NotificationPane> pane(new zemo::NotificationPane(application));
    pane->Load();                                  // the application does this at start and reload
    pane->ShowMessage(4, "Service unavailable", -1);  // "MessageError", until Hide
}

// ORB_ZEMO/Controls/ValueTrack.h
// The example is itself a class.
class LiveVolumeBox : public zemo::ValueTrack<tm::VolumeBox> {
    float GetValue(tm::VolumeBox& out) override;   // the rest is the base's
};

// ORB_ZEMO/Controls/BrowserSiteTiles.h
void BrowserSiteTilesExample(tm::browser::IBrowserService* browser) {
    tm::shared_ptr<tm::data_provider::ElementsArray> tiles = zemo::BuildBrowserSitesSource(browser);
    tm::Functor open = tiles->m_Elements[0]->GetFunctor("OnClick");   // OpenBrowser(address)
}

// ORB_ZEMO/Controls/RegularTexture.h
void RegularTextureExample(const tm::shared_ptr<zemo::RegularTexture>& source, tm::IGuiApplication& application) {
    tm::variant value = zemo::RegularTexture::GetUniform(source, "Preview.xml");
    source->Init(application.GetLoadContext());
    tm::shared_ptr<tm::Texture> texture;
    if (source->GetValue(texture)) {
        // draw with the render surface's texture
    }
}

// ORB_ZEMO/Controls/LiveVolumeBox.h
void LiveVolumeBoxExample(zemo::LiveVolumeBox* track, tm::IServiceProvider* services) {
    track->Start(services);              // takes the calculator service
}

// ORB_ZEMO/Controls/LiveStringSequence.h
void LiveStringSequenceExample(zemo::LiveStringSequence* track, tm::IServiceProvider* services) {
    track->Start(services);   // network, timers, the application's data source
}

}  // namespace mirel::examples
