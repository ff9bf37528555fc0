// Smoke: one ad break with the media library's player on the stand-in's short
// clip, against its ad servers started in-process; Impression, Start and
// Complete reach the ad server, Complete last; a clip cut short on its way
// gives the error 405 in place of Complete. The ad's picture reaches the
// video output whole: the clip's colour band (its rows 270 to 315 of 360)
// lies at the same share of the texture's height, and the video sink is told
// the clip's 640 x 360, and the ad menu's loading ends only once that picture
// can show. An ad's skip count follows its pictures.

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
#include "VAST/AdDataProvider.h"
#include "VAST/VAST.h"
#include "VAST/VASTPlayer.h"
#include "Video/VlcPlayer.h"

#include <algorithm>
#include <chrono>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string>
#include <thread>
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

// The media library's player over a headless renderer, with its timers.
struct LibraryPlayer {
    LibraryPlayer() {
        services.renderer = gl.renderer;
        media = CreateMediaPlayer("vlc", &services);
        vlc = dynamic_pointer_cast<VlcPlayer>(media);
    }
    HeadlessGL gl{16, 16};
    PlayerServices services;
    shared_ptr<IMediaPlayer> media;
    shared_ptr<VlcPlayer> vlc;  // null when the player is not the library's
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

// The player's library set up for the tests: the program's own modules, the
// silent sound output (no sound card here), and an instance for the whole run
// that keeps the library's modules loaded, so the leak check at exit still
// sees what they hold. False when the library does not start.
bool PrepareLibrary() {
    ::setenv("no_proxy", "127.0.0.1", 1);
    ::setenv("NO_PROXY", "127.0.0.1", 1);
    VlcPlayer::SetPluginFolder(MIREL_VLC_PLUGIN_DIR);
    VlcPlayer::SetExtraInstanceArguments({"--aout=adummy"});
    static libvlc_instance_t* const keeper = [] {
        ::setenv("VLC_PLUGIN_PATH", MIREL_VLC_PLUGIN_DIR, 1);
        const char* arguments[] = {"--ignore-config"};
        return libvlc_new(1, arguments);
    }();
    return keeper != nullptr;
}

TEST(AdBreakVlcSmokeTest, ImpressionStartAndCompleteReachTheAdServerOrTheErrorOfACutMedia) {
    ASSERT_TRUE(PrepareLibrary());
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
        LibraryPlayer player;
        ASSERT_TRUE(player.vlc);
        const shared_ptr<IMediaPlayer>& media = player.media;
        PlayerServices& services = player.services;
        const shared_ptr<SizeSink> sink(new SizeSink());
        media->SetVideoSink(sink);
        const shared_ptr<CurlManager> manager(new CurlManager());
        AdRequestInfo info;
        info.adLanguage = "en";
        const shared_ptr<VastPlayer> ads(new VastPlayer(
            CStringA((server.BaseUrl() + "/ads/inline{?placement}").c_str()), 1, menu.get(), info, media, manager,
            services.timers));
        ads->SetTemplate(make_shared<VAST>(manager));
        int finished = 0;
        ads->SetFinishedFunctor(MakeStaticFunctor([&finished] { ++finished; }));
        ads->Load("pre");

        // The main loop's turns: HTTP deliveries, the player's events, the timers
        // and a look at the picture while the ad plays. The ad menu's loading
        // ends ("OnPlayerStarted") only once the ad's first picture can show.
        BandRows band;
        LogCapture log;
        int started = -1;  // whether a picture could show when the loading ended
        const auto turn = [&] {
            media->ProcessEvents();
            if (started < 0 && log.Contains("I: ApplyConfig: OnPlayerStarted"))
                started = player.vlc->GetVideoOutput()->HasPicture() ? 1 : 0;
            if (band.top < 0 && finished == 0) band = FindBand(*player.vlc->GetVideoOutput());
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
        EXPECT_EQ(started, 1) << "the ad's loading ended before its first picture";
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

// The colour at the centre of the output's newest picture: 'r'ed, 'y'ellow,
// 'g'reen, or '-' while no picture (black) or another colour shows.
char CentreColour(VMemOutput& output) {
    shared_ptr<Texture> value;
    if (!output.GetValue(value) || !value) return '-';
    Texture2D* texture = value->AsTexture2D();
    const int32_t width = int32_t(texture->m_Width), height = int32_t(texture->m_Height);
    std::vector<uint8_t> pixels(size_t(width) * size_t(height) * 4);
    texture->ReadPixels(0, pixels.data());
    const uint8_t* p = &pixels[(size_t(height / 2) * size_t(width) + size_t(width / 2)) * 4];
    if (p[0] > 180 && p[1] < 80) return 'r';
    if (p[0] > 180 && p[1] > 180 && p[2] < 80) return 'y';
    if (p[0] < 80 && p[1] > 180 && p[2] < 80) return 'g';
    return '-';
}

// An ad skippable after 3 s, on the media library's player: its skip count
// follows the ad's own pictures, not the moment it was asked to play (the
// library takes a while to show the first one). The clip is red for its first
// 2.5 s, yellow to 3.5 s, then green: skipping never becomes possible while
// the red shows, and has become possible once the green shows; the count
// reads 00:00 only once it has.
TEST(AdBreakVlcSmokeTest, TheSkipCountFollowsTheAdsPictures) {
    ASSERT_TRUE(PrepareLibrary());
    ScratchFolder folder;
    const std::string clip = folder.Path("colours.mp4");
    const std::string command =
        "ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i sine=frequency=880:sample_rate=48000:duration=5 "
        "-filter_complex "
        "'color=c=red:s=64x48:r=25:d=2.5[a];color=c=yellow:s=64x48:r=25:d=1[b];color=c=lime:s=64x48:r=25:d=1.5[c];"
        "[a][b][c]concat=n=3:v=1:a=0[v]' -map '[v]' -map 0:a -c:v libx264 -pix_fmt yuv420p -g 25 -c:a aac "
        "-shortest '" +
        clip + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << "ffmpeg could not make the clip";
    LibraryPlayer player;
    ASSERT_TRUE(player.vlc);
    const shared_ptr<IMediaPlayer>& media = player.media;
    PlayerServices& services = player.services;
    media->SetSource(MediaPlayerDataProvider::Create(CStringA(("file://" + clip).c_str()), TDesC8(), 2));
    media->Start(0);
    bool skippable = false;
    const shared_ptr<VideoTimeProvider> times = make_shared<VideoTimeProvider>(
        services.timers, media, 3, MakeStaticFunctor([&skippable] { skippable = true; }), Functor());
    const shared_ptr<AdDataProvider> ad =
        make_shared<AdDataProvider>(1, 1, times, Functor(), Functor(), Functor(), "file://colours.mp4");

    // The main loop's turns: the player's events and the timers, then a look
    // at the picture the output shows now and at the count.
    std::string seen;  // the colours in turn, each once
    char skippableOver = 0;
    std::string countOverGreen;
    const auto start = std::chrono::steady_clock::now();
    const auto deadline = start + std::chrono::seconds(30);
    std::chrono::steady_clock::time_point firstPicture{}, madeSkippable{};
    while (std::chrono::steady_clock::now() < deadline) {
        media->ProcessEvents();
        services.timers->Tick();
        const char colour = CentreColour(*player.vlc->GetVideoOutput());
        if (colour != '-' && (seen.empty() || seen.back() != colour)) seen += colour;
        if (colour != '-' && firstPicture == std::chrono::steady_clock::time_point{})
            firstPicture = std::chrono::steady_clock::now();
        if (skippable && !skippableOver) {
            skippableOver = colour;
            madeSkippable = std::chrono::steady_clock::now();
        }
        if (colour == 'g' && countOverGreen.empty()) {
            CString count;
            ad->GetString("Countdown", count);
            const CStringA text = CStringA::FromWide(count);
            countOverGreen.assign(text.Ptr(), size_t(text.Length()));
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    media->Stop();
    EXPECT_EQ(seen.substr(0, 3), "ryg");
    EXPECT_TRUE(skippable) << "not skippable when the green showed";
    EXPECT_NE(skippableOver, 'r');
    EXPECT_EQ(countOverGreen, "00:00");
    if (skippable)
        RecordProperty("SkippableAfterFirstPictureMs",
                       int(std::chrono::duration_cast<std::chrono::milliseconds>(madeSkippable - firstPicture).count()));
}

}  // namespace
}  // namespace mirel::tm
