#pragma once
// The ad-break player: requests the ads of one break one after another (the
// next while the current one plays), plays the first playlist entry of each
// as the media player's exclusive listener or shows it as an image ad, runs
// the ad menu's scripts for loading, skipping, the countdown and pausing,
// publishes the running ad through an overlay provider, reports the VAST
// tracking events and errors, and calls the finished functor when the break
// ends.
//
//     tm::shared_ptr<tm::VastPlayer> player(
//         new tm::VastPlayer(urlTemplate, 3, menu, info, mediaPlayer, network, timers));
//     player->SetTemplate(chain);   player->SetFinishedFunctor(onDone);   player->SetClickHandler(onClick);
//     player->Load("pre");
//
// One player per break; held by tm::shared_ptr. Main thread only.

#include "Core/Function.h"
#include "Core/Functor.h"
#include "Core/Referenced.h"
#include "Core/String.h"
#include "Core/UtcTime.h"
#include "Periphery/NetworkRequest.h"
#include "VAST/AdRequestUrl.h"
#include "Video/MediaPlayer.h"

#include <cstdint>
#include <list>
#include <map>
#include <utility>

namespace mirel::tm {

class CyclicTimer;
class ITimerManager;
class LinearTimeControl;
class Menu;
class MixProvider;
class NetworkManager;
class TranscodeRequest;
class VAST;
namespace vast {
class LinearMediaFile;
}

class VastPlayer : public Referenced, public IMediaPlayerListener {
public:
    // The menu is not counted: it outlives the player.
    VastPlayer(const CStringA& urlTemplate, int32_t adCount, Menu* menu, const AdRequestInfo& info,
               const shared_ptr<IMediaPlayer>& mediaPlayer, const shared_ptr<NetworkManager>& manager,
               const shared_ptr<ITimerManager>& timers);
    // Resets: the media player stops and every request and timer goes.
    ~VastPlayer() override;
    VastPlayer(const VastPlayer&) = delete;
    VastPlayer& operator=(const VastPlayer&) = delete;

    using IMediaPlayerListener::GetWeakSelfHolder;

    void SetTemplate(const shared_ptr<VAST>& chain) { m_Template = chain; }
    void SetFinishedFunctor(Functor functor) { m_Finished = std::move(functor); }
    void SetClickHandler(Function<void, CStringA> handler) { m_ClickHandler = std::move(handler); }
    // Adds the extra ad-request parameter unless the key is already there.
    void SetParameter(const CStringA& key, const CStringA& value);

    // Starts the break; once per player.
    void Load(const CStringA& placement);
    // Ends the break (the creator calls it once it handled a click).
    void Close();

    // The running ad's names, then the menu's; null between ads.
    const shared_ptr<MixProvider>& GetOverlayProvider() const noexcept { return m_Overlay; }
    int32_t GetTotalAds() const noexcept { return m_TotalAds; }
    int32_t GetStartedAds() const noexcept { return m_StartedAds; }
    bool IsFinished() const noexcept { return m_IsFinished; }

    // The process-wide prepare time limit in milliseconds (20000 at start); an
    // ad's vendor extension raises or lowers it for the rest of the process.
    static int32_t GetPrepareTimeLimit();
    static void SetPrepareTimeLimit(int32_t ms);

    // ---- tm::IMediaPlayerListener (main thread, from the media player) ----
    // The ad plays from its first picture: "OnPlayerStarted" runs once the ad
    // started (the first playing report) and its first picture showed
    // (OnPlayerPrepared), whichever comes last, and again at each later
    // playing report (the end of a stall, which "OnPlayerLoading" told); the
    // ad's start and its tracking run once.
    void OnPlayerPrepared(int32_t sourceType) override;
    void OnPlayerCompletion() override;
    void OnPlayerError(ErrorType error, int32_t extra) override;
    void OnPlayerInfo(InfoType info, int32_t extra) override;
    void OnPlayerPaused(bool resumed) override;

