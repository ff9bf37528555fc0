// The EPG service at the programme guide's size, 1000 channels with 14 days
// of 30 casts each, held warm (each channel's days in one chunk):
// GetCastsByTime of a three-hour window, as the TV-guide grid asks per row
// (one channel, and all 1000 rows), and UpdateChannels with the same 1000
// channels (catch-up periods set again, callbacks notified).

#include "Core/CyclicTimer.h"
#include "Core/UtcTime.h"
#include "FIO/VFS.h"
#include "Protocols/Absolute/AbsoluteEpgService.h"
#include "Protocols/Absolute/ProgramCache.h"
#include "Protocols/Interfaces/EpgV2AsyncProvider.h"
#include "Protocols/Model/CastsFutureData.h"
#include "Protocols/Model/Channel.h"

#include <benchmark/benchmark.h>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace mirel;
using ProgramCache = orb::AbsoluteEpgService::ProgramCache;

constexpr int kChannels = 1000;
constexpr int kDays = 14;
constexpr int kCastsPerDay = 30;
constexpr int64_t kDay = 86400;
// 86400 / 30 = 2880 seconds (48 minutes) with no remainder, so a day's casts fill it exactly.
constexpr int64_t kCastLength = kDay / kCastsPerDay;

// Shared data set of the benchmarks. The constructor builds the channels first, then the service
// over them, and last writes the casts straight into the service's own caches, so the queries find
// their days already held.
struct Guide {
    Guide() {
        // Seven days back from a day start, so the loop's day 7 is that day itself, with seven
        // days held before it and six after.
        first = tm::UtcTime::StartOfDayUtc(tm::UtcTime()) + -7 * kDay;
        for (int c = 0; c < kChannels; ++c) {
            tm::shared_ptr<orb::Channel> channel(new orb::Channel(nullptr));
            channel->EPGId = tm::CStringA(("ch" + std::to_string(c)).c_str());
            channel->Id = channel->EPGId;
            channel->CatchupPeriod = int32_t(7 * kDay);
            channels.push_back(channel);
            ids.push_back(channel->EPGId);
        }
        service = tm::shared_ptr<orb::AbsoluteEpgService>(new orb::AbsoluteEpgService(
            nullptr, tm::shared_ptr<tm::ITimerManager>(new tm::CyclicTimerManager()), channels, nullptr, 21600, 6));
        service->UpdateChannels(channels);  // the first call's day change, outside the timing
        for (const tm::CStringA& id : ids) {
            const auto cache = service->FindCache(id);
            for (int d = 0; d < kDays; ++d) {
                // Each day begins where the one before ended, which lets the cache keep a
                // channel's days together.
                const tm::UtcTime dayStart = first + d * kDay;
                ProgramCache::CastList casts;
                for (int i = 0; i < kCastsPerDay; ++i) {
                    auto cast = tm::make_shared<orb::Cast>(tm::CStringA("c"));
                    // Casts touch without gaps: the last one, i = 29, runs from 83520 to 86400
                    // seconds, the end of the range passed to AddCasts.
                    cast->BeginTime = dayStart + i * kCastLength;
                    cast->EndTime = dayStart + (i + 1) * kCastLength;
                    casts.push_back(cast);
                }
                cache->AddCasts(dayStart, dayStart + kDay, casts);
            }
        }
    }

    tm::UtcTime first{0};
    orb::AbsoluteEpgService::ChannelList channels;
    std::vector<tm::CStringA> ids;
    tm::shared_ptr<orb::AbsoluteEpgService> service;
};

// Built on the first call and then reused by every benchmark in this file. Each calls it ahead of
// its timing loop, so the costly filling is not measured.
Guide& TheGuide() {
    static Guide guide;
    return guide;
}

// The window starts in the middle of the held days.
tm::UtcTime WindowBegin(const Guide& guide) { return guide.first + 7 * kDay + 20 * 3600; }

void BM_CastsByTimeOneChannel(benchmark::State& state) {
    Guide& guide = TheGuide();
    // Day 7 at 20:00 is 72000 seconds into the day, exactly the start of cast 25. The three hours
    // end at 82800, inside cast 28, so the window touches four casts of one day.
    const tm::UtcTime begin = WindowBegin(guide);
    size_t c = 0;
    for (auto _ : state) {
        auto future = guide.service->GetCastsByTime(guide.ids[c], begin, begin + 3 * 3600);
        benchmark::DoNotOptimize(future->Casts.data());
        // Moving to another channel on each iteration, and back to the first after the last, keeps
        // the figure from resting on a single cache asked over and over.
        if (++c == guide.ids.size()) c = 0;
    }
}
BENCHMARK(BM_CastsByTimeOneChannel);

void BM_CastsByTimeAllChannels(benchmark::State& state) {
    Guide& guide = TheGuide();
    const tm::UtcTime begin = WindowBegin(guide);
    for (auto _ : state) {
        // One iteration is a full pass over 1000 channels, so divide the reported time by 1000 to
        // compare it with the single-channel figure.
        for (const tm::CStringA& id : guide.ids) {
            auto future = guide.service->GetCastsByTime(id, begin, begin + 3 * 3600);
            benchmark::DoNotOptimize(future->Casts.data());
        }
    }
}
BENCHMARK(BM_CastsByTimeAllChannels)->Unit(benchmark::kMicrosecond);

void BM_UpdateChannels(benchmark::State& state) {
    Guide& guide = TheGuide();
    // The list is the one the service was constructed with, so iterations measure an update that
    // adds and removes no channels.
    for (auto _ : state) guide.service->UpdateChannels(guide.channels);
}
BENCHMARK(BM_UpdateChannels)->Unit(benchmark::kMicrosecond);

}  // namespace
