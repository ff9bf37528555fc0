#pragma once
// The abstract media player, its listener, the queued player events, the
// source descriptor, track lists, selectable video sizes, stopwatches, the
// audio-sample listener, the video sink and the player factory.
//
// Every player operation and every listener call runs on the main thread.
// Events that arise on a media library's threads are queued by the player and
// handed to the listeners by ProcessEvents, once per main-loop tick.

#include "Core/Referenced.h"
#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "Core/Variant.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace mirel::tm {

class IServiceProvider;
class Texture;
template <class T>
class IUniformSource;

// The object that yields the current video frame as a texture.
using VideoOutputSource = IUniformSource<shared_ptr<Texture>>;

// What to play. Shared by the caller and the player; main thread.
class MediaPlayerDataProvider : public Referenced {
public:
    static shared_ptr<MediaPlayerDataProvider> Create(const TDesC8& url, const TDesC8& secondText,
                                                      int32_t sourceType);

    CStringA url;         // the location handed to the media library
    CStringA secondText;  // kept with the source; the players do not read it
    int32_t sourceType = 0;  // 1: playing once the library accepts; 2: playing at the first picture
};

struct MediaPlayerTrack {
    MediaPlayerTrack() = default;
    MediaPlayerTrack(const TDesC8& name, int32_t id) : name(name), id(id) {}

    CStringA name;  // language code ("rus", "und") or label ("eng#2")
    int32_t id = -1;
};

struct MediaPlayerTracksInfo {
    MediaPlayerTrack currentAudio;  // id -1 and empty name when none is chosen
    std::vector<MediaPlayerTrack> audio;
    MediaPlayerTrack currentSubtitle;  // id -1 and empty name when none is chosen
    std::vector<MediaPlayerTrack> subtitles;
};

// The selectable video sizes of a player: "Auto" first, then the real sizes.
class MediaPlayerVideoSizes {
public:
    struct VideoSize {
        // Named from the height: 1080 gives "1080p".
        VideoSize(int16_t width, int16_t height, int32_t bitrate);
        VideoSize(int16_t width, int16_t height, int32_t bitrate, const TDesC8& name)
            : width(width), height(height), bitrate(bitrate), name(name) {}

        int16_t width;
        int16_t height;
        int32_t bitrate;
        CStringA name;
    };

    // The automatic entry first, then each given size whose width and height
    // are above 0 and whose bitrate is not 0; then Select(preferred.bitrate).
    MediaPlayerVideoSizes(const std::vector<VideoSize>& sizes, const VideoSize& preferred);
    virtual ~MediaPlayerVideoSizes() = default;
    MediaPlayerVideoSizes(const MediaPlayerVideoSizes&) = default;
    MediaPlayerVideoSizes& operator=(const MediaPlayerVideoSizes&) = default;

    // A copy of the automatic entry.
    virtual VideoSize GetAuto() const;

    // Makes current the entry whose bitrate is nearest (the earlier on a tie);
    // bitrate 0 keeps "Auto".
    void Select(int32_t bitrate);

    const std::vector<VideoSize>& GetSizes() const { return m_Sizes; }
    const VideoSize& GetCurrent() const { return m_Current; }

    // {-1, -1, 0, "Auto"} and {-1, -1, 0, "invalid_video_size"}, made on first use.
    static const VideoSize& AutoEntry();
    static const VideoSize& InvalidEntry();

private:
    std::vector<VideoSize> m_Sizes;
    VideoSize m_Current;
};

// A stopwatch on the millisecond tick count. New ones are stopped with both ticks 0.
class PlayerTimedEvent : public Referenced {
public:
    // Starts it unless it runs.
    void Begin();
    // Stops it, whether or not it ran.
    void End();

    int32_t running = 0;
    uint32_t startTick = 0;
    uint32_t stopTick = 0;
};

// The stopwatches of one player by event id, in id order.
class PlayerTimedEventsManager : public Referenced {
public:
    enum EventId : int32_t { Seek = 0, Buffering = 1, Reserved = 2, Pause = 3 };

    // Made with fresh stopwatches for ids 0, 3, 1 and 2.
    PlayerTimedEventsManager();

    // The stopwatch of `id`; a stopped one is made for an id not yet present.
    shared_ptr<PlayerTimedEvent> GetEvent(int32_t id);
    // Drops every stopwatch and makes fresh stopped ones for ids 0, 3, 1 and 2.
    void Reset();
    // 0 while the start tick is 0; else (now while running, or the stop tick)
    // minus the start tick. Throws for an id that is not present.
    int32_t GetElapsed(int32_t id) const;
    size_t GetEventCount() const { return m_Events.size(); }

private:
    std::vector<std::pair<int32_t, shared_ptr<PlayerTimedEvent>>> m_Events;  // sorted by id
};

// The aspect state of the video (kept by the playback data source).
class PlayerVideoSizeManager : public Referenced {
public:
    virtual void SetVideoDimensions(int32_t a, int32_t b) = 0;
    virtual void Reserved1() = 0;
    virtual int32_t GetNextState() = 0;
    virtual void SwitchState(int32_t state) = 0;
    virtual void SetState(int32_t state) = 0;
    virtual int32_t GetState() = 0;
    virtual int32_t Reserved2() = 0;
    virtual void Reserved3(int32_t a, int32_t b, int32_t c, int32_t d) = 0;
};

