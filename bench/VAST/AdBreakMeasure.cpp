// The pre-roll's share of a channel switch: the time from Load to the ad's
// first playing report, for one break against the stand-in's ad servers
// (started in-process) with the media library's player on the stand-in's
// clip: the ad request, the transcoder's answer and the player's start.

#include "Core/CyclicTimer.h"
#include "Core/ServiceProvider.h"
#include "Periphery/NetworkManager.h"
#include "StandIn/StandInServer.h"
#include "TestSupport/NetworkPump.h"
#include "TestSupport/ScratchFolder.h"
#include "VAST/VAST.h"
#include "VAST/VASTPlayer.h"
#include "Video/VlcPlayer.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <memory>
#include <stdlib.h>
#include <string>
#include <thread>

namespace mirel {
namespace {

class PlayerServices final : public tm::IServiceProvider {
public:
    void* GetService(const tm::TypeDesc* type) override {
        return type == tm::TypeOf<tm::ITimerManager*>() ? static_cast<tm::ITimerManager*>(timers.get()) : nullptr;
    }
    tm::shared_ptr<tm::CyclicTimerManager> timers = tm::make_shared<tm::CyclicTimerManager>();
};

// The stand-in with its media made, once for the program.
standin::StandInServer* Server() {
    static ScratchFolder cache;
    static const std::unique_ptr<standin::StandInServer> server = [] {
        ::setenv("no_proxy", "127.0.0.1", 1);
        ::setenv("NO_PROXY", "127.0.0.1", 1);
        auto made = std::make_unique<standin::StandInServer>(
            standin::StandInOptions{.dataDir = MIREL_STANDIN_DATA, .cacheDir = cache.Root(), .makeMedia = true});
        std::string error;
        if (!made->Start(&error) || !made->WaitForMedia(std::chrono::seconds(120))) {
            std::fprintf(stderr, "the stand-in did not start: %s\n", error.c_str());
            return std::unique_ptr<standin::StandInServer>();
        }
        return made;
    }();
    return server.get();
}

void BM_LoadToFirstPlayingReport(benchmark::State& state) {
    standin::StandInServer* server = Server();
    if (!server) {
        state.SkipWithError("no stand-in");
        return;
    }
    tm::VlcPlayer::SetPluginFolder(MIREL_VLC_PLUGIN_DIR);
    tm::VlcPlayer::SetExtraInstanceArguments({"--aout=adummy"});
    PlayerServices services;
    const tm::shared_ptr<tm::IMediaPlayer> media = tm::CreateMediaPlayer("vlc", &services);
    const tm::shared_ptr<tm::CurlManager> manager(new tm::CurlManager());
    const tm::CStringA url((server->BaseUrl() + "/ads/inline{?placement}").c_str());
    for (auto _ : state) {
        const tm::shared_ptr<tm::VastPlayer> player(
            new tm::VastPlayer(url, 1, nullptr, tm::AdRequestInfo(), media, manager, services.timers));
        player->SetTemplate(tm::make_shared<tm::VAST>(manager));
        const auto start = std::chrono::steady_clock::now();
        player->Load("pre");
        // The overlay appears with the first playing report.
        const bool started = PumpUntil(
            *manager,
            [&] {
                media->ProcessEvents();
                return player->GetOverlayProvider() || player->IsFinished();
            },
            services.timers.get());
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        if (!started || !player->GetOverlayProvider()) {
            state.SkipWithError("the ad did not start");
            break;
        }
        state.SetIterationTime(took.count());
        player->Close();
        PumpUntilIdle(*manager, services.timers.get());
    }
}
BENCHMARK(BM_LoadToFirstPlayingReport)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace mirel
