// CreateEPGCast per event of a day answer, at the three levels of detail of
// bench/Support/EpgEvents.h, on a screen scaled 1.5 x 1.5 (the image address
// asks the application's screen-size record each time).

#include "DataProvider/JsonProvider.h"
#include "Protocols/Model/Cast.h"
#include "Serialization/Json.h"
#include "Support/EpgEvents.h"
#include "TestSupport/ScreenScale.h"

#include <benchmark/benchmark.h>
#include <string>
#include <vector>

namespace {

using namespace mirel;

void BM_CreateEPGCast(benchmark::State& state) {
    const auto detail = bench::Detail(state.range(0));
    const std::string body = bench::DayAnswer(7, 1710028800, 30, detail);
    tm::shared_ptr<json::JsonParser> parser(new json::JsonParser());
    parser->Parse(tm::TDesC8(body.c_str(), int32_t(body.size())));
    std::vector<tm::shared_ptr<tm::data_provider::JsonProvider>> events;
    for (const auto& item : *parser->GetRoot()->Get("data")->GetItems())
        events.push_back(tm::make_shared<tm::data_provider::JsonProvider>(item));
    ScreenScale screen(1.5f, 1.5f);
    size_t next = 0;
    for (auto _ : state) {
        tm::shared_ptr<orb::Cast> cast = orb::CreateEPGCast(events[next]);
        benchmark::DoNotOptimize(cast.get());
        next = next + 1 == events.size() ? 0 : next + 1;
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_CreateEPGCast)->ArgName("detail")->Arg(int(bench::Detail::Minimal))->Arg(int(bench::Detail::Listing))->Arg(int(bench::Detail::Full));

}  // namespace
