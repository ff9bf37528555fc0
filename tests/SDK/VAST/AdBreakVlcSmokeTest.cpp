// Smoke: one ad break with the media library's player on the stand-in's short
// clip, against its ad servers started in-process; Impression, Start and
// Complete reach the ad server, Complete last; a clip cut short on its way
// gives the error 405 in place of Complete. The ad's picture reaches the
// video output whole: the clip's colour band (its rows 270 to 315 of 360)
// lies at the same share of the texture's height, and the video sink is told
// the clip's 640 x 360.

#include "Core/CyclicTimer.h"
#include "Core/ServiceProvider.h"
#include "Engine/Menus/Menu.h"
#include "Graphics/Texture.h"
#include "Periphery/NetworkManager.h"
#include "SceneGraph/BaseSGElement.h"
#include "StandIn/StandInServer.h"
#include "TestSupport/HeadlessGL.h"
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
        if (type == TypeOf<ITimerManager*>()) return static_cast<ITimerManager*>(timers.get());
        if (type == TypeOf<Renderer*>()) return static_cast<Renderer*>(renderer.get());
        return nullptr;
    }
    shared_ptr<CyclicTimerManager> timers = make_shared<CyclicTimerManager>();
    shared_ptr<Renderer> renderer;
};

// The sink's told sizes.
struct SizeSink final : IMediaPlayerRenderContext {
    void SetVideoOutput(const shared_ptr<VideoOutputSource>&) override {}
    void ResetVideoOutput() override {}
    void SetVideoSize(int32_t width, int32_t height) override {
        sizes.push_back(std::to_string(width) + "x" + std::to_string(height));
    }
    std::vector<std::string> sizes;
};

// Where the clip's colour band lies in the output's picture, down the blue bar
// (the clip's columns 240 to 319, blue above and below the band): its first
// row and the first row below it, or nothing while no picture shows.
struct BandRows {
    int32_t top = -1, end = -1, height = 0;
};
BandRows FindBand(VMemOutput& output) {
    shared_ptr<Texture> value;
    if (!output.GetValue(value) || !value) return {};
    Texture2D* texture = value->AsTexture2D();
    const int32_t width = int32_t(texture->m_Width), height = int32_t(texture->m_Height);
    std::vector<uint8_t> pixels(size_t(width) * size_t(height) * 4);
    texture->ReadPixels(0, pixels.data());
    const int32_t column = 280 * width / 640;
    const auto blue = [&](int32_t y) {
        const uint8_t* p = &pixels[(size_t(y) * size_t(width) + size_t(column)) * 4];
        return p[0] < 60 && p[1] < 60 && p[2] > 200;
    };
    BandRows band;
    band.height = height;
    if (height < 2 || !blue(0) || !blue(height - 1)) return {};  // black: no picture yet
    for (int32_t y = 0; y < height && band.top < 0; ++y)
        if (!blue(y)) band.top = y;
    for (int32_t y = height - 1; y >= 0 && band.end < 0; --y)
        if (!blue(y)) band.end = y + 1;
    return band.top < 0 ? BandRows{} : band;
}

TEST(AdBreakVlcSmokeTest, ImpressionStartAndCompleteReachTheAdServerOrTheErrorOfACutMedia) {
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
    // The clip whole, then cut in half on its way (the stand-in's truncate
    // fault): it stops after about two of its six seconds, which is no Complete
    // but the error of a media file that could not be displayed.
    for (const bool truncated : {false, true}) {
        SCOPED_TRACE(truncated ? "truncated" : "whole");
        const size_t earlier = server.AdHits().size();
        if (truncated) server.TruncateNext("media/ad.mp4", 1);
        MenuApplication app;
        app.folder.Write("ad.xml", "<Scene><Menu/></Scene>");
        const shared_ptr<Menu> menu(new Menu("ad.xml"));
        ASSERT_TRUE(menu->Reload(app.GetLoadContext()));
        HeadlessGL gl(16, 16);
        PlayerServices services;
        services.renderer = gl.renderer;
        const shared_ptr<IMediaPlayer> media = CreateMediaPlayer("vlc", &services);
        const shared_ptr<VlcPlayer> vlc = dynamic_pointer_cast<VlcPlayer>(media);
        ASSERT_TRUE(vlc);
        const shared_ptr<SizeSink> sink(new SizeSink());
        media->SetVideoSink(sink);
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

        // The main loop's turns: HTTP deliveries, the player's events, the timers
        // and a look at the picture while the ad plays.
        BandRows band;
        const auto turn = [&] {
            media->ProcessEvents();
            if (band.top < 0 && finished == 0) band = FindBand(*vlc->GetVideoOutput());
            return finished > 0;
        };
        ASSERT_TRUE(PumpUntil(*manager, turn, services.timers.get()));
        ASSERT_TRUE(PumpUntilIdle(*manager, services.timers.get()));
        // Impression, Start and Complete; the quartiles between them come at the clip's pace.
        std::vector<std::string> events, errors;
        const std::vector<standin::AdHit> hits = server.AdHits();
        for (size_t i = earlier; i < hits.size(); ++i) {
            const standin::AdHit& hit = hits[i];
            if (hit.kind == "error") errors.push_back(hit.data);
            const size_t at = hit.data.find("event=");
            if (hit.kind != "track" || at == std::string::npos) continue;
            const std::string event = hit.data.substr(at + 6, hit.data.find('&', at) - at - 6);
            if (event == "impression" || event == "start" || event == "complete") events.push_back(event);
        }
        ASSERT_GT(band.height, 0) << "no picture of the ad was seen";
        EXPECT_NEAR(band.top, 270.0 * band.height / 360, 2.0) << band.height << " rows";
        EXPECT_NEAR(band.end, 316.0 * band.height / 360, 2.0) << band.height << " rows";
        EXPECT_EQ(sink->sizes, (std::vector<std::string>{"640x360"}));
        if (truncated) {
            ASSERT_EQ(errors.size(), 1u);
            EXPECT_NE(errors[0].find("code=405"), std::string::npos) << errors[0];
            std::sort(events.begin(), events.end());
            EXPECT_EQ(events, (std::vector<std::string>{"impression", "start"}));
            continue;
        }
        EXPECT_TRUE(errors.empty()) << errors.front();
        ASSERT_EQ(events.size(), 3u);
        EXPECT_EQ(events.back(), "complete");
        std::sort(events.begin(), events.end() - 1);  // the first two leave together
        EXPECT_EQ(events, (std::vector<std::string>{"impression", "start", "complete"}));
    }
}

}  // namespace
}  // namespace mirel::tm
