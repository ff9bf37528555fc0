// Name lookups on the application object over about 20 plug-ins (those of
// the initialised test skin plus one named "Bench" at the end): GetStringId
// and GetInt for a plug-in's name, one of the application's own names and a
// name nothing answers, with the heap allocations per call (the goal is none).

#include "Engine/App/Plugin.h"
#include "ORB_ZEMO/ZEMO.h"
#include "Support/AllocationCounter.h"
#include "TestSupport/ZEMOAppKit.h"

#include <benchmark/benchmark.h>
#include <type_traits>

// The counter's operator delete frees with free(); under AddressSanitizer the
// image library's own allocations (made through the sanitizer's operator new)
// would then be reported as mismatched when it shuts down at exit.
extern "C" const char* __asan_default_options() { return "alloc_dealloc_mismatch=0"; }

namespace mirel {
namespace {

// Answers "Value" (as "Bench:Value" from the application) in both kinds.
class BenchPlugin final : public tm::ITmPlugin {
public:
    BenchPlugin() { m_DataSourceName = "Bench"; }
    tm::TDesC8 GetName() override { return "BenchPlugin"; }
    void* GetService(const tm::TypeDesc*) override { return nullptr; }
    bool GetStringId(const tm::TDesC8& name, tm::CStringA& value) override {
        if (name != tm::TDesC8("Value")) return false;
        value = m_Text;
        return true;
    }
    bool GetInt(const tm::TDesC8& name, int32_t& value) override {
        if (name != tm::TDesC8("Value")) return false;
        value = 7;
        return true;
    }
    using tm::ITmPlugin::GetInt;
    using tm::ITmPlugin::GetStringId;

private:
    tm::CStringA m_Text{"bench"};
};

template <class Value>
void Lookup(benchmark::State& state, const char* name) {
    zemo_kit::AppKit kit;
    tm::shared_ptr<zemo::ZEMO> app = kit.MakeAndInit();
    app->AddPlugin(tm::shared_ptr<tm::ITmPlugin>(new BenchPlugin()));
    state.counters["plugins"] = double(app->GetPlugins().size());
    const tm::TDesC8 key(name);
    Value value{};
    bool found = false;
    if constexpr (std::is_same_v<Value, int32_t>)
        found = app->GetInt(key, value);
    else
        found = app->GetStringId(key, value);  // warms the value's buffer
    state.counters["found"] = found ? 1 : 0;
    const long before = bench::Allocations();
    for (auto _ : state) {
        if constexpr (std::is_same_v<Value, int32_t>)
            benchmark::DoNotOptimize(app->GetInt(key, value));
        else
            benchmark::DoNotOptimize(app->GetStringId(key, value));
    }
    state.counters["heap_allocs"] = bench::PerIteration(bench::Allocations() - before);
}

void BM_GetStringIdPlugin(benchmark::State& state) { Lookup<tm::CStringA>(state, "Bench:Value"); }
void BM_GetStringIdOwn(benchmark::State& state) { Lookup<tm::CStringA>(state, "$LangId"); }
void BM_GetStringIdMiss(benchmark::State& state) { Lookup<tm::CStringA>(state, "NoSuchName"); }
void BM_GetIntPlugin(benchmark::State& state) { Lookup<int32_t>(state, "Bench:Value"); }
void BM_GetIntOwn(benchmark::State& state) { Lookup<int32_t>(state, "$ShowPaymentHistory"); }
void BM_GetIntMiss(benchmark::State& state) { Lookup<int32_t>(state, "NoSuchName"); }
BENCHMARK(BM_GetStringIdPlugin);
BENCHMARK(BM_GetStringIdOwn);
BENCHMARK(BM_GetStringIdMiss);
BENCHMARK(BM_GetIntPlugin);
BENCHMARK(BM_GetIntOwn);
BENCHMARK(BM_GetIntMiss);

}  // namespace
}  // namespace mirel
