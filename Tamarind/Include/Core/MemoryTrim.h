#pragma once
// Giving freed memory back to the system. The C library keeps what a closed
// menu or an ended playback freed in its arenas (one per thread that ever
// allocated: the media library's, the renderer's and ours), so resident
// memory stays at its peak until the free pages are handed back.
// tm::ReleaseFreeMemory hands them back now; tm::MemoryTrimSchedule does it
// once after each change of what the caller watches, when that has kept
// still for a while:
//
//     tm::MemoryTrimSchedule trim(1000);               // release 1 s after the last change
//     trim.Tick(screenState, tm::GetTickCount());      // once per main-loop pass
//
// LimitMallocArenas caps the arenas at start: a thread that came and went
// (a worker, a decoder, a renderer thread) otherwise leaves an arena of its
// own behind, each holding its free blocks apart from the others.
//
// Main thread only (ReleaseFreeMemory itself may run on any thread).

#include <cstdint>
#include <functional>

namespace mirel::tm {

// True where the C library's allocator serves malloc (glibc, no sanitizer's
// own allocator): where the two calls below act.
bool UsesCLibraryAllocator();

// Returns the free pages of every arena to the system (glibc's malloc_trim);
// true when some were returned. Does nothing elsewhere or under a
// sanitizer's own allocator.
bool ReleaseFreeMemory();

// Caps the C library's malloc arenas at `count` (call it before threads
// start); leaves them as they are where GLIBC_TUNABLES sets
// glibc.malloc.arena_max, elsewhere than glibc and under a sanitizer. True
// when the cap was set.
bool LimitMallocArenas(int count);

class MemoryTrimSchedule {
public:
    // `release` replaces ReleaseFreeMemory (tests count the calls).
    explicit MemoryTrimSchedule(uint32_t settleMs, std::function<void()> release = nullptr);

    // `state` stands for what is shown (any value; a different one is a
    // change) and `now` is the tick count in ms. The first call counts as a
    // change. Releases once when `settleMs` have passed since the last change.
    void Tick(uint64_t state, uint32_t now);

    int32_t GetReleaseCount() const noexcept { return m_Releases; }

private:
    uint32_t m_SettleMs;
    std::function<void()> m_Release;
    uint64_t m_State = 0;
    uint32_t m_ChangedAt = 0;
    bool m_Seen = false;
    bool m_Pending = false;
    int32_t m_Releases = 0;
};

}  // namespace mirel::tm
