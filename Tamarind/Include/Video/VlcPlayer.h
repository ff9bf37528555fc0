#pragma once
// tm::VlcPlayer: the player over libvlc. The video goes through the library's
// memory output into a tm::VMemOutput, a texture uniform source the scene
// draws; library events are queued and delivered by ProcessEvents. A source
// of type 1 (sound only) is played without its picture.
//
//     tm::shared_ptr<tm::IMediaPlayer> player = tm::CreateMediaPlayer("vlc", services);
//     player->SetSource(tm::MediaPlayerDataProvider::Create(url, "", 2));
//     player->Start(0);   // then ProcessEvents once a tick
//
// Every operation runs on the main thread; the library's threads only queue
// events, fill the video buffer and hand samples to the audio listener.
// A playback plays (IsPlaying, OnPlayerPrepared) from its first picture that
// can show, so that what the screen shows from then on starts with it; one
// without a picture format from the library's first position.
//
// An http or https source reaches the library through the process's
// tm::StreamRelay, so that no redirect makes the library open anything but
// http or https; any other address (udp and rtp for multicast, a file of the
// tests) goes to the library as it is.
//
// Nothing the library does holds the main thread: each playback has a fresh
// library media player, reached by the library's threads only through the
// playback's own link, which a release cuts before it hands the media player
// to a thread of its own to stop and release (the library's stop waits for its
// input thread, which a stream read that never returns holds for good). A
// playback that will not stop is left to end by itself while the next plays;
// at exit WaitForStoppingPlaybacks bounds the wait for them. A stream whose
// time does not move on (no new picture, no new position) for kStallNoticeMs
// while it plays (not paused) is reported buffering, as the library reports
// the buffering of a start, until its time moves again; a sound-only one is
// buffering from its start until its time first moves (no picture tells when
// its sound comes). One whose time stood still for kWaitingTimeMs (not sound
// only) is stopped and reported as the start time-out is. Paused, the
// library's video thread waits once it has shown the paused picture again (it
// would make it anew every 80 ms), until the playback resumes, seeks or is
// released: a paused picture costs nothing.

#include "Core/Referenced.h"
#include "SceneGraph/UniformSource.h"
#include "Video/MediaPlayer.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

struct libvlc_instance_t;
struct libvlc_media_player_t;
struct libvlc_event_manager_t;
struct libvlc_event_t;

namespace mirel::tm {

class CyclicTimer;
class ITimerManager;
class StreamRelay;
class Renderer;
class Texture2D;
namespace audio {
class IAudioService;
}  // namespace audio

// The library's picture in memory and as a texture. The library writes into
// one of three picture buffers of the size its format call offers (a decoder's
// padded size: 640 x 386 for a 640 x 360 stream) and fills the whole buffer
// with the picture's visible part, scaled to it: every row and column of a
// buffer is picture, and the texture takes the buffer's size. The picture's
// display shape is the player's to tell: each format the library sets up is
// described before its pictures show. A shown picture is uploaded from its
// buffer once, on the next draw, and asks for that draw.
class VMemOutput : public IUniformSource<shared_ptr<Texture>> {
public:
    // A black texture of width x height in four-byte format 2 until the first
    // picture brings the video's size; pictures of that size (the library's
    // own, without a format callback) are described as whole. Without renderer
    // there is no texture and GetValue answers false. The renderer must
    // outlive the output.
    VMemOutput(Renderer* renderer, int32_t width, int32_t height);
    ~VMemOutput() override;

    // Main thread: uploads the newest shown picture when it was not uploaded
    // yet and its format is described, whole (the texture made again first
    // when its size differs), then yields the texture.
    bool GetValue(shared_ptr<Texture>& value) override;
    shared_ptr<Texture>* GetValuePointer() override { return nullptr; }
    shared_ptr<IUniformSource<shared_ptr<Texture>>> Clone() override { return nullptr; }

    // Main thread: a black picture, uploaded; a picture shown before is
    // dropped, and the formats set up so far wait for no description.
    void Clear();

