/*
 * Registers the stock data provider classes with the object factory by name, so that a provider
 * named in data can be created.
 */
#include "Engine/StockProviderClasses.h"

#include "DataProvider/AbsoluteDataProvider.h"
#include "DataProvider/ElementsArray.h"
#include "DataProvider/MixProviders.h"
#include "DataProvider/SceneDataProvider.h"
#include "DataProvider/StockProviders.h"
#include "Engine/ObjectFactory.h"

namespace mirel::tm {

// Has to run before data naming these providers is read. Data::Serialize names a provider by its
// GetClassName, so the text given here must match that name or a stored provider cannot be made
// again. SceneDataProvider is the base each class is registered under, and a new provider class
// needs its own line.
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
    RegisterObjectClass<SceneDataProvider, MixSelection>("MixSelection");
}

}  // namespace mirel::tm
