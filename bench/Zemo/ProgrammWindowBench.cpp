// The TV guide's programme windows: merging one EPG answer of 50, 200 and 500
// casts into a 12-hour span of gap tiles and arranging it (µs per answer), a
// steady walk of MoveTo in ten-minute steps across the days, and the heap
// bytes each held tile costs (malloc's count) — the guide keeps about 24 to
// 48 tiles per channel row. The windows run without an EPG service, so only
// their own work is measured.

#include "Core/Time.h"
#include "ORB_ZEMO/TVGuide/TvProgrammWindow.h"
#include "Protocols/Model/Cast.h"

#include <benchmark/benchmark.h>
#include <cstdint>
#include <malloc.h>
#include <string>

namespace {

using namespace mirel;

constexpr int64_t kStart = 1709251200;  // 2024-03-01 00:00 UTC, a multiple of the 6-hour step
constexpr int64_t kSpan = 43200;

int64_t Now() { return kStart + kSpan / 2; }

orb::AbsoluteEpgService::CastList Answer(int64_t count) {
    orb::AbsoluteEpgService::CastList casts;
    const int64_t length = kSpan / count;
    for (int64_t i = 0; i < count; ++i) {
        tm::shared_ptr<orb::Cast> cast(new orb::Cast(tm::CStringA(("cast" + std::to_string(i)).c_str())));
        cast->BeginTime = tm::UtcTime(kStart + i * length);
        cast->EndTime = tm::UtcTime(kStart + (i + 1) * length);
        cast->ChannelId = tm::CStringA("ch1");
        casts.push_back(cast);
    }
    return casts;
}

tm::shared_ptr<zemo::TvProgrammTimeWindow> MakeWindow() {
    tm::shared_ptr<zemo::TvProgrammTimeWindow> window(
        new zemo::TvProgrammTimeWindow(nullptr, tm::CStringA("ch1"), nullptr, nullptr, 1800));
    window->SetWindow(int32_t(kSpan), 21600, -1);
    return window;
}

void BM_MergeAnswer(benchmark::State& state) {
    tm::SetWallClock(&Now);
    const auto casts = Answer(state.range(0));
    const auto window = MakeWindow();
    for (auto _ : state) {
        state.PauseTiming();
        window->MoveTo(int32_t(kStart + 30 * 86400));  // drops the list
        window->MoveTo(int32_t(kStart));               // a fresh span of gap tiles
        state.ResumeTiming();
        window->MergeCasts(casts);
        window->ArrangeData();
    }
    state.counters["tiles"] = double(window->GetTiles().size());
    tm::SetWallClock(nullptr);
}
BENCHMARK(BM_MergeAnswer)->Arg(50)->Arg(200)->Arg(500)->Unit(benchmark::kMicrosecond);

void BM_MoveToWalk(benchmark::State& state) {
    tm::SetWallClock(&Now);
    auto window = MakeWindow();
    int64_t t = kStart;
    int64_t steps = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(window->MoveTo(int32_t(t)));
        t += 600;
        if (++steps % 1000 == 0) {  // two weeks on: start again, as the guide's span only grows
            state.PauseTiming();
            window = MakeWindow();
            t = kStart;
            state.ResumeTiming();
        }
    }
    tm::SetWallClock(nullptr);
}
BENCHMARK(BM_MoveToWalk)->Unit(benchmark::kMicrosecond);

void BM_HeapPerTile(benchmark::State& state) {
    tm::SetWallClock(&Now);
    const auto casts = Answer(state.range(0));
    for (auto _ : state) {
        malloc_trim(0);
        const double before = double(mallinfo2().uordblks);
        auto window = MakeWindow();
        window->MoveTo(int32_t(kStart));
        window->MergeCasts(casts);
        window->ArrangeData();
        const double heap = double(mallinfo2().uordblks) - before;
        state.counters["tiles"] = double(window->GetTiles().size());
        state.counters["heap_B_per_tile"] = heap / double(window->GetTiles().size());
    }
    tm::SetWallClock(nullptr);
}
BENCHMARK(BM_HeapPerTile)->Arg(24)->Arg(500)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
