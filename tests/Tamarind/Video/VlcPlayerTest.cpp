#include "Core/CyclicTimer.h"
#include "Core/ServiceProvider.h"
#include "Core/Tick.h"
#include "Graphics/PictureChanges.h"
#include "Graphics/Texture.h"
#include "Periphery/Url.h"
#include "SceneGraph/BaseSGElement.h"
#include "TestSupport/HeadlessGL.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/LoopbackServer.h"
#include "TestSupport/MenuKit.h"
#include "TestSupport/RecordingRenderer.h"
#include "TestSupport/ScratchFolder.h"
#include "TestSupport/ToneFile.h"
#include "Video/StreamRelay.h"
#include "Video/VlcPlayer.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <mutex>
#include <netinet/in.h>
#include <optional>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>
#include <vlc/vlc.h>

// Sanitizer builds, as the program has it: the media library's C++ modules (its
// HLS reader) are built without the sanitizer and free with the other
// allocator's call; only they trip this check.
extern "C" const char* __asan_default_options() { return "alloc_dealloc_mismatch=0"; }

namespace mirel {
namespace {

using tm::IMediaPlayer;
using tm::IMediaPlayerListener;
using tm::shared_ptr;
using tm::VlcPlayer;

constexpr int32_t kWidth = 64;
constexpr int32_t kHeight = 48;

// Read by the player's stopwatch on the media library's event thread.
std::atomic<uint32_t> g_Now{1};
uint32_t TestTick() { return g_Now.load(); }

// A 64 x 48 YUV4MPEG2 clip of `frames` frames at 25 a second, a mid grey,
// of square pixels unless `aspect` names another pixel aspect ("4:3").
void WriteClip(const std::string& path, int frames, const std::string& aspect = "1:1") {
    std::ofstream out(path, std::ios::binary);
    out << "YUV4MPEG2 W" << kWidth << " H" << kHeight << " F25:1 Ip A" << aspect << " C420jpeg\n";
    const std::string luma(size_t(kWidth * kHeight), char(160));
    const std::string chroma(size_t(kWidth * kHeight / 4), char(128));
    for (int i = 0; i < frames; ++i) out << "FRAME\n" << luma << chroma << chroma;
}

// Four colour bars 16 pixels wide, red, yellow, blue and green, over 48 rows
// (or `rows`; from row `whiteFrom` on, when given, the rows are white), with a
// 440 Hz tone: 2 s of H.264 and AAC in MP4, as the stand-in makes its stream
// (ffmpeg from the bars written as a PPM picture). Empty when ffmpeg fails.
struct Bar {
    uint8_t r, g, b;
};
constexpr Bar kBars[] = {{255, 0, 0}, {255, 255, 0}, {0, 0, 255}, {0, 255, 0}};
constexpr Bar kWhite = {255, 255, 255};
std::string MakeBarsClip(const ScratchFolder& folder, int rows = kHeight, int whiteFrom = -1) {
    const std::string picture = folder.Path("bars.ppm");
    {
        std::ofstream out(picture, std::ios::binary);
        out << "P6\n" << kWidth << " " << rows << "\n255\n";
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const Bar& bar = whiteFrom >= 0 && y >= whiteFrom ? kWhite : kBars[x / 16];
                out << char(bar.r) << char(bar.g) << char(bar.b);
            }
    }
    const std::string clip = folder.Path("bars" + std::to_string(rows) + ".mp4");
    const std::string command = "ffmpeg -hide_banner -loglevel error -nostdin -y -loop 1 -framerate 25 -i '" + picture +
                                "' -f lavfi -i sine=frequency=440:sample_rate=48000 -t 2 -c:v libx264 -crf 12 "
                                "-pix_fmt yuv420p -c:a aac '" +
                                clip + "'";
    return std::system(command.c_str()) == 0 ? clip : std::string();
}

// A video-on-demand HLS stream of four segments of 1 s (64 x 48 H.264 in
// MPEG-TS, a key picture each), served by `server` as "/files/seg<i>.ts",
// and its playlist, "/files/held.m3u8" (the address returned), that names
// each segment by its absolute address: the library fetches all of them
// through the relay. Segment `held` is asked for with "hold=1000": its answer
// stops after 1000 bytes at the server's gate, a read that only the relay
// ends (its low-speed rule, or the playback's end). Empty when ffmpeg fails.
std::string ServeHeldHlsStream(const ScratchFolder& folder, LoopbackServer& server, int held) {
    const std::string command =
        "ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i testsrc=size=64x48:rate=25 -t 4 -c:v libx264 "
        "-g 25 -keyint_min 25 -sc_threshold 0 -pix_fmt yuv420p -f hls -hls_time 1 -hls_list_size 0 "
        "-hls_segment_filename '" +
        folder.Path("seg%d.ts") + "' '" + folder.Path("made.m3u8") + "'";
    if (std::system(command.c_str()) != 0) return std::string();
    std::string playlist = "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:1\n#EXT-X-MEDIA-SEQUENCE:0\n";
    for (int i = 0; i < 4; ++i) {
        const std::string name = "seg" + std::to_string(i) + ".ts";
        const std::string bytes = folder.Read(name);
        if (bytes.empty()) return std::string();
        server.PutFile(name, bytes);
        playlist += "#EXTINF:1.0,\n" + server.Url("/files/" + name + (i == held ? "?hold=1000" : "")) + "\n";
    }
    server.PutFile("held.m3u8", playlist + "#EXT-X-ENDLIST\n");
    return server.Url("/files/held.m3u8");
}

// Runs `call` and tells whether it returned while the server still held its
// answers. A call that waits for them would never return: after 30 s the
// watchdog lets them go, so that the test fails rather than hangs.
bool ReturnsWhileTheServerHolds(Gate& gate, const std::function<void()>& call) {
    std::mutex mutex;
    std::condition_variable returned;
    bool done = false;
    bool waited = false;
    std::thread watchdog([&] {
        std::unique_lock<std::mutex> lock(mutex);
        if (!returned.wait_for(lock, std::chrono::seconds(30), [&] { return done; })) {
            waited = true;
            gate.OpenAll();
        }
    });
    call();
    {
        std::lock_guard<std::mutex> lock(mutex);
        done = true;
    }
    returned.notify_all();
    watchdog.join();
    return !waited;
}

class Services : public tm::IServiceProvider {
public:
    void* GetService(const tm::TypeDesc* type) override {
        if (type == tm::TypeOf<tm::ITimerManager*>()) return static_cast<tm::ITimerManager*>(timers.get());
        if (type == tm::TypeOf<tm::Renderer*>()) return static_cast<tm::Renderer*>(renderer.get());
        return nullptr;
    }
    shared_ptr<tm::CyclicTimerManager> timers{new tm::CyclicTimerManager()};
    shared_ptr<tm::Renderer> renderer;
};

class Recorder : public IMediaPlayerListener {
public:
    void OnPlayerPrepared(int32_t type) override {
        Add("Prepared(" + std::to_string(type) + ")");
        if (player) seekingAtPrepared = player->IsSeeking();
        if (onPrepared) onPrepared();
    }
    void OnPlayerCompletion() override { Add("Completion"); }
    void OnPlayerSeekCompletion() override { Add("SeekCompletion"); }
    void OnPlayerError(ErrorType e, int32_t v) override { Add(Pair("Error", e, v)); }
    void OnPlayerInfo(InfoType i, int32_t v) override {
        if (recordInfo) Add(Pair("Info", i, v));
    }
    void OnPlayerVideoSize(int32_t width, int32_t height) override { Add(Pair("VideoSize", width, height)); }
    void OnPlayerPaused(bool resumed) override { Add(resumed ? "Paused(true)" : "Paused(false)"); }
    void OnPlayerStop() override { Add("Stop"); }

    size_t Count(const std::string& call) const { return size_t(std::count(calls.begin(), calls.end(), call)); }
    bool Has(const std::string& call) const { return Count(call) > 0; }