    // Main thread: the newest format the library set up while it is not
    // described yet: its number and its buffers' size. False when there is none.
    bool UndescribedFormat(uint32_t& format, int32_t& width, int32_t& height);
    // Main thread: the pictures of `format` may show (their display size was
    // told); a picture of it shown meanwhile asks for a draw. A format that is
    // no longer the newest is left alone.
    void DescribeFormat(uint32_t format);
    // Any thread, since the output was last cleared: the library set up a
    // picture format (a video is coming), and a picture of a described format
    // was shown (the next GetValue shows it).
    bool TookFormat();
    bool HasPicture();
    // Any thread: the new pictures shown so far (one shown again does not count).
    uint64_t GetShownCount();

    // Library callbacks (vmem), on the library's video thread (the player's
    // playback link calls them while its playback is current). Format declines
    // a decoder's hardware surface (the library then decodes into memory),
    // takes the video's size (capped) and asks for "RGBA" rows of width x 4
    // bytes (red, green, blue, alpha, as the texture holds them) and one
    // picture at a time; Lock hands out a buffer that is neither the newest
    // shown picture nor being uploaded; Display makes the picture the newest
    // and asks for a frame (tm::MarkPictureChanged), unless it holds the same
    // pixels as the one shown before (the library showing its last picture
    // again): then it answers true and asks for nothing.
    static unsigned Format(void** opaque, char* chroma, unsigned* width, unsigned* height, unsigned* pitches,
                           unsigned* lines);
    static void Cleanup(void* opaque);
    static void* Lock(void* opaque, void** planes);
    static void Unlock(void* opaque, void* picture, void* const* planes);
    static bool Display(void* opaque, void* picture);

    // Main thread, while the library's thread cannot enter the callbacks
    // above: the pictures the library writes now (locked, not unlocked yet)
    // are given up. Their buffers move to `kept`, which must live as long as
    // the library may write them, and the pictures start over empty.
    void GiveUpLockedPictures(std::vector<std::vector<uint8_t>>& kept);

    // Any thread: the last format offered was a hardware surface, declined
    // (until a picture format is taken or the output is cleared).
    bool DeclinedSurface() const { return m_DeclinedSurface.load(); }

    // The texture's size.
    int32_t GetWidth() const { return m_Width; }
    int32_t GetHeight() const { return m_Height; }
    const shared_ptr<Texture2D>& GetTexture() const { return m_Texture; }

private:
    struct Picture {
        std::vector<uint8_t> pixels;
        int32_t width = 0;
        int32_t height = 0;
        uint32_t format = 0;  // the Format call that sized it
        bool locked = false;  // the library writes it
    };
    // Uploads the whole picture (main thread, the picture not written meanwhile).
    void Upload(const Picture& picture);
    static constexpr int32_t kNone = -1;

    Renderer* m_Renderer;
    int32_t m_Width;
    int32_t m_Height;
    shared_ptr<Texture2D> m_Texture;
    std::mutex m_Mutex;
    std::condition_variable m_UploadDone;
    Picture m_Pictures[3];                  // m_Mutex
    int32_t m_PictureWidth;                 // m_Mutex: the size Format set
    int32_t m_PictureHeight;                // m_Mutex
    uint32_t m_Format = 0;                  // m_Mutex: Format calls so far
    uint32_t m_DescribedFormat = 0;         // m_Mutex: the newest format whose pictures may show
    int32_t m_Shown = kNone;                // m_Mutex: the newest shown picture
    uint64_t m_ShownCount = 0;              // m_Mutex: pictures shown so far
    int32_t m_Uploading = kNone;            // m_Mutex: the picture the main thread reads
    uint64_t m_UploadedCount = 0;           // main thread: m_ShownCount of the last upload
    std::atomic<bool> m_DeclinedSurface{false};
    bool m_TookFormat = false;              // m_Mutex: a format was set up since the last Clear
};

class VlcPlayer : public IMediaPlayer {
public:
    // How long a playback may go without a first picture (the start
    // time-out), and then without a new one (the stall rule).
    static constexpr uint32_t kWaitingTimeMs = 60000;
    // How long a playing stream's time may stand still before it is reported
    // buffering (the library reports only the buffering of a start or a seek).
    static constexpr uint32_t kStallNoticeMs = 2000;

    // Takes the renderer, the timer manager and the audio service from
    // `services` (may be null) and the screen size from the running application.
    explicit VlcPlayer(IServiceProvider* services);
    ~VlcPlayer() override;
    VlcPlayer(const VlcPlayer&) = delete;
    VlcPlayer& operator=(const VlcPlayer&) = delete;

