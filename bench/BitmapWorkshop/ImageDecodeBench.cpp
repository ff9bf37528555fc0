// Decoding through the image readers: a 1280 x 720 JPEG and PNG (reader made
// and pixels written, MB/s of decoded pixels), a progressive JPEG shown after
// every scan as it arrives (time per scan), and a 20-frame GIF (the reader
// made and every frame composed, then one frame selected and read).

#include "BitmapWorkshop/BitmapWorkshop.h"
#include "BitmapWorkshop/ImageReaders.h"
#include "TestSupport/ImageFiles.h"

#include <benchmark/benchmark.h>

namespace mirel {
namespace {

constexpr uint32_t kWidth = 1280;
constexpr uint32_t kHeight = 720;

// A gradient with noise, closer to a photograph than a flat pattern.
Pixels Picture(uint32_t width, uint32_t height, uint32_t channels) {
    Pixels p = Gradient(width, height, channels);
    uint32_t seed = 12345;
    for (uint8_t& b : p.bytes) {
        seed = seed * 1103515245u + 12345u;
        b = uint8_t(b + ((seed >> 16) & 15));
    }
    return p;
}

void Decode(benchmark::State& state, const Bytes& file) {
    std::vector<uint8_t> pixels;
    for (auto _ : state) {
        tm::shared_ptr<tm::ImageReader> reader = tm::ReadImage(FileOf(file));
        pixels.resize(reader->GetDataSize());
        reader->ReadBuffer(pixels.data(), uint32_t(pixels.size()));
        benchmark::DoNotOptimize(pixels.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(pixels.size()));
    state.counters["file_KB"] = double(file.size()) / 1024;
}

void BM_DecodeJpeg720p(benchmark::State& state) {
    Decode(state, EncodeJpeg(Picture(kWidth, kHeight, 3), JpegOptions{false, 85}));
}
BENCHMARK(BM_DecodeJpeg720p)->Unit(benchmark::kMillisecond);

void BM_DecodePng720p(benchmark::State& state) {
    Decode(state, EncodePng(kWidth, kHeight, RowsOf(Picture(kWidth, kHeight, 3)), PngOptions()));
}
BENCHMARK(BM_DecodePng720p)->Unit(benchmark::kMillisecond);

// The file arrives scan by scan; after each scan the reader writes the image.
void BM_ProgressiveJpeg720pPerScan(benchmark::State& state) {
    const Bytes jpeg = EncodeJpeg(Picture(kWidth, kHeight, 3), JpegOptions{true, 85});
    std::vector<size_t> cuts;  // the start of every scan after the first, and the end
    for (size_t i = 0; i + 1 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA) cuts.push_back(i);
    cuts.erase(cuts.begin());
    cuts.push_back(jpeg.size());
    std::vector<uint8_t> pixels(size_t(kWidth) * kHeight * 4);
    for (auto _ : state) {
        tm::shared_ptr<GrowingFile> file(new GrowingFile);
        tm::shared_ptr<tm::IJPEGReader> reader = tm::CreateJPEGReader(file);
        size_t fed = 0;
        for (size_t cut : cuts) {
            file->Append(jpeg.data() + fed, cut - fed);
            fed = cut;
            reader->ReadBuffer(pixels.data(), uint32_t(pixels.size()));
        }
        benchmark::DoNotOptimize(pixels.data());
    }
    state.counters["scans"] = double(cuts.size());
    // Seconds per scan (printed with an SI prefix: "3.6m" is 3.6 ms).
    state.counters["per_scan"] = benchmark::Counter(double(cuts.size()), benchmark::Counter::kIsIterationInvariantRate |
                                                                            benchmark::Counter::kInvert);
}
BENCHMARK(BM_ProgressiveJpeg720pPerScan)->Unit(benchmark::kMillisecond);

// 20 frames of 320 x 240: a full first frame, then moving 160 x 120 patches
// with a transparent corner.
Bytes TwentyFrameGif() {
    std::vector<png_color> colors;
    for (int i = 0; i < 256; ++i) colors.push_back({uint8_t(i), uint8_t(255 - i), uint8_t(i * 7)});
    std::vector<GifFrame> frames;
    GifFrame first{0, 0, 320, 240, 4, 1, -1, Bytes(320 * 240)};
    for (size_t i = 0; i < first.indices.size(); ++i) first.indices[i] = uint8_t(i % 251);
    frames.push_back(first);
    for (int f = 1; f < 20; ++f) {
        GifFrame patch{uint16_t(f * 8), uint16_t(f * 6), 160, 120, 4, 1 + f % 3, 255, Bytes(160 * 120)};
        for (size_t i = 0; i < patch.indices.size(); ++i) patch.indices[i] = uint8_t(i % 40 < 4 ? 255 : (i + f) % 250);
        frames.push_back(patch);
    }
    return EncodeGif(320, 240, colors, 0, frames);
}

void BM_Gif20FramesCompose(benchmark::State& state) {
    const Bytes gif = TwentyFrameGif();
    for (auto _ : state) {
        tm::shared_ptr<tm::ImageReader> reader = tm::ReadImage(FileOf(gif));
        tm::shared_ptr<tm::SequenceImageReader> sequence = reader->AsSequence();
        if (!sequence || sequence->GetFrameCount() != 20) {
            state.SkipWithError("not a 20-frame sequence");
            return;
        }
        // Frames are composed as they are selected.
        for (int frame = 1; frame < 20; ++frame) sequence->SetFrame(frame);
    }
    state.counters["per_frame"] = benchmark::Counter(20.0, benchmark::Counter::kIsIterationInvariantRate |
                                                                benchmark::Counter::kInvert);
}
BENCHMARK(BM_Gif20FramesCompose)->Unit(benchmark::kMillisecond);

void BM_Gif20FramesReadFrame(benchmark::State& state) {
    tm::shared_ptr<tm::ImageReader> reader = tm::ReadImage(FileOf(TwentyFrameGif()));
    tm::shared_ptr<tm::SequenceImageReader> gif = reader->AsSequence();
    std::vector<uint8_t> pixels(reader->GetDataSize());
    int frame = 0;
    for (auto _ : state) {
        gif->SetFrame(++frame);
        reader->ReadBuffer(pixels.data(), uint32_t(pixels.size()));
        benchmark::DoNotOptimize(pixels.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(pixels.size()));
}
BENCHMARK(BM_Gif20FramesReadFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace mirel
