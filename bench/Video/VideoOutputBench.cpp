// The video output's cost a drawn frame on headless GLES2: the library's
// picture reaching the texture (written into the output's buffer, uploaded
// once on the next draw). The main loop passes 40 times a second while a
// 25 fps video brings a new picture on 5 of every 8; a pass without a new
// picture uploads nothing. Arg: the picture's size, 1920 x 1080 (the screen,
// which the library scaled every picture to before) or 640 x 360 (the test
// stream's own size, which the texture now takes). The time_per_frame counter
// (seconds) is the cost of one pass.

#include "Graphics/Texture.h"
#include "TestSupport/HeadlessGL.h"
#include "Video/VlcPlayer.h"

#include <benchmark/benchmark.h>
#include <cstring>

namespace {

using namespace mirel;

void DrawFrames(benchmark::State& state) {
    const bool screenSize = state.range(0) != 0;
    const unsigned width = screenSize ? 1920 : 640, height = screenSize ? 1080 : 360;
    HeadlessGL gl(16, 16);
    tm::shared_ptr<tm::VMemOutput> output(new tm::VMemOutput(gl.renderer.get(), 1920, 1080));
    void* opaque = output.get();
    char chroma[5] = "I420";
    unsigned w = width, h = height, pitches[3] = {}, lines[3] = {};
    tm::VMemOutput::Format(&opaque, chroma, &w, &h, pitches, lines);
    // Described as the player does once it told the size: its pictures show.
    uint32_t format = 0;
    int32_t describedWidth = 0, describedHeight = 0;
    if (output->UndescribedFormat(format, describedWidth, describedHeight)) output->DescribeFormat(format);
    tm::shared_ptr<tm::Texture> texture;
    int64_t frames = 0;
    uint8_t shade = 0;
    for (auto _ : state) {
        for (int draw = 0; draw < 8; ++draw) {
            if ((draw * 5) / 8 != ((draw + 1) * 5) / 8) {
                void* plane = nullptr;
                void* picture = tm::VMemOutput::Lock(opaque, &plane);
                std::memset(plane, ++shade, size_t(width) * height * 4);  // the library's conversion writes it
                tm::VMemOutput::Unlock(opaque, picture, &plane);
                tm::VMemOutput::Display(opaque, picture);
            }
            output->GetValue(texture);
            ++frames;
        }
        ::glFinish();
    }
    state.counters["time_per_frame"] =
        benchmark::Counter(double(frames), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetLabel(screenSize ? "1920 x 1080 pictures" : "640 x 360 pictures");
}
BENCHMARK(DrawFrames)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
