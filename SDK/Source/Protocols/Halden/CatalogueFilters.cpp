#include "Protocols/Halden/CatalogueFilters.h"

#include "Protocols/Halden/HaldenService.h"

namespace mirel::orb {

FilterDataProvider::~FilterDataProvider() = default;

const tm::TypeDesc* FilterDataProvider::GetType() const { return tm::TypeOf<FilterDataProvider>(); }

// No collection filters are kept in this build: every collection has none.
tm::shared_ptr<tm::SceneDataProvider> HaldenService::GetCollectionFilters(const tm::TDesC8&) { return nullptr; }

void HaldenService::ResetGlobalFiltersState(const tm::TDesC8&) {}

}  // namespace mirel::orb
