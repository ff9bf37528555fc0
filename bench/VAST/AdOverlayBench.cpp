// The overlay's texts, read by the skin on every frame while an ad plays:
// "TimeLeft" and "Countdown" of a video ad (the media player's position) and
// of an image ad (the wall clock).

#include "Core/CyclicTimer.h"
#include "Core/Functor.h"
#include "VAST/AdDataProvider.h"
#include "Video/DummyMediaPlayer.h"

#include <benchmark/benchmark.h>

namespace mirel {
namespace {

tm::shared_ptr<tm::AdDataProvider> MakeAd(bool image, const tm::shared_ptr<tm::ITimerManager>& timers) {
    tm::shared_ptr<tm::LinearTimeControl> times;
    if (image) {
        times = tm::make_shared<tm::ImageTimeProvider>(timers, 3725, 10, tm::Functor(), tm::Functor());
    } else {
        const tm::shared_ptr<tm::IMediaPlayer> player = tm::make_shared<tm::DummyMediaPlayer>(nullptr, "bench");
        player->Start(0);
        player->Seek(4321);
        times = tm::make_shared<tm::VideoTimeProvider>(timers, player, 10, tm::Functor(), tm::Functor());
    }
    return tm::make_shared<tm::AdDataProvider>(1, 3, times, tm::Functor(), tm::Functor(), tm::Functor(),
                                               "http://media/ad.mp4");
}

// Argument: 0 a video ad, 1 an image ad.
void Read(benchmark::State& state, const char* name) {
    const tm::shared_ptr<tm::CyclicTimerManager> timers = tm::make_shared<tm::CyclicTimerManager>();
    const tm::shared_ptr<tm::AdDataProvider> ad = MakeAd(state.range(0) != 0, timers);
    tm::CString text;
    for (auto _ : state) {
        ad->GetString(name, text);
        benchmark::DoNotOptimize(text);
    }
}

void BM_TimeLeft(benchmark::State& state) { Read(state, "TimeLeft"); }
BENCHMARK(BM_TimeLeft)->Arg(0)->Arg(1)->Unit(benchmark::kNanosecond);

void BM_Countdown(benchmark::State& state) { Read(state, "Countdown"); }
BENCHMARK(BM_Countdown)->Arg(0)->Arg(1)->Unit(benchmark::kNanosecond);

}  // namespace
}  // namespace mirel
