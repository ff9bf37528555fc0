/*
 * Lets a test steer the player through plain public fields and read back what was asked of it as
 * text entries in call order. Playback calls also change those fields, so the code under test sees
 * the effect of its own commands, while time never advances by itself. The services object hands
 * these doubles out by interface type, the way real services are looked up. The tick is separate
 * from the player's position, and a test that needs both must move both.
 */
#pragma once
// Stand-ins for the player data source's tests: a dummy player whose clock,
// duration and playing flag the test sets and which records what it is asked,
// a recording metrics service, and the application's services around them.
// Main thread only.

#include "Core/CyclicTimer.h"
#include "Core/ServiceProvider.h"
#include "Core/Tick.h"
#include "Engine/App/GuiApplication.h"
#include "Protocols/Interfaces/MetricsService.h"
#include "TestSupport/SceneLoadKit.h"
#include "Video/DummyMediaPlayer.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace mirel {

class RecordingPlayer final : public tm::DummyMediaPlayer {
public:
    RecordingPlayer() : DummyMediaPlayer(nullptr, "recording") {}

    int32_t GetPosition() override { return position; }
    int32_t GetDuration() override { return duration; }
    bool IsPlaying() override { return playing; }
    // The start position is only logged: after Start(5000) the entry reads "Start:5000" but
    // position keeps its old value. Seek is the call that moves it.
    void Start(int32_t ms) override {
        calls.push_back("Start:" + std::to_string(ms));
        playing = true;
    }
    void Stop() override {
        calls.push_back("Stop");
        playing = false;
    }
    void Pause() override {
        calls.push_back("Pause");
        playing = false;
    }
    void Resume() override {
        calls.push_back("Resume");
        playing = true;
    }
    void Seek(int32_t ms) override {
        calls.push_back("Seek:" + std::to_string(ms));
        position = ms;
    }
    // The source must not be null, as its URL is read for the log. The entry has the form
    // SetSource:url:type.
    void SetSource(const tm::shared_ptr<tm::MediaPlayerDataProvider>& source) override {
        calls.push_back("SetSource:" + std::string(source->url.Ptr(), size_t(source->url.Length())) + ":" +
                        std::to_string(source->sourceType));
        // The base class is told too, unlike for Start, Stop, Pause, Resume and Seek, which only
        // log and set the fields here.
        DummyMediaPlayer::SetSource(source);
    }
    // Logged as name and id: a track "eng" with id 2 gives "Subtitle:eng&2".
    void SetSubtitleTrack(const tm::MediaPlayerTrack& track) override {
        calls.push_back("Subtitle:" + std::string(track.name.Ptr(), size_t(track.name.Length())) + "&" +
                        std::to_string(track.id));
        DummyMediaPlayer::SetSubtitleTrack(track);
    }
    void SetAudioTrack(const tm::MediaPlayerTrack& track) override {
        calls.push_back("Audio:" + std::string(track.name.Ptr(), size_t(track.name.Length())) + "&" +
                        std::to_string(track.id));
        DummyMediaPlayer::SetAudioTrack(track);
    }
    // Leaves no entry in calls. The listener is held weakly, so a test has to lock it and may find
    // it gone.
    void SetAudioWaveListener(const tm::weak_ptr<tm::IAudioListener>& listener) override {
        audioListener = listener;
    }

    int32_t position = 0;
    int32_t duration = 100000;
    bool playing = false;
    tm::weak_ptr<tm::IAudioListener> audioListener;
    std::vector<std::string> calls;
};

// Only SetState records its argument, as in "SetState:0". The stream and the error reason are
// dropped, so a test can check the order of calls but not what they carried.
class RecordingMetrics final : public orb::IMetricsService {
public:
    void OnStreamCleared() override { calls.push_back("OnStreamCleared"); }
    void OnStreamRequested() override { calls.push_back("OnStreamRequested"); }
    void Configure(const tm::shared_ptr<orb::Stream>&) override { calls.push_back("Configure"); }
    void OnStreamError(const tm::ErrorReason&) override { calls.push_back("OnStreamError"); }
    void Stop() override { calls.push_back("Stop"); }
    void Start() override { calls.push_back("Start"); }
    void SetState(int32_t state) override { calls.push_back("SetState:" + std::to_string(state)); }

    std::vector<std::string> calls;
};

// The application's permanent services: the player, the metrics, the data
// source (recording the functors called), the timer manager and, when set, the
// application.
class PlayerServices final : public tm::IPermanentServiceProvider {
public:
    void* GetService(const tm::TypeDesc* type) override {
        if (type == tm::TypeOf<tm::IMediaPlayer*>()) {
            // The replacement wins even while the recording player exists. With both pointers
            // empty the answer is null, which lets a test run without a player.
            if (otherPlayer) return otherPlayer.get();
            return player ? static_cast<tm::IMediaPlayer*>(player.get()) : nullptr;
        }
        if (type == tm::TypeOf<orb::IMetricsService*>()) return static_cast<orb::IMetricsService*>(&metrics);
        if (type == tm::TypeOf<tm::DataSource*>()) return static_cast<tm::DataSource*>(values.get());
        if (type == tm::TypeOf<tm::ITimerManager*>()) return static_cast<tm::ITimerManager*>(timers.get());
        if (type == tm::TypeOf<tm::IGuiApplication*>()) return application;
        return nullptr;
    }

    tm::shared_ptr<RecordingPlayer> player = tm::make_shared<RecordingPlayer>();
    tm::shared_ptr<tm::IMediaPlayer> otherPlayer;  // answered in place of `player` when set
    RecordingMetrics metrics;
    tm::shared_ptr<SceneValues> values = tm::make_shared<SceneValues>();
    tm::shared_ptr<tm::CyclicTimerManager> timers = tm::make_shared<tm::CyclicTimerManager>();
    // Returned as it stands, with no conversion, so the test must store a pointer already
    // converted to tm::IGuiApplication*; the address of a derived object may differ from that of
    // its base.
    void* application = nullptr;  // a tm::IGuiApplication*
};

// The test's tick: set `now` and the framework reads it (from any thread).
struct FakeTick {
    // Static, so the value carries over from one test to the next; creating a FakeTick does not
    // set it back to 1000. It is atomic because other threads may read it while the test writes.
    static inline std::atomic<uint32_t> now{1000};
    FakeTick() { tm::SetTickSource([] { return now.load(); }); }
    // Removes the tick source whichever instance set it, so two of these must not overlap.
    ~FakeTick() { tm::SetTickSource(nullptr); }
};

}  // namespace mirel
