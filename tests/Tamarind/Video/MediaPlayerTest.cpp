/*
 * Pins down the player interface and the helpers around it: the order of its virtual methods, the
 * way an event becomes a listener call, and the rules of the listener list, the video sizes and
 * the stopwatches. Players are made without services, so nothing here waits for timers; events are
 * passed to the delivery functions by hand, with the player there to supply the source type. The
 * tests share only the fake clock g_Now, which the stopwatch test installs and takes out again.
 */
#include "Core/Exception.h"
#include "Core/Tick.h"
#include "Video/MediaPlayer.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace mirel {
namespace {

using tm::IMediaPlayer;
using tm::IMediaPlayerListener;
using tm::MediaPlayerVideoSizes;
using tm::PlayerEvent;
using tm::variant;
using tm::weak_ptr;
using VideoSize = MediaPlayerVideoSizes::VideoSize;

uint32_t g_Now = 1000;
uint32_t TestTick() { return g_Now; }

// Position of a virtual operation in its class's table, counting the
// destructor as one: the Itanium ABI keeps the destructor in entries 0 and 1,
// so operation N (N >= 2) lives in entry N.
template <class M>
int SlotOf(M method) {
    // The two words of a method pointer in this ABI. For a virtual method `ptr` is 1 plus the byte
    // offset of its table entry; `adj` is the shift applied to `this` and is not needed here.
    struct Raw {
        uintptr_t ptr;
        ptrdiff_t adj;
    } raw;
    // Stops the build where method pointers have another size, since the copy below would then
    // misread them.
    static_assert(sizeof(M) == sizeof(Raw));
    std::memcpy(&raw, &method, sizeof raw);
    // Function addresses are taken to be even, so a clear low bit marks an ordinary method; -1
    // matches no expected entry.
    if ((raw.ptr & 1) == 0) return -1;  // not virtual
    // With 8-byte pointers a `ptr` of 17 gives (17 - 1) / 8 = 2, the first entry after the
    // destructor's two.
    return int((raw.ptr - 1) / sizeof(void*));
}

TEST(MediaPlayerInterface, PlayerSlotsInOrder) {
    // The order of this list is the order the table must have. Inserting, dropping or moving a
    // virtual method shifts those behind it, and callers built against the former order would then
    // reach the wrong one.
    const int slots[] = {
        SlotOf(&IMediaPlayer::SetAudioWaveListener), SlotOf(&IMediaPlayer::Start),
        SlotOf(&IMediaPlayer::Stop),                 SlotOf(&IMediaPlayer::Pause),
        SlotOf(&IMediaPlayer::Resume),               SlotOf(&IMediaPlayer::IsPlaying),
        SlotOf(&IMediaPlayer::IsSeeking),            SlotOf(&IMediaPlayer::ReleasePlayback),
        SlotOf(&IMediaPlayer::GetPosition),          SlotOf(&IMediaPlayer::GetDuration),
        SlotOf(&IMediaPlayer::Seek),                 SlotOf(&IMediaPlayer::SetLooping),
        SlotOf(&IMediaPlayer::SetVolume),            SlotOf(&IMediaPlayer::SetMute),
        SlotOf(&IMediaPlayer::IsMute),               SlotOf(&IMediaPlayer::SetVideoSize),
        SlotOf(&IMediaPlayer::SetAudioTrack),        SlotOf(&IMediaPlayer::SetSubtitleTrack),
        SlotOf(&IMediaPlayer::GetSourceType),        SlotOf(&IMediaPlayer::GetPlayerName),
        SlotOf(&IMediaPlayer::SetSource),            SlotOf(&IMediaPlayer::GetSource),
        SlotOf(&IMediaPlayer::GetTracksInfo),        SlotOf(&IMediaPlayer::GetVideoSizes),
        SlotOf(&IMediaPlayer::AddListener),          SlotOf(&IMediaPlayer::RemoveListener),
        SlotOf(&IMediaPlayer::ProcessEvents),        SlotOf(&IMediaPlayer::SetExclusiveListener),
        SlotOf(&IMediaPlayer::ResetExclusiveListener), SlotOf(&IMediaPlayer::SelectStreamFormat),
        SlotOf(&IMediaPlayer::SetVideoSink),         SlotOf(&IMediaPlayer::ReservedOperation),
        SlotOf(&IMediaPlayer::GetBitrate),           SlotOf(&IMediaPlayer::ReservedQuery),
        SlotOf(&IMediaPlayer::GetBufferedDuration),  SlotOf(&IMediaPlayer::GetTimedEventsManager),
    };
    ASSERT_EQ(std::size(slots), 36u);
    // The first failing number shows where the order broke; SetAudioWaveListener must be in entry
    // 2 and GetTimedEventsManager in entry 37.
    for (size_t i = 0; i < std::size(slots); ++i) EXPECT_EQ(slots[i], int(i) + 2) << "operation " << i + 2;
}

TEST(MediaPlayerInterface, ListenerSlotsInOrder) {
    // The same rule for the callbacks, in entries 2 to 12. OnPlayerStarted holds its place
    // although the recorder below does not override it.
    const int slots[] = {
        SlotOf(&IMediaPlayerListener::OnPlayerPrepared),   SlotOf(&IMediaPlayerListener::OnPlayerBufferingUpdate),
        SlotOf(&IMediaPlayerListener::OnPlayerCompletion), SlotOf(&IMediaPlayerListener::OnPlayerStarted),
        SlotOf(&IMediaPlayerListener::OnPlayerSeekCompletion), SlotOf(&IMediaPlayerListener::OnPlayerError),
        SlotOf(&IMediaPlayerListener::OnPlayerInfo),       SlotOf(&IMediaPlayerListener::OnPlayerVideoSize),
        SlotOf(&IMediaPlayerListener::OnPlayerTimedText),  SlotOf(&IMediaPlayerListener::OnPlayerPaused),
        SlotOf(&IMediaPlayerListener::OnPlayerStop),
    };
    ASSERT_EQ(std::size(slots), 11u);
    for (size_t i = 0; i < std::size(slots); ++i) EXPECT_EQ(slots[i], int(i) + 2) << "operation " << i + 2;
}

TEST(MediaPlayerInterface, EnumsAreVariantTypesOfWidthFour) {
    const tm::TypeDesc* error = tm::TypeOf<IMediaPlayerListener::ErrorType>();
    const tm::TypeDesc* info = tm::TypeOf<IMediaPlayerListener::InfoType>();
    for (const tm::TypeDesc* type : {error, info}) {
        EXPECT_EQ(type->size, 4u);
        EXPECT_EQ(type->storage, 4u);
    }
    // Both enums are four bytes wide, yet a variant must tell them apart, so their descriptors
    // have to differ.
    EXPECT_NE(error, info);
    EXPECT_STREQ(error->name, "enum tm::IMediaPlayerListener::ErrorType");
    EXPECT_STREQ(info->name, "enum tm::IMediaPlayerListener::InfoType");

    variant v(IMediaPlayerListener::RestartNeeded);
    EXPECT_EQ(tm::variant_cast<IMediaPlayerListener::InfoType>(v), IMediaPlayerListener::RestartNeeded);
    try {
        tm::variant_cast<IMediaPlayerListener::ErrorType>(v);
        // FAIL returns from the test rather than throwing, so the handler below cannot mistake it
        // for the expected exception.
        FAIL() << "cast did not throw";
    } catch (const tm::Exception& e) {
        EXPECT_EQ(e.Message(),
                  "TMCHECKM: Variant cannot be casted from: enum tm::IMediaPlayerListener::InfoType, to: enum "
                  "tm::IMediaPlayerListener::ErrorType");
    }
}

// Writes each call as a line.
class RecordingListener : public IMediaPlayerListener {
public:
    explicit RecordingListener(std::string name = "") : m_Name(std::move(name)) {}

