// Lists ask their page window for the focused index every frame: RequestOffset
// over a window of 50 pages of 20 items (1000 items, a loaded index anywhere in
// the run), and a full walk of the chunk iterator over them, reading each item.

#include "Protocols/Absolute/WebServiceRequestPageWindow.h"
#include "Protocols/Absolute/WebServiceRequestProvider.h"
#include "TestSupport/PagedWebService.h"

#include <benchmark/benchmark.h>
#include <cstdint>

namespace {

using namespace mirel;

constexpr int32_t kPages = 50;
constexpr int32_t kPageSize = 20;
constexpr int32_t kTotal = kPages * kPageSize;

struct Fixture {
    Fixture() {
        window = tm::dynamic_pointer_cast<orb::WebServiceRequestPageWindow>(provider->CreateDataWindow("0"));
        window->SetWindow(kPageSize, 10, -1);
        window->RequestOffset(0);
        service.Answer(kTotal);
        for (int32_t page = 1; page < kPages; ++page) {
            window->LoadNext();
            service.Answer(kTotal);
        }
    }
    bool Loaded() const { return window->GetChunks().size() == size_t(kPages); }

    PagedWebService service;
    tm::shared_ptr<orb::WebServiceRequestPageProvider> provider = service.MakePageProvider();
    tm::shared_ptr<orb::WebServiceRequestPageWindow> window;
};

void RequestOffsetLoaded(benchmark::State& state) {
    Fixture f;
    if (!f.Loaded()) state.SkipWithError("the window did not load");
    int32_t index = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(f.window->RequestOffset(index));
        // Steps through every chunk in turn.
        index = (index + 37) % kTotal;
    }
}
BENCHMARK(RequestOffsetLoaded);

void ChunkIteratorWalk(benchmark::State& state) {
    Fixture f;
    if (!f.Loaded()) state.SkipWithError("the window did not load");
    for (auto _ : state) {
        const tm::shared_ptr<tm::SceneDataIterator> items = f.window->CreateIterator();
        for (; items->IsValid(); items->Next()) benchmark::DoNotOptimize(items->GetItem(tm::TDesC8()));
    }
    state.SetItemsProcessed(state.iterations() * kTotal);
}
BENCHMARK(ChunkIteratorWalk)->Unit(benchmark::kMicrosecond);

}  // namespace
