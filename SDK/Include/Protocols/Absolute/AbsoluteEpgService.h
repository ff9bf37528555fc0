#pragma once
// orb::AbsoluteEpgService: the programme guide's single entry point for
// programme events, and the channels' orb::IChannelEpg. Queries are answered
// from one programme cache per channel
// (orb::AbsoluteEpgService::ProgramCache, "Protocols/Absolute/ProgramCache.h");
// when a cache cannot answer, the query hands out a casts future whose starter
// fetches what is missing through the EPG requests ("Protocols/Absolute/EpgRequests.h").
//
//     tm::shared_ptr<orb::AbsoluteEpgService> epg(new orb::AbsoluteEpgService(
//         provider, timers, channels, cacheFolder, 21600, 6));
//     epg->GetCastsByTime(channel->EPGId, begin, end)->Request(listener);
//
// Main thread only.

#include "Core/Function.h"
#include "Core/Referenced.h"
#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "Core/UtcTime.h"
#include "Protocols/Interfaces/ChannelEpg.h"

#include <cstdint>
#include <list>
#include <map>
#include <utility>
#include <vector>

namespace mirel::tm {
class FSFilter;
class ITimerManager;
}  // namespace mirel::tm

namespace mirel::orb {

class Cast;
class CastsFutureData;
class Channel;
class IEpgV2AsyncProvider;
class TimeRequest;

class AbsoluteEpgService : public IChannelEpg {
public:
    class ProgramCache;
    class CacheCallback;

    using CastList = std::vector<tm::shared_ptr<Cast>>;
    using CastsFunction = tm::Function<void, const CastList&>;
    using ChannelList = std::vector<tm::shared_ptr<Channel>>;
    using CacheMap = std::map<tm::CStringA, tm::shared_ptr<ProgramCache>>;

    // Catch-up period answered for a channel without cache: seven days.
    static constexpr int32_t kDefaultCatchupPeriod = 604800;
    // What a query whose request cannot be sent waits before it reports nothing found.
    static constexpr uint32_t kNothingFoundDelayMs = 1000;
    // The approximate bytes (ProgramCache::ApproximateBytes) the caches of
    // every channel may hold together: some 53,000 casts with listing detail.
    static constexpr size_t kCacheBudgetBytes = size_t(64) << 20;

    // One cache per channel keyed by its EPGId (a repeated EPGId keeps the
    // first channel's); `numberRequestStep` in seconds.
    AbsoluteEpgService(tm::shared_ptr<IEpgV2AsyncProvider> provider, tm::shared_ptr<tm::ITimerManager> timers,
                       const ChannelList& channels, tm::shared_ptr<tm::FSFilter> cacheFolder,
                       int64_t numberRequestStep, int32_t horizonDays);
    ~AbsoluteEpgService() override;
    AbsoluteEpgService(const AbsoluteEpgService&) = delete;
    AbsoluteEpgService& operator=(const AbsoluteEpgService&) = delete;

    // The |n| casts after `time` (n >= 0) or up to it (n < 0). This query and
    // the next give a future with starter B: a fetch that failed where the
    // cache does not cover the question calls the future's error callback.
    tm::shared_ptr<CastsFutureData> GetCastsByNumber(const tm::CStringA& channelId, int32_t n, tm::UtcTime time);
    tm::shared_ptr<CastsFutureData> GetCastsByTime(const tm::CStringA& channelId, tm::UtcTime begin,
                                                   tm::UtcTime end);
    // One cast from the back end; "" gives a null-cast future.
    tm::shared_ptr<CastsFutureData> GetCastById(const tm::CStringA& castId);
    // One cast from the channel's cache, else from the provider (not stored).
    tm::shared_ptr<CastsFutureData> GetCastOnChannel(const tm::CStringA& channelId, const tm::CStringA& castId);
    // The cast on air now, or the casts of the current UTC day to pick it from.
    tm::shared_ptr<CastsFutureData> GetCurrentCast(const tm::CStringA& channelId) override;
    // The cached cast after the given one; null when there is none.
    tm::shared_ptr<CastsFutureData> GetNextCast(const tm::CStringA& channelId, const tm::CStringA& castId);

