// Catalogue filters and search history on the main thread: "IsFiltered" (a
// drop-down list asks it for every row it draws) and "FilterResult:<f>" (a
// request path is formed) with 20 applied filters of 50 ids each, asking the
// last filter's last id; and adding a text to a full search history (the
// search screen adds one per search).

#include "Core/Functor.h"
#include "Protocols/Halden/CatalogueFilters.h"
#include "Protocols/Halden/HaldenSearchHistory.h"

#include <benchmark/benchmark.h>
#include <string>

namespace {

using namespace mirel;

tm::shared_ptr<orb::FilterDataProvider> TwentyFiltersOfFifty() {
    const auto filters = tm::make_shared<orb::FilterDataProvider>();
    for (int f = 0; f < 20; ++f)
        for (int id = 0; id < 50; ++id) {
            const std::string value = "id" + std::to_string(id) + ":Value " + std::to_string(id);
            filters->AddFilter(tm::CStringA(("filter" + std::to_string(f)).c_str()), tm::CStringA(value.c_str()));
        }
    filters->Apply();
    return filters;
}

void BM_IsFiltered(benchmark::State& state) {
    const auto filters = TwentyFiltersOfFifty();
    float value = 0;
    for (auto _ : state) {
        filters->GetReal("IsFiltered:filter19:id49", value);
        benchmark::DoNotOptimize(value);
    }
}
BENCHMARK(BM_IsFiltered);

void BM_FilterResult(benchmark::State& state) {
    const auto filters = TwentyFiltersOfFifty();
    tm::CStringA value;
    for (auto _ : state) {
        filters->GetStringId("FilterResult:filter19", value);
        benchmark::DoNotOptimize(value.Ptr());
    }
}
BENCHMARK(BM_FilterResult);

void BM_AddToFullHistory(benchmark::State& state) {
    const auto history = tm::make_shared<orb::HaldenSearchHistory>();
    for (int i = 0; i < 20; ++i) history->AddToHistory(tm::CStringA(("search text " + std::to_string(i)).c_str()));
    int next = 20;
    for (auto _ : state) {
        // A text not yet listed: the oldest one goes.
        history->GetFunctor(tm::CStringA(("AddToHistory:search text " + std::to_string(next++)).c_str()))();
    }
    state.counters["entries"] = double(history->GetQueries().size());
}
BENCHMARK(BM_AddToFullHistory)->Unit(benchmark::kMicrosecond);

}  // namespace
