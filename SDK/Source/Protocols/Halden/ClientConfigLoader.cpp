/*
 * Loads one client configuration by id through the service, keeps it, and tells subscribers how
 * the load ended. A first request goes to the service; once a configuration is held, later
 * requests are answered from memory through a timer. Both ways end in OnLoaded or OnFailed, which
 * clear the request before anyone is notified. The handle in m_Pending stands for the running
 * request or timer, and dropping it is how a load is cancelled.
 */
#include "Protocols/Halden/ClientConfigLoader.h"

#include "Core/CyclicTimer.h"
#include "Core/Logger.h"
#include "DataProvider/JsonProvider.h"
#include "Periphery/ErrorReasonProvider.h"
#include "Periphery/NetworkRequest.h"
#include "Protocols/Halden/HaldenService.h"

#include <utility>

namespace mirel::orb {

using tm::data_provider::JsonProvider;

ClientConfigLoader::ClientConfigLoader() {
    // A load runs on when its subscribers leave (the service drops its first one at once).
    m_Changed.SetOnEmpty(tm::Functor());
}

ClientConfigLoader::ClientConfigLoader(tm::weak_ptr<HaldenService> service, const tm::TDesC8& id)
    : m_Service(std::move(service)), m_Id(id) {
    m_Changed.SetOnEmpty(tm::Functor());
}

ClientConfigLoader::~ClientConfigLoader() = default;

const tm::TypeDesc* ClientConfigLoader::GetType() const { return tm::TypeOf<ClientConfigLoader>(); }

void ClientConfigLoader::StartRequest() {
    HaldenService* service = m_Service.get();
    if (m_Configuration) {
        // The timer makes a kept configuration arrive after StartRequest has returned, as a
        // network answer would, and not in the middle of it.
        const tm::shared_ptr<tm::ITimerManager>& timers = service ? service->GetTimerManager() : nullptr;
        if (timers)
            m_Pending = timers->AddTimer(
                tm::MakeWeakMemberFunctor(this, &ClientConfigLoader::OnLoaded, m_Configuration), kDeliveryDelayMs);
    } else if (service) {
        m_Pending = service->RequestClientConfig(
            m_Id, tm::MakeWeakMemberFunction<void, tm::shared_ptr<JsonProvider>>(this, &ClientConfigLoader::OnLoaded),
            tm::MakeWeakMemberFunction<void, tm::ErrorReason>(this, &ClientConfigLoader::OnFailed));
    }
    if (m_Pending) return;
    // Nothing will ever answer: the subscribers hear the failure instead of waiting for good.
    TMLOG(tm::LogWarning, "ClientConfigLoader: ", m_Id, " cannot be loaded: no service, network or timers");
    tm::ErrorReason error;
    error.error = tm::CString::FromUtf8("Not sent");
    OnFailed(error);
}

void ClientConfigLoader::CancelRequest() { m_Pending.reset(); }

// Null until a load has succeeded, and for every name other than "ClientConfig".
tm::shared_ptr<tm::SceneDataProvider> ClientConfigLoader::GetItem(const tm::TDesC8& name) {
    return name == "ClientConfig" ? m_Configuration : nullptr;
}

void ClientConfigLoader::OnLoaded(tm::shared_ptr<tm::SceneDataProvider> configuration) {
    // Held for the call: a subscriber may drop the last reference.
    const auto self = tm::share<tm::SceneDataProvider>(this);
    // The state and the handle are cleared before firing. A subscriber may ask for a new load from
    // inside its callback, and clearing afterwards would wipe out that new request.
    m_RequestState = kNotRequested;
    m_Pending.reset();
    m_Configuration = std::move(configuration);
    m_Changed.Fire(self);
}

// Leaves m_Configuration alone, so a configuration from an earlier load stays readable through
// GetItem.
void ClientConfigLoader::OnFailed(tm::ErrorReason error) {
    m_RequestState = kNotRequested;
    m_Pending.reset();
    FireFailed(tm::make_shared<tm::ErrorReasonProvider>(error));
}

}  // namespace mirel::orb
