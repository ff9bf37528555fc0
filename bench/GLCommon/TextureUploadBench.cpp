// Uploading a decoded 1280 x 720 RGBA image from an image reader into a GL
// texture on the headless context (llvmpipe): the reader writes into the
// renderer's scratch buffer when it is large enough, else into a temporary
// buffer. Each upload ends with glFinish. Reports MB/s of image data.

#include "Graphics/Texture.h"
#include "TestSupport/HeadlessGL.h"
#include "TestSupport/MemoryImageReader.h"

#include <benchmark/benchmark.h>

namespace mirel {
namespace {

constexpr uint32_t kWidth = 1280;
constexpr uint32_t kHeight = 720;
constexpr int32_t kImageBytes = int32_t(kWidth * kHeight * 4);

void Upload(benchmark::State& state, int32_t scratchSize, bool expectScratch) {
    HeadlessGL gl(64, 64, scratchSize);
    tm::shared_ptr<MemoryImageReader> reader(new MemoryImageReader(kWidth, kHeight, tm::SPF_R8G8B8A8));
    for (size_t i = 0; i < reader->bytes.size(); ++i) reader->bytes[i] = uint8_t(i * 31);
    const tm::shared_ptr<tm::Texture2D> texture =
        gl.renderer->CreateTextureFromSource(reader, tm::TextureParameters(), nullptr);
    const bool usedScratch = reader->lastDestination == gl.renderer->GetScratchBuffer().data();
    if (!texture || usedScratch != expectScratch) {
        state.SkipWithError("the upload did not take the expected buffer");
        return;
    }
    for (auto _ : state) {
        texture->Upload(*gl.renderer, reader);
        ::glFinish();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kImageBytes);
}

void BM_Upload720pScratch(benchmark::State& state) {
    Upload(state, kImageBytes, true);
}
BENCHMARK(BM_Upload720pScratch)->Unit(benchmark::kMillisecond);

// The default scratch size (358400 bytes) is too small for the image.
void BM_Upload720pTemporary(benchmark::State& state) {
    Upload(state, 358400, false);
}
BENCHMARK(BM_Upload720pTemporary)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace mirel
