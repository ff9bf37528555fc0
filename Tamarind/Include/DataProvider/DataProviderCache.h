#pragma once
// Keeps providers loaded from a server under a string key for a while, so
// that a second request for the same data is answered from memory. Expiry is
// sliding: every Get moves an entry's expiry to now plus its "LiveTime"
// (seconds of the wall clock, tm::UnixTimeNow); a cleanup timer of the timer
// manager drops expired entries once a second.
//
//     tm::shared_ptr<tm::DataProviderCache> cache(new tm::DataProviderCache(timers));
//     cache->Put(url, tm::shared_ptr<tm::CacheItem>(new tm::CacheItem(provider, parameters)));
//     if (tm::shared_ptr<tm::SceneDataProvider> hit = cache->Get(url)) {
//         // the provider cached under url
//     }
//
// Main thread only: the cleanup runs from the main loop's timer tick.

#include "Core/CyclicTimer.h"
#include "Core/Referenced.h"
#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "Serialization/Serializator.h"

#include <cstdint>
#include <map>

namespace mirel::tm {

class SceneDataProvider;

// How long a cached provider lives unread: "LiveTime" seconds (an attribute).
class CacheParameters : public Referenced, public ISerializable {
public:
    CacheParameters() = default;
    explicit CacheParameters(int32_t liveTime) : m_LiveTime(liveTime) {}

    TDesC8 GetClassName() const override { return "CacheParameters"; }
    const TypeDesc* GetType() const override;
    void Serialize(ISerializator& serializator) override;

    int32_t m_LiveTime = 0;
};
TM_TYPE_NAME("class tm::CacheParameters", CacheParameters)

// One cached provider with its expiry; without parameters the lifetime is 0.
class CacheItem : public Referenced {
public:
    // Expires "LiveTime" seconds from now.
    CacheItem(shared_ptr<SceneDataProvider> provider, shared_ptr<CacheParameters> parameters);
    ~CacheItem() override;

    // Moves the expiry to now plus the lifetime.
    void Renew(int64_t now);

    shared_ptr<SceneDataProvider> m_Provider;
    int64_t m_Expiry = 0;  // seconds since 1970-01-01 UTC
    shared_ptr<CacheParameters> m_Parameters;
};

class DataProviderCache : public WeakReferenced {
public:
    // Byte order of the keys; lookups take views without copying them.
    struct Less {
        using is_transparent = void;
        bool operator()(const TDesC8& a, const TDesC8& b) const noexcept { return TDesC8::Compare(a, b) < 0; }
    };
    using Entries = std::map<CStringA, shared_ptr<CacheItem>, Less>;

    // Period of the cleanup timer.
    static constexpr uint32_t kCleanupPeriodMs = 1000;

    // Adds the cleanup timer to the manager; it stops when the cache dies.
    explicit DataProviderCache(shared_ptr<ITimerManager> timers);
    ~DataProviderCache() override;
    DataProviderCache(const DataProviderCache&) = delete;
    DataProviderCache& operator=(const DataProviderCache&) = delete;

    // Adds the item unless the key is present; an existing entry stays.
    void Put(const TDesC8& key, shared_ptr<CacheItem> item);
    // The provider under the key, its expiry renewed; null when absent.
    shared_ptr<SceneDataProvider> Get(const TDesC8& key);
    // 1 when an entry was removed, else 0.
    size_t Remove(const TDesC8& key);
    // Drops every entry whose expiry is not later than now. Called on the
    // main thread by the cleanup timer.
    void RemoveExpired();

    size_t GetSize() const { return m_Entries.size(); }

private:
    shared_ptr<ITimerManager> m_Timers;
    shared_ptr<CyclicTimer> m_CleanupTimer;
    Entries m_Entries;
};

}  // namespace mirel::tm