    // The caller keeps the callback as long as it wants notices.
    tm::shared_ptr<CacheCallback> CreateCacheCallback(const tm::CStringA& channelId, tm::UtcTime begin,
                                                      tm::UtcTime end, CastsFunction callback);
    // Calls the callbacks of the channel (of every channel for "") with an empty list.
    void NotifyCacheCallbacks(const tm::CStringA& channelId);

    // kDefaultCatchupPeriod for a channel without cache.
    int32_t GetCatchupPeriod(const tm::CStringA& channelId) const;
    // Brings the caches in line with the list; on a new day also drops
    // expired casts and old cache files; then notifies every callback.
    void UpdateChannels(const ChannelList& channels) override;
    // Deletes the folder's "*.epg" files (byte-exact name test) and sets the horizon.
    void ClearCacheFiles();

    // ---- for the EPG requests ----
    const tm::shared_ptr<IEpgV2AsyncProvider>& GetProvider() const noexcept { return m_Provider; }
    int64_t GetNumberRequestStep() const noexcept { return m_NumberRequestStep; }
    const CacheMap& GetCaches() const noexcept { return m_Caches; }
    tm::UtcTime GetHorizon() const noexcept { return m_Horizon; }
    // The end of the guide's period: the horizon, or horizon days from the
    // start of today while no horizon is set yet.
    tm::UtcTime GetGuideEnd() const;
    // Null when the channel has no cache.
    tm::shared_ptr<ProgramCache> FindCache(const tm::CStringA& channelId) const;
    // Adds the casts received for the window to `cache`, one of this
    // service's, then keeps the caches within the budget: the chunks stored
    // longest ago go first, then the casts of the new chunk farthest outside
    // the window, with one warning.
    void StoreCasts(ProgramCache& cache, tm::UtcTime begin, tm::UtcTime end, const CastList& casts);
    // The approximate bytes every cache holds.
    size_t GetCachedBytes() const;
    void SetCacheBudget(size_t bytes) noexcept { m_CacheBudget = bytes; }
    // The channel's cache, created with `catchupPeriod` when there is none.
    tm::shared_ptr<ProgramCache> GetOrCreateCache(const tm::CStringA& channelId, int32_t catchupPeriod);
    // The table of running day requests, keyed by (date, channel id).
    tm::shared_ptr<TimeRequest> FindDayRequest(const tm::CStringA& date, const tm::CStringA& channelId) const;
    // Enters the request unless the key is present (live or dead).
    void RegisterDayRequest(const tm::CStringA& date, const tm::CStringA& channelId, TimeRequest* request);
    // Removes the key when it names `request` or a request that is gone.
    void UnregisterDayRequest(const tm::CStringA& date, const tm::CStringA& channelId, const TimeRequest* request);

private:
    friend class CacheCallback;
    using DayKey = std::pair<tm::CStringA, tm::CStringA>;

    tm::shared_ptr<IEpgV2AsyncProvider> m_Provider;
    CacheMap m_Caches;
    tm::shared_ptr<tm::ITimerManager> m_TimerManager;
    int32_t m_HorizonDays;
    int64_t m_NumberRequestStep;
    tm::shared_ptr<tm::FSFilter> m_CacheFolder;
    std::list<CacheCallback*> m_CacheCallbacks;
    std::map<DayKey, tm::weak_ptr<TimeRequest>> m_DayRequests;
    tm::UtcTime m_Horizon{0};
    size_t m_CacheBudget = kCacheBudgetBytes;
    uint64_t m_Stores = 0;
};

// A registered cache callback; its destructor unregisters it.
class AbsoluteEpgService::CacheCallback : public tm::Referenced {
public:
    CacheCallback(const tm::CStringA& channelId, AbsoluteEpgService* service, CastsFunction callback,
                  tm::UtcTime begin, tm::UtcTime end);
    ~CacheCallback() override;

    tm::CStringA ChannelId;
    tm::weak_ptr<AbsoluteEpgService> Service;
    CastsFunction Callback;
    tm::UtcTime Begin;  // stored, not consulted by the notices
    tm::UtcTime End;
};

TM_TYPE_NAME("class orb::AbsoluteEpgService", AbsoluteEpgService)

}  // namespace mirel::orb