    std::vector<std::string> calls;
    IMediaPlayer* player = nullptr;
    bool seekingAtPrepared = false;
    bool recordInfo = false;  // the library's buffering reports come at its own pace
    std::function<void()> onPrepared;

private:
    static std::string Pair(const char* what, int a, int b) {
        return std::string(what) + "(" + std::to_string(a) + "," + std::to_string(b) + ")";
    }
    void Add(const std::string& call) { calls.push_back(call); }
};

class VlcPlayerFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        VlcPlayer::SetPluginFolder(MIREL_VLC_PLUGIN_DIR);
        // No sound card on the build machines.
        VlcPlayer::SetExtraInstanceArguments({"--aout=adummy"});
        // One instance for the whole run keeps the library's modules loaded,
        // so the leak check at exit still sees what they hold.
        static libvlc_instance_t* keeper = [] {
            setenv("VLC_PLUGIN_PATH", MIREL_VLC_PLUGIN_DIR, 1);
            const char* arguments[] = {"--ignore-config"};
            return libvlc_new(1, arguments);
        }();
        ASSERT_NE(keeper, nullptr);
    }

    void SetUp() override {
        app.resolution.LogicalSize = {kWidth, kHeight};
        clip = folder.Path("clip.y4m");
        WriteClip(clip, 50);
    }
    void TearDown() override {
        tm::SetTickSource(nullptr);
        // Every released playback has stopped: none is left to the next test.
        EXPECT_TRUE(VlcPlayer::WaitForStoppingPlaybacks(20000));
    }

    shared_ptr<VlcPlayer> MakePlayer() {
        shared_ptr<VlcPlayer> player(new VlcPlayer(&services));
        player->AddListener(tm::weak_ptr<IMediaPlayerListener>(&recorder));
        recorder.player = player.get();
        return player;
    }
    // `path`: a file of the machine, or an http address.
    void Play(VlcPlayer& player, const std::string& path, int32_t type, int32_t ms) {
        const std::string location = path.rfind("http://", 0) == 0 ? path : "file://" + path;
        player.SetSource(tm::MediaPlayerDataProvider::Create(tm::CStringA(location.c_str()), "", type));
        player.Start(ms);
    }
    // Runs the player's deliveries until `done` holds; false after 20 s.
    static bool PumpUntil(IMediaPlayer& player, const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            player.ProcessEvents();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    tm::MenuApplication app;
    Services services;
    ScratchFolder folder;
    std::string clip;
    Recorder recorder;
};

// The first bytes of the texture's level 0, read back.
std::vector<uint8_t> TexturePixels(tm::Texture2D& texture) {
    std::vector<uint8_t> pixels(size_t(texture.m_Width) * texture.m_Height * 4);
    texture.ReadPixels(0, pixels.data());
    return pixels;
}

bool AllZero(const std::vector<uint8_t>& bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0; });
}

TEST_F(VlcPlayerFixture, FactoryMakesTheLibraryPlayerWithItsArguments) {
    LogCapture log;
    shared_ptr<IMediaPlayer> player = tm::CreateMediaPlayer("vlc", &services);
    ASSERT_TRUE(player);
    EXPECT_EQ(player->GetPlayerName().Length(), 0);
    EXPECT_TRUE(static_cast<VlcPlayer*>(player.get())->HasInstance());
    for (const std::string& line : log.Lines()) EXPECT_NE(line.rfind("E: ", 0), 0u) << line;

    const std::vector<std::string> expected = {
        "--ignore-config", "--quiet", "--vout",        "vmem", "--vmem-width", "64", "--vmem-height", "48",
        "--vmem-pitch",    "256",     "--vmem-chroma", "RGBA", "--aout=adummy"};
    EXPECT_EQ(VlcPlayer::InstanceArguments(64, 48), expected);
    EXPECT_EQ(player->SelectStreamFormat("hls,orbtvcas"), (std::pair<tm::TDesC8, tm::TDesC8>("orbtvcas", "hls")));
    EXPECT_EQ(player->SelectStreamFormat("widevine"), (std::pair<tm::TDesC8, tm::TDesC8>("unsupported", "")));
    EXPECT_EQ(player->SelectStreamFormat("orbtvca"), (std::pair<tm::TDesC8, tm::TDesC8>("unsupported", "")));
}

// The surfaceless GLES2 run: picture, pause and resume, release.
TEST_F(VlcPlayerFixture, TypeTwoSourcePlaysIntoTheTextureAndPausesAndReleases) {
    HeadlessGL gl(16, 16);
    services.renderer = gl.renderer;
    shared_ptr<VlcPlayer> player = MakePlayer();
    Play(*player, clip, 2, 0);
    EXPECT_TRUE(recorder.calls.empty());  // nothing before the first delivery
    ASSERT_TRUE(PumpUntil(*player, [&] { return recorder.Has("Prepared(2)"); }));
    EXPECT_FALSE(recorder.seekingAtPrepared);  // Start(0) does not seek
    EXPECT_TRUE(player->IsPlaying());

    tm::Texture2D& texture = *player->GetVideoOutput()->GetTexture();
    ASSERT_EQ(texture.m_Width, uint32_t(kWidth));
    ASSERT_TRUE(PumpUntil(*player, [&] {
        shared_ptr<tm::Texture> value;
        return player->GetVideoOutput()->GetValue(value) && !AllZero(TexturePixels(texture));
    }));

    recorder.calls.clear();
    player->Resume();  // not paused: nothing
    player->Pause();
    player->Pause();
    EXPECT_FALSE(player->IsPlaying());
    player->Resume();
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"Paused(false)", "Paused(true)"}));

    recorder.calls.clear();
    player->ReleasePlayback();
    player->ReleasePlayback();
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"Stop"}));
    EXPECT_TRUE(AllZero(TexturePixels(texture)));
    EXPECT_EQ(player->GetDuration(), 0);
}

// Paused, the library would make its last picture anew every 80 ms: its video
// thread waits once it showed it again. A seek while paused shows the seek's
// picture at once, and the thread waits again; resuming moves the picture on;
// a release while it waits ends the playback (the fixture waits for its stop).
TEST_F(VlcPlayerFixture, APausedPlaybacksVideoThreadWaitsUntilItSeeksResumesOrEnds) {
    const std::string moving = folder.Path("moving.mp4");
    const std::string command =
        "ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i "
        "testsrc=size=64x48:rate=25 -t 4 -c:v libx264 -g 25 -pix_fmt yuv420p '" +
        moving + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << "ffmpeg could not make the clip";
    HeadlessGL gl(16, 16);
    services.renderer = gl.renderer;
    shared_ptr<VlcPlayer> player = MakePlayer();
    tm::VMemOutput& output = *player->GetVideoOutput();
    const auto shownPixels = [&] {
        shared_ptr<tm::Texture> value;
        output.GetValue(value);
        return TexturePixels(*output.GetTexture());
    };
    Play(*player, moving, 2, 0);
    ASSERT_TRUE(PumpUntil(*player, [&] { return recorder.Has("Prepared(2)") && !AllZero(shownPixels()); }));

    player->Pause();
    ASSERT_TRUE(PumpUntil(*player, [&] { return player->IsVideoThreadWaiting(); }));
    const std::vector<uint8_t> paused = shownPixels();
    const uint32_t revision = tm::GetPictureRevision();

    player->Seek(2500);
    EXPECT_FALSE(player->IsVideoThreadWaiting());
    ASSERT_TRUE(PumpUntil(*player, [&] { return shownPixels() != paused && player->IsVideoThreadWaiting(); }));
    EXPECT_NE(tm::GetPictureRevision(), revision);
    const std::vector<uint8_t> sought = shownPixels();

    player->Resume();
    EXPECT_FALSE(player->IsVideoThreadWaiting());
    std::vector<uint8_t> last = sought;
    int changes = 0;
    ASSERT_TRUE(PumpUntil(*player, [&] {
        const std::vector<uint8_t> now = shownPixels();
        if (now != last) ++changes;
        last = now;
        return changes >= 3;
    }));
    EXPECT_FALSE(player->IsVideoThreadWaiting());

    player->Pause();
    ASSERT_TRUE(PumpUntil(*player, [&] { return player->IsVideoThreadWaiting(); }));
    player->ReleasePlayback();
    EXPECT_FALSE(player->IsVideoThreadWaiting());
    EXPECT_TRUE(VlcPlayer::WaitForStoppingPlaybacks(20000));
}

