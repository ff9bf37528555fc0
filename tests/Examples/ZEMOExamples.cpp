// The usage examples of the application's headers (the application object's,
// the plug-ins' and the controls'), copied from their opening comments as
// written. Each sits in a function whose parameters stand for the
// example's placeholders (a member of a stand-in class where the example uses
// "this"). The test build compiles them, so an example that drifts from the
// code fails the build; they never run.

#include "Engine/App/Resolution.h"
#include "ORB_ZEMO/ApplicationService.h"
#include "ORB_ZEMO/ApplicationVariables.h"
#include "ORB_ZEMO/FrameLimiter.h"
#include "ORB_ZEMO/HostContext.h"
#include "ORB_ZEMO/ObjectsFactory.h"
#include "ORB_ZEMO/Settings/ZEMOSettings.h"
#include "ORB_ZEMO/TimerProvider.h"
#include "ORB_ZEMO/ZEMO.h"
#include "ORB_ZEMO/ZEMONameWalk.h"
#include "ORB_ZEMO/ZEMOVariantSerializator.h"
#include "Periphery/NetworkManager.h"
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

}  // namespace mirel::examples
