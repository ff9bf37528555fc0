#pragma once
// Shared set-up of the programme window and provider tests: UTC, a wall clock
// and tick the test moves, a timer manager, the real EPG service over the
// scripted provider, and hour-long casts by offset.

#include "Core/CyclicTimer.h"
#include "Core/Tick.h"
#include "Core/Time.h"
#include "Protocols/Absolute/AbsoluteEpgService.h"
#include "Protocols/Absolute/ProgramCache.h"
#include "Protocols/Model/Cast.h"
#include "Protocols/Model/CastTileInfo.h"
#include "Protocols/Model/Channel.h"
#include "TestSupport/ScriptedEpgProvider.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string>
#include <time.h>
#include <vector>

namespace mirel {

class EpgWindowFixture : public ::testing::Test {
protected:
    using CastList = orb::AbsoluteEpgService::CastList;

    // 2024-03-01 00:00:00 UTC; a multiple of the 6-hour step.
    static constexpr int64_t kDay0 = 1709251200;
    static constexpr int64_t kHour = 3600;
    static constexpr int32_t kWeek = 7 * 86400;

    static inline int64_t s_Now = 0;
    static inline uint32_t s_Tick = 0;

    void SetUp() override {
        ::setenv("TZ", "UTC", 1);
        ::tzset();
        s_Now = kDay0 + 12 * kHour + 1800;
        s_Tick = 1000;
        tm::SetWallClock([] { return s_Now; });
        tm::SetTickSource([] { return s_Tick; });
        timers = tm::shared_ptr<tm::CyclicTimerManager>(new tm::CyclicTimerManager());
        provider = tm::shared_ptr<ScriptedEpgProvider>(new ScriptedEpgProvider());
        CreateService({"ch1", "ch2"}, kWeek, 6);
    }
    void TearDown() override {
        service.reset();
        tm::SetWallClock(nullptr);
        tm::SetTickSource(nullptr);
    }

    void CreateService(const std::vector<const char*>& channels, int32_t catchup, int32_t horizonDays) {
        orb::AbsoluteEpgService::ChannelList list;
        for (const char* id : channels) {
            tm::shared_ptr<orb::Channel> channel(new orb::Channel(nullptr));
            channel->Id = channel->EPGId = tm::CStringA(id);
            channel->CatchupPeriod = catchup;
            list.push_back(channel);
        }
        service = tm::shared_ptr<orb::AbsoluteEpgService>(
            new orb::AbsoluteEpgService(provider, timers, list, nullptr, 21600, horizonDays));
        service->ClearCacheFiles();  // sets the horizon
    }

    static tm::shared_ptr<orb::Cast> MakeCast(const std::string& id, int64_t begin, int64_t end,
                                              const char* channel = "ch1") {
        tm::shared_ptr<orb::Cast> cast(new orb::Cast(tm::CStringA(id.c_str())));
        cast->BeginTime = tm::UtcTime(begin);
        cast->EndTime = tm::UtcTime(end);
        cast->ChannelId = tm::CStringA(channel);
        return cast;
    }
    // Hour-long casts "h<k>" for each hour offset k from kDay0.
    static CastList Hours(int from, int to, const char* channel = "ch1") {
        CastList casts;
        for (int k = from; k < to; ++k) {
            const std::string id = std::string("h").append(std::to_string(k));
            casts.push_back(MakeCast(id, kDay0 + k * kHour, kDay0 + (k + 1) * kHour, channel));
        }
        return casts;
    }
    // Puts the casts into the channel's cache as the known window [begin, end).
    void Prime(int64_t begin, int64_t end, const CastList& casts, const char* channel = "ch1") {
        service->FindCache(tm::CStringA(channel))->AddCasts(tm::UtcTime(begin), tm::UtcTime(end), casts);
    }
    // Answers every open provider call with `casts` (answers may open more calls).
    void Serve(const CastList& casts) {
        while (m_Served < provider->calls.size()) provider->Answer(m_Served++, casts);
    }
    size_t Open() const { return provider->calls.size() - m_Served; }
    void SkipOpen() { m_Served = provider->calls.size(); }

    // Moves both clocks on and runs the due timers.
    void Advance(int64_t seconds, uint32_t ms) {
        s_Now += seconds;
        s_Tick += ms;
        timers->Tick();
    }

    static std::string Id(const tm::shared_ptr<orb::CastTileInfo>& tile) {
        const tm::CStringA& id = tile->GetCast()->Id;
        return std::string(id.Ptr(), size_t(id.Length()));
    }

    tm::shared_ptr<tm::CyclicTimerManager> timers;
    tm::shared_ptr<ScriptedEpgProvider> provider;
    tm::shared_ptr<orb::AbsoluteEpgService> service;

private:
    size_t m_Served = 0;
};

}  // namespace mirel
