#pragma once
// How far the heap grew at most while a scope ran, counted by the
// AddressSanitizer allocator's malloc and free hooks (the test build's). C
// libraries' allocations count too (libjpeg, libpng, FreeImage). Without
// AddressSanitizer Available() is false and Bytes() 0.
//
//     HeapPeak peak;
//     tm::LoadBitmap(file);
//     if (HeapPeak::Available()) EXPECT_LT(peak.Bytes(), uint64_t(1) << 30);
//
// One at a time; allocations of every thread count.

#include <atomic>
#include <cstddef>
#include <cstdint>

#if defined(__SANITIZE_ADDRESS__)
#define MIREL_HEAP_PEAK_HOOKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MIREL_HEAP_PEAK_HOOKS 1
#endif
#endif

#ifdef MIREL_HEAP_PEAK_HOOKS
#include <sanitizer/allocator_interface.h>
#endif

namespace mirel {

class HeapPeak {
public:
    HeapPeak() {
        InstallHooks();
        s_Growth.store(0);
        s_Peak.store(0);
        s_Active.store(true);
    }
    ~HeapPeak() { s_Active.store(false); }
    HeapPeak(const HeapPeak&) = delete;
    HeapPeak& operator=(const HeapPeak&) = delete;

    static bool Available() {
#ifdef MIREL_HEAP_PEAK_HOOKS
        return true;
#else
        return false;
#endif
    }
    // The most bytes in use above those at construction, so far.
    uint64_t Bytes() const { return uint64_t(s_Peak.load()); }

private:
    static void InstallHooks() {
#ifdef MIREL_HEAP_PEAK_HOOKS
        static const int installed = __sanitizer_install_malloc_and_free_hooks(&OnMalloc, &OnFree);
        (void)installed;
#endif
    }
    static void OnMalloc(const volatile void*, size_t size) {
        if (!s_Active.load(std::memory_order_relaxed)) return;
        const int64_t growth = s_Growth.fetch_add(int64_t(size)) + int64_t(size);
        int64_t peak = s_Peak.load();
        while (growth > peak && !s_Peak.compare_exchange_weak(peak, growth)) {
        }
    }
    static void OnFree(const volatile void* pointer) {
#ifdef MIREL_HEAP_PEAK_HOOKS
        if (!s_Active.load(std::memory_order_relaxed)) return;
        s_Growth.fetch_sub(int64_t(__sanitizer_get_allocated_size(const_cast<const void*>(pointer))));
#else
        (void)pointer;
#endif
    }

    static inline std::atomic<bool> s_Active{false};
    static inline std::atomic<int64_t> s_Growth{0};
    static inline std::atomic<int64_t> s_Peak{0};
};

}  // namespace mirel
