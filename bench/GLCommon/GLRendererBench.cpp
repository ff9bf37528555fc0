// The renderer's per-draw state work on a headless context: push three scene
// parameters, set the world matrix and the alpha, pop the three, with every
// GL call going through the recording layer (counted and forwarded).
// Reports ns and GL calls per draw, and heap allocations per draw.

#include "Support/AllocationCounter.h"
#include "TestSupport/GLRecorder.h"
#include "TestSupport/HeadlessGL.h"

#include <benchmark/benchmark.h>

namespace mirel {
namespace {

namespace gp = tm::graphic_parameters;

void BM_DrawState(benchmark::State& state) {
    HeadlessGL gl(256, 256);
    tm::GLRenderer& renderer = *gl.renderer;
    renderer.SetViewport(1280, 720, 256, 256);

    gp::DepthTest depth;
    depth.m_Enabled = 1;
    gp::CullFace cull;
    cull.m_Enabled = 1;
    cull.m_Face = 0x404;
    gp::Scissor scissor;
    scissor.m_Enabled = 1;
    scissor.m_Scissor = tm::TBox2D<int32_t>({0, 0}, {640, 360});
    tm::TMatrix4<float> world = tm::TMatrix4<float>::Identity();

    GLRecorder calls(false);
    const long allocations = bench::Allocations();
    float alpha = 0.0f;
    for (auto _ : state) {
        renderer.PushParameter(depth);
        renderer.PushParameter(cull);
        renderer.PushParameter(scissor);
        world.m[12] += 1.0f;
        renderer.SetMatrix(tm::Renderer::kWorld, world);
        alpha = alpha < 1.0f ? alpha + 0.125f : 0.0f;
        renderer.SetAlpha(alpha);
        renderer.PopParameter(scissor);
        renderer.PopParameter(cull);
        renderer.PopParameter(depth);
    }
    state.counters["gl_calls"] = bench::PerIteration(long(calls.Count()));
    state.counters["heap_allocs"] = bench::PerIteration(bench::Allocations() - allocations);
}
BENCHMARK(BM_DrawState);

}  // namespace
}  // namespace mirel
