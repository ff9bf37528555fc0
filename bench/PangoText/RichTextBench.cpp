// The pango rich-text layout on DejaVu Sans at 20 over the headless GL
// renderer: 1,000 characters with two inline images laid out, their glyphs
// rendered into the cache pages and drawn the first time; then a draw of the
// unchanged layout (meshes built, nothing laid out again).
#include "TestSupport/RichTextKit.h"

#include <benchmark/benchmark.h>
#include <string>

namespace mirel {
namespace {

std::string ThousandCharacters() {
    const std::string words = "The quick brown fox jumps over the lazy dog. ";
    std::string text;
    while (text.size() < 1000) text += words;
    text.resize(1000);
    text.insert(300, "<img src=\"star.png\">");
    text.insert(700, "<b>bold</b><img src=\"star.png\" width=24>");
    return text;
}

void FirstDraw(benchmark::State& state) {
    RichTextKit kit;
    kit.skin.WritePng("star.png", 16, 16, Rgba{255, 200, 0, 255});
    const std::string text = ThousandCharacters();
    for (auto _ : state) {
        auto layout = kit.Layout(text, 20, {0, 0, 600, 2000});
        layout->Draw(*kit.skin.renderer);
        benchmark::DoNotOptimize(layout->GetBatches().size());
    }
}
BENCHMARK(FirstDraw)->Unit(benchmark::kMillisecond);

void UnchangedDraw(benchmark::State& state) {
    RichTextKit kit;
    kit.skin.WritePng("star.png", 16, 16, Rgba{255, 200, 0, 255});
    auto layout = kit.Layout(ThousandCharacters(), 20, {0, 0, 600, 2000});
    layout->Draw(*kit.skin.renderer);
    for (auto _ : state) {
        layout->SetBounds(0, 0, 600, 2000);
        layout->Draw(*kit.skin.renderer);
    }
}
BENCHMARK(UnchangedDraw)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace mirel