TEST_F(VlcPlayerFixture, VideoOutputUploadsTheLibrarysFramesIntoTheTextureItAskedFor) {
    shared_ptr<RecordingRenderer> renderer(new RecordingRenderer());
    services.renderer = renderer;
    shared_ptr<VlcPlayer> player = MakePlayer();
    ASSERT_EQ(renderer->Textures().size(), 1u);
    const RecordingRenderer::TextureRecord& made = renderer->Textures()[0];
    EXPECT_EQ(made.Factory, "CreateTexture");
    EXPECT_EQ(made.Width, uint32_t(kWidth));
    EXPECT_EQ(made.Height, uint32_t(kHeight));
    EXPECT_EQ(made.Format, 2);

    struct Sink : tm::IMediaPlayerRenderContext {
        void SetVideoOutput(const shared_ptr<tm::VideoOutputSource>& source) override { output = source; }
        void ResetVideoOutput() override { output = nullptr; }
        shared_ptr<tm::VideoOutputSource> output;
    };
    shared_ptr<Sink> sink(new Sink());
    player->SetVideoSink(sink);
    ASSERT_TRUE(sink->output);

    Play(*player, clip, 2, 0);
    shared_ptr<RecordingTexture> texture = made.Lock();
    ASSERT_TRUE(texture);
    ASSERT_TRUE(PumpUntil(*player, [&] {
        shared_ptr<tm::Texture> value;
        return sink->output->GetValue(value) && value.get() == texture.get() && !AllZero(texture->m_Pixels);
    }));
    // A mid grey frame: every colour byte of the first pixel is lit alike.
    EXPECT_GT(texture->m_Pixels[0], 100);
    EXPECT_EQ(texture->m_Pixels[0], texture->m_Pixels[1]);
    EXPECT_EQ(texture->m_Pixels[1], texture->m_Pixels[2]);

    player->ReleasePlayback();
    EXPECT_TRUE(AllZero(texture->m_Pixels));
    player.reset();
    EXPECT_FALSE(sink->output);  // the dying player takes its output back
}

// The file's colours on the client's path: an H.264 clip, decoded into the
// buffers the format callback sized, uploaded into the texture of the video's
// size. The decoder offers its hardware surfaces first; they are declined
// without the library's search for a converter, and its reports of the
// declined output stay below the information level.
TEST_F(VlcPlayerFixture, TheTextureHoldsTheColoursOfTheFile) {
    const std::string bars = MakeBarsClip(folder);
    ASSERT_FALSE(bars.empty()) << "ffmpeg could not make the clip";
    HeadlessGL gl(16, 16);
    services.renderer = gl.renderer;
    shared_ptr<VlcPlayer> player = MakePlayer();
    LogCapture log;
    Play(*player, bars, 2, 0);
    tm::VMemOutput& output = *player->GetVideoOutput();
    ASSERT_TRUE(PumpUntil(*player, [&] {
        shared_ptr<tm::Texture> value;
        return output.GetValue(value) && !AllZero(TexturePixels(*output.GetTexture()));
    }));
    tm::Texture2D& texture = *output.GetTexture();
    ASSERT_EQ(texture.m_Width, uint32_t(kWidth));
    const std::vector<uint8_t> pixels = TexturePixels(texture);
    for (size_t i = 0; i < std::size(kBars); ++i) {
        const uint8_t* pixel = &pixels[(size_t(texture.m_Height / 2) * texture.m_Width + 8 + 16 * i) * 4];
        const Bar& bar = kBars[i];
        EXPECT_NEAR(pixel[0], bar.r, 24) << "bar " << i;
        EXPECT_NEAR(pixel[1], bar.g, 24) << "bar " << i;
        EXPECT_NEAR(pixel[2], bar.b, 24) << "bar " << i;
    }
    player->ReleasePlayback();
    for (const std::string& line : log.Lines()) {
        EXPECT_NE(line.rfind("I: VlcPlayer: media library", 0), 0u) << line;
        EXPECT_EQ(line.find("converter"), std::string::npos) << line;
    }
}

// The whole picture and its shape: a 64 x 36 H.264 stream comes in buffers
// of the decoder's padded size (64 x 66), which the library fills with the
// picture scaled to them, so the texture shows every row of the buffers: the
// clip's white rows from its row 27 (three quarters down) start three quarters
// down the texture, not below it. Its display size is told 64 x 36; a clip of
// 4:3 pixels is told 85 square pixels wide. The listeners and the video sink
// hear the size once a playback, and a sink set later hears it at once.
TEST_F(VlcPlayerFixture, TheWholePictureAndItsDisplaySizeAreTold) {
    const std::string bars = MakeBarsClip(folder, 36, 27);
    ASSERT_FALSE(bars.empty()) << "ffmpeg could not make the clip";
    HeadlessGL gl(16, 16);
    services.renderer = gl.renderer;
    struct Sink : tm::IMediaPlayerRenderContext {
        void SetVideoOutput(const shared_ptr<tm::VideoOutputSource>&) override {}
        void ResetVideoOutput() override {}
        void SetVideoSize(int32_t width, int32_t height) override {
            sizes.push_back(std::to_string(width) + "x" + std::to_string(height));
        }
        std::vector<std::string> sizes;
    };
    shared_ptr<Sink> sink(new Sink());
    shared_ptr<VlcPlayer> player = MakePlayer();
    player->SetVideoSink(sink);
    recorder.recordInfo = false;
    Play(*player, bars, 2, 0);
    tm::VMemOutput& output = *player->GetVideoOutput();
    ASSERT_TRUE(PumpUntil(*player, [&] {
        shared_ptr<tm::Texture> value;
        return output.GetValue(value) && !AllZero(TexturePixels(*output.GetTexture()));
    }));
    EXPECT_EQ(output.GetWidth(), kWidth);
    EXPECT_EQ(recorder.Count("VideoSize(64,36)"), 1u);
    EXPECT_EQ(sink->sizes, (std::vector<std::string>{"64x36"}));
    // Down the red bar (column 8): red, then white from three quarters of the height.
    const std::vector<uint8_t> pixels = TexturePixels(*output.GetTexture());
    const int32_t rows = output.GetHeight();
    int32_t firstWhite = -1;
    for (int32_t y = 0; y < rows && firstWhite < 0; ++y)
        if (pixels[(size_t(y) * kWidth + 8) * 4 + 1] > 200) firstWhite = y;  // green: white, not red
    EXPECT_NEAR(firstWhite, rows * 3 / 4, 1.5) << rows << " rows";
    EXPECT_NEAR(pixels[8 * 4 + 0], kBars[0].r, 24);
    EXPECT_NEAR(pixels[8 * 4 + 1], kBars[0].g, 24);
    EXPECT_NEAR(pixels[(size_t(rows - 1) * kWidth + 8) * 4 + 2], kWhite.b, 24);

    const std::string wide = folder.Path("wide.y4m");
    WriteClip(wide, 25, "4:3");
    recorder.calls.clear();
    Play(*player, wide, 2, 0);
    ASSERT_TRUE(PumpUntil(*player, [&] { return recorder.Has("VideoSize(85,48)"); }))
        << ::testing::PrintToString(recorder.calls);
    EXPECT_EQ(sink->sizes.back(), "85x48");
    shared_ptr<Sink> later(new Sink());
    player->SetVideoSink(later);
    EXPECT_EQ(later->sizes, (std::vector<std::string>{"85x48"}));
    player->ReleasePlayback();
}

// Sound only: the library decodes no picture, so none is uploaded while the
// sound plays to its end.
TEST_F(VlcPlayerFixture, ASoundOnlySourceDecodesNoPicture) {
    const std::string bars = MakeBarsClip(folder);
    ASSERT_FALSE(bars.empty()) << "ffmpeg could not make the clip";
    shared_ptr<RecordingRenderer> renderer(new RecordingRenderer());
    services.renderer = renderer;
    shared_ptr<VlcPlayer> player = MakePlayer();
    shared_ptr<RecordingTexture> texture = renderer->Textures()[0].Lock();
    recorder.recordInfo = true;
    Play(*player, bars, 1, 0);
    // Prepared at once, and buffering until the sound plays.
    ASSERT_GE(recorder.calls.size(), 2u);
    EXPECT_EQ(recorder.calls[0], "Info(0,0)");
    EXPECT_EQ(recorder.calls[1], "Prepared(1)");
    const size_t cleared = texture->m_Uploads.size();
    ASSERT_TRUE(PumpUntil(*player, [&] {
        shared_ptr<tm::Texture> value;
        player->GetVideoOutput()->GetValue(value);
        return recorder.Has("Completion");
    }));
    const auto at = [&](const std::string& call) {
        return std::find(recorder.calls.begin(), recorder.calls.end(), call) - recorder.calls.begin();
    };
    EXPECT_LT(at("Info(2,0)"), at("Completion")) << ::testing::PrintToString(recorder.calls);
    EXPECT_EQ(recorder.Count("Info(0,0)"), 1u) << ::testing::PrintToString(recorder.calls);
    EXPECT_EQ(texture->m_Uploads.size(), cleared);
    EXPECT_EQ(renderer->Textures().size(), 1u);  // no picture brought its size either
    EXPECT_TRUE(AllZero(texture->m_Pixels));
}

