#pragma once
// orb::HaldenClientConfigs: the client configurations by id, each an
// orb::ClientConfigLoader. The ids the settings list start loading when it is
// made; any other id gets its loader on first lookup, idle until subscribed:
//
//     auto configs = tm::make_shared<orb::HaldenClientConfigs>(service, settings.ClientConfig);
//     configs->LoadConfigured();
//     configs->FindStringId("stb:ClientConfig:data:update_service_url", url);
//
// Main thread only.

#include "Core/Referenced.h"
#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "DataProvider/SceneDataProvider.h"

#include <map>
#include <vector>

namespace mirel::orb {

class ClientConfigLoader;
class HaldenService;

class HaldenClientConfigs : public tm::SceneDataProvider {
public:
    HaldenClientConfigs() = default;
    HaldenClientConfigs(tm::weak_ptr<HaldenService> service, std::vector<tm::CStringA> ids);
    // Shares the service and the loaders; copies the ids.
    HaldenClientConfigs(const HaldenClientConfigs& other) = default;
    ~HaldenClientConfigs() override;

    tm::TDesC8 GetClassName() const override { return "HaldenClientConfigs"; }
    const tm::TypeDesc* GetType() const override;
    using tm::SceneDataProvider::GetType;

    // Any name is an id: its loader, made (idle) and kept on first lookup.
    tm::shared_ptr<tm::SceneDataProvider> GetItem(const tm::TDesC8& name) override;

    // For each configured id in order: a new loader, started at once (its
    // first subscription dropped), kept under the id in place of an older one.
    void LoadConfigured();

    const std::vector<tm::CStringA>& GetIds() const noexcept { return m_Ids; }

private:
    tm::weak_ptr<HaldenService> m_Service;
    std::map<tm::CStringA, tm::shared_ptr<ClientConfigLoader>> m_Loaders;
    std::vector<tm::CStringA> m_Ids;
};
TM_TYPE_NAME("class orb::HaldenClientConfigs", HaldenClientConfigs)

}  // namespace mirel::orb
