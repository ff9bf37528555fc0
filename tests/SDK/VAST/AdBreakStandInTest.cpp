// One ad break against the stand-in's ad servers, started in-process, over the
// real HTTP manager: the ad request, the transcoder's 301 (not followed by the
// HTTP layer), and the tracking hits in the order the ad reports them.

#include "AdPlayerKit.h"
#include "DataProvider/ProxyProviders.h"
#include "Engine/Menus/Menu.h"
#include "Periphery/NetworkManager.h"
#include "SceneGraph/BaseSGElement.h"
#include "StandIn/StandInServer.h"
#include "TestSupport/AnalyticsKit.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/MenuKit.h"
#include "TestSupport/NetworkPump.h"
#include "TestSupport/ScratchFolder.h"
#include "VAST/VAST.h"
#include "VAST/VASTPlayer.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string>
#include <vector>

namespace mirel::tm {
namespace {

// "kind:event" of each hit ("transcode:" for the transcoder).
std::vector<std::string> Hits(const standin::StandInServer& server) {
    std::vector<std::string> hits;
    for (const standin::AdHit& hit : server.AdHits()) {
        const size_t event = hit.data.find("event=");
        std::string name = event == std::string::npos ? std::string() : hit.data.substr(event + 6);
        name = name.substr(0, name.find('&'));
        hits.push_back(hit.kind + ":" + name);
    }
    return hits;
}

TEST(AdBreakStandInTest, OneBreakWithTheTranscodedClip) {
    ::setenv("no_proxy", "127.0.0.1", 1);
    ::setenv("NO_PROXY", "127.0.0.1", 1);
    VastPlayer::SetPrepareTimeLimit(20000);
    ScopedLogFolder logFolder;
    ScratchFolder cache;
    standin::StandInServer server(standin::StandInOptions{.dataDir = MIREL_STANDIN_DATA, .cacheDir = cache.Root()});
    std::string error;
    ASSERT_TRUE(server.Start(&error)) << error;
    const std::string base = server.BaseUrl();
    {
        AnalyticsTime time;
        MenuApplication app;
        app.folder.Write("ad.xml", "<Scene><Menu/></Scene>");
        const shared_ptr<Menu> menu(new Menu("ad.xml"));
        ASSERT_TRUE(menu->Reload(app.GetLoadContext()));
        const shared_ptr<CurlManager> manager(new CurlManager());
        const shared_ptr<FakeAdMediaPlayer> media = make_shared<FakeAdMediaPlayer>();
        AdRequestInfo info;
        info.adLanguage = "en";
        const shared_ptr<VastPlayer> player(new VastPlayer(CStringA((base + "/ads/inline{?placement}").c_str()), 1,
                                                          menu.get(), info, media, manager, time.timers));
        player->SetTemplate(make_shared<VAST>(manager));
        int finished = 0;
        player->SetFinishedFunctor(MakeStaticFunctor([&finished] { ++finished; }));
        player->Load("pre");

        const auto played = [&media] {
            for (const std::string& call : media->calls)
                if (call.rfind("SetSource:", 0) == 0) return call.substr(10);
            return std::string();
        };
        ASSERT_TRUE(PumpUntil(*manager, [&] { return !played().empty(); }, time.timers.get()));
        EXPECT_EQ(played(), base + "/media/ad.mp4?transcoded=1");
        ASSERT_EQ(server.AdHits().size(), 1u);
        EXPECT_EQ(server.AdHits()[0].kind, "transcode");
        EXPECT_EQ(server.AdHits()[0].data, "source=" + base + "/media/ad.mp4");

        // Impression and Start leave together as two transfers, so they may
        // arrive either way round (their sending order is the player tests');
        // Complete follows once both arrived.
        media->ReportPlaying();
        // Skippable after its own 3 s: the extension's 5 s are only its maximum.
        CString countdown;
        ASSERT_TRUE(player->GetOverlayProvider());
        EXPECT_TRUE(player->GetOverlayProvider()->GetString("Countdown", countdown));
        EXPECT_TRUE(countdown == CString(u"00:03"));
        ASSERT_TRUE(PumpUntil(*manager, [&] { return server.AdHits().size() >= 3; }, time.timers.get()));
        std::vector<std::string> hits = Hits(server);
        std::sort(hits.begin() + 1, hits.end());
        EXPECT_EQ(hits, (std::vector<std::string>{"transcode:", "track:impression", "track:start"}));
        media->position = media->duration;  // played to its end
        media->Report(&IMediaPlayerListener::OnPlayerCompletion);
        EXPECT_EQ(finished, 1);
        ASSERT_TRUE(PumpUntil(*manager, [&] { return server.AdHits().size() >= 4; }, time.timers.get()));
        ASSERT_TRUE(PumpUntilIdle(*manager, time.timers.get()));
        EXPECT_EQ(Hits(server).size(), 4u);
        EXPECT_EQ(Hits(server).back(), "track:complete");
    }
}

}  // namespace
}  // namespace mirel::tm