// The library's side of the output, as its video thread calls it: the format,
// then each picture locked, written, unlocked and shown.
struct LibrarySide {
    explicit LibrarySide(tm::VMemOutput& output) : opaque(&output) {}
    // The pitch and line count the output asks for.
    std::pair<unsigned, unsigned> Format(unsigned width, unsigned height) {
        char chroma[5] = "I420";
        unsigned pitches[3] = {}, lines[3] = {};
        EXPECT_EQ(tm::VMemOutput::Format(&opaque, chroma, &width, &height, pitches, lines), 1u);
        EXPECT_EQ(std::string(chroma), "RGBA");
        return {pitches[0], lines[0]};
    }
    // A picture of one byte value, shown.
    void* Show(uint8_t value, size_t bytes) {
        return Show([&](uint8_t* pixels) { std::memset(pixels, value, bytes); });
    }
    // A picture that `paint` writes, shown.
    void* Show(const std::function<void(uint8_t*)>& paint) {
        void* planes[1] = {};
        void* picture = tm::VMemOutput::Lock(opaque, planes);
        paint(static_cast<uint8_t*>(planes[0]));
        tm::VMemOutput::Unlock(opaque, picture, planes);
        tm::VMemOutput::Display(opaque, picture);
        return planes[0];
    }
    void* opaque;
};

// A shown picture asks for a drawn frame (from the library's thread) and
// reaches the texture once, straight from the buffer the library wrote; the
// same pixels shown again ask for neither.
TEST(VMemOutputTest, AShownPictureAsksForAFrameAndIsUploadedOnce) {
    shared_ptr<RecordingRenderer> renderer(new RecordingRenderer());
    tm::VMemOutput output(renderer.get(), 4, 4);
    shared_ptr<RecordingTexture> texture = renderer->Textures()[0].Lock();
    const size_t cleared = texture->m_Uploads.size();
    LibrarySide library(output);
    const uint32_t before = tm::GetPictureRevision();
    std::thread([&] { library.Show(0x40, 4 * 4 * 4); }).join();
    EXPECT_NE(tm::GetPictureRevision(), before);

    shared_ptr<tm::Texture> value;
    for (int draw = 0; draw < 3; ++draw) ASSERT_TRUE(output.GetValue(value));
    EXPECT_EQ(value.get(), texture.get());
    ASSERT_EQ(texture->m_Uploads.size(), cleared + 1);  // once, though drawn three times
    EXPECT_EQ(texture->m_Uploads.back().Kind, "UpdateRect");
    EXPECT_EQ(texture->m_Pixels[0], 0x40);

    library.Show(0x41, 4 * 4 * 4);
    library.Show(0x42, 4 * 4 * 4);  // two before a draw: the newer one is uploaded
    ASSERT_TRUE(output.GetValue(value));
    ASSERT_EQ(texture->m_Uploads.size(), cleared + 2);
    EXPECT_EQ(texture->m_Pixels[0], 0x42);

    // The same picture shown again (a paused film) asks for no frame and no upload.
    const uint32_t shown = tm::GetPictureRevision();
    library.Show(0x42, 4 * 4 * 4);
    library.Show(0x42, 4 * 4 * 4);
    EXPECT_EQ(tm::GetPictureRevision(), shown);
    ASSERT_TRUE(output.GetValue(value));
    ASSERT_EQ(texture->m_Uploads.size(), cleared + 2);
    library.Show([](uint8_t* pixels) {
        std::memset(pixels, 0x42, 4 * 4 * 4);
        pixels[4 * 4 * 4 - 1] = 0x44;  // its last byte alone differs
    });
    EXPECT_NE(tm::GetPictureRevision(), shown);
    ASSERT_TRUE(output.GetValue(value));
    ASSERT_EQ(texture->m_Uploads.size(), cleared + 3);
    EXPECT_EQ(texture->m_Pixels[4 * 4 * 4 - 1], 0x44);

    // A shown picture cleared away is not uploaded after the black.
    library.Show(0x43, 4 * 4 * 4);
    output.Clear();
    ASSERT_TRUE(output.GetValue(value));
    EXPECT_EQ(texture->m_Pixels[0], 0);
}

// The library fills its buffers with the picture scaled to them (a 640x360
// stream comes in 386 rows, all of them picture): a picture of a format shows
// once the format is described, whole, in a texture of the buffers' size.
TEST(VMemOutputTest, ThePictureShowsWholeOnceItsFormatIsDescribed) {
    shared_ptr<RecordingRenderer> renderer(new RecordingRenderer());
    tm::VMemOutput output(renderer.get(), 64, 48);
    LibrarySide library(output);
    uint32_t format = 0;
    int32_t width = 0, height = 0;
    EXPECT_FALSE(output.UndescribedFormat(format, width, height));  // the output's own size is whole

    // 16 x 10 buffers: rows 0x7f, the last two 0xee (the picture's foot, shown too).
    EXPECT_EQ(library.Format(16, 10), std::make_pair(64u, 10u));  // rows of 16 x 4 bytes
    const auto paint = [](uint8_t* pixels) {
        for (int32_t y = 0; y < 10; ++y) std::memset(pixels + size_t(y) * 16 * 4, y < 8 ? 0x7f : 0xee, 16 * 4);
    };
    library.Show(paint);
    shared_ptr<tm::Texture> value;
    ASSERT_TRUE(output.GetValue(value));
    EXPECT_EQ(renderer->Textures().size(), 1u);  // not described: not shown
    ASSERT_TRUE(output.UndescribedFormat(format, width, height));
    EXPECT_EQ(std::make_pair(width, height), std::make_pair(16, 10));
    output.DescribeFormat(format - 1);  // an older format's: ignored
    ASSERT_TRUE(output.UndescribedFormat(format, width, height));
    const uint32_t before = tm::GetPictureRevision();
    output.DescribeFormat(format);
    EXPECT_NE(tm::GetPictureRevision(), before);  // the waiting picture asks for a draw
    EXPECT_FALSE(output.UndescribedFormat(format, width, height));
    ASSERT_TRUE(output.GetValue(value));
    ASSERT_EQ(renderer->Textures().size(), 2u);
    const RecordingRenderer::TextureRecord& made = renderer->Textures()[1];
    EXPECT_EQ(std::make_pair(made.Width, made.Height), std::make_pair(16u, 10u));
    EXPECT_EQ(made.Format, 2);
    EXPECT_EQ(value.get(), made.Lock().get());
    EXPECT_EQ(std::make_pair(output.GetWidth(), output.GetHeight()), std::make_pair(16, 10));
    const std::vector<uint8_t>& shown = made.Lock()->m_Pixels;
    ASSERT_EQ(shown.size(), size_t(16 * 10 * 4));
    EXPECT_TRUE(std::all_of(shown.begin(), shown.begin() + 16 * 8 * 4, [](uint8_t b) { return b == 0x7f; }));
    EXPECT_TRUE(std::all_of(shown.begin() + 16 * 8 * 4, shown.end(), [](uint8_t b) { return b == 0xee; }));

    // A size past the cap is refused (nothing is shown).
    char chroma[5] = "I420";
    unsigned wide = 9000, rows = 8, pitches[3] = {}, lines[3] = {};
    LogCapture log;
    void* opaque = &output;
    EXPECT_EQ(tm::VMemOutput::Format(&opaque, chroma, &wide, &rows, pitches, lines), 0u);
    EXPECT_TRUE(log.Contains("W: VlcPlayer: a video of 9000 x 8 is not shown"));
}

// Cleared as a playback ends (Home while a channel loads): a format that
// playback set up no longer waits for its track's description, which would
// otherwise come from the next playback's track, or after its tries as "no
// video track describes the pictures" with the ended one's buffer size.
TEST(VMemOutputTest, AnEndedPlaybacksFormatWaitsForNoDescription) {
    tm::VMemOutput output(nullptr, 64, 48);
    LibrarySide library(output);
    uint32_t format = 0;
    int32_t width = 0, height = 0;
    library.Format(640, 386);
    ASSERT_TRUE(output.UndescribedFormat(format, width, height));
    output.Clear();
    EXPECT_FALSE(output.UndescribedFormat(format, width, height));
    // The next playback's format waits as the first did.
    library.Format(640, 368);
    ASSERT_TRUE(output.UndescribedFormat(format, width, height));
    EXPECT_EQ(std::make_pair(width, height), std::make_pair(640, 368));
}

