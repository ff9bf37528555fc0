/*
 * Supplies a millisecond tick count from the installed source or, when that is null, from the
 * host's monotonic clock.
 */
#include "Core/Tick.h"

#include <atomic>
#include <time.h>

namespace mirel::tm {

namespace {

std::atomic<TickSource> g_TickSource{nullptr};

uint32_t HostTickCount() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // The cut to 32 bits makes the count wrap about every 49.7 days.
    return uint32_t(uint64_t(now.tv_sec) * 1000u + uint64_t(now.tv_nsec) / 1000000u);
}

}  // namespace

uint32_t GetTickCount() {
    const TickSource source = g_TickSource.load(std::memory_order_relaxed);
    return source ? source() : HostTickCount();
}

void SetTickSource(TickSource source) { g_TickSource.store(source); }

}  // namespace mirel::tm
