// The media library playing through the stream relay: an HLS stream whose
// segments lie on another server, with the viewer's http proxy set as a
// desktop behind a proxy has it.

#include "Core/CyclicTimer.h"
#include "Core/ServiceProvider.h"
#include "Periphery/ViewerProxy.h"
#include "TestSupport/CannedHttpServer.h"
#include "TestSupport/ClosedPort.h"
#include "TestSupport/LoopbackProxy.h"
#include "TestSupport/MenuKit.h"
#include "TestSupport/ScratchFolder.h"
#include "TestSupport/VlcLibrary.h"
#include "Video/VlcPlayer.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <regex>
#include <string>
#include <thread>
#include <vector>

// As in the program: the media library's C++ modules (its HLS reader among
// them) are built without the sanitizer and free with the other allocator's
// call; only they trip this check.
extern "C" const char* __asan_default_options() { return "alloc_dealloc_mismatch=0"; }

namespace mirel {
namespace {

class Services : public tm::IServiceProvider {
public:
    void* GetService(const tm::TypeDesc* type) override {
        if (type == tm::TypeOf<tm::ITimerManager*>()) return static_cast<tm::ITimerManager*>(timers.get());
        return nullptr;
    }
    tm::shared_ptr<tm::CyclicTimerManager> timers{new tm::CyclicTimerManager()};
};

class Listener : public tm::IMediaPlayerListener {
public:
    void OnPlayerPrepared(int32_t) override { prepared = true; }
    void OnPlayerError(ErrorType, int32_t) override { failed = true; }
    void OnPlayerCompletion() override { completed = true; }
    bool prepared = false;
    bool failed = false;
    bool completed = false;
};

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Two seconds of a 64 x 48 picture as HLS, one-second MPEG-TS segments
// ("seg0.ts", ...), as the stand-in makes its channel; false when ffmpeg fails.
bool MakeHls(const ScratchFolder& folder) {
    const std::string command =
        "ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i testsrc=size=64x48:rate=25 -t 2 "
        "-c:v libx264 -g 25 -pix_fmt yuv420p -f hls -hls_time 1 -hls_playlist_type vod -hls_segment_filename '" +
        folder.Path("seg%d.ts") + "' '" + folder.Path("index.m3u8") + "'";
    return std::system(command.c_str()) == 0;
}

// Plays `url` on a fresh player until `told` holds of what the listener heard
// (20 s at most), then releases the playback.
void PlayUntilTold(const std::string& url, Listener& listener, const std::function<bool()>& told) {
    tm::MenuApplication app;
    app.resolution.LogicalSize = {64, 48};
    Services services;
    tm::shared_ptr<tm::VlcPlayer> player(new tm::VlcPlayer(&services));
    player->AddListener(tm::weak_ptr<tm::IMediaPlayerListener>(&listener));
    player->SetSource(tm::MediaPlayerDataProvider::Create(tm::CStringA(url.c_str()), "", 2));
    player->Start(0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!told() && std::chrono::steady_clock::now() < deadline) {
        player->ProcessEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    player->ReleasePlayback();
}

// The library fetches the playlist and its segments on "segments.test",
// which only the proxy reaches, from the relay alone: the relay's fetches go
// through the proxy, the library's requests to the relay never do.
TEST(StreamRelayVlcTest, AnHlsStreamWithItsSegmentsElsewherePlaysBehindAProxy) {
    ScratchFolder folder;
    if (!MakeHls(folder)) GTEST_SKIP() << "ffmpeg cannot make the stream";
    CannedHttpServer media, segments;
    LoopbackProxy proxy;
    proxy.Map("segments.test", segments.Port());
    // As the program starts: before the library reads the environment.
    ::setenv("http_proxy", proxy.Url().c_str(), 1);
    tm::TakeHttpProxyFromEnvironment();
    ASSERT_EQ(std::getenv("http_proxy"), nullptr);
    ASSERT_TRUE(KeepVlcLibraryLoaded(MIREL_VLC_PLUGIN_DIR));

    const std::string playlist = std::regex_replace(
        ReadFile(folder.Path("index.m3u8")), std::regex("^seg", std::regex::multiline), "http://segments.test/seg");
    ASSERT_NE(playlist.find("http://segments.test/seg1.ts"), std::string::npos) << playlist;
    media.Put("/live/index.m3u8", playlist, "application/vnd.apple.mpegurl");
    for (const char* name : {"seg0.ts", "seg1.ts", "seg2.ts"})
        segments.Put(std::string("/") + name, ReadFile(folder.Path(name)), "video/mp2t");

    Listener listener;
    PlayUntilTold(media.Url("/live/index.m3u8"), listener, [&] { return listener.prepared || listener.failed; });
    EXPECT_TRUE(listener.prepared);
    const std::vector<std::string> seen = proxy.Seen();
    ASSERT_FALSE(seen.empty());
    for (const std::string& target : seen)
        EXPECT_TRUE(target == media.Url("/live/index.m3u8") || target.rfind("http://segments.test/seg", 0) == 0)
            << target;
    EXPECT_NE(std::find(seen.begin(), seen.end(), "http://segments.test/seg0.ts"), seen.end());
    tm::SetViewerHttpProxy("");
}

// A stream whose segments' server refuses every connection: the library ends
// it as if it had ended, and the player says it failed.
TEST(StreamRelayVlcTest, AStreamWhoseSegmentsDoNotComeFailsRatherThanEnds) {
    ScratchFolder folder;
    if (!MakeHls(folder)) GTEST_SKIP() << "ffmpeg cannot make the stream";
    ASSERT_TRUE(KeepVlcLibraryLoaded(MIREL_VLC_PLUGIN_DIR));
    CannedHttpServer media;
    ClosedPort closed;
    const std::string playlist = std::regex_replace(ReadFile(folder.Path("index.m3u8")),
                                                    std::regex("^seg", std::regex::multiline), closed.Url("/seg"));
    media.Put("/live/index.m3u8", playlist, "application/vnd.apple.mpegurl");

    Listener listener;
    PlayUntilTold(media.Url("/live/index.m3u8"), listener, [&] { return listener.failed || listener.completed; });
    EXPECT_TRUE(listener.failed);
    EXPECT_FALSE(listener.completed);
}

}  // namespace
}  // namespace mirel
