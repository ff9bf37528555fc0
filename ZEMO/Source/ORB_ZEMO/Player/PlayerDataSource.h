#pragma once
// The media player as the skin sees it: starts a URL, pauses, resumes, stops,
// seeks with acceleration, switches tracks and video sizes, keeps the aspect
// state, turns the player's reports into named events and answers the values
// the on-screen display shows. Also the small providers it hands out: audio
// and subtitle tracks, video sizes and the multicast time-shift stub.
//
// The child "Player" of the player plug-in; the background manager drives it
// directly. Main thread only.

#include "Core/CyclicTimer.h"
#include "DataProvider/EventDataProvider.h"
#include "DataProvider/SceneDataProvider.h"
#include "Video/MediaPlayer.h"

#include <cstdint>

namespace mirel::tm {
class IPermanentServiceProvider;
}  // namespace mirel::tm

namespace mirel::orb {
class IMetricsService;
}  // namespace mirel::orb

namespace mirel::zemo {

namespace fft {
class FrequenciesDP;
}  // namespace fft

// The accelerated seek step shared by every seek command of the process:
// 20000 ms, growing by 0.4 x 20000 for each press within 500 ms of the last.
int32_t NextAcceleratedSeekStep();
// Forgets the last press (tests).
void ResetSeekAcceleration();

class TrackProvider : public tm::SceneDataProvider {
public:
    TrackProvider(const tm::TDesC8& language, int32_t index, const tm::TDesC8& typeName, int32_t isCurrent);

    tm::TDesC8 GetClassName() const override { return "TrackProvider"; }
    const tm::TypeDesc* GetType() const override;
    tm::TDesC8 GetType() override { return m_TypeName; }

    bool GetStringId(const tm::TDesC8& name, tm::CStringA& value) override;
    bool GetString(const tm::TDesC8& name, tm::CString& value) override;
    bool GetInt(const tm::TDesC8& name, int32_t& value) override;
    using DataSource::GetInt;
    using DataSource::GetString;
    using DataSource::GetStringId;

private:
    tm::CStringA m_Language;
    int32_t m_Index;
    tm::CStringA m_TypeName;
    int32_t m_IsCurrent;
};
TM_TYPE_NAME("class zemo::TrackProvider", TrackProvider)

class VideoSizeProvider : public tm::SceneDataProvider {
public:
    VideoSizeProvider(const tm::MediaPlayerVideoSizes::VideoSize& size, int32_t isCurrent);

    tm::TDesC8 GetClassName() const override { return "VideoSizeProvider"; }
    const tm::TypeDesc* GetType() const override;
    tm::TDesC8 GetType() override { return "VideoSize"; }

    bool GetStringId(const tm::TDesC8& name, tm::CStringA& value) override;
    bool GetInt(const tm::TDesC8& name, int32_t& value) override;

private:
    int16_t m_Width;
    int16_t m_Height;
    int32_t m_Bitrate;
    tm::CStringA m_Name;
    int32_t m_IsCurrent;
};
TM_TYPE_NAME("class zemo::VideoSizeProvider", VideoSizeProvider)

// A stand-in for a multicast stream's time shift: a position behind live
// that the skin moves by itself; paused, it falls behind with the wall clock.
class MulticastTimeshiftStub : public tm::SceneDataProvider {
public:
    tm::TDesC8 GetClassName() const override { return "MulticastTimeshiftStub"; }
    const tm::TypeDesc* GetType() const override;
    using DataSource::GetType;

    tm::Functor GetFunctor(const tm::TDesC8& name) override;
    bool GetString(const tm::TDesC8& name, tm::CString& value) override;
    bool GetInt(const tm::TDesC8& name, int32_t& value) override;
    bool GetReal(const tm::TDesC8& name, float& value) override;
    using DataSource::GetInt;
    using DataSource::GetReal;
    using DataSource::GetString;

    void SeekForward();
    void SeekBackward();
    void Pause();
    void Resume();
    void ResetPosition() { m_Position = 0; }
    void SetTimeshiftDuration(int32_t seconds) { m_Duration = seconds * 1000; }
    void SeekCurrent(int32_t position) { m_Position = position; }

private:
    void UpdatePosition();

    int32_t m_Position = 0;
    int32_t m_Duration = -1;
    int64_t m_PauseStart = -1;
    int32_t m_Paused = 0;
};
TM_TYPE_NAME("class zemo::MulticastTimeshiftStub", MulticastTimeshiftStub)

class PlayerDataSource : public tm::SceneDataProvider, public tm::IMediaPlayerListener {
public:
    enum State : int32_t { Stopped = 0, Loading = 1, Playing = 2, Seeking = 3, Paused = 4 };

