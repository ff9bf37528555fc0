#pragma once
// A player that decodes nothing: a fake play clock, a believable sequence of
// player events from timers, fixed tracks and sizes, cycling fake subtitles.

#include "Video/MediaPlayer.h"

#include <cstdint>
#include <vector>

namespace mirel::tm {

class CyclicTimer;
class ITimerManager;
class Output;

// Lives in a shared pointer: deliveries hold it while listeners run.
class DummyMediaPlayer : public IMediaPlayer {
public:
    // Asks `services` (may be null) for the timer manager and the renderer
    // (for the picture, "DummyPlayer.png"); keeps `kind` as its name.
    DummyMediaPlayer(IServiceProvider* services, const TDesC8& kind);
    ~DummyMediaPlayer() override;
    DummyMediaPlayer(const DummyMediaPlayer&) = delete;
    DummyMediaPlayer& operator=(const DummyMediaPlayer&) = delete;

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

private:
    // Timer steps; main thread, from the timer manager.
    void OnStartStep1();
    void OnStartStep2();
    void OnVideoSizeStep();
    void OnSubtitleStep();

    shared_ptr<CyclicTimer> AddTimer(void (DummyMediaPlayer::*step)(), uint32_t periodMs);
    void StopClock();
    // Calls `call` at once for every listener of the snapshot that still lives.
    void TellListeners(void (*call)(IMediaPlayerListener& listener));

    shared_ptr<ITimerManager> m_Timers;
    shared_ptr<IMediaPlayerRenderContext> m_Sink;
    tm_private::PlayerListeners m_Listeners;
    std::vector<PlayerEvent> m_Queue;  // main thread only
    shared_ptr<PlayerTimedEventsManager> m_TimedEvents;
    int32_t m_Playing = 0;
    int32_t m_Started = 0;
    bool m_Mute = false;
    int32_t m_Position = 0;   // ms, the fake clock
    uint32_t m_LastTick = 0;  // tick of the last clock update, 0 while the clock stands
    shared_ptr<CyclicTimer> m_StartTimer;
    shared_ptr<CyclicTimer> m_SubtitleTimer;
    shared_ptr<CyclicTimer> m_VideoSizeTimer;
    MediaPlayerTracksInfo m_Tracks;
    MediaPlayerVideoSizes m_VideoSizes;
    CStringA m_Kind;
    int32_t m_End = 10000;
    shared_ptr<Output> m_Picture;  // null when making the picture failed
    std::vector<CString> m_Subtitles;
    size_t m_NextSubtitle = 0;
    MediaPlayerTrack m_NoSubtitleTrack{"und", 0};
    shared_ptr<MediaPlayerDataProvider> m_Source;
};

}  // namespace mirel::tm
