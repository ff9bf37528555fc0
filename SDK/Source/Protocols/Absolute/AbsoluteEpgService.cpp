/*
 * Answers TV programme queries from one in-memory cache per channel and turns to the network for
 * what a cache lacks. Most queries return a future already holding the cached casts; if the cache
 * check fails, a starter is attached that fires a request once it is called. Starters hold the
 * service weakly, so a future may outlive it. Fetched casts come in through StoreCasts, which
 * holds the caches together to one byte budget. UpdateChannels matches the caches to a new channel
 * list, drops outdated data and then signals the registered callbacks.
 */
#include "Protocols/Absolute/AbsoluteEpgService.h"

#include "Core/CyclicTimer.h"
#include "Core/Functor.h"
#include "Core/Logger.h"
#include "FIO/VFS.h"
#include "Periphery/NetworkRequest.h"
#include "Protocols/Absolute/EpgRequests.h"
#include "Protocols/Absolute/ProgramCache.h"
#include "Protocols/Interfaces/EpgV2AsyncProvider.h"
#include "Protocols/Model/CastsFutureData.h"
#include "Protocols/Model/Channel.h"

#include <algorithm>
#include <cstdlib>
#include <utility>
#include <vector>

namespace mirel::orb {

namespace {

constexpr int64_t kDaySeconds = 86400;

using Future = tm::shared_ptr<CastsFutureData>;

// Callers fill in Casts and StartB afterwards. Returned untouched, it is a finished answer with
// nothing to start.
Future EmptyFuture() { return Future(new CastsFutureData()); }
// A null cast is how the queries below answer at once that there is no such programme; the null
// second argument means there is nothing to start.
Future CastFuture(const tm::shared_ptr<Cast>& cast) { return Future(new CastsFutureData(cast, nullptr)); }

// Reports nothing found once the delay has passed; the timer is the handle.
tm::shared_ptr<tm::Referenced> LaterNothingFound(const tm::shared_ptr<tm::ITimerManager>& timers,
                                                 const tm::Functor& nothingFound) {
    // Without a timer manager nothing is scheduled: the caller gets a null handle and the functor
    // is not called.
    if (!timers) return nullptr;
    return timers->AddTimer(nothingFound, AbsoluteEpgService::kNothingFoundDelayMs);
}

// The same for starters that only have the success function: an empty list.
tm::shared_ptr<tm::Referenced> LaterEmptyList(const tm::shared_ptr<tm::ITimerManager>& timers,
                                              const CastsFutureData::CastsFunction& success) {
    // The function is captured by value because the timer runs after the starter has returned,
    // when the referenced argument may be gone.
    return LaterNothingFound(timers, tm::MakeStaticFunctor([success]() { success(CastsFutureData::CastList()); }));
}

using Chunk = AbsoluteEpgService::ProgramCache::Chunk;

// Brings the caches' bytes from `total` down to `budget`: whole chunks in the
// order they were last stored into, never `kept` (which spans the window just
// stored into `cache`), then casts of `kept` outside the window. Returns the
// casts dropped.
size_t DropPastBudget(const AbsoluteEpgService::CacheMap& caches, AbsoluteEpgService::ProgramCache& cache, Chunk* kept,
                      tm::UtcTime begin, tm::UtcTime end, size_t total, size_t budget) {
    // The candidates are gathered before anything is removed, since RemoveChunk would change the
    // chunk lists while they are being walked.
    std::vector<std::pair<const Chunk*, AbsoluteEpgService::ProgramCache*>> chunks;
    for (const auto& [id, held] : caches)
        for (const tm::shared_ptr<Chunk>& chunk : held->GetChunks())
            if (chunk.get() != kept) chunks.emplace_back(chunk.get(), held.get());
    // Stored is the serial number given by StoreCasts, so the smallest one marks the chunk left
    // untouched the longest.
    std::sort(chunks.begin(), chunks.end(),
              [](const auto& a, const auto& b) { return a.first->Stored < b.first->Stored; });
    size_t dropped = 0;
    // Each removal is measured by the owner's byte count before and after. With total 1200 and
    // budget 1000, a first chunk of 150 leaves 1050, a second of 100 leaves 950, and the loop
    // stops before the third.
    for (const auto& [chunk, owner] : chunks) {
        if (total <= budget) break;
        const size_t before = owner->GetBytes();
        dropped += owner->RemoveChunk(chunk);
        total -= before - owner->GetBytes();
    }
    // Reached with an excess only when removing the other chunks was not enough. The last argument
    // is that excess: 1300 bytes left against a budget of 1000 asks for 300.
    if (total > budget && kept) dropped += cache.TrimChunk(kept, begin, end, total - budget);
    return dropped;
}

}  // namespace

// Creates a cache for each channel given, skipping null entries. If an EPGId is repeated, the
// first one's catch-up period stays, because GetOrCreateCache leaves an existing cache alone.
AbsoluteEpgService::AbsoluteEpgService(tm::shared_ptr<IEpgV2AsyncProvider> provider,
                                       tm::shared_ptr<tm::ITimerManager> timers, const ChannelList& channels,
                                       tm::shared_ptr<tm::FSFilter> cacheFolder, int64_t numberRequestStep,
                                       int32_t horizonDays)
    : m_Provider(std::move(provider)),
      m_TimerManager(std::move(timers)),
      m_HorizonDays(horizonDays),
      m_NumberRequestStep(numberRequestStep),
      m_CacheFolder(std::move(cacheFolder)) {
    for (const tm::shared_ptr<Channel>& channel : channels) {
        if (channel) GetOrCreateCache(channel->EPGId, channel->CatchupPeriod);
    }
}

// With Service cleared, a callback destroyed later skips removing itself from a list that no
// longer exists.
AbsoluteEpgService::~AbsoluteEpgService() {
    // Callbacks that outlive the service no longer reach it.
    for (CacheCallback* callback : m_CacheCallbacks) callback->Service = nullptr;
}

// The sign of `n` picks the direction and its magnitude the count: -3 asks backward from `time`
// for 3 casts, 3 asks forward, and 0 counts as forward. An unknown channel gets an empty future
// without a starter.
Future AbsoluteEpgService::GetCastsByNumber(const tm::CStringA& channelId, int32_t n, tm::UtcTime time) {
    Future future = EmptyFuture();
    const tm::shared_ptr<ProgramCache> cache = FindCache(channelId);
    if (!cache) return future;
    // |n| in 64 bits: -INT_MIN does not fit 32.
    const ProgramCache::Query query{time, uint32_t(std::llabs(int64_t(n)))};
    const bool backward = n < 0;
    // Handed to the check by reference; the starter captures it as the check left it, so the check
    // has to run before the lambda is made.
    tm::UtcTime resume(0);
    bool ready;
    if (backward) {
        cache->CollectBackward(query, future->Casts);
        ready = cache->CheckBackward(query, resume);
    } else {
        cache->CollectForward(query, future->Casts);
        ready = cache->CheckForward(query, resume);
    }
    // Casts collected so far stay in the future even when the check fails, so the caller can show
    // a partial answer before starting the fetch.
    if (ready) return future;
    const tm::weak_ptr<AbsoluteEpgService> service(this);
    // The timer manager is copied out of the service so that the fallback answer still works when
    // the service is gone by the time the starter runs.
    const tm::shared_ptr<tm::ITimerManager> timers = m_TimerManager;
    // Starter B: a failed fetch reaches the future as an error, not as an empty programme.
    future->StartB = [channelId, query, resume, backward, service, timers](
                         const CastsFutureData::CastsFunction& success,
                         const CastsFutureData::ErrorFunction& failure) -> tm::shared_ptr<tm::Referenced> {
        const tm::shared_ptr<ChunkNumberRequest> request(
            new ChunkNumberRequest(service, channelId, backward, query, resume, success, failure));
        // A request that could not be fired is answered from a timer, not from inside the starter,
        // so the caller has its handle before the success function runs.
        if (request->Fire()) return request;
        return LaterEmptyList(timers, success);
    };
    return future;
}

// Works like the number query over a fixed window. When the cache does not cover it, the request
// is made for the whole window from `begin` to `end`, including the part already collected.
Future AbsoluteEpgService::GetCastsByTime(const tm::CStringA& channelId, tm::UtcTime begin, tm::UtcTime end) {
    Future future = EmptyFuture();
    const tm::shared_ptr<ProgramCache> cache = FindCache(channelId);
    if (!cache) return future;
    cache->CollectRange(begin, end, future->Casts);
    if (cache->CheckRange(begin, end)) return future;
    const tm::weak_ptr<AbsoluteEpgService> service(this);
    const tm::shared_ptr<tm::ITimerManager> timers = m_TimerManager;
    future->StartB = [channelId, begin, end, service, timers](
                         const CastsFutureData::CastsFunction& success,
                         const CastsFutureData::ErrorFunction& failure) -> tm::shared_ptr<tm::Referenced> {
        const tm::shared_ptr<ChunkTimeRequest> request(
            new ChunkTimeRequest(service, channelId, begin, end, success, failure));
        if (request->Fire()) return request;
        return LaterEmptyList(timers, success);
    };
    return future;
}

// The id carries no channel, so no cache is searched and a non-empty id needs a request. The
// failure function is ignored here: the request is given only the success function.
Future AbsoluteEpgService::GetCastById(const tm::CStringA& castId) {
    if (castId.Length() == 0) return CastFuture(nullptr);
    Future future = EmptyFuture();
    const tm::weak_ptr<AbsoluteEpgService> service(this);
    const tm::shared_ptr<tm::ITimerManager> timers = m_TimerManager;
    future->StartB = [castId, service, timers](const CastsFutureData::CastsFunction& success,
                                               const CastsFutureData::ErrorFunction&) -> tm::shared_ptr<tm::Referenced> {
        const tm::shared_ptr<SingleCastRequest> request(new SingleCastRequest(service, castId, success));
        if (request->Fire()) return request;
        // Not left unanswered: an empty list, as the number and time queries give.
        return LaterEmptyList(timers, success);
    };
    return future;
}

// Searches the channel's cached chunks first, then asks the provider directly by id. The cast is
// handed to the success function; this method does not store it in the cache.
Future AbsoluteEpgService::GetCastOnChannel(const tm::CStringA& channelId, const tm::CStringA& castId) {
    const tm::shared_ptr<ProgramCache> cache = FindCache(channelId);
    if (castId.Length() == 0 || !cache) return CastFuture(nullptr);
    for (const auto& chunk : cache->GetChunks()) {
        for (const tm::shared_ptr<Cast>& cast : chunk->Casts) {
            if (cast && cast->Id == castId) return CastFuture(cast);
        }
    }
    const tm::shared_ptr<IEpgV2AsyncProvider> provider = m_Provider;
    const tm::shared_ptr<tm::ITimerManager> timers = m_TimerManager;
    return Future(new CastsFutureData(
        nullptr, [castId, provider, timers](const CastsFutureData::CastsFunction& success,
                                            const tm::Functor& nothingFound) -> tm::shared_ptr<tm::Referenced> {
            if (!provider) return LaterNothingFound(timers, nothingFound);
            // The adapter drops the error reason, so a failed fetch and a missing programme look
            // the same to the caller.
            return provider->GetProgramEvent(castId, success,
                                             tm::MakeFunctionOverFunctor<void, tm::ErrorReason>(nothingFound));
        }));
}

// Looks for the cast on air now and, failing that, offers to fetch the whole current UTC day.
Future AbsoluteEpgService::GetCurrentCast(const tm::CStringA& channelId) {
    const tm::shared_ptr<ProgramCache> cache = FindCache(channelId);
    if (!cache) return CastFuture(nullptr);
    const tm::UtcTime now;
    if (const tm::shared_ptr<Cast> cast = cache->FindCastAt(now)) return CastFuture(cast);
    // For a time of 1000000 seconds the window runs from 950400 to 1036800, the UTC day around it.
    const tm::UtcTime begin = tm::UtcTime::StartOfDayUtc(now);
    const tm::UtcTime end = begin + kDaySeconds;
    Future future = EmptyFuture();
    // The day is covered but has no cast at this moment, a gap in the programme: fetching again
    // would bring nothing new, so no starter is attached.
    if (cache->CheckRange(begin, end)) return future;
    const tm::weak_ptr<AbsoluteEpgService> service(this);
    const tm::shared_ptr<tm::ITimerManager> timers = m_TimerManager;
    future->StartB = [channelId, begin, end, service, timers](
                         const CastsFutureData::CastsFunction& success,
                         const CastsFutureData::ErrorFunction&) -> tm::shared_ptr<tm::Referenced> {
        const tm::shared_ptr<ChunkTimeRequest> request(new ChunkTimeRequest(service, channelId, begin, end, success));
        if (request->Fire()) return request;
        return LaterEmptyList(timers, success);
    };
    return future;
}

Future AbsoluteEpgService::GetNextCast(const tm::CStringA& channelId, const tm::CStringA& castId) {
    const tm::shared_ptr<ProgramCache> cache = FindCache(channelId);
    if (castId.Length() == 0 || !cache) return CastFuture(nullptr);
    // Declared outside both loops so that a match on the last cast of one chunk carries over to
    // the first cast of the next.
    bool found = false;
    for (const auto& chunk : cache->GetChunks()) {
        for (const tm::shared_ptr<Cast>& cast : chunk->Casts) {
            if (found) return CastFuture(cast);
            found = cast && cast->Id == castId;
        }
    }
    return nullptr;
}

// The service lists the callback by raw pointer and does not own it. The caller must keep the
// returned reference; releasing the last one takes the callback off the list.
tm::shared_ptr<AbsoluteEpgService::CacheCallback> AbsoluteEpgService::CreateCacheCallback(
    const tm::CStringA& channelId, tm::UtcTime begin, tm::UtcTime end, CastsFunction callback) {
    tm::shared_ptr<CacheCallback> created(new CacheCallback(channelId, this, std::move(callback), begin, end));
    m_CacheCallbacks.push_back(created.get());
    return created;
}

// Calls the callbacks of one channel, or of every channel when the id is empty. They get an empty
// list: the call is a signal to query again, not a delivery of casts.
void AbsoluteEpgService::NotifyCacheCallbacks(const tm::CStringA& channelId) {
    // A callback may drop the last outside reference to the service; this one keeps the members
    // valid until the loop ends.
    const auto keep = tm::share<AbsoluteEpgService>(this);
    // A callback may release itself or others while it is called.
    const std::vector<CacheCallback*> registered(m_CacheCallbacks.begin(), m_CacheCallbacks.end());
    const CastList none;
    for (CacheCallback* callback : registered) {
        // A pointer in the copy may belong to a callback destroyed earlier in this round, so it is
        // looked up by address in the live list before it is dereferenced.
        if (std::find(m_CacheCallbacks.begin(), m_CacheCallbacks.end(), callback) == m_CacheCallbacks.end()) continue;
        if (channelId.Length() != 0 && callback->ChannelId != channelId) continue;
        // Keeps the callback object alive if its owner releases it during the call; the function
        // is copied for the same reason.
        const tm::shared_ptr<CacheCallback> hold(callback);
        const CastsFunction function = callback->Callback;
        function(none);
    }
}

int32_t AbsoluteEpgService::GetCatchupPeriod(const tm::CStringA& channelId) const {
    const tm::shared_ptr<ProgramCache> cache = FindCache(channelId);
    return cache ? cache->GetCatchupPeriod() : kDefaultCatchupPeriod;
}

// Caches of channels still listed are kept with their programmes and only get the new catch-up
// period; the others are erased and new channels get empty caches.
void AbsoluteEpgService::UpdateChannels(const ChannelList& channels) {
    std::map<tm::CStringA, const Channel*> listed;
    for (const tm::shared_ptr<Channel>& channel : channels) {
        if (channel) listed.emplace(channel->EPGId, channel.get());  // the first of a repeated EPGId
    }
    for (auto it = m_Caches.begin(); it != m_Caches.end();) {
        const auto channel = listed.find(it->first);
        if (channel == listed.end()) {
            it = m_Caches.erase(it);
            continue;
        }
        it->second->SetCatchupPeriod(channel->second->CatchupPeriod);
        ++it;
    }
    for (const auto& [id, channel] : listed) GetOrCreateCache(id, channel->CatchupPeriod);

    // With a horizon of 7 days set on day D, m_Horizon is D+7. On D+1 the limit is D+7, not yet
    // greater; on D+2 it is D+8, and the clean-up runs and moves the horizon on.
    const tm::UtcTime dayLimit = tm::UtcTime::StartOfDayUtc(tm::UtcTime()) + int64_t(m_HorizonDays - 1) * kDaySeconds;
    if (dayLimit > m_Horizon) {
        for (const auto& [id, cache] : m_Caches) cache->RemoveExpired();
        ClearCacheFiles();
    }
    // Comes last so that callbacks querying the service again see the updated caches.
    NotifyCacheCallbacks(tm::CStringA());
}

void AbsoluteEpgService::ClearCacheFiles() {
    if (m_CacheFolder) {
        // The folder's pattern match folds ASCII case: the name test is ours.
        std::vector<tm::CStringA> names;
        m_CacheFolder->ListFiles("*", names);
        for (const tm::CStringA& name : names) {
            if (name.Length() > 3 && name.Des().EndsWith(".epg")) m_CacheFolder->Delete(name);
        }
    }
    // Moved even when there is no cache folder; otherwise UpdateChannels would repeat the clean-up
    // on each call once the limit had passed.
    m_Horizon = tm::UtcTime::StartOfDayUtc(tm::UtcTime()) + int64_t(m_HorizonDays) * kDaySeconds;
}

// Once the horizon is set, the guide's end stays there until the next clean-up; before that it is
// worked out from today.
tm::UtcTime AbsoluteEpgService::GetGuideEnd() const {
    if (m_Horizon.seconds > 0) return m_Horizon;
    return tm::UtcTime::StartOfDayUtc(tm::UtcTime()) + int64_t(m_HorizonDays) * kDaySeconds;
}

// Uses find rather than the index operator, so asking about an unknown channel does not create a
// cache for it.
tm::shared_ptr<AbsoluteEpgService::ProgramCache> AbsoluteEpgService::FindCache(const tm::CStringA& channelId) const {
    const auto it = m_Caches.find(channelId);
    return it == m_Caches.end() ? nullptr : it->second;
}

void AbsoluteEpgService::StoreCasts(ProgramCache& cache, tm::UtcTime begin, tm::UtcTime end, const CastList& casts) {
    // A null result means there is no chunk to stamp or to spare: the trimming then treats all
    // chunks alike.
    Chunk* kept = cache.AddCasts(begin, end, casts);
    if (kept) kept->Stored = ++m_Stores;
    const size_t total = GetCachedBytes();
    if (total <= m_CacheBudget) return;
    const size_t dropped = DropPastBudget(m_Caches, cache, kept, begin, end, total, m_CacheBudget);
    TMLOG(tm::LogWarning, "AbsoluteEpgService: programme caches past their budget of ", m_CacheBudget,
          " bytes: ", dropped, " programmes dropped");
}

size_t AbsoluteEpgService::GetCachedBytes() const {
    size_t bytes = 0;
    for (const auto& [id, cache] : m_Caches) bytes += cache->GetBytes();
    return bytes;
}

// The period matters only for a new cache. The reference points into the map, so the assignment
// fills the slot that the lookup has just made.
tm::shared_ptr<AbsoluteEpgService::ProgramCache> AbsoluteEpgService::GetOrCreateCache(const tm::CStringA& channelId,
                                                                                     int32_t catchupPeriod) {
    tm::shared_ptr<ProgramCache>& cache = m_Caches[channelId];
    if (!cache) cache = tm::shared_ptr<ProgramCache>(new ProgramCache(channelId, catchupPeriod));
    return cache;
}

tm::shared_ptr<TimeRequest> AbsoluteEpgService::FindDayRequest(const tm::CStringA& date,
                                                               const tm::CStringA& channelId) const {
    const auto it = m_DayRequests.find(DayKey(date, channelId));
    // The map holds requests weakly: one that has already been released comes back as null, just
    // like one never registered.
    return it == m_DayRequests.end() ? nullptr : it->second.lock();
}

void AbsoluteEpgService::RegisterDayRequest(const tm::CStringA& date, const tm::CStringA& channelId,
                                            TimeRequest* request) {
    // An existing entry for the same day and channel is not replaced by emplace, so it must be
    // unregistered before another request can take its place.
    m_DayRequests.emplace(DayKey(date, channelId), tm::weak_ptr<TimeRequest>(request));
}

void AbsoluteEpgService::UnregisterDayRequest(const tm::CStringA& date, const tm::CStringA& channelId,
                                              const TimeRequest* request) {
    const auto it = m_DayRequests.find(DayKey(date, channelId));
    // Erases the entry if its request is gone or is the caller's own; a different live request
    // under the same key stays registered.
    if (it != m_DayRequests.end() && (it->second.expired() || it->second.get() == request)) m_DayRequests.erase(it);
}

// ---- CacheCallback ----

AbsoluteEpgService::CacheCallback::CacheCallback(const tm::CStringA& channelId, AbsoluteEpgService* service,
                                                 CastsFunction callback, tm::UtcTime begin, tm::UtcTime end)
    : ChannelId(channelId), Service(service), Callback(std::move(callback)), Begin(begin), End(end) {}

// Service is null when the service was destroyed first, and then there is no list left to leave.
AbsoluteEpgService::CacheCallback::~CacheCallback() {
    if (AbsoluteEpgService* service = Service.get()) service->m_CacheCallbacks.remove(this);
}

}  // namespace mirel::orb
