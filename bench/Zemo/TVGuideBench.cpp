// The TV-guide grid's engine work per frame at 1920 x 1080 over 14 days of
// 40 programmes a day per channel, with 50, 300 and 1000 channels: the first
// frame after the channel list arrives, and steady frames while Down is held
// (a row move every fifth frame, the frames between animate), while Right is
// held (a programme move every fifth frame) and after a jump of one day. No
// drawing takes part. Goal: at most 5 ms a frame at 1000 channels. Counters:
// heap allocations per frame. Run in a build without sanitizers.

#include "Support/AllocationCounter.h"
#include "Zemo/TVGuideSetup.h"

#include <benchmark/benchmark.h>

namespace {

using namespace mirel;

void BM_FirstFrame(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto guide = std::make_unique<bench::TVGuideSetup>(int(state.range(0)));
        state.ResumeTiming();
        guide->Frame();
        state.PauseTiming();
        guide.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FirstFrame)->Arg(50)->Arg(300)->Arg(1000)->Iterations(3)->Unit(benchmark::kMillisecond);

// `move` runs on every fifth frame.
template <class Move>
void SteadyFrames(benchmark::State& state, Move move) {
    bench::TVGuideSetup guide(int(state.range(0)));
    guide.Frame();
    int64_t frames = 0;
    const long before = bench::Allocations();
    for (auto _ : state) {
        if (frames++ % 5 == 0) move(*guide.grid);
        guide.Frame();
    }
    state.counters["heap_allocs"] = bench::PerIteration(bench::Allocations() - before);
}

void BM_HeldDown(benchmark::State& state) {
    SteadyFrames(state, [](zemo::ZEMOTVGuideCtrl& grid) { grid.SelectRow(grid.GetTopRow() + 1, true); });
}
BENCHMARK(BM_HeldDown)->Arg(50)->Arg(300)->Arg(1000)->Unit(benchmark::kMicrosecond);

void BM_HeldRight(benchmark::State& state) {
    SteadyFrames(state, [](zemo::ZEMOTVGuideCtrl& grid) {
        // Back to noon of the first day before the guide runs out of days.
        if (grid.GetTargetTime().seconds > bench::TVGuideSetup::kDay0 + 12 * 86400)
            grid.JumpToTime(tm::UtcTime(bench::TVGuideSetup::kDay0 + 12 * 3600));
        grid.FocusNextCast();
    });
}
BENCHMARK(BM_HeldRight)->Arg(50)->Arg(300)->Arg(1000)->Unit(benchmark::kMicrosecond);

void BM_DayJump(benchmark::State& state) {
    SteadyFrames(state, [](zemo::ZEMOTVGuideCtrl& grid) {
        int64_t next = grid.GetCurrentTime().seconds + 86400;
        if (next > bench::TVGuideSetup::kDay0 + 13 * 86400) next = bench::TVGuideSetup::kDay0 + 12 * 3600;
        grid.JumpToTime(tm::UtcTime(next));
    });
}
BENCHMARK(BM_DayJump)->Arg(50)->Arg(300)->Arg(1000)->Unit(benchmark::kMicrosecond);

}  // namespace
