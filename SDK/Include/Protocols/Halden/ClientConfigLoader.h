#pragma once
// orb::ClientConfigLoader: one client configuration of the back end, the JSON
// document "v1/client_configs/<id>". The first subscription to its unnamed
// event loads it; once loaded, a new subscription gets the kept document 100 ms
// later without a request. Readers take the document as "ClientConfig":
//
//     auto loader = tm::make_shared<orb::ClientConfigLoader>(service, "stb");
//     auto future = loader->GetEvent("");  // fired with the loader
//     // later: loader->FindStringId("ClientConfig:data:update_service_url", url)
//
// Losing its subscribers never cancels a running load. Main thread only.

#include "Core/Referenced.h"
#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "DataProvider/ProxyProviders.h"
#include "DataProvider/SceneDataProvider.h"

namespace mirel::tm {
struct ErrorReason;
}  // namespace mirel::tm

namespace mirel::orb {

class HaldenService;

class ClientConfigLoader : public tm::MixRequestProvider<tm::SceneDataProvider> {
public:
    // Delivery of a kept document to a new subscription.
    static constexpr uint32_t kDeliveryDelayMs = 100;

    ClientConfigLoader();
    // Idle, nothing pending, no document.
    ClientConfigLoader(tm::weak_ptr<HaldenService> service, const tm::TDesC8& id);
    // Shares the service, the pending handle, the document and the id.
    ClientConfigLoader(const ClientConfigLoader& other) = default;
    ~ClientConfigLoader() override;

    tm::TDesC8 GetClassName() const override { return "ClientConfigLoader"; }
    const tm::TypeDesc* GetType() const override;
    using MixRequestProvider::GetType;

    // Sends the request, or schedules the kept document's delivery.
    void StartRequest() override;
    // Drops what is pending; the state stays.
    void CancelRequest() override;

    // "ClientConfig": the last loaded document (null before the first success).
    tm::shared_ptr<tm::SceneDataProvider> GetItem(const tm::TDesC8& name) override;

    // Idle again, keeps `configuration` and fires the unnamed event with this loader.
    void OnLoaded(tm::shared_ptr<tm::SceneDataProvider> configuration);
    // Idle again, keeps the previous document and fires "Failed" with an error provider.
    void OnFailed(tm::ErrorReason error);

    const tm::CStringA& GetId() const noexcept { return m_Id; }
    const tm::shared_ptr<tm::SceneDataProvider>& GetConfiguration() const noexcept { return m_Configuration; }

private:
    tm::weak_ptr<HaldenService> m_Service;
    tm::shared_ptr<tm::Referenced> m_Pending;
    tm::shared_ptr<tm::SceneDataProvider> m_Configuration;
    tm::CStringA m_Id;
};
TM_TYPE_NAME("class orb::ClientConfigLoader", ClientConfigLoader)

}  // namespace mirel::orb
