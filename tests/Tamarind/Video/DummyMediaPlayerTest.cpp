/*
 * Runs the player made for the kind "dummy" against a hand-driven clock and compares the callbacks
 * a listener gets, each with its time, with exact lists. g_Now is the state they share: TestTick
 * hands it to the library, RunUntil moves it on, and Recorder takes the origin from it to stamp
 * each call. Timed steps reach the listener once the timers have ticked and the player then
 * processes its events, while Pause, Resume and Stop tell it straight from the call. The tick
 * source and the services must stand before the player is made.
 */
#include "Core/CyclicTimer.h"
#include "Core/ServiceProvider.h"
#include "Core/Tick.h"
#include "TestSupport/LogCapture.h"
#include "Video/DummyMediaPlayer.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace mirel {
namespace {

using tm::IMediaPlayer;
using tm::IMediaPlayerListener;
using tm::MediaPlayerTrack;
using tm::weak_ptr;

uint32_t g_Now = 0;
uint32_t TestTick() { return g_Now; }

class TestServices : public tm::IServiceProvider {
public:
    void* GetService(const tm::TypeDesc* type) override {
        // The caller gets a bare void*, so the cast to the requested interface must come first;
        // without it the address would be wrong if that base sat at an offset in the manager.
        if (type == tm::TypeOf<tm::ITimerManager*>()) return static_cast<tm::ITimerManager*>(timers.get());
        return nullptr;
    }
    tm::shared_ptr<tm::CyclicTimerManager> timers{new tm::CyclicTimerManager()};
};

// Writes each call as "<ms since start> <call>".
class Recorder : public IMediaPlayerListener {
public:
    explicit Recorder(const uint32_t& origin) : m_Origin(origin) {}

    void OnPlayerPrepared(int32_t type) override { Add("Prepared(" + std::to_string(type) + ")"); }
    void OnPlayerCompletion() override { Add("Completion"); }
    void OnPlayerInfo(InfoType i, int32_t v) override { Add(Pair("Info", i, v)); }
    void OnPlayerVideoSize(int32_t w, int32_t h) override { Add(Pair("VideoSize", w, h)); }
    void OnPlayerTimedText(const tm::CString& text) override {
        Add("Text(" + std::string(tm::CStringA::FromWide(text).CStr()) + ")");
    }
    void OnPlayerPaused(bool resumed) override { Add(resumed ? "Paused(true)" : "Paused(false)"); }
    void OnPlayerStop() override { Add("Stop"); }

    std::vector<std::string> calls;

private:
    static std::string Pair(const char* what, int a, int b) {
        return std::string(what) + "(" + std::to_string(a) + "," + std::to_string(b) + ")";
    }
    void Add(const std::string& call) { calls.push_back(std::to_string(g_Now - m_Origin) + " " + call); }
    // A reference, since SetUp sets the origin after the recorder is built. A copy would keep the
    // first 0, and the step at 2000 would be stamped 102000.
    const uint32_t& m_Origin;
};

class DummyPlayer : public ::testing::Test {
protected:
    void SetUp() override {
        tm::SetTickSource(&TestTick);
        g_Now = 100000;
        origin = g_Now;
        player = tm::CreateMediaPlayer("dummy", &services);
        player->SetSource(tm::MediaPlayerDataProvider::Create("http://x/a.mpd", "", 2));
        player->AddListener(Listener(&recorder));
    }
    void TearDown() override {
        // The player goes while its timers and the test clock still stand; the tick source is
        // global and must not stay set for later tests.
        player.reset();
        tm::SetTickSource(nullptr);
    }

    // The weak pointer is made from a plain pointer, so the caller keeps ownership. Two made from
    // the same listener count as the same one when it is removed.
    static weak_ptr<IMediaPlayerListener> Listener(IMediaPlayerListener* l) { return weak_ptr<IMediaPlayerListener>(l); }

    // The main loop: 10 ms turns of timers, then player events, up to `ms` after the origin.
    void RunUntil(uint32_t ms) {
        // The limit is measured from the origin, not from the current time: RunUntil(4000) after
        // RunUntil(3990) runs one turn, and a time already reached runs none. Timers come first in
        // a turn, so an event they raise at 2000 is stamped 2000, not 2010.
        while (g_Now - origin < ms) {
            g_Now += 10;
            services.timers->Tick();
            player->ProcessEvents();
        }
    }

