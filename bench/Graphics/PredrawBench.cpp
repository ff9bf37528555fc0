// One pre-draw walk per frame over a scene built in code: a vertical stack of
// 30 rows, each of 33 leaf layouts holding a transform with a group, plus 50
// animators (ramps looping over one second into plain floats): 3,051
// elements. BM_PredrawRelayouts gives 10 of the rows an animator with
// "ModifiedFlags" 1, so that each walk lays those rows out again once.
#include "Graphics/Predrawer.h"
#include "SceneGraph/AnimatedVariable.h"
#include "SceneGraph/Animator.h"
#include "SceneGraph/KeyFrameTracks.h"
#include "TestSupport/LayoutScene.h"

#include <benchmark/benchmark.h>
#include <vector>

namespace mirel {
namespace {

constexpr int kRows = 30;
constexpr int kLeaves = 33;
constexpr int kAnimators = 50;

struct PredrawScene {
    tm::shared_ptr<tm::Layout> root;
    std::vector<tm::shared_ptr<tm::Layout>> rows;
    std::vector<tm::shared_ptr<tm::Animator>> animators;
    std::vector<float> values = std::vector<float>(kAnimators);
};

tm::shared_ptr<tm::Animator> LoopingRamp(const tm::shared_ptr<tm::BaseSGElement>& target, float* value) {
    tm::shared_ptr<tm::Animator> animator = tm::Animator::Create();
    tm::shared_ptr<tm::AnimaControl> control = tm::AnimaControl::Create();
    control->TimeEnd = 1.0f;
    tm::shared_ptr<tm::AnimaTrack<float>> track(new tm::AnimaTrack<float>(control));
    track->m_Clamper.End = tm::Clamper::kLooped;
    track->m_Keys = tm::KeyFrames<float>::Create();
    track->m_Keys->m_Keys = {{0.0f, 0.0f}, {1.0f, 100.0f}};
    animator->AddVariable(target, value)->AddTrack(track);
    return animator;
}

PredrawScene MakeScene(int relayoutRows) {
    PredrawScene scene;
    scene.root = MakeLayout("top_bottom", "1280 720", "as_is");
    for (int row = 0; row < kRows; ++row) {
        auto line = MakeLayout("left_right", "1280 24", "as_is");
        for (int leaf = 0; leaf < kLeaves; ++leaf)
            line->AddChild(MakeLayout("", "38 24", "", {MakeTransform({MakeGroup({})})}));
        scene.root->AddChild(line);
        scene.rows.push_back(line);
    }
    for (int i = 0; i < kAnimators; ++i) {
        auto& row = scene.rows[size_t(i % kRows)];
        auto animator = LoopingRamp(row, &scene.values[size_t(i)]);
        if (i < relayoutRows) {
            animator->m_ModifiedSubScene = tm::weak_ptr<tm::BaseSGElement>(row);
            animator->m_ModifiedFlags = 1;
        }
        row->AddChild(animator);
        scene.animators.push_back(animator);
    }
    LayOut(*scene.root, 1280, 720);
    return scene;
}

void RunWalks(benchmark::State& state, int relayoutRows) {
    PredrawScene scene = MakeScene(relayoutRows);
    int32_t frame = 0;
    for (auto _ : state) {
        tm::PredrawParams params{0.04f, ++frame};
        tm::PredrawerVisitor predrawer;
        predrawer.Process(*scene.root, params, nullptr);
        benchmark::DoNotOptimize(predrawer.ChangedAnimators);
    }
    state.SetLabel("3051 elements");
}

void BM_PredrawAnimated(benchmark::State& state) { RunWalks(state, 0); }
BENCHMARK(BM_PredrawAnimated);

void BM_PredrawRelayouts(benchmark::State& state) { RunWalks(state, 10); }
BENCHMARK(BM_PredrawRelayouts);

}  // namespace
}  // namespace mirel