// A decoder's hardware surface cannot be read from memory: declined at once,
// until the library offers a picture format.
TEST(VMemOutputTest, AHardwareSurfaceIsDeclined) {
    tm::VMemOutput output(nullptr, 4, 4);
    void* opaque = &output;
    LogCapture log;
    for (const char* surface : {"VAOP", "VDV0", "DX11"}) {
        char chroma[5] = {};
        std::memcpy(chroma, surface, 4);
        unsigned width = 640, height = 368, pitches[3] = {}, lines[3] = {};
        EXPECT_EQ(tm::VMemOutput::Format(&opaque, chroma, &width, &height, pitches, lines), 0u) << surface;
        EXPECT_TRUE(output.DeclinedSurface()) << surface;
    }
    EXPECT_EQ(log.Lines().size(), 0u) << log.Text();
    LibrarySide library(output);
    EXPECT_EQ(library.Format(640, 386), std::make_pair(2560u, 386u));
    EXPECT_FALSE(output.DeclinedSurface());
}

// The library never writes into the picture waiting for its upload: each
// lock hands out another buffer than the last one shown.
TEST(VMemOutputTest, TheLibraryNeverWritesTheShownPicture) {
    tm::VMemOutput output(nullptr, 4, 4);
    LibrarySide library(output);
    void* last = nullptr;
    for (int i = 0; i < 6; ++i) {
        void* buffer = library.Show(uint8_t(i), 64);
        EXPECT_NE(buffer, last) << i;
        last = buffer;
    }
}

TEST_F(VlcPlayerFixture, TypeOneSourceIsPreparedBeforeStartReturnsAndListenersHearOnce) {
    shared_ptr<VlcPlayer> player = MakePlayer();
    player->AddListener(tm::weak_ptr<IMediaPlayerListener>(&recorder));  // twice: heard once
    LogCapture log;
    Play(*player, clip, 1, 0);
    EXPECT_TRUE(log.Contains("I: VlcPlayer::Start with msec:0"));
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"Prepared(1)"}));
    EXPECT_TRUE(player->IsPlaying());
    player->Pause();  // from playing
    EXPECT_EQ(recorder.Count("Paused(false)"), 1u);
}

TEST_F(VlcPlayerFixture, StartPositionSeeksOnlyWithinTheLengthAndTheEndQueuesCompletion) {
    shared_ptr<VlcPlayer> player = MakePlayer();
    Play(*player, clip, 2, 1000);
    ASSERT_TRUE(PumpUntil(*player, [&] { return recorder.Has("Prepared(2)"); }));
    ASSERT_TRUE(PumpUntil(*player, [&] { return recorder.Has("Completion"); }));
    // The start seek was under way at Prepared, unless the library's buffering
    // had already closed it with a completion.
    EXPECT_TRUE(recorder.seekingAtPrepared || recorder.Has("SeekCompletion"));

    recorder.calls.clear();
    Play(*player, clip, 2, 5000);  // beyond the 2 s clip: played from the start
    ASSERT_TRUE(PumpUntil(*player, [&] { return recorder.Has("Prepared(2)"); }));
    EXPECT_FALSE(recorder.seekingAtPrepared);
    EXPECT_EQ(recorder.calls.front(), "Stop");  // the restart ended the finished playback first

    // Seeking beyond the length sends nothing but starts the seek stopwatch.
    ASSERT_TRUE(PumpUntil(*player, [&] { return player->GetDuration() > 0; }));
    EXPECT_EQ(player->GetDuration(), 2000);
    player->Seek(60000);
    EXPECT_FALSE(player->IsSeeking());
    EXPECT_EQ(player->GetTimedEventsManager()->GetEvent(0)->running, 1);
    // A seek within the length is taken: the library's end of buffering may
    // close it before this thread looks, with a completion.
    recorder.calls.clear();
    player->Seek(500);
    const bool seeking = player->IsSeeking();
    EXPECT_TRUE(seeking || PumpUntil(*player, [&] { return recorder.Has("SeekCompletion"); }));
}

TEST_F(VlcPlayerFixture, SameSourceAgainKeepsPlaybackAndAListenerMayRestartFromACallback) {
    shared_ptr<VlcPlayer> player = MakePlayer();
    int restarts = 0;
    recorder.onPrepared = [&] {
        if (restarts++ == 0) player->Start(0);
    };
    Play(*player, clip, 1, 0);
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"Prepared(1)", "Stop", "Prepared(1)"}));

    recorder.calls.clear();
    player->SetSource(player->GetSource());
    EXPECT_TRUE(recorder.calls.empty());
    EXPECT_TRUE(player->IsPlaying());
    player->SetSource(tm::MediaPlayerDataProvider::Create("file:///other", "", 1));
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"Stop"}));
}

TEST_F(VlcPlayerFixture, StartTimeOutStopsThenReportsTheError) {
    // A server that takes the connection and never answers: no picture comes.
    const int server = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(server, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(server, 4), 0);
    socklen_t length = sizeof address;
    getsockname(server, reinterpret_cast<sockaddr*>(&address), &length);

    tm::SetTickSource(&TestTick);
    shared_ptr<VlcPlayer> player = MakePlayer();
    const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/stall.y4m";
    player->SetSource(tm::MediaPlayerDataProvider::Create(tm::CStringA(url.c_str()), "", 2));
    player->Start(0);
    g_Now += 59999;
    services.timers->Tick();
    EXPECT_TRUE(recorder.calls.empty());
    g_Now += 1;
    services.timers->Tick();
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"Stop", "Error(1,0)"}));
    EXPECT_FALSE(player->IsPlaying());
    player.reset();
    close(server);
}

// The library reaches an http stream through the relay: the clip served over
// http plays; served behind a redirect to the same file on this machine it
// never plays, and the player reports the failure.
TEST_F(VlcPlayerFixture, AnHttpStreamPlaysButNotBehindARedirectToALocalFile) {
    LoopbackServer server;
    {
        std::ifstream in(clip, std::ios::binary);
        server.PutFile("clip.y4m", std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
    }
    shared_ptr<VlcPlayer> player = MakePlayer();
    const auto play = [&](const std::string& url) {
        recorder.calls.clear();
        player->SetSource(tm::MediaPlayerDataProvider::Create(tm::CStringA(url.c_str()), "", 2));
        player->Start(0);
    };
    play(server.Url("/files/clip.y4m"));
    EXPECT_TRUE(PumpUntil(*player, [&] { return recorder.Has("Prepared(2)"); }));
    player->ReleasePlayback();

    LogCapture log;
    const tm::CStringA file = tm::Escape(tm::TDesC8(("file://" + clip).c_str()));
    play(server.Url("/moved?to=" + std::string(file.Ptr(), size_t(file.Length()))));
    EXPECT_TRUE(PumpUntil(*player, [&] { return recorder.Has("Error(1,0)"); }));
    EXPECT_FALSE(recorder.Has("Prepared(2)"));
    EXPECT_FALSE(player->IsPlaying());
    EXPECT_TRUE(log.Contains("W: StreamRelay: " + server.Url("/moved") +
                             " redirected to a non-http address (file:): the stream is not played"))
        << log.Text();
}

// The library's messages and the audio fallback: nothing reaches the terminal.
TEST_F(VlcPlayerFixture, WithoutASoundDeviceTheSoundGoesSilentAndTheLibraryTellsOnlyTheLog) {
    if (VlcPlayer::HasSoundOutput()) GTEST_SKIP() << "this machine has a sound device";
    VlcPlayer::SetExtraInstanceArguments({});
    const std::string tone = folder.Path("tone.wav");
    WriteToneWav(tone, 22050, 440.0, 2.0, 8000.0);
    LogCapture log;
    ::testing::internal::CaptureStderr();
    {
        shared_ptr<VlcPlayer> player = MakePlayer();
        Play(*player, tone, 1, 0);
        EXPECT_TRUE(PumpUntil(*player, [&] { return player->GetPosition() > 300; }));
        shared_ptr<VlcPlayer> broken = MakePlayer();
        Play(*broken, folder.Path("missing.y4m"), 1, 0);
        EXPECT_TRUE(PumpUntil(*broken, [&] { return recorder.Has("Error(1,0)"); }));
    }
    const std::string terminal = ::testing::internal::GetCapturedStderr();
    VlcPlayer::SetExtraInstanceArguments({"--aout=adummy"});
    EXPECT_EQ(terminal, "");
    const std::vector<std::string> lines = log.Lines();
    EXPECT_EQ(
        std::count(lines.begin(), lines.end(), "W: VlcPlayer: no sound device, the sound goes to a silent output"), 1)
        << log.Text();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
        return line.rfind("I: VlcPlayer: media library ", 0) == 0;
    })) << log.Text();
    for (const std::string& line : lines) EXPECT_NE(line.rfind("E: ", 0), 0u) << line;
}

