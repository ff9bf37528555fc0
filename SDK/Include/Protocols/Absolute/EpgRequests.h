#pragma once
// The requests that carry orb::AbsoluteEpgService's questions to the EPG
// provider and put the answers into the programme caches:
// - SingleCastRequest: one cast by id;
// - TimeRequest: the casts of a window on one channel, one UTC day per
//   provider call; requests for the same channel and day are coalesced;
// - ChunkTimeRequest: a window answered from the cache once a TimeRequest filled it;
// - ChunkNumberRequest: a number of casts before or after a time, fetched
//   step by step of time until the cache holds them, the provider has no more
//   or the guide's period ends, and answered from the cache with what there is.
//
// A provider call that fails (after the client's resends) fails the day
// request and every request that joined it; the range and number requests
// then call their error function instead of answering, unless the cache
// already covers what was asked.
//
// A request lives as long as someone holds it (a casts future or an enclosing
// request) and reaches the service weakly: once the service is gone, Fire
// answers false and nothing is called. Main thread only.

#include "Core/Function.h"
#include "Core/Functor.h"
#include "Core/Referenced.h"
#include "Core/String.h"
#include "Core/UtcTime.h"
#include "Periphery/NetworkRequest.h"
#include "Protocols/Absolute/ProgramCache.h"

#include <cstdint>
#include <vector>

namespace mirel::orb {

using EpgCastList = AbsoluteEpgService::CastList;
using EpgCastsFunction = AbsoluteEpgService::CastsFunction;
using EpgErrorFunction = tm::Function<void, tm::ErrorReason>;

class SingleCastRequest : public tm::WeakReferenced {
public:
    SingleCastRequest(tm::weak_ptr<AbsoluteEpgService> service, const tm::CStringA& castId,
                      EpgCastsFunction callback);
    ~SingleCastRequest() override;

    bool Fire();

private:
    void OnCasts(const EpgCastList& casts);
    void OnError(tm::ErrorReason error);
    void OnFinish();

    tm::weak_ptr<AbsoluteEpgService> m_Service;
    EpgCastsFunction m_Callback;
    tm::shared_ptr<tm::Referenced> m_Handle;
    tm::CStringA m_CastId;
    EpgCastList m_Result;
};

class TimeRequest : public tm::WeakReferenced {
public:
    TimeRequest(tm::weak_ptr<AbsoluteEpgService> service, const tm::CStringA& channelId, tm::UtcTime begin,
                tm::UtcTime end, tm::Functor callback);
    ~TimeRequest() override;

    bool Fire();
    // The UTC date of the day being fetched, "%d-%02d-%02d".
    const tm::CStringA& GetDate() const noexcept { return m_Date; }
    // Takes a callback over from a request that joins this one.
    void AddCallback(tm::Functor callback) { m_Callbacks.push_back(std::move(callback)); }
    // The provider's error when a call of this walk, or of the running request
    // this one joined, failed; null otherwise. Read by the callbacks.
    const tm::ErrorReason* GetFailure() const;

private:
    void OnCasts(const EpgCastList& casts);
    void OnError(tm::ErrorReason error);
    void OnFinish();
    // Takes every date this request entered out of the service's table.
    void Unregister(AbsoluteEpgService& service);

    tm::weak_ptr<AbsoluteEpgService> m_Service;
    std::vector<tm::Functor> m_Callbacks;
    tm::UtcTime m_Begin;
    tm::UtcTime m_End;
    tm::shared_ptr<tm::Referenced> m_Handle;
    tm::CStringA m_ChannelId;
    tm::CStringA m_Date;
    // The dates of the walk entered in the service's table; a later request
    // for any of them joins this one until it finishes.
    std::vector<tm::CStringA> m_RegisteredDates;
    tm::UtcTime m_Day;        // start of the UTC day of m_Date
    int64_t m_CallsLeft = 0;  // provider calls the walk may still make
    // The running request this one joined: held, as it answers this one's callers.
    tm::shared_ptr<TimeRequest> m_Joined;
    bool m_Failed = false;
    tm::ErrorReason m_Error;
};

class ChunkTimeRequest : public tm::WeakReferenced {
public:
    // `onError`: called instead of `callback` when the fetch failed and the
    // cache does not cover the window; when empty, the cache answers anyway.
    ChunkTimeRequest(tm::weak_ptr<AbsoluteEpgService> service, const tm::CStringA& channelId, tm::UtcTime begin,
                     tm::UtcTime end, EpgCastsFunction callback, EpgErrorFunction onError = EpgErrorFunction());
    ~ChunkTimeRequest() override;

    bool Fire();

private:
    void OnFinish();

    tm::weak_ptr<AbsoluteEpgService> m_Service;
    EpgCastsFunction m_Callback;
    EpgErrorFunction m_OnError;
    tm::UtcTime m_Begin;
    tm::UtcTime m_End;
    tm::shared_ptr<TimeRequest> m_DayRequest;
    tm::CStringA m_ChannelId;
};

class ChunkNumberRequest : public tm::WeakReferenced {
public:
    using Query = AbsoluteEpgService::ProgramCache::Query;

    // `onError`: called instead of `callback` when a step failed and the
    // cache does not answer the query; when empty, the cache answers anyway.
    ChunkNumberRequest(tm::weak_ptr<AbsoluteEpgService> service, const tm::CStringA& channelId, bool backward,
                       const Query& query, tm::UtcTime resume, EpgCastsFunction callback,
                       EpgErrorFunction onError = EpgErrorFunction());
    ~ChunkNumberRequest() override;

    bool Fire();

private:
    // Fetches one step of time from the cursor on (backward: up to it).
    bool FireStep();
    void OnCasts(const EpgCastList& casts);
    // A step failed: the cache's answer when it covers the query, else the error.
    void OnStepError(tm::ErrorReason error);
    // Whether another step may bring the missing casts: the last step brought
    // some, the cache's answer moved with them and the guide's period goes on.
    bool MayWalkOn(const EpgCastList& casts, tm::UtcTime resumeBefore) const;
    void OnFinish();

    tm::weak_ptr<AbsoluteEpgService> m_Service;
    EpgCastsFunction m_Callback;
    EpgErrorFunction m_OnError;
    Query m_Query;
    tm::UtcTime m_Resume;
    tm::shared_ptr<ChunkTimeRequest> m_RangeRequest;
    tm::CStringA m_ChannelId;
    tm::UtcTime m_Cursor;
    tm::shared_ptr<AbsoluteEpgService::ProgramCache> m_Cache;
    bool m_Backward;
    bool m_Ready = false;  // the last check passed
};

}  // namespace mirel::orb