    // Takes the application's media player, metrics service and size manager (Reinit).
    explicit PlayerDataSource(const tm::shared_ptr<tm::IPermanentServiceProvider>& services);
    ~PlayerDataSource() override;

    using tm::DataSource::GetWeakSelfHolder;

    tm::TDesC8 GetClassName() const override { return "PlayerDataSource"; }
    const tm::TypeDesc* GetType() const override;
    using DataSource::GetType;

    tm::shared_ptr<tm::SceneDataProvider> GetItem(const tm::TDesC8& name) override;
    tm::Functor GetFunctor(const tm::TDesC8& name) override;
    tm::shared_ptr<tm::Future> GetEvent(const tm::TDesC8& name) override;
    bool GetStringId(const tm::TDesC8& name, tm::CStringA& value) override;
    bool GetString(const tm::TDesC8& name, tm::CString& value) override;
    bool GetInt(const tm::TDesC8& name, int32_t& value) override;
    bool GetReal(const tm::TDesC8& name, float& value) override;
    using DataSource::GetInt;
    using DataSource::GetReal;
    using DataSource::GetString;
    using DataSource::GetStringId;

    void PlayStreamByUrl(const tm::TDesC8& url, const tm::TDesC8& licenseServer, int32_t positionMs, bool audio);
    void Stop();
    void Pause();
    void Resume();
    void SeekCurrent(int32_t deltaMs);
    void SetPlayerFrame(const tm::TDesC8& text);
    void SetRatio(int32_t state);
    void ToggleRatio();
    void SetSubtitlesState(int32_t on);
    void Reinit();

    int32_t GetState() const noexcept { return m_State; }
    const tm::shared_ptr<tm::IMediaPlayer>& GetMediaPlayer() const noexcept { return m_Player; }
    const tm::shared_ptr<fft::FrequenciesDP>& GetSpectrum() const noexcept { return m_Spectrum; }
    const tm::shared_ptr<tm::PlayerVideoSizeManager>& GetSizeManager() const noexcept { return m_SizeManager; }

    // tm::IMediaPlayerListener
    void OnPlayerPrepared(int32_t sourceType) override;
    void OnPlayerCompletion() override;
    void OnPlayerSeekCompletion() override;
    void OnPlayerError(ErrorType error, int32_t extra) override;
    void OnPlayerInfo(InfoType info, int32_t extra) override;
    void OnPlayerVideoSize(int32_t width, int32_t height) override;
    void OnPlayerTimedText(const tm::CString& text) override;
    void OnPlayerPaused(bool resumed) override;

private:
    enum StreamKind { Vod, Live, Timeshift };

    void ReleasePlayer();
    void Fire(const char* event);
    void SetSpectrumActive(bool active);
    void ClearPlayback();
    void AcceleratedSeek(int32_t direction);
    void ResetPosition();
    void SetBitrate(uint32_t bitrate);
    void SetAudioLanguageById(const tm::CStringA& id);
    void SetSubtitlesLanguageById(const tm::CStringA& id);
    void Mute(bool mute);
    void SetLooping(int32_t looping);
    void PlayStreamByArguments(const tm::CStringA& arguments);
    void SetPlayerFrameText(const tm::CStringA& text);
    orb::IMetricsService* Metrics() const;
    StreamKind GetStreamKind() const;
    int32_t GetDuration() const;
    int32_t GetPosition() const;

    tm::data_provider::EventDataProvider m_Events;
    tm::shared_ptr<tm::IMediaPlayer> m_Player;
    tm::shared_ptr<tm::IPermanentServiceProvider> m_Services;
    tm::weak_ptr<orb::IMetricsService> m_Metrics;
    tm::shared_ptr<fft::FrequenciesDP> m_Spectrum;
    tm::shared_ptr<MulticastTimeshiftStub> m_TimeshiftStub;
    tm::CString m_TimedText;
    int32_t m_LastError = 0;
    int32_t m_State = Stopped;
    int32_t m_RatioTogglePossible = 0;
    int32_t m_FullFrame = 1;
    tm::shared_ptr<tm::PlayerVideoSizeManager> m_SizeManager;
    int32_t m_Buffering = 0;
    int32_t m_VideoWidth = -1;
    int32_t m_VideoHeight = -1;
    int32_t m_SubtitlesState = 0;
    tm::shared_ptr<tm::CyclicTimer> m_VideoSizeRetry;
};
TM_TYPE_NAME("class zemo::PlayerDataSource", PlayerDataSource)

}  // namespace mirel::zemo
