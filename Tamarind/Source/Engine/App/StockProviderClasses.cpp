/*
 * Enters the stock scene data providers in the factory's list for SceneDataProvider, with
 * MixSelection alone using a creator that takes services, because it is built around a calculator.
 */
#include "Engine/App/StockProviderClasses.h"

#include "Core/ServiceProvider.h"
#include "DataProvider/AbsoluteDataProvider.h"
#include "DataProvider/CalculatorService.h"
#include "DataProvider/ElementsArray.h"
#include "DataProvider/MixProviders.h"
#include "DataProvider/SceneDataProvider.h"
#include "DataProvider/StockProviders.h"
#include "Engine/App/ObjectFactory.h"

namespace mirel::tm {

// Called before RegisterEngineObjectClasses, which adds more rows to the same list: a provider
// entered there under one of these names would take over the row. The names here must differ from
// one another for the same reason.
void RegisterStockProviders() {
    using namespace data_provider;
    RegisterObjectClass<SceneDataProvider, EmptyProvider>("EmptyProvider");
    RegisterObjectClass<SceneDataProvider, Counter>("Counter");
    RegisterObjectClass<SceneDataProvider, CharGenerator>("CharGenerator");
    RegisterObjectClass<SceneDataProvider, ScrollBarData>("ScrollBarData");
    RegisterObjectClass<SceneDataProvider, AbsoluteDataProvider>("AbsoluteDataProvider");
    RegisterObjectClass<SceneDataProvider, ElementsArray>("ElementsArray");
    RegisterObjectClass<SceneDataProvider, JoinerDataProvider>("JoinerDataProvider");
    RegisterObjectClass<SceneDataProvider, RangeDataProvider>("RangeDataProvider");
    RegisterObjectClass<SceneDataProvider, RangeDivisibleByProvider>("RangeDivisibleByProvider");
    RegisterObjectClass<SceneDataProvider, FailSafeDataProvider>("FailSafeDataProvider");
    RegisterObjectClass<SceneDataProvider, SwitchDataProvider>("SwitchDataProvider");
    RegisterObjectClass<SceneDataProvider, PairProvider>("PairProvider");
    RegisterObjectClass<SceneDataProvider, TripleProvider>("TripleProvider");
    RegisterObjectClass<SceneDataProvider, IteratorMixDataProvider>("IteratorMixDataProvider");
    // The calculator of the factory's service provider, or none.
    RegisterObjectClass<SceneDataProvider, MixSelection>("MixSelection", [](IServiceProvider* services) {
        // Looked up when a MixSelection is made, not at registration, so each one gets the
        // calculator of the services its own request came with.
        auto* calculator = FindService<CalculatorService>(services);
        return shared_ptr<Referenced>(new MixSelection(shared_ptr<CalculatorService>(calculator)));
    });
}

}  // namespace mirel::tm
