#pragma once
// zemo::ZEMOUpdatePlugin: the program's self-update as the skin sees it. It
// registers the application as the component "Mirel" with the update service,
// keeps one status (0-14) and the kind of the update found (1 optional, 2
// mandatory), fires an event named after each status it enters, shows the
// download or verification progress as "UpdateProgress", and offers the
// update screens' actions; installing goes to tm::PlatformActions:
//
//     <Event Name="UpdateVerified"/>                       a package passed verification
//     <Call Functor="RunInstallSoftwareUpdateMenu"/>       ask, then install or postpone
//     item "UpdateProgress", its text "UpdateProgress"    "45%"
//
// Without an update service the functions do nothing but "FireUpdateEvents"
// and "SkipUpdates". Main thread only.

#include "Core/Functor.h"
#include "Core/Referenced.h"
#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "DataProvider/EventDataProvider.h"
#include "DataProvider/SceneDataProvider.h"
#include "Engine/App/Plugin.h"

#include <cstdint>

namespace mirel::tm {
class CyclicTimer;
struct DownloadProgress;
namespace update {
class Component;
class ComponentState;
class UpdateService;
}  // namespace update
}  // namespace mirel::tm

namespace mirel::zemo {

class ZEMOSettings;

// A progress from 0 to 1: "UpdateProgress" as "<percent>%" (truncated) and as the fraction.
class ProgressProvider : public tm::SceneDataProvider {
public:
    // Registers the class name "ProgressProvider" with the object factory.
    static void Register();

    ~ProgressProvider() override;

    tm::TDesC8 GetClassName() const override { return "ProgressProvider"; }
    const tm::TypeDesc* GetType() const override;
    bool GetString(const tm::TDesC8& name, tm::CString& value) override;
    bool GetReal(const tm::TDesC8& name, float& value) override;
    using tm::DataSource::GetReal;
    using tm::DataSource::GetString;
    using tm::DataSource::GetType;

    void SetDownloadProgress(tm::DownloadProgress progress);
    void SetProgress(float progress) { m_Progress = progress; }
    float GetProgress() const noexcept { return m_Progress; }

private:
    float m_Progress = 0.0f;
};
TM_TYPE_NAME("class zemo::ProgressProvider", ProgressProvider)

class ZEMOUpdatePlugin final : public tm::ITmPlugin {
public:
    enum Status : int32_t {
        StatusNone = 0,
        StatusChecking = 1,
        StatusCheckError = 2,
        StatusNoUpdate = 3,
        StatusDownloading = 4,
        StatusDownloadError = 5,
        StatusDownloaded = 6,
        StatusDownloadStopped = 7,
        StatusVerifying = 8,
        StatusVerificationError = 9,
        StatusVerified = 10,
        StatusMandatoryVerified = 11,
        StatusInstallError = 12,
        StatusInstalling = 13,
        StatusPostponed = 14,
    };
    enum Kind : int32_t { KindNone = 0, KindOptional = 1, KindMandatory = 2 };

    // The status's name, which is also the event fired on entering it; empty for 0.
    static tm::TDesC8 StatusName(int32_t status);

    // `application` answers the settings, the update service, the timer
    // service, the data source, the HTTP options, the download locations, the
    // platform actions and tm::IGuiApplication, and outlives the plug-in.
    // Initialises at once.
    explicit ZEMOUpdatePlugin(tm::IServiceProvider* application);
    ~ZEMOUpdatePlugin() override;

    using tm::ITmPlugin::GetWeakSelfHolder;

    tm::TDesC8 GetName() override { return "ZEMOUpdatePlugin"; }
    void* GetService(const tm::TypeDesc*) override { return nullptr; }

    // "UpdateProgress": the progress provider.
    tm::shared_ptr<tm::SceneDataProvider> GetItem(const tm::TDesC8& name) override;
    // The skin's actions; "SetDownloadRateLimit:<bytes per second|default>".
    tm::Functor GetFunctor(const tm::TDesC8& name) override;
    // One event per status name, "OptionalUpdate" and "MandatoryUpdate".
    tm::shared_ptr<tm::Future> GetEvent(const tm::TDesC8& name) override;
    using tm::DataSource::GetFunctor;
    using tm::DataSource::GetItem;

    // ---- The actions ----
    void FireUpdateEvents();
    void ReinitUpdatePlugin();
    // Installs a verified package (status 10 or 11) only; otherwise status 12.
    void InstallSoftwareUpdate();
    void RunInstallSoftwareUpdateMenu();
    void PostponeSoftwareUpdate();
    void StartSoftwareDownload();
    void StopSoftwareDownload();
    void TryToDownloadAgain();
    void SkipUpdates();
    void SetDownloadRateLimit(const tm::CStringA& argument);

    int32_t GetStatus() const noexcept { return m_Status; }
    int32_t GetKind() const noexcept { return m_Kind; }
    const tm::shared_ptr<tm::update::Component>& GetComponent() const noexcept { return m_Component; }
    const tm::shared_ptr<ProgressProvider>& GetProgress() const noexcept { return m_Progress; }

private:
    void Init();
    void BindCallbacks(tm::update::Component& component);
    void SubscribeNetworkStatus();
    // The status, then its event.
    void Enter(int32_t status);
    void Fire(const tm::TDesC8& name);
    // The found update may be ignored by the user ("user_can_ignore" not 0).
    bool MayIgnore() const;
    tm::update::ComponentState* State() const;
    // The service's callbacks.
    void OnUpdateFound();
    // Status 10 or 11 with its event, by the update's kind (also the postpone reminder).
    void OnVerified();
    void OnNetworkLost(tm::shared_ptr<tm::SceneDataProvider>);

    tm::IServiceProvider* m_Application;
    tm::shared_ptr<tm::Referenced> m_Registration;
    tm::shared_ptr<tm::CyclicTimer> m_SkipTimer;
    tm::shared_ptr<tm::update::UpdateService> m_Service;
    tm::shared_ptr<tm::update::Component> m_Component;
    tm::shared_ptr<ProgressProvider> m_Progress;
    int32_t m_Status = StatusNone;
    int32_t m_Kind = KindNone;
    bool m_PackageVerified = false;  // the current package passed verification
    tm::shared_ptr<tm::data_provider::EventDataProvider> m_Events;
    tm::shared_ptr<tm::Future> m_WifiLost;
    tm::shared_ptr<tm::Future> m_EthernetLost;
    tm::shared_ptr<tm::CyclicTimer> m_ReminderTimer;
};
TM_TYPE_NAME("class zemo::ZEMOUpdatePlugin", ZEMOUpdatePlugin)

}  // namespace mirel::zemo