    // The instance's arguments for a video of that size (the 11 of the
    // library's command line, then the extra ones). The library keeps its
    // default verbosity: its messages reach the log through a callback.
    static std::vector<std::string> InstanceArguments(int32_t width, int32_t height);
    // Added after the 11 (tests: "--aout=adummy" where there is no sound card).
    static void SetExtraInstanceArguments(std::vector<std::string> arguments);
    // True when a sound server's socket exists ($PULSE_SERVER set,
    // $XDG_RUNTIME_DIR/pulse/native or $XDG_RUNTIME_DIR/pipewire-0) or
    // `deviceFolder` holds an ALSA playback device ("pcmC<card>D<device>p").
    // Without one, and without an "--aout" argument, the instance plays to the
    // silent output and the first such instance logs it at level 2.
    static bool HasSoundOutput(const std::string& deviceFolder = "/dev/snd");
    // The folder that holds the player's own library modules (the sample
    // tap); by default "vlc-plugins" beside the program. Takes effect for the
    // first instance of the process.
    static void SetPluginFolder(const std::string& folder);
    static std::string GetPluginFolder();
    // Any thread: waits up to `ms` for the released playbacks that the library
    // is still stopping (every player's); true when none is left.
    static bool WaitForStoppingPlaybacks(uint32_t ms);
    // Any thread: released playbacks the library is still stopping.
    static size_t GetStoppingPlaybacks();

    void SetAudioWaveListener(const weak_ptr<IAudioListener>& listener) override;
    void Start(int32_t ms) override;
    void Stop() override;
    void Pause() override;
    void Resume() override;
    bool IsPlaying() override;
    bool IsSeeking() override;
    void ReleasePlayback() override;
    int32_t GetPosition() override;
    int32_t GetDuration() override;
    void Seek(int32_t ms) override;
    void SetLooping(bool looping) override;
    void SetVolume(float volume) override;
    void SetMute(bool mute) override;
    bool IsMute() override;
    void SetVideoSize(int32_t bitrate) override;
    void SetAudioTrack(const MediaPlayerTrack& track) override;
    void SetSubtitleTrack(const MediaPlayerTrack& track) override;
    int32_t GetSourceType() override;
    TDesC8 GetPlayerName() override;
    void SetSource(const shared_ptr<MediaPlayerDataProvider>& source) override;
    shared_ptr<MediaPlayerDataProvider> GetSource() override;
    const MediaPlayerTracksInfo& GetTracksInfo() override;
    const MediaPlayerVideoSizes& GetVideoSizes() override;
    void AddListener(const weak_ptr<IMediaPlayerListener>& listener) override;
    void RemoveListener(const weak_ptr<IMediaPlayerListener>& listener) override;
    void ProcessEvents() override;
    void SetExclusiveListener(const weak_ptr<IMediaPlayerListener>& listener) override;
    void ResetExclusiveListener() override;
    std::pair<TDesC8, TDesC8> SelectStreamFormat(const TDesC8& offered) override;
    void SetVideoSink(const shared_ptr<IMediaPlayerRenderContext>& sink) override;
    void ReservedOperation() override;
    int32_t GetBitrate() override;
    int32_t ReservedQuery() override;
    int32_t GetBufferedDuration() override;
    shared_ptr<PlayerTimedEventsManager> GetTimedEventsManager() override;

    bool HasInstance() const { return m_Instance != nullptr; }
    // Main thread: the playback is paused and the library's video thread
    // waits for it to resume, seek or end (it showed the paused picture again).
    bool IsVideoThreadWaiting() const;
    const shared_ptr<VMemOutput>& GetVideoOutput() const { return m_VideoOutput; }

    // The library's event callback (its threads; `opaque` is the player),
    // which the playback's link calls while the playback is the player's.
    static void OnLibraryEvent(const libvlc_event_t* event, void* opaque);

protected:
    enum State : int32_t { Stopped = 0, Loading = 1, Playing = 2, Paused = 3 };

    std::atomic<int32_t> m_State{Stopped};
    std::atomic<int32_t> m_PendingStart{0};
    std::atomic<uint8_t> m_Seeking{0};
    std::atomic<uint8_t> m_Buffering{0};