// A damaged stream: the decoders complain ("[h264 @ 0x...] ..."), never on the
// terminal. The bars clip as a transport stream, every 97th byte past its
// first 2000 flipped (the packets' sync bytes kept).
TEST_F(VlcPlayerFixture, ADamagedStreamKeepsTheDecodersMessagesOffTheTerminal) {
    const std::string bars = MakeBarsClip(folder);
    ASSERT_FALSE(bars.empty());
    const std::string stream = folder.Path("damaged.ts");
    ASSERT_EQ(std::system(("ffmpeg -hide_banner -loglevel error -nostdin -y -i '" + bars + "' -c copy -f mpegts '" +
                           stream + "'")
                              .c_str()),
              0);
    std::string bytes;
    {
        std::ifstream in(stream, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    for (size_t i = 2000; i < bytes.size(); i += 97)
        if (i % 188 != 0) bytes[i] = char(bytes[i] ^ 0x5a);
    std::ofstream(stream, std::ios::binary) << bytes;

    ::testing::internal::CaptureStderr();
    {
        shared_ptr<VlcPlayer> player = MakePlayer();
        Play(*player, stream, 2, 0);
        EXPECT_TRUE(PumpUntil(*player, [&] { return recorder.Has("Completion") || recorder.Has("Error(1,0)"); }));
    }
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

// Sets an environment variable for its lifetime; null unsets it.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const char* value) : m_Name(name) {
        if (const char* old = ::getenv(name)) m_Old = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedVariable() {
        if (m_Old)
            ::setenv(m_Name, m_Old->c_str(), 1);
        else
            ::unsetenv(m_Name);
    }

private:
    const char* m_Name;
    std::optional<std::string> m_Old;
};

void MakeSocket(const std::string& path) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << path;
    close(fd);
}

TEST(VlcPlayerSoundTest, ASoundServerSocketOrAnAlsaPlaybackDeviceCounts) {
    struct Case {
        const char* what;
        std::vector<std::string> devices;  // files in the device folder
        const char* socket;                // made under the runtime folder
        const char* file;                  // a plain file under the runtime folder
        bool pulseServer;
        bool expected;
    };
    const Case cases[] = {
        {"nothing", {}, nullptr, nullptr, false, false},
        {"control and capture only", {"controlC0", "pcmC0D0c", "timer"}, nullptr, nullptr, false, false},
        {"a playback device", {"controlC0", "pcmC0D0c", "pcmC0D3p"}, nullptr, nullptr, false, true},
        {"the pulse socket", {}, "pulse/native", nullptr, false, true},
        {"the pipewire socket", {}, "pipewire-0", nullptr, false, true},
        {"a plain file where the socket belongs", {}, nullptr, "pulse/native", false, false},
        {"a named pulse server", {}, nullptr, nullptr, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchFolder devices;
        ScratchFolder runtime;
        for (const std::string& name : c.devices) devices.Write(name, "");
        if (c.socket) MakeSocket(runtime.Path(c.socket));
        if (c.file) runtime.Write(c.file, "");
        ScopedVariable pulse("PULSE_SERVER", c.pulseServer ? "unix:/nowhere" : nullptr);
        ScopedVariable folder("XDG_RUNTIME_DIR", runtime.Root().c_str());
        EXPECT_EQ(VlcPlayer::HasSoundOutput(devices.Root()), c.expected);
    }
    ScopedVariable pulse("PULSE_SERVER", nullptr);
    ScopedVariable folder("XDG_RUNTIME_DIR", nullptr);
    EXPECT_FALSE(VlcPlayer::HasSoundOutput("/nonexistent-device-folder"));
}

// Lets the test set the seeking flag without a seek of the library.
class ProbePlayer : public VlcPlayer {
public:
    using VlcPlayer::VlcPlayer;
    void SetSeeking() { m_Seeking = 1; }
    void SetLoading() { m_State = Loading; }
};

TEST_F(VlcPlayerFixture, EventCallbackQueuesBufferingSeekEndAndErrors) {
    shared_ptr<ProbePlayer> player(new ProbePlayer(&services));
    player->AddListener(tm::weak_ptr<IMediaPlayerListener>(&recorder));
    recorder.recordInfo = true;
    auto send = [&](int type, float cache = 0.0f) {
        libvlc_event_t event{};
        event.type = type;
        event.u.media_player_buffering.new_cache = cache;
        VlcPlayer::OnLibraryEvent(&event, player.get());
    };
    send(libvlc_MediaPlayerBuffering, 0.0f);
    send(libvlc_MediaPlayerBuffering, 0.0f);
    send(libvlc_MediaPlayerBuffering, 50.0f);
    EXPECT_TRUE(recorder.calls.empty());  // queued until ProcessEvents
    player->ProcessEvents();
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"Info(0,0)"}));
    EXPECT_EQ(player->GetTimedEventsManager()->GetEvent(1)->running, 1);

    recorder.calls.clear();
    player->SetSeeking();
    send(libvlc_MediaPlayerBuffering, 100.0f);
    send(libvlc_MediaPlayerEndReached);
    send(libvlc_MediaPlayerEncounteredError);
    send(libvlc_MediaPlayerPlaying);  // not acted on
    player->ProcessEvents();
    EXPECT_EQ(recorder.calls,
              (std::vector<std::string>{"Info(1,0)", "Info(2,0)", "SeekCompletion", "Completion", "Error(1,0)"}));
    EXPECT_FALSE(player->IsSeeking());
    EXPECT_EQ(player->GetTimedEventsManager()->GetEvent(1)->running, 0);
}

// A playback stopped, or started anew, before its events were delivered: what
// it queued reaches no listener afterwards (the player's Back just as the
// library had set up the picture: its buffering came to a stopped listener).
TEST_F(VlcPlayerFixture, AStoppedPlaybacksQueuedEventsAreDropped) {
    // The library set up the picture's format, after it queued its start's buffering.
    const auto queuedUndelivered = [](VlcPlayer& player) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!player.GetVideoOutput()->TookFormat() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return player.GetVideoOutput()->TookFormat();
    };
    recorder.recordInfo = true;
    shared_ptr<VlcPlayer> player = MakePlayer();
    Play(*player, clip, 2, 0);
    ASSERT_TRUE(queuedUndelivered(*player));
    player->Stop();
    player->ProcessEvents();
    EXPECT_EQ(recorder.calls, std::vector<std::string>{"Stop"});

    // A new source and start: the old playback's events are not taken for the new one's.
    recorder.calls.clear();
    Play(*player, clip, 2, 0);
    ASSERT_TRUE(queuedUndelivered(*player));
    Play(*player, clip, 2, 0);
    ASSERT_TRUE(PumpUntil(*player, [&] { return recorder.Has("Prepared(2)"); }));
    player->ProcessEvents();
    EXPECT_EQ(recorder.Count("Prepared(2)"), 1u);
    EXPECT_EQ(recorder.calls.front(), "Stop");
}

// A listener that stops the player from a callback ends the delivery of that
// playback's events.
TEST_F(VlcPlayerFixture, AListenerThatStopsThePlayerHearsNoMoreOfItsPlayback) {
    shared_ptr<ProbePlayer> player(new ProbePlayer(&services));
    player->AddListener(tm::weak_ptr<IMediaPlayerListener>(&recorder));
    recorder.onPrepared = [&] { player->Stop(); };
    player->SetLoading();
    libvlc_event_t event{};
    event.type = libvlc_MediaPlayerPositionChanged;  // playing: Prepared
    VlcPlayer::OnLibraryEvent(&event, player.get());
    event.type = libvlc_MediaPlayerEndReached;
    VlcPlayer::OnLibraryEvent(&event, player.get());
    player->ProcessEvents();
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"Prepared(0)", "Stop"}));
}