// Cycles the states 0, 1, 0, ...
class PlayerVideoSizeManagerFake : public PlayerVideoSizeManager {
public:
    void SetVideoDimensions(int32_t a, int32_t b) override { m_Dimensions = {a, b}; }
    void Reserved1() override {}
    int32_t GetNextState() override { return m_State == 1 ? 0 : m_State + 1; }
    void SwitchState(int32_t state) override { SetState(state); }
    void SetState(int32_t state) override { m_State = state; }
    int32_t GetState() override { return m_State; }
    int32_t Reserved2() override { return 0; }
    void Reserved3(int32_t, int32_t, int32_t, int32_t) override {}

    std::pair<int32_t, int32_t> GetVideoDimensions() const { return m_Dimensions; }

private:
    int32_t m_State = 0;
    std::pair<int32_t, int32_t> m_Dimensions{0, 0};
};

// Receives the samples the audio output is playing. Players hold it weakly.
class IAudioListener {
public:
    enum SampleFormat : int32_t { FormatS16 = 2, FormatU8 = 3, FormatFloat = 4, FormatOther = 5 };

    // Called on the media library's audio thread.
    virtual void OnAudioSamples(int32_t format, const void* samples, int32_t length, int32_t samplesPerSecond) = 0;

    WeakSelfHolder& GetWeakSelfHolder() const { return m_WeakSelf; }

protected:
    ~IAudioListener() = default;

private:
    mutable WeakSelfHolder m_WeakSelf;
};

// The video sink: the player hands it the object that yields the video frame.
class IMediaPlayerRenderContext : public StdReferenced {
public:
    // Main thread.
    virtual void SetVideoOutput(const shared_ptr<VideoOutputSource>& output) = 0;
    // Main thread: drops the output.
    virtual void ResetVideoOutput() = 0;
    // Main thread: the output's pictures show `width` x `height` square pixels
    // (their visible size, widened or narrowed by their pixels' aspect). Told
    // when a playback's picture first has a size and whenever the size changes,
    // and to a new sink at once; a sink not told shows the pictures as they come.
    virtual void SetVideoSize(int32_t /*width*/, int32_t /*height*/) {}
    // Not called by the players.
    virtual int32_t Reserved2() { return -1; }
};

// What a player reports. Players hold listeners weakly; every operation is
// called on the main thread and does nothing by default.
class IMediaPlayerListener {
public:
    enum ErrorType : int32_t { ErrorStartTimeout = 1 };
    enum InfoType : int32_t { BufferingStarted = 0, BufferingFinished = 1, Playing = 2, RestartNeeded = 3 };

    virtual ~IMediaPlayerListener() = default;

    virtual void OnPlayerPrepared(int32_t /*sourceType*/) {}
    virtual void OnPlayerBufferingUpdate(int32_t /*percent*/) {}
    virtual void OnPlayerCompletion() {}
    virtual void OnPlayerStarted() {}
    virtual void OnPlayerSeekCompletion() {}
    virtual void OnPlayerError(ErrorType /*error*/, int32_t /*extra*/) {}
    virtual void OnPlayerInfo(InfoType /*info*/, int32_t /*extra*/) {}
    virtual void OnPlayerVideoSize(int32_t /*width*/, int32_t /*height*/) {}
    virtual void OnPlayerTimedText(const CString& /*text*/) {}
    // false when playback pauses, true when it resumes.
    virtual void OnPlayerPaused(bool /*resumed*/) {}
    virtual void OnPlayerStop() {}

    WeakSelfHolder& GetWeakSelfHolder() const { return m_WeakSelf; }

private:
    mutable WeakSelfHolder m_WeakSelf;
};

TM_TYPE_NAME("enum tm::IMediaPlayerListener::ErrorType", IMediaPlayerListener::ErrorType)
TM_TYPE_NAME("enum tm::IMediaPlayerListener::InfoType", IMediaPlayerListener::InfoType)

// One queued event: the code names the listener operation; the arguments are
// left empty where the code takes none.
struct PlayerEvent {
    enum Code : int32_t {
        Prepared = 0,         // OnPlayerPrepared(the player's source type at delivery)
        BufferingUpdate = 1,  // (int)
        Completion = 2,
        Ignored = 3,          // reaches no listener
        SeekCompletion = 4,
        Error = 5,            // (ErrorType, int)
        Info = 6,             // (InfoType, int)
        VideoSize = 7,        // (int width, int height)
        TimedText = 8,        // (CString)
    };

    PlayerEvent() = default;
    PlayerEvent(int32_t code, variant first = variant(), variant second = variant())
        : code(code), first(std::move(first)), second(std::move(second)) {}

    int32_t code = Ignored;
    variant first;
    variant second;
};

