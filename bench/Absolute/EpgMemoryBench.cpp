// The guide's programme memory: 1000 channel caches filled with 14 days of
// 30 casts each (420,000 casts with their programmes), every day converted
// from a back-end answer with CreateEPGCast and its parsed text released, as
// the EPG service does. Reports heap bytes in use (malloc's count) and the
// resident set, in total and per cast, at the three levels of detail of
// bench/Support/EpgEvents.h, and the caches' own estimate beside them (what
// the EPG service's budget counts). One iteration; run in a build without
// sanitizers.
//
// The JSON parser keeps up to 16 MiB of freed document blocks for later
// answers; they are included in both figures.

#include "DataProvider/JsonProvider.h"
#include "Protocols/Absolute/ProgramCache.h"
#include "Serialization/Json.h"
#include "Support/EpgEvents.h"

#include <benchmark/benchmark.h>
#include <cstdint>
#include <cstdio>
#include <malloc.h>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace mirel;
using ProgramCache = orb::AbsoluteEpgService::ProgramCache;

constexpr int kChannels = 1000;
constexpr int kDays = 14;
constexpr int kCastsPerDay = 30;
constexpr int64_t kFirstDay = 1710028800;  // 2024-03-10

double HeapBytes() { return double(mallinfo2().uordblks); }

double ResidentBytes() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return double(resident) * double(sysconf(_SC_PAGESIZE));
}

void BM_GuideMemory(benchmark::State& state) {
    const auto detail = bench::Detail(state.range(0));
    for (auto _ : state) {
        malloc_trim(0);
        const double heapBefore = HeapBytes();
        const double residentBefore = ResidentBytes();
        std::map<tm::CStringA, tm::shared_ptr<ProgramCache>> caches;
        int64_t stored = 0;
        for (int channel = 0; channel < kChannels; ++channel) {
            auto cache = tm::make_shared<ProgramCache>(tm::CStringA(bench::Uuid(uint32_t(channel), 1).c_str()), 0);
            for (int day = 0; day < kDays; ++day) {
                const int64_t dayStart = kFirstDay + day * 86400;
                ProgramCache::CastList casts;
                {
                    const std::string body = bench::DayAnswer(channel, dayStart, kCastsPerDay, detail);
                    tm::shared_ptr<json::JsonParser> parser(new json::JsonParser());
                    parser->Parse(tm::TDesC8(body.c_str(), int32_t(body.size())));
                    for (const auto& item : *parser->GetRoot()->Get("data")->GetItems())
                        if (auto cast = orb::CreateEPGCast(tm::make_shared<tm::data_provider::JsonProvider>(item)))
                            casts.push_back(cast);
                }
                stored += int64_t(casts.size());
                cache->AddCasts(tm::UtcTime(dayStart), tm::UtcTime(dayStart + 86400), casts);
            }
            caches.emplace(cache->GetChannelId(), cache);
        }
        const double heap = HeapBytes() - heapBefore;
        const double resident = ResidentBytes() - residentBefore;
        double estimated = 0;
        for (const auto& [id, cache] : caches) estimated += double(cache->GetBytes());
        state.counters["estimated_B_per_cast"] = estimated / double(stored);
        state.counters["casts"] = double(stored);
        state.counters["heap_MiB"] = heap / (1024 * 1024);
        state.counters["heap_B_per_cast"] = heap / double(stored);
        state.counters["rss_MiB"] = resident / (1024 * 1024);
        state.counters["rss_B_per_cast"] = resident / double(stored);
        state.PauseTiming();
        caches.clear();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_GuideMemory)->ArgName("detail")->Arg(int(bench::Detail::Minimal))->Arg(int(bench::Detail::Listing))->Arg(int(bench::Detail::Full))
    ->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