    TestServices services;
    uint32_t origin = 0;
    Recorder recorder{origin};
    tm::shared_ptr<IMediaPlayer> player;
};

using Calls = std::vector<std::string>;

TEST_F(DummyPlayer, StartRunsTheStepsAndTheClock) {
    player->Start(0);
    EXPECT_EQ(player->GetDuration(), 10000);
    // Start alone does not make it play: the steps fall due after 2000, 2100 and 4000 ms, and the
    // last one sets it playing.
    RunUntil(3990);
    EXPECT_FALSE(player->IsPlaying());
    EXPECT_EQ(player->GetPosition(), 0);
    RunUntil(4000);
    EXPECT_TRUE(player->IsPlaying());
    EXPECT_EQ(recorder.calls,
              (Calls{"2000 VideoSize(1280,720)", "2000 Prepared(2)", "2100 VideoSize(1280,720)", "4000 Info(1,0)"}));

    // The position follows the ticks from the first turn after playing began.
    RunUntil(5000);
    EXPECT_EQ(player->GetPosition(), 1000);
    RunUntil(30000);
    EXPECT_EQ(player->GetPosition(), 26000);  // past the end, without effect
    EXPECT_EQ(recorder.calls.size(), 4u);     // no completion

    // Paused, the clock stands; resumed, it restarts from the next turn.
    player->Pause();
    RunUntil(31000);
    EXPECT_EQ(player->GetPosition(), 26000);
    player->Resume();
    RunUntil(32000);
    // The turn at 31010 only restarts the clock, so the first 10 ms are not counted: 26000 +
    // (32000 - 31010) = 26990.
    EXPECT_EQ(player->GetPosition(), 26990);
}

// Position and duration change in the call itself, with no turn run. The end lies 10000 past the
// start: 15000 + 10000 = 25000.
TEST_F(DummyPlayer, StartPositionMovesClockAndEnd) {
    player->Start(15000);
    EXPECT_EQ(player->GetPosition(), 15000);
    EXPECT_EQ(player->GetDuration(), 25000);
    player->Seek(3000);
    EXPECT_EQ(player->GetPosition(), 3000);
}

TEST_F(DummyPlayer, SecondStartWithinTwoSecondsRunsOnlyItsOwnSteps) {
    player->Start(0);
    RunUntil(1500);
    player->Start(0);
    RunUntil(6000);
    // Times count from the second start at 1500: 1500 + 2000, 1500 + 2100 and 1500 + 4000. The
    // first start's steps, due at 2000, 2100 and 4000, are gone.
    EXPECT_EQ(recorder.calls,
              (Calls{"3500 VideoSize(1280,720)", "3500 Prepared(2)", "3600 VideoSize(1280,720)", "5500 Info(1,0)"}));
}

TEST_F(DummyPlayer, StopPauseAndResumeTellAtOnce) {
    player->Stop();  // never started: nothing
    EXPECT_TRUE(recorder.calls.empty());

    player->Pause();  // before the steps: still told
    player->Resume();
    EXPECT_EQ(recorder.calls, (Calls{"0 Paused(false)", "0 Paused(true)"}));
    recorder.calls.clear();

    player->Start(0);
    RunUntil(1000);
    player->Stop();
    EXPECT_EQ(recorder.calls, (Calls{"1000 Stop"}));
    player->Stop();  // stopped: nothing more
    RunUntil(6000);  // the start steps were cancelled
    EXPECT_EQ(recorder.calls, (Calls{"1000 Stop"}));
    EXPECT_FALSE(player->IsPlaying());
}

TEST_F(DummyPlayer, ReleaseAndANewSourceStopWithoutTelling) {
    player->Start(0);
    RunUntil(1000);
    player->SetSource(player->GetSource());  // same object: playback goes on
    RunUntil(4000);
    EXPECT_TRUE(player->IsPlaying());
    // A different object ends playback and puts the position back to 0; the source type follows
    // the new provider.
    player->SetSource(tm::MediaPlayerDataProvider::Create("http://x/b", "", 1));
    EXPECT_FALSE(player->IsPlaying());
    EXPECT_EQ(player->GetPosition(), 0);
    EXPECT_EQ(player->GetSourceType(), 1);
    player->Stop();  // already released: nothing
    player->SetSource(nullptr);
    EXPECT_EQ(player->GetSourceType(), 0);
    // The newest call is still the one from 4000, so neither the change of source nor the later
    // Stop told the listener.
    EXPECT_EQ(recorder.calls.back(), "4000 Info(1,0)");
}

TEST_F(DummyPlayer, SubtitlesCycleEveryTwoSecondsWhileATrackIsChosen) {
    player->Start(0);
    player->SetSubtitleTrack(MediaPlayerTrack("rus", 2));
    player->Stop();  // the subtitle timer keeps running
    // Drops the Stop just told. The start steps were cancelled with it, so only the texts are left
    // to record.
    recorder.calls.clear();
    RunUntil(16010);
    // The first text comes on the first turn and the rest 2000 ms apart; after the seventh, at 10
    // + 6 * 2000 = 12010, the cycle begins again. The closing number is the text's place in the
    // cycle, not its word count: the fifth has six words.
    const Calls expected = {
        "10 Text(SubtitlesText 1)",
        "2010 Text(SubtitlesText SubtitlesText 2)",
        "4010 Text(SubtitlesText SubtitlesText SubtitlesText 3)",
        "6010 Text(SubtitlesText SubtitlesText SubtitlesText SubtitlesText 4)",
        "8010 Text(SubtitlesText SubtitlesText SubtitlesText SubtitlesText SubtitlesText SubtitlesText 5)",
        "10010 Text(SubtitlesText SubtitlesText SubtitlesText SubtitlesText SubtitlesText SubtitlesText "
        "SubtitlesText 6)",
        "12010 Text(SubtitlesText SubtitlesText SubtitlesText SubtitlesText SubtitlesText SubtitlesText "
        "SubtitlesText SubtitlesText 7)",
        "14010 Text(SubtitlesText 1)",
        "16010 Text(SubtitlesText SubtitlesText 2)",
    };
    EXPECT_EQ(recorder.calls, expected);

    // Choosing the track with id 0 ends the texts: nearly fourteen more seconds add none.
    player->SetSubtitleTrack(MediaPlayerTrack("und", 0));
    RunUntil(30000);
    EXPECT_EQ(recorder.calls.size(), expected.size());
    EXPECT_EQ(player->GetTracksInfo().currentSubtitle.name, "und");
}

TEST_F(DummyPlayer, FixedTracksAndSizes) {
    const tm::MediaPlayerTracksInfo& tracks = player->GetTracksInfo();
    auto describe = [](const std::vector<MediaPlayerTrack>& list) {
        std::string out;
        for (const MediaPlayerTrack& t : list) out += std::string(t.name.CStr()) + ":" + std::to_string(t.id) + " ";
        return out;
    };
    EXPECT_EQ(describe(tracks.audio), "eng#2:741 eng:789 eng:1456 eng:123 rus:0 ");
    EXPECT_EQ(describe({tracks.currentAudio}), "rus:0 ");
    EXPECT_EQ(describe(tracks.subtitles), "rus:2 eng:1 und:0 ");
    EXPECT_EQ(describe({tracks.currentSubtitle}), "und:0 ");

    player->SetAudioTrack(MediaPlayerTrack("eng", 789));
    EXPECT_EQ(describe({player->GetTracksInfo().currentAudio}), "eng:789 ");

    std::string sizes;
    for (const auto& s : player->GetVideoSizes().GetSizes())
        sizes += std::string(s.name.CStr()) + "=" + std::to_string(s.width) + "x" + std::to_string(s.height) + "@" +
                 std::to_string(s.bitrate) + " ";
    EXPECT_EQ(sizes, "Auto=-1x-1@0 2160p=3840x2160@1500000 1080p=1920x1080@1000000 720p=1280x720@250000 "
                     "480p=640x480@33333 ");
    EXPECT_EQ(player->GetVideoSizes().GetCurrent().name, "Auto");

    // A chosen size is reported as 1280 x 720 all the same.
    player->SetVideoSize(1000000);
    EXPECT_EQ(player->GetVideoSizes().GetCurrent().name, "1080p");
    player->ProcessEvents();
    EXPECT_EQ(recorder.calls, (Calls{"0 VideoSize(1280,720)"}));

    EXPECT_FALSE(player->IsMute());
    player->SetMute(true);
    EXPECT_TRUE(player->IsMute());
    EXPECT_FALSE(player->IsSeeking());
    EXPECT_EQ(player->GetBitrate(), 0);
    EXPECT_EQ(player->GetBufferedDuration(), 0);
    EXPECT_EQ(player->GetTimedEventsManager()->GetEventCount(), 4u);
}

TEST_F(DummyPlayer, ListenerAddedTwiceHearsTwiceAndGoesAtOnce) {
    player->AddListener(Listener(&recorder));
    player->Pause();
    EXPECT_EQ(recorder.calls, (Calls{"0 Paused(false)", "0 Paused(false)"}));
    // One removal takes out both entries, and Resume, called with no turn between, already finds
    // the list without them.
    player->RemoveListener(Listener(&recorder));
    player->Resume();
    EXPECT_EQ(recorder.calls.size(), 2u);
}

TEST_F(DummyPlayer, ExclusiveListenerShadowsTheOthers) {
    Recorder exclusive{origin};
    player->SetExclusiveListener(Listener(&exclusive));
    player->Pause();
    EXPECT_TRUE(recorder.calls.empty());
    EXPECT_EQ(exclusive.calls, (Calls{"0 Paused(false)"}));
    // Removing the exclusive listener also ends its exclusive hold, so the ordinary one, silent
    // until now, hears Resume.
    player->RemoveListener(Listener(&exclusive));
    player->Resume();
    EXPECT_EQ(recorder.calls, (Calls{"0 Paused(true)"}));
}

// Calls player operations from inside its callbacks.
class Meddler : public IMediaPlayerListener {
public:
    void OnPlayerPrepared(int32_t) override {
        ++prepared;
        // Stop runs while the player is still delivering, and the nested ProcessEvents must not
        // hand out the same events again; the test expects one Prepared per start.
        player->Stop();
        player->ProcessEvents();
    }
    void OnPlayerVideoSize(int32_t, int32_t) override {
        ++sizes;
        // Lets go of the fixture's reference in mid-delivery. Prepared comes after VideoSize and
        // still calls through the plain `player` pointer, so the object must live until the
        // delivery ends.
        if (dropPlayer) owner->reset();
    }
    void OnPlayerStop() override { ++stops; }

    IMediaPlayer* player = nullptr;
    tm::shared_ptr<IMediaPlayer>* owner = nullptr;
    bool dropPlayer = false;
    int prepared = 0, sizes = 0, stops = 0;
};

TEST_F(DummyPlayer, ListenersMayCallThePlayerAndDropIt) {
    Meddler meddler;
    meddler.player = player.get();
    meddler.owner = &player;
    player->AddListener(Listener(&meddler));
    player->Start(0);
    RunUntil(2000);
    EXPECT_EQ(meddler.prepared, 1);
    EXPECT_EQ(meddler.stops, 1);
    EXPECT_EQ(meddler.sizes, 1);
    EXPECT_FALSE(player->IsPlaying());

    // The last reference goes inside a delivery: the rest of it still arrives.
    recorder.calls.clear();
    player->Start(0);
    meddler.dropPlayer = true;
    g_Now += 2000;
    services.timers->Tick();
    player->ProcessEvents();
    EXPECT_FALSE(player);
    // Started at 2000, the first steps are due at 4000. Stop closes the list because the meddler
    // calls it from Prepared, after it has dropped the player.
    EXPECT_EQ(recorder.calls, (Calls{"4000 VideoSize(1280,720)", "4000 Prepared(2)", "4000 Stop"}));
    EXPECT_EQ(meddler.prepared, 2);
    services.timers->Tick();
    g_Now += 5000;
    services.timers->Tick();  // the released timers never fire
    EXPECT_EQ(services.timers->GetTimerCount(), 0u);
}

TEST(DummyPlayerWithoutTimers, SaysSoAndStaysQuiet) {
    LogCapture log;
    auto player = tm::CreateMediaPlayer("", nullptr);
    EXPECT_TRUE(log.Contains("E: DummyMediaPlayer: no timer manager, the player sends no timed events"));
    player->Start(0);
    player->ProcessEvents();
    EXPECT_FALSE(player->IsPlaying());
    // Resume sets the playing state itself, whereas Start leaves that to a timed step that cannot
    // come without timers.
    player->Resume();
    EXPECT_TRUE(player->IsPlaying());
}

}  // namespace
}  // namespace mirel
