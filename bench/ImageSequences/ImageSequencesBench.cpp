// Web images and image sequences:
// - OnData per 16 KiB chunk of a 1024 x 1024 progressive JPEG, paced (one
//   progress call, the download's usual case) and with a progress check at
//   every chunk (the tick moves 501 ms between chunks);
// - tm::ImageSequence GetValue per frame over five loaded textures, the index
//   changing every frame;
// - 100 channel icons (64 x 64 PNG) fetched from a local server by live image
//   sequences: main-thread CPU time of the frames from the first request to
//   the last texture (deliveries, decoding, texture uploads), as the channel
//   list shows them.

#include "Core/Tick.h"
#include "ImageSequences/ImageRequest.h"
#include "ImageSequences/ImageSequence.h"
#include "ImageSequences/LiveImageSequence.h"
#include "TestSupport/ImageFiles.h"
#include "TestSupport/ImageTrackKit.h"
#include "TestSupport/LoopbackServer.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <string>
#include <thread>
#include <time.h>
#include <vector>

namespace mirel {
namespace {

constexpr size_t kChunk = 16 << 10;

// Moves only where a benchmark adds to it, so time stands still between chunks unless each chunk
// asks for a step.
uint32_t g_Tick = 1000;
uint32_t BenchTick() { return g_Tick; }

// CPU time of the calling thread alone: sleeping and the work of other threads do not count. Only
// the difference of two readings is of use.
double ThreadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// Argument 0 leaves the tick still, argument 1 moves it before each chunk. An iteration is the
// whole file, including making and freeing the request; the time per chunk follows from the item
// rate.
void BM_ProgressiveOnDataPer16KiB(benchmark::State& state) {
    const bool everyChunk = state.range(0) != 0;
    // Noise over the gradient, so the file has a photo's size.
    Pixels pixels = Gradient(1024, 1024, 3);
    // The fixed seed gives the same file on each run. Half a sample is at most 127, and seed >> 25
    // keeps the top 7 bits, also at most 127, so the sum reaches 254 at most and never wraps in
    // the byte.
    uint32_t seed = 12345;
    for (uint8_t& sample : pixels.bytes) {
        seed = seed * 1664525u + 1013904223u;
        sample = uint8_t(sample / 2 + (seed >> 25));
    }
    const Bytes jpeg = EncodeJpeg(pixels, JpegOptions{true, 85});
    // Rounds up, so a shorter last chunk counts: 40000 bytes give (40000 + 16383) / 16384 = 3
    // chunks, the last of 7232 bytes.
    const size_t chunks = (jpeg.size() + kChunk - 1) / kChunk;
    // The tick source outlives this function, so it is taken off again after the loop; otherwise
    // later benchmarks would read g_Tick.
    tm::SetTickSource(&BenchTick);
    int64_t progressCalls = 0;
    for (auto _ : state) {
        tm::shared_ptr<tm::ProgressiveImageRequest> request(new tm::ProgressiveImageRequest(
            nullptr, "http://127.0.0.1/preview.jpg",
            tm::MakeStaticFunction<void, tm::TWebImage>([&](tm::TWebImage) { ++progressCalls; }), nullptr, nullptr,
            nullptr));
        for (size_t at = 0; at < jpeg.size(); at += kChunk) {
            // Comes before OnData, so the first chunk also sees a later tick than the one before
            // it.
            if (everyChunk) g_Tick += 501;
            request->OnData(reinterpret_cast<const char*>(jpeg.data() + at), int(std::min(kChunk, jpeg.size() - at)));
        }
    }
    tm::SetTickSource(nullptr);
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(chunks));
    state.counters["file_KiB"] = double(jpeg.size()) / 1024.0;
    state.counters["progress_calls"] = double(progressCalls) / double(state.iterations());
}
BENCHMARK(BM_ProgressiveOnDataPer16KiB)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The sequence is set up by hand and started before the timing. The kit is declared first and so
// outlives the sequence, which is given its address.
void BM_ImageSequenceGetValuePerFrame(benchmark::State& state) {
    ImageTrackKit kit;
    tm::shared_ptr<tm::ImageSequence> sequence(new tm::ImageSequence());
    sequence->m_AnimaControl = ImageTrackKit::FreeControl();
    sequence->m_AnimaControl->ClampTime = 2;
    sequence->m_AnimaControl->TimeEnd = 1.0f;
    sequence->m_Clamper.End = tm::Clamper::kLooped;
    sequence->Duration = 1.0f;
    for (int i = 0; i < 5; ++i) {
        const std::string name = "frame" + std::to_string(i) + ".png";
        kit.skin.WritePng(name, 32, 32, Rgba{uint8_t(i * 50), 0, 0, 255});
        sequence->Textures.emplace_back(name.c_str());
    }
    sequence->Start(&kit);
    // The static_cast is unchecked: the type asked for in TypeOf and the one in the cast must stay
    // the same. The pointer owns nothing and is good only while the sequence lives.
    auto* facet = static_cast<tm::IAnimatedVariableProvider<tm::shared_ptr<tm::Texture>>*>(
        static_cast<tm::IAnimaTrack&>(*sequence).QueryProvider(tm::TypeOf<tm::shared_ptr<tm::Texture>>()));
    tm::shared_ptr<tm::Texture> texture;
    for (int i = 0; i < 5; ++i) {  // loads the five textures once
        sequence->UpdateTime(0.25f, ++kit.frameId);
        facet->GetValue(texture);
    }
    for (auto _ : state) {
        // An even split of the one-second Duration gives each of five textures 0.2, so a step of
        // 0.25 passes at least one boundary per frame.
        sequence->UpdateTime(0.25f, ++kit.frameId);
        benchmark::DoNotOptimize(sequence->HasValue());
        benchmark::DoNotOptimize(facet->GetValue(texture));
    }
}
BENCHMARK(BM_ImageSequenceGetValuePerFrame);

// The files are encoded once, before the loop. Each iteration makes a new kit and 100 new
// sequences with the timer paused, then runs frames until each icon has a texture.
void BM_HundredChannelIcons(benchmark::State& state) {
    LoopbackServer server;
    for (int i = 0; i < 100; ++i) {
        Pixels pixels = Gradient(64, 64, 4);
        // Makes the 100 images differ, by one sample each.
        pixels.bytes[0] = uint8_t(i);
        const Bytes png = EncodePng(64, 64, RowsOf(pixels), PngType(PNG_COLOR_TYPE_RGBA));
        server.PutFile("icon" + std::to_string(i) + ".png", std::string(png.begin(), png.end()));
    }
    double mainSeconds = 0.0;
    double wallSeconds = 0.0;
    int64_t frames = 0;
    for (auto _ : state) {
        state.PauseTiming();
        {
            ImageTrackKit kit(true);
            std::vector<tm::shared_ptr<tm::LiveImageSequence>> icons;
            for (int i = 0; i < 100; ++i) {
                const std::string url = server.Url("/files/icon" + std::to_string(i) + ".png");
                icons.emplace_back(new tm::LiveImageSequence(tm::CStringA(url.c_str()), -1));
                icons.back()->m_AnimaControl = ImageTrackKit::FreeControl();
                icons.back()->Start(&kit);
            }
            state.ResumeTiming();
            const auto start = std::chrono::steady_clock::now();
            // Each frame assumes success, and an icon without a texture sets all back to false for
            // another round.
            for (bool all = false; !all;) {
                const double frameStart = ThreadSeconds();
                PumpOnce(*kit.manager);
                all = true;
                ++kit.frameId;
                for (auto& icon : icons) {
                    icon->UpdateTime(0.016f, kit.frameId);
                    // Value must stay on the left of &&: with all first, one missing icon would
                    // short-circuit the test and the icons after it would not be asked in this
                    // frame.
                    all = bool(ImageTrackKit::Value(*icon).texture) && all;
                }
                mainSeconds += ThreadSeconds() - frameStart;
                ++frames;
                // Yields the processor while icons are outstanding. The pause counts in wall_ms
                // but not in main_ms, whose frame reading is already taken.
                if (!all) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                if (std::chrono::steady_clock::now() - start > std::chrono::seconds(20)) {
                    state.SkipWithError("the icons did not arrive");
                    // Leaves the frame loop only, so the sums and the clean-up below still run.
                    break;
                }
            }
            wallSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            state.PauseTiming();
            // The sequences were started with the kit's address, so they go before it.
            icons.clear();
        }
        state.ResumeTiming();
    }
    // The sums run over all iterations, so the counters are averages: 0.25 s of CPU time over 5
    // iterations is shown as 50 ms.
    const double iterations = double(state.iterations());
    state.counters["main_ms"] = mainSeconds * 1e3 / iterations;
    state.counters["wall_ms"] = wallSeconds * 1e3 / iterations;
    state.counters["frames"] = double(frames) / iterations;
}
BENCHMARK(BM_HundredChannelIcons)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
}  // namespace mirel
