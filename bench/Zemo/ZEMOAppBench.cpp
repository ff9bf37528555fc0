// The application object on the small test skin: one tick with its post-draw
// work (empty menu stack, two screen layers), a service lookup that a member
// answers and one that nothing answers, and a reload of the skin (styles,
// controls scene, screen layers, rich text, menu stack). The reload goal is
// 300 ms on the product skin; this skin is far smaller.

#include "Core/TypeDesc.h"
#include "ORB_ZEMO/Controls/RegularTexture.h"
#include "ORB_ZEMO/Settings/ZEMOSettings.h"
#include "Protocols/Model/ZEMOModel.h"
#include "TestSupport/ZEMOAppKit.h"

#include <benchmark/benchmark.h>

namespace mirel {
namespace {

// Both screen layers: the notification pane and the volume pane.
const char kTwoLayers[] = "<Settings><VolumePaneSettings Enabled=\"1\"/></Settings>";

void BM_TickAndPostDraw(benchmark::State& state) {
    zemo_kit::AppKit kit(kTwoLayers);
    tm::shared_ptr<zemo::ZEMO> app = kit.MakeAndInit();
    app->CloseAll();
    for (auto _ : state) {
        app->Tick();
        app->OnAfterDraw();
        kit.journal.clear();
    }
}
BENCHMARK(BM_TickAndPostDraw);

void BM_GetServiceHit(benchmark::State& state) {
    zemo_kit::AppKit kit;
    tm::shared_ptr<zemo::ZEMO> app = kit.MakeAndInit();
    const tm::TypeDesc* type = tm::TypeOf<orb::ZEMOModel*>();
    for (auto _ : state) benchmark::DoNotOptimize(app->GetService(type));
}
BENCHMARK(BM_GetServiceHit);

void BM_GetServiceMiss(benchmark::State& state) {
    zemo_kit::AppKit kit;
    tm::shared_ptr<zemo::ZEMO> app = kit.MakeAndInit();
    const tm::TypeDesc* type = tm::TypeOf<zemo::RegularTexture*>();
    for (auto _ : state) benchmark::DoNotOptimize(app->GetService(type));
}
BENCHMARK(BM_GetServiceMiss);

void BM_Reload(benchmark::State& state) {
    zemo_kit::AppKit kit(kTwoLayers);
    tm::shared_ptr<zemo::ZEMO> app = kit.MakeAndInit();
    for (auto _ : state) {
        app->Reload();
        kit.journal.clear();
    }
}
BENCHMARK(BM_Reload)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace mirel
