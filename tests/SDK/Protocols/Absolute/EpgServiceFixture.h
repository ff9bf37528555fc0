/*
 * Gives EPG tests a service whose time moves when the test says so. SetUp installs a wall clock
 * and a tick source that read two static variables, then builds the timer manager and the scripted
 * provider. A test calls Create to build the service from these, and Advance to let due timers
 * run. Casts are made with readable ids, so an answer can be compared as one string of ids.
 */
#pragma once
// Shared set-up of the EPG service and request tests: a UTC zone, a wall
// clock and tick the test moves, a timer manager, the scripted provider and
// casts named by id.

#include "Core/CyclicTimer.h"
#include "Core/Tick.h"
#include "Core/Time.h"
#include "Protocols/Absolute/AbsoluteEpgService.h"
#include "Protocols/Absolute/EpgRequests.h"
#include "Protocols/Absolute/ProgramCache.h"
#include "Protocols/Model/CastsFutureData.h"
#include "Protocols/Model/Channel.h"
#include "TestSupport/ScriptedEpgProvider.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string>
#include <time.h>
#include <vector>

namespace mirel {

// 2024-03-01 00:00:00 UTC.
constexpr int64_t kDay0 = 1709251200;
constexpr int64_t kHour = 3600;

class EpgServiceFixture : public ::testing::Test {
protected:
    using CastList = orb::AbsoluteEpgService::CastList;

    // Static because the clock lambdas capture nothing; SetUp resets both values, so no test
    // inherits the time of the one before.
    static inline int64_t s_Now = 0;
    static inline uint32_t s_Tick = 0;

    void SetUp() override {
        ::setenv("TZ", "UTC", 1);
        ::tzset();
        // Noon of day 0 (1709294400), so hour offsets below 12 lie in the past and later ones
        // ahead.
        s_Now = kDay0 + 12 * kHour;
        s_Tick = 1000;
        tm::SetWallClock([] { return s_Now; });
        tm::SetTickSource([] { return s_Tick; });
        timers = tm::shared_ptr<tm::CyclicTimerManager>(new tm::CyclicTimerManager());
        provider = tm::shared_ptr<ScriptedEpgProvider>(new ScriptedEpgProvider());
    }
    void TearDown() override {
        // The service goes before the clocks are taken away, while time still comes from the test.
        service.reset();
        tm::SetWallClock(nullptr);
        tm::SetTickSource(nullptr);
    }

    static tm::shared_ptr<orb::Channel> MakeChannel(const char* epgId, int32_t catchup = 0) {
        tm::shared_ptr<orb::Channel> channel(new orb::Channel(nullptr));
        channel->Id = tm::CStringA(epgId);
        channel->EPGId = tm::CStringA(epgId);
        channel->CatchupPeriod = catchup;
        return channel;
    }
    void Create(const orb::AbsoluteEpgService::ChannelList& channels,
                tm::shared_ptr<tm::FSFilter> folder = nullptr) {
        // Needs the provider and timers from SetUp. A second call replaces the service the fixture
        // held.
        service = tm::shared_ptr<orb::AbsoluteEpgService>(
            new orb::AbsoluteEpgService(provider, timers, channels, std::move(folder), 21600, 6));
    }
    static tm::shared_ptr<orb::Cast> MakeCast(const char* id, int64_t begin, int64_t end, const char* channel = "ch1") {
        tm::shared_ptr<orb::Cast> cast(new orb::Cast(tm::CStringA(id)));
        cast->BeginTime = tm::UtcTime(begin);
        cast->EndTime = tm::UtcTime(end);
        cast->ChannelId = tm::CStringA(channel);
        return cast;
    }
    // Hour-long casts "h<k>" for each hour offset k from kDay0.
    static CastList Hours(const std::vector<int>& offsets, const char* channel = "ch1") {
        CastList casts;
        for (int k : offsets) {
            const std::string id = std::string("h").append(std::to_string(k));
            // Offset 12 gives "h12" from 1709294400 to 1709298000; neighbouring offsets touch
            // without overlapping.
            casts.push_back(MakeCast(id.c_str(), kDay0 + k * kHour, kDay0 + (k + 1) * kHour, channel));
        }
        return casts;
    }
    static std::string Ids(const CastList& casts) {
        std::string text;
        for (const auto& cast : casts) {
            if (!text.empty()) text += " ";
            // A null entry shows up as "null" instead of crashing the comparison.
            text += cast ? std::string(cast->Id.Ptr(), size_t(cast->Id.Length())) : "null";
        }
        return text;
    }
    tm::shared_ptr<orb::AbsoluteEpgService::ProgramCache> Cache(const char* channel) {
        return service->FindCache(tm::CStringA(channel));
    }
    // Moves the tick on and runs the due timers.
    void Advance(uint32_t ms) {
        // The tick must move before the timers run, or they would still see the old time. The wall
        // clock stays put; a test changes s_Now itself.
        s_Tick += ms;
        timers->Tick();
    }
    // A listener that records each answer as its ids.
    orb::CastsFutureData::CastsFunction Recorder(std::vector<std::string>& answers) {
        // The vector is captured by reference, so it must outlive the listener.
        return tm::MakeStaticFunction<void, const CastList&>(
            [&answers](const CastList& casts) { answers.push_back(Ids(casts)); });
    }

    tm::shared_ptr<tm::CyclicTimerManager> timers;
    tm::shared_ptr<ScriptedEpgProvider> provider;
    tm::shared_ptr<orb::AbsoluteEpgService> service;
};

}  // namespace mirel
