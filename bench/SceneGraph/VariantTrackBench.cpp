// One frame of a colour variant track as its animated variable drives it
// (UpdateTime, QueryProvider, GetValue), with the time advancing 40 ms per
// frame and looping over the range, for sets of 10 and 1,000 keys: the cursor
// makes a step cost the same whatever the number of keys. BM_VariantTrackJump
// evaluates at random times instead, where the cursor walks key by key.
// "heap_allocs" gives the allocations per frame.
#include "SceneGraph/VariantTrack.h"
#include "Support/AllocationCounter.h"

#include <benchmark/benchmark.h>
#include <random>

namespace mirel {
namespace {

using namespace tm;

constexpr float kFrameTime = 0.04f;

shared_ptr<VariantTrack> TrackOfKeys(int keys) {
    shared_ptr<AnimaControl> control = AnimaControl::Create();
    control->TimeEnd = float(keys - 1);
    shared_ptr<VariantTrack> track(new VariantTrack(control));
    track->m_Clamper.End = Clamper::kLooped;
    track->m_Keys = KeyFrames<variant>::Create();
    for (int i = 0; i < keys; ++i)
        track->m_Keys->m_Keys.push_back({float(i), variant(Color(0xFF000000u | uint32_t(i * 0x1A2B3C)))});
    return track;
}

void BM_VariantTrackAdvancing(benchmark::State& state) {
    shared_ptr<VariantTrack> track = TrackOfKeys(int(state.range(0)));
    IAnimaTrack* base = track.get();
    int32_t frame = 0;
    Color out;
    const long before = bench::Allocations();
    for (auto _ : state) {
        benchmark::DoNotOptimize(base->UpdateTime(kFrameTime, ++frame));
        auto* facet = static_cast<IAnimatedVariableProvider<Color>*>(base->QueryProvider(TypeOf<Color>()));
        benchmark::DoNotOptimize(facet->GetValue(out));
        benchmark::ClobberMemory();
    }
    state.counters["heap_allocs"] = bench::PerIteration(bench::Allocations() - before);
}
BENCHMARK(BM_VariantTrackAdvancing)->Arg(10)->Arg(1000);

void BM_VariantTrackJump(benchmark::State& state) {
    const int keys = int(state.range(0));
    shared_ptr<VariantTrack> track = TrackOfKeys(keys);
    std::mt19937 random(7);
    std::uniform_real_distribution<float> time(0.0f, float(keys - 1));
    Color out;
    for (auto _ : state) {
        track->m_AnimaControl->Time = time(random);
        benchmark::DoNotOptimize(track->GetValue(out));
    }
}
BENCHMARK(BM_VariantTrackJump)->Arg(10)->Arg(1000);

}  // namespace
}  // namespace mirel
