// The EPG V2 service's conversion and the cast tile's per-frame answers.
//
// - ConvertDay: ConvertResponce over a parsed day answer of 60 detailed
//   events (events per second); heap bytes per day in total, in the casts
//   (CreateEPGCast of the same events) and besides them.
// - CreateCastsOnly: CreateEPGCast alone over the same events, the baseline.
// - ParseAndConvertDay: the same from the delivered body, parsed as a text view.
// - FillFourteenDays: 14 day answers of one channel parsed and converted.
// - ConvertCrowdedDay: a day answer of 86,400 one-second events, of which
//   the conversion keeps the first kMaxCastsPerDay (ms per answer).
// - TileBeginTime, TileType: one tile's "BeginTime" text and its type (ns per
//   call; every visible tile asks both each frame).
// Run in a build without sanitizers.

#include "Core/Time.h"
#include "DataProvider/JsonProvider.h"
#include "Protocols/EPG/HaldenEPGV2Service.h"
#include "Protocols/Model/Cast.h"
#include "Protocols/Model/CastTileInfo.h"
#include "Serialization/Json.h"
#include "Support/AllocationCounter.h"
#include "Support/EpgEvents.h"

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <string>
#include <time.h>
#include <vector>

namespace {

using namespace mirel;

constexpr int kEvents = 60;
constexpr int64_t kFirstDay = 1773097200;  // 2026-03-10 00:00 in the zone below (UTC+1)

void LocalZone() {
    ::setenv("TZ", "CET-1", 1);
    ::tzset();
}

tm::shared_ptr<tm::data_provider::JsonProvider> Parse(const std::string& body) {
    tm::shared_ptr<json::JsonParser> parser(new json::JsonParser());
    parser->Parse(tm::TDesC8(body.data(), int32_t(body.size())));
    return tm::shared_ptr<tm::data_provider::JsonProvider>(new tm::data_provider::JsonProvider(parser->GetRoot()));
}

// Heap bytes of the casts alone: CreateEPGCast over every event.
long CastBytes(const tm::shared_ptr<tm::data_provider::JsonProvider>& answer) {
    const long before = bench::AllocatedBytes();
    std::vector<tm::shared_ptr<orb::Cast>> casts;
    casts.reserve(kEvents);
    for (const tm::shared_ptr<json::Value>& item : *answer->GetJson()->Get("data")->GetItems())
        casts.push_back(orb::CreateEPGCast(
            tm::shared_ptr<tm::data_provider::JsonProvider>(new tm::data_provider::JsonProvider(item))));
    return bench::AllocatedBytes() - before;
}

void BM_ConvertDay(benchmark::State& state) {
    LocalZone();
    const std::string body = bench::DayAnswer(7, kFirstDay, kEvents, bench::Detail::Full);
    const auto answer = Parse(body);
    const tm::UtcTime day(kFirstDay + 43200);
    CastBytes(answer);  // first-use allocations (type records, time zone) out of the figure
    const long casts = CastBytes(answer);
    const long before = bench::AllocatedBytes();
    for (auto _ : state) benchmark::DoNotOptimize(orb::HaldenEPGV2Service::ConvertResponce(answer, day));
    const double total = double(bench::AllocatedBytes() - before) / double(state.iterations());
    state.SetItemsProcessed(state.iterations() * kEvents);
    state.counters["bytes_per_day"] = total;
    state.counters["cast_bytes"] = double(casts);
    state.counters["bytes_besides_casts"] = total - double(casts);
    state.counters["answer_bytes"] = double(body.size());
}
BENCHMARK(BM_ConvertDay);

// The baseline: CreateEPGCast over the same events, without the day walk.
void BM_CreateCastsOnly(benchmark::State& state) {
    LocalZone();
    const auto answer = Parse(bench::DayAnswer(7, kFirstDay, kEvents, bench::Detail::Full));
    for (auto _ : state) benchmark::DoNotOptimize(CastBytes(answer));
    state.SetItemsProcessed(state.iterations() * kEvents);
}
BENCHMARK(BM_CreateCastsOnly);

void BM_ParseAndConvertDay(benchmark::State& state) {
    LocalZone();
    const std::string body = bench::DayAnswer(7, kFirstDay, kEvents, bench::Detail::Full);
    const tm::UtcTime day(kFirstDay + 43200);
    for (auto _ : state) benchmark::DoNotOptimize(orb::HaldenEPGV2Service::ConvertResponce(Parse(body), day));
    state.SetItemsProcessed(state.iterations() * kEvents);
}
BENCHMARK(BM_ParseAndConvertDay);

void BM_FillFourteenDays(benchmark::State& state) {
    LocalZone();
    std::vector<std::string> bodies;
    for (int d = 0; d < 14; ++d)
        bodies.push_back(bench::DayAnswer(7, kFirstDay + d * 86400, kEvents, bench::Detail::Full));
    for (auto _ : state) {
        size_t count = 0;
        for (int d = 0; d < 14; ++d)
            count += orb::HaldenEPGV2Service::ConvertResponce(Parse(bodies[size_t(d)]),
                                                              tm::UtcTime(kFirstDay + d * 86400 + 43200))
                         .size();
        benchmark::DoNotOptimize(count);
    }
    state.SetItemsProcessed(state.iterations() * 14 * kEvents);
}
BENCHMARK(BM_FillFourteenDays)->Unit(benchmark::kMillisecond);

void BM_ConvertCrowdedDay(benchmark::State& state) {
    LocalZone();
    const auto answer = Parse(bench::DayAnswer(7, kFirstDay, 86400, bench::Detail::Listing));
    const tm::UtcTime day(kFirstDay + 43200);
    size_t kept = 0;
    for (auto _ : state) kept = orb::HaldenEPGV2Service::ConvertResponce(answer, day).size();
    state.counters["kept"] = double(kept);
}
BENCHMARK(BM_ConvertCrowdedDay)->Unit(benchmark::kMillisecond);

tm::shared_ptr<orb::CastTileInfo> NowTile() {
    auto cast = tm::make_shared<orb::Cast>(tm::CStringA("ev1"));
    const tm::UtcTime now;
    cast->BeginTime = now + -600;
    cast->EndTime = now + 600;
    cast->EPGProgram = tm::make_shared<orb::EPGProgram>();
    return tm::shared_ptr<orb::CastTileInfo>(new orb::CastTileInfo(cast, 3));
}

void BM_TileBeginTime(benchmark::State& state) {
    LocalZone();
    const auto tile = NowTile();
    auto later = tm::make_shared<orb::Cast>(*tile->GetCast());
    later->BeginTime = later->EndTime + 86400;
    later->EndTime = later->BeginTime + 600;
    const auto other = tm::shared_ptr<orb::CastTileInfo>(new orb::CastTileInfo(later, 3));
    orb::CastTileInfo& target = state.range(0) == 0 ? *tile : *other;
    tm::CString text;
    for (auto _ : state) {
        target.GetString("BeginTime", text);
        benchmark::DoNotOptimize(text);
    }
    state.SetLabel(state.range(0) == 0 ? "on now" : "another day");
}
BENCHMARK(BM_TileBeginTime)->Arg(0)->Arg(1);

void BM_TileType(benchmark::State& state) {
    const auto tile = NowTile();
    for (auto _ : state) benchmark::DoNotOptimize(tile->GetType());
}
BENCHMARK(BM_TileType);

}  // namespace
