// Smoke: one ad break with the media library's player on the stand-in's short
// clip, against its ad servers started in-process; Impression, Start and
// Complete reach the ad server, Complete last.

#include "Core/CyclicTimer.h"
#include "Core/ServiceProvider.h"
#include "Engine/Menus/Menu.h"
#include "Periphery/NetworkManager.h"
#include "SceneGraph/BaseSGElement.h"
#include "StandIn/StandInServer.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/MenuKit.h"
#include "TestSupport/NetworkPump.h"
#include "TestSupport/ScratchFolder.h"
#include "VAST/VAST.h"
#include "VAST/VASTPlayer.h"
#include "Video/VlcPlayer.h"

#include <algorithm>
#include <chrono>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string>
#include <vector>
#include <vlc/vlc.h>

namespace mirel::tm {
namespace {

class PlayerServices final : public IServiceProvider {
public:
    void* GetService(const TypeDesc* type) override {
        return type == TypeOf<ITimerManager*>() ? static_cast<ITimerManager*>(timers.get()) : nullptr;
    }
    shared_ptr<CyclicTimerManager> timers = make_shared<CyclicTimerManager>();
};

TEST(AdBreakVlcSmokeTest, ImpressionStartAndCompleteReachTheAdServer) {
    ::setenv("no_proxy", "127.0.0.1", 1);
    ::setenv("NO_PROXY", "127.0.0.1", 1);
    VlcPlayer::SetPluginFolder(MIREL_VLC_PLUGIN_DIR);
    VlcPlayer::SetExtraInstanceArguments({"--aout=adummy"});  // no sound card here
    // An instance for the whole run keeps the library's modules loaded, so the
    // leak check at exit still sees what they hold.
    static libvlc_instance_t* const keeper = [] {
        ::setenv("VLC_PLUGIN_PATH", MIREL_VLC_PLUGIN_DIR, 1);
        const char* arguments[] = {"--ignore-config"};
        return libvlc_new(1, arguments);
    }();
    ASSERT_NE(keeper, nullptr);
    VastPlayer::SetPrepareTimeLimit(20000);
    ScopedLogFolder logFolder;
    ScratchFolder cache;
    standin::StandInServer server(
        standin::StandInOptions{.dataDir = MIREL_STANDIN_DATA, .cacheDir = cache.Root(), .makeMedia = true});
    std::string error;
    ASSERT_TRUE(server.Start(&error)) << error;
    ASSERT_TRUE(server.WaitForMedia(std::chrono::seconds(120)));
    {
        MenuApplication app;
        app.folder.Write("ad.xml", "<Scene><Menu/></Scene>");
        const shared_ptr<Menu> menu(new Menu("ad.xml"));
        ASSERT_TRUE(menu->Reload(app.GetLoadContext()));
        PlayerServices services;
        const shared_ptr<IMediaPlayer> media = CreateMediaPlayer("vlc", &services);
        ASSERT_TRUE(dynamic_pointer_cast<VlcPlayer>(media));
        const shared_ptr<CurlManager> manager(new CurlManager());
        AdRequestInfo info;
        info.adLanguage = "en";
        const shared_ptr<VastPlayer> player(new VastPlayer(
            CStringA((server.BaseUrl() + "/ads/inline{?placement}").c_str()), 1, menu.get(), info, media, manager,
            services.timers));
        player->SetTemplate(make_shared<VAST>(manager));
        int finished = 0;
        player->SetFinishedFunctor(MakeStaticFunctor([&finished] { ++finished; }));
        player->Load("pre");

        // The main loop's turns: HTTP deliveries, the player's events, the timers.
        const auto turn = [&] {
            media->ProcessEvents();
            return finished > 0;
        };
        ASSERT_TRUE(PumpUntil(*manager, turn, services.timers.get()));
        ASSERT_TRUE(PumpUntilIdle(*manager, services.timers.get()));
        // Impression, Start and Complete; the quartiles between them come at the clip's pace.
        std::vector<std::string> events;
        for (const standin::AdHit& hit : server.AdHits()) {
            EXPECT_NE(hit.kind, "error") << hit.data;
            const size_t at = hit.data.find("event=");
            if (hit.kind != "track" || at == std::string::npos) continue;
            const std::string event = hit.data.substr(at + 6, hit.data.find('&', at) - at - 6);
            if (event == "impression" || event == "start" || event == "complete") events.push_back(event);
        }
        ASSERT_EQ(events.size(), 3u);
        EXPECT_EQ(events.back(), "complete");
        std::sort(events.begin(), events.end() - 1);  // the first two leave together
        EXPECT_EQ(events, (std::vector<std::string>{"impression", "start", "complete"}));
    }
}

}  // namespace
}  // namespace mirel::tm
