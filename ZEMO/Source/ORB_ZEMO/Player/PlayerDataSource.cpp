/*
 * Puts the media player behind named values, functors and events that screens can bind to.
 * Functors such as "PlayStreamByUrl" drive the player, whose listener callbacks move m_State
 * between Loading, Playing, Paused, Seeking and Stopped and then fire the matching event. Getters
 * combine m_State with live queries to the player, and the sign of the duration decides whether a
 * stream is treated as film, live or timeshift. Reinit must find a player service before playback
 * can work; ReleasePlayer undoes it. A separate timeshift stub keeps its own position from the
 * clock and shares the seek acceleration.
 */
#include "ORB_ZEMO/Player/PlayerDataSource.h"

#include "Core/Logger.h"
#include "Core/ServiceProvider.h"
#include "Core/TextView.h"
#include "Core/Tick.h"
#include "Core/Time.h"
#include "DataProvider/ElementsArray.h"
#include "ORB_ZEMO/Player/FrequenciesDP.h"
#include "Periphery/Url.h"
#include "Protocols/Interfaces/MetricsService.h"

#include <cstdlib>
#include <ctime>
#include <string>

namespace mirel::zemo {

namespace {

constexpr int32_t kSeekStepMs = 20000;
// In a timeshift stream the position counts back from live, so anything below this many
// milliseconds is treated as live.
constexpr int32_t kLiveEdgeMs = 20000;
// Delay before a video size reported during a seek is tried again.
constexpr uint32_t kVideoSizeRetryMs = 1000;

// Time of the last accelerated seek and the growth reached so far.
struct SeekAcceleration {
    uint32_t lastPress = 0;
    float multiplier = 1.0f;
};

// One record for the whole process: PlayerDataSource and MulticastTimeshiftStub speed up each
// other's seeks. It has no lock of its own.
SeekAcceleration& SeekRecord() {
    static SeekAcceleration record;
    return record;
}

// Treats a length of time as a Unix time so that the clock formatter can split it: 3725000 ms
// becomes 3725 seconds, one hour, two minutes and five seconds.
tm::CString ClockText(int64_t ms) {
    std::tm record{};
    tm::UnixTimeToTm(ms / 1000, record);
    return tm::FormatClockTime(record, 2);
}

tm::CStringA ToText(const std::string& text) {
    return tm::CStringA(text.data(), int32_t(text.size()));
}

std::string ToStd(const tm::TDesC8& text) {
    return std::string(text.Ptr(), size_t(text.Length()));
}

// "eng&2" gives ("eng", 2); without '&' the index is -1.
tm::MediaPlayerTrack ParseTrackId(const tm::TDesC8& id) {
    // Reads back what TrackProvider returns as "Id", so an id taken from a track list can be
    // passed to the language setters unchanged.
    const int32_t amp = id.FindChar('&');
    if (amp < 0) return tm::MediaPlayerTrack(id, -1);
    return tm::MediaPlayerTrack(id.Left(amp), tm::ParseInt(id.Mid(amp + 1)));
}

// One pair of enclosing parentheses removed.
tm::TDesC8 StripParentheses(const tm::TDesC8& text) {
    // The length check keeps a lone "(" from being taken as a pair.
    if (text.Length() >= 2 && text.Ptr()[0] == '(' && text.Ptr()[text.Length() - 1] == ')') {
        return text.Mid(1, text.Length() - 2);
    }
    return text;
}

bool IsLanguage(const tm::CStringA& language, const char* code) {
    return language == tm::TDesC8(code);
}

}  // namespace

// Returns the next seek distance and records the press, so each call counts as one key press.
// Presses less than 500 ms apart give about 20000, 28000, then 36000 ms; a longer pause starts
// again at 20000. The growth has no upper limit here.
int32_t NextAcceleratedSeekStep() {
    SeekAcceleration& record = SeekRecord();
    const uint32_t now = tm::GetTickCount();
    // Measured from the previous press, not the first one, so a held key keeps accelerating.
    // Unsigned subtraction survives a wrap of the tick counter.
    if (now - record.lastPress < 500) {
        record.multiplier += 0.4f;
    } else {
        record.multiplier = 1.0f;
    }
    record.lastPress = now;
    return int32_t(record.multiplier * float(kSeekStepMs));
}

void ResetSeekAcceleration() {
    SeekRecord() = SeekAcceleration();
}

// ---- TrackProvider

TrackProvider::TrackProvider(const tm::TDesC8& language, int32_t index, const tm::TDesC8& typeName, int32_t isCurrent)
    : m_Language(language), m_Index(index), m_TypeName(typeName), m_IsCurrent(isCurrent) {}

const tm::TypeDesc* TrackProvider::GetType() const {
    return tm::TypeOf<TrackProvider>();
}

bool TrackProvider::GetStringId(const tm::TDesC8& name, tm::CStringA& value) {
    if (name == tm::TDesC8("Language")) {
        value = m_Language;
        return true;
    }
    if (name == tm::TDesC8("Id")) {
        // Without an index the bare language is the id, which ParseTrackId turns back into index
        // -1.
        if (m_Index == -1) {
            value = m_Language;
        } else {
            value = ToText(ToStd(m_Language) + "&" + std::to_string(m_Index));
        }
        return true;
    }
    return false;
}

// Gives the name to show, while GetStringId gives the raw code. The codes are searched for
// anywhere in the text, so "eng_2" also reads "English"; an unrecognised language is shown as it
// stands.
bool TrackProvider::GetString(const tm::TDesC8& name, tm::CString& value) {
    if (!(name == tm::TDesC8("Language"))) return false;
    const tm::TDesC8 language = m_Language;
    const bool searchable = language.Length() >= 3;
    // The "und" track stands for having no subtitles, so it is offered as the switch-off entry.
    if (IsLanguage(m_Language, "und")) {
        value = tm::CString::FromUtf8("Switch off");
    } else if (searchable && language.Find(tm::TDesC8("rus")) >= 0) {
        value = tm::CString::FromUtf8("Russian");
    } else if (searchable && language.Find(tm::TDesC8("eng")) >= 0) {
        value = tm::CString::FromUtf8("English");
    } else {
        value = tm::CString::FromUtf8(m_Language);
    }
    return true;
}

bool TrackProvider::GetInt(const tm::TDesC8& name, int32_t& value) {
    if (!(name == tm::TDesC8("IsCurrent"))) return false;
    // Fixed when the list was built; a later track change shows up only in a newly fetched list.
    value = m_IsCurrent;
    return true;
}

// ---- VideoSizeProvider

VideoSizeProvider::VideoSizeProvider(const tm::MediaPlayerVideoSizes::VideoSize& size, int32_t isCurrent)
    : m_Width(size.width), m_Height(size.height), m_Bitrate(size.bitrate), m_Name(size.name), m_IsCurrent(isCurrent) {}

const tm::TypeDesc* VideoSizeProvider::GetType() const {
    return tm::TypeOf<VideoSizeProvider>();
}

bool VideoSizeProvider::GetStringId(const tm::TDesC8& name, tm::CStringA& value) {
    if (!(name == tm::TDesC8("Name"))) return false;
    value = m_Name;
    return true;
}

bool VideoSizeProvider::GetInt(const tm::TDesC8& name, int32_t& value) {
    if (name == tm::TDesC8("Bitrate")) {
        value = m_Bitrate;
    } else if (name == tm::TDesC8("Height")) {
        value = int32_t(m_Height);
    } else if (name == tm::TDesC8("IsCurrent")) {
        value = m_IsCurrent;
    } else {
        return false;
    }
    return true;
}

namespace {

// Compares all four fields, because two entries may share their dimensions and differ in bitrate
// or name alone.
bool SameSize(const tm::MediaPlayerVideoSizes::VideoSize& a, const tm::MediaPlayerVideoSizes::VideoSize& b) {
    return a.width == b.width && a.height == b.height && a.bitrate == b.bitrate && a.name == b.name;
}

}  // namespace

// ---- MulticastTimeshiftStub

const tm::TypeDesc* MulticastTimeshiftStub::GetType() const {
    return tm::TypeOf<MulticastTimeshiftStub>();
}

// m_Position is the lag behind live in milliseconds. While paused it is recomputed from the clock:
// with m_PauseStart at 960 and the time at 1010, the lag is 50000.
void MulticastTimeshiftStub::UpdatePosition() {
    if (m_Paused) m_Position = int32_t((tm::UnixTimeNow() - m_PauseStart) * 1000);
}

void MulticastTimeshiftStub::SeekForward() {
    UpdatePosition();
    m_Position += NextAcceleratedSeekStep();
}

void MulticastTimeshiftStub::SeekBackward() {
    UpdatePosition();
    m_Position -= NextAcceleratedSeekStep();
    // Zero is the live point, and the lag can't go below it.
    if (m_Position < 0) m_Position = 0;
}

void MulticastTimeshiftStub::Pause() {
    UpdatePosition();
    m_Paused = 1;
    // Back-dates the start by the lag already present, so the clock formula continues from it: a
    // lag of 40000 at time 1000 stores 960. A second Pause therefore keeps the lag.
    m_PauseStart = tm::UnixTimeNow() - m_Position / 1000;
}

void MulticastTimeshiftStub::Resume() {
    // Must come before m_Paused is cleared, or the time spent paused would be lost from the lag.
    UpdatePosition();
    m_Paused = 0;
    m_PauseStart = -1;
}

// Arguments are parsed at lookup and bound into the functor, so a functor keeps the number it was
// created with. Unknown names give an empty functor.
tm::Functor MulticastTimeshiftStub::GetFunctor(const tm::TDesC8& name) {
    const tm::SplitResult parts = tm::Split(name, ':');
    const tm::TDesC8& head = parts.head;
    if (head == tm::TDesC8("SeekForward")) return tm::MakeWeakMemberFunctor(this, &MulticastTimeshiftStub::SeekForward);
    if (head == tm::TDesC8("SeekBackward")) return tm::MakeWeakMemberFunctor(this, &MulticastTimeshiftStub::SeekBackward);
    if (head == tm::TDesC8("Pause")) return tm::MakeWeakMemberFunctor(this, &MulticastTimeshiftStub::Pause);
    if (head == tm::TDesC8("Resume")) return tm::MakeWeakMemberFunctor(this, &MulticastTimeshiftStub::Resume);
    if (head == tm::TDesC8("ResetPosition")) return tm::MakeWeakMemberFunctor(this, &MulticastTimeshiftStub::ResetPosition);
    if (head == tm::TDesC8("SetTimeshiftDuration")) {
        return tm::MakeWeakMemberFunctor(this, &MulticastTimeshiftStub::SetTimeshiftDuration, tm::ParseInt(parts.tail));
    }
    if (head == tm::TDesC8("SeekCurrent")) {
        return tm::MakeWeakMemberFunctor(this, &MulticastTimeshiftStub::SeekCurrent, tm::ParseInt(parts.tail));
    }
    return tm::Functor();
}

bool MulticastTimeshiftStub::GetString(const tm::TDesC8& name, tm::CString& value) {
    if (!(name == tm::TDesC8("CurrentTime"))) return false;
    UpdatePosition();
    // At the live point there is no shifted time to show, so the text is empty but the name still
    // counts as handled.
    value = m_Position == 0 ? tm::CString() : ClockText(m_Position);
    return true;
}

bool MulticastTimeshiftStub::GetInt(const tm::TDesC8& name, int32_t& value) {
    UpdatePosition();
    if (name == tm::TDesC8("CurrentPosition")) {
        value = m_Position;
    } else if (name == tm::TDesC8("Duration")) {
        value = m_Duration;
    } else {
        return false;
    }
    return true;
}

bool MulticastTimeshiftStub::GetReal(const tm::TDesC8& name, float& value) {
    UpdatePosition();
    if (name == tm::TDesC8("CurrentTime")) {
        // 1 at the live point, falling as the lag grows: a duration of 3600000 with a lag of
        // 900000 gives 0.75.
        value = float(m_Duration - m_Position) / float(m_Duration);
    } else if (name == tm::TDesC8("IsTimeShifted")) {
        value = m_Position > 0 ? 1.0f : 0.0f;
    } else if (name == tm::TDesC8("IsTimeShiftedLive")) {
        // Exact zero is required here, unlike the 20-second margin PlayerDataSource allows.
        value = m_Position == 0 ? 1.0f : 0.0f;
    } else {
        return false;
    }
    return true;
}

// ---- PlayerDataSource

PlayerDataSource::PlayerDataSource(const tm::shared_ptr<tm::IPermanentServiceProvider>& services)
    : m_Events({"OnPlayerPlaying", "OnPlayerPrepared", "OnPlayerCompletion", "OnPlayerPaused", "OnPlayerResumed",
                "OnPlayerNeedRestart", "OnPlayerError", "OnPlayerTimedText", "OnPlayerBuffering"}),
      m_Services(services) {
    // Reinit also does the first set-up; its release step then finds no player to let go.
    Reinit();
}

PlayerDataSource::~PlayerDataSource() {
    ReleasePlayer();
}

const tm::TypeDesc* PlayerDataSource::GetType() const {
    return tm::TypeOf<PlayerDataSource>();
}

// The pointer comes from a weak reference and holds nothing alive, so fetch it again after any
// call that may run outside code, such as Fire.
orb::IMetricsService* PlayerDataSource::Metrics() const {
    return m_Metrics.get();
}

void PlayerDataSource::Fire(const char* event) {
    // A subscriber may drop the last outside reference while the event fires.
    auto self = tm::share<PlayerDataSource>(this);
    m_Events.FireEvent(tm::TDesC8(event), self);
}

void PlayerDataSource::SetSpectrumActive(bool active) {
    if (m_Spectrum) m_Spectrum->SetActive(active);
}

// Also wipes the last error, so a caller that wants to report one has to set it after this call or
// after Stop.
void PlayerDataSource::ClearPlayback() {
    m_TimedText = tm::CString();
    m_Buffering = 0;
    m_LastError = 0;
}

// Returns the object to its state before Reinit. The player is detached from this listener and
// from the spectrum while the pointer is still held, and only then are the objects dropped.
void PlayerDataSource::ReleasePlayer() {
    // A retry left running would apply the old stream's size later.
    m_VideoSizeRetry.reset();
    if (m_Player) {
        m_Player->ReleasePlayback();
        m_Player->RemoveListener(tm::weak_ptr<tm::IMediaPlayerListener>(static_cast<tm::IMediaPlayerListener*>(this)));
        // The audio thread must stop reaching the spectrum before it goes.
        m_Player->SetAudioWaveListener(tm::weak_ptr<tm::IAudioListener>());
    }
    m_Player.reset();
    // Destroys the spectrum if nobody else holds it, which joins its worker thread.
    m_Spectrum.reset();
    m_SizeManager.reset();
    if (orb::IMetricsService* metrics = Metrics()) metrics->Stop();
    ClearPlayback();
    m_State = Stopped;
}

// Releases the current player and looks all services up again, so it can be called repeatedly.
// Without a player service it logs and leaves m_Player null, which the playback methods check for.
void PlayerDataSource::Reinit() {
    ReleasePlayer();
    tm::DataSource* data = nullptr;
    if (m_Services) {
        m_Player = tm::shared_ptr<tm::IMediaPlayer>(tm::FindService<tm::IMediaPlayer>(m_Services.get()));
        // Held weakly, so the metrics service may go away first; Metrics then returns null.
        m_Metrics = tm::weak_ptr<orb::IMetricsService>(tm::FindService<orb::IMetricsService>(m_Services.get()));
        data = tm::FindService<tm::DataSource>(m_Services.get());
    }
    if (m_Player) {
        m_Player->AddListener(tm::weak_ptr<tm::IMediaPlayerListener>(static_cast<tm::IMediaPlayerListener*>(this)));
    } else {
        TMLOG(tm::LogError, "PlayerDataSource: no media player");
    }
    m_SizeManager = tm::make_shared<tm::PlayerVideoSizeManagerFake>();
    int32_t aspect = 0;
    // Restores the aspect state that SetRatio stored under the same name.
    if (data && data->FindInt(tm::TDesC8("$StoredInt:AspectState"), aspect)) m_SizeManager->SetState(aspect);
}

// Reads the kind from the sign of the duration: positive is a film, 0 or -1 is live, and anything
// lower is timeshift with the window length negated, so -7200000 means two hours. Having no player
// counts as Live, because the duration is then 0.
PlayerDataSource::StreamKind PlayerDataSource::GetStreamKind() const {
    const int32_t d = GetDuration();
    if (d > 0) return Vod;
    if (d == 0 || d == -1) return Live;
    return Timeshift;
}

int32_t PlayerDataSource::GetDuration() const {
    return m_Player ? m_Player->GetDuration() : 0;
}

int32_t PlayerDataSource::GetPosition() const {
    return m_Player ? m_Player->GetPosition() : 0;
}

void PlayerDataSource::PlayStreamByUrl(const tm::TDesC8& url, const tm::TDesC8& licenseServer, int32_t positionMs,
                                       bool audio) {
    if (tm::FindService<tm::DataSource>(m_Services.get())) {
        tm::CallServiceFunctor(m_Services.get(), tm::TDesC8("PlayerStream:StopRequest"));
        // Source type 1 is the value passed to Create below for audio, so this runs when video
        // follows an audio stream. The old source has to be examined before it is replaced.
        if (m_Player && m_Player->GetSourceType() == 1 && !audio) {
            tm::CallServiceFunctor(m_Services.get(), tm::TDesC8("$Background:ResetPlayer"));
        }
    }
    // Stream addresses carry signed tokens under any key: no query value reaches the log.
    TMLOG(tm::LogInfo, "PlayerDataSource: start playing stream by url: url = ",
          tm::tm_private::MaskUrlSecrets(url, false, true), ", position = ", positionMs);
    if (!m_Player) return;

    const tm::shared_ptr<tm::MediaPlayerDataProvider> current = m_Player->GetSource();
    // The same address already playing is not restarted, and positionMs has no effect. The start
    // is replayed for subscribers instead, with the state put to Loading because OnPlayerPrepared
    // would otherwise set Stopped and log an error.
    if (current && current->url == url && m_Player->IsPlaying()) {
        m_State = Loading;
        OnPlayerPrepared(2);
        Fire("OnPlayerPlaying");
        if (orb::IMetricsService* metrics = Metrics()) metrics->SetState(orb::IMetricsService::StatePlaying);
        return;
    }
    // Created for the first audio stream and kept for later ones until ReleasePlayer. Its
    // constructor takes the dispatch queue of the calling thread, so this thread becomes the one
    // that receives the bands.
    if (audio && !m_Spectrum) {
        m_Spectrum = tm::make_shared<fft::FrequenciesDP>(m_Services);
        m_Player->SetAudioWaveListener(tm::weak_ptr<tm::IAudioListener>(static_cast<tm::IAudioListener*>(m_Spectrum.get())));
    }
    // Empties the bands of the previous stream; OnPlayerPrepared switches the spectrum on again
    // for audio.
    SetSpectrumActive(false);
    if (orb::IMetricsService* metrics = Metrics()) metrics->Stop();
    ClearPlayback();
    // Set before Start, so that a prepared report finds the Loading state it requires.
    m_State = Loading;
    m_Player->SetSource(tm::MediaPlayerDataProvider::Create(url, licenseServer, audio ? 1 : 2));
    m_Player->Start(positionMs);
    if (orb::IMetricsService* metrics = Metrics()) {
        metrics->Start();
        metrics->SetState(orb::IMetricsService::StateLoading);
    }
}

// Ends playback but keeps the player, the listeners and the spectrum, so another stream can start
// without Reinit.
void PlayerDataSource::Stop() {
    SetSpectrumActive(false);
    if (orb::IMetricsService* metrics = Metrics()) metrics->Stop();
    ClearPlayback();
    m_State = Stopped;
    if (m_Player) m_Player->Stop();
}

void PlayerDataSource::Pause() {
    SetSpectrumActive(false);
    // Both the state and the player must say playing, so a pause during loading or seeking leaves
    // the state alone.
    if (m_State == Playing && m_Player && m_Player->IsPlaying()) {
        m_State = Paused;
        m_Player->Pause();
    }
}

void PlayerDataSource::Resume() {
    // A pause made by a seek has the state Seeking and is not lifted here; OnPlayerSeekCompletion
    // does that.
    if (m_State != Paused || !m_Player) return;
    // The state changes before the player is called, because the resumed report reads it to decide
    // whether the spectrum runs.
    m_State = Playing;
    m_Player->Resume();
}

// Moves by a signed distance, clamped to the stream: from 50000 in a 60000 ms film, +20000 goes to
// 60000 and -80000 goes to 0.
void PlayerDataSource::SeekCurrent(int32_t deltaMs) {
    if (m_State == Stopped || !m_Player) {
        TMLOG(tm::LogError, "Seek: player is't prepared");
        return;
    }
    const int32_t position = GetPosition();
    // Timeshift durations are negative, so the end is the absolute value. The 64-bit type keeps
    // the absolute value and the sum from overflowing.
    const int64_t end = std::llabs(int64_t(GetDuration()));
    int64_t target = std::min(int64_t(position) + deltaMs, end);
    if (target <= 0) target = 0;
    // Already there: leave before the spectrum or the state is disturbed.
    if (target == position) return;
    SetSpectrumActive(false);
    // A seek that lands on a film's end reports no completion (nothing is left to
    // buffer): the player is not paused for it, and one paused plays on, so that the
    // film ends as its own end does.
    if (target == end && GetStreamKind() == Vod) {
        if (m_State == Paused || m_State == Seeking) {
            m_State = Playing;
            m_Player->Resume();
        }
        m_Player->Seek(int32_t(target));
        return;
    }
    // Seeking marks a pause that belongs to the seek, so its completion resumes play. A stream the
    // user paused stays Paused, and a second seek during the first skips the pause.
    if (m_State == Playing && m_Player->IsPlaying()) {
        m_State = Seeking;
        m_Player->Pause();
    }
    m_Player->Seek(int32_t(target));
}

void PlayerDataSource::AcceleratedSeek(int32_t direction) {
    // A direction of 1 or -1 gives the step its sign; each call also advances the shared
    // acceleration.
    SeekCurrent(direction * NextAcceleratedSeekStep());
}

void PlayerDataSource::ResetPosition() {
    // Position 0 is the start of a film but the live end of a timeshift stream.
    if (m_Player) m_Player->Seek(0);
}

void PlayerDataSource::SetBitrate(uint32_t bitrate) {
    if (!m_Player) return;
    m_Player->SetVideoSize(int32_t(bitrate));
    // A delta of 0 would return early in SeekCurrent, so one millisecond back is used to get a
    // real seek. At position 0 the target clamps to 0 and no seek follows.
    SeekCurrent(-1);
}

void PlayerDataSource::SetAudioLanguageById(const tm::CStringA& id) {
    if (m_Player) m_Player->SetAudioTrack(ParseTrackId(id));
}

void PlayerDataSource::SetSubtitlesLanguageById(const tm::CStringA& id) {
    // Clears the line on screen and tells subscribers before the track changes, so no text of the
    // old language stays up.
    OnPlayerTimedText(tm::CString());
    if (m_Player) m_Player->SetSubtitleTrack(ParseTrackId(id));
}

void PlayerDataSource::Mute(bool mute) {
    if (m_Player) m_Player->SetMute(mute);
}

void PlayerDataSource::SetLooping(int32_t looping) {
    if (m_Player) m_Player->SetLooping(looping != 0);
}

// Splits one string into address, licence server, start position in milliseconds and audio flag,
// in that order. The fourth field takes whatever remains. An empty position means 0, and only an
// exact "1" selects audio.
void PlayerDataSource::PlayStreamByArguments(const tm::CStringA& arguments) {
    tm::TDesC8 parts[4];
    tm::TDesC8 rest = arguments;
    for (int32_t i = 0; i < 3; ++i) {
        const tm::SplitResult cut = tm::Split(rest, ':');
        parts[i] = StripParentheses(cut.head);
        rest = cut.tail;
    }
    parts[3] = StripParentheses(rest);
    const int32_t position = parts[2].IsEmpty() ? 0 : tm::ParseInt(parts[2]);
    PlayStreamByUrl(parts[0], parts[1], position, parts[3] == tm::TDesC8("1"));
}

void PlayerDataSource::SetPlayerFrameText(const tm::CStringA& text) {
    SetPlayerFrame(text);
}

void PlayerDataSource::SetPlayerFrame(const tm::TDesC8& text) {
    if (!m_SizeManager) return;
    // The full-frame choice is remembered in m_FullFrame, so that OnPlayerVideoSize can repeat
    // these two calls when new dimensions arrive.
    if (text == tm::TDesC8("full")) {
        m_FullFrame = 1;
        m_RatioTogglePossible = m_SizeManager->Reserved2();
        m_SizeManager->Reserved1();
        return;
    }
    int32_t values[4] = {0, 0, 0, 0};
    tm::TDesC8 rest = text;
    for (int32_t& value : values) {
        const tm::SplitResult cut = tm::Split(rest, ':');
        value = tm::ParseInt(cut.head);
        rest = cut.tail;
    }
    m_FullFrame = 0;
    // The last two numbers go first: "10:20:640:360" calls Reserved3 with 640, 360, 10, 20.
    m_SizeManager->Reserved3(values[2], values[3], values[0], values[1]);
}

void PlayerDataSource::SetRatio(int32_t state) {
    // Saved through the service first, so that the choice survives a Reinit, then applied to the
    // current size manager.
    const std::string name = "$StoreInt:AspectState:" + std::to_string(state);
    tm::CallServiceFunctor(m_Services.get(), tm::TDesC8(name.data(), int32_t(name.size())));
    if (m_SizeManager) m_SizeManager->SetState(state);
}

void PlayerDataSource::ToggleRatio() {
    if (m_SizeManager) SetRatio(m_SizeManager->GetNextState());
}

// Selects the first track that fits: for 1 one not named "und", for 0 the "und" one. If none fits,
// neither the track nor the remembered state changes.
void PlayerDataSource::SetSubtitlesState(int32_t on) {
    if (!m_Player) return;
    for (const tm::MediaPlayerTrack& track : m_Player->GetTracksInfo().subtitles) {
        const bool undetermined = track.name == tm::TDesC8("und");
        if ((on == 1 && !undetermined) || (on == 0 && undetermined)) {
            m_TimedText = tm::CString();
            m_Player->SetSubtitleTrack(track);
            m_SubtitlesState = on;
            return;
        }
    }
}

// ---- listener

void PlayerDataSource::OnPlayerPrepared(int32_t sourceType) {
    // Applies the remembered subtitle choice to the tracks of the new stream.
    SetSubtitlesState(m_SubtitlesState);
    // Prepared is accepted only while loading; a late report after Stop must not turn the state to
    // Playing.
    if (m_State == Loading) {
        m_State = Playing;
    } else {
        m_State = Stopped;
        TMLOG(tm::LogError, "PlayerDataSource::OnPlayerPrepared: invalid state");
    }
    // Full frame carries over from one video to the next, and any other source type clears it.
    m_FullFrame = (sourceType == 2 && m_FullFrame == 1) ? 1 : 0;
    Fire("OnPlayerPrepared");
    // The state is tested again because a subscriber to the event above may have stopped playback.
    // Other source types get their playing metric from OnPlayerInfo.
    if (sourceType == 1 && m_State == Playing) {
        if (orb::IMetricsService* metrics = Metrics()) metrics->SetState(orb::IMetricsService::StatePlaying);
        SetSpectrumActive(true);
    }
}

void PlayerDataSource::OnPlayerCompletion() {
    // Stopping comes before the event, so a subscriber can start the next stream without having it
    // stopped again here.
    Stop();
    Fire("OnPlayerCompletion");
}

void PlayerDataSource::OnPlayerSeekCompletion() {
    TMLOG(tm::LogInfo, "PlayerDataSource::OnPlayerSeekCompletion: current player position = ", GetPosition());
    // Resumes only a pause that SeekCurrent made; a stream paused by the user stays paused after
    // the seek.
    if (m_State == Seeking && m_Player) {
        m_State = Playing;
        m_Player->Resume();
    }
}

void PlayerDataSource::OnPlayerError(ErrorType error, int32_t) {
    TMLOG(tm::LogError, "PlayerDataSource::OnPlayerError: ", int32_t(error));
    Stop();
    // Set after Stop, which clears it, and before the event, so subscribers can read "Error" while
    // handling it.
    m_LastError = int32_t(error);
    Fire("OnPlayerError");
}

void PlayerDataSource::OnPlayerInfo(InfoType info, int32_t) {
    orb::IMetricsService* metrics = Metrics();
    switch (info) {
        case BufferingStarted:
            m_Buffering = 1;
            Fire("OnPlayerBuffering");
            // Fetched again because a subscriber may have caused the service to go away during the
            // event.
            if ((metrics = Metrics())) metrics->SetState(orb::IMetricsService::StateBuffering);
            break;
        case BufferingFinished:
            // The end of buffering counts as playing only if the stream really plays or is audio.
            // Otherwise m_Buffering stays set until a Playing report clears it.
            if (!((m_State == Playing && m_Player && m_Player->IsPlaying()) ||
                  (m_Player && m_Player->GetSourceType() == 1))) {
                break;
            }
            [[fallthrough]];
        case tm::IMediaPlayerListener::Playing:
            m_Buffering = 0;
            Fire("OnPlayerPlaying");
            if ((metrics = Metrics())) metrics->SetState(orb::IMetricsService::StatePlaying);
            break;
        case RestartNeeded:
            Stop();
            Fire("OnPlayerNeedRestart");
            break;
        default:
            break;
    }
}

void PlayerDataSource::OnPlayerVideoSize(int32_t width, int32_t height) {
    // A newer report replaces any waiting retry, so an older size can't overwrite it later.
    m_VideoSizeRetry.reset();
    // During a seek the size is not applied but tried again after a second, as often as needed
    // until the seek is over.
    if (m_State == Seeking) {
        auto* timers = tm::FindService<tm::ITimerManager>(m_Services.get());
        if (timers) {
            // The weak pointer keeps the timer from holding this object alive and lets the
            // callback do nothing once it is gone.
            const tm::weak_ptr<PlayerDataSource> self(this);
            m_VideoSizeRetry = timers->AddTimer(tm::MakeStaticFunctor([self, width, height] {
                                                    if (PlayerDataSource* source = self.get()) source->OnPlayerVideoSize(width, height);
                                                }),
                                                kVideoSizeRetryMs);
        }
        return;
    }
    if (m_SizeManager) m_SizeManager->SetVideoDimensions(width, height);
    TMLOG(tm::LogInfo, "PlayerPlugin: OnPlayerVideoSize ", width, " ", height);
    m_VideoWidth = width;
    m_VideoHeight = height;
    if (m_FullFrame == 1 && m_SizeManager) {
        m_RatioTogglePossible = m_SizeManager->Reserved2();
        m_SizeManager->Reserved1();
    }
}

void PlayerDataSource::OnPlayerTimedText(const tm::CString& text) {
    m_TimedText = text;
    Fire("OnPlayerTimedText");
}

void PlayerDataSource::OnPlayerPaused(bool resumed) {
    orb::IMetricsService* metrics = Metrics();
    if (!resumed) {
        Fire("OnPlayerPaused");
        if ((metrics = Metrics())) metrics->SetState(orb::IMetricsService::StatePaused);
        return;
    }
    Fire("OnPlayerResumed");
    // Evaluated after the event, since a subscriber may have changed the state. The spectrum runs
    // for a playing audio source and is switched off for anything else.
    if (m_Spectrum) SetSpectrumActive(m_State == Playing && m_Player && m_Player->GetSourceType() == 1);
    if ((metrics = Metrics())) metrics->SetState(orb::IMetricsService::StatePlaying);
}

// ---- data-source face

tm::shared_ptr<tm::SceneDataProvider> PlayerDataSource::GetItem(const tm::TDesC8& name) {
    const bool audio = name == tm::TDesC8("AudioTracks");
    if (audio || name == tm::TDesC8("SubtitlesTracks")) {
        std::vector<tm::shared_ptr<TrackProvider>> providers;
        if (m_Player) {
            const tm::MediaPlayerTracksInfo& info = m_Player->GetTracksInfo();
            const std::vector<tm::MediaPlayerTrack>& tracks = audio ? info.audio : info.subtitles;
            const tm::MediaPlayerTrack& current = audio ? info.currentAudio : info.currentSubtitle;
            const tm::TDesC8 typeName = audio ? tm::TDesC8("AudioTrack") : tm::TDesC8("SubtitleTrack");
            for (const tm::MediaPlayerTrack& track : tracks) {
                // An id of 0 may be shared by several tracks, so the name has to match too: with
                // "eng" and "rus" both at 0, only the one named like the current track is marked.
                const bool isCurrent = track.id == current.id && (current.id != 0 || track.name == current.name);
                providers.push_back(tm::make_shared<TrackProvider>(track.name, track.id, typeName, isCurrent ? 1 : 0));
            }
        }
        tm::shared_ptr<tm::data_provider::ElementsArray> array = tm::data_provider::ElementsArray::Create();
        array->AddFromIterator(tm::make_shared<tm::StdSceneDataIterator>(providers));
        return array;
    }
    if (name == tm::TDesC8("VideoSizes")) {
        std::vector<tm::shared_ptr<VideoSizeProvider>> providers;
        if (m_Player) {
            const tm::MediaPlayerVideoSizes& sizes = m_Player->GetVideoSizes();
            for (const tm::MediaPlayerVideoSizes::VideoSize& size : sizes.GetSizes()) {
                providers.push_back(tm::make_shared<VideoSizeProvider>(size, SameSize(size, sizes.GetCurrent()) ? 1 : 0));
            }
        }
        tm::shared_ptr<tm::data_provider::ElementsArray> array = tm::data_provider::ElementsArray::Create();
        array->AddFromIterator(tm::make_shared<tm::StdSceneDataIterator>(providers));
        return array;
    }
    // Null until the first audio stream has created the spectrum, and again after ReleasePlayer.
    if (name == tm::TDesC8("Frequencies")) return m_Spectrum;
    if (name == tm::TDesC8("MulticastTimeshiftStub")) {
        // Made on first request and then kept, so the stub's position survives between lookups.
        if (!m_TimeshiftStub) m_TimeshiftStub = tm::make_shared<MulticastTimeshiftStub>();
        return m_TimeshiftStub;
    }
    return nullptr;
}

// Maps "name:argument" to a method of this object. Arguments are parsed here, at lookup, and the
// weak reference means a functor kept by a screen doesn't keep the player source alive.
tm::Functor PlayerDataSource::GetFunctor(const tm::TDesC8& name) {
    const tm::SplitResult parts = tm::Split(name, ':');
    const tm::TDesC8& head = parts.head;
    const tm::weak_ptr<PlayerDataSource> self(this);
    using P = PlayerDataSource;
    if (head == tm::TDesC8("Stop")) return tm::MakeWeakMemberFunctor(self, &P::Stop);
    if (head == tm::TDesC8("Pause")) return tm::MakeWeakMemberFunctor(self, &P::Pause);
    if (head == tm::TDesC8("Resume")) return tm::MakeWeakMemberFunctor(self, &P::Resume);
    if (head == tm::TDesC8("Mute")) return tm::MakeWeakMemberFunctor(self, &P::Mute, true);
    if (head == tm::TDesC8("Unmute")) return tm::MakeWeakMemberFunctor(self, &P::Mute, false);
    if (head == tm::TDesC8("SeekForward")) return tm::MakeWeakMemberFunctor(self, &P::AcceleratedSeek, 1);
    // The name is "SeekBack" here but "SeekBackward" in the timeshift stub.
    if (head == tm::TDesC8("SeekBack")) return tm::MakeWeakMemberFunctor(self, &P::AcceleratedSeek, -1);
    if (head == tm::TDesC8("ToggleRatio")) return tm::MakeWeakMemberFunctor(self, &P::ToggleRatio);
    if (head == tm::TDesC8("Reinit")) return tm::MakeWeakMemberFunctor(self, &P::Reinit);
    if (head == tm::TDesC8("ResetPosition")) return tm::MakeWeakMemberFunctor(self, &P::ResetPosition);
    // The functor keeps its own string, because it may run long after `name` is gone.
    const tm::CStringA argument(parts.tail);
    if (head == tm::TDesC8("SetBitrate")) return tm::MakeWeakMemberFunctor(self, &P::SetBitrate, tm::ParseUInt(parts.tail, 0));
    if (head == tm::TDesC8("SetAudioLanguageById")) return tm::MakeWeakMemberFunctor(self, &P::SetAudioLanguageById, argument);
    if (head == tm::TDesC8("SetSubtitlesLanguageById")) {
        return tm::MakeWeakMemberFunctor(self, &P::SetSubtitlesLanguageById, argument);
    }
    if (head == tm::TDesC8("SetSubtitlesState")) return tm::MakeWeakMemberFunctor(self, &P::SetSubtitlesState, tm::ParseInt(parts.tail));
    if (head == tm::TDesC8("SetLooping")) return tm::MakeWeakMemberFunctor(self, &P::SetLooping, tm::ParseInt(parts.tail));
    if (head == tm::TDesC8("SetRatio")) return tm::MakeWeakMemberFunctor(self, &P::SetRatio, tm::ParseInt(parts.tail));
    if (head == tm::TDesC8("SeekCurrent")) return tm::MakeWeakMemberFunctor(self, &P::SeekCurrent, tm::ParseInt(parts.tail));
    if (head == tm::TDesC8("SetPlayerFrame")) return tm::MakeWeakMemberFunctor(self, &P::SetPlayerFrameText, argument);
    if (head == tm::TDesC8("PlayStreamByUrl")) return tm::MakeWeakMemberFunctor(self, &P::PlayStreamByArguments, argument);
    return tm::Functor();
}

tm::shared_ptr<tm::Future> PlayerDataSource::GetEvent(const tm::TDesC8& name) {
    return m_Events.GetEvent(name);
}

bool PlayerDataSource::GetStringId(const tm::TDesC8& name, tm::CStringA& value) {
    if (name == tm::TDesC8("Type")) {
        const StreamKind kind = GetStreamKind();
        value = tm::CStringA(kind == Vod ? "vod" : kind == Live ? "live" : "timeshift");
        return true;
    }
    if (name == tm::TDesC8("Error")) {
        // Codes 2 and 4 share one text. Zero, the value after ClearPlayback, and unlisted codes
        // give an empty string, still reported as handled.
        switch (m_LastError) {
            case 1: value = tm::CStringA("player"); break;
            case 2: case 4: value = tm::CStringA("content_codec"); break;
            case 3: value = tm::CStringA("network"); break;
            case 5: value = tm::CStringA("resolution_excess"); break;
            case 6: value = tm::CStringA("unsupported_drm"); break;
            case 9: value = tm::CStringA("other_type"); break;
            default: value = tm::CStringA(); break;
        }
        return true;
    }
    return false;
}

bool PlayerDataSource::GetString(const tm::TDesC8& name, tm::CString& value) {
    const int32_t d = GetDuration();
    const int32_t position = GetPosition();
    // Within 20 seconds of live the current and remaining times are left blank.
    const bool nearLive = GetStreamKind() == Timeshift && position < kLiveEdgeMs;
    if (name == tm::TDesC8("CurrentTime")) {
        value = nearLive ? tm::CString() : ClockText(position);
    } else if (name == tm::TDesC8("TimeLeft")) {
        // For a film of 5400000 ms at position 1800000, this formats the remaining hour.
        value = nearLive ? tm::CString() : ClockText(int64_t(d) - position);
    } else if (name == tm::TDesC8("EndTime")) {
        value = ClockText(d);
    } else if (name == tm::TDesC8("CurrentTimedText")) {
        // An absent subtitle line reports false, unlike the blank times above, which report true
        // with empty text.
        if (m_TimedText.IsEmpty()) return false;
        value = m_TimedText;
    } else {
        return false;
    }
    return true;
}

bool PlayerDataSource::GetInt(const tm::TDesC8& name, int32_t& value) {
    if (name == tm::TDesC8("IsPlaying")) {
        // Reads 0 during a seek as well, since the state is then Seeking.
        value = (m_State == Playing && m_Player && m_Player->IsPlaying()) ? 1 : 0;
    } else if (name == tm::TDesC8("IsBuffering")) {
        value = m_Buffering;
    } else if (name == tm::TDesC8("CurrentHeight")) {
        value = m_VideoHeight;
    } else if (name == tm::TDesC8("IsAutoVideoSize")) {
        value = 0;
        if (m_Player) {
            const tm::MediaPlayerVideoSizes& sizes = m_Player->GetVideoSizes();
            value = SameSize(sizes.GetCurrent(), sizes.GetAuto()) ? 1 : 0;
        }
    } else if (name == tm::TDesC8("IsAudioTracks")) {
        value = (m_Player && !m_Player->GetTracksInfo().audio.empty()) ? 1 : 0;
    } else if (name == tm::TDesC8("IsSubtitlesTracks")) {
        value = (m_Player && !m_Player->GetTracksInfo().subtitles.empty()) ? 1 : 0;
    } else if (name == tm::TDesC8("IsSubtitlesOn")) {
        value = (m_Player && m_Player->GetTracksInfo().currentSubtitle.name == tm::TDesC8("und")) ? 0 : 1;
    } else if (name == tm::TDesC8("IsOneSubtitleTrack")) {
        int32_t undetermined = 0;
        int32_t other = 0;
        if (m_Player) {
            for (const tm::MediaPlayerTrack& track : m_Player->GetTracksInfo().subtitles) {
                (track.name == tm::TDesC8("und") ? undetermined : other) += 1;
            }
        }
        // True for a single real track beside an "und" one, the case where a choice of language
        // comes down to on or off.
        value = (undetermined >= 1 && other == 1) ? 1 : 0;
    } else if (name == tm::TDesC8("Duration")) {
        value = std::abs(GetDuration());
    } else if (name == tm::TDesC8("Position")) {
        value = GetPosition();
    } else if (name == tm::TDesC8("ShiftedTime")) {
        int64_t now = tm::UnixTimeNow();
        // The wall-clock time of the picture on screen: a lag of 90000 ms shows the time 90
        // seconds ago.
        if (GetStreamKind() == Timeshift) now -= GetPosition() / 1000;
        value = int32_t(now);
    } else if (name == tm::TDesC8("RatioTogglePossible")) {
        value = m_RatioTogglePossible;
    } else if (name == tm::TDesC8("AspectState")) {
        value = m_SizeManager ? m_SizeManager->GetState() : 0;
    } else if (name == tm::TDesC8("IsTimeShiftedLive")) {
        const StreamKind kind = GetStreamKind();
        value = kind == Vod ? 0 : kind == Live ? 1 : (GetPosition() < kLiveEdgeMs ? 1 : 0);
    } else {
        return false;
    }
    return true;
}

bool PlayerDataSource::GetReal(const tm::TDesC8& name, float& value) {
    const StreamKind kind = GetStreamKind();
    if (name == tm::TDesC8("CurrentTime")) {
        const double d = GetDuration();
        const double position = GetPosition();
        // A live stream (duration 0 or -1) stands at its end.
        if (kind == Live) {
            value = 1.0f;
        } else if (kind == Timeshift) {
            // The duration is negative here, so both signs are turned: -7200000 with a lag of
            // 1800000 gives 0.75, and the live end gives 1.
            value = float((-d - position) / -d);
        } else {
            // A film's duration is above 0 by the definition of Vod, so the division is defined;
            // 1800000 of 7200000 gives 0.25.
            value = float(position / d);
        }
    } else if (name == tm::TDesC8("IsLive")) {
        value = kind == Live ? 1.0f : 0.0f;
    } else if (name == tm::TDesC8("ShowBuffering")) {
        // Shown for the whole loading phase, and later while buffering unless the stream is
        // paused.
        value = (m_State == Loading || (m_Buffering && m_State != Paused)) ? 1.0f : 0.0f;
    } else if (name == tm::TDesC8("IsTimeShifted")) {
        // A film counts as shifted, a live stream does not. For timeshift both this and the test
        // below are strict, so at a lag of exactly 20000 both read 0.
        value = kind == Vod ? 1.0f : kind == Live ? 0.0f : (GetPosition() > kLiveEdgeMs ? 1.0f : 0.0f);
    } else if (name == tm::TDesC8("IsTimeShiftedLive")) {
        value = kind == Vod ? 0.0f : kind == Live ? 1.0f : (GetPosition() < kLiveEdgeMs ? 1.0f : 0.0f);
    } else {
        return false;
    }
    return true;
}

}  // namespace mirel::zemo
