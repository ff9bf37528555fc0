// One frame of a key-frame track as an animated variable drives it, through
// the track interface: UpdateTime, then QueryProvider and GetValue (the three
// facets of the matrix track), over ten keys, with the time moving forward 40 ms per frame and looping over the
// range. "heap_allocs" gives the allocations per frame.
#include "SceneGraph/KeyFrameTracks.h"
#include "Support/AllocationCounter.h"

#include <benchmark/benchmark.h>

namespace mirel {
namespace {

using namespace tm;

constexpr int kKeys = 10;
// The range of 9 seconds takes 9 / 0.04 = 225 frames, so the track spends 25 frames between two
// neighbouring keys before it wraps.
constexpr float kFrameTime = 0.04f;

// A looping control over the range of the ten keys (0 to 9 seconds).
shared_ptr<AnimaControl> LoopingControl() {
    // Sets only the end of the range. The looping itself comes from m_Clamper.End, which the
    // callers set on the track.
    shared_ptr<AnimaControl> control = AnimaControl::Create();
    control->TimeEnd = float(kKeys - 1);
    return control;
}

template <class T, class Make>
shared_ptr<KeyFrames<T>> TenKeys(Make value) {
    shared_ptr<KeyFrames<T>> keys = KeyFrames<T>::Create();
    // Key i sits at second i, so the keys are in rising time order and the last one falls on the
    // control's TimeEnd.
    for (int i = 0; i < kKeys; ++i) keys->m_Keys.push_back({float(i), value(i)});
    return keys;
}

template <class T, class Make>
void RunTrack(benchmark::State& state, Make value) {
    shared_ptr<AnimaTrack<T>> track(new AnimaTrack<T>(LoopingControl()));
    track->m_Clamper.End = Clamper::kLooped;
    track->m_Keys = TenKeys<T>(value);
    IAnimaTrack* base = track.get();
    int32_t frame = 0;
    T out{};
    // Read after the track and its keys are built, so their allocations stay out of the per-frame
    // figure.
    const long before = bench::Allocations();
    for (auto _ : state) {
        benchmark::DoNotOptimize(base->UpdateTime(kFrameTime, ++frame));
        // The lookup is repeated each frame because it is part of the measured cost. The
        // static_cast is unchecked: the type asked for in TypeOf must be the type in the cast.
        auto* facet = static_cast<IAnimatedVariableProvider<T>*>(base->QueryProvider(TypeOf<T>()));
        benchmark::DoNotOptimize(facet->GetValue(out));
        benchmark::ClobberMemory();
    }
    state.counters["heap_allocs"] = bench::PerIteration(bench::Allocations() - before);
}

void BM_FloatTrack(benchmark::State& state) {
    RunTrack<float>(state, [](int i) { return float(i * i); });
}
BENCHMARK(BM_FloatTrack);

void BM_ColorTrack(benchmark::State& state) {
    // The largest product, 9 * 0x1A2B3C = 0xEB851C, fits in the low 24 bits, so the top byte stays
    // 0xFF for all ten keys.
    RunTrack<Color>(state, [](int i) { return Color(0xFF000000u | uint32_t(i * 0x1A2B3C)); });
}
BENCHMARK(BM_ColorTrack);

// Does not use RunTrack, since a matrix track has three key lists in place of m_Keys and is read
// through three providers. One UpdateTime per frame serves all three reads.
void BM_MatrixTrack(benchmark::State& state) {
    shared_ptr<AnimaTrack<TMatrix4<float>>> track(new AnimaTrack<TMatrix4<float>>(LoopingControl()));
    track->m_Clamper.End = Clamper::kLooped;
    track->m_Positions = TenKeys<TVec3<float>>([](int i) { return TVec3<float>(float(i), 2.0f * i, 0); });
    track->m_Rotations = TenKeys<TQuat<float>>([](int i) { return TQuat<float>(0, 0, 0.1f * i, 1.0f - 0.05f * i); });
    track->m_Scales = TenKeys<TScale<float>>([](int i) {
        TScale<float> scale;
        scale.scale = {1.0f + 0.1f * i, 1.0f, 1.0f};
        return scale;
    });
    IAnimaTrack* base = track.get();
    int32_t frame = 0;
    TVec3<float> position;
    TQuat<float> rotation;
    TScale<float> scale;
    const long before = bench::Allocations();
    for (auto _ : state) {
        benchmark::DoNotOptimize(base->UpdateTime(kFrameTime, ++frame));
        auto* positions =
            static_cast<IAnimatedVariableProvider<TVec3<float>>*>(base->QueryProvider(TypeOf<TVec3<float>>()));
        auto* rotations =
            static_cast<IAnimatedVariableProvider<TQuat<float>>*>(base->QueryProvider(TypeOf<TQuat<float>>()));
        auto* scales =
            static_cast<IAnimatedVariableProvider<TScale<float>>*>(base->QueryProvider(TypeOf<TScale<float>>()));
        benchmark::DoNotOptimize(positions->GetValue(position));
        benchmark::DoNotOptimize(rotations->GetValue(rotation));
        benchmark::DoNotOptimize(scales->GetValue(scale));
        // Makes the compiler treat memory as read and changed here, so the values written by
        // GetValue cannot be dropped as unused.
        benchmark::ClobberMemory();
    }
    state.counters["heap_allocs"] = bench::PerIteration(bench::Allocations() - before);
}
BENCHMARK(BM_MatrixTrack);

}  // namespace
}  // namespace mirel
