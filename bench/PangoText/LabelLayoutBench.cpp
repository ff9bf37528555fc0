// Label layout and A8 rasterising on DejaVu Sans at 20 (28 px), and the
// per-frame GetLayout of a label whose text, flags, font and width are unchanged.
#include "Graphics/Label.h"
#include "TestSupport/FontKit.h"

#include <algorithm>
#include <benchmark/benchmark.h>

namespace mirel {
namespace {

const char16_t* const kOneLine = u"The quick brown fox jumps over the lazy dog";
const char16_t* const kFiveLines =
    u"The quick brown fox\njumps over\nthe lazy dog.\nPack my box with\nfive dozen liquor jugs.";

// A new label each round: layout (pango shaping and line breaking) plus
// drawing into a cleared A8 canvas.
void LayoutAndRasterise(benchmark::State& state, const char16_t* text) {
    FontKit kit;
    tm::shared_ptr<tm::Font> font = kit.Create(20);
    A8Canvas canvas(640, 240);
    const tm::CString content(text);
    for (auto _ : state) {
        tm::Label label;
        label.m_Font = font;
        label.m_Text = content;
        label.m_Rect = tm::TBox2D<float>({0.0f, 0.0f}, {640.0f, 240.0f});
        tm::shared_ptr<tm::ITextLayout> layout = label.GetLayout();
        layout->SetSize(640, 240);
        const tm::TVec2<int32_t> size = layout->GetSize();
        std::fill(canvas.pixels.begin(), canvas.pixels.end(), uint8_t(0));
        layout->DrawText(canvas.view, {{0, 0}, {640, 240}});
        benchmark::DoNotOptimize(size);
        benchmark::DoNotOptimize(canvas.pixels.data());
    }
}

void BM_LabelLayoutAndA8_OneLine(benchmark::State& state) { LayoutAndRasterise(state, kOneLine); }
void BM_LabelLayoutAndA8_FiveLines(benchmark::State& state) { LayoutAndRasterise(state, kFiveLines); }

void BM_LabelGetLayoutUnchanged(benchmark::State& state) {
    FontKit kit;
    tm::Label label;
    label.m_Font = kit.Create(20);
    label.m_Text = tm::CString(kOneLine);
    label.m_Rect = tm::TBox2D<float>({0.0f, 0.0f}, {640.0f, 40.0f});
    label.GetLayout()->GetSize();
    for (auto _ : state) {
        tm::shared_ptr<tm::ITextLayout> layout = label.GetLayout();
        benchmark::DoNotOptimize(layout.get());
    }
}

BENCHMARK(BM_LabelLayoutAndA8_OneLine);
BENCHMARK(BM_LabelLayoutAndA8_FiveLines);
BENCHMARK(BM_LabelGetLayoutUnchanged);

}  // namespace
}  // namespace mirel
