/*
 * Checks when unused heap memory is given back, that it really leaves the process, and that the
 * number of malloc arenas stays capped. The schedule is driven with made-up states and times and a
 * counting callback, so no real waiting is involved. The other two tests act on the real allocator
 * and measure it through /proc and malloc_info. They skip themselves when the C library's
 * allocator is not in use, after checking that the calls then return false.
 */
#include "Core/MemoryTrim.h"

#include <barrier>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace mirel {
namespace {

// ---- When: once per change, after the state kept still ----

struct TickStep {
    uint64_t state;
    uint32_t now;
};

struct ScheduleCase {
    const char* name;
    std::vector<TickStep> steps;
    // Running totals, one after each step, so a release at the wrong step shows up even when the
    // final number is right.
    std::vector<int32_t> releasesAfterEach;
};

class MemoryTrimScheduleTest : public ::testing::TestWithParam<ScheduleCase> {};

TEST_P(MemoryTrimScheduleTest, ReleasesOnceAfterTheStateSettles) {
    const ScheduleCase& c = GetParam();
    int32_t calls = 0;
    tm::MemoryTrimSchedule schedule(1000, [&calls] { ++calls; });
    std::vector<int32_t> counts;
    for (const TickStep& step : c.steps) {
        schedule.Tick(step.state, step.now);
        counts.push_back(calls);
    }
    EXPECT_EQ(counts, c.releasesAfterEach);
    EXPECT_EQ(schedule.GetReleaseCount(), calls);
}

// Each change restarts the wait of 1000. In the second case the change at 800 moves the release to
// 1800, so 1700 is still too early. In the wrap case 0x2E8 - 0xFFFFFF00 is 0x3E8 = 1000 in
// unsigned 32-bit arithmetic, so the time must be compared by difference and not by order.
const ScheduleCase kScheduleCases[] = {
    {"FirstTickIsAChange", {{7, 0}, {7, 999}, {7, 1000}, {7, 5000}}, {0, 0, 1, 1}},
    {"ChangeDuringTheWaitStartsItAgain", {{1, 0}, {2, 800}, {2, 1700}, {2, 1800}}, {0, 0, 0, 1}},
    {"EveryChangeGetsItsOwnRelease", {{1, 0}, {1, 1000}, {2, 1500}, {2, 2499}, {2, 2500}, {1, 2600}, {1, 3600}},
     {0, 1, 1, 1, 2, 2, 3}},
    {"BackToAnEarlierStateIsAChange", {{1, 0}, {1, 1000}, {2, 1100}, {1, 1200}, {1, 2200}}, {0, 1, 1, 1, 2}},
    {"AcrossTheTickWrap", {{3, 0xFFFFFF00u}, {3, 0x000002E7u}, {3, 0x000002E8u}}, {0, 0, 1}},
};

INSTANTIATE_TEST_SUITE_P(Cases, MemoryTrimScheduleTest, ::testing::ValuesIn(kScheduleCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- What: free pages of a thread's arena go back ----

long ResidentKb() {
    // The first two numbers in statm are the total and the resident size, counted in pages. With
    // 4096-byte pages each resident page adds 4 kB.
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

TEST(ReleaseFreeMemoryTest, FreedBlocksOfAnotherThreadLeaveTheResidentSet) {
    if (!tm::UsesCLibraryAllocator()) {
        EXPECT_FALSE(tm::ReleaseFreeMemory());
        GTEST_SKIP() << "not the C library's allocator";
    }
    // 48 MB in blocks below the mmap threshold, freed while the block after
    // them keeps the heap from shrinking at its top as it would by itself.
    constexpr size_t kBlock = 64 * 1024, kBlocks = 768;
    std::vector<void*> blocks;
    blocks.reserve(kBlocks + 1);
    for (size_t i = 0; i <= kBlocks; ++i) {
        blocks.push_back(std::malloc(kBlock));
        // Writing to the block makes its pages resident; memory that was only allocated might
        // never count, and there would be nothing to release.
        std::memset(blocks.back(), 0x5a, kBlock);
    }
    for (size_t i = 0; i < kBlocks; ++i) std::free(blocks[i]);
    const long before = ResidentKb();
    EXPECT_TRUE(tm::ReleaseFreeMemory());
    const long after = ResidentKb();
    // Freed only after the second measurement: releasing this last block earlier could shrink the
    // heap by itself and blur what the call achieved.
    std::free(blocks.back());
    // 48 MB were freed, but only a drop of more than 32 MB is required, which leaves room for
    // other changes in the resident size.
    EXPECT_GT(before - after, 32 * 1024) << "resident " << before << " kB before, " << after << " kB after";
}

// ---- How many: the arenas stay within the cap ----

#if defined(__GLIBC__)
// The arenas malloc_info reports, one <heap nr=...> each.
int ArenaCount() {
    char* text = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&text, &size);
    // The stream writes into memory it allocates. text is dependable only after fclose, and it
    // must then be released with free.
    malloc_info(0, out);
    std::fclose(out);
    int count = 0;
    // Stepping one character past each match keeps strstr from finding the same heap again.
    for (const char* at = text; (at = std::strstr(at, "<heap nr=")); ++at) ++count;
    std::free(text);
    return count;
}
#endif

TEST(LimitMallocArenasTest, ThreadsAllocatingTogetherShareTheCappedArenas) {
#if !defined(__GLIBC__)
    GTEST_SKIP() << "not the C library";
#else
    if (!tm::UsesCLibraryAllocator()) {
        EXPECT_FALSE(tm::LimitMallocArenas(2));
        GTEST_SKIP() << "not the C library's allocator";
    }
    const char* tunables = std::getenv("GLIBC_TUNABLES");
    if (tunables && std::strstr(tunables, "glibc.malloc.arena_max")) {
        // A cap already set through the environment wins: the call changes nothing and returns
        // false.
        EXPECT_FALSE(tm::LimitMallocArenas(2));
        GTEST_SKIP() << "GLIBC_TUNABLES sets the arenas";
    }
    // Zero is refused as a cap, and the refusal must not stop the valid call that follows.
    EXPECT_FALSE(tm::LimitMallocArenas(0));
    ASSERT_TRUE(tm::LimitMallocArenas(2));
    // Eight threads hold a block each at the same time: uncapped, each would
    // get an arena of its own.
    constexpr int kThreads = 8;
    std::barrier together(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&together] {
            void* block = std::malloc(4096);
            // No thread frees its block or ends before all eight have allocated. Without this wait
            // an early thread could finish and leave its arena to a later one, and the count would
            // stay low even without a cap.
            together.arrive_and_wait();
            std::free(block);
        });
    for (std::thread& thread : threads) thread.join();
    // Arenas remain after their threads have ended, so counting after the joins still sees every
    // one that was created.
    EXPECT_LE(ArenaCount(), 2);
#endif
}

}  // namespace
}  // namespace mirel