    void OnPlayerPrepared(int32_t type) override { Add("Prepared(" + std::to_string(type) + ")"); }
    void OnPlayerBufferingUpdate(int32_t v) override { Add("Buffering(" + std::to_string(v) + ")"); }
    void OnPlayerCompletion() override { Add("Completion"); }
    void OnPlayerSeekCompletion() override { Add("SeekCompletion"); }
    void OnPlayerError(ErrorType e, int32_t v) override { Add(Pair("Error", e, v)); }
    void OnPlayerInfo(InfoType i, int32_t v) override { Add(Pair("Info", i, v)); }
    void OnPlayerVideoSize(int32_t w, int32_t h) override { Add(Pair("VideoSize", w, h)); }
    void OnPlayerTimedText(const tm::CString& text) override {
        Add("Text(" + std::string(tm::CStringA::FromWide(text).CStr()) + ")");
    }
    void OnPlayerPaused(bool resumed) override { Add(resumed ? "Paused(true)" : "Paused(false)"); }
    void OnPlayerStop() override { Add("Stop"); }

    std::vector<std::string> calls;
    std::vector<std::string>* shared = nullptr;  // also written here, with the name

private:
    static std::string Pair(const char* what, int a, int b) {
        return std::string(what) + "(" + std::to_string(a) + "," + std::to_string(b) + ")";
    }
    void Add(const std::string& call) {
        calls.push_back(call);
        if (shared) shared->push_back(m_Name + ":" + call);
    }
    std::string m_Name;
};

class MediaPlayerEvents : public ::testing::Test {
protected:
    void SetUp() override {
        player = tm::CreateMediaPlayer("", nullptr);
        player->SetSource(tm::MediaPlayerDataProvider::Create("http://x/a.m3u8", "", 2));
    }
    tm::shared_ptr<IMediaPlayer> player;
};

TEST_F(MediaPlayerEvents, EveryCodeReachesItsOperation) {
    // Nine events give eight lines: Ignored calls nothing, even with arguments.
    const std::vector<PlayerEvent> events = {
        {PlayerEvent::Prepared},
        {PlayerEvent::BufferingUpdate, 42},
        {PlayerEvent::Completion},
        {PlayerEvent::Ignored, 1, 2},
        {PlayerEvent::SeekCompletion},
        {PlayerEvent::Error, IMediaPlayerListener::ErrorStartTimeout, 7},
        {PlayerEvent::Info, IMediaPlayerListener::BufferingStarted, 0},
        {PlayerEvent::VideoSize, 1920, 1080},
        {PlayerEvent::TimedText, tm::CString(u"hello")},
    };
    RecordingListener a, b;
    const std::vector<weak_ptr<IMediaPlayerListener>> snapshot = {weak_ptr<IMediaPlayerListener>(&a),
                                                                  weak_ptr<IMediaPlayerListener>(&b)};
    tm::tm_private::DeliverPlayerEvents(events, snapshot, *player);
    const std::vector<std::string> expected = {"Prepared(2)",  "Buffering(42)",  "Completion",
                                               "SeekCompletion", "Error(1,7)",   "Info(0,0)",
                                               "VideoSize(1920,1080)", "Text(hello)"};
    EXPECT_EQ(a.calls, expected);
    EXPECT_EQ(b.calls, expected);
}

TEST_F(MediaPlayerEvents, SourceTypeIsReadAtDelivery) {
    RecordingListener a;
    const std::vector<weak_ptr<IMediaPlayerListener>> snapshot = {weak_ptr<IMediaPlayerListener>(&a)};
    // The event carries no type. Delivered twice unchanged, it reports 2 and then, with the source
    // gone, 0.
    const std::vector<PlayerEvent> prepared = {{PlayerEvent::Prepared}};
    tm::tm_private::DeliverPlayerEvents(prepared, snapshot, *player);
    player->SetSource(nullptr);
    tm::tm_private::DeliverPlayerEvents(prepared, snapshot, *player);
    EXPECT_EQ(a.calls, (std::vector<std::string>{"Prepared(2)", "Prepared(0)"}));
}

TEST_F(MediaPlayerEvents, WrongOrEmptyArgumentThrowsTheCastError) {
    struct Case {
        PlayerEvent event;
        const char* message;
    };
    // Arguments are read by their exact type, with no conversion: a plain 1 is not an InfoType,
    // and a narrow string is not a CString. A missing argument is an empty variant and fails too;
    // in the Error case the first argument passes and the second fails.
    const Case cases[] = {
        {{PlayerEvent::VideoSize}, "TMCHECKM: Variant cannot be casted from: 'empty', to: int"},
        {{PlayerEvent::BufferingUpdate}, "TMCHECKM: Variant cannot be casted from: 'empty', to: int"},
        {{PlayerEvent::Info, 1, 0},
         "TMCHECKM: Variant cannot be casted from: int, to: enum tm::IMediaPlayerListener::InfoType"},
        {{PlayerEvent::Error, IMediaPlayerListener::ErrorStartTimeout},
         "TMCHECKM: Variant cannot be casted from: 'empty', to: int"},
        {{PlayerEvent::TimedText, tm::CStringA("narrow")},
         "TMCHECKM: Variant cannot be casted from: class tm::CStringA, to: class tm::CString"},
    };
    RecordingListener a;
    for (const Case& c : cases) {
        try {
            tm::tm_private::DeliverPlayerEvent(c.event, a, *player);
            // Records the failure without leaving the loop, so the remaining cases still run.
            ADD_FAILURE() << "no throw for code " << c.event.code;
        } catch (const tm::Exception& e) {
            EXPECT_EQ(e.Message(), c.message);
        }
    }
    // Arguments are cast before the listener is called, so a bad second one leaves no half-made
    // call.
    EXPECT_TRUE(a.calls.empty());
}

TEST(PlayerListeners, SnapshotUnlinksDeadAndHonoursTheExclusiveListener) {
    using Listener = weak_ptr<IMediaPlayerListener>;
    tm::tm_private::PlayerListeners listeners;
    RecordingListener a, b, exclusive;
    // On the heap, so that it can die while its weak pointer is still in the list.
    auto dead = std::make_unique<RecordingListener>();
    listeners.Add(Listener(&a));
    listeners.Add(Listener(dead.get()));
    listeners.Add(Listener(&b));
    dead.reset();

    // Taking a snapshot also tidies the list: three entries went in, and both the snapshot and the
    // stored list come out with two, in the order added.
    std::vector<Listener> snap = listeners.Snapshot();
    ASSERT_EQ(snap.size(), 2u);
    EXPECT_EQ(snap[0].get(), &a);
    EXPECT_EQ(snap[1].get(), &b);
    EXPECT_EQ(listeners.GetList().size(), 2u);

    listeners.SetExclusive(Listener(&exclusive));
    snap = listeners.Snapshot();
    ASSERT_EQ(snap.size(), 1u);
    EXPECT_EQ(snap[0].get(), &exclusive);

    // Removing the exclusive listener clears it: the others hear again.
    listeners.RemoveAll(Listener(&exclusive));
    EXPECT_EQ(listeners.Snapshot().size(), 2u);

    listeners.SetExclusive(Listener(&exclusive));
    listeners.ResetExclusive();
    EXPECT_EQ(listeners.Snapshot().size(), 2u);

    // A dead exclusive listener gives the whole list.
    {
        // Dies at the closing brace with no ResetExclusive, which leaves a dead exclusive pointer
        // behind.
        RecordingListener shortLived;
        listeners.SetExclusive(Listener(&shortLived));
        EXPECT_EQ(listeners.Snapshot().size(), 1u);
    }
    snap = listeners.Snapshot();
    ASSERT_EQ(snap.size(), 2u);
    EXPECT_EQ(snap[0].get(), &a);
}

TEST(PlayerListeners, RemoveAllRemoveFirstAndAddUnique) {
    using Listener = weak_ptr<IMediaPlayerListener>;
    RecordingListener a, b;

    tm::tm_private::PlayerListeners all;
    all.Add(Listener(&a));
    all.Add(Listener(&b));
    all.Add(Listener(&a));
    all.RemoveAll(Listener(&a));
    ASSERT_EQ(all.GetList().size(), 1u);
    EXPECT_EQ(all.GetList()[0].get(), &b);

    tm::tm_private::PlayerListeners first;
    first.AddUnique(Listener(&a));
    // The second add of `a` is skipped, so the list ends up as `a`, `b`.
    first.AddUnique(Listener(&a));
    first.AddUnique(Listener(&b));
    ASSERT_EQ(first.GetList().size(), 2u);
    // Unlike RemoveAll, this leaves an emptied entry, so the others keep their positions until the
    // next snapshot drops it.
    first.RemoveFirst(Listener(&a));
    EXPECT_EQ(first.GetList().size(), 2u);  // emptied in place, unlinked at the snapshot
    EXPECT_EQ(first.Snapshot().size(), 1u);
    EXPECT_EQ(first.GetList().size(), 1u);
}

TEST(CreateMediaPlayer, KindsOtherThanVlcMakeTheDummy) {
    for (const char* kind : {"VLC", "vlc ", "", "dummy"}) {
        tm::shared_ptr<IMediaPlayer> player = tm::CreateMediaPlayer(kind, nullptr);
        ASSERT_TRUE(player) << kind;
        // The name is the kind just as passed, letter case and trailing blank included.
        EXPECT_EQ(player->GetPlayerName(), tm::TDesC8(kind));
    }
}

TEST(MediaPlayerDataProvider, CreateCopiesTheValues) {
    auto source = tm::MediaPlayerDataProvider::Create("http://a/b", "extra", 1);
    EXPECT_EQ(source->url, "http://a/b");
    EXPECT_EQ(source->secondText, "extra");
    EXPECT_EQ(source->sourceType, 1);
}

TEST(MediaPlayerVideoSizes, NamesFilteringAndSelection) {
    // A size without a name is called after its height plus "p", with no check of the sign.
    EXPECT_EQ(VideoSize(1920, 1080, 1).name, "1080p");
    EXPECT_EQ(VideoSize(1, -5, 1).name, "-5p");
    EXPECT_EQ(VideoSize(1, 2, 3, "HD").name, "HD");

    // Width, height and bitrate must all be above zero. Of these six only the first and the last
    // pass, and Auto goes in front of them, which makes three.
    const std::vector<VideoSize> given = {
        {1920, 1080, 1000000}, {0, 720, 5}, {1280, 0, 5}, {1280, 720, 0}, {-1, 720, 5}, {1280, 720, 500000},
    };
    MediaPlayerVideoSizes sizes(given, MediaPlayerVideoSizes::InvalidEntry());
    ASSERT_EQ(sizes.GetSizes().size(), 3u);
    EXPECT_EQ(sizes.GetSizes()[0].name, "Auto");
    EXPECT_EQ(sizes.GetSizes()[1].name, "1080p");
    EXPECT_EQ(sizes.GetSizes()[2].name, "720p");
    EXPECT_EQ(sizes.GetCurrent().name, "Auto");
    EXPECT_EQ(sizes.GetAuto().name, "Auto");
    EXPECT_EQ(sizes.GetAuto().width, -1);
    EXPECT_EQ(MediaPlayerVideoSizes::InvalidEntry().name, "invalid_video_size");

    struct Case {
        int32_t bitrate;
        const char* current;
    };
    // Select takes the entry with the nearest bitrate among 0, 1000000 and 500000. 750000 is
    // 250000 away from both real sizes and the earlier entry wins; 749999 is 249999 from 720p and
    // 250001 from 1080p.
    const Case cases[] = {
        {0, "Auto"},       {750000, "1080p"},  // halfway between the two: the earlier
        {749999, "720p"},  {2000000, "1080p"}, {1, "Auto"},  // nearest to Auto's 0
        {-400000, "Auto"}, {500000, "720p"},
    };
    for (const Case& c : cases) {
        // Starts each case from 1080p, so a Select that did nothing fails wherever another name is
        // expected.
        sizes.Select(1000000);
        sizes.Select(c.bitrate);
        EXPECT_EQ(sizes.GetCurrent().name, c.current) << c.bitrate;
    }

    // The preferred size need not match exactly: 490000 still finds the entry with 500000.
    MediaPlayerVideoSizes preferred(given, VideoSize(1280, 720, 490000));
    EXPECT_EQ(preferred.GetCurrent().name, "720p");
    // Auto is there even for an empty list, so a selection has an entry to fall on.
    MediaPlayerVideoSizes empty({}, MediaPlayerVideoSizes::InvalidEntry());
    ASSERT_EQ(empty.GetSizes().size(), 1u);
    empty.Select(1000);
    EXPECT_EQ(empty.GetCurrent().name, "Auto");
}

TEST(PlayerTimedEventsManager, ResetAndElapsed) {
    tm::SetTickSource(&TestTick);
    g_Now = 1000;
    tm::PlayerTimedEventsManager manager;
    EXPECT_EQ(manager.GetEventCount(), 4u);
    // Ids 0 to 3 exist from the start; asking for them adds nothing to the count.
    for (int32_t id : {0, 1, 2, 3}) {
        auto event = manager.GetEvent(id);
        EXPECT_EQ(event->running, 0);
        EXPECT_EQ(event->startTick, 0u);
        EXPECT_EQ(event->stopTick, 0u);
        EXPECT_EQ(manager.GetElapsed(id), 0);
    }
    EXPECT_EQ(manager.GetEventCount(), 4u);

    auto seek = manager.GetEvent(0);
    seek->Begin();
    g_Now = 1250;
    EXPECT_EQ(manager.GetElapsed(0), 250);  // running: now - start
    seek->Begin();                          // already running: start stays
    g_Now = 1300;
    seek->End();
    g_Now = 5000;
    EXPECT_EQ(manager.GetElapsed(0), 300);  // stopped: stop - start

    // A stopwatch ended without a start stays 0.
    manager.GetEvent(3)->End();
    EXPECT_EQ(manager.GetElapsed(3), 0);

    // Across the tick counter's wrap.
    auto buffering = manager.GetEvent(1);
    g_Now = 0xFFFFFF00u;
    buffering->Begin();
    g_Now = 0x100u;
    // Unsigned subtraction wraps as the counter does: 0x100 - 0xFFFFFF00 is 0x200 modulo 2^32,
    // which is 512 ms.
    EXPECT_EQ(manager.GetElapsed(1), 0x200);

    // GetEvent makes an entry for an unknown id, bringing the count to five.
    manager.GetEvent(7);
    EXPECT_EQ(manager.GetEventCount(), 5u);
    manager.Reset();
    EXPECT_EQ(manager.GetEventCount(), 4u);
    // Reset makes new objects, so a pointer taken earlier no longer refers to the manager's
    // stopwatch.
    EXPECT_NE(manager.GetEvent(0), seek);
    EXPECT_EQ(manager.GetEvent(0)->running, 0);
    EXPECT_EQ(manager.GetElapsed(1), 0);
    // GetElapsed does not create entries: id 7 went with the reset, so it throws.
    EXPECT_THROW(manager.GetElapsed(7), tm::Exception);
    // The tick source is global, so later tests need it cleared. The checks above are EXPECTs,
    // which carry on after a failure and so still reach this line.
    tm::SetTickSource(nullptr);
}

TEST(PlayerVideoSizeManagerFake, CyclesTheStates) {
    tm::PlayerVideoSizeManagerFake fake;
    EXPECT_EQ(fake.GetState(), 0);
    // GetNextState only computes; the state changes when SwitchState is given the result.
    EXPECT_EQ(fake.GetNextState(), 1);
    fake.SwitchState(fake.GetNextState());
    EXPECT_EQ(fake.GetState(), 1);
    EXPECT_EQ(fake.GetNextState(), 0);
    fake.SetState(5);
    // State 1 goes back to 0, but a 5 set directly goes on to 6 rather than round.
    EXPECT_EQ(fake.GetNextState(), 6);
    fake.SetVideoDimensions(16, 9);
    EXPECT_EQ(fake.GetVideoDimensions(), std::make_pair(16, 9));
    EXPECT_EQ(fake.Reserved2(), 0);
}

TEST(SelectStreamFormat, DummyAnswers) {
    struct Case {
        const char* offered;
        const char* scheme;
        const char* format;
    };
    // An offer may hold several names divided by semicolons, and letter case counts. orbtvcas wins
    // over widevine even when it comes second, and an offer with neither gives "unsupported".
    const Case cases[] = {
        {"orbtvcas", "orbtvcas", "dash"},
        {"widevine;orbtvcas", "orbtvcas", "dash"},
        {"x;widevine", "widevine", "dash"},
        {"playready", "unsupported", ""},
        {"", "unsupported", ""},
        {"orbtvca", "unsupported", ""},  // shorter than 8 characters
        {"WIDEVINE", "unsupported", ""},
    };
    auto player = tm::CreateMediaPlayer("", nullptr);
    for (const Case& c : cases) {
        const auto [scheme, format] = player->SelectStreamFormat(c.offered);
        EXPECT_EQ(scheme, tm::TDesC8(c.scheme)) << c.offered;
        EXPECT_EQ(format, tm::TDesC8(c.format)) << c.offered;
    }
}

}  // namespace
}  // namespace mirel