// A stream with pictures plays (IsPlaying, Prepared) from its first picture
// that can show, not from the library's first position, which comes a few
// pictures later: what the screen shows from Prepared on starts with that
// picture. A picture whose format is not described yet cannot show. A stream
// without a picture format plays from its first position.
TEST_F(VlcPlayerFixture, AStreamPlaysFromItsFirstPictureThatCanShow) {
    shared_ptr<ProbePlayer> player(new ProbePlayer(&services));
    player->AddListener(tm::weak_ptr<IMediaPlayerListener>(&recorder));
    const auto position = [&] {
        libvlc_event_t event{};
        event.type = libvlc_MediaPlayerPositionChanged;
        VlcPlayer::OnLibraryEvent(&event, player.get());
    };
    player->SetLoading();
    LibrarySide library(*player->GetVideoOutput());
    library.Format(16, 10);
    position();
    player->ProcessEvents();
    EXPECT_FALSE(player->IsPlaying());
    EXPECT_TRUE(recorder.calls.empty());
    library.Show(0x40, 16 * 10 * 4);
    // No track describes the format (no library media here): it shows whole
    // after the output's tries, and the stream plays from then.
    int32_t ticks = 0;
    while (!player->IsPlaying() && ticks < 100) {
        EXPECT_TRUE(recorder.calls.empty()) << ticks;
        player->ProcessEvents();
        ++ticks;
    }
    EXPECT_GT(ticks, 1);
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"VideoSize(16,10)", "Prepared(0)"}));
    EXPECT_TRUE(player->GetVideoOutput()->HasPicture());

    player->Stop();
    recorder.calls.clear();
    player->SetLoading();
    position();
    player->ProcessEvents();
    EXPECT_TRUE(player->IsPlaying());
    EXPECT_EQ(recorder.calls, std::vector<std::string>{"Prepared(0)"});
    player->Stop();
}

// A stream whose segment never comes whole: the library's own stop would wait
// for that read for good. Stop returns while the server still holds it (the
// library stops the playback on a thread of its own), and the stop ends then
// too: the read's connection is the relay's, which closes it with the
// playback. The next playback plays on a fresh media player, its pictures
// alone in the texture, and the player destroyed while the server holds
// another read neither waits nor leaves a stop behind.
TEST_F(VlcPlayerFixture, AStopWhileTheServerHoldsTheStreamHoldsNeitherTheCallerNorTheNextPlayback) {
    LoopbackServer server;
    tm::shared_ptr<tm::StreamRelay> relay = tm::StreamRelay::Acquire();  // the player's
    ASSERT_TRUE(relay);
    const std::string held = ServeHeldHlsStream(folder, server, 2);
    ASSERT_FALSE(held.empty()) << "ffmpeg could not make the stream";
    shared_ptr<RecordingRenderer> renderer(new RecordingRenderer());
    services.renderer = renderer;
    shared_ptr<VlcPlayer> player = MakePlayer();
    Gate& gate = server.GetGate();

    Play(*player, held, 2, 0);
    ASSERT_TRUE(gate.WaitArrivals(1));  // the library reads segment 2, which never ends
    ASSERT_TRUE(PumpUntil(*player, [&] { return recorder.Has("Prepared(2)"); }));
    recorder.calls.clear();
    EXPECT_TRUE(ReturnsWhileTheServerHolds(gate, [&] { player->Stop(); }));
    EXPECT_EQ(recorder.calls, std::vector<std::string>{"Stop"});
    EXPECT_TRUE(WaitUntil([&] { return relay->GetConnectionCount() == 0; }, std::chrono::seconds(5)));
    // Before the relay's low-speed rule (20 s from the hold) would end the read.
    EXPECT_TRUE(VlcPlayer::WaitForStoppingPlaybacks(15000));

    // The grey clip plays meanwhile; each picture drawn is the clip's, never
    // one of the stuck playback's test pattern.
    Play(*player, clip, 2, 0);
    tm::VMemOutput& output = *player->GetVideoOutput();
    const auto grey = [&] {
        shared_ptr<tm::Texture> value;
        if (!output.GetValue(value)) return false;
        const std::vector<uint8_t>& pixels = static_cast<RecordingTexture&>(*value).m_Pixels;
        for (size_t i = 0; i + 3 < pixels.size(); i += 4)
            if (pixels[i] < 100 || pixels[i] != pixels[i + 1] || pixels[i + 1] != pixels[i + 2]) return false;
        return !pixels.empty();
    };
    ASSERT_TRUE(PumpUntil(*player, [&] { return recorder.Has("Prepared(2)") && grey(); }));
    for (int draw = 0; draw < 20; ++draw) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_TRUE(grey()) << "draw " << draw;
    }

    Play(*player, held, 2, 0);
    ASSERT_TRUE(gate.WaitArrivals(2));
    EXPECT_TRUE(ReturnsWhileTheServerHolds(gate, [&] { player.reset(); }));
    EXPECT_TRUE(WaitUntil([&] { return relay->GetConnectionCount() == 0; }, std::chrono::seconds(5)));
    EXPECT_TRUE(VlcPlayer::WaitForStoppingPlaybacks(15000));
    gate.OpenAll();
}

// A stream that stalls once it plays: its time stands still, which the stall
// rule takes for a stream that cannot be played a waiting time later.
TEST_F(VlcPlayerFixture, AStreamWhoseSegmentStallsIsStoppedAWaitingTimeLater) {
    LoopbackServer server;
    const std::string held = ServeHeldHlsStream(folder, server, 2);
    ASSERT_FALSE(held.empty()) << "ffmpeg could not make the stream";
    tm::SetTickSource(&TestTick);
    shared_ptr<VlcPlayer> player = MakePlayer();
    Play(*player, held, 2, 0);
    ASSERT_TRUE(PumpUntil(*player, [&] { return recorder.Has("Prepared(2)"); }));
    ASSERT_TRUE(server.GetGate().WaitArrivals(1));
    // The two segments before the held one play out (the tick stands still
    // meanwhile); then the playback's position moves no more. A busy machine
    // may still show a late picture while the clock moves: its time restarts
    // the rule, so the waiting time is counted again from there.
    const auto playedOut = [&] {
        int32_t position = -1;
        int32_t still = 0;
        return PumpUntil(*player, [&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            const int32_t now = player->GetPosition();
            still = now == position ? still + 1 : 0;
            position = now;
            return still == 8;
        });
    };
    bool stopped = false;
    for (int round = 0; round < 5 && !stopped; ++round) {
        ASSERT_TRUE(playedOut());
        const int32_t position = player->GetPosition();
        player->ProcessEvents();
        recorder.calls.clear();
        g_Now += VlcPlayer::kWaitingTimeMs - 1;
        services.timers->Tick();
        player->ProcessEvents();
        EXPECT_TRUE(recorder.calls.empty()) << ::testing::PrintToString(recorder.calls);
        g_Now += 1;
        services.timers->Tick();
        stopped = !recorder.calls.empty();
        if (!stopped) ASSERT_NE(player->GetPosition(), position) << "no stop, and no picture came meanwhile";
    }
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"Stop", "Error(1,0)"}));
    EXPECT_FALSE(player->IsPlaying());
    server.GetGate().OpenAll();
}

// The stall rule on the event path: the library's time told again is no
// progress, a new time is; a pause does not count; a sound-only source, which
// has no picture, has no such rule.
TEST_F(VlcPlayerFixture, TheStallRuleWaitsAWaitingTimeForANewTime) {
    tm::SetTickSource(&TestTick);
    shared_ptr<ProbePlayer> player(new ProbePlayer(&services));
    player->AddListener(tm::weak_ptr<IMediaPlayerListener>(&recorder));
    const auto tell = [&](int type, int64_t time = 0) {
        libvlc_event_t event{};
        event.type = type;
        event.u.media_player_time_changed.new_time = time;
        VlcPlayer::OnLibraryEvent(&event, player.get());
    };
    const auto play = [&](int32_t type) {
        player->SetSource(tm::MediaPlayerDataProvider::Create("file:///stream", "", type));
        player->SetLoading();
        tell(libvlc_MediaPlayerPositionChanged);
        player->ProcessEvents();
        recorder.calls.clear();
    };
    const auto wait = [&](uint32_t ms) {
        g_Now += ms;
        services.timers->Tick();
    };
    constexpr uint32_t kWait = VlcPlayer::kWaitingTimeMs;
    const std::vector<std::string> stopped = {"Stop", "Error(1,0)"};

    play(2);
    wait(kWait / 2);
    tell(libvlc_MediaPlayerTimeChanged, 400);  // half way: the time moves on
    wait(kWait / 2);
    tell(libvlc_MediaPlayerTimeChanged, 400);  // told again, not moved
    wait(kWait / 2 - 1);
    EXPECT_TRUE(recorder.calls.empty()) << ::testing::PrintToString(recorder.calls);
    wait(1);
    EXPECT_EQ(recorder.calls, stopped);

    play(2);
    player->Pause();
    wait(3 * kWait);
    wait(3 * kWait);
    player->Resume();
    wait(kWait - 1);
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"Paused(false)", "Paused(true)"}));
    wait(1);
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"Paused(false)", "Paused(true)", "Stop", "Error(1,0)"}));

    play(1);
    for (int i = 0; i < 4; ++i) wait(kWait);
    EXPECT_TRUE(recorder.calls.empty()) << ::testing::PrintToString(recorder.calls);
    EXPECT_TRUE(player->IsPlaying());
}