// The player. Every operation is called on the main thread.
class IMediaPlayer : public StdReferenced {
public:
    // The process-wide listener of the samples being played (null: none).
    virtual void SetAudioWaveListener(const weak_ptr<IAudioListener>& listener) = 0;
    // Plays the source from `ms`; a second Start restarts.
    virtual void Start(int32_t ms) = 0;
    virtual void Stop() = 0;
    virtual void Pause() = 0;
    virtual void Resume() = 0;
    virtual bool IsPlaying() = 0;
    virtual bool IsSeeking() = 0;
    // Ends playback; named apart from the counted base's Release.
    virtual void ReleasePlayback() = 0;
    virtual int32_t GetPosition() = 0;
    virtual int32_t GetDuration() = 0;
    virtual void Seek(int32_t ms) = 0;
    virtual void SetLooping(bool looping) = 0;
    // 0.0 to 1.0.
    virtual void SetVolume(float volume) = 0;
    virtual void SetMute(bool mute) = 0;
    virtual bool IsMute() = 0;
    virtual void SetVideoSize(int32_t bitrate) = 0;
    virtual void SetAudioTrack(const MediaPlayerTrack& track) = 0;
    virtual void SetSubtitleTrack(const MediaPlayerTrack& track) = 0;
    // The current source's type, 0 without source.
    virtual int32_t GetSourceType() = 0;
    virtual TDesC8 GetPlayerName() = 0;
    // A different source first ends playback.
    virtual void SetSource(const shared_ptr<MediaPlayerDataProvider>& source) = 0;
    virtual shared_ptr<MediaPlayerDataProvider> GetSource() = 0;
    virtual const MediaPlayerTracksInfo& GetTracksInfo() = 0;
    virtual const MediaPlayerVideoSizes& GetVideoSizes() = 0;
    virtual void AddListener(const weak_ptr<IMediaPlayerListener>& listener) = 0;
    // Also clears the exclusive listener when it is this one.
    virtual void RemoveListener(const weak_ptr<IMediaPlayerListener>& listener) = 0;
    // Main loop, once per tick: hands the queued events to the listeners.
    virtual void ProcessEvents() = 0;
    // While it lives, the exclusive listener alone hears the player.
    virtual void SetExclusiveListener(const weak_ptr<IMediaPlayerListener>& listener) = 0;
    virtual void ResetExclusiveListener() = 0;
    // (protection scheme, stream format) for the text naming the schemes a stream offers.
    virtual std::pair<TDesC8, TDesC8> SelectStreamFormat(const TDesC8& offered) = 0;
    virtual void SetVideoSink(const shared_ptr<IMediaPlayerRenderContext>& sink) = 0;
    virtual void ReservedOperation() = 0;
    virtual int32_t GetBitrate() = 0;
    virtual int32_t ReservedQuery() = 0;
    virtual int32_t GetBufferedDuration() = 0;
    virtual shared_ptr<PlayerTimedEventsManager> GetTimedEventsManager() = 0;
};

TM_TYPE_NAME("class tm::IMediaPlayer", IMediaPlayer)

// "vlc" (exact bytes) makes the media-library player; any other kind, the
// empty one included, makes a DummyMediaPlayer that keeps the kind text. The
// players ask `services` (may be null) for the timer manager and the renderer.
shared_ptr<IMediaPlayer> CreateMediaPlayer(const TDesC8& kind, IServiceProvider* services);

namespace tm_private {

// The listener registrations of a player: weak entries in order of
// registration and one optional exclusive listener. Main thread.
class PlayerListeners {
public:
    using Listener = weak_ptr<IMediaPlayerListener>;

    void Add(const Listener& listener) { m_List.push_back(listener); }
    // Appends unless an entry holds the same listener.
    void AddUnique(const Listener& listener);
    // Clears the exclusive listener when it is the same, then unlinks every entry holding it.
    void RemoveAll(const Listener& listener);
    // Clears the exclusive listener when it is the same, then empties the
    // first entry holding it (unlinked at the next snapshot).
    void RemoveFirst(const Listener& listener);
    void SetExclusive(const Listener& listener) { m_Exclusive = listener; }
    void ResetExclusive() { m_Exclusive.reset(); }

    // Unlinks the dead entries; then the exclusive listener alone while it
    // lives, else a copy of the whole list.
    std::vector<Listener> Snapshot();

    const std::vector<Listener>& GetList() const { return m_List; }

private:
    std::vector<Listener> m_List;
    Listener m_Exclusive;
};

// Calls the operation that the event's code names; reading an argument of the
// wrong type throws the variant cast error.
void DeliverPlayerEvent(const PlayerEvent& event, IMediaPlayerListener& listener, IMediaPlayer& player);

// Each event in order to each listener of the snapshot that still lives.
void DeliverPlayerEvents(const std::vector<PlayerEvent>& events,
                         const std::vector<weak_ptr<IMediaPlayerListener>>& snapshot, IMediaPlayer& player);

// The offered text holds `scheme` (texts shorter than 8 characters never match).
bool OffersScheme(const TDesC8& offered, const TDesC8& scheme);

}  // namespace tm_private

}  // namespace mirel::tm
