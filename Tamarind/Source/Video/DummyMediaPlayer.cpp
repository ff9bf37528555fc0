/*
 * Imitates a media player without decoding anything: a tick-driven clock, fixed tracks and sizes,
 * and one still picture. Start sets up timers whose steps put events into m_Queue, and
 * ProcessEvents advances the clock and hands the queued events to the listeners. The owner
 * therefore has to call ProcessEvents regularly, or the position stands still and queued events
 * stay undelivered. Stop, Pause and Resume tell the listeners directly, without the queue.
 */
#include "Video/DummyMediaPlayer.h"

#include "BitmapWorkshop/BitmapWorkshop.h"
#include "Core/CyclicTimer.h"
#include "Core/Functor.h"
#include "Core/Logger.h"
#include "Core/ServiceProvider.h"
#include "Core/Tick.h"
#include "FIO/VFS.h"
#include "Graphics/ImageReader.h"
#include "Graphics/Output.h"
#include "Graphics/Renderer.h"
#include "Graphics/Texture.h"

namespace mirel::tm {

namespace {

// Waited twice in a row, so playing begins about 4000 ms after Start unless Resume comes earlier.
constexpr uint32_t kStartStepMs = 2000;
constexpr uint32_t kVideoSizeStepMs = 100;
constexpr uint32_t kFirstSubtitleMs = 10;
constexpr uint32_t kSubtitleMs = 2000;
constexpr int32_t kFakeLengthMs = 10000;
constexpr int32_t kReportedWidth = 1280;
constexpr int32_t kReportedHeight = 720;

std::vector<MediaPlayerVideoSizes::VideoSize> FixedVideoSizes() {
    return {{3840, 2160, 1500000}, {1920, 1080, 1000000}, {1280, 720, 250000}, {640, 480, 33333}};
}

// "SubtitlesText " repeated, then the text's number.
std::vector<CString> FakeSubtitles() {
    static const int kRepeats[] = {1, 2, 3, 4, 6, 7, 8};
    std::vector<CString> texts;
    int number = 1;
    for (int repeats : kRepeats) {
        CStringA text;
        for (int i = 0; i < repeats; ++i) text.Append("SubtitlesText ");
        // Numbers the texts, not the repeats: the fifth text has six repeats and ends in 5.
        text.Append(IntToStringA(number++));
        texts.push_back(CString::FromUtf8(text));
    }
    return texts;
}

// "DummyPlayer.png" through the renderer's files, red and blue swapped, as a
// texture; null without renderer, file or decodable image.
shared_ptr<Output> MakePicture(IServiceProvider* services) {
    Renderer* renderer = FindService<Renderer>(services);
    // Without a renderer or its files this ends silently; only a missing or unreadable picture is
    // worth a warning.
    if (!renderer || !renderer->GetFileSystem()) return nullptr;
    shared_ptr<FileInMemory> file = renderer->GetFileSystem()->OpenFileInMemory("DummyPlayer.png");
    if (!file || file->GetSize() == 0 || GetImageFormatExt(file->GetData(), file->GetSize()) == IMAGE_FORMAT_NONE) {
        TMLOG(LogWarning, "DummyMediaPlayer: no picture, DummyPlayer.png is missing or not an image");
        return nullptr;
    }
    shared_ptr<ImageReader> reader = ReadImage(file);
    if (!reader || reader->GetWidth() == 0 || reader->GetHeight() == 0) return nullptr;
    shared_ptr<Bitmap> bitmap(new Bitmap(reader->GetWidth(), reader->GetHeight(), reader->GetPixelFormat()));
    if (!reader->ReadBuffer(bitmap->GetData(), uint32_t(bitmap->m_Bits.size()))) return nullptr;
    SwapRedBlue(*bitmap);
    shared_ptr<Texture2D> texture =
        renderer->CreateTextureFromSurface(bitmap, renderer->GetDefaultTextureParameters());
    if (!texture) return nullptr;
    return shared_ptr<Output>(new Output(texture));
}

}  // namespace

DummyMediaPlayer::DummyMediaPlayer(IServiceProvider* services, const TDesC8& kind)
    : m_TimedEvents(new PlayerTimedEventsManager()),
      m_VideoSizes(FixedVideoSizes(), MediaPlayerVideoSizes::InvalidEntry()),
      m_Kind(kind),
      m_Subtitles(FakeSubtitles()) {
    if (services)
        m_Timers = FindService<ITimerManager>(services);
    if (!m_Timers) TMLOG(LogError, "DummyMediaPlayer: no timer manager, the player sends no timed events");

    m_Tracks.audio = {{"eng#2", 741}, {"eng", 789}, {"eng", 1456}, {"eng", 123}, {"rus", 0}};
    m_Tracks.currentAudio = {"rus", 0};
    m_Tracks.subtitles = {{"rus", 2}, {"eng", 1}, {"und", 0}};
    m_Tracks.currentSubtitle = {"und", 0};

    m_Picture = MakePicture(services);
}

DummyMediaPlayer::~DummyMediaPlayer() = default;

// The caller must store the handle, as dropping it ends the timer. Each step replaces or resets
// its own handle, so it runs once per AddTimer call. Without a timer manager the result is null
// and the step never runs.
shared_ptr<CyclicTimer> DummyMediaPlayer::AddTimer(void (DummyMediaPlayer::*step)(), uint32_t periodMs) {
    if (!m_Timers) return nullptr;
    // A plain pointer is enough: the player holds the handle, and a released
    // handle never fires again.
    return m_Timers->AddTimer(MakeMemberFunctor(this, step), periodMs);
}

void DummyMediaPlayer::SetAudioWaveListener(const weak_ptr<IAudioListener>&) {}

// Calling it again replaces both handles, which starts the step sequence afresh. The listeners
// hear nothing until the steps have queued their events.
void DummyMediaPlayer::Start(int32_t ms) {
    m_Started = 1;
    m_Playing = 0;
    Seek(ms);
    // 0 means no earlier tick to measure from.
    m_LastTick = 0;
    // Counted from the start position: Start(5000) makes GetDuration return 15000.
    m_End = ms + kFakeLengthMs;
    m_StartTimer = AddTimer(&DummyMediaPlayer::OnStartStep1, kStartStepMs);
    m_SubtitleTimer = AddTimer(&DummyMediaPlayer::OnSubtitleStep, kFirstSubtitleMs);
}

void DummyMediaPlayer::StopClock() {
    m_Started = 0;
    m_Playing = 0;
    m_Position = 0;
    m_LastTick = 0;
    m_StartTimer.reset();
    // A stopped playback's pending events are no longer wanted.
    m_Queue.clear();
}

void DummyMediaPlayer::TellListeners(void (*call)(IMediaPlayerListener& listener)) {
    // A listener may drop the last outside reference to the player during its call; this one keeps
    // the object alive until the loop ends.
    auto keepAlive = share<IMediaPlayer>(this);
    // Working on a snapshot lets a listener add or remove listeners meanwhile; entries whose
    // listener is gone are null and skipped.
    for (const auto& entry : m_Listeners.Snapshot())
        if (IMediaPlayerListener* listener = entry.get()) call(*listener);
}

void DummyMediaPlayer::Stop() {
    if (!m_Started) return;
    // The state is reset first, so a listener that asks during OnPlayerStop sees a stopped player
    // at position 0.
    StopClock();
    TellListeners([](IMediaPlayerListener& listener) { listener.OnPlayerStop(); });
}

// Like Stop, but without telling the listeners.
void DummyMediaPlayer::ReleasePlayback() { StopClock(); }

void DummyMediaPlayer::Pause() {
    m_Playing = 0;
    // Forgetting the tick keeps the paused time out of the position.
    m_LastTick = 0;
    TellListeners([](IMediaPlayerListener& listener) { listener.OnPlayerPaused(false); });
}

void DummyMediaPlayer::Resume() {
    m_Playing = 1;
    m_LastTick = 0;
    TellListeners([](IMediaPlayerListener& listener) { listener.OnPlayerPaused(true); });
}

// Both flags are needed: Resume before Start sets m_Playing, yet nothing is playing.
bool DummyMediaPlayer::IsPlaying() { return m_Started && m_Playing; }
bool DummyMediaPlayer::IsSeeking() { return false; }
int32_t DummyMediaPlayer::GetPosition() { return m_Position; }
int32_t DummyMediaPlayer::GetDuration() { return m_End; }
void DummyMediaPlayer::Seek(int32_t ms) { m_Position = ms; }
void DummyMediaPlayer::SetLooping(bool) {}
void DummyMediaPlayer::SetVolume(float) {}
void DummyMediaPlayer::SetMute(bool mute) { m_Mute = mute; }
bool DummyMediaPlayer::IsMute() { return m_Mute; }

void DummyMediaPlayer::SetVideoSize(int32_t bitrate) {
    m_VideoSizes.Select(bitrate);
    // Queues a size event at once, which reports the fixed 1280 by 720 whatever entry was
    // selected.
    OnVideoSizeStep();
}

void DummyMediaPlayer::SetAudioTrack(const MediaPlayerTrack& track) { m_Tracks.currentAudio = track; }
void DummyMediaPlayer::SetSubtitleTrack(const MediaPlayerTrack& track) { m_Tracks.currentSubtitle = track; }

int32_t DummyMediaPlayer::GetSourceType() { return m_Source ? m_Source->sourceType : 0; }
TDesC8 DummyMediaPlayer::GetPlayerName() { return m_Kind.Des(); }

void DummyMediaPlayer::SetSource(const shared_ptr<MediaPlayerDataProvider>& source) {
    // Setting the same source again leaves a running playback alone.
    if (m_Source && m_Source != source) ReleasePlayback();
    m_Source = source;
}

shared_ptr<MediaPlayerDataProvider> DummyMediaPlayer::GetSource() { return m_Source; }
const MediaPlayerTracksInfo& DummyMediaPlayer::GetTracksInfo() { return m_Tracks; }
const MediaPlayerVideoSizes& DummyMediaPlayer::GetVideoSizes() { return m_VideoSizes; }

void DummyMediaPlayer::AddListener(const weak_ptr<IMediaPlayerListener>& listener) { m_Listeners.Add(listener); }
void DummyMediaPlayer::RemoveListener(const weak_ptr<IMediaPlayerListener>& listener) {
    m_Listeners.RemoveAll(listener);
}

void DummyMediaPlayer::ProcessEvents() {
    if (m_Started && m_Playing) {
        const uint32_t now = GetTickCount();
        // Adds the time since the previous call: ticks 1000 and 1016 add 16 ms. The first call
        // after a start or pause only records the tick. When the tick counter wraps round, now is
        // the smaller value and that one interval is left out.
        if (m_LastTick != 0 && m_LastTick < now) m_Position += int32_t(now - m_LastTick);
        m_LastTick = now;
    } else {
        m_LastTick = 0;
    }
    std::vector<PlayerEvent> events;
    // The queue is emptied before delivery. Events that a listener causes wait for the next call,
    // and a listener calling Stop clears m_Queue, not the list being walked.
    events.swap(m_Queue);
    if (events.empty()) return;
    auto keepAlive = share<IMediaPlayer>(this);
    tm_private::DeliverPlayerEvents(events, m_Listeners.Snapshot(), *this);
}

void DummyMediaPlayer::SetExclusiveListener(const weak_ptr<IMediaPlayerListener>& listener) {
    m_Listeners.SetExclusive(listener);
}
void DummyMediaPlayer::ResetExclusiveListener() { m_Listeners.ResetExclusive(); }

std::pair<TDesC8, TDesC8> DummyMediaPlayer::SelectStreamFormat(const TDesC8& offered) {
    // The order is a preference: an offer with both schemes gets "orbtvcas".
    if (tm_private::OffersScheme(offered, "orbtvcas")) return {"orbtvcas", "dash"};
    if (tm_private::OffersScheme(offered, "widevine")) return {"widevine", "dash"};
    return {"unsupported", TDesC8()};
}

void DummyMediaPlayer::SetVideoSink(const shared_ptr<IMediaPlayerRenderContext>& sink) {
    // The previous sink is not told.
    m_Sink = sink;
    // The picture never changes, so handing it over once per sink is enough. A null sink just
    // detaches the old one.
    if (m_Sink && m_Picture) m_Sink->SetVideoOutput(m_Picture);
}

void DummyMediaPlayer::ReservedOperation() {}
int32_t DummyMediaPlayer::GetBitrate() { return 0; }
int32_t DummyMediaPlayer::ReservedQuery() { return 0; }
int32_t DummyMediaPlayer::GetBufferedDuration() { return 0; }
shared_ptr<PlayerTimedEventsManager> DummyMediaPlayer::GetTimedEventsManager() { return m_TimedEvents; }

// ---- Timer steps (main thread, from the timer manager) ----

void DummyMediaPlayer::OnStartStep1() {
    // Has to come before the timers are set, because it ends in OnVideoSizeStep, which resets
    // m_VideoSizeTimer. It also puts a size event ahead of Prepared; the timer brings a second one
    // about 100 ms later.
    SetVideoSize(m_VideoSizes.GetCurrent().bitrate);
    m_StartTimer = AddTimer(&DummyMediaPlayer::OnStartStep2, kStartStepMs);
    m_VideoSizeTimer = AddTimer(&DummyMediaPlayer::OnVideoSizeStep, kVideoSizeStepMs);
    m_Queue.emplace_back(PlayerEvent::Prepared);
}

void DummyMediaPlayer::OnStartStep2() {
    // Resume may have started the clock already, and after a stop it must not start at all.
    if (m_Started && !m_Playing) m_Playing = 1;
    m_StartTimer.reset();
    m_Queue.emplace_back(PlayerEvent::Info, IMediaPlayerListener::BufferingFinished, 0);
}

void DummyMediaPlayer::OnVideoSizeStep() {
    m_VideoSizeTimer.reset();
    m_Queue.emplace_back(PlayerEvent::VideoSize, kReportedWidth, kReportedHeight);
}

void DummyMediaPlayer::OnSubtitleStep() {
    // Set again before the early return, so the rhythm goes on while subtitles are off and texts
    // resume once a track is chosen.
    m_SubtitleTimer = AddTimer(&DummyMediaPlayer::OnSubtitleStep, kSubtitleMs);
    // Only the id is compared, not the language.
    if (m_Tracks.currentSubtitle.id == m_NoSubtitleTrack.id) return;
    m_Queue.emplace_back(PlayerEvent::TimedText, m_Subtitles[m_NextSubtitle]);
    // Wraps from the seventh text to the first. The list is never empty, so the remainder is
    // always defined. Start does not reset the index: a new playback goes on with the next text.
    m_NextSubtitle = (m_NextSubtitle + 1) % m_Subtitles.size();
}

}  // namespace mirel::tm
