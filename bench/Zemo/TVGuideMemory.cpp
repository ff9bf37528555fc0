// The TV guide's resident memory: the grid over 1000 channels of 14 days of
// 40 programmes a day walks every day of the guide (a jump of one day, then
// ten frames) and moves down twelve rows on each day; the resident set
// (VmRSS) is reported after set-up and at the end. Goal: at most 300 MB.
// One iteration; run in a build without sanitizers.

#include "Zemo/TVGuideSetup.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstring>

namespace {

using namespace mirel;

double ResidentMegabytes() {
    double kilobytes = 0.0;
    if (FILE* f = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, f))
            if (std::strncmp(line, "VmRSS:", 6) == 0) kilobytes = std::atof(line + 6);
        std::fclose(f);
    }
    return kilobytes / 1024.0;
}

void BM_GuideWalkResident(benchmark::State& state) {
    for (auto _ : state) {
        bench::TVGuideSetup guide(int(state.range(0)));
        guide.Frame();
        state.counters["VmRSS_MB_start"] = ResidentMegabytes();
        for (int day = 0; day < bench::TVGuideSetup::kDays; ++day) {
            guide.grid->JumpToTime(tm::UtcTime(bench::TVGuideSetup::kDay0 + day * 86400 + 12 * 3600));
            for (int frame = 0; frame < 10; ++frame) guide.Frame();
            for (int row = 0; row < 12; ++row) {
                guide.grid->SelectRow(guide.grid->GetTopRow() + 1, true);
                for (int frame = 0; frame < 5; ++frame) guide.Frame();
            }
        }
        state.counters["VmRSS_MB_end"] = ResidentMegabytes();
    }
}
BENCHMARK(BM_GuideWalkResident)->Arg(1000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
