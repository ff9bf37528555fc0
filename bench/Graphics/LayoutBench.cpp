// The layout pass on scenes built in code: 1,001 boxed elements in nested
// stacks and bricks (a full layout at depth 0 and a depth-1 relayout of the
// root's contents), and a "min" layout of 100 labels measured with pango
// (DejaVu Sans at 20).
#include "Graphics/LayoutEngine.h"
#include "TestSupport/FontKit.h"
#include "TestSupport/LayoutScene.h"

#include <benchmark/benchmark.h>
#include <string>
#include <vector>

namespace mirel {
namespace {

// A vertical stack of 10 rows of bricks, each of 9 horizontal stacks of 10
// leaves: 1 + 10 + 90 + 900 elements.
tm::shared_ptr<tm::Layout> NestedScene() {
    auto root = MakeLayout("top_bottom", "1280 720", "as_is");
    for (int row = 0; row < 10; ++row) {
        auto bricks = MakeLayout("horizontal_bricks", "1280 0", "as_is");
        for (int stack = 0; stack < 9; ++stack) {
            auto line = MakeLayout("left_right", "", "as_is");
            for (int leaf = 0; leaf < 10; ++leaf)
                line->AddChild(MakeLayout("", leaf % 2 ? "20 10" : "16 12", leaf % 3 ? "" : "center_center"));
            bricks->AddChild(line);
        }
        root->AddChild(bricks);
    }
    return root;
}

void BM_LayoutNestedFull(benchmark::State& state) {
    auto root = NestedScene();
    for (auto _ : state) {
        LayOut(*root, 1280, 720);
        benchmark::DoNotOptimize(root->LocalBox);
    }
    state.SetLabel("1001 elements");
}

void BM_LayoutNestedRelayoutDepth1(benchmark::State& state) {
    auto root = NestedScene();
    LayOut(*root, 1280, 720);
    for (auto _ : state) {
        tm::LayouterVisitor relayout(root->LocalBox, 1);
        root->Accept(relayout);
        benchmark::DoNotOptimize(root->LocalBox);
    }
    state.SetLabel("1001 elements");
}

// A "min" layout of 100 one-line labels; with `newText` every round hands
// each label another text, so pango lays every label out again.
void LayoutMinOf100Labels(benchmark::State& state, bool newText) {
    FontKit kit;
    tm::shared_ptr<tm::Font> font = kit.Create(20);
    auto root = MakeLayout("min", "", "as_is");
    std::vector<tm::CString> texts[2];
    for (int i = 0; i < 100; ++i) {
        for (int set = 0; set < 2; ++set) {
            const std::string text = (set ? "Episode " : "Programme ") + std::to_string(i);
            texts[set].push_back(tm::CString(std::u16string(text.begin(), text.end()).c_str()));
        }
        auto label = MakeLabel();
        label->m_Font = font;
        label->m_Text = texts[0].back();
        root->AddChild(label);
    }
    int round = 0;
    for (auto _ : state) {
        if (newText) {
            ++round;
            for (size_t i = 0; i < root->m_Children.size(); ++i)
                static_cast<tm::Label&>(*root->m_Children[i]).m_Text = texts[round % 2][i];
        }
        LayOut(*root, 1280, 720);
        benchmark::DoNotOptimize(root->LocalBox);
    }
}

void BM_LayoutMinOf100Labels(benchmark::State& state) { LayoutMinOf100Labels(state, false); }
void BM_LayoutMinOf100LabelsNewText(benchmark::State& state) { LayoutMinOf100Labels(state, true); }

BENCHMARK(BM_LayoutNestedFull)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LayoutNestedRelayoutDepth1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LayoutMinOf100Labels)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LayoutMinOf100LabelsNewText)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace mirel
