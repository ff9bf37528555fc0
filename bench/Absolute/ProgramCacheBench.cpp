// The programme cache on one channel of 7 and of 90 days, 30 casts a day, in
// one chunk (days arrive touching): merging a day's answer (a day re-delivered
// in the middle, which the walk and the duplicate check absorb, and a new day
// at the end), and CheckRange / CollectRange of a four-hour window in the
// middle, as the guide asks when it scrolls. The walks are linear.

#include "Protocols/Absolute/ProgramCache.h"

#include <benchmark/benchmark.h>
#include <cstdint>
#include <vector>

namespace {

using namespace mirel;
using ProgramCache = orb::AbsoluteEpgService::ProgramCache;

constexpr int64_t kDay = 86400;
constexpr int kCastsPerDay = 30;
constexpr int64_t kCastLength = kDay / kCastsPerDay;

ProgramCache::CastList Day(int64_t dayStart) {
    ProgramCache::CastList casts;
    for (int i = 0; i < kCastsPerDay; ++i) {
        auto cast = tm::make_shared<orb::Cast>(tm::CStringA("c"));
        cast->BeginTime = tm::UtcTime(dayStart + i * kCastLength);
        cast->EndTime = tm::UtcTime(dayStart + (i + 1) * kCastLength);
        casts.push_back(cast);
    }
    return casts;
}

tm::shared_ptr<ProgramCache> Filled(int days) {
    auto cache = tm::make_shared<ProgramCache>("epg", 0);
    for (int d = 0; d < days; ++d) cache->AddCasts(tm::UtcTime(d * kDay), tm::UtcTime((d + 1) * kDay), Day(d * kDay));
    return cache;
}

void BM_MergeRedeliveredDay(benchmark::State& state) {
    const int days = int(state.range(0));
    const auto cache = Filled(days);
    const int64_t middle = days / 2 * kDay;
    const ProgramCache::CastList again = Day(middle);
    for (auto _ : state) cache->AddCasts(tm::UtcTime(middle), tm::UtcTime(middle + kDay), again);
}
BENCHMARK(BM_MergeRedeliveredDay)->ArgName("days")->Arg(7)->Arg(90);

// The cache grows from `days` to twice that, then is rebuilt outside the timing.
void BM_MergeNewDay(benchmark::State& state) {
    const int days = int(state.range(0));
    std::vector<ProgramCache::CastList> answers;
    for (int d = days; d < 2 * days; ++d) answers.push_back(Day(d * kDay));
    auto cache = Filled(days);
    int next = 0;
    for (auto _ : state) {
        const int64_t begin = int64_t(days + next) * kDay;
        cache->AddCasts(tm::UtcTime(begin), tm::UtcTime(begin + kDay), answers[size_t(next)]);
        if (++next == days) {
            state.PauseTiming();
            cache = Filled(days);
            next = 0;
            state.ResumeTiming();
        }
    }
}
BENCHMARK(BM_MergeNewDay)->ArgName("days")->Arg(7)->Arg(90);

void BM_CheckRange(benchmark::State& state) {
    const int days = int(state.range(0));
    const auto cache = Filled(days);
    const int64_t begin = days / 2 * kDay + 12 * 3600;
    for (auto _ : state) benchmark::DoNotOptimize(cache->CheckRange(tm::UtcTime(begin), tm::UtcTime(begin + 4 * 3600)));
}
BENCHMARK(BM_CheckRange)->ArgName("days")->Arg(7)->Arg(90);

void BM_CollectRange(benchmark::State& state) {
    const int days = int(state.range(0));
    const auto cache = Filled(days);
    const int64_t begin = days / 2 * kDay + 12 * 3600;
    ProgramCache::CastList casts;
    casts.reserve(16);
    for (auto _ : state) {
        cache->CollectRange(tm::UtcTime(begin), tm::UtcTime(begin + 4 * 3600), casts);
        benchmark::DoNotOptimize(casts.data());
    }
}
BENCHMARK(BM_CollectRange)->ArgName("days")->Arg(7)->Arg(90);

}  // namespace
