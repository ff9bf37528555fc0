#pragma once
// The running ad as the skin sees it: the time left, the countdown to the skip
// button and the ad's place in the break, with the skip, click and stop
// functors; and the time providers behind it (the media player's position for
// a video ad, the wall clock for an image ad), which also enable skipping at
// the skip offset and end an image ad.
//
//     auto times = tm::make_shared<tm::VideoTimeProvider>(timers, player, 10, onSkipEnabled, tm::Functor());
//     auto ad = tm::make_shared<tm::AdDataProvider>(1, 3, times, skip, click, stop, url);
//     ad->GetString("TimeLeft", text);  // "00:25"
//
// The ad player makes both at the start of every ad. Main thread only.

#include "Core/Functor.h"
#include "Core/Referenced.h"
#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "Core/UtcTime.h"
#include "DataProvider/SceneDataProvider.h"

#include <cstdint>

namespace mirel::tm {

class CyclicTimer;
class IMediaPlayer;
class ITimerManager;

// The times of one ad, in seconds.
class LinearTimeControl : public Referenced {
public:
    LinearTimeControl(Functor skip, Functor finished) : m_SkipFunctor(std::move(skip)), m_FinishedFunctor(std::move(finished)) {}
    ~LinearTimeControl() override;

    // Seconds until the end of the ad.
    virtual int64_t GetTimeLeft() = 0;
    // Seconds until skipping is possible.
    virtual int64_t GetCountdown() = 0;

    WeakSelfHolder& GetWeakSelfHolder() const { return m_WeakSelf; }

protected:
    Functor m_SkipFunctor;      // called once the skip offset is reached; may be empty
    Functor m_FinishedFunctor;  // called when the ad's time is over; may be empty

private:
    mutable WeakSelfHolder m_WeakSelf;
};

// Follows the ad's own playing time, as its pictures show it: the media
// player's position, which the library tells a few times a second and a
// little behind the picture, moved on by the clock since it last changed
// while the player plays, never more than kMaxAheadMs (a stream that stops
// coming stops the count). Before the position first moves (the first
// picture) the time is 0. With a skip functor it polls every kPollMs until
// that time reaches the skip offset.
class VideoTimeProvider final : public LinearTimeControl {
public:
    static constexpr uint32_t kPollMs = 40;  // a picture's time at 25 a second
    static constexpr uint32_t kMaxAheadMs = 500;

    VideoTimeProvider(const shared_ptr<ITimerManager>& timers, const shared_ptr<IMediaPlayer>& player,
                      int32_t skipOffsetSeconds, Functor skip, Functor finished);
    ~VideoTimeProvider() override;

    // (duration - played) / 1000, rounded up.
    int64_t GetTimeLeft() override;
    // (skip offset - played) / 1000, rounded up; below 1 ms, 1 while the
    // poll has not enabled skipping yet, else 0.
    int64_t GetCountdown() override;
    // The ad's playing time in ms; never less than an earlier answer.
    int64_t GetPlayedMs();

    bool IsPolling() const noexcept { return bool(m_PollTimer); }

private:
    // Timer manager, main thread.
    void OnPoll();
    void StartPoll();

    shared_ptr<IMediaPlayer> m_Player;
    int32_t m_SkipOffsetMs;
    shared_ptr<CyclicTimer> m_PollTimer;
    shared_ptr<ITimerManager> m_Timers;
    int32_t m_ToldPosition = 0;  // the player's position when last read
    uint32_t m_ToldTick = 0;     // when that position was first read
    int64_t m_PlayedMs = 0;      // the last answer of GetPlayedMs
};

// Follows the wall clock (tm::UtcTime) from its construction; its timers
// enable skipping at the skip offset and end the ad after its duration.
class ImageTimeProvider final : public LinearTimeControl {
public:
    ImageTimeProvider(const shared_ptr<ITimerManager>& timers, int32_t durationSeconds, int32_t skipOffsetSeconds,
                      Functor skip, Functor finished);
    ~ImageTimeProvider() override;

    // start + duration - now.
    int64_t GetTimeLeft() override;
    // start + skip offset - now; at least 1 while the skip timer runs.
    int64_t GetCountdown() override;

private:
    // Timer manager, main thread.
    void OnSkipTimer();
    void OnEndTimer();

    int32_t m_Duration;
    int32_t m_SkipOffset;
    shared_ptr<CyclicTimer> m_SkipTimer;
    shared_ptr<CyclicTimer> m_EndTimer;
    UtcTime m_Start;
};

// The overlay's data source: type "SkipInfo"; "Url" (GetStringId);
// "TimeLeft", "Countdown" as "mm:ss" and "AdPosition" as "position/count"
// (GetString); the functors "SkipAd", "OnClick" and "StopPlayer".
class AdDataProvider final : public SceneDataProvider {
public:
    AdDataProvider() = default;
    // The URL is kept with every "\r\n" pair removed.
    AdDataProvider(int32_t position, int32_t count, shared_ptr<LinearTimeControl> times, Functor skip, Functor click,
                   Functor stop, const TDesC8& url);
    AdDataProvider(const AdDataProvider&) = default;
    ~AdDataProvider() override;

    TDesC8 GetClassName() const override { return "AdDataProvider"; }
    const TypeDesc* GetType() const override;
    TDesC8 GetType() override { return "SkipInfo"; }
    // Names no member.
    void Serialize(ISerializator&) override {}

    bool GetStringId(const TDesC8& name, CStringA& value) override;
    using DataSource::GetStringId;
    bool GetString(const TDesC8& name, CString& value) override;
    using DataSource::GetString;
    Functor GetFunctor(const TDesC8& name) override;

    // "mm:ss" of a number of seconds: 0 at or below 0, whole hours dropped.
    static CString FormatMinutesSeconds(int64_t seconds);

    int32_t m_AdPosition = 0;  // ads started in the break when this one started
    int32_t m_AdCount = 0;     // the break's total, lowered while the ad plays when later requests fail
    shared_ptr<LinearTimeControl> m_TimeProvider;
    Functor m_SkipFunctor;
    Functor m_ClickFunctor;
    Functor m_StopFunctor;
    CStringA m_Url;
};
TM_TYPE_NAME("class tm::AdDataProvider", AdDataProvider)

}  // namespace mirel::tm
