/*
 * Hands out one ClientConfigLoader for each configuration id and remembers it in m_Loaders.
 * GetItem builds a loader when an id is first asked for, while LoadConfigured builds and starts
 * one for each id given at construction.
 */
#include "Protocols/Halden/HaldenClientConfigs.h"

#include "DataProvider/Future.h"
#include "Protocols/Halden/ClientConfigLoader.h"
#include "Protocols/Halden/HaldenService.h"

#include <utility>

namespace mirel::orb {

HaldenClientConfigs::HaldenClientConfigs(tm::weak_ptr<HaldenService> service, std::vector<tm::CStringA> ids)
    : m_Service(std::move(service)), m_Ids(std::move(ids)) {}

HaldenClientConfigs::~HaldenClientConfigs() = default;

const tm::TypeDesc* HaldenClientConfigs::GetType() const { return tm::TypeOf<HaldenClientConfigs>(); }

tm::shared_ptr<tm::SceneDataProvider> HaldenClientConfigs::GetItem(const tm::TDesC8& name) {
    const tm::CStringA id(name);
    // The reference points into the map, so the loader made below fills the slot this lookup
    // created.
    tm::shared_ptr<ClientConfigLoader>& loader = m_Loaders[id];
    if (!loader) loader = tm::make_shared<ClientConfigLoader>(m_Service, id);
    return loader;
}

void HaldenClientConfigs::LoadConfigured() {
    for (const tm::CStringA& id : m_Ids) {
        const tm::shared_ptr<ClientConfigLoader> loader = tm::make_shared<ClientConfigLoader>(m_Service, id);
        // The load runs on without this subscription.
        loader->GetEvent(tm::TDesC8());
        // Replaces a loader GetItem made earlier for this id.
        m_Loaders[id] = loader;
    }
}

}  // namespace mirel::orb
