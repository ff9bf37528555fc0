// Bind of a three-attribute vertex buffer (position float3, texcoord float2,
// colour) on a headless context, every GL call through the recording layer:
// - Cached: the buffer is bound and its attributes set up this frame, so Bind
//   finds everything in the renderer's binding cache;
// - AfterEndFrame: the cache was just cleared, as EndFrame clears it (done
//   here directly, without presenting), so Bind binds the buffer and sets up
//   the three attributes again.
// The argument chooses whether the calls reach the library (1) or only the
// recorder (0, the engine's own work). Reports ns, GL calls and heap
// allocations per Bind.

#include "GLCommon/GLBuffers.h"
#include "Support/AllocationCounter.h"
#include "TestSupport/GLRecorder.h"
#include "TestSupport/HeadlessGL.h"

#include <algorithm>
#include <benchmark/benchmark.h>

namespace mirel {
namespace {

struct BindSetup {
    BindSetup() {
        declaration = renderer.CreateVertexDeclaration({{0, 0, tm::VET_FLOAT3, tm::VEU_POSITION, 0},
                                                        {0, 12, tm::VET_FLOAT2, tm::VEU_TEXCOORD, 1},
                                                        {0, 20, tm::VET_COLOR, tm::VEU_COLOR, 2}});
        vertices = renderer.CreateVertexBuffer(24 * 1024, 0);
        vertices->Write(std::vector<uint8_t>(24 * 1024).data(), 0, 24 * 1024);
        vertices->Bind(renderer, 24, declaration.get(), 0);
    }

    HeadlessGL gl{64, 64};
    tm::GLRenderer& renderer = *gl.renderer;
    tm::shared_ptr<tm::VertexDeclaration> declaration;
    tm::shared_ptr<tm::VertexBuffer> vertices;
};

void Report(benchmark::State& state, const GLRecorder& calls, long allocations) {
    state.counters["gl_calls"] = bench::PerIteration(long(calls.Count()));
    state.counters["heap_allocs"] = bench::PerIteration(bench::Allocations() - allocations);
}

void BM_BindCached(benchmark::State& state) {
    BindSetup setup;
    GLRecorder calls(false, state.range(0) != 0);
    const long allocations = bench::Allocations();
    for (auto _ : state) setup.vertices->Bind(setup.renderer, 24, setup.declaration.get(), 0);
    Report(state, calls, allocations);
}
BENCHMARK(BM_BindCached)->Arg(1)->Arg(0);

void BM_BindAfterEndFrame(benchmark::State& state) {
    BindSetup setup;
    tm::GLBindingCache& cache = setup.renderer.GetBindingCache();
    GLRecorder calls(false, state.range(0) != 0);
    const long allocations = bench::Allocations();
    for (auto _ : state) {
        cache.ArrayBuffer = 0;
        cache.ElementArrayBuffer = 0;
        std::fill(cache.AttributeEnabled.begin(), cache.AttributeEnabled.end(), 0);
        setup.vertices->Bind(setup.renderer, 24, setup.declaration.get(), 0);
    }
    Report(state, calls, allocations);
}
BENCHMARK(BM_BindAfterEndFrame)->Arg(1)->Arg(0);

}  // namespace
}  // namespace mirel
