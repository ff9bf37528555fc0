// One idle tick of the host loop (timers, HTTP delivery, player events, the
// application's Tick; the frame pacing's sleep left out) over the application
// on the tests' small skin, with 0 and 500 timers waiting on the manager.

#include "Core/CyclicTimer.h"
#include "TestSupport/ZEMOAppKit.h"
#include "ZEMOHost/IdleLoop.h"

#include <benchmark/benchmark.h>
#include <vector>

namespace mirel {
namespace {

void BM_IdleTick(benchmark::State& state) {
    zemo_kit::AppKit kit;
    tm::shared_ptr<zemo::ZEMO> app = kit.MakeAndInit();
    int fired = 0;
    std::vector<tm::shared_ptr<tm::CyclicTimer>> timers;
    // Not due during the run: virtual time stands still, so each tick walks them all.
    for (int64_t i = 0; i < state.range(0); ++i)
        timers.push_back(kit.time.timers->AddTimer(tm::MakeStaticFunctor([&fired] { ++fired; }), 1000));
    int deliveries = 0;
    zemo::IdleLoop idle(kit.time.timers, [&deliveries] { ++deliveries; }, [](uint32_t) { return false; });
    for (auto _ : state) idle.Tick(app.get());
    benchmark::DoNotOptimize(deliveries);
    state.counters["timers"] = double(kit.time.timers->GetTimerCount());
}
BENCHMARK(BM_IdleTick)->Arg(0)->Arg(500);

}  // namespace
}  // namespace mirel
