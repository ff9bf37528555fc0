/*
 * Plays a break of linear ads: it requests one ad document at a time, plays the first entry of
 * each as video or picture, reports tracking events and calls the finished handler at the end.
 * Load sends the first request, OnAdStarted arranges the next while an ad runs, and PlayNext is
 * where completion, error, skip and failed transcoding all lead. m_Current is the document being
 * played and m_Preloading the next; SwitchToPreloaded moves one into the other. Callbacks refer to
 * the player weakly, and a clock limits how long the viewer waits for an ad to start.
 */
#include "VAST/VASTPlayer.h"

#include "Core/CyclicTimer.h"
#include "Core/Logger.h"
#include "DataProvider/ProxyProviders.h"
#include "Engine/Menus/Menu.h"
#include "Periphery/HttpOptions.h"
#include "Periphery/NetworkManager.h"
#include "Periphery/Url.h"
#include "VAST/AdDataProvider.h"
#include "VAST/TranscodeRequest.h"
#include "VAST/VAST.h"
#include "VAST/VASTRequest.h"
#include "VAST/VASTTypes.h"

#include <algorithm>

namespace mirel::tm {

namespace {

// Raised by an ad's vendor extension, never above a minute.
constexpr int32_t kDefaultPrepareTimeMs = 20000;
constexpr int32_t kMaxPrepareTimeMs = 60000;
// One value for every player in the process. A limit set by one ad's extension stays in force for
// later ads and breaks until something sets it again.
int32_t g_PrepareTimeLimit = kDefaultPrepareTimeMs;

// Quartiles and progress addresses are checked once per tick, so they go out up to about a second
// after their point is reached.
constexpr uint32_t kProgressPeriodMs = 1000;
// The furthest position seen trails a media's end by up to a progress period;
// a media that stops further from its length, and a quarter of it, was cut short.
constexpr int32_t kEndGapMs = 2000;
constexpr int32_t kPreloadLeadSeconds = 4;

// Works on a copy, so the stored address is unchanged. Only the two-character pair is removed; a
// lone "\r" or "\n" stays.
CStringA WithoutLineBreaks(const TDesC8& text) {
    CStringA copy(text);
    copy.Replace("\r\n", TDesC8());
    return copy;
}

// Trailing white space off, then every "\r\n" pair.
CStringA CleanTranscodeText(const TDesC8& text) { return WithoutLineBreaks(text.TrimRight()); }

}  // namespace

int32_t VastPlayer::GetPrepareTimeLimit() { return g_PrepareTimeLimit; }

// Only the upper end is limited: 90000 is stored as 60000. Zero or less is stored as it is and
// would make StartPrepareTimer time out at once; PlayNext passes on only values above 0.
void VastPlayer::SetPrepareTimeLimit(int32_t ms) { g_PrepareTimeLimit = std::min(ms, kMaxPrepareTimeMs); }

// The ad count starts both counters, which then move apart: m_RemainingRequests falls as documents
// are used up or fail, while m_TotalAds is the total given to the overlay and is corrected when a
// request turns out to hold no ad. Nothing is requested before Load.
VastPlayer::VastPlayer(const CStringA& urlTemplate, int32_t adCount, Menu* menu, const AdRequestInfo& info,
                       const shared_ptr<IMediaPlayer>& mediaPlayer, const shared_ptr<NetworkManager>& manager,
                       const shared_ptr<ITimerManager>& timers)
    : m_Menu(menu),
      m_MediaPlayer(mediaPlayer),
      m_Network(manager),
      m_Timers(timers),
      m_UrlTemplate(urlTemplate),
      m_RemainingRequests(adCount),
      m_TotalAds(adCount),
      m_Info(info) {}

VastPlayer::~VastPlayer() {
    // A finished break has stopped its media already; the media player may be
    // playing what the break's end started on it since.
    if (m_IsFinished) return;
    // No player event may reach a listener that is being destroyed.
    if (m_MediaPlayer) m_MediaPlayer->ResetExclusiveListener();
    // Reset and not Finish: Finish would run scripts, call the finished handler and take a shared
    // pointer to an object already being destroyed.
    Reset();
}

void VastPlayer::SetParameter(const CStringA& key, const CStringA& value) { m_Parameters.emplace(key, value); }

void VastPlayer::RunScript(const TDesC8& name) {
    if (m_Menu) m_Menu->ApplyScript(name);
}

void VastPlayer::RunConfig(const TDesC8& name) {
    if (m_Menu) m_Menu->ApplyConfig(name);
}

// An empty result covers no media, no address and an address that is not a web address, so callers
// need only test for empty. OnAdStarted picks its script by it, and OnAdClick ignores the click.
CStringA VastPlayer::ClickThroughUrl() const {
    if (!m_CurrentMedia) return CStringA();
    const CStringA url = vast::CleanAddress(m_CurrentMedia->m_ClickThroughURL);
    return vast::IsWebAddress(url) ? url : CStringA();
}

// ---- Loading ----

void VastPlayer::Load(const CStringA& placement) {
    // Kept because every later request builds its address from it again.
    m_Placement = placement;
    // This has to come before PreloadNext, which sends its requests through clones of the
    // template.
    if (m_Template) {
        m_Template->SetAcceptedMediaTypes(vast::MediaType::VideoMp4 | vast::MediaType::ImageJpeg |
                                          vast::MediaType::ImagePng | vast::MediaType::ImageGif);
        m_Template->SetAcceptLanguage(m_Info.adLanguage);
    }
    PreloadNext();
    // If the request fails at once, the break may already be finished when PreloadNext returns. A
    // timer started then would lead to a second Finish.
    if (!m_IsFinished) StartPrepareTimer();
}

void VastPlayer::PreloadNext() {
    // Clears the timer that may have led here; OnAdStarted arranges the next request only while no
    // timer and no preloaded document are held.
    m_PreloadTimer.reset();
    if (m_RemainingRequests <= 0) return;
    if (!m_Template) {
        m_RemainingRequests = 0;
        return;
    }
    // The count is not lowered here but once the outcome is known, in SwitchToPreloaded or
    // OnPreloadVastFailed.
    m_Preloading = m_Template->Clone();
    const weak_ptr<VastPlayer> self(this);
    m_Preloading->Load(FormAdRequestUrl(m_UrlTemplate, m_Info, m_Placement, m_Parameters),
                       MakeWeakMemberFunctor(self, &VastPlayer::OnPreloadVastLoaded),
                       MakeWeakMemberFunctor(self, &VastPlayer::OnPreloadVastFailed));
}

void VastPlayer::OnPreloadVastLoaded() {
    const auto self = tm::share<VastPlayer>(this);
    const shared_ptr<vast::VastPlaylist>& playlist = m_Preloading ? m_Preloading->GetPlaylist() : nullptr;
    // The total already counts one ad for this request. A document with ads, however many, is
    // worth 1 and changes nothing; an empty one is worth 0 and takes one off.
    const int32_t entries = playlist && !playlist->m_Ads.empty() ? 1 : 0;
    m_TotalAds += entries - 1;
    UpdateOverlayCount();
    // While an ad is playing, the document waits in m_Preloading until PlayNext gets to it.
    if (!m_Current) SwitchToPreloaded();
}

void VastPlayer::OnPreloadVastFailed() {
    const auto self = tm::share<VastPlayer>(this);
    TMLOG(LogInfo, "VastPlayer::OnVastPreloadFailed");
    // A failed request uses up one of the remaining ones and the next is tried at once. With three
    // requests and no ad playing, two failures each start another request, and the third brings
    // the count to 0 and finishes the break. If an ad is playing, the end of that ad decides
    // instead.
    --m_RemainingRequests;
    if (!m_Current && m_RemainingRequests <= 0) {
        Finish();
        return;
    }
    --m_TotalAds;
    UpdateOverlayCount();
    PreloadNext();
}

void VastPlayer::SwitchToPreloaded() {
    --m_RemainingRequests;
    // PlayNext raises the index before using it, so -1 makes it begin with entry 0.
    m_EntryIndex = -1;
    m_Current = m_Preloading;
    m_Preloading.reset();
    PlayNext();
}

void VastPlayer::UpdateOverlayCount() {
    // There is an overlay only while an ad is shown. Between ads the corrected total waits in
    // m_TotalAds, and CreateOverlayProvider picks it up.
    if (!m_Overlay) return;
    if (const auto ad = dynamic_pointer_cast<AdDataProvider>(m_Overlay->GetItem("primary"))) ad->m_AdCount = m_TotalAds;
}

// ---- Playing ----

void VastPlayer::StopMedia() {
    m_Overlay.reset();
    // Makes OnSkipAd refuse until the next ad enables skipping for itself.
    m_SkipEnabled = false;
    if (m_MediaPlayer) {
        m_MediaPlayer->Stop();
        m_MediaPlayer->ResetExclusiveListener();
    }
}

void VastPlayer::PlayNext() {
    // The steps below can end in Finish, whose handler may release the last owner; this reference
    // keeps the player alive until the method returns.
    const auto self = tm::share<VastPlayer>(this);
    StopMedia();
    m_VideoStarted = false;
    m_PictureShown = false;
    // The figures of the ad that has ended must go before the next starts, or EndedShort would
    // judge the new media by the old position and length.
    m_PlayedMs = 0;
    m_MediaLengthMs = 0;
    m_ProgressTimer.reset();
    for (;;) {
        // Each pass tries one entry. Index 0 is the only one that can play; if it has no usable
        // media, the total is lowered and the next pass, with index 1, leaves the loop. An empty
        // playlist leaves on the first pass without lowering the total, as OnPreloadVastLoaded has
        // done that already.
        ++m_EntryIndex;
        const shared_ptr<vast::VastPlaylist> playlist = m_Current ? m_Current->GetPlaylist() : nullptr;
        // Only the first entry of a playlist is ever played.
        const int32_t playable = playlist && !playlist->m_Ads.empty() ? 1 : 0;
        if (m_EntryIndex >= playable) break;
        const uint32_t index = uint32_t(m_EntryIndex);
        if (!playlist->m_Ads[index]->m_LinearMediaFiles.empty()) {
            // MP4 video is preferred, and a picture is looked for only when the entry has no such
            // video.
            shared_ptr<vast::LinearMediaFile> media = playlist->GetLinearMedia(index, vast::MediaType::VideoMp4);
            const int32_t images = vast::MediaType::ImageJpeg | vast::MediaType::ImagePng | vast::MediaType::ImageGif;
            const bool video = bool(media);
            if (!media) media = playlist->GetLinearMedia(index, images);
            if (media && !vast::IsWebAddress(vast::CleanAddress(media->m_URL))) {
                TMLOG(LogWarning, "VastPlayer::PlayNext: media skipped, not an http or https address: ",
                      tm_private::MaskUrlSecrets(media->m_URL));
                // With the media cleared, neither branch below is taken and the entry counts as
                // unplayable; a refused video is not replaced by a picture.
                media.reset();
            }
            if (media && video) {
                m_CurrentMedia = media;
                ++m_StartedAds;
                RunScript("OnPlayerLoading");
                const shared_ptr<vast::OrbTVExtension> extension = playlist->GetExtension(index);
                // Has to precede StartPrepareTimer, which reads the limit when it is called.
                if (extension && extension->m_MaxPrepareTime > 0) SetPrepareTimeLimit(extension->m_MaxPrepareTime);
                StartPrepareTimer();
                // StartPrepareTimer finishes the break itself when the time is already used up;
                // starting playback after that would play into a finished break.
                if (m_IsFinished) return;
                // With a transcoder, playback waits for its answer: OnTranscodeFinished starts it,
                // and OnTranscodeFailed moves on to the next ad.
                if (extension && !extension->m_TranscoderURL.IsEmpty())
                    RequestTranscode(extension->m_TranscoderURL, m_CurrentMedia->m_URL);
                else
                    StartPlayback();
                return;
            }
            if (media) {
                m_CurrentMedia = media;
                ++m_StartedAds;
                StartImageAd();
                return;
            }
        }
        --m_TotalAds;
        UpdateOverlayCount();
    }
    // A next request that has no playlist at this point is not waited for: the break ends.
    if (m_Preloading && m_Preloading->GetPlaylist())
        SwitchToPreloaded();
    else
        Finish();
}

void VastPlayer::StartPlayback() {
    if (!m_MediaPlayer || !m_CurrentMedia) return;
    m_MediaPlayer->SetSource(MediaPlayerDataProvider::Create(WithoutLineBreaks(m_CurrentMedia->m_URL), TDesC8(), 2));
    // Listening begins before Start, so that an early event, such as a failure to open the media,
    // is not missed.
    m_MediaPlayer->SetExclusiveListener(weak_ptr<IMediaPlayerListener>(static_cast<IMediaPlayerListener*>(this)));
    m_MediaPlayer->Start(0);
    m_MediaPlayer->SetMute(false);
}

void VastPlayer::OnPlayerInfo(InfoType info, int32_t) {
    const auto self = tm::share<VastPlayer>(this);
    // The end of buffering is taken as the sign that the video plays. The first one starts the ad;
    // later ones mark the end of a stall.
    if (info == BufferingStarted)
        RunScript("OnPlayerLoading");
    else if (info == BufferingFinished)
        OnVideoStarted();
}

void VastPlayer::OnPlayerPrepared(int32_t) {
    const auto self = tm::share<VastPlayer>(this);
    // The prepared event and the first playing report may come in either order. Each handler sets
    // its own flag and runs "OnPlayerStarted" only if the other's is set, so the screen changes
    // once both have happened.
    if (!m_CurrentMedia || m_PictureShown) return;
    m_PictureShown = true;
    if (m_VideoStarted) RunConfig("OnPlayerStarted");
}

void VastPlayer::OnVideoStarted() {
    if (!m_CurrentMedia) return;
    // Playing reports also come at the end of a stall: the ad plays again,
    // started once.
    if (m_VideoStarted) {
        if (m_PictureShown) RunConfig("OnPlayerStarted");
        return;
    }
    // Checked before the ad is marked as started, so a refused ad is reported as an error and
    // sends no Impression or Start.
    if (!CheckSkipRules()) {
        if (m_Current) m_Current->TrackError(m_EntryIndex, 400);
        PlayNext();
        return;
    }
    m_VideoStarted = true;
    const weak_ptr<VastPlayer> self(this);
    // The last functor is empty because the end of a video is reported by the media player,
    // through OnPlayerCompletion.
    OnAdStarted(make_shared<VideoTimeProvider>(m_Timers, m_MediaPlayer, m_CurrentMedia->m_SkipOffset,
                                               MakeWeakMemberFunctor(self, &VastPlayer::OnSkipEnabled), Functor()));
    if (m_Timers)
        m_ProgressTimer = m_Timers->AddTimer(MakeWeakMemberFunctor(self, &VastPlayer::OnProgressTimer), kProgressPeriodMs);
    m_NextQuartile = 25;
    FillProgressSchedule();
    if (m_Current) {
        m_Current->TrackEvent(m_EntryIndex, vast::EventType::Impression);
        m_Current->TrackEvent(m_EntryIndex, vast::EventType::Start);
    }
    // Until its first picture shows, the ad is still loading.
    if (m_PictureShown) RunConfig("OnPlayerStarted");
}

void VastPlayer::StartImageAd() {
    if (!CheckSkipRules()) {
        if (m_Current) m_Current->TrackError(m_EntryIndex, 400);
        PlayNext();
        return;
    }
    const weak_ptr<VastPlayer> self(this);
    // No player reports the end of a picture, so the time provider is given the duration and calls
    // OnImageAdFinished itself.
    OnAdStarted(make_shared<ImageTimeProvider>(m_Timers, m_CurrentMedia->m_Duration, m_CurrentMedia->m_SkipOffset,
                                               MakeWeakMemberFunctor(self, &VastPlayer::OnSkipEnabled),
                                               MakeWeakMemberFunctor(self, &VastPlayer::OnImageAdFinished)));
    RunScript("OnImageAdStarted");
    if (m_Current) {
        m_Current->TrackEvent(m_EntryIndex, vast::EventType::Impression);
        m_Current->TrackEvent(m_EntryIndex, vast::EventType::Start);
    }
}

void VastPlayer::OnImageAdFinished() {
    const auto self = tm::share<VastPlayer>(this);
    RunScript("OnPlayFinished");
    if (m_Current) m_Current->TrackEvent(m_EntryIndex, vast::EventType::Complete);
    PlayNext();
}

// Reached from the time provider during the ad, or directly from OnAdStarted when there is nothing
// to wait for.
void VastPlayer::OnSkipEnabled() {
    m_SkipEnabled = true;
    RunConfig("CreateEnabledSkipButton");
}

void VastPlayer::CreateOverlayProvider(const shared_ptr<LinearTimeControl>& times) {
    const weak_ptr<VastPlayer> self(this);
    // The total passed here is only a starting value; UpdateOverlayCount changes it in place when
    // a later request fails or proves empty.
    const shared_ptr<AdDataProvider> ad = make_shared<AdDataProvider>(
        m_StartedAds, m_TotalAds, times, MakeWeakMemberFunctor(self, &VastPlayer::OnSkipAd),
        MakeWeakMemberFunctor(self, &VastPlayer::OnAdClick), MakeWeakMemberFunctor(self, &VastPlayer::OnStopPlayer),
        m_CurrentMedia->m_URL);
    DataSource* menuData = FindService<DataSource>(m_Menu);
    // Holds the menu's data source weakly, so the overlay does not keep it alive.
    const shared_ptr<ProxyProvider<weak_ptr<DataSource>>> proxy =
        make_shared<ProxyProvider<weak_ptr<DataSource>>>(weak_ptr<DataSource>(menuData));
    m_Overlay = make_shared<MixProvider>(ad, proxy);
}

void VastPlayer::OnAdStarted(const shared_ptr<LinearTimeControl>& times) {
    CreateOverlayProvider(times);
    // Clears the start time as well as the timer, so the next ad gets the full limit again.
    StopPrepareTimer();
    RunScript(ClickThroughUrl().IsEmpty() ? "OnEmptyClick" : "OnClickEnabled");

    const int32_t skipOffset = m_CurrentMedia->m_SkipOffset;
    const int32_t duration = m_CurrentMedia->m_Duration;
    // For an ad of 30 seconds, offset 0 allows skipping at once, offset 5 shows a countdown or a
    // disabled button depending on the mode, and offset 30 shows neither, since the skip would not
    // come before the end.
    if (skipOffset <= 0) {
        OnSkipEnabled();
    } else if (skipOffset < duration) {
        const shared_ptr<vast::VastPlaylist> playlist = m_Current ? m_Current->GetPlaylist() : nullptr;
        const shared_ptr<vast::OrbTVExtension> extension =
            playlist ? playlist->GetExtension(uint32_t(m_EntryIndex)) : nullptr;
        const int32_t mode = extension ? extension->m_SkipMode : vast::SkipModeKind::Default;
        if (mode == vast::SkipModeKind::Default || mode == vast::SkipModeKind::ShowWithTimer ||
            mode == vast::SkipModeKind::Other)
            RunConfig("CreateCountdown");
        else if (mode == vast::SkipModeKind::Show)
            RunConfig("CreateDisabledSkipButton");
    }

    // The next request starts in good time to have loaded when this ad ends.
    if (!m_PreloadTimer && !m_Preloading) {
        // Reckoned from the skip offset and not the ad's end, because the viewer may leave as
        // early as that. An offset of 15 gives 11, a timer of 11000 ms; an offset of 4 or less
        // sends the request at once.
        const int32_t lead = skipOffset - kPreloadLeadSeconds;
        if (lead > 0 && m_Timers)
            m_PreloadTimer = m_Timers->AddTimer(
                MakeWeakMemberFunctor(weak_ptr<VastPlayer>(this), &VastPlayer::PreloadNext), uint32_t(lead) * 1000u);
        else
            PreloadNext();
    }
}

bool VastPlayer::CheckSkipRules() {
    const shared_ptr<vast::VastPlaylist> playlist = m_Current ? m_Current->GetPlaylist() : nullptr;
    const shared_ptr<vast::OrbTVExtension> extension =
        playlist && m_EntryIndex >= 0 ? playlist->GetExtension(uint32_t(m_EntryIndex)) : nullptr;
    if (!extension || extension->m_MaxSkipOffset.IsEmpty()) return true;
    // Milliseconds to whole seconds, so 30500 gives 30. The duration is needed to resolve a limit
    // that is not a plain time.
    const int32_t duration = m_MediaPlayer ? m_MediaPlayer->GetDuration() / 1000 : 0;
    const int32_t maxSkipOffset = vast::ParseTimeOffset(extension->m_MaxSkipOffset, duration);
    // With an own offset of 20, a limit of 10 and a duration of 30, the ad becomes skippable at
    // 10; an own offset of 5 stays 5. The change is made in m_CurrentMedia, so this check has to
    // run before OnAdStarted reads the offset.
    if (extension->m_SkipStrategy == vast::SkipStrategy::UseAsMax) {
        // A limit: an ad that may be skipped sooner keeps its own offset.
        m_CurrentMedia->m_SkipOffset =
            std::min({m_CurrentMedia->m_SkipOffset, maxSkipOffset, m_CurrentMedia->m_Duration});
        return true;
    }
    // An own offset of 20 against a limit of 10 is refused, while equal values pass. The details
    // are sent from here; the caller tracks the general error and goes to the next ad. Other
    // strategies leave the offset alone.
    if (extension->m_SkipStrategy == vast::SkipStrategy::ThrowError && maxSkipOffset < m_CurrentMedia->m_SkipOffset) {
        if (m_Current) m_Current->SendErrorDetails(extension->m_DetailedErrorURL, "Linear.skipoffset > SkipMode.skipoffset", 400);
        return false;
    }
    return true;
}

// ---- Progress ----

void VastPlayer::FillProgressSchedule() {
    m_ProgressSchedule.clear();
    const shared_ptr<vast::VastPlaylist> playlist = m_Current ? m_Current->GetPlaylist() : nullptr;
    if (!playlist || m_EntryIndex < 0 || size_t(m_EntryIndex) >= playlist->m_Ads.size()) return;
    playlist->m_Ads[size_t(m_EntryIndex)]->m_Events.m_LinearEvents.ForEach(
        vast::EventType::Progress, [this](const vast::TrackingEntry& tracking) {
            // Offsets are resolved to seconds once, against the duration stated in the document,
            // so the timer only has to compare numbers.
            m_ProgressSchedule.push_back(
                {vast::ParseTimeOffset(tracking.offset, m_CurrentMedia->m_Duration), tracking.url});
        });
    // Ordered by offset so that OnProgressTimer can stop at the first entry not yet due. The
    // address only settles ties.
    m_ProgressSchedule.sort([](const ProgressItem& a, const ProgressItem& b) {
        if (a.offset != b.offset) return a.offset < b.offset;
        return TDesC8::Compare(a.url, b.url) < 0;
    });
}

void VastPlayer::OnProgressTimer() {
    if (!m_MediaPlayer || !m_Current) return;
    const int32_t position = m_MediaPlayer->GetPosition();
    const int32_t duration = m_MediaPlayer->GetDuration();
    NoteProgress(position, duration);
    if (duration != 0) {
        // At most one quartile is reported per tick. A jump from 20 to 80 percent sends
        // FirstQuartile now, Midpoint on the next tick and ThirdQuartile on the one after.
        // Reaching 100 sends nothing here; Complete comes from OnPlayerCompletion.
        const int32_t percent = int32_t(float(position) / float(duration) * 100.0f);
        if (percent >= m_NextQuartile) {
            if (m_NextQuartile == 25)
                m_Current->TrackEvent(m_EntryIndex, vast::EventType::FirstQuartile);
            else if (m_NextQuartile == 50)
                m_Current->TrackEvent(m_EntryIndex, vast::EventType::Midpoint);
            else if (m_NextQuartile == 75)
                m_Current->TrackEvent(m_EntryIndex, vast::EventType::ThirdQuartile);
            m_NextQuartile += 25;
        }
    }
    const int32_t seconds = position / 1000;
    // Sends everything that is due and removes it, so each entry goes out once. At 9999 ms the
    // position counts as 9 seconds, and an entry for 10 waits for a later tick.
    while (!m_ProgressSchedule.empty() && m_ProgressSchedule.front().offset <= seconds) {
        m_Current->SendTrackingUrl(m_ProgressSchedule.front().url);
        m_ProgressSchedule.pop_front();
    }
}

void VastPlayer::NoteProgress(int32_t position, int32_t duration) {
    // A duration of 0 does not wipe out a length learned earlier.
    if (duration > 0) m_MediaLengthMs = duration;
    if (position <= 0) return;
    // Keeps the furthest point reached, so a position that falls back does not lower it, and a
    // position beyond the duration counts as the duration.
    m_PlayedMs = std::max(m_PlayedMs, duration > 0 ? std::min(position, duration) : position);
}

int64_t VastPlayer::MediaLengthMs() const {
    // The length reported by the player comes first; the document's own, in seconds, is the
    // fallback. It is widened to 64 bits before the multiplication so that it cannot overflow.
    if (m_MediaLengthMs > 0) return m_MediaLengthMs;
    return m_CurrentMedia ? int64_t(m_CurrentMedia->m_Duration) * 1000 : 0;
}

bool VastPlayer::EndedShort() const {
    const int64_t length = MediaLengthMs();
    // For 30000 ms the allowed gap is a quarter, 7500: ending at 22500 still counts as complete,
    // 22499 does not. For 4000 ms a quarter is only 1000, so the fixed 2000 applies. With no known
    // length an ad is never judged short.
    return length > 0 && length - m_PlayedMs > std::max<int64_t>(kEndGapMs, length / 4);
}

// ---- Prepare time ----

void VastPlayer::StartPrepareTimer() {
    int64_t limit = g_PrepareTimeLimit;
    // A start time that is set means the clock is already running, and only the rest of the limit
    // is left: with 20000 and a start 6 seconds ago, 14000 ms. The clock from Load thus runs on
    // through the first ad's own preparation.
    if (m_PrepareStart.seconds != 0)
        limit -= (UtcTime() - m_PrepareStart) * 1000;
    else
        m_PrepareStart = UtcTime();
    if (limit < 1) {
        OnPrepareTimeout();
        return;
    }
    if (m_Timers)
        m_PrepareTimer = m_Timers->AddTimer(MakeWeakMemberFunctor(weak_ptr<VastPlayer>(this), &VastPlayer::OnPrepareTimeout),
                                            uint32_t(limit));
}

void VastPlayer::StopPrepareTimer() {
    // Zero stands for a stopped clock; StartPrepareTimer tests for it.
    m_PrepareStart = UtcTime(0);
    m_PrepareTimer.reset();
}

void VastPlayer::OnPrepareTimeout() {
    const auto self = tm::share<VastPlayer>(this);
    StopPrepareTimer();
    // Has to be sent before Finish, which drops m_Current and the entry index. If no entry has
    // been reached yet, there is nothing to report against.
    if (m_EntryIndex >= 0 && m_Current) m_Current->TrackError(m_EntryIndex, 900);
    Finish();
}

// ---- Media-player events ----

void VastPlayer::OnPlayerCompletion() {
    const auto self = tm::share<VastPlayer>(this);
    // The last tick may be up to a second old, so the position is taken once more before the ad is
    // judged. PlayNext clears these figures, so it comes last.
    if (m_MediaPlayer) NoteProgress(m_MediaPlayer->GetPosition(), m_MediaPlayer->GetDuration());
    RunScript("OnPlayFinished");
    if (EndedShort()) {
        // A media file cut short (a broken transfer) was not displayed: the
        // media error, as for one that could not be opened, and no Complete.
        TMLOG(LogInfo, "VastPlayer: the ad's media ended at ", m_PlayedMs, " ms of its ", MediaLengthMs(),
              ": not displayed");
        if (m_Current) m_Current->TrackError(m_EntryIndex, 405);
    } else if (m_Current) {
        m_Current->TrackEvent(m_EntryIndex, vast::EventType::Complete);
    }
    PlayNext();
}

void VastPlayer::OnPlayerError(ErrorType, int32_t) {
    const auto self = tm::share<VastPlayer>(this);
    // The failed ad is reported while the index still points to it; PlayNext then changes the
    // index.
    if (m_Current) m_Current->TrackError(m_EntryIndex, 405);
    PlayNext();
}

void VastPlayer::OnPlayerPaused(bool resumed) {
    RunScript(resumed ? "HidePause" : "ShowPause");
    if (m_Current) m_Current->TrackEvent(m_EntryIndex, resumed ? vast::EventType::Resume : vast::EventType::Pause);
}

// ---- The overlay's functors ----

void VastPlayer::OnSkipAd() {
    const auto self = tm::share<VastPlayer>(this);
    if (!m_SkipEnabled) {
        // The button still counts down (or there is no ad): the key is not a skip.
        if (m_Overlay) TMLOG(LogInfo, "VastPlayer: skip refused: the ad cannot be skipped yet");
        return;
    }
    RunConfig("DeleteSkipButton");
    RunScript("OnPlayFinished");
    // Sent before PlayNext for the same reason, and in place of Complete: a skipped ad reports
    // only Skip.
    if (m_Current) m_Current->TrackEvent(m_EntryIndex, vast::EventType::Skip);
    PlayNext();
}

void VastPlayer::OnAdClick() {
    const auto self = tm::share<VastPlayer>(this);
    const CStringA url = ClickThroughUrl();
    if (url.IsEmpty()) return;
    if (m_Current) {
        m_Current->TrackEvent(m_EntryIndex, vast::EventType::ClickTracking);
        m_Current->TrackEvent(m_EntryIndex, vast::EventType::ClickThrough);
    }
    RunScript("OnPlayFinished");
    // The ad stops, but neither PlayNext nor Finish is called, so the break stays unfinished after
    // a click.
    StopMedia();
    // Called through a local copy, so the handler may replace m_ClickHandler while it is running.
    const Function<void, CStringA> handler = m_ClickHandler;
    handler(url);
}

void VastPlayer::OnStopPlayer() { StopMedia(); }

// ---- Transcoding ----

void VastPlayer::RequestTranscode(const CStringA& transcoderUrl, const CStringA& mediaUrl) {
    const CStringA transcoder = CleanTranscodeText(transcoderUrl);
    const CStringA media = CleanTranscodeText(mediaUrl);
    const CStringA address = FormUrl(transcoder, TDesC8(), RequestArguments());
    HttpOptions http(false);
    // Cloned because the body is set on it below, which must not alter the options it was taken
    // from.
    shared_ptr<NetworkOptions> options = http.GetOptionsForPost()->Clone();
    CStringA body;
    body.Format("source=%S", media);
    options->Set(OptBody, std::move(body));
    const weak_ptr<VastPlayer> self(this);
    const shared_ptr<TranscodeRequest> request = TranscodeRequest::Create(
        m_Network.get(), address, options,
        MakeWeakMemberFunction<void, std::pair<long, CStringA>>(self, &VastPlayer::OnTranscodeFinished),
        MakeWeakMemberFunction<void, ErrorReason>(self, &VastPlayer::OnTranscodeFailed));
    // Kept in a member so that Reset can let go of the request together with the break.
    m_Transcode = make_shared<RequestHandleImpl<TranscodeRequest>>(request);
    if (m_Network) m_Network->AddRequest(request);
}

void VastPlayer::OnTranscodeFinished(std::pair<long, CStringA> answer) {
    const auto self = tm::share<VastPlayer>(this);
    if (!m_CurrentMedia) return;
    // Only 301 supplies a new address. After any other answer that arrives here, the media plays
    // from the address it already has.
    if (answer.first == 301) {
        const CStringA location = vast::CleanAddress(answer.second);
        if (!vast::IsWebAddress(location)) {
            TMLOG(LogWarning, "VastPlayer::OnTranscodeFinished: the Location is not an http or https address");
            ErrorReason error;
            error.code = int32_t(answer.first);
            // Takes the ordinary failure path, so the error details carry 301 as the response
            // code.
            OnTranscodeFailed(error);
            return;
        }
        m_CurrentMedia->m_URL = location;
    }
    StartPlayback();
}

void VastPlayer::OnTranscodeFailed(ErrorReason error) {
    const auto self = tm::share<VastPlayer>(this);
    if (m_Current) {
        // Tracked for every transcoder failure; the detailed message below is added only when the
        // entry has an extension to say where it goes.
        m_Current->TrackError(m_EntryIndex, 400);
        const shared_ptr<vast::VastPlaylist>& playlist = m_Current->GetPlaylist();
        const shared_ptr<vast::OrbTVExtension> extension =
            playlist && m_EntryIndex >= 0 ? playlist->GetExtension(uint32_t(m_EntryIndex)) : nullptr;
        if (extension) {
            CStringA details;
            details.Format("Transcoder server error. Response code: %d", error.code);
            m_Current->SendErrorDetails(extension->m_DetailedErrorURL, details, 400);
        }
    }
    PlayNext();
}

// ---- The end ----

void VastPlayer::Close() { Finish(); }

void VastPlayer::Finish() {
    const auto self = tm::share<VastPlayer>(this);
    // The media stops and the finished flag is set before the handler runs. The handler may start
    // other media on the same player or release this object, and with the flag set the destructor
    // leaves that media alone.
    Reset();
    m_IsFinished = true;
    RunScript("OnPlayFinished");
    // A local copy, so the functor outlives a change to m_Finished made by the handler itself.
    const Functor finished = m_Finished;
    finished();
}

void VastPlayer::Reset() {
    StopMedia();
    m_EntryIndex = -1;
    m_NextQuartile = 25;
    m_VideoStarted = false;
    m_PictureShown = false;
    m_ProgressTimer.reset();
    m_Transcode.reset();
    m_PreloadTimer.reset();
    StopPrepareTimer();
    // With no requests left PreloadNext returns at once, and the template is dropped below as
    // well, so a player that has been reset sends no further requests.
    m_RemainingRequests = 0;
    m_Current.reset();
    m_Template.reset();
    m_Preloading.reset();
}

}  // namespace mirel::tm
