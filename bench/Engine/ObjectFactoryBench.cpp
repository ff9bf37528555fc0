// Create by class name: the last name of the data-provider list (a hit after
// comparing the whole list) and a name no list holds (a miss), each through
// the engine factory, the scene graph's factory asked first.

#include "DataProvider/SceneDataProvider.h"
#include "Engine/App/ObjectFactory.h"

#include <benchmark/benchmark.h>

namespace mirel::tm {
namespace {

void Create(benchmark::State& state, const char* name) {
    EngineObjectsFactory factory;
    const TDesC8 className(name);
    const TypeDesc* base = TypeOf<SceneDataProvider>();
    shared_ptr<Referenced> object;
    factory.Create(object, className, base);  // enters the engine's rows
    for (auto _ : state) {
        factory.Create(object, className, base);
        benchmark::DoNotOptimize(object.get());
    }
}

void BM_CreateLastProviderName(benchmark::State& state) { Create(state, "MixSelection"); }
void BM_CreateUnknownProviderName(benchmark::State& state) { Create(state, "NoSuchProvider"); }
// The rows of the list-control layout providers follow "MixSelection" in the list.
void BM_CreateListTail(benchmark::State& state) { Create(state, "ListCtrlStretchProvider"); }

BENCHMARK(BM_CreateLastProviderName);
BENCHMARK(BM_CreateUnknownProviderName);
BENCHMARK(BM_CreateListTail);

}  // namespace
}  // namespace mirel::tm