    // The buffering event's work (library thread; public for the callback's sake).
    void OnBuffering(float fill);

private:
    class PlaybackLink;

    // What the library's threads queue: plain codes, made into player events
    // on the main thread (variants and counted stopwatches stay there).
    struct RawEvent {
        int32_t code;
        int32_t first;
        int32_t second;
    };
    struct StopwatchStep {
        int32_t id;
        bool begin;
        uint32_t tick;
    };

    // Any thread: the playback plays (its first picture can show; without a
    // picture, its position moved): the start seek and Prepared are queued.
    void MoveToPlaying();
    void RunStartSeek();    // main thread
    // Main thread: describes the output's newest format from the library's
    // video track (the picture's visible size and pixel aspect, whatever size
    // the buffers have) and, when the picture's display size changed, adds
    // OnPlayerVideoSize to `events` and tells the sink.
    void DescribeVideo(std::vector<PlayerEvent>& events);
    void OnStartTimeout();  // main thread, from the timer manager
    // Main thread: the stall rule's watch, from the start of playing on.
    void StartStallWatch();
    void OnStallWatch();  // from the timer manager
    // Main thread: the playback's time has stood still since `last` (the last
    // progress): it is buffering, unless the library tells a buffering of its
    // own or the time moved meanwhile. True when that buffering was told.
    bool NoticeStall(uint32_t last);
    // Any thread: the playback's time moved on (a new picture or sound); a
    // buffering the watch told is over.
    void MarkProgress();
    // m_QueueMutex held: buffering begins or ends, told to the listeners and
    // the buffering stopwatch.
    void QueueBufferingStart();
    void QueueBufferingEnd();
    // Main thread: the link is cut and the library's media player handed to
    // a thread of its own to stop and release.
    void ReleaseMediaPlayer();
    // Main thread: the address the library gets for `url`: a relay address for
    // an http or https one (empty when the relay cannot take it), else `url`.
    std::string LibraryAddress(const std::string& url);
    void QueueRaw(int32_t code, int32_t first = 0, int32_t second = 0);  // m_QueueMutex held
    void TellListeners(void (*call)(IMediaPlayerListener& listener));

    libvlc_instance_t* m_Instance = nullptr;
    libvlc_media_player_t* m_MediaPlayer = nullptr;
    shared_ptr<PlaybackLink> m_Link;  // the playback's, with m_MediaPlayer
    shared_ptr<VMemOutput> m_VideoOutput;
    MediaPlayerTracksInfo m_Tracks;
    std::mutex m_QueueMutex;
    tm_private::PlayerListeners m_Listeners;
    std::vector<RawEvent> m_RawQueue;               // m_QueueMutex
    std::vector<StopwatchStep> m_StopwatchSteps;    // m_QueueMutex
    shared_ptr<CyclicTimer> m_StartTimeout;
    shared_ptr<CyclicTimer> m_StallWatch;
    std::atomic<uint32_t> m_LastProgress{0};  // the tick at the playback's last new time
    std::atomic<uint8_t> m_Stalled{0};        // the buffering told is the watch's, not the library's
    std::atomic<int64_t> m_LastTime{-1};      // library threads: the playback's last time (ms)
    shared_ptr<ITimerManager> m_Timers;
    weak_ptr<audio::IAudioService> m_Audio;
    shared_ptr<IMediaPlayerRenderContext> m_Sink;
    shared_ptr<MediaPlayerDataProvider> m_Source;
    MediaPlayerVideoSizes m_VideoSizes;
    shared_ptr<PlayerTimedEventsManager> m_TimedEvents;
    shared_ptr<StreamRelay> m_Relay;  // taken at the first http or https source, kept while the player lives
    uint64_t m_RelayPlayback = 0;     // the relay's number of this playback; 0 without one
    uint32_t m_Playback = 0;      // counts released playbacks: a delivery stops at a change
    int32_t m_DescribeTries = 0;  // ticks the newest format waited for its track
    uint64_t m_SeenPictures = 0;  // the output's shown count at the last tick
    int32_t m_VideoWidth = 0;     // the picture's display size told, 0 before this playback's first
    int32_t m_VideoHeight = 0;
};

}  // namespace mirel::tm
