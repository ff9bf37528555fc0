// The media library playing through the stream relay: an HLS stream whose
// segments lie on another server, with the viewer's http proxy set as a
// desktop behind a proxy has it.

#include "Periphery/ViewerProxy.h"
#include "TestSupport/CannedHttpServer.h"
#include "TestSupport/ClosedPort.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/LoopbackProxy.h"
#include "TestSupport/ScratchFolder.h"
#include "TestSupport/StreamPlayback.h"
#include "TestSupport/VlcLibrary.h"
#include "Video/StreamRelay.h"
#include "Video/VlcPlayer.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <dlfcn.h>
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

    StreamListener listener;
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

    StreamListener listener;
    PlayUntilTold(media.Url("/live/index.m3u8"), listener, [&] { return listener.failed || listener.completed; });
    EXPECT_TRUE(listener.failed);
    EXPECT_FALSE(listener.completed);
}

// A first answer that is a playlist of another kind (PLS, an M3U without its
// header line) is refused: the player says the stream failed rather than
// ended, and nothing it names is fetched.
TEST(StreamRelayVlcTest, APlaylistOfAnotherKindFailsRatherThanEnds) {
    ASSERT_TRUE(KeepVlcLibraryLoaded(MIREL_VLC_PLUGIN_DIR));
    CannedHttpServer media;
    media.Put("/radio.pls", "[playlist]\nNumberOfEntries=1\nFile1=" + media.Url("/a.ts") + "\n", "audio/x-scpls");
    media.Put("/list.m3u", media.Url("/a.ts") + "\n", "text/plain");
    for (const std::string path : {"/radio.pls", "/list.m3u"}) {
        StreamListener listener;
        PlayUntilTold(media.Url(path), listener, [&] { return listener.failed || listener.completed; });
        EXPECT_TRUE(listener.failed) << path;
        EXPECT_FALSE(listener.completed) << path;
    }
    const std::vector<std::string> seen = media.Seen();
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "/a.ts"), 0);
}

// Each form a playlist may write an address in: the library fetches it
// through the relay alone (the server hears none of the library's own
// requests, which carry "Accept-Language"; the relay's pass on no such
// header), or the relay refuses the playlist and the stream fails.
TEST(StreamRelayVlcTest, EveryAddressAPlaylistNamesIsFetchedThroughTheRelayAlone) {
    ScratchFolder folder;
    if (!MakeHls(folder)) GTEST_SKIP() << "ffmpeg cannot make the stream";
    ASSERT_TRUE(KeepVlcLibraryLoaded(MIREL_VLC_PLUGIN_DIR));
    CannedHttpServer media;
    const std::string hls = "application/vnd.apple.mpegurl";
    const std::string root = media.Url("");
    const std::string head = "#EXTM3U\n#EXT-X-TARGETDURATION:1\n";
    const std::string tail = "#EXTINF:1,\n" + root + "/seg0.ts\n#EXT-X-ENDLIST\n";
    media.Put("/seg0.ts", ReadFile(folder.Path("seg0.ts")), "video/mp2t");
    media.Put("/k", std::string(16, 'k'));
    media.Put("/audio.m3u8", head + tail, hls);
    media.Put("/video.m3u8", head + tail, hls);
    struct Case {
        std::string name;
        std::string playlist;
        std::string fetched;  // empty: the playlist is refused
    };
    const std::vector<Case> cases = {
        {"cr", "#EXTM3U\r#EXT-X-TARGETDURATION:1\r#EXTINF:1,\r" + root + "/seg0.ts\r#EXT-X-ENDLIST\r", "/seg0.ts"},
        {"crlf", "#EXTM3U\r\n#EXT-X-TARGETDURATION:1\r\n#EXTINF:1,\r\n" + root + "/seg0.ts\r\n#EXT-X-ENDLIST\r\n",
         "/seg0.ts"},
        {"key-bare", head + "#EXT-X-KEY:METHOD=AES-128,URI=" + root + "/k\n" + tail, "/k"},
        {"key-single", head + "#EXT-X-KEY:METHOD=AES-128,URI='" + root + "/k'\n" + tail, "/k"},
        {"key-double", head + "#EXT-X-KEY:METHOD=AES-128,URI=\"" + root + "/k\"\n" + tail, "/k"},
        {"media-bare",
         "#EXTM3U\n#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"a\",NAME=\"x\",URI=" + root +
             "/audio.m3u8\n#EXT-X-STREAM-INF:BANDWIDTH=1000,AUDIO=\"a\"\n" + root + "/video.m3u8\n",
         "/audio.m3u8"},
        {"map-bare", head + "#EXT-X-MAP:URI=" + root + "/init.mp4\n" + tail, "/init.mp4"},
        {"key-unclosed", head + "#EXT-X-KEY:METHOD=AES-128,URI=\"" + root + "/k\n" + tail, ""},
    };
    for (const Case& c : cases) {
        const std::string path = "/" + c.name + ".m3u8";
        media.Put(path, c.playlist, hls);
        const size_t before = media.Seen().size();
        const auto fetched = [&] {
            const std::vector<std::string> seen = media.Seen();
            return !c.fetched.empty() && std::find(seen.begin() + long(before), seen.end(), c.fetched) != seen.end();
        };
        StreamListener listener;
        PlayUntilTold(media.Url(path), listener, [&] { return listener.failed || fetched(); });
        EXPECT_TRUE(c.fetched.empty() ? listener.failed : fetched()) << c.name;
        // A refused playlist sends the library nowhere.
        const std::vector<std::string> seen = media.Seen();
        if (c.fetched.empty())
            EXPECT_TRUE(std::all_of(seen.begin() + long(before), seen.end(), [&](const std::string& target) {
                return target == path;
            })) << c.name;
    }
    EXPECT_TRUE(tm::VlcPlayer::WaitForStoppingPlaybacks(20000));
    const std::vector<std::string> own = media.SeenWith("Accept-Language");
    EXPECT_TRUE(own.empty()) << own.size() << " of the library's own, first " << own.front();
}

