/*
 * Shares scene data providers by string key and drops them once they have gone unused for their
 * live time. Each item stores an absolute expiry, set at construction and moved forward by Get. A
 * periodic timer calls RemoveExpired, the only place where expiry is checked, so Get still returns
 * and renews an overdue item that has not been swept yet.
 */
#include "DataProvider/DataProviderCache.h"

#include "Core/Functor.h"
#include "Core/Time.h"
#include "DataProvider/SceneDataProvider.h"

#include <vector>

namespace mirel::tm {

// ---- CacheParameters ----

const TypeDesc* CacheParameters::GetType() const { return TypeOf<CacheParameters>(); }

void CacheParameters::Serialize(ISerializator& serializator) {
    serializator.Process(MakeMember("LiveTime", m_LiveTime, MemberFlags::Attribute));
}

// ---- CacheItem ----

CacheItem::CacheItem(shared_ptr<SceneDataProvider> provider, shared_ptr<CacheParameters> parameters)
    : m_Provider(std::move(provider)), m_Parameters(std::move(parameters)) {
    Renew(UnixTimeNow());
}

CacheItem::~CacheItem() = default;

// With a live time of 30, renewing at 1000 gives an expiry of 1030, and a sweep at 1030 already
// removes the item. Without parameters the expiry is now itself. The sum is done unsigned because
// signed overflow is undefined.
void CacheItem::Renew(int64_t now) {
    const int64_t liveTime = m_Parameters ? int64_t(m_Parameters->m_LiveTime) : 0;
    m_Expiry = int64_t(uint64_t(now) + uint64_t(liveTime));
}

// ---- DataProviderCache ----

DataProviderCache::DataProviderCache(shared_ptr<ITimerManager> timers) : m_Timers(std::move(timers)) {
    // Weak: a cleanup that fires after the cache died does nothing.
    if (m_Timers)
        m_CleanupTimer =
            m_Timers->AddTimer(MakeWeakMemberFunctor(this, &DataProviderCache::RemoveExpired), kCleanupPeriodMs);
}

DataProviderCache::~DataProviderCache() = default;

// The first item under a key stays: a second Put neither replaces nor renews it.
void DataProviderCache::Put(const TDesC8& key, shared_ptr<CacheItem> item) {
    if (m_Entries.find(key) != m_Entries.end()) return;
    m_Entries.emplace(CStringA(key), std::move(item));
}

shared_ptr<SceneDataProvider> DataProviderCache::Get(const TDesC8& key) {
    const auto found = m_Entries.find(key);
    if (found == m_Entries.end() || !found->second) return nullptr;
    found->second->Renew(UnixTimeNow());
    return found->second->m_Provider;
}

size_t DataProviderCache::Remove(const TDesC8& key) {
    const auto found = m_Entries.find(key);
    if (found == m_Entries.end()) return 0;
    m_Entries.erase(found);
    return 1;
}

void DataProviderCache::RemoveExpired() {
    const int64_t now = UnixTimeNow();
    // The removed items are released after the walk: a provider's destructor
    // may reach back into the cache.
    std::vector<shared_ptr<CacheItem>> removed;
    for (auto it = m_Entries.begin(); it != m_Entries.end();) {
        if (!it->second || it->second->m_Expiry <= now) {
            // The pointer is moved out first, because erase destroys the entry.
            removed.push_back(std::move(it->second));
            it = m_Entries.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace mirel::tm
