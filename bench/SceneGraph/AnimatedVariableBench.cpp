// One frame of an animated variable with two key-frame tracks on one looping
// control (float, Color, Matrix4), and the member lookup of a three-part path
// through an animator. "heap_allocs" gives the allocations per iteration.
#include "SceneGraph/AnimatedVariable.h"
#include "SceneGraph/Camera.h"
#include "SceneGraph/KeyFrameTracks.h"
#include "Serialization/MemberFinder.h"
#include "Support/AllocationCounter.h"

#include <benchmark/benchmark.h>

namespace mirel {
namespace {

using namespace tm;

// Builds the animated objects by hand, outside the timed loops, so that the loops hold only the
// work being measured. Float and Color go through RunKeyed, while Matrix4 sets up its own tracks,
// and both paths end in RunVariable, which supplies the target and the value and steps the frames.
// The key times 0 and 1 must match the control's TimeEnd of 1, so that the keys cover the whole
// loop. At 0.04 a step, 25 steps span that range.
constexpr float kFrameTime = 0.04f;

template <class T>
shared_ptr<KeyFrames<T>> Keys(T a, T b) {
    shared_ptr<KeyFrames<T>> keys = KeyFrames<T>::Create();
    keys->m_Keys = {{0.0f, a}, {1.0f, b}};
    return keys;
}

shared_ptr<AnimaControl> LoopingControl() {
    shared_ptr<AnimaControl> control = AnimaControl::Create();
    control->TimeEnd = 1.0f;
    return control;
}

template <class T>
void RunVariable(benchmark::State& state, TAnimatedVariable<T>& variable) {
    // The variable gets only a weak reference, so this local owner must outlive the loop.
    shared_ptr<BaseSGElement> target(new Camera());
    variable.m_Target = weak_ptr<BaseSGElement>(target);
    T value{};
    variable.m_Value = &value;
    int32_t frame = 0;
    // Read after the setup, so allocations made for tracks, keys and target stay out of the count.
    const long before = bench::Allocations();
    for (auto _ : state) {
        benchmark::DoNotOptimize(variable.Process(kFrameTime, ++frame));
        // Nothing here reads value back, so this makes the compiler treat writes to it as seen.
        benchmark::ClobberMemory();
    }
    state.counters["heap_allocs"] = bench::PerIteration(bench::Allocations() - before);
}

template <class T>
void RunKeyed(benchmark::State& state, T a, T b) {
    shared_ptr<AnimaControl> control = LoopingControl();
    TAnimatedVariable<T> variable;
    for (int i = 0; i < 2; ++i) {
        shared_ptr<AnimaTrack<T>> track(new AnimaTrack<T>(control));
        track->m_Clamper.End = Clamper::kLooped;
        // The second track runs the keys backwards: for float, one goes from 0 to 10 while the
        // other goes from 10 to 0.
        track->m_Keys = i ? Keys(b, a) : Keys(a, b);
        variable.AddTrack(track);
    }
    RunVariable(state, variable);
}

void BM_FloatVariable(benchmark::State& state) { RunKeyed<float>(state, 0.0f, 10.0f); }
BENCHMARK(BM_FloatVariable);

void BM_ColorVariable(benchmark::State& state) { RunKeyed<Color>(state, Color(0xFF000000u), Color(0xFF8040C0u)); }
BENCHMARK(BM_ColorVariable);

// Matrix tracks take separate position, rotation and scale keys instead of m_Keys, so RunKeyed
// can't build them.
void BM_Matrix4Variable(benchmark::State& state) {
    shared_ptr<AnimaControl> control = LoopingControl();
    TAnimatedVariable<TMatrix4<float>> variable;
    for (int i = 0; i < 2; ++i) {
        shared_ptr<AnimaTrack<TMatrix4<float>>> track(new AnimaTrack<TMatrix4<float>>(control));
        track->m_Clamper.End = Clamper::kLooped;
        track->m_Positions = Keys(TVec3<float>(0, 0, 0), TVec3<float>(float(i + 1), 2, 0));
        // The end key is of unit length (0.1464 + 0.8536 = 1): the sine and cosine of 22.5
        // degrees, which with the scalar last is a 45 degree turn about z.
        track->m_Rotations = Keys(TQuat<float>(), TQuat<float>(0, 0, 0.3826834f, 0.9238795f));
        TScale<float> big;
        big.scale = {2, 2, 1};
        track->m_Scales = Keys(TScale<float>(), big);
        variable.AddTrack(track);
    }
    RunVariable(state, variable);
}
BENCHMARK(BM_Matrix4Variable);

// The second variable, its first track, that track's control, its Time.
void BM_FindMemberThroughAnimator(benchmark::State& state) {
    shared_ptr<Camera> camera(new Camera());
    shared_ptr<Animator> animator = Animator::Create();
    // The order matters: "Right" is added second, so index 1 in the path selects it. Each track
    // has its own control here.
    for (const char* member : {"Left", "Right"})
        animator->AddVariable<float>(camera, member)->AddTrack(
            shared_ptr<IAnimaTrack>(new AnimaTrack<float>(LoopingControl())));
    const long before = bench::Allocations();
    for (auto _ : state) {
        benchmark::DoNotOptimize(FindMember<float>(*animator, ",1:,0:AnimaControl:Time"));
    }
    state.counters["heap_allocs"] = bench::PerIteration(bench::Allocations() - before);
}
BENCHMARK(BM_FindMemberThroughAnimator);

}  // namespace
}  // namespace mirel
