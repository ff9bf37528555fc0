// The usage examples of the Periphery headers, copied from their comments
// as written. Each sits in a function whose parameters stand for the
// example's placeholders (a member of a stand-in class where the example uses
// "this"). The test build compiles them, so an example that drifts from the
// code fails the build; they never run.

#include "Core/ServiceProvider.h"
#include "DataProvider/Future.h"
#include "Periphery/ClockSync.h"
#include "Periphery/DeviceInfo.h"
#include "Periphery/Download.h"
#include "Periphery/ErrorReasonProvider.h"
#include "Periphery/HttpOptions.h"
#include "Periphery/KeyValueStore.h"
#include "Periphery/NetworkManager.h"
#include "Periphery/NetworkRequest.h"
#include "Periphery/NetworkSettingsListener.h"
#include "Periphery/PersistentScheduleManager.h"
#include "Periphery/PlatformActions.h"
#include "Periphery/TimeZoneService.h"
#include "Periphery/TransferLimits.h"
#include "Periphery/UpdateProtocol.h"
#include "Periphery/UpdateService.h"
#include "Periphery/Url.h"
#include "Periphery/ViewerProxy.h"
#include "Protocols/Interfaces/TVService.h"

#include <cstdint>

namespace mirel::examples {

// Periphery/ClockSync.h
class Check : public tm::Referenced {
public:
    void Retry();
    void ClockSyncExample(tm::NetworkManager* manager, tm::shared_ptr<tm::NetworkOptions> options);
};

void Check::ClockSyncExample(tm::NetworkManager* manager, tm::shared_ptr<tm::NetworkOptions> options) {
    auto pending = tm::FireSyncTimeRequest(manager, "http://updates.example/check", options,
                                           tm::MakeMemberFunctor(this, &Check::Retry));
}

// Periphery/DeviceInfo.h
void DeviceInfoExample(tm::RequestArguments& query) {
    query["mac_addr"].push_back(tm::GetMacAddress());
    query["device_id"].push_back(tm::GetDeviceId());
}

// Periphery/Download.h
void DownloadExample(tm::NetworkManager* manager, const tm::shared_ptr<tm::ITimerManager>& timers,
                     const tm::CStringA& url, const tm::shared_ptr<tm::FSFilter>& folder,
                     tm::Function<void, tm::CStringA> onFile, tm::Function<void, tm::ErrorReason> onError,
                     tm::Function<void, tm::DownloadProgress> onProgress, tm::HttpOptions& options) {
    auto handle = tm::FireResumableDownload(manager, timers, url, "pkg.zip.download", folder,
                                            onFile, onError, onProgress, options.GetOptionsForGet());
    // releasing `handle` cancels the probe or the download, whichever runs
}

// Periphery/ErrorReasonProvider.h
void ErrorReasonProviderExample(tm::EventsHolder& holder, const tm::ErrorReason& reason,
                                const tm::shared_ptr<tm::SceneDataProvider>& provider, int32_t& code) {
    holder.Fire(tm::make_shared<tm::ErrorReasonProvider>(reason));
    provider->FindInt("Code", code);  // also "Error" and "ErrorMessage"
}

// Periphery/KeyValueStore.h
void KeyValueStoreExample(const tm::shared_ptr<tm::FSFilter>& settingsFolder, const tm::TDesC8& bytes) {
    auto store = tm::make_shared<tm::db::KeyValueStore>();
    store->Open(settingsFolder, ".texturecachedb", 16 * 1024 * 1024);
    store->Put("logo.png", bytes);
    { tm::db::ValueView value = store->Get("logo.png"); /* use value.data, value.size */ }
}

// Periphery/NetworkManager.h
void NetworkManagerExample(tm::CurlManager* manager) {
    manager->GetMultiSession()->FireRequests();  // completions run here
    manager->GetMultiSession()->Signal();
}

// Periphery/NetworkRequest.h
void NetworkRequestExample(const tm::CStringA& url, tm::Function<void, tm::TWebFile> onFile,
                           tm::Function<void, tm::ErrorReason> onError, tm::HttpOptions& options,
                           tm::NetworkManager* manager) {
    auto handle = tm::FireFileRequest(url, onFile, onError, options.GetOptionsForGet(), manager);
    // releasing the last reference to `handle` cancels the request silently
}

// Periphery/NetworkSettingsListener.h
void NetworkSettingsListenerExample(orb::ITVService* service, int32_t type) {
    if (tm::network::ISettingsListener* listener = service->GetNetworkListener())
        listener->OnConnectionChanged(type, tm::network::kConnected);
}

// Periphery/PersistentScheduleManager.h
void Remind(const tm::CStringA& programme);

void PersistentScheduleManagerExample(const tm::shared_ptr<tm::FSFilter>& settingsFolder, tm::UtcTime start,
                                      const tm::CStringA& programmeId) {
    auto schedule = tm::make_shared<tm::PersistentScheduleManager>(settingsFolder, "Schedule.xml");
    schedule->RegisterListener([](tm::CStringA programme) { Remind(programme); }, "reminder");
    schedule->Schedule("reminder", tm::UtcTime(start.seconds - 60), tm::ScheduleFireOnce, programmeId);
}

// Periphery/PlatformActions.h
void OnResetError(tm::ErrorReason reason);

void PlatformActionsExample(const tm::shared_ptr<tm::ITimerManager>& timers) {
    auto actions = tm::make_shared<tm::PlatformActionsFake>(timers);
    actions->FactoryReset(tm::MakeStaticFunction<void, tm::ErrorReason>(&OnResetError));
    actions->Restart();  // does not return
}

// Periphery/TimeZoneService.h
void TimeZoneServiceExample(tm::IServiceProvider* services, int32_t& offset) {
    if (auto* zones = tm::FindService<tm::TimeZoneService>(services))
        offset = zones->GetCurrentOffset();
}

// Periphery/TransferLimits.h
void TransferLimitsExample(const tm::shared_ptr<tm::NetworkOptions>& options) {
    options->Set(tm::OptRequestKind, long(tm::RequestKind::Picture));
    const tm::TransferLimits limits = tm::GetTransferLimits(*options);  // 16 MiB, 7 s, 60 s, 64 B/s for 20 s
    (void)limits;
}

// Periphery/UpdateProtocol.h
void UpdateProtocolExample(tm::NetworkManager* manager, const tm::shared_ptr<tm::ITimerManager>& timers,
                           const tm::shared_ptr<tm::NetworkOptions>& options,
                           tm::Function<void, tm::shared_ptr<tm::update::Updates>> onUpdates,
                           tm::Function<void, tm::ErrorReason> onError) {
    auto check = tm::update::FireUpdateInfoRequest(manager, timers, "https://updates.example", "Player",
                                                   tm::GetMacAddress(), {1, 0, 132}, options, 10, onUpdates, onError);
    // releasing `check` cancels the request and any pending retry
}

// Periphery/UpdateService.h
void UpdateServiceExample(const tm::shared_ptr<tm::FSFilter>& folder, tm::Functor install,
                          tm::update::UpdateService* service) {
    auto product = tm::make_shared<tm::update::Component>();
    product->applicationName = "Player"; product->serverAddress = "https://updates.example";
    product->downloadLocations["app"] = folder; product->onVerified = install;
    auto registration = service->AddComponent(product);  // released: checks stop
}

// Periphery/ViewerProxy.h
void ViewerProxyExample(void* easy, const std::string& url) {
    tm::TakeHttpProxyFromEnvironment();  // first in main
    tm::UseViewerProxy(easy, url);       // with a transfer's address
    const tm::ChildEnvironment environment;  // for exec: environment.Get()
    (void)environment.Get();
}

}  // namespace mirel::examples
