// Favourites on the main thread: "IsFavorite" asked through a film wrapper's
// "favorite" item (every visible tile asks it each frame) with 1000 ids on the
// list; making a wrapper of an id not yet registered (the list's id search and
// registry walk over 1000 entries); and one 100-entry page from the answer to
// the fired event (JSON parse, id conversion, settle, event).

#include "DataProvider/Future.h"
#include "Protocols/Halden/HaldenFavorites.h"
#include "Protocols/Halden/HaldenService.h"
#include "Protocols/Halden/HaldenVod.h"
#include "TestSupport/HaldenServiceKit.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/RequestOutcome.h"

#include <benchmark/benchmark.h>
#include <string>
#include <vector>

namespace {

using namespace mirel;

// The answer holds entries first to first + count - 1, while total is the caller's and may exceed
// them. Page(100, 100, 1000) gives favourites f100 to f199 for films m100 to m199, with offset
// 100, count 100 and total 1000.
std::string Page(int first, int count, int total) {
    std::string data;
    for (int i = first; i < first + count; ++i)
        data += std::string(data.empty() ? "" : ",") + R"({"object":"favorite","id":"f)" + std::to_string(i) +
                R"(","resource":{"id":"m)" + std::to_string(i) + R"(","title":"Film )" + std::to_string(i) +
                R"(","year":2020}})";
    return R"({"data":[)" + data + R"(],"meta":{"pagination":{"offset":)" + std::to_string(first) +
           R"(,"count":)" + std::to_string(count) + R"(,"total":)" + std::to_string(total) + "}}}";
}

// Loads the list in pages of 100, so ids must be a multiple of 100: 1000 gives ten answers with
// offsets 0 to 900, all stating total 1000. With 0 the loop does not run and no answer is sent.
// Members are destroyed in reverse order, so the list goes before the service and the kit.
struct Fixture {
    explicit Fixture(int ids) {
        kit.settings.Write("HaldenSettings.xml", R"(<Settings ConnectionServer="https://api.test"/>)");
        service = kit.Create();
        service->SetAccessToken("tok");
        list = tm::make_shared<orb::HaldenFavorites>(service, "movies");
        future = list->GetEvent("");
        for (int first = 0; first < ids; first += 100) kit.network->Answer(200, Page(first, 100, ids));
    }
    ScopedLogFolder logs;
    HaldenServiceKit kit;
    tm::shared_ptr<orb::HaldenService> service;
    tm::shared_ptr<orb::HaldenFavorites> list;
    tm::shared_ptr<tm::Future> future;
};

// The film m500 stands in the middle of the ids m0 to m999. Checking value after the loop keeps a
// lookup that found nothing from passing as a fast result.
void BM_IsFavorite(benchmark::State& state) {
    Fixture fixture(1000);
    const auto film = orb::HaldenVod::Create(JsonAnswer(R"({"id":"m500","title":"Film"})"), fixture.list);
    int32_t value = 0;
    for (auto _ : state) {
        film->FindInt("favorite:IsFavorite", value);
        benchmark::DoNotOptimize(value);
    }
    if (fixture.list->GetIds().size() != 1000 || value != 1) state.SkipWithError("list not loaded");
}
BENCHMARK(BM_IsFavorite);

void BM_CreateWrapperOfNewId(benchmark::State& state) {
    Fixture fixture(1000);
    // Keeps the 1000 wrappers alive through the timed loop, so that each new one is made beside
    // them. The wrapper made in the loop is dropped at once, and its destruction is timed too.
    std::vector<tm::shared_ptr<tm::SceneDataProvider>> held;
    for (int i = 0; i < 1000; ++i)
        held.push_back(orb::HaldenVod::Create(JsonAnswer(("{\"id\":\"m" + std::to_string(i) + "\"}").c_str()),
                                              fixture.list));
    const auto item = JsonAnswer(R"({"id":"not-on-the-list"})");
    for (auto _ : state) benchmark::DoNotOptimize(orb::HaldenVod::Create(item, fixture.list));
}
BENCHMARK(BM_CreateWrapperOfNewId)->Unit(benchmark::kMicrosecond);

// The reset, the tick and the new GetEvent run untimed, and only then does the timed Answer
// deliver the page. Its total equals its count, 100, so one answer is the whole list. Each
// iteration sends the same ids, and the closing check expects 100 of them, not a growing sum.
void BM_PageOf100(benchmark::State& state) {
    Fixture fixture(0);
    const std::string page = Page(0, 100, 100);
    const tm::Functor reset = fixture.list->GetFunctor("ResetUpdateTimer");
    for (auto _ : state) {
        state.PauseTiming();
        reset();
        fixture.kit.time.Tick();
        const tm::shared_ptr<tm::Future> future = fixture.list->GetEvent("");
        state.ResumeTiming();
        fixture.kit.network->Answer(200, page);
    }
    if (fixture.list->GetIds().size() != 100) state.SkipWithError("page not converted");
}
BENCHMARK(BM_PageOf100)->Unit(benchmark::kMicrosecond);

}  // namespace
