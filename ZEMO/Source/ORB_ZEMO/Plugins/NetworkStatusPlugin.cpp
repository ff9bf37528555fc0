/*
 * Judges from the outcome of HTTP requests whether the service is reachable, and shows or
 * withdraws a notice accordingly. OnRequestFailed arms m_FailureTimer and OnRequestSucceeded drops
 * it; on expiry OnFailureTimer clears m_ServiceAvailable and has ShowServiceMessage report the
 * outage. The flag stays false until the next success, which limits an outage to one report.
 * DisableMessages and EnableMessages work as a counted pair, and the constructor opens a first
 * pair that the start-up timer closes. m_Shown remembers the plug-in's own message, so that hiding
 * spares notices from elsewhere.
 */
#include "ORB_ZEMO/Plugins/NetworkStatusPlugin.h"

#include "Core/CyclicTimer.h"
#include "Core/Function.h"
#include "DataProvider/DataSource.h"
#include "ORB_ZEMO/Controls/NotificationPane.h"
#include "ORB_ZEMO/Player/AnalyticsDispatcher.h"
#include "ORB_ZEMO/Settings/ZEMOSettings.h"
#include "Periphery/NetworkManager.h"
#include "Periphery/TransferLimits.h"

#include <utility>

namespace mirel::zemo {

namespace {

constexpr int32_t kWired = 16;
constexpr int32_t kServiceMessageKind = 4;  // an error notice
constexpr const char* kServiceUnavailable = "Service unavailable";

}  // namespace

NetworkStatusPlugin::NetworkStatusPlugin(tm::IServiceProvider* application) : m_Application(application) {
    m_DataSourceName = "NetworkStatus";
    if (tm::NetworkManager* network = tm::FindService<tm::NetworkManager>(m_Application)) {
        network->successListener = tm::MakeWeakMemberFunction<void, tm::NetworkSuccessfulDescription>(
            this, &NetworkStatusPlugin::OnRequestSucceeded);
        network->errorListener = tm::MakeWeakMemberFunction<void, tm::NetworkErrorDescription>(
            this, &NetworkStatusPlugin::OnRequestFailed);
    }
    // Failures are tracked from the start, but nothing is shown until the quiet time ends.
    DisableMessages();
    m_StartupTimer = StartTimer(kStartupQuietMs, &NetworkStatusPlugin::OnStartupTimer);
}

// The HTTP manager keeps its listeners: they are weak and fall silent with the plug-in.
NetworkStatusPlugin::~NetworkStatusPlugin() = default;

// The pointer is that of the NetworkStatusPlugin itself, not of one of its two bases, so a caller
// has to cast the void* back to exactly this type.
void* NetworkStatusPlugin::GetService(const tm::TypeDesc* type) {
    return type == tm::TypeOf<NetworkStatusPlugin*>() ? this : nullptr;
}

tm::Functor NetworkStatusPlugin::GetFunctor(const tm::TDesC8& name) {
    if (name == tm::TDesC8("HideServiceStatus"))
        return tm::MakeWeakMemberFunctor(this, &NetworkStatusPlugin::HideServiceStatus);
    if (name == tm::TDesC8("ShowServiceStatus"))
        return tm::MakeWeakMemberFunctor(this, &NetworkStatusPlugin::ShowServiceStatus);
    // "ShowServiceStatus:<text>": that text (a translation key) in place of the outage's.
    if (const tm::TDesC8 head("ShowServiceStatus:"); name.StartsWith(head)) {
        // For "ShowServiceStatus:Please sign in again" the head is 18 characters long and the text
        // starts at "Please". With nothing after the colon there is no functor.
        const tm::CStringA text(name.Mid(head.Length()));
        if (text.IsEmpty()) return nullptr;
        return tm::MakeWeakMemberFunctor(this, &NetworkStatusPlugin::ShowServiceText, text);
    }
    if (name == tm::TDesC8("EnableNetworkStatusMessages"))
        return tm::MakeWeakMemberFunctor(this, &NetworkStatusPlugin::EnableMessages);
    if (name == tm::TDesC8("DisableNetworkStatusMessages"))
        return tm::MakeWeakMemberFunctor(this, &NetworkStatusPlugin::DisableMessages);
    return nullptr;
}

tm::shared_ptr<tm::Future> NetworkStatusPlugin::GetEvent(const tm::TDesC8& name) {
    // The rows refer to the member holders instead of copying them, so a future comes from the
    // same holder that OnConnectionChanged fires.
    const struct {
        const char* name;
        tm::EventsHolder& holder;
    } events[] = {{"OnConnectionChanged", m_OnConnectionChanged},
                  {"OnEthernetConnected", m_OnEthernetConnected},
                  {"OnEthernetDisconnected", m_OnEthernetDisconnected},
                  {"OnWifiConnected", m_OnWifiConnected},
                  {"OnWifiDisconnected", m_OnWifiDisconnected}};
    for (const auto& event : events)
        if (name == tm::TDesC8(event.name)) return event.holder.CreateFuture();
    return nullptr;
}

bool NetworkStatusPlugin::GetInt(const tm::TDesC8& name, int32_t& value) {
    const struct {
        const char* name;
        int32_t value;
    } constants[] = {{"CheckEthernet", 1}, {"CheckWifi", 0}, {"Connected", 1}};
    for (const auto& constant : constants)
        if (name == tm::TDesC8(constant.name)) {
            value = constant.value;
            return true;
        }
    return false;
}

bool NetworkStatusPlugin::GetStringId(const tm::TDesC8& name, tm::CStringA& value) {
    if (name != tm::TDesC8("NetworkType")) return false;
    value = "Ethernet";
    return true;
}

// Leaves m_ServiceAvailable and m_FailureTimer alone: a failure delay already running goes on
// across a link change, and an outage still needs a successful request to end.
void NetworkStatusPlugin::OnConnectionChanged(int32_t connectionType, int32_t state) {
    m_OnConnectionChanged.Fire(nullptr);
    HideServiceStatus();
    const bool up = state == tm::network::kConnected;
    if (connectionType == kWired)
        (up ? m_OnEthernetConnected : m_OnEthernetDisconnected).Fire(nullptr);
    else
        (up ? m_OnWifiConnected : m_OnWifiDisconnected).Fire(nullptr);
}

// Setting the flag again is what allows the next outage to be reported. The hiding also takes away
// a text the skin asked for, since that is kept in m_Shown too.
void NetworkStatusPlugin::OnRequestSucceeded(tm::NetworkSuccessfulDescription) {
    m_ServiceAvailable = true;
    m_FailureTimer = nullptr;
    HideServiceStatus();
}

void NetworkStatusPlugin::OnRequestFailed(tm::NetworkErrorDescription description) {
    // An answer with an error status, or one too large to take, still means the service is reachable.
    if (description.error.code >= 0 || description.error.code == tm::kTooLargeErrorCode) return;
    if (const ZEMOSettings* settings = tm::FindService<ZEMOSettings>(m_Application);
        settings && settings->ShowDisconnectionLbl == 0)
        return;
    // The delay counts from the first failure and later ones do not extend it: failures at 0, 1
    // and 2 s expire at 2.5 s, not at 4.5 s.
    if (m_FailureTimer) return;
    m_FailureTimer = StartTimer(kFailureDelayMs, &NetworkStatusPlugin::OnFailureTimer);
}

void NetworkStatusPlugin::DisableMessages() {
    if (m_Suppression++ == 0) HideServiceStatus();
}

// The count is held at 0, so a surplus call cannot cancel a later DisableMessages. An outage
// reported to analytics while messages were suppressed is not shown when the count returns to 0.
void NetworkStatusPlugin::EnableMessages() {
    if (--m_Suppression < 0) m_Suppression = 0;
    if (m_Suppression > 0) return;
    // The outage has been reported already, so a delay still running has nothing to add.
    if (!m_ServiceAvailable) m_FailureTimer = nullptr;
}

void NetworkStatusPlugin::HideServiceStatus() {
    // m_Shown is emptied before the pane is called, while the local reference keeps the message
    // alive for the comparison and for Hide.
    const tm::shared_ptr<MessageProvider> shown = std::move(m_Shown);
    m_Shown = nullptr;
    NotificationPane* pane = tm::FindService<NotificationPane>(m_Application);
    if (pane && shown && pane->GetProvider().get() == shown.get()) pane->Hide();
}

void NetworkStatusPlugin::ShowServiceStatus() { ShowServiceText(kServiceUnavailable); }

void NetworkStatusPlugin::ShowServiceText(const tm::CStringA& text) {
    NotificationPane* pane = tm::FindService<NotificationPane>(m_Application);
    if (!pane) return;
    const tm::shared_ptr<MessageProvider> message(new MessageProvider(kServiceMessageKind, text));
    if (pane->Show(message, NotificationPane::kNoTimeout, false)) m_Shown = message;
}

void NetworkStatusPlugin::OnFailureTimer() {
    // Dropping the timer makes it a single shot and lets a later failure start a new delay.
    m_FailureTimer = nullptr;
    if (!m_ServiceAvailable) return;
    m_ServiceAvailable = false;
    ShowServiceMessage();
}

// Takes back the constructor's DisableMessages. If a menu has suppressed messages meanwhile, the
// count goes from 2 to 1 and they stay off until that menu enables them.
void NetworkStatusPlugin::OnStartupTimer() {
    m_StartupTimer = nullptr;
    EnableMessages();
}

// Analytics hears of the outage even while messages are suppressed; the count holds back just the
// notice.
void NetworkStatusPlugin::ShowServiceMessage() {
    if (AnalyticsDispatcher* dispatcher = tm::FindService<AnalyticsDispatcher>(m_Application))
        dispatcher->OnError("No internet connection", "Network Disconnected", "Connection Error");
    // An outage ends no session: a signed-in viewer stays where they are and is
    // told, as one who is not; only a refusal the back end answered asks for a sign-in.
    HideServiceStatus();
    if (m_Suppression == 0) ShowServiceStatus();
}

// The caller has to keep the returned handle, since dropping it is how this class stops a timer.
// Without a timer manager the result is null and the handler does not run.
tm::shared_ptr<tm::CyclicTimer> NetworkStatusPlugin::StartTimer(uint32_t periodMs,
                                                                void (NetworkStatusPlugin::*handler)()) {
    tm::ITimerManager* timers = tm::FindService<tm::ITimerManager>(m_Application);
    return timers ? timers->AddTimer(tm::MakeWeakMemberFunctor(this, handler), periodMs) : nullptr;
}

}  // namespace mirel::zemo
