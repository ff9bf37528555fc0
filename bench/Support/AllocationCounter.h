#pragma once
// Counts heap allocations in a benchmark program: include it in exactly one
// source file of the program (it replaces the global allocation functions,
// plain and aligned, with malloc and free underneath) and read the count
// around the measured loop:
//
//     const long before = bench::Allocations();
//     for (auto _ : state) ...
//     state.counters["heap_allocs"] = bench::PerIteration(bench::Allocations() - before);
//
// AllocatedBytes counts the bytes asked for the same way.

#include <atomic>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <new>

namespace mirel::bench {

inline std::atomic<long> g_Allocations{0};
inline std::atomic<long> g_AllocatedBytes{0};

inline long Allocations() { return g_Allocations.load(std::memory_order_relaxed); }
inline long AllocatedBytes() { return g_AllocatedBytes.load(std::memory_order_relaxed); }

// A counter averaged over the iterations of the run.
inline benchmark::Counter PerIteration(long count) {
    return benchmark::Counter(double(count), benchmark::Counter::kAvgIterations);
}

inline void* CountedAllocation(std::size_t size, std::size_t alignment) {
    g_Allocations.fetch_add(1, std::memory_order_relaxed);
    g_AllocatedBytes.fetch_add(long(size), std::memory_order_relaxed);
    void* p = nullptr;
    if (alignment <= alignof(std::max_align_t))
        p = std::malloc(size ? size : 1);
    else if (::posix_memalign(&p, alignment, size ? size : 1) != 0)
        p = nullptr;
    if (!p) throw std::bad_alloc();
    return p;
}

}  // namespace mirel::bench

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) { return mirel::bench::CountedAllocation(size, 0); }
void* operator new(std::size_t size, std::align_val_t alignment) {
    return mirel::bench::CountedAllocation(size, std::size_t(alignment));
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop
