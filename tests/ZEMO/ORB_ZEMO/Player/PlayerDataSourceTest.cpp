/*
 * Exercises the player's data source from both sides: tests send it commands, directly or as
 * functor texts, and play the part of the media player by calling its OnPlayer callbacks. The
 * fixture builds a fresh source over PlayerServices, whose recording player, metrics, values and
 * timers show what each command caused. Time moves only when a test writes FakeTick::now or the
 * wall clock, so seek steps and delays are exact. A stream has to be started and then reported
 * prepared before pausing or seeking makes sense, which is why many tests begin with PlayPrepared.
 * The last test reads the track lists that the dummy player offers.
 */
#include "Core/Functor.h"
#include "Core/Time.h"
#include "DataProvider/Future.h"
#include "ORB_ZEMO/Player/FrequenciesDP.h"
#include "ORB_ZEMO/Player/PlayerDataSource.h"
#include "TestSupport/LogCapture.h"
#include "ZEMO/ORB_ZEMO/PlayerKit.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace mirel {
namespace {

using Calls = std::vector<std::string>;

// Narrows each unit to one char, so it suits only ASCII texts such as the ones compared here.
std::string Utf8(const tm::CString& text) {
    std::string out;
    for (int32_t i = 0; i < text.Length(); ++i) out.push_back(char(text.Ptr()[i]));
    return out;
}

// Copies by length and does not look for a terminator.
std::string Text(const tm::CStringA& text) {
    return std::string(text.Ptr(), size_t(text.Length()));
}

// Records the order in which the source's events fire.
struct EventOrder {
    Calls fired;
    // Holds a reference to each future for as long as the recorder lives, beyond the end of
    // Listen.
    std::vector<tm::shared_ptr<tm::Future>> futures;

    // A failed assertion returns from Listen only, so the calling test goes on with fewer
    // subscriptions. The callbacks capture this, so the recorder must stay at its address while
    // the source can still fire.
    void Listen(tm::DataSource& source, std::initializer_list<const char*> names) {
        for (const char* name : names) {
            tm::shared_ptr<tm::Future> future = source.GetEvent(name);
            ASSERT_TRUE(future) << name;
            // Copied into a string because the callback keeps the name after the loop has moved
            // on.
            std::string key = name;
            future->SetCallback(tm::MakeStaticFunction<void, tm::shared_ptr<tm::SceneDataProvider>>(
                [this, key](tm::shared_ptr<tm::SceneDataProvider>) { fired.push_back(key); }));
            futures.push_back(future);
        }
    }
};

class PlayerDataSourceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Fixes the zone so that no time text can depend on the machine running the test.
        setenv("TZ", "UTC", 1);
        FakeTick::now = 1000;
        // The acceleration record lives outside the source, so a new source alone would still
        // inherit the seek steps of the previous test.
        zemo::ResetSeekAcceleration();
        services = tm::make_shared<PlayerServices>();
        source = tm::make_shared<zemo::PlayerDataSource>(services);
    }

    // The name may carry arguments after a colon, as in "SetSubtitlesState:1". An unknown name
    // fails here but returns only from Call, not from the test.
    void Call(const char* name) {
        tm::Functor functor = source->GetFunctor(name);
        ASSERT_TRUE(functor) << name;
        functor();
    }

    // A stream that the player reports prepared: state playing.
    void PlayPrepared(const char* url = "http://tv/1.m3u8") {
        source->PlayStreamByUrl(url, "", 0, false);
        // Preparation is accepted because PlayStreamByUrl has just put the source into Loading; in
        // Stopped the same report is an error.
        source->OnPlayerPrepared(2);
        ASSERT_EQ(source->GetState(), zemo::PlayerDataSource::Playing);
    }

    // The player belongs to the services, so its records can still be read after the source has
    // released it.
    RecordingPlayer& Player() { return *services->player; }

    // Declared before the services and the source, so it is destroyed after both.
    FakeTick tick;
    tm::shared_ptr<PlayerServices> services;
    tm::shared_ptr<zemo::PlayerDataSource> source;
};

TEST_F(PlayerDataSourceTest, StatesFollowTheTableAndMetricsHearEachStep) {
    EXPECT_EQ(source->GetState(), zemo::PlayerDataSource::Stopped);
    // Drops whatever building the source recorded, so the list below covers only the steps of this
    // test.
    services->metrics.calls.clear();

    source->PlayStreamByUrl("http://tv/1.m3u8", "lic", 5000, false);
    EXPECT_EQ(source->GetState(), zemo::PlayerDataSource::Loading);
    EXPECT_EQ(Player().calls, (Calls{"SetSource:http://tv/1.m3u8:2", "Start:5000"}));
    source->OnPlayerPrepared(2);
    EXPECT_EQ(source->GetState(), zemo::PlayerDataSource::Playing);
    // Neither this report nor the next one moves the source out of Playing; the Pause below starts
    // from there.
    source->OnPlayerInfo(tm::IMediaPlayerListener::BufferingStarted, 0);
    source->OnPlayerInfo(tm::IMediaPlayerListener::Playing, 0);

    source->Pause();
    EXPECT_EQ(source->GetState(), zemo::PlayerDataSource::Paused);
    // The player's own confirmation comes after the state has already changed, and the metrics
    // list shows no second entry for it.
    source->OnPlayerPaused(false);
    source->Resume();
    EXPECT_EQ(source->GetState(), zemo::PlayerDataSource::Playing);
    source->OnPlayerPaused(true);

    source->SeekCurrent(1000);
    EXPECT_EQ(source->GetState(), zemo::PlayerDataSource::Seeking);
    source->OnPlayerSeekCompletion();
    EXPECT_EQ(source->GetState(), zemo::PlayerDataSource::Playing);

    source->Stop();
    EXPECT_EQ(source->GetState(), zemo::PlayerDataSource::Stopped);
    // The leading Stop comes before Start although the source was already stopped, so starting a
    // stream always passes through a stop here. The last five entries answer Pause (3), Resume
    // (2), SeekCurrent (4), its completion (2) and the final Stop.
    EXPECT_EQ(services->metrics.calls, (Calls{"Stop", "Start", "SetState:1", "SetState:3", "SetState:2", "SetState:4",
                                              "SetState:2", "Stop"}));

    // A report of preparation outside loading stops and is logged.
    LogCapture log;
    source->OnPlayerPrepared(2);
    EXPECT_EQ(source->GetState(), zemo::PlayerDataSource::Stopped);
    EXPECT_TRUE(log.Contains("E: PlayerDataSource::OnPlayerPrepared: invalid state"));
}

// Three different reports from the player end in the same state, Stopped, and each fires an event
// of its own name.
TEST_F(PlayerDataSourceTest, ErrorsCompletionAndRestartStop) {
    EventOrder events;
    events.Listen(*source, {"OnPlayerError", "OnPlayerCompletion", "OnPlayerNeedRestart"});
    struct Row {
        const char* what;
        void (*report)(zemo::PlayerDataSource&);
    };
    // The lambdas capture nothing, which lets them convert to the plain function pointer in Row.
    const Row rows[] = {
        {"OnPlayerError", [](zemo::PlayerDataSource& s) { s.OnPlayerError(tm::IMediaPlayerListener::ErrorType(4), 0); }},
        {"OnPlayerCompletion", [](zemo::PlayerDataSource& s) { s.OnPlayerCompletion(); }},
        {"OnPlayerNeedRestart", [](zemo::PlayerDataSource& s) { s.OnPlayerInfo(tm::IMediaPlayerListener::RestartNeeded, 0); }},
    };
    for (const Row& row : rows) {
        // Each report stops the source, so every row needs a newly prepared stream.
        PlayPrepared();
        row.report(*source);
        EXPECT_EQ(source->GetState(), zemo::PlayerDataSource::Stopped) << row.what;
        // Earlier rows leave their events in the list, so only the newest is compared. A later row
        // that fired nothing would show the name of the row before it and fail.
        EXPECT_EQ(events.fired.back(), row.what);
    }
}

TEST_F(PlayerDataSourceTest, SameUrlWhilePlayingDoesNotRestart) {
    PlayPrepared("http://tv/7.m3u8");
    Player().calls.clear();
    services->metrics.calls.clear();
    EventOrder events;
    events.Listen(*source, {"OnPlayerPrepared", "OnPlayerPlaying"});

    // The source answers with both events by itself; no OnPlayerPrepared call from the player
    // follows this request.
    source->PlayStreamByUrl("http://tv/7.m3u8", "", 0, false);
    EXPECT_EQ(events.fired, (Calls{"OnPlayerPrepared", "OnPlayerPlaying"}));
    // Matching at position 0 is a prefix test: choosing subtitles again is allowed, while a
    // SetSource or Start entry would fail.
    for (const std::string& call : Player().calls) EXPECT_EQ(call.rfind("Subtitle:", 0), 0u) << call;  // no restart
    EXPECT_EQ(services->metrics.calls, (Calls{"SetState:2"}));
    EXPECT_EQ(source->GetState(), zemo::PlayerDataSource::Playing);
    // The stream is stopped on the player stream first.
    EXPECT_EQ(services->values->called.front(), "PlayerStream:StopRequest");
}

// Presses 300 ms apart lengthen the step by 8000 each: 0 + 20000 = 20000, then + 28000 = 48000,
// then + 36000 = 84000.
TEST_F(PlayerDataSourceTest, AcceleratedSeeks) {
    PlayPrepared();
    Player().duration = 1000000;
    Player().position = 0;
    const uint32_t presses[] = {1000, 1300, 1600};
    const int32_t expected[] = {20000, 48000, 84000};  // steps 20000, 28000, 36000
    for (int i = 0; i < 3; ++i) {
        FakeTick::now = presses[i];
        Call("SeekForward");
        // Ends the seek, so the next press starts from Playing and from the position just reached.
        source->OnPlayerSeekCompletion();
        EXPECT_EQ(Player().position, expected[i]) << i;
    }
    FakeTick::now = 2600;  // a second later the step starts over
    Call("SeekForward");
    // The gap since the press at 1600 is 1000 ms, so the step is 20000 again: 84000 + 20000.
    EXPECT_EQ(Player().position, 104000);

    // The time-shift stub shares the record.
    FakeTick::now = 2800;
    tm::shared_ptr<tm::SceneDataProvider> stub = source->GetItem("MulticastTimeshiftStub");
    ASSERT_TRUE(stub);
    tm::CallProviderFunctor(stub, "SeekForward");
    int32_t position = 0;
    ASSERT_TRUE(stub->GetInt("CurrentPosition", position));
    // The stub starts at 0, and its first press comes 200 ms after the source's press at 2600. It
    // therefore gets the second step, 28000, where a record of its own would have given 20000.
    EXPECT_EQ(position, 28000);
}

TEST_F(PlayerDataSourceTest, SeekBoundsAndStillSeeks) {
    PlayPrepared();
    Player().duration = 60000;
    Player().position = 50000;
    Player().calls.clear();
    // Past a film's end: the end, where no seek completion comes, so the player is
    // not paused for it and plays on to the film's own end.
    source->SeekCurrent(30000);
    // 50000 + 30000 = 80000 is cut to the duration.
    EXPECT_EQ(Player().position, 60000);
    EXPECT_EQ(Player().calls, Calls{"Seek:60000"});
    EXPECT_EQ(source->GetState(), zemo::PlayerDataSource::Playing);
    // Paused, or in the middle of a seek, it plays on as well.
    for (const bool paused : {true, false}) {
        // The previous seek left the position at the end, so it is put back to leave room for
        // another seek past it.
        Player().position = 30000;
        if (paused) {
            source->Pause();
            ASSERT_EQ(source->GetState(), zemo::PlayerDataSource::Paused);
        } else {
            source->SeekCurrent(1000);
            ASSERT_EQ(source->GetState(), zemo::PlayerDataSource::Seeking);
        }
        Player().calls.clear();
        // Paused, the target is 30000 + 40000 = 70000; in mid-seek it is 31000 + 40000 = 71000.
        // Both are cut to 60000.
        source->SeekCurrent(40000);
        // Resume has to come first, because both the pause and the unfinished seek have left the
        // player paused and no completion will follow to wake it.
        EXPECT_EQ(Player().calls, (Calls{"Resume", "Seek:60000"})) << paused;
        EXPECT_EQ(source->GetState(), zemo::PlayerDataSource::Playing) << paused;
    }
    // Before the start: the start, paused until the seek completes.
    Player().calls.clear();
    // 60000 - 90000 is below zero and becomes 0. Unlike the end, this is an ordinary seek that
    // waits for its completion.
    source->SeekCurrent(-90000);
    EXPECT_EQ(Player().calls, (Calls{"Pause", "Seek:0"}));
    source->OnPlayerSeekCompletion();
    EXPECT_EQ(source->GetState(), zemo::PlayerDataSource::Playing);

    Player().duration = -7200000;  // time shift: the window is |d|
    Player().position = 50000;
    // 50000 - 90000 = -40000 also stops at 0: a negative duration changes the window's length, not
    // its lower bound.
    source->SeekCurrent(-90000);
    EXPECT_EQ(Player().position, 0);
    source->OnPlayerSeekCompletion();

    Player().calls.clear();
    source->SeekCurrent(-5000);  // already at 0: nothing moves, nothing pauses
    // The target equals the present position, so waiting for a completion would leave the source
    // stuck in Seeking.
    EXPECT_EQ(Player().calls, Calls{});
    EXPECT_EQ(source->GetState(), zemo::PlayerDataSource::Playing);

    source->Stop();
    Player().calls.clear();
    LogCapture log;
    // Without a prepared stream the request is logged and the player is not touched.
    source->SeekCurrent(1000);
    EXPECT_EQ(Player().calls, Calls{});
    EXPECT_TRUE(log.Contains("E: Seek: player is't prepared"));
}

// No stream is started for the table: the kind of stream is read from the sign and size of the
// player's duration alone.
TEST_F(PlayerDataSourceTest, TypeErrorAndTimesByStreamKind) {
    struct Row {
        int32_t duration;
        const char* type;
        float isLive;
        // A film gives 15000 / 60000 = 0.25. Time shift counts from the other end, 1 - 15000 /
        // 60000 = 0.75, and live is fixed at 1, so a zero duration is not divided by.
        float currentTime;  // the real at position 15000
    };
    const Row rows[] = {
        {60000, "vod", 0.0f, 0.25f},
        {0, "live", 1.0f, 1.0f},
        {-1, "live", 1.0f, 1.0f},  // never negative
        {-60000, "timeshift", 0.0f, 0.75f},
    };
    Player().position = 15000;
    for (const Row& row : rows) {
        Player().duration = row.duration;
        EXPECT_EQ(Text(source->GetStringId("Type")), row.type) << row.duration;
        EXPECT_FLOAT_EQ(source->GetReal("IsLive"), row.isLive) << row.duration;
        EXPECT_FLOAT_EQ(source->GetReal("CurrentTime"), row.currentTime) << row.duration;
    }
    // Time shift near live: no clock texts, live flag set.
    EXPECT_EQ(Utf8(source->GetString("CurrentTime")), "");
    EXPECT_EQ(Utf8(source->GetString("TimeLeft")), "");
    EXPECT_EQ(source->GetInt("IsTimeShiftedLive"), 1);
    // 3725000 ms is 3600 + 120 + 5 seconds, which gives 01:02:05 below.
    Player().duration = 3725000;
    EXPECT_EQ(Utf8(source->GetString("CurrentTime")), "00:00:15");
    EXPECT_EQ(Utf8(source->GetString("EndTime")), "01:02:05");
    EXPECT_EQ(source->GetInt("IsTimeShiftedLive"), 0);

    // Type 7 has no text of its own. Placed after type 4, it also shows that the earlier text does
    // not linger.
    const std::pair<int32_t, const char*> errors[] = {{4, "content_codec"}, {7, ""}, {6, "unsupported_drm"}};
    for (const auto& [type, text] : errors) {
        PlayPrepared();
        source->OnPlayerError(tm::IMediaPlayerListener::ErrorType(type), 0);
        EXPECT_EQ(Text(source->GetStringId("Error")), text) << type;
    }
}

TEST_F(PlayerDataSourceTest, TimedTextTracksAndRatio) {
    PlayPrepared();
    source->OnPlayerTimedText(tm::CString::FromUtf8("Hello"));
    EXPECT_EQ(Utf8(source->GetString("CurrentTimedText")), "Hello");
    source->Stop();
    tm::CString text;
    // The form with an output argument returns false, so a text that is gone can be told from one
    // that is empty.
    EXPECT_FALSE(source->GetString("CurrentTimedText", text));

    Call("SetAudioLanguageById:eng&2");
    Call("SetSubtitlesLanguageById:rus");
    // An id is the language, an ampersand and the index. With the index left out, -1 is passed to
    // the player.
    EXPECT_EQ(Player().calls.back(), "Subtitle:rus&-1");
    EXPECT_EQ(Player().calls[Player().calls.size() - 2], "Audio:eng&2");

    tm::shared_ptr<tm::SceneDataProvider> tracks = source->GetItem("AudioTracks");
    ASSERT_TRUE(tracks);
    tm::shared_ptr<tm::SceneDataIterator> it = tracks->GetItemsIterator("");
    ASSERT_TRUE(it && it->IsValid());
    tm::shared_ptr<tm::SceneDataProvider> first = it->GetItem("");
    ASSERT_TRUE(first);
    EXPECT_EQ(Text(first->GetType()), "AudioTrack");

    zemo::TrackProvider track("eng", 2, "AudioTrack", 0);
    EXPECT_EQ(Text(track.GetStringId("Id")), "eng&2");
    EXPECT_EQ(Utf8(track.GetString("Language")), "English");
    // The undetermined language stands for having no subtitles, so as a subtitle track it reads as
    // a command.
    EXPECT_EQ(Utf8(zemo::TrackProvider("und", 0, "SubtitleTrack", 0).GetString("Language")), "Switch off");
    // A code without a known name is shown as it is, and an index of -1 is left out of the id
    // below.
    EXPECT_EQ(Utf8(zemo::TrackProvider("ru", -1, "AudioTrack", 0).GetString("Language")), "ru");
    EXPECT_EQ(Text(zemo::TrackProvider("ru", -1, "AudioTrack", 0).GetStringId("Id")), "ru");

    // The starting state is not assumed. The test needs only two states that alternate, so the
    // second toggle must return to the first.
    const int32_t first_state = source->GetInt("AspectState");
    Call("ToggleRatio");
    const int32_t second_state = source->GetInt("AspectState");
    Call("ToggleRatio");
    EXPECT_NE(first_state, second_state);
    EXPECT_EQ(source->GetInt("AspectState"), first_state);
    Calls stored;
    for (const std::string& name : services->values->called) {
        if (name.rfind("$StoreInt:", 0) == 0 || name.rfind("StoreInt:", 0) == 0) stored.push_back(name);
    }
    // Exactly one store per toggle; reading the state stores nothing. The check is fatal because
    // both entries are indexed next.
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_NE(stored[0].find("AspectState:" + std::to_string(second_state)), std::string::npos);
    EXPECT_NE(stored[1].find("AspectState:" + std::to_string(first_state)), std::string::npos);
}

TEST_F(PlayerDataSourceTest, VideoSizeWhileSeekingAppliesASecondLater) {
    PlayPrepared();
    Player().position = 0;
    source->SeekCurrent(20000);
    ASSERT_EQ(source->GetState(), zemo::PlayerDataSource::Seeking);
    source->OnPlayerVideoSize(1280, 720);
    // -1 means no size has been applied yet; the report is held back while the seek runs.
    EXPECT_EQ(source->GetInt("CurrentHeight"), -1);
    source->OnPlayerSeekCompletion();

    // The clock has not moved since the size was reported, so this tick comes at 999 ms and the
    // next at exactly 1000. Completing the seek does not apply the size early.
    FakeTick::now += 999;
    services->timers->Tick();
    EXPECT_EQ(source->GetInt("CurrentHeight"), -1);
    // Opened just before the last tick, so the message must come from the delayed application and
    // not from the report itself.
    LogCapture log;
    FakeTick::now += 1;
    services->timers->Tick();
    EXPECT_EQ(source->GetInt("CurrentHeight"), 720);
    EXPECT_TRUE(log.Contains("I: PlayerPlugin: OnPlayerVideoSize 1280 720"));
}

TEST_F(PlayerDataSourceTest, StartLogMasksEveryQueryValue) {
    LogCapture log;
    // Parameter names, the address and the position stay readable in the log; only what follows
    // each equals sign is replaced.
    source->PlayStreamByUrl("http://cdn/live.m3u8?sig=abc&user=42", "", 7, false);
    EXPECT_TRUE(log.Contains(
        "I: PlayerDataSource: start playing stream by url: url = http://cdn/live.m3u8?sig=***&user=***, position = 7"));
}

