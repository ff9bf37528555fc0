#pragma once
// Catalogue filters: the user's filter choices that the catalogue screens put
// into their requests. orb::FilterDataProvider holds drop-down filters; the
// service answers "FilterProvider" with a new one for each lookup:
//
//     auto filters = service->GetItem("FilterProvider");
//
// This build holds no choices yet: the provider answers nothing, and the
// service keeps no per-collection filters (HaldenService::GetCollectionFilters).
// Main thread only.

#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "DataProvider/SceneDataProvider.h"

namespace mirel::orb {

class FilterDataProvider : public tm::SceneDataProvider {
public:
    FilterDataProvider() = default;
    ~FilterDataProvider() override;

    tm::TDesC8 GetClassName() const override { return "FilterDataProvider"; }
    const tm::TypeDesc* GetType() const override;
    using tm::SceneDataProvider::GetType;
};
TM_TYPE_NAME("class orb::FilterDataProvider", FilterDataProvider)

}  // namespace mirel::orb
