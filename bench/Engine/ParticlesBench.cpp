// One Update of a particle emitter with 1,000 and 10,000 live particles on the
// headless GL context (buffers uploaded for real), 25 frames a second:
// - Ages: a full ring, no births and no deaths: the age pass alone;
// - Turnover: particles live 5 s and are born at the rate that keeps that many
//   alive (a ring a quarter larger), so 1/125 of them die and are born each
//   frame; measured after 5 s of warm-up.
// Reports the time per frame and the bytes the frame uploads (counted from the
// GL calls over ten frames after the timed run).

#include "TestSupport/GLRecorder.h"
#include "TestSupport/HeadlessGL.h"
#include "TestSupport/ParticleKit.h"
#include "TestSupport/RendererServices.h"

#include <benchmark/benchmark.h>
#include <cstdint>

namespace mirel {
namespace {

using particle_kit::Emitter;

// Bytes handed to the buffer uploads among the recorded calls.
double UploadedBytes(const GLRecorder& calls) {
    double bytes = 0;
    for (const GLRecorder::Call& call : calls.Calls()) {
        if (std::string_view(call.name) == "glBufferSubData") bytes += call.args[2];
        if (std::string_view(call.name) == "glBufferData") bytes += call.args[1];
    }
    return bytes;
}

uint32_t LiveCount(Emitter& emitter) {
    const uint32_t first = emitter.m_Manager.GetFirst(), last = emitter.m_Manager.GetLast();
    return last >= first ? last - first : emitter.m_Manager.GetSize() - first + last;
}

void RunUpdates(benchmark::State& state, bool turnover) {
    HeadlessGL gl(16, 16);
    RendererServices services(gl.renderer.get());
    const uint32_t count = uint32_t(state.range(0));
    tm::shared_ptr<Emitter> emitter(new Emitter());
    emitter->m_Manager.BufferSize = turnover ? count + count / 4 : count;
    emitter->m_Live.InitialNumberOfParticles = turnover ? 0 : count;
    emitter->m_Live.MaxTime = turnover ? 5.0f : 1e9f;
    emitter->m_Generator.ParticlesPerSecond = turnover ? float(count) / 5.0f : 0.0f;
    emitter->Start(&services);
    tm::PredrawParams frame;
    frame.TimeStep = 0.04f;
    if (turnover)
        for (int i = 0; i < 130; ++i) emitter->Update(frame);
    for (auto _ : state) benchmark::DoNotOptimize(emitter->Update(frame));

    GLRecorder calls;
    for (int i = 0; i < 10; ++i) emitter->Update(frame);
    state.counters["bytes_written"] = UploadedBytes(calls) / 10;
    state.counters["live"] = double(LiveCount(*emitter));
}

void BM_UpdateAges(benchmark::State& state) { RunUpdates(state, false); }
BENCHMARK(BM_UpdateAges)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

void BM_UpdateTurnover(benchmark::State& state) { RunUpdates(state, true); }
BENCHMARK(BM_UpdateTurnover)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace mirel