TEST_F(PlayerDataSourceTest, PlayStreamByUrlFunctorAndAudioSpectrum) {
    // The parentheses keep the colon inside the address from splitting it. The rest reads as
    // licence, start position 250 and the audio flag, which makes SetSource end in 1 where a start
    // with false gives 2.
    Call("PlayStreamByUrl:(http://radio/a.mp3?x=1):lic:250:1");
    EXPECT_EQ(Player().calls, (Calls{"SetSource:http://radio/a.mp3?x=1:1", "Start:250"}));
    ASSERT_TRUE(source->GetSpectrum());
    EXPECT_EQ(source->GetItem("Frequencies").get(), source->GetSpectrum().get());
    // The cast yields the address of the listener base, which need not equal that of the whole
    // object.
    EXPECT_EQ(Player().audioListener.get(), static_cast<tm::IAudioListener*>(source->GetSpectrum().get()));
    // The spectrum exists from the start of an audio stream but runs only in Playing: off while
    // loading, on once prepared, off again on pause.
    EXPECT_FALSE(source->GetSpectrum()->IsActive());
    source->OnPlayerPrepared(1);
    EXPECT_TRUE(source->GetSpectrum()->IsActive());
    source->Pause();
    EXPECT_FALSE(source->GetSpectrum()->IsActive());

    // Reinit releases the player and drops the spectrum.
    Call("Reinit");
    EXPECT_FALSE(source->GetSpectrum());
    EXPECT_TRUE(Player().audioListener.expired());
}

TEST_F(PlayerDataSourceTest, TimeshiftStub) {
    // Static, so the lambda can read it without a capture.
    static int64_t wall = 1700000000;
    tm::SetWallClock([] { return wall; });
    zemo::MulticastTimeshiftStub stub;
    // The stub lives on the stack, so this extra reference keeps its count from reaching zero
    // while others take and drop references.
    stub.AddRef();
    stub.SeekBackward();
    EXPECT_EQ(stub.GetInt("CurrentPosition"), 0);
    stub.SeekCurrent(5000);
    // While paused the position grows with the wall clock, one second adding 1000: 5000 + 3000 =
    // 8000, then 9000.
    stub.Pause();
    wall += 3;
    EXPECT_EQ(stub.GetInt("CurrentPosition"), 8000);
    wall += 1;
    EXPECT_EQ(stub.GetInt("CurrentPosition"), 9000);
    // Resuming freezes the position at what the pause has added up, so ten more seconds change
    // nothing.
    stub.Resume();
    wall += 10;
    EXPECT_EQ(stub.GetInt("CurrentPosition"), 9000);
    // The clock is shared by the whole process, so the test's function is taken out again.
    tm::SetWallClock(nullptr);
}

}  // namespace
}  // namespace mirel

namespace mirel {
namespace {

// Values read from a provider of an array item by index.
tm::shared_ptr<tm::SceneDataProvider> Element(const tm::shared_ptr<tm::SceneDataProvider>& array, int32_t index) {
    tm::shared_ptr<tm::SceneDataIterator> it = array->GetItemsIterator("");
    // An index past the end gives null. The tests dereference the result at once, so they may ask
    // only for items known to exist.
    if (!it || !it->Seek(index)) return nullptr;
    return it->GetItem("");
}

TEST_F(PlayerDataSourceTest, TracksAndSubtitlesOfTheDummyPlayer) {
    // The dummy's audio: eng#2/741, eng/789, eng/1456, eng/123, rus/0 (current);
    // subtitles: rus/2, eng/1, und/0 (current).
    tm::shared_ptr<tm::SceneDataProvider> audio = source->GetItem("AudioTracks");
    ASSERT_TRUE(audio);
    EXPECT_EQ(audio->GetInt("Size"), 5);
    EXPECT_EQ(Element(audio, 4)->GetInt("IsCurrent"), 1);  // index 0 and the same language
    EXPECT_EQ(Element(audio, 0)->GetInt("IsCurrent"), 0);
    // The number in the id is the track's own index, 789, not its place 1 in the list.
    EXPECT_EQ(Text(Element(audio, 1)->GetStringId("Id")), "eng&789");
    EXPECT_EQ(Utf8(Element(audio, 4)->GetString("Language")), "Russian");

    EXPECT_EQ(source->GetInt("IsSubtitlesOn"), 0);
    EXPECT_EQ(source->GetInt("IsOneSubtitleTrack"), 0);  // two named tracks
    Call("SetSubtitlesState:1");
    // Switching on takes the first named track of the list, rus/2; switching off selects the und
    // entry again.
    EXPECT_EQ(Player().calls.back(), "Subtitle:rus&2");
    EXPECT_EQ(source->GetInt("IsSubtitlesOn"), 1);
    Call("SetSubtitlesState:0");
    EXPECT_EQ(Player().calls.back(), "Subtitle:und&0");
}

}  // namespace
}  // namespace mirel