    // ---- The overlay's functors ----
    // Skips the running ad once skipping has become possible (the skip button
    // enabled); before that it does nothing but log that it waits.
    void OnSkipAd();
    void OnAdClick();
    void OnStopPlayer();

    // ---- Transcoding ----
    void RequestTranscode(const CStringA& transcoderUrl, const CStringA& mediaUrl);
    void OnTranscodeFinished(std::pair<long, CStringA> answer);
    void OnTranscodeFailed(ErrorReason error);

private:
    struct ProgressItem {
        int32_t offset;  // seconds
        CStringA url;
    };

    void PreloadNext();
    void OnPreloadVastLoaded();
    void OnPreloadVastFailed();
    void SwitchToPreloaded();
    void PlayNext();
    void StartPlayback();
    void OnVideoStarted();
    void StartImageAd();
    void OnImageAdFinished();
    void OnAdStarted(const shared_ptr<LinearTimeControl>& times);
    void CreateOverlayProvider(const shared_ptr<LinearTimeControl>& times);
    // Skipping has become possible: the menu enables its skip button.
    void OnSkipEnabled();
    // The vendor extension's skip rules; "use as max" lowers the creative's
    // skip offset to the extension's maximum, never raises it.
    bool CheckSkipRules();
    void OnProgressTimer();
    // Keeps the furthest position (ms) the media player reached and its length.
    void NoteProgress(int32_t position, int32_t duration);
    // The current media's length (ms): the media player's, else the ad's own duration; 0 unknown.
    int64_t MediaLengthMs() const;
    // The media ended well short of its length (cut short): not displayed.
    bool EndedShort() const;
    void FillProgressSchedule();
    void StartPrepareTimer();
    void StopPrepareTimer();
    void OnPrepareTimeout();
    void Finish();
    void Reset();
    // Stops the media player and drops the overlay.
    void StopMedia();
    // Writes the total into the running ad's overlay.
    void UpdateOverlayCount();
    void RunScript(const TDesC8& name);
    void RunConfig(const TDesC8& name);
    // The current media's click-through address when it is an http or https one.
    CStringA ClickThroughUrl() const;

    Menu* m_Menu;
    shared_ptr<VAST> m_Template;
    shared_ptr<VAST> m_Preloading;
    shared_ptr<VAST> m_Current;
    Functor m_Finished;
    shared_ptr<IMediaPlayer> m_MediaPlayer;
    shared_ptr<NetworkManager> m_Network;
    shared_ptr<ITimerManager> m_Timers;
    CStringA m_UrlTemplate;
    int32_t m_RemainingRequests;
    int32_t m_StartedAds = 0;
    int32_t m_TotalAds;
    shared_ptr<CyclicTimer> m_ProgressTimer;
    shared_ptr<vast::LinearMediaFile> m_CurrentMedia;
    shared_ptr<MixProvider> m_Overlay;
    int32_t m_EntryIndex = -1;
    int32_t m_NextQuartile = 25;
    std::list<ProgressItem> m_ProgressSchedule;  // by offset, then URL
    std::map<CStringA, CStringA> m_Parameters;
    CStringA m_Placement;
    UtcTime m_PrepareStart{0};
    shared_ptr<CyclicTimer> m_PrepareTimer;
    shared_ptr<RequestHandleImpl<TranscodeRequest>> m_Transcode;
    shared_ptr<CyclicTimer> m_PreloadTimer;
    AdRequestInfo m_Info;
    Function<void, CStringA> m_ClickHandler;
    // The current media file was started (a repeated playing report starts nothing).
    bool m_VideoStarted = false;
    // The current media file's first picture showed.
    bool m_PictureShown = false;
    // The running ad may be skipped (its skip button was enabled).
    bool m_SkipEnabled = false;
    int32_t m_PlayedMs = 0;       // the furthest position of the current media
    int32_t m_MediaLengthMs = 0;  // its length as the media player knows it, 0 before
    bool m_IsFinished = false;
};

}  // namespace mirel::tm
