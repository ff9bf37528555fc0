// The audio spectrum's costs: one analysis pass (window copy, 2048-point FFT,
// 100 bands) and the audio thread's hand-over of a 4 KB block.

#include "Core/DispatchQueue.h"
#include "Core/Tick.h"
#include "ORB_ZEMO/Player/FrequenciesDP.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

using mirel::zemo::fft::FrequenciesDP;

// A global, because the tick sources below are lambdas without captures. It is not reset between
// benchmarks, so ticks only go forward.
uint32_t g_Tick = 1000;

std::vector<int16_t> Sine(int32_t count, double hz, int32_t rate) {
    std::vector<int16_t> samples(static_cast<size_t>(count));
    // The product is computed in double from the left, so dividing by the integer rate loses no
    // fraction. The peak of 20000 stays within int16_t.
    for (int32_t i = 0; i < count; ++i) samples[size_t(i)] = int16_t(20000.0 * std::sin(2.0 * M_PI * hz * i / rate));
    return samples;
}

void BM_AnalysisPass(benchmark::State& state) {
    mirel::tm::SetTickSource([] { return g_Tick; });
    mirel::tm::shared_ptr<FrequenciesDP> spectrum = mirel::tm::make_shared<FrequenciesDP>(nullptr, false);
    const std::vector<int16_t> block = Sine(2048, 1000.0, 44100);
    for (auto _ : state) {
        ++g_Tick;  // new audio for each pass
        // The length is in bytes: 2048 samples of two bytes make 4096.
        spectrum->OnAudioSamples(2, block.data(), int32_t(block.size() * 2), 44100);
        benchmark::DoNotOptimize(spectrum->RunPass());
    }
    // What is still queued on this thread is dropped before the spectrum is released, and the tick
    // source is put back last.
    mirel::tm::DispatchQueue::GetCurrent()->Clear();
    spectrum.reset();
    mirel::tm::SetTickSource(nullptr);
}
BENCHMARK(BM_AnalysisPass)->Unit(benchmark::kMicrosecond);

void BM_OnAudioSamples4K(benchmark::State& state) {
    mirel::tm::SetTickSource([] { return g_Tick; });
    mirel::tm::shared_ptr<FrequenciesDP> spectrum = mirel::tm::make_shared<FrequenciesDP>(nullptr, false);
    const std::vector<int16_t> block = Sine(2048, 440.0, 48000);  // 4096 bytes
    for (auto _ : state) {
        // The tick stands still and no pass is run here, so the loop times the hand-over alone.
        spectrum->OnAudioSamples(2, block.data(), 4096, 48000);
    }
    spectrum.reset();
    mirel::tm::SetTickSource(nullptr);
}
BENCHMARK(BM_OnAudioSamples4K)->Unit(benchmark::kMicrosecond);

}  // namespace
