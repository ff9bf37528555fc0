// The web content cache's main-thread work: trimming and shrinking a logo at
// start, and the preview pool search when a preview starts.
#include "BitmapWorkshop/BitmapWorkshop.h"
#include "Core/Tick.h"
#include "Periphery/NetworkRequest.h"
#include "Protocols/WebContentCache.h"
#include "Protocols/ZEMOLiveImageSequences.h"
#include "TestSupport/ImageFiles.h"
#include "TestSupport/SizedTexture.h"

#include <benchmark/benchmark.h>
#include <string>
#include <vector>

namespace mirel {
namespace {

// A 512 x 512 RGBA logo with a transparent 16-pixel border.
tm::TWebImage Logo() {
    Pixels pixels{512, 512, 4, Bytes(512 * 512 * 4)};
    for (uint32_t y = 0; y < 512; ++y)
        for (uint32_t x = 0; x < 512; ++x) {
            uint8_t* p = pixels.At(x, y);
            p[0] = uint8_t(x);
            p[1] = uint8_t(y);
            p[2] = uint8_t(x ^ y);
            p[3] = (x < 16 || y < 16 || x >= 496 || y >= 496) ? 0 : 255;
        }
    const Bytes png = EncodePng(512, 512, RowsOf(pixels), PngType(PNG_COLOR_TYPE_RGBA));
    tm::shared_ptr<tm::Blob> blob(new tm::Blob());
    blob->Append(png.data(), png.size());
    return tm::TWebImage{tm::CStringA("http://logo"), blob, tm::ReadImage(blob)};
}

void BM_ProcessImage512(benchmark::State& state) {
    const tm::TWebImage logo = Logo();
    for (auto _ : state) {
        tm::TWebImage result = orb::ZEMOLiveIconSequence::ProcessImage(logo, 256, 256);
        benchmark::DoNotOptimize(result.file);
    }
}
BENCHMARK(BM_ProcessImage512)->Unit(benchmark::kMillisecond);

// Its steps, to see where the time goes.
void BM_ProcessImageSteps(benchmark::State& state) {
    const tm::TWebImage logo = Logo();
    const tm::shared_ptr<tm::Bitmap> bitmap = tm::LoadBitmap(logo.file);
    const tm::shared_ptr<tm::Bitmap> scaled = tm::ScaleBitmap(*bitmap, 256, 256);
    const tm::shared_ptr<tm::FileInMemory> png = tm::SaveBitmapToMem(*scaled, "png");
    const tm::shared_ptr<tm::Bitmap> cropped = tm::CropBitmap(*bitmap, 16, 16, 496, 496);
    const tm::shared_ptr<tm::Bitmap> croppedScaled = tm::ScaleBitmap(*cropped, 256, 256);
    for (auto _ : state) {
        switch (state.range(0)) {
            case 0: benchmark::DoNotOptimize(tm::LoadBitmap(logo.file)); break;
            case 1: benchmark::DoNotOptimize(tm::GetVisibleArea(bitmap, 5)); break;
            case 2: benchmark::DoNotOptimize(tm::ScaleBitmap(*bitmap, 256, 256)); break;
            case 4: benchmark::DoNotOptimize(tm::CropBitmap(*bitmap, 16, 16, 496, 496)); break;
            case 5: benchmark::DoNotOptimize(tm::ReadImage(png)); break;
            case 6: benchmark::DoNotOptimize(tm::ScaleBitmap(*cropped, 256, 256)); break;
            case 7: benchmark::DoNotOptimize(tm::SaveBitmapToMem(*croppedScaled, "png")); break;
            default: benchmark::DoNotOptimize(tm::SaveBitmapToMem(*scaled, "png")); break;
        }
    }
}
// 0 decode, 1 visible area, 2 scale, 3 PNG encoding, 4 crop, 5 reader of the result,
// 6 scale of the cropped logo, 7 PNG encoding of the cropped and scaled logo.
BENCHMARK(BM_ProcessImageSteps)->DenseRange(0, 7)->Unit(benchmark::kMillisecond);

// 200 pool textures, all shown but the last one of the asking channel.
void BM_PreviewPoolSearch200(benchmark::State& state) {
    tm::shared_ptr<orb::WebContentCache> cache(new orb::WebContentCache(nullptr, nullptr));
    std::vector<tm::shared_ptr<tm::Texture>> shown;
    const uint32_t now = tm::GetTickCount();
    for (int i = 0; i < 200; ++i) {
        tm::shared_ptr<tm::Texture> texture(new SizedTexture(390, 219));
        cache->GetPreviewPool().push_back(
            orb::WebContentCache::PoolEntry{tm::CStringA(("ch" + std::to_string(i % 20)).c_str()), texture, now});
        if (i != 199) shown.push_back(texture);
    }
    orb::WebContentCache::ImageInfo record;
    record.LastTick = now;
    for (auto _ : state) {
        tm::shared_ptr<tm::Texture> slot;
        benchmark::DoNotOptimize(cache->GetPreviewFallbackTrack("ch19", record, slot));
        benchmark::DoNotOptimize(slot);
    }
}
BENCHMARK(BM_PreviewPoolSearch200);

}  // namespace
}  // namespace mirel
