// The video output's cost a drawn frame at 1920 x 1080 on headless GLES2:
// the library's frame copy plus the texture upload. The main loop draws up to
// 40 frames a second while a 25 fps video brings a new picture on 5 of every
// 8 of them; "skip" uploads only after a new picture came, the output itself
// uploads on every draw. The time_per_frame counter (seconds) is the cost of one drawn frame.

#include "Graphics/Texture.h"
#include "TestSupport/HeadlessGL.h"
#include "Video/VlcPlayer.h"

#include <benchmark/benchmark.h>

namespace {

using namespace mirel;

void DrawFrames(benchmark::State& state) {
    const bool skip = state.range(0) != 0;
    HeadlessGL gl(16, 16);
    tm::shared_ptr<tm::VMemOutput> output(new tm::VMemOutput(gl.renderer.get(), 1920, 1080));
    void* plane = nullptr;
    void* picture = tm::VMemOutput::Lock(output.get(), &plane);
    std::memset(plane, 0x5a, size_t(1920) * 1080 * 4);
    tm::shared_ptr<tm::Texture> texture;
    int64_t frames = 0;
    for (auto _ : state) {
        for (int draw = 0; draw < 8; ++draw) {
            const bool newPicture = (draw * 5) / 8 != ((draw + 1) * 5) / 8;
            if (newPicture) tm::VMemOutput::Unlock(output.get(), picture, &plane);
            if (!skip || newPicture) output->GetValue(texture);
            ++frames;
        }
        ::glFinish();
    }
    state.counters["time_per_frame"] =
        benchmark::Counter(double(frames), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetLabel(skip ? "upload only after a new picture" : "upload on every draw");
}
BENCHMARK(DrawFrames)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
