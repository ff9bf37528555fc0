// One day of demo programmes through the real HTTP manager and the
// application's worker thread, against the stand-in back end in-process.
#include "Core/Time.h"
#include "Core/Worker.h"
#include "Periphery/NetworkManager.h"
#include "Protocols/EPG/HaldenEPGV2Service.h"
#include "Protocols/Halden/HaldenSettings.h"
#include "Protocols/Model/Cast.h"
#include "StandIn/StandInServer.h"
#include "TestSupport/HaldenServiceKit.h"
#include "TestSupport/NetworkPump.h"
#include "TestSupport/RequestOutcome.h"
#include "TestSupport/ScratchFolder.h"

#include <gtest/gtest.h>
#include <memory>
#include <stdlib.h>
#include <string>
#include <time.h>

namespace mirel {
namespace {

TEST(EpgStandInTest, DayOfDemoProgrammesOnTheWorker) {
    ::setenv("TZ", "NPT-5:45", 1);
    ::tzset();
    ::setenv("no_proxy", "127.0.0.1", 1);
    ::setenv("NO_PROXY", "127.0.0.1", 1);
    ScratchFolder cache;
    standin::StandInServer server(standin::StandInOptions{.dataDir = MIREL_STANDIN_DATA, .cacheDir = cache.Root()});
    std::string error;
    ASSERT_TRUE(server.Start(&error)) << error;
    {
        // The inner scope destroys the service, worker and manager before the server they talk to.
        HaldenServiceKit kit;
        const tm::shared_ptr<tm::CurlManager> manager(new tm::CurlManager());
        kit.dependencies.networkManager = manager;
        const tm::shared_ptr<tm::Worker> worker = tm::Worker::Create();
        worker->Start();
        kit.application->Offer<tm::Worker>(worker.get());
        const tm::shared_ptr<orb::HaldenService> service = kit.Create();
        service->SetConnectionServer(server.BaseUrl().c_str());
        const tm::shared_ptr<orb::HaldenEPGV2Service> epg(
            new orb::HaldenEPGV2Service(service, manager, kit.httpOptions, ""));
        ASSERT_TRUE(epg->HasWorker());

        // Noon at +05:45 is 06:15 UTC, and the local day begins at 2026-03-09T18:15Z, so a day cut
        // at UTC midnight would fail the checks below.
        const tm::UtcTime day(tm::ParseIsoDateTime("2026-03-10T12:00:00+05:45"));
        const tm::UtcTime begin = tm::UtcTime::StartOfDayLocal(day);
        const tm::CStringA channel(server.ChannelIds().front().c_str());
        int calls = 0;
        orb::IEpgV2AsyncProvider::CastList casts;
        RequestOutcome outcome;
        const auto handle = epg->GetProgramEventsAsync(
            channel, day, orb::FormatPivotDate(day),
            tm::MakeStaticFunction<void, const orb::IEpgV2AsyncProvider::CastList&>(
                [&](const orb::IEpgV2AsyncProvider::CastList& list) {
                    ++calls;
                    casts = list;
                }),
            outcome.Failure());
        // Either callback ends the pump, so a failed transfer shows its error text in the next
        // assertion instead of waiting for a listener call that will not come.
        ASSERT_TRUE(PumpUntil(*manager, [&] { return calls + outcome.Calls() > 0; }, kit.time.timers.get()));
        ASSERT_EQ(calls, 1) << outcome.ErrorText();

        // The casts cover the local day from its first to its last moment, in order, each touching it.
        ASSERT_FALSE(casts.empty());
        EXPECT_LE(casts.front()->BeginTime, begin);
        EXPECT_GE(casts.back()->EndTime, begin + 86400);
        for (size_t i = 0; i < casts.size(); ++i) {
            // The lower bound is inclusive and the upper one is not: a cast ending exactly at
            // midnight belongs to the day, one beginning at the next midnight does not.
            EXPECT_GE(casts[i]->EndTime, begin);
            EXPECT_LT(casts[i]->BeginTime, begin + 86400);
            EXPECT_EQ(casts[i]->ChannelId, channel);
            ASSERT_TRUE(casts[i]->EPGProgram);
            if (i > 0) {
                EXPECT_EQ(casts[i]->BeginTime, casts[i - 1]->EndTime);
            }
        }
        // Stopped while the locals that the listener captures by reference still exist.
        worker->Stop();
    }
    ::unsetenv("TZ");
    ::tzset();
}

}  // namespace
}  // namespace mirel
