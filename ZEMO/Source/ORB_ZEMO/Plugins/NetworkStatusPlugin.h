#pragma once
// zemo::NetworkStatusPlugin ("NetworkStatusViewPlugin", names "NetworkStatus:..."):
// watches the requests that report to the HTTP manager's listeners and, when
// transport failures go on for 2.5 s without a success in between, reports
// the outage to analytics and shows "Service unavailable" in the notification
// pane, once per outage; an outage never ends the session. Menus suppress the
// message while they handle errors themselves; a skin shows it, or a text of
// its own, when the service turned the viewer away (a session that cannot be
// renewed):
//
//     <Call Functor="NetworkStatus:DisableNetworkStatusMessages"/>
//     <Call Functor="NetworkStatus:EnableNetworkStatusMessages"/>
//     <Call Functor="NetworkStatus:ShowServiceStatus"/>
//     <Call Functor="NetworkStatus:ShowServiceStatus:Please sign in again"/>
//     <Event Name="NetworkStatus:OnEthernetConnected"/>
//
// For the first 11 s after construction no message is shown. Main thread only.

#include "Core/Functor.h"
#include "Core/Referenced.h"
#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "DataProvider/Future.h"
#include "Engine/App/Plugin.h"
#include "Periphery/NetworkSettingsListener.h"

#include <cstdint>

namespace mirel::tm {
class CyclicTimer;
struct NetworkErrorDescription;
struct NetworkSuccessfulDescription;
}  // namespace mirel::tm

namespace mirel::zemo {

class MessageProvider;
class NotificationPane;

class NetworkStatusPlugin final : public tm::ITmPlugin, public tm::network::ISettingsListener {
public:
    static constexpr uint32_t kFailureDelayMs = 2500;
    static constexpr uint32_t kStartupQuietMs = 11000;

    // `application` answers the HTTP manager, the timer manager, the settings,
    // the pane, the analytics dispatcher and its data source, and outlives the
    // plug-in. Sets the HTTP manager's two listeners (when there is a manager)
    // and starts the start-up quiet time.
    explicit NetworkStatusPlugin(tm::IServiceProvider* application);
    ~NetworkStatusPlugin() override;

    using tm::ITmPlugin::GetWeakSelfHolder;

    tm::TDesC8 GetName() override { return "NetworkStatusViewPlugin"; }
    // The plug-in itself under its own key; nothing else.
    void* GetService(const tm::TypeDesc* type) override;
    // "HideServiceStatus", "ShowServiceStatus" (also "ShowServiceStatus:<text>"),
    // "EnableNetworkStatusMessages", "DisableNetworkStatusMessages".
    tm::Functor GetFunctor(const tm::TDesC8& name) override;
    // "OnConnectionChanged", "OnEthernetConnected", "OnEthernetDisconnected",
    // "OnWifiConnected", "OnWifiDisconnected".
    tm::shared_ptr<tm::Future> GetEvent(const tm::TDesC8& name) override;
    // "CheckEthernet" 1, "CheckWifi" 0, "Connected" 1: a wired link that is always up.
    bool GetInt(const tm::TDesC8& name, int32_t& value) override;
    // "NetworkType": "Ethernet".
    bool GetStringId(const tm::TDesC8& name, tm::CStringA& value) override;
    using tm::DataSource::GetFunctor;
    using tm::DataSource::GetInt;
    using tm::DataSource::GetStringId;

    // ---- tm::network::ISettingsListener ----
    // Fires "OnConnectionChanged", hides the pane, then fires the event of the
    // type (16 wired, else wireless) and the state (4 up, else down).
    void OnConnectionChanged(int32_t connectionType, int32_t state) override;

    // The HTTP manager's listeners. Main thread, from request completions.
    void OnRequestSucceeded(tm::NetworkSuccessfulDescription description);
    // Only transport failures (negative codes) count, and only while the
    // settings' "ShowDisconnectionLbl" is not 0.
    void OnRequestFailed(tm::NetworkErrorDescription description);

    // Messages are suppressed while the count is above 0.
    void DisableMessages();
    void EnableMessages();
    // Hides the pane's notice when it is the one this plug-in showed: a
    // request that succeeds takes no other notice (a reminder) away.
    void HideServiceStatus();
    // "Service unavailable" (or the text, a translation key) as an error in the
    // pane until it is hidden, whatever the suppression count: the skin asks for it.
    void ShowServiceStatus();
    void ShowServiceText(const tm::CStringA& text);

    bool IsServiceAvailable() const noexcept { return m_ServiceAvailable; }
    int32_t GetSuppressionCount() const noexcept { return m_Suppression; }

private:
    void OnFailureTimer();
    void OnStartupTimer();
    void ShowServiceMessage();
    tm::shared_ptr<tm::CyclicTimer> StartTimer(uint32_t periodMs, void (NetworkStatusPlugin::*handler)());

    tm::IServiceProvider* m_Application;
    int32_t m_Suppression = 0;
    bool m_ServiceAvailable = true;
    tm::shared_ptr<tm::CyclicTimer> m_FailureTimer;
    tm::shared_ptr<tm::CyclicTimer> m_StartupTimer;
    // The message this plug-in showed last, until it is hidden.
    tm::shared_ptr<MessageProvider> m_Shown;
    tm::EventsHolder m_OnEthernetConnected;
    tm::EventsHolder m_OnEthernetDisconnected;
    tm::EventsHolder m_OnWifiConnected;
    tm::EventsHolder m_OnWifiDisconnected;
    tm::EventsHolder m_OnConnectionChanged;
};
// One name with the key the SDK's trackers look the plug-in up by.
TM_TYPE_NAME("class zemo::NetworkStatusPlugin", NetworkStatusPlugin)

}  // namespace mirel::zemo