// A playing stream whose time stands still for a notice time is buffering,
// told once, until its time moves again (then again a notice time later);
// the library's own buffering meanwhile is told by the library alone; paused,
// nothing is told; sound only is told too, and never stopped.
TEST_F(VlcPlayerFixture, AStreamWhoseTimeStandsStillIsBufferingUntilItMovesAgain) {
    tm::SetTickSource(&TestTick);
    shared_ptr<ProbePlayer> player(new ProbePlayer(&services));
    player->AddListener(tm::weak_ptr<IMediaPlayerListener>(&recorder));
    recorder.recordInfo = true;
    const auto tell = [&](int type, int64_t time = 0, float cache = 0.0f) {
        libvlc_event_t event{};
        event.type = type;
        if (type == libvlc_MediaPlayerBuffering)
            event.u.media_player_buffering.new_cache = cache;
        else
            event.u.media_player_time_changed.new_time = time;
        VlcPlayer::OnLibraryEvent(&event, player.get());
        player->ProcessEvents();
    };
    const auto play = [&](int32_t type) {
        player->SetSource(tm::MediaPlayerDataProvider::Create("file:///stream", "", type));
        player->SetLoading();
        tell(libvlc_MediaPlayerPositionChanged);
        recorder.calls.clear();
    };
    const auto wait = [&](uint32_t ms) {
        g_Now += ms;
        services.timers->Tick();
        player->ProcessEvents();
    };
    const auto heard = [&] {
        std::vector<std::string> calls;
        calls.swap(recorder.calls);
        return calls;
    };
    using Calls = std::vector<std::string>;
    const Calls none, started = {"Info(0,0)"}, over = {"Info(1,0)", "Info(2,0)"};
    constexpr uint32_t kNotice = VlcPlayer::kStallNoticeMs;

    LogCapture log;
    play(2);
    tell(libvlc_MediaPlayerTimeChanged, 40);
    wait(kNotice - 1);
    EXPECT_EQ(heard(), none);
    wait(1);
    EXPECT_EQ(heard(), started);
    EXPECT_EQ(player->GetTimedEventsManager()->GetEvent(1)->running, 1);
    EXPECT_EQ(log.Count("I: VlcPlayer: the stream's time has not moved for 2000 ms: it is buffering"), 1u);
    wait(kNotice);
    wait(kNotice);
    tell(libvlc_MediaPlayerTimeChanged, 40);  // told again, not moved
    EXPECT_EQ(heard(), none);
    tell(libvlc_MediaPlayerTimeChanged, 80);
    EXPECT_EQ(heard(), over);
    EXPECT_EQ(player->GetTimedEventsManager()->GetEvent(1)->running, 0);
    wait(kNotice - 1);
    EXPECT_EQ(heard(), none);
    wait(1);
    EXPECT_EQ(heard(), started);

    // The library buffers meanwhile: its end ends the watch's too, once.
    tell(libvlc_MediaPlayerBuffering, 0, 0.0f);
    tell(libvlc_MediaPlayerBuffering, 0, 100.0f);
    tell(libvlc_MediaPlayerTimeChanged, 120);
    EXPECT_EQ(heard(), over);
    // Its own buffering, which it ends itself: the watch tells nothing over it.
    tell(libvlc_MediaPlayerBuffering, 0, 0.0f);
    wait(2 * kNotice);
    EXPECT_EQ(heard(), started);
    tell(libvlc_MediaPlayerBuffering, 0, 100.0f);
    EXPECT_EQ(heard(), over);

    // Paused while it stands still: nothing; the resume is a new start.
    tell(libvlc_MediaPlayerTimeChanged, 160);
    player->Pause();
    wait(3 * kNotice);
    player->Resume();
    wait(kNotice - 1);
    EXPECT_EQ(heard(), (Calls{"Paused(false)", "Paused(true)"}));
    wait(1);
    EXPECT_EQ(heard(), started);
    player->Stop();
    EXPECT_EQ(heard(), Calls{"Stop"});

    // Sound only: told, and never stopped however long it stands.
    play(1);
    wait(kNotice);
    EXPECT_EQ(heard(), started);
    for (int i = 0; i < 3; ++i) wait(VlcPlayer::kWaitingTimeMs);
    EXPECT_EQ(heard(), none);
    EXPECT_TRUE(player->IsPlaying());
    tell(libvlc_MediaPlayerTimeChanged, 200);
    EXPECT_EQ(heard(), over);
}

// New pictures move a playing stream on as a new time does: the library
// stops telling its time as soon as it waits for data, while the pictures it
// holds still play. Buffering is told a notice time after the last new
// picture (one shown again is none), and the next new one ends it.
TEST_F(VlcPlayerFixture, NewPicturesMoveAPlayingStreamOnThoughItsTimeStandsStill) {
    tm::SetTickSource(&TestTick);
    shared_ptr<ProbePlayer> player(new ProbePlayer(&services));
    player->AddListener(tm::weak_ptr<IMediaPlayerListener>(&recorder));
    recorder.recordInfo = true;
    player->SetSource(tm::MediaPlayerDataProvider::Create("file:///stream", "", 2));
    player->SetLoading();
    LibrarySide library(*player->GetVideoOutput());
    library.Format(16, 10);
    library.Show(1, 16 * 10 * 4);
    for (int tick = 0; tick < 100 && !player->IsPlaying(); ++tick) player->ProcessEvents();
    ASSERT_TRUE(player->IsPlaying());
    recorder.calls.clear();
    const auto wait = [&](uint32_t ms) {
        g_Now += ms;
        services.timers->Tick();
        player->ProcessEvents();
    };
    constexpr uint32_t kNotice = VlcPlayer::kStallNoticeMs;
    for (uint8_t picture = 2; picture <= 12; ++picture) {
        wait(kNotice / 4);
        library.Show(picture, 16 * 10 * 4);
        player->ProcessEvents();
    }
    library.Show(12, 16 * 10 * 4);
    wait(kNotice - 1);
    EXPECT_TRUE(recorder.calls.empty()) << ::testing::PrintToString(recorder.calls);
    wait(1);
    EXPECT_EQ(recorder.calls, std::vector<std::string>{"Info(0,0)"});
    library.Show(13, 16 * 10 * 4);
    player->ProcessEvents();
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"Info(0,0)", "Info(1,0)", "Info(2,0)"}));
    player->Stop();
}

class SampleCounter : public tm::IAudioListener {
public:
    void OnAudioSamples(int32_t format, const void*, int32_t length, int32_t rate) override {
        lastFormat = format;
        lastRate = rate;
        bytes += length;
        ++blocks;
    }
    std::atomic<int32_t> lastFormat{0};
    std::atomic<int32_t> lastRate{0};
    std::atomic<int64_t> bytes{0};
    std::atomic<int32_t> blocks{0};
};

TEST_F(VlcPlayerFixture, AudioTapHandsThePlayedSamplesToTheListenerUntilReset) {
    const std::string tone = folder.Path("tone.wav");
    WriteToneWav(tone, 22050, 440.0, 3.0, 8000.0);
    SampleCounter counter;
    shared_ptr<VlcPlayer> player = MakePlayer();
    player->SetAudioWaveListener(tm::weak_ptr<tm::IAudioListener>(&counter));
    Play(*player, tone, 1, 0);
    ASSERT_TRUE(PumpUntil(*player, [&] { return counter.blocks > 0; }));
    EXPECT_TRUE(counter.lastFormat == 2 || counter.lastFormat == 4) << counter.lastFormat;
    EXPECT_EQ(counter.lastRate, 22050);
    EXPECT_GT(counter.bytes, 0);

    player->SetAudioWaveListener(nullptr);
    counter.blocks = 0;
    const int32_t from = player->GetPosition();
    ASSERT_TRUE(PumpUntil(*player, [&] { return player->GetPosition() > from + 500; }));
    EXPECT_EQ(counter.blocks, 0);
}

}  // namespace
}  // namespace mirel
