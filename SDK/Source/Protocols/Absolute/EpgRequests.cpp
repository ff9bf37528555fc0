/*
 * Fetches programme data from the guide provider and stores it in the channel's ProgramCache, from
 * which range and count requests are answered. A request for a number of casts walks in time
 * steps; each step is a ChunkTimeRequest, which runs a TimeRequest that fetches day by day, and
 * completion travels back up through weakly bound callbacks. TimeRequests for the same channel and
 * date are merged through a registry in the service. The owner must hold a request until it
 * answers, since those callbacks do not keep it alive.
 */
#include "Protocols/Absolute/EpgRequests.h"

#include "Core/Logger.h"
#include "Core/Time.h"
#include "Periphery/NetworkRequest.h"
#include "Protocols/Interfaces/EpgV2AsyncProvider.h"

#include <algorithm>
#include <sstream>
#include <utility>

namespace mirel::orb {

namespace {

constexpr int64_t kDaySeconds = 86400;

void LogLoadFailure(const tm::CStringA& id, const tm::ErrorReason& error) {
    std::ostringstream reason;
    reason << error;
    TMLOG(tm::LogWarning, "Cast can't be loaded for: '", id, "', message: ", reason.str());
}

}  // namespace

// ---- SingleCastRequest ----

SingleCastRequest::SingleCastRequest(tm::weak_ptr<AbsoluteEpgService> service, const tm::CStringA& castId,
                                     EpgCastsFunction callback)
    : m_Service(std::move(service)), m_Callback(std::move(callback)), m_CastId(castId) {
    TMLOG(tm::LogInfo, "SingleCastRequest");
}

SingleCastRequest::~SingleCastRequest() { TMLOG(tm::LogInfo, "~SingleCastRequest"); }

// False means that the service is gone or has no provider, and nothing was sent. The handlers are
// bound weakly, so the request has to be held until the answer comes.
bool SingleCastRequest::Fire() {
    TMLOG(tm::LogInfo, "SingleCastRequest::Fire");
    const tm::shared_ptr<AbsoluteEpgService> service = m_Service.lock();
    if (!service || !service->GetProvider()) return false;
    m_Handle = service->GetProvider()->GetProgramEvent(
        m_CastId, tm::MakeWeakMemberFunction<void, const EpgCastList&>(this, &SingleCastRequest::OnCasts),
        tm::MakeWeakMemberFunction<void, tm::ErrorReason>(this, &SingleCastRequest::OnError));
    return true;
}

void SingleCastRequest::OnCasts(const EpgCastList& casts) {
    const auto keep = tm::share<SingleCastRequest>(this);
    m_Result = casts;
    const tm::shared_ptr<AbsoluteEpgService> service = m_Service.lock();
    // One cast names its channel and its span, which StoreCasts needs; none or several are only
    // passed to the callback. The channel's cache is created here if it is missing.
    if (service && m_Result.size() == 1 && m_Result.front()) {
        const Cast& cast = *m_Result.front();
        service->StoreCasts(*service->GetOrCreateCache(cast.ChannelId, cast.CatchupPeriod), cast.BeginTime,
                            cast.EndTime, m_Result);
    }
    OnFinish();
}

void SingleCastRequest::OnError(tm::ErrorReason error) {
    const auto keep = tm::share<SingleCastRequest>(this);
    LogLoadFailure(m_CastId, error);
    // The callback has no error argument: a failure reaches it as an empty list.
    m_Result.clear();
    OnFinish();
}

void SingleCastRequest::OnFinish() {
    TMLOG(tm::LogInfo, "SingleCastRequest was finished");
    const EpgCastsFunction callback = m_Callback;
    callback(m_Result);
}

// ---- TimeRequest ----

TimeRequest::TimeRequest(tm::weak_ptr<AbsoluteEpgService> service, const tm::CStringA& channelId, tm::UtcTime begin,
                         tm::UtcTime end, tm::Functor callback)
    : m_Service(std::move(service)),
      m_Callbacks{std::move(callback)},
      m_Begin(begin),
      m_End(end),
      m_ChannelId(channelId),
      m_Date(tm::FormatDate(begin)),
      m_Day(tm::UtcTime::StartOfDayUtc(begin)) {
    // The walk asks for the dates the window touches and at most one more.
    const int64_t spanned = (tm::UtcTime::StartOfDayUtc(end) - m_Day) / kDaySeconds;
    // A window within one day gives 0 + 2 = 2 calls, one that crosses a single midnight 1 + 2 = 3.
    // The max keeps an end before the begin from lowering the count.
    m_CallsLeft = std::max<int64_t>(spanned, 0) + 2;
    TMLOG(tm::LogInfo, "TimeRequest");
}

TimeRequest::~TimeRequest() {
    TMLOG(tm::LogInfo, "~TimeRequest");
    // A request dropped before it finished still takes its dates out of the registry, so that no
    // later caller joins it.
    if (const tm::shared_ptr<AbsoluteEpgService> service = m_Service.lock()) Unregister(*service);
}

void TimeRequest::Unregister(AbsoluteEpgService& service) {
    for (const tm::CStringA& date : m_RegisteredDates) service.UnregisterDayRequest(date, m_ChannelId, this);
    m_RegisteredDates.clear();
}

// Starts the fetch for m_Date, or joins a request already running for that date. OnCasts calls it
// again for each later day of the walk. True means that the answer is now left to this request or
// to the joined one.
bool TimeRequest::Fire() {
    TMLOG(tm::LogInfo, "TimeRequest::Fire for date ", m_Date);
    const tm::shared_ptr<AbsoluteEpgService> service = m_Service.lock();
    if (!service) return false;
    const tm::shared_ptr<TimeRequest> running = service->FindDayRequest(m_Date, m_ChannelId);
    if (running && running.get() != this) {
        // Joins the running request for this day: it answers every caller of
        // this one, those that joined earlier days of a walk too, when it
        // finishes. Later callers of those days go to it directly.
        for (tm::Functor& callback : m_Callbacks) running->AddCallback(std::move(callback));
        m_Callbacks.clear();
        Unregister(*service);
        // Its callers ask this one whether the fetch failed.
        m_Joined = running;
        return true;
    }
    if (!service->GetProvider()) return false;
    m_Handle = service->GetProvider()->GetProgramEventsAsync(
        m_ChannelId, m_Begin, m_Date, tm::MakeWeakMemberFunction<void, const EpgCastList&>(this, &TimeRequest::OnCasts),
        tm::MakeWeakMemberFunction<void, tm::ErrorReason>(this, &TimeRequest::OnError));
    --m_CallsLeft;
    service->RegisterDayRequest(m_Date, m_ChannelId, this);
    m_RegisteredDates.push_back(m_Date);
    return true;
}

void TimeRequest::OnCasts(const EpgCastList& casts) {
    const auto keep = tm::share<TimeRequest>(this);
    const tm::shared_ptr<AbsoluteEpgService> service = m_Service.lock();
    // Only the first and last casts are tested, as they give the span to store and the point to go
    // on from.
    const bool whole = !casts.empty() && casts.front() && casts.back();
    if (whole && service) {
        // The cache is looked up, not created: without one for this channel the casts are not
        // stored and the requests above find nothing.
        if (const auto cache = service->FindCache(m_ChannelId))
            service->StoreCasts(*cache, casts.front()->BeginTime, casts.back()->EndTime, casts);
    }
    // With m_End at 02:00 on day 2 and casts of day 1 that end at 00:30 on day 2, the walk goes on
    // to day 2. Had they ended at 23:00 on day 1, it would stop, since the same date would be
    // asked for again.
    if (whole && casts.back()->EndTime < m_End) {
        // Walks forward only, and no further than the window allows.
        const tm::UtcTime day = tm::UtcTime::StartOfDayUtc(casts.back()->EndTime);
        if (day > m_Day && m_CallsLeft > 0) {
            m_Day = day;
            m_Date = tm::FormatDate(day);
            // The provider cuts its answer to the day of the time it is
            // given: the next day's casts, not those of the first.
            m_Begin = day;
            // When the provider has gone, Fire fails and OnFinish still answers with the days
            // stored so far.
            if (Fire()) return;
        }
    }
    OnFinish();
}

void TimeRequest::OnError(tm::ErrorReason error) {
    const auto keep = tm::share<TimeRequest>(this);
    LogLoadFailure(m_ChannelId, error);
    // Set before OnFinish, because the callbacks it runs read the failure through GetFailure.
    m_Failed = true;
    m_Error = std::move(error);
    OnFinish();
}

// Follows the chain of joined requests, so a caller sees the failure of the request that really
// fetched. The pointer refers to that request's m_Error and holds only as long as the request
// does.
const tm::ErrorReason* TimeRequest::GetFailure() const {
    if (m_Failed) return &m_Error;
    return m_Joined ? m_Joined->GetFailure() : nullptr;
}

void TimeRequest::OnFinish() {
    const auto keep = tm::share<TimeRequest>(this);
    TMLOG(tm::LogInfo, "TimeRequest was finished");
    const tm::shared_ptr<AbsoluteEpgService> service = m_Service.lock();
    if (!service) return;
    // Every date of the walk: a caller that joined now would never be answered.
    Unregister(*service);
    // Copied, since a callback may reach this request and change m_Callbacks during the loop.
    const std::vector<tm::Functor> callbacks = m_Callbacks;
    for (const tm::Functor& callback : callbacks) {
        if (!callback) {
            TMLOG(tm::LogError, "TimeRequest lost callback");
            continue;
        }
        callback();
    }
}

// ---- ChunkTimeRequest ----

ChunkTimeRequest::ChunkTimeRequest(tm::weak_ptr<AbsoluteEpgService> service, const tm::CStringA& channelId,
                                   tm::UtcTime begin, tm::UtcTime end, EpgCastsFunction callback,
                                   EpgErrorFunction onError)
    : m_Service(std::move(service)),
      m_Callback(std::move(callback)),
      m_OnError(std::move(onError)),
      m_Begin(begin),
      m_End(end),
      m_ChannelId(channelId) {
    TMLOG(tm::LogInfo, "ChunkTimeRequest");
}

ChunkTimeRequest::~ChunkTimeRequest() { TMLOG(tm::LogInfo, "~ChunkTimeRequest"); }

bool ChunkTimeRequest::Fire() {
    TMLOG(tm::LogInfo, "ChunkTimeRequest::Fire");
    if (m_Service.expired()) return false;
    m_DayRequest = tm::shared_ptr<TimeRequest>(new TimeRequest(
        m_Service, m_ChannelId, m_Begin, m_End, tm::MakeWeakMemberFunctor(this, &ChunkTimeRequest::OnFinish)));
    return m_DayRequest->Fire();
}

void ChunkTimeRequest::OnFinish() {
    const auto keep = tm::share<ChunkTimeRequest>(this);
    TMLOG(tm::LogInfo, "ChunkTimeRequest was finished");
    EpgCastList casts;
    bool covered = false;
    if (const tm::shared_ptr<AbsoluteEpgService> service = m_Service.lock()) {
        if (const auto cache = service->FindCache(m_ChannelId)) {
            cache->CollectRange(m_Begin, m_End, casts);
            covered = cache->CheckRange(m_Begin, m_End);
        }
    }
    const tm::ErrorReason* failure = m_DayRequest ? m_DayRequest->GetFailure() : nullptr;
    // When the cache covers the whole range the failure no longer matters, and the casts are given
    // out as usual. Without an error handler a failure also ends in the casts callback.
    if (failure && !covered && m_OnError) {
        // A failed fetch is no empty programme.
        const tm::ErrorReason error = *failure;
        const EpgErrorFunction onError = m_OnError;
        onError(error);
        return;
    }
    const EpgCastsFunction callback = m_Callback;
    callback(casts);
}

// ---- ChunkNumberRequest ----

ChunkNumberRequest::ChunkNumberRequest(tm::weak_ptr<AbsoluteEpgService> service, const tm::CStringA& channelId,
                                       bool backward, const Query& query, tm::UtcTime resume,
                                       EpgCastsFunction callback, EpgErrorFunction onError)
    : m_Service(std::move(service)),
      m_Callback(std::move(callback)),
      m_OnError(std::move(onError)),
      m_Query(query),
      m_Resume(resume),
      m_ChannelId(channelId),
      m_Cursor(resume),
      m_Backward(backward) {
    if (const tm::shared_ptr<AbsoluteEpgService> owner = m_Service.lock()) {
        // Looked up once: the channel's cache must exist before the request is built, or m_Cache
        // stays null and no check can succeed.
        m_Cache = owner->FindCache(channelId);
        TMLOG(tm::LogInfo, "ChunkNumberRequest");
    }
}

ChunkNumberRequest::~ChunkNumberRequest() { TMLOG(tm::LogInfo, "~ChunkNumberRequest"); }

bool ChunkNumberRequest::Fire() {
    TMLOG(tm::LogInfo, "ChunkNumberRequest::Fire");
    return FireStep();
}

// Asks for one window of the service's step length and moves m_Cursor to its far edge. With a step
// of 3600 and the cursor at 7200, forward asks for 7200 to 10800 and leaves 10800; backward asks
// for 3600 to 7200 and leaves 3600.
bool ChunkNumberRequest::FireStep() {
    const tm::shared_ptr<AbsoluteEpgService> service = m_Service.lock();
    if (!service) return false;
    const int64_t step = service->GetNumberRequestStep();
    tm::UtcTime begin = m_Cursor;
    tm::UtcTime end = m_Cursor;
    if (m_Backward) {
        begin = m_Cursor + -step;
        m_Cursor = begin;
    } else {
        end = m_Cursor + step;
        m_Cursor = end;
    }
    const tm::shared_ptr<ChunkTimeRequest> range(new ChunkTimeRequest(
        m_Service, m_ChannelId, begin, end,
        tm::MakeWeakMemberFunction<void, const EpgCastList&>(this, &ChunkNumberRequest::OnCasts),
        tm::MakeWeakMemberFunction<void, tm::ErrorReason>(this, &ChunkNumberRequest::OnStepError)));
    // Held before it fires, as a step answered at once calls back inside Fire;
    // the step before (whose answer may be calling) lives on to the return.
    const tm::shared_ptr<ChunkTimeRequest> previous = std::exchange(m_RangeRequest, range);
    const bool sent = range->Fire();
    // An answer inside Fire may already have put a newer step in m_RangeRequest, which must not be
    // cleared here.
    if (!sent && m_RangeRequest == range) m_RangeRequest.reset();
    return sent;
}

void ChunkNumberRequest::OnCasts(const EpgCastList& casts) {
    const auto keep = tm::share<ChunkNumberRequest>(this);
    const tm::UtcTime resumeBefore = m_Resume;
    // A failed check also writes m_Resume, the point where the held casts end; MayWalkOn compares
    // it with resumeBefore to see whether the step brought the answer on.
    m_Ready = m_Cache && (m_Backward ? m_Cache->CheckBackward(m_Query, m_Resume) : m_Cache->CheckForward(m_Query, m_Resume));
    if (!m_Ready && MayWalkOn(casts, resumeBefore)) {
        // The next step starts where the cache's answer now ends, when that is further on.
        if (m_Backward ? m_Resume < m_Cursor : m_Resume > m_Cursor) m_Cursor = m_Resume;
        if (FireStep()) return;
    }
    OnFinish();
}

void ChunkNumberRequest::OnStepError(tm::ErrorReason error) {
    const auto keep = tm::share<ChunkNumberRequest>(this);
    // A local copy, because the check writes to it and the walk ends here either way. The cache
    // may hold enough by now in spite of the failure, and then the casts are given out.
    tm::UtcTime resume = m_Resume;
    m_Ready = m_Cache && (m_Backward ? m_Cache->CheckBackward(m_Query, resume) : m_Cache->CheckForward(m_Query, resume));
    if (m_Ready || !m_OnError) {
        OnFinish();
        return;
    }
    TMLOG(tm::LogInfo, "ChunkNumberRequest was finished");
    m_RangeRequest.reset();
    const EpgErrorFunction onError = m_OnError;
    onError(error);
}

bool ChunkNumberRequest::MayWalkOn(const EpgCastList& casts, tm::UtcTime resumeBefore) const {
    // An empty step: the provider has nothing more there.
    if (casts.empty()) return false;
    const tm::shared_ptr<AbsoluteEpgService> service = m_Service.lock();
    if (!service || !m_Cache) return false;
    if (m_Resume == resumeBefore) {
        // The casts did not join those the answer is counted from (a hole in
        // the programme): no further step can change that.
        TMLOG(tm::LogWarning, "ChunkNumberRequest not ready");
        return false;
    }
    // Backward ends the catch-up period behind tm::UtcTime(), forward at the guide's end. min and
    // max take the edge farther along, be it that of the window asked for or of the casts found.
    if (m_Backward) return std::min(m_Cursor, m_Resume) > tm::UtcTime() + -int64_t(m_Cache->GetCatchupPeriod());
    return std::max(m_Cursor, m_Resume) < service->GetGuideEnd();
}

void ChunkNumberRequest::OnFinish() {
    const auto keep = tm::share<ChunkNumberRequest>(this);
    TMLOG(tm::LogInfo, "ChunkNumberRequest was finished");
    m_RangeRequest.reset();
    // Not ready: what the cache holds, fewer than asked for.
    EpgCastList casts;
    if (!m_Service.expired() && m_Cache) {
        if (m_Backward)
            m_Cache->CollectBackward(m_Query, casts);
        else
            m_Cache->CollectForward(m_Query, casts);
    }
    const EpgCastsFunction callback = m_Callback;
    callback(casts);
}

}  // namespace mirel::orb