// The library's proxy is the relay whatever it opens: an address it reaches
// past the player (as one a playlist's unread form would name) is refused
// there, said, and the stream fails; the server hears nothing.
TEST(StreamRelayVlcTest, AnAddressPastTheRelayFailsRatherThanPasses) {
    ASSERT_TRUE(KeepVlcLibraryLoaded(MIREL_VLC_PLUGIN_DIR));
    CannedHttpServer media;
    media.Put("/live/index.m3u8", "#EXTM3U\n#EXTINF:1,\nseg0.ts\n", "application/vnd.apple.mpegurl");
    tm::shared_ptr<tm::StreamRelay> relay = tm::StreamRelay::Acquire();
    ASSERT_TRUE(relay);
    using ProxyLookup = char* (*)(const char*);
    const auto lookup = reinterpret_cast<ProxyLookup>(::dlsym(RTLD_DEFAULT, "vlc_getProxyUrl"));
    ASSERT_NE(lookup, nullptr);
    char* proxy = lookup("https://cdn.example/live/index.m3u8");
    EXPECT_STREQ(proxy, ("http://127.0.0.1:" + std::to_string(relay->GetPort())).c_str());
    std::free(proxy);

    LogCapture log;
    const char* arguments[] = {"--ignore-config", "--quiet", "--vout=dummy", "--aout=adummy"};
    libvlc_instance_t* instance = libvlc_new(4, arguments);
    ASSERT_NE(instance, nullptr);
    libvlc_media_t* location = libvlc_media_new_location(instance, media.Url("/live/index.m3u8").c_str());
    libvlc_media_player_t* player = libvlc_media_player_new_from_media(location);
    libvlc_media_release(location);
    libvlc_media_player_play(player);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    const auto over = [&] {
        const libvlc_state_t state = libvlc_media_player_get_state(player);
        return state == libvlc_Error || state == libvlc_Ended;
    };
    while (!over() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The library ends a stream it could not open as often as it fails it.
    const libvlc_state_t state = libvlc_media_player_get_state(player);
    EXPECT_TRUE(state == libvlc_Error || state == libvlc_Ended) << state;
    libvlc_media_player_stop(player);
    libvlc_media_player_release(player);
    libvlc_release(instance);
    EXPECT_TRUE(media.Seen().empty());
    EXPECT_TRUE(log.Contains("W: StreamRelay: the media library asked for " + media.Url("/live/index.m3u8") +
                             " past the relay: refused"))
        << log.Text();
}

}  // namespace
}  // namespace mirel
