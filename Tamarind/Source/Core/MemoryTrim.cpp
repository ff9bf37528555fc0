// Handing the allocator's free pages back to the system, and when.
#include "Core/MemoryTrim.h"

#include <cstdlib>
#include <cstring>
#include <utility>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

// A sanitizer's allocator is not the C library's: nothing to trim there.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define MIREL_OWN_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define MIREL_OWN_ALLOCATOR 1
#endif
#endif

namespace mirel::tm {

bool UsesCLibraryAllocator() {
#if defined(__GLIBC__) && !defined(MIREL_OWN_ALLOCATOR)
    return true;
#else
    return false;
#endif
}

bool ReleaseFreeMemory() {
#if defined(__GLIBC__) && !defined(MIREL_OWN_ALLOCATOR)
    return malloc_trim(0) != 0;
#else
    return false;
#endif
}

bool LimitMallocArenas(int count) {
#if defined(__GLIBC__) && !defined(MIREL_OWN_ALLOCATOR)
    const char* tunables = std::getenv("GLIBC_TUNABLES");
    if (tunables && std::strstr(tunables, "glibc.malloc.arena_max")) return false;
    return count > 0 && mallopt(M_ARENA_MAX, count) == 1;
#else
    (void)count;
    return false;
#endif
}

MemoryTrimSchedule::MemoryTrimSchedule(uint32_t settleMs, std::function<void()> release)
    : m_SettleMs(settleMs), m_Release(std::move(release)) {}

void MemoryTrimSchedule::Tick(uint64_t state, uint32_t now) {
    if (!m_Seen || state != m_State) {
        m_Seen = true;
        m_State = state;
        m_ChangedAt = now;
        m_Pending = true;
        return;
    }
    // Unsigned difference: right across the tick count's wrap.
    if (!m_Pending || uint32_t(now - m_ChangedAt) < m_SettleMs) return;
    m_Pending = false;
    ++m_Releases;
    if (m_Release)
        m_Release();
    else
        ReleaseFreeMemory();
}

}  // namespace mirel::tm
