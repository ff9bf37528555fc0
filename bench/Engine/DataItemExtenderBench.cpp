// "DynamicIndexer:<id>" of an item extender over 1,000 items: the position of
// the last item, found by a linear walk on every query (integer "Index"), and
// the text form, which leaves an unchanged string alone. Time per query.
#include "Core/Variant.h"
#include "DataProvider/AbsoluteDataProvider.h"
#include "DataProvider/ElementsArray.h"
#include "Engine/Templates/DataItemExtender.h"

#include <benchmark/benchmark.h>
#include <string>

namespace mirel::tm {
namespace {

// Ids run from ch-0 to ch-999, and both benchmarks ask for the literal "ch-999", so a change to
// this count needs the same change in those two strings, or the position checked against kItems -
// 1 no longer belongs to the id asked for.
constexpr int kItems = 1000;

shared_ptr<data_provider::ElementsArray> MakeItems() {
    shared_ptr<data_provider::ElementsArray> items = data_provider::ElementsArray::Create();
    for (int i = 0; i < kItems; ++i) {
        auto item = make_shared<data_provider::AbsoluteDataProvider>(TDesC8("item"));
        const std::string id = "ch-" + std::to_string(i);
        item->m_Values[CStringA("Id")] = variant(CStringA(TDesC8(id.c_str(), int32_t(id.size()))));
        items->m_Elements.push_back(item);
    }
    return items;
}

void BM_DynamicIndexerIndex(benchmark::State& state) {
    const shared_ptr<data_provider::ElementsArray> items = MakeItems();
    // The extender wraps element 0, while the id it is asked for belongs to the last element, so
    // the answer can't come from the wrapped item itself.
    DataItemExtender data(4, 3, 0, 0, items->m_Elements[0]);
    data.m_Items = items->GetItemsIterator("");
    const shared_ptr<SceneDataProvider> indexer = data.GetItem("DynamicIndexer:ch-999");
    for (auto _ : state) {
        // Reset on each pass, so that a query which returns true without writing a position fails
        // the check instead of passing on the previous result.
        int32_t index = -1;
        if (!indexer->GetInt("Index", index) || index != kItems - 1) state.SkipWithError("lookup failed");
        benchmark::DoNotOptimize(index);
    }
}

void BM_DynamicIndexerText(benchmark::State& state) {
    const shared_ptr<data_provider::ElementsArray> items = MakeItems();
    DataItemExtender data(4, 3, 0, 0, items->m_Elements[0]);
    data.m_Items = items->GetItemsIterator("");
    const shared_ptr<SceneDataProvider> indexer = data.GetItem("DynamicIndexer:ch-999");
    // Kept outside the loop on purpose: from the second query on, the string already holds the
    // answer, which is the unchanged case to be timed.
    CStringA text;
    for (auto _ : state) {
        if (!indexer->GetStringId("Index", text)) state.SkipWithError("lookup failed");
        benchmark::DoNotOptimize(text);
    }
}

BENCHMARK(BM_DynamicIndexerIndex)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DynamicIndexerText)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace mirel::tm
