/*
 * Answers lookups by name for an ad's remaining time, skip countdown, position text, address and
 * button actions. Two clocks stand behind one base: one follows a media player's position and
 * polls until the skip offset is reached, the other runs on wall time with one timer for skipping
 * and one for the end. The data provider asks the clock it was given for seconds on each lookup
 * and formats them then, so no text goes stale here.
 */
#include "VAST/AdDataProvider.h"

#include "Core/CyclicTimer.h"
#include "Core/Tick.h"
#include "Video/MediaPlayer.h"

#include <algorithm>
#include <utility>

namespace mirel::tm {

namespace {

// Milliseconds as the seconds a count shows: a part of a second counts whole,
// so a count reads 1 in its last second, never 0 while time is left.
int64_t SecondsRoundedUp(int64_t ms) { return ms > 0 ? (ms + 999) / 1000 : ms / 1000; }

CStringA WithoutLineBreaks(const TDesC8& text) {
    CStringA copy(text);
    copy.Replace("\r\n", TDesC8());
    return copy;
}

}  // namespace

LinearTimeControl::~LinearTimeControl() = default;

// ---- VideoTimeProvider ----

VideoTimeProvider::VideoTimeProvider(const shared_ptr<ITimerManager>& timers, const shared_ptr<IMediaPlayer>& player,
                                     int32_t skipOffsetSeconds, Functor skip, Functor finished)
    : LinearTimeControl(std::move(skip), std::move(finished)),
      m_Player(player),
      m_SkipOffsetMs(skipOffsetSeconds * 1000),
      m_Timers(timers) {
    // Without a skip function there is nothing to call at the offset, so no poll is started.
    if (m_SkipFunctor) StartPoll();
}

VideoTimeProvider::~VideoTimeProvider() = default;

void VideoTimeProvider::StartPoll() {
    if (!m_Timers) return;
    // Held weakly: a poll after the provider is gone does nothing.
    m_PollTimer = m_Timers->AddTimer(MakeWeakMemberFunctor(weak_ptr<VideoTimeProvider>(this), &VideoTimeProvider::OnPoll),
                                     kPollMs);
}

void VideoTimeProvider::OnPoll() {
    m_PollTimer.reset();
    // With an offset of 5 seconds, 4999 ms played leaves 1 and another poll is armed; at 5000 ms
    // the difference is 0 and the skip function runs.
    if (m_SkipOffsetMs - GetPlayedMs() < 1) {
        // Run from a copy and followed by a plain return: the function may release this provider,
        // so no member may be touched after it. No new timer is armed, so polling ends here.
        const Functor skip = m_SkipFunctor;
        skip();
        return;
    }
    StartPoll();
}

// Estimates the position between two tellings of the player: a changed position restarts the tick,
// an unchanged one is advanced by the time since, up to kMaxAheadMs. A position of 1000 first seen
// 100 ms ago gives 1100 if the cap allows it. Nothing is added at position 0 or while the player
// is not playing.
int64_t VideoTimeProvider::GetPlayedMs() {
    if (!m_Player) return m_PlayedMs;
    const int32_t position = m_Player->GetPosition();
    const uint32_t now = GetTickCount();
    if (position != m_ToldPosition) {
        m_ToldPosition = position;
        m_ToldTick = now;
    }
    int64_t played = position;
    // The library tells the position about every quarter second, a little
    // behind the picture on screen: between two tellings the picture moves on.
    if (position > 0 && m_Player->IsPlaying()) played += std::min(now - m_ToldTick, kMaxAheadMs);
    // The result never goes back: if the estimate reached 1200 and the player then tells 1150, it
    // stays 1200, so the counts do not jump up.
    m_PlayedMs = std::max(m_PlayedMs, played);
    return m_PlayedMs;
}

int64_t VideoTimeProvider::GetTimeLeft() {
    if (!m_Player) return 0;
    return SecondsRoundedUp(int64_t(m_Player->GetDuration()) - GetPlayedMs());
}

int64_t VideoTimeProvider::GetCountdown() {
    // Nor 0 while the button still waits for the poll that enables it.
    const int64_t left = int64_t(m_SkipOffsetMs) - GetPlayedMs();
    if (left < 1) return IsPolling() ? 1 : 0;
    return SecondsRoundedUp(left);
}

// ---- ImageTimeProvider ----

ImageTimeProvider::ImageTimeProvider(const shared_ptr<ITimerManager>& timers, int32_t durationSeconds,
                                     int32_t skipOffsetSeconds, Functor skip, Functor finished)
    : LinearTimeControl(std::move(skip), std::move(finished)),
      m_Duration(durationSeconds),
      m_SkipOffset(skipOffsetSeconds) {
    if (timers) {
        const weak_ptr<ImageTimeProvider> self(this);
        // Negative seconds become 0 instead of wrapping to a huge unsigned delay.
        const auto ms = [](int32_t seconds) { return seconds > 0 ? uint32_t(seconds) * 1000u : 0u; };
        m_SkipTimer = timers->AddTimer(MakeWeakMemberFunctor(self, &ImageTimeProvider::OnSkipTimer), ms(m_SkipOffset));
        m_EndTimer = timers->AddTimer(MakeWeakMemberFunctor(self, &ImageTimeProvider::OnEndTimer), ms(m_Duration));
    }
}

ImageTimeProvider::~ImageTimeProvider() = default;

void ImageTimeProvider::OnSkipTimer() {
    // Dropped before the call, since GetCountdown holds the count at 1 as long as this handle is
    // set.
    m_SkipTimer.reset();
    const Functor skip = m_SkipFunctor;
    skip();
}

void ImageTimeProvider::OnEndTimer() {
    m_EndTimer.reset();
    // The copy keeps the function alive should it release this provider while running.
    const Functor finished = m_FinishedFunctor;
    finished();
}

int64_t ImageTimeProvider::GetTimeLeft() { return (m_Start + m_Duration) - UtcTime(); }

int64_t ImageTimeProvider::GetCountdown() {
    // The clock counts whole seconds, the skip timer milliseconds: the count
    // stays at 1 until the timer has enabled skipping.
    const int64_t left = (m_Start + m_SkipOffset) - UtcTime();
    // A count of 0 or -1 shows as 1 while the timer is pending; afterwards the raw value, possibly
    // negative, is returned.
    return m_SkipTimer && left < 1 ? 1 : left;
}

// ---- AdDataProvider ----

AdDataProvider::AdDataProvider(int32_t position, int32_t count, shared_ptr<LinearTimeControl> times, Functor skip,
                               Functor click, Functor stop, const TDesC8& url)
    : m_AdPosition(position),
      m_AdCount(count),
      m_TimeProvider(std::move(times)),
      m_SkipFunctor(std::move(skip)),
      m_ClickFunctor(std::move(click)),
      m_StopFunctor(std::move(stop)),
      m_Url(WithoutLineBreaks(url)) {}

AdDataProvider::~AdDataProvider() = default;

const TypeDesc* AdDataProvider::GetType() const { return TypeOf<AdDataProvider>(); }

CString AdDataProvider::FormatMinutesSeconds(int64_t seconds) {
    int minutes = 0;
    int rest = 0;
    // Zero and negative times, as after an overrun, show as 00:00; 75 seconds give 01:15.
    if (seconds > 0) {
        const UtcDateTime fields = UtcTime(seconds).ToUtcDateTime();
        minutes = fields.minutes;
        rest = fields.seconds;
    }
    CString text;
    text.Format(u"%s%d:%s%d", minutes < 10 ? u"0" : u"", minutes, rest < 10 ? u"0" : u"", rest);
    return text;
}

bool AdDataProvider::GetStringId(const TDesC8& name, CStringA& value) {
    if (name != TDesC8("Url")) return false;
    value = m_Url;
    return true;
}

bool AdDataProvider::GetString(const TDesC8& name, CString& value) {
    if (name == TDesC8("TimeLeft")) {
        value = FormatMinutesSeconds(m_TimeProvider ? m_TimeProvider->GetTimeLeft() : 0);
        return true;
    }
    if (name == TDesC8("Countdown")) {
        value = FormatMinutesSeconds(m_TimeProvider ? m_TimeProvider->GetCountdown() : 0);
        return true;
    }
    if (name == TDesC8("AdPosition")) {
        value.Format(u"%d/%d", m_AdPosition, m_AdCount);
        return true;
    }
    return false;
}

Functor AdDataProvider::GetFunctor(const TDesC8& name) {
    if (name == TDesC8("SkipAd")) return m_SkipFunctor;
    if (name == TDesC8("OnClick")) return m_ClickFunctor;
    if (name == TDesC8("StopPlayer")) return m_StopFunctor;
    return Functor();
}

}  // namespace mirel::tm
